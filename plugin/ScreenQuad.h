// Two triangles covering clip space: position on attribute 0, uv on attribute 1,
// uv (0,0) at clip (-1,-1) and (1,1) at (1,1).
#pragma once

#include "plugin/Gl.h"

namespace ffglqs {

// The screen quad's vertices: x, y, z, w (attribute 0), u, v (attribute 1).
constexpr int kQuadFloatsPerVertex = 6;

// A vertex array of that layout over a new, empty array buffer; false, with
// nothing made, when GL hands out no names. Leaves vertex array 0 and array
// buffer 0 bound.
bool MakeQuadVertexArray(GLuint& vao, GLuint& vbo);

class ScreenQuad {
 public:
  ScreenQuad() = default;
  ScreenQuad(const ScreenQuad&) = delete;
  ScreenQuad& operator=(const ScreenQuad&) = delete;
  ~ScreenQuad() = default;  // GL objects go in Release()

  bool Initialise();
  void Draw() const;  // leaves vertex array 0 bound
  void Release();

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

}  // namespace ffglqs
