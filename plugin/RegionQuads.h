// Rectangles of the viewport drawn as the screen quad draws them: the same
// clip-space positions and uv, interpolated from the rectangles' corners, so
// a program drawn over a set of rectangles writes what it writes there over
// the whole viewport (to the rounding of the interpolation). A pass split
// into parts drawn by different programs draws each part this way.
#pragma once

#include <initializer_list>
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
  // Uploads the rectangles of each list, for a viewport of width x height
  // pixels and clipped to it, for Draw: one upload for the parts of a pass.
  void Upload(std::initializer_list<const std::vector<PixelRect>*> lists, int width, int height);
  // Draws the rectangles of the list at `index` of the last Upload; nothing
  // for an empty one. Leaves vertex array 0 bound.
  void Draw(size_t index) const;
  void Release();

 private:
  struct Range {
    GLint first = 0;
    GLsizei count = 0;
  };
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLsizeiptr capacity_ = 0;        // bytes of the buffer's store
  std::vector<GLfloat> vertices_;  // reused from upload to upload
  std::vector<Range> ranges_;      // vertices of each list
};

}  // namespace ffglqs
