// Small synthetic RGBA8 pictures for feeding the plug-in, premultiplied and
// stored with rows bottom-up, the way GL holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyrtest {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* data() const { return rgba.data(); }
  uint8_t* pixel(uint32_t x, uint32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Every pixel the same; components 0..255, colour premultiplied by the caller.
Picture solidPicture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Opaque: red rises to the right, green upwards, blue constant.
Picture gradientPicture(uint32_t width, uint32_t height);

// A keyed figure on a transparent background: an opaque body and head whose
// position follows `phase` (0..1, one sway), with a bright patch on the head
// and a soft alpha edge, premultiplied.
Picture figurePicture(uint32_t width, uint32_t height, float phase);

// Pixels whose colour exceeds their alpha in any channel (not premultiplied).
size_t countNotPremultiplied(const std::vector<uint8_t>& rgba);

// Pixels of `rgba` equal, within `tolerance` per channel, to the colour.
size_t countPixelsNear(const std::vector<uint8_t>& rgba, const uint8_t colour[4], int tolerance);

}  // namespace vyrtest
