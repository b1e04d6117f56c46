/*
 * Converts whole frames between the two layouts, one pixel at a time. Source and target must be
 * separate buffers of width x height x 4 bytes, because a row is written before its mirror row is
 * read.
 */
#include "frei0r/PixelRows.h"

#include <cstddef>

namespace vyrfrei0r {
namespace {

size_t RowBytes(int width) { return static_cast<size_t>(width) * 4; }

}  // namespace

void PremultiplyFlipped(const uint32_t* straightTopDown, int width, int height,
                        uint8_t* premultipliedBottomUp) {
  const auto* source = reinterpret_cast<const uint8_t*>(straightTopDown);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source + RowBytes(width) * static_cast<size_t>(y);
    uint8_t* out = premultipliedBottomUp + RowBytes(width) * static_cast<size_t>(height - 1 - y);
    for (size_t x = 0; x < RowBytes(width); x += 4) {
      const unsigned a = in[x + 3];
      // Adding 127 rounds the division: 200 at alpha 128 gives 25727 / 255, stored as 100.
      for (size_t c = 0; c < 3; ++c) out[x + c] = static_cast<uint8_t>((in[x + c] * a + 127) / 255);
      out[x + 3] = static_cast<uint8_t>(a);
    }
  }
}

void UnpremultiplyFlipped(const uint8_t* premultipliedBottomUp, int width, int height,
                          uint32_t* straightTopDown) {
  auto* target = reinterpret_cast<uint8_t*>(straightTopDown);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = premultipliedBottomUp + RowBytes(width) * static_cast<size_t>(height - 1 - y);
    uint8_t* out = target + RowBytes(width) * static_cast<size_t>(y);
    for (size_t x = 0; x < RowBytes(width); x += 4) {
      const unsigned a = in[x + 3];
      for (size_t c = 0; c < 3; ++c) {
        // Half of alpha does the rounding here: 100 at alpha 128 gives 25564 / 128, so 199.
        const unsigned v = a == 0 ? 0u : (in[x + c] * 255u + a / 2) / a;
        // Colour greater than its alpha passes 255 and would wrap in the cast: 200 at alpha 100
        // gives 510.
        out[x + c] = static_cast<uint8_t>(v > 255u ? 255u : v);
      }
      out[x + 3] = static_cast<uint8_t>(a);
    }
  }
}

}  // namespace vyrfrei0r
