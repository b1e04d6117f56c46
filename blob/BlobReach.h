// Where the effect's drawing of each tracked blob can show: the rectangle, in
// aspect space, that holds its marker with the outline's soft edge and every
// link from it to a later blob in the list. The effect program stops its blob
// loop after the last blob whose rectangle holds the fragment, so most of the
// picture, far from every marker and link, pays for none of them.
#pragma once

#include <array>

#include "blob/BlobTracker.h"

namespace vyrfx {

// One rectangle per blob (min x, min y, max x, max y), in the same order as
// the uploaded list; entries beyond its count are empty (min above max).
// `width` and `height` are the main pass's resolution: aspect space is the
// picture scaled to a height of 1, and a pixel is 1 / height of it.
std::array<float, 4 * kMaxBlobs> BlobReach(const BlobUniforms& list, float width, float height);

}  // namespace vyrfx
