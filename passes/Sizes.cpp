/*
 * Computes the pixel sizes and scales of the passes from the viewport, the texture limit and the
 * render scale parameter. RenderScaleFor gives the scale, which WorkingSizeFor turns into the main
 * pass's size, and that size in turn caps the stabilised copy. FieldSizeFor depends on the
 * viewport and not on the render scale, and RideGridFor halves its result.
 */
#include "passes/Sizes.h"

#include <algorithm>
#include <cmath>

namespace vyrfx {
namespace {

// 3840 x 2160: the automatic scale keeps larger viewports at this area.
constexpr double kAutoTargetArea = 3840.0 * 2160.0;
// Below this the automatic scale is worth a blit; just above 4K it is not.
constexpr double kAutoScaleLimit = 0.92;

float AutomaticScale(int viewportWidth, int viewportHeight) {
  const double area = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
  if (area <= 1.0) return 1.f;
  const double scale = std::sqrt(kAutoTargetArea / area);
  // 7680 x 4320 has four times the target area and gives 0.5; 4096 x 2160 gives about 0.97, above
  // the limit, and stays at 1.
  return scale < kAutoScaleLimit ? static_cast<float>(scale) : 1.f;
}

}  // namespace

PixelSize FieldSizeFor(int viewportWidth, int viewportHeight, int maxTextureSide) {
  const double width = std::max(1, viewportWidth);
  const double height = std::max(1, viewportHeight);
  const double aspect = height / width;  // field rows per column
  const long largest = std::max(maxTextureSide, kMinFieldSide);
  if (aspect <= 1.0) {
    // 1920 x 1080 gives 480 x 270. A very wide 10000 x 100 would give 5 rows and is raised to 16.
    const long rows = std::lround(kFieldWidth * aspect);
    return {kFieldWidth,
            static_cast<int>(std::clamp<long>(rows, kMinFieldSide, std::min<long>(kFieldWidth, largest)))};
  }
  // Taller than wide: the square field's texels at the viewport's aspect,
  // with the sides kept within their limits (the aspect gives way there).
  const long columns = std::clamp<long>(std::lround(kFieldWidth / std::sqrt(aspect)),
                                        kMinFieldSide, kFieldWidth);
  // 1080 x 1920 gives 360 columns and 640 rows, exactly the texel limit. For 1 x 8192 the columns
  // are raised from 5 to 16, and the limit then cuts the rows to 14400, or to the largest texture
  // side if that is smaller.
  const long rows = std::min({std::lround(static_cast<double>(columns) * aspect),
                              kMaxFieldTexels / columns, largest});
  return {static_cast<int>(columns), static_cast<int>(std::max<long>(rows, kMinFieldSide))};
}

PixelSize RideGridFor(PixelSize field) {
  // 270 becomes 135 and 135 becomes 68; a tall field's 640 rows stop at 240.
  const auto half = [](int side) { return std::clamp((side + 1) / 2, 1, kMaxRideSide); };
  return {half(field.width), half(field.height)};
}

float RenderScaleFor(std::optional<float> renderScaleParam, int viewportWidth, int viewportHeight) {
  // Checked before rounding, because lround has no defined result for NaN or infinity.
  if (renderScaleParam && std::isfinite(*renderScaleParam)) {
    switch (std::lround(*renderScaleParam)) {
      case 1:
        return 1.f;
      case 2:
        return 0.75f;
      case 3:
        return 0.5f;
      default:
        break;
    }
  }
  return AutomaticScale(viewportWidth, viewportHeight);
}

PixelSize WorkingSizeFor(int viewportWidth, int viewportHeight, float renderScale) {
  const long width = std::lroundf(static_cast<float>(viewportWidth) * renderScale);
  const long height = std::lroundf(static_cast<float>(viewportHeight) * renderScale);
  return {static_cast<int>(std::max<long>(kMinWorkingSide, width)),
          static_cast<int>(std::max<long>(kMinWorkingSide, height))};
}

PixelSize StabilisedSizeFor(int hardwareWidth, int hardwareHeight, float renderScale,
                            PixelSize working) {
  PixelSize size{std::max(1, hardwareWidth), std::max(1, hardwareHeight)};
  // Each side is capped on its own, so a texture smaller than the working size is never enlarged.
  if (IsReducedScale(renderScale)) {
    size.width = std::min(size.width, working.width);
    size.height = std::min(size.height, working.height);
  }
  return size;
}

}  // namespace vyrfx
