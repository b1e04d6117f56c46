// What a picture is shown over: left transparent, or composited over black,
// a checkerboard or a colour. Outputs with alpha keep it by default; the
// contact sheet is looked at in plain image viewers, so it defaults to black,
// as a VJ's screen is, where a keyed picture's transparent surround would
// otherwise show as the viewer's white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyrrender {

struct Background {
  enum class Kind { Transparent, Colour, Checker };
  Kind kind = Kind::Transparent;
  uint8_t rgb[3] = {0, 0, 0};  // Colour only

  static Background transparent() { return {}; }
  static Background colour(uint8_t r, uint8_t g, uint8_t b) { return {Kind::Colour, {r, g, b}}; }
  static Background black() { return colour(0, 0, 0); }
  static Background checker() { return {Kind::Checker, {0, 0, 0}}; }
  bool opaque() const { return kind != Kind::Transparent; }
};

// "transparent", "black", "checker" or "#RRGGBB" (any case). False with a
// message otherwise.
bool parseBackground(const std::string& text, Background* background, std::string* error);

// "transparent", "black", "a checkerboard" or "#1A2B3C", for messages.
std::string describeBackground(const Background& background);

// The colour of the background at a pixel; `square` is the checkerboard's
// square size in pixels, x and y counted from the picture's top left.
void backgroundAt(const Background& background, int x, int y, int square, uint8_t rgb[3]);

// Composites premultiplied RGBA8 pixels, rows bottom-up, over the background
// in place: the result is opaque. Nothing happens for a transparent one.
void compositeOver(const Background& background, uint8_t* premultipliedBottomUp, int width, int height,
                   int checkerSquare);

// Checker squares for a picture: about a fortieth of its height, at least 4.
int checkerSquareFor(int height);

// A writer's copy of each frame over the background; the frame itself when
// the background is transparent.
class BackgroundLayer {
 public:
  explicit BackgroundLayer(const Background& background = {}) : background_(background) {}
  const uint8_t* apply(const uint8_t* premultipliedBottomUp, int width, int height);

 private:
  Background background_;
  std::vector<uint8_t> composited_;
};

}  // namespace vyrrender
