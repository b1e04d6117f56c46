// The two resolutions the passes work at, as plain arithmetic with no GL.
//
// Field size: a field is kFieldWidth texels wide with the aspect of the
// host's viewport, so the field passes cost the same at any output size. A
// viewport taller than wide would make it taller than wide too, without
// bound (1 x 8192 asks for 480 x 3,932,160): there the field holds the
// texels of the square one, kFieldWidth squared, at the viewport's aspect,
// narrower and coarser but covering the whole picture.
// Ride grid: where the inertia low-pass and fold limit work, half the field
// in each direction (rounded up alike) and no side beyond half the square
// field's, so that the limit's reach in texels is the same at any aspect.
// Working size: the viewport of the frame times the render scale; the main
// pass draws at this size and, when it is smaller, is blitted up.
#pragma once

#include <optional>

namespace vyrfx {

constexpr int kFieldWidth = 480;
// No field side is shorter: the blurs and the flow window need some room.
constexpr int kMinFieldSide = 16;
constexpr long kMaxFieldTexels = static_cast<long>(kFieldWidth) * kFieldWidth;
constexpr int kMinWorkingSide = 16;

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize& other) const {
    return width == other.width && height == other.height;
  }
  bool operator!=(const PixelSize& other) const { return !(*this == other); }
};

// Size of the field targets for the host's viewport (as given at GL
// initialisation or its last resize): at most kMaxFieldTexels texels, no side
// below kMinFieldSide, and no side beyond the largest texture side the
// context makes, so that a viewport of any aspect gets its fields at about
// the cost of a square one.
PixelSize FieldSizeFor(int viewportWidth, int viewportHeight, int maxTextureSide);

// Each side half the field's, rounded up, at most kMaxRideSide.
constexpr int kMaxRideSide = kFieldWidth / 2;
PixelSize RideGridFor(PixelSize field);

// The render scale that `Render_Scale` selects for a viewport: index 1 "Full",
// 2 "75%", 3 "50%"; index 0 "Auto", any other index, a value that is not a
// number and a missing parameter (nullopt) scale automatically, keeping very
// large viewports at the area of 3840 x 2160.
float RenderScaleFor(std::optional<float> renderScaleParam, int viewportWidth, int viewportHeight);

// Both sides at least kMinWorkingSide.
PixelSize WorkingSizeFor(int viewportWidth, int viewportHeight, float renderScale);

// True when the main program should draw into a reduced target and blit it up.
inline bool IsReducedScale(float renderScale) { return renderScale < 0.999f; }

// Size of the stabilised copy of the input: the input texture's hardware size,
// no larger than the working size while the scale is reduced (there is no use
// in stabilising detail that the main pass cannot show).
PixelSize StabilisedSizeFor(int hardwareWidth, int hardwareHeight, float renderScale,
                            PixelSize working);

}  // namespace vyrfx
