// The built-in demo clip: a keyed performer over a transparent background,
// drawn on the CPU so that the tool and the tests need no video file.
//
// The clip is a pure function of time: the same seconds give the same picture
// on every run, and every size shows the same scene (sizes are fractions of the
// frame height, the horizontal position a fraction of the width). The figure
// fills most of the frame height and, seen from the side, strides briskly
// right across most of the frame with swinging arms and legs, stops dead,
// strides back and stops again, so that motion, lag, overshoot and fast edges
// all have something to react to. Its two glowing gloves, belt, one shoe and
// headband are the bright areas; the rest of the clothing is darker.
#pragma once

#include <cstdint>

namespace vyrdemo {

// One cycle of the clip; it repeats after this.
constexpr double kDemoCycleSeconds = 4.0;

// Where the figure is at a given time, for tests that need to know.
struct DemoPose {
  double centreX = 0.0;   // body axis, as a fraction of the frame width
  double hipY = 0.0;      // hip height, as a fraction of the frame height
  double swing = 0.0;     // limb swing in radians (0 = limbs hanging still)
  double facing = 1.0;    // +1 facing right, -1 facing left
  bool walking = false;   // false while the figure stands still
};

DemoPose demoPose(double seconds);

// Time of a frame at a frame rate: the picture depends on time only, so a clip
// rendered at 60 fps shows the same moves as one at 30 fps.
inline double demoFrameSeconds(int frameIndex, double fps) {
  return fps > 0.0 ? static_cast<double>(frameIndex) / fps : 0.0;
}

// Fills width x height RGBA8 pixels, premultiplied by alpha, rows bottom-up
// (the first row is the bottom of the picture, as GL uploads it). Alpha is 0
// outside the figure and 1 inside, with a 1.5 pixel anti-aliased edge.
// Does nothing for a size below 1 x 1.
void renderDemoFrame(double seconds, int width, int height, uint8_t* rgbaOut);

}  // namespace vyrdemo
