/*
 * Builds small RGBA8 test pictures on the CPU and counts pixels in raw byte buffers. Each picture
 * starts as a zeroed, fully transparent buffer. The gradient and the figure sample every pixel at
 * its centre and hand straight colour with alpha to one helper that premultiplies, while the solid
 * fill writes the caller's bytes unchanged.
 */
#include "tests/support/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vyrtest {
namespace {

uint8_t toByte(float v) {
  // Clamping first keeps the rounded value within 0..255, so the cast cannot wrap; 0.5 becomes
  // 127.5 and rounds to 128.
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

void putPremultiplied(Picture& p, uint32_t x, uint32_t y, float r, float g, float b, float a) {
  uint8_t* px = p.pixel(x, y);
  // With r at most 1, r * a never exceeds a, and both round the same way, so the result passes
  // countNotPremultiplied.
  px[0] = toByte(r * a);
  px[1] = toByte(g * a);
  px[2] = toByte(b * a);
  px[3] = toByte(a);
}

Picture blank(uint32_t width, uint32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  // The cast widens the product before it can wrap in 32 bits.
  p.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  return p;
}

// Coverage of a disc with a one-pixel soft edge.
float disc(float x, float y, float cx, float cy, float radius) {
  const float d = std::hypot(x - cx, y - cy);
  // Coverage is 0.5 exactly on the radius, 1 from half a pixel inside and 0 from half a pixel
  // outside.
  return std::clamp(radius - d + 0.5f, 0.f, 1.f);
}

}  // namespace

Picture solidPicture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Picture p = blank(width, height);
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = r;
    p.rgba[i + 1] = g;
    p.rgba[i + 2] = b;
    p.rgba[i + 3] = a;
  }
  return p;
}

Picture gradientPicture(uint32_t width, uint32_t height) {
  Picture p = blank(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      putPremultiplied(p, x, y, (x + 0.5f) / width, (y + 0.5f) / height, 0.5f, 1.f);
    }
  }
  return p;
}

Picture figurePicture(uint32_t width, uint32_t height, float phase) {
  Picture p = blank(width, height);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Phases 0 and 1 both stand at the centre; at width 100, phase 0.25 puts the body at x = 65.
  const float sway = std::sin(phase * 6.2831853f) * 0.15f * w;
  const float bodyX = 0.5f * w + sway;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const float fx = x + 0.5f;
      const float fy = y + 0.5f;
      const float body = disc(fx, fy, bodyX, 0.35f * h, 0.22f * h);
      const float head = disc(fx, fy, bodyX, 0.72f * h, 0.12f * h);
      const float alpha = std::max(body, head);
      if (alpha <= 0.f) continue;
      // Skin-like body; the head carries a bright highlight.
      const float bright = disc(fx, fy, bodyX + 0.03f * h, 0.75f * h, 0.06f * h);
      // The highlight turns the colour from the base tone at 0 to white at 1.
      const float r = 0.55f + 0.45f * bright;
      const float g = 0.35f + 0.65f * bright;
      const float b = 0.30f + 0.70f * bright;
      putPremultiplied(p, x, y, r, g, b, alpha);
    }
  }
  return p;
}

size_t countNotPremultiplied(const std::vector<uint8_t>& rgba) {
  size_t count = 0;
  // A trailing group of fewer than four bytes is ignored, and an empty buffer counts 0.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t a = rgba[i + 3];
    if (rgba[i] > a || rgba[i + 1] > a || rgba[i + 2] > a) ++count;
  }
  return count;
}

size_t countPixelsNear(const std::vector<uint8_t>& rgba, const uint8_t colour[4], int tolerance) {
  size_t count = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    bool near = true;
    // The bytes promote to int, so the difference can go negative before abs; alpha must match
    // too.
    for (int c = 0; c < 4; ++c) near = near && std::abs(rgba[i + c] - colour[c]) <= tolerance;
    if (near) ++count;
  }
  return count;
}

}  // namespace vyrtest
