/*
 * Turns a background option into a kind and colour, and lays finished frames over it. Parsing and
 * describing handle the text side, while compositing asks for the background's colour pixel by
 * pixel and blends it under premultiplied colour. The layer wraps this for callers whose frame
 * must stay unchanged, by working on a buffer of its own.
 */
#include "tools/vyr-render/Background.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vyrrender {
namespace {

// Two mid greys, as image editors show transparency: dark enough that light
// points stay visible, light enough that dark clothes do too.
constexpr uint8_t kCheckerLight = 0x99;
constexpr uint8_t kCheckerDark = 0x66;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool parseBackground(const std::string& text, Background* background, std::string* error) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "transparent") {
    *background = Background::transparent();
    return true;
  }
  if (lower == "black") {
    *background = Background::black();
    return true;
  }
  if (lower == "checker") {
    *background = Background::checker();
    return true;
  }
  if (lower.size() == 7 && lower[0] == '#') {
    uint8_t rgb[3] = {0, 0, 0};
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) {
      const int hi = hexDigit(lower[static_cast<size_t>(1 + 2 * c)]);
      const int lo = hexDigit(lower[static_cast<size_t>(2 + 2 * c)]);
      // Both digits must be valid. A bad one gives -1 and a meaningless byte, but ok then ends the
      // loop and rgb is not used. For "#1A2B3C", c = 1 reads '2' and 'b', giving 2 * 16 + 11 = 43.
      ok = hi >= 0 && lo >= 0;
      rgb[c] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (ok) {
      *background = Background::colour(rgb[0], rgb[1], rgb[2]);
      return true;
    }
  }
  *error = "bad --background '" + text + "': expected transparent, black, checker or a colour #RRGGBB";
  return false;
}

std::string describeBackground(const Background& background) {
  switch (background.kind) {
    case Background::Kind::Transparent: return "transparent";
    case Background::Kind::Checker: return "a checkerboard";
    case Background::Kind::Colour: break;
  }
  if (background.rgb[0] == 0 && background.rgb[1] == 0 && background.rgb[2] == 0) return "black";
  // Room for '#', six digits and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", background.rgb[0], background.rgb[1], background.rgb[2]);
  return text;
}

void backgroundAt(const Background& background, int x, int y, int square, uint8_t rgb[3]) {
  if (background.kind == Background::Kind::Checker) {
    const int s = std::max(1, square);
    // With squares of 4 pixels, (5, 2) lies in square (1, 0). The sum 1 is odd, so it is dark.
    const uint8_t grey = ((x / s) + (y / s)) % 2 == 0 ? kCheckerLight : kCheckerDark;
    rgb[0] = rgb[1] = rgb[2] = grey;
    return;
  }
  for (int c = 0; c < 3; ++c) rgb[c] = background.kind == Background::Kind::Colour ? background.rgb[c] : 0;
}

void compositeOver(const Background& background, uint8_t* pixels, int width, int height, int checkerSquare) {
  if (!background.opaque() || pixels == nullptr) return;
  for (int row = 0; row < height; ++row) {
    // Rows are stored bottom-up but the checkerboard is counted from the top, so the row is turned
    // over to keep a light square in the top left corner.
    const int fromTop = height - 1 - row;
    uint8_t* p = pixels + static_cast<size_t>(row) * static_cast<size_t>(width) * 4;
    for (int x = 0; x < width; ++x, p += 4) {
      const unsigned keep = 255u - p[3];
      if (keep == 0) continue;
      uint8_t under[3];
      backgroundAt(background, x, fromTop, checkerSquare, under);
      // Premultiplied "over": colour + background x (1 - alpha). Colour never
      // exceeds alpha, so the sum stays within 255.
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds the division to nearest. Colour 64 at alpha 128 over grey 153 gives 64
        // + (153 * 127 + 127) / 255 = 64 + 76 = 140.
        const unsigned v = p[c] + (under[c] * keep + 127u) / 255u;
        p[c] = static_cast<uint8_t>(std::min(v, 255u));
      }
      p[3] = 255;
    }
  }
}

int checkerSquareFor(int height) { return std::max(4, height / 40); }

// The result is either the caller's own pointer or this layer's buffer. The buffer is overwritten
// by the next call, so a composited frame must be used before then.
const uint8_t* BackgroundLayer::apply(const uint8_t* pixels, int width, int height) {
  if (!background_.opaque()) return pixels;
  composited_.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  compositeOver(background_, composited_.data(), width, height, checkerSquareFor(height));
  return composited_.data();
}

}  // namespace vyrrender
