#include "tests/support/MovingBody.h"

#include <algorithm>
#include <cmath>

namespace vyrtest {
namespace {

// Length of the overlap of the pixel [p, p + 1] with [lo, hi].
float overlap(float p, float lo, float hi) {
  return std::clamp(std::min(p + 1.f, hi) - std::max(p, lo), 0.f, 1.f);
}

}  // namespace

Picture blockPicture(uint32_t width, uint32_t height, float centreX, float centreY,
                     float blockWidth, float blockHeight) {
  Picture p = solidPicture(width, height, 0, 0, 0, 0);
  const float x0 = centreX - 0.5f * blockWidth, x1 = centreX + 0.5f * blockWidth;
  const float y0 = centreY - 0.5f * blockHeight, y1 = centreY + 0.5f * blockHeight;
  constexpr float kStripePeriod = 16.f;
  for (uint32_t y = 0; y < height; ++y) {
    const float coverY = overlap(static_cast<float>(y), y0, y1);
    if (coverY <= 0.f) continue;
    for (uint32_t x = 0; x < width; ++x) {
      const float alpha = coverY * overlap(static_cast<float>(x), x0, x1);
      if (alpha <= 0.f) continue;
      const float phase = (static_cast<float>(x) + 0.5f - centreX) / kStripePeriod;
      const float grey = 0.45f + 0.3f * std::sin(6.2831853f * phase);
      uint8_t* px = p.pixel(x, y);
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::lround(grey * alpha * 255.f));
      px[3] = static_cast<uint8_t>(std::lround(alpha * 255.f));
    }
  }
  return p;
}

float BlockMove::xAt(double seconds) const {
  const double moved = std::clamp(seconds - startSeconds, 0.0, moveSeconds);
  return startX + speed * static_cast<float>(moved);
}

}  // namespace vyrtest
