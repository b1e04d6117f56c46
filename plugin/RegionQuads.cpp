#include "plugin/RegionQuads.h"

#include <algorithm>

#include "plugin/ScreenQuad.h"

namespace ffglqs {

bool RegionQuads::Initialise() {
  if (vao_ != 0) return true;
  capacity_ = 0;
  return MakeQuadVertexArray(vao_, vbo_);
}

void RegionQuads::Upload(std::initializer_list<const std::vector<PixelRect>*> lists, int width,
                         int height) {
  vertices_.clear();
  ranges_.clear();
  const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
  const auto vertex = [&](int x, int y) {
    // The screen quad's uv at this corner, and its position: uv 0..1 over
    // the viewport is clip space -1..1.
    const float u = static_cast<float>(x) / w, v = static_cast<float>(y) / h;
    vertices_.insert(vertices_.end(), {2.f * u - 1.f, 2.f * v - 1.f, 0.f, 1.f, u, v});
  };
  for (const std::vector<PixelRect>* rects : lists) {
    Range range;
    range.first = static_cast<GLint>(vertices_.size() / kQuadFloatsPerVertex);
    for (const PixelRect& r : *rects) {
      const int x0 = std::clamp(r.x0, 0, width), x1 = std::clamp(r.x1, 0, width);
      const int y0 = std::clamp(r.y0, 0, height), y1 = std::clamp(r.y1, 0, height);
      if (x0 >= x1 || y0 >= y1) continue;
      vertex(x0, y0);
      vertex(x1, y0);
      vertex(x1, y1);
      vertex(x0, y0);
      vertex(x1, y1);
      vertex(x0, y1);
    }
    range.count = static_cast<GLsizei>(vertices_.size() / kQuadFloatsPerVertex) - range.first;
    ranges_.push_back(range);
  }
  if (vao_ == 0 || vertices_.empty()) return;
  const auto bytes = static_cast<GLsizeiptr>(vertices_.size() * sizeof(GLfloat));
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // A fresh store for every upload, so that filling it never waits for the
  // last pass's draws, which may still read the old one; it grows to the
  // largest.
  capacity_ = std::max(capacity_, bytes);
  glBufferData(GL_ARRAY_BUFFER, capacity_, nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices_.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void RegionQuads::Draw(size_t index) const {
  if (vao_ == 0 || index >= ranges_.size() || ranges_[index].count == 0) return;
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, ranges_[index].first, ranges_[index].count);
  glBindVertexArray(0);
}

void RegionQuads::Release() {
  if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  vbo_ = 0;
  vao_ = 0;
  capacity_ = 0;
  vertices_.clear();
  ranges_.clear();
}

}  // namespace ffglqs
