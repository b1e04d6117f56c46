// PNG output of rendered frames: the renderer's premultiplied, bottom-up RGBA
// becomes the straight-alpha, top-row-first RGBA that image viewers expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyrrender {

// Straight alpha from premultiplied RGBA8: colour = colour / alpha, rounded and
// capped at 255; fully transparent pixels become transparent black.
void unpremultiply(const uint8_t* premultiplied, size_t pixelCount, uint8_t* straight);

// Writes width x height premultiplied RGBA8 pixels, rows bottom-up, as an
// 8-bit straight RGBA PNG with the top row first. False with a message naming
// the file on failure.
bool writeFramePng(const std::string& path, const uint8_t* premultipliedBottomUp, int width, int height,
                   std::string* error);

}  // namespace vyrrender
