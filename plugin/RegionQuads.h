// Rectangles of the viewport drawn as the screen quad draws them: the same
// clip-space positions and uv, interpolated from the rectangles' corners, so
// a program drawn over a set of rectangles writes what it writes there over
// the whole viewport (to the rounding of the interpolation). A pass split
// into parts drawn by different programs draws each part this way.
#pragma once

#include <vector>

#include "plugin/Gl.h"

namespace ffglqs {

// Pixels [x0, x1) x [y0, y1) of a viewport, from its bottom left corner.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class RegionQuads {
 public:
  RegionQuads() = default;
  RegionQuads(const RegionQuads&) = delete;
  RegionQuads& operator=(const RegionQuads&) = delete;
  ~RegionQuads() = default;  // GL objects go in Release()

  bool Initialise();
  // Draws the rectangles of a viewport of width x height pixels, clipped to
  // it; nothing for an empty list or an empty viewport. Leaves vertex array 0
  // and array buffer 0 bound.
  void Draw(const std::vector<PixelRect>& rects, int width, int height);
  void Release();

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLsizeiptr capacity_ = 0;        // bytes of the buffer's store
  std::vector<GLfloat> vertices_;  // reused from draw to draw
};

}  // namespace ffglqs
