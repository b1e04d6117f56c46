#include "blob/BlobReach.h"

#include <algorithm>

namespace vyrfx {
namespace {

struct Point {
  float x, y;
};

struct Rect {
  float x0, y0, x1, y1;
  void Add(Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  void Grow(float by) {
    x0 -= by;
    y0 -= by;
    x1 += by;
    y1 += by;
  }
};

}  // namespace

std::array<float, 4 * kMaxBlobs> BlobReach(const BlobUniforms& list, float width, float height) {
  std::array<float, 4 * kMaxBlobs> reach;
  for (size_t k = 0; k < reach.size(); k += 4) {
    reach[k + 0] = reach[k + 1] = 1.f;
    reach[k + 2] = reach[k + 3] = -1.f;
  }
  const float rows = std::max(height, 1.f);
  const float aspect = width / rows;
  const float px = 1.f / rows;
  // The program's rectangles are exact; two pixels more keep the GPU's and
  // this computation's roundings apart.
  const float slack = 2.f * px;
  const int count = std::clamp(list.count, 0, kMaxBlobs);
  const auto centre = [&](int i) {
    const float* b = &list.box[4 * static_cast<size_t>(i)];
    return Point{(b[0] + b[2]) * 0.5f * aspect, (b[1] + b[3]) * 0.5f};
  };
  for (int i = 0; i < count; ++i) {
    const float* b = &list.box[4 * static_cast<size_t>(i)];
    const Point c = centre(i);
    // The marker: half-height bs, 1.3 bs wide, its outline fading out 1.2 pixels beyond.
    const float bs = std::clamp(0.4f * std::min((b[2] - b[0]) * aspect, b[3] - b[1]), 0.025f, 0.08f);
    Rect rect{c.x - 1.3f * bs, c.y - bs, c.x + 1.3f * bs, c.y + bs};
    rect.Grow(1.2f * px + slack);
    // Each link to a later blob bends through its midpoint pushed sideways
    // and is drawn only inside the bounds of its three points plus a pixel.
    for (int j = i + 1; j < count; ++j) {
      const Point c2 = centre(j);
      const Point chord{c2.x - c.x, c2.y - c.y};
      const Point mid{(c.x + c2.x) * 0.5f - 0.15f * chord.y, (c.y + c2.y) * 0.5f + 0.15f * chord.x};
      Rect link{c.x, c.y, c.x, c.y};
      link.Add(mid);
      link.Add(c2);
      link.Grow(1.01f * px + slack);
      rect.Add({link.x0, link.y0});
      rect.Add({link.x1, link.y1});
    }
    float* out = &reach[4 * static_cast<size_t>(i)];
    out[0] = rect.x0;
    out[1] = rect.y0;
    out[2] = rect.x1;
    out[3] = rect.y1;
  }
  return reach;
}

}  // namespace vyrfx
