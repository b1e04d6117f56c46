// A keyed block that stands, moves at a steady speed and stops dead, drawn
// at any position with exact pixel coverage so that sub-pixel steps show:
// the picture the inertia field and its tests react to.
#pragma once

#include <cstdint>

#include "tests/support/Pictures.h"

namespace vyrtest {

// An opaque block of `blockWidth` x `blockHeight` pixels centred at
// (centreX, centreY) on a transparent background, premultiplied. Its edges
// are anti-aliased by the exact area each pixel covers, and it carries
// vertical stripes of grey that move with it, so that the flow has
// structure inside the body as well as at its outline.
Picture blockPicture(uint32_t width, uint32_t height, float centreX, float centreY,
                     float blockWidth, float blockHeight);

// Where a block is at a time: still at `startX` until `startSeconds`, then
// moving along x at `speed` pixels per second for `moveSeconds`, then still
// again.
struct BlockMove {
  float startX = 0.f;
  float speed = 0.f;
  double startSeconds = 0.0;
  double moveSeconds = 0.0;

  float xAt(double seconds) const;
  bool moving(double seconds) const {
    return seconds > startSeconds && seconds < startSeconds + moveSeconds;
  }
};

}  // namespace vyrtest
