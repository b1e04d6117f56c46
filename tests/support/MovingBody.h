// A keyed block that stands, moves at a steady speed and stops dead, drawn
// at any position with exact pixel coverage so that sub-pixel steps show:
// the picture the inertia field and its tests react to.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/Pictures.h"

namespace vyrtest {

// The horizontal centre of an RGBA8 picture's alpha, in pixels (-1 when it
// has none): where a drawn figure is.
double alphaCentreX(const std::vector<uint8_t>& rgba, int width, int height);
// The same over the columns [from, to) only: where one of several figures is.
double alphaCentreX(const std::vector<uint8_t>& rgba, int width, int height, int from, int to);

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

namespace vyrtest {

// A keyed figure seen from the side, of capsules as wide as a real body's
// limbs: it stands until `startSeconds`, strides right at `speed` of the
// picture width per second with swinging arms and legs for `moveSeconds`,
// then stops dead with its limbs at rest. Opaque inside with an anti-aliased
// edge and stripes of grey that move with it, premultiplied. In every frame
// it is one 4-connected piece without holes.
struct Stride {
  double startSeconds = 0.2;
  double moveSeconds = 1.2;
  double speed = 0.25;
};
Picture striderPicture(uint32_t width, uint32_t height, const Stride& stride, double seconds);

// An opaque close-up of a talking head: a window and a wall behind, shoulders,
// a face that sways and nods a little, eyes that look about and blink, and a
// mouth that opens and closes as it speaks. Only the features move much, the
// way a face clip drives the body field when the whole frame is the mask.
Picture talkingFacePicture(uint32_t width, uint32_t height, double seconds);

}  // namespace vyrtest
