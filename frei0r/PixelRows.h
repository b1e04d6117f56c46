// frei0r frames against GL textures. A frei0r frame is RGBA8 with straight
// alpha, top row first, rows packed; the effect takes and gives premultiplied
// colour with the bottom row first, as GL stores a picture. The rounding is
// vyr-render's, so that a frame through either path comes out the same.
#pragma once

#include <cstdint>

namespace vyrfrei0r {

// colour x alpha / 255, rounded to nearest, rows reversed.
void PremultiplyFlipped(const uint32_t* straightTopDown, int width, int height,
                        uint8_t* premultipliedBottomUp);

// colour x 255 / alpha, rounded to nearest and at most 255, rows reversed;
// a transparent pixel becomes 0, 0, 0, 0.
void UnpremultiplyFlipped(const uint8_t* premultipliedBottomUp, int width, int height,
                          uint32_t* straightTopDown);

}  // namespace vyrfrei0r
