// Opaque footage and settings that need a keyed picture. A clip without
// alpha is the common case, but an effect whose person mask comes from the
// alpha channel then takes the whole frame for the person: blobs found "in
// the person" become one frame-sized box and nothing breaks off an edge. The
// tool says so once, with what to set instead; it never changes the user's
// parameters itself.
#pragma once

#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tools/vyr-render/RenderOptions.h"

namespace vyrrender {

// The one-line warning for an input without alpha (by its pixel format, or
// opaque in every frame although the format has alpha), or empty when the
// settings need none. They need alpha when, as they will be sent (the
// plug-in's defaults unless given), the person mask comes from alpha: the
// option `Scope` at "Person" with `Mask_Source` at a label beginning "Alpha";
// a `Blob_Source` of "Person" then tracks the whole frame too. `input` names
// the clip as the user gave it.
std::string opaqueInputWarning(const std::vector<vyrhost::ParameterInfo>& parameters,
                               const std::vector<ResolvedParam>& settings, const std::string& input,
                               bool formatHasAlpha);

}  // namespace vyrrender
