// The two resolutions the passes work at, as plain arithmetic with no GL.
//
// Field size: every field is kFieldWidth texels wide with the aspect of the
// host's viewport, so the field passes cost the same at any output size.
// Working size: the viewport of the frame times the render scale; the main
// pass draws at this size and, when it is smaller, is blitted up.
#pragma once

#include <optional>

namespace vyrfx {

constexpr int kFieldWidth = 480;
constexpr int kMinFieldHeight = 16;
constexpr int kMinWorkingSide = 16;

// Above this many output pixels the inertia low-pass is worth a pass of its own.
constexpr long kBigOutputPixels = 4000000;

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize& other) const {
    return width == other.width && height == other.height;
  }
  bool operator!=(const PixelSize& other) const { return !(*this == other); }
};

// Height of the field targets for the host's viewport (as given at GL
// initialisation or its last resize), at most the largest texture side the
// context can make, so that a very tall viewport still gets its fields.
int FieldHeightFor(int viewportWidth, int viewportHeight, int maxTextureSide);

// The render scale that `Render_Scale` selects for a viewport: index 1 "Full",
// 2 "75%", 3 "50%"; index 0 "Auto", any other index, a value that is not a
// number and a missing parameter (nullopt) scale automatically, keeping very
// large viewports at the area of 3840 x 2160.
float RenderScaleFor(std::optional<float> renderScaleParam, int viewportWidth, int viewportHeight);

// Both sides at least kMinWorkingSide.
PixelSize WorkingSizeFor(int viewportWidth, int viewportHeight, float renderScale);

// True when the main program should draw into a reduced target and blit it up.
inline bool IsReducedScale(float renderScale) { return renderScale < 0.999f; }

bool IsBigOutput(bool genericInertia, PixelSize working);

// Size of the stabilised copy of the input: the input texture's hardware size,
// no larger than the working size while the scale is reduced (there is no use
// in stabilising detail that the main pass cannot show).
PixelSize StabilisedSizeFor(int hardwareWidth, int hardwareHeight, float renderScale,
                            PixelSize working);

}  // namespace vyrfx
