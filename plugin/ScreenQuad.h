// Two triangles covering clip space: position on attribute 0, uv on attribute 1,
// uv (0,0) at clip (-1,-1) and (1,1) at (1,1).
#pragma once

#include "plugin/Gl.h"

namespace ffglqs {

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
