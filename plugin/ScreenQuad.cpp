/*
 * Makes a vertex array and buffer in the screen quad's layout, then fills and draws the fixed
 * quad; other callers of MakeQuadVertexArray must upload their own vertices before drawing.
 */
#include "plugin/ScreenQuad.h"

#include <cstdint>

namespace ffglqs {
namespace {

// x, y, z, w, u, v per vertex.
constexpr GLfloat kVertices[] = {
    -1.f, -1.f, 0.f, 1.f, 0.f, 0.f,  //
    1.f,  -1.f, 0.f, 1.f, 1.f, 0.f,  //
    1.f,  1.f,  0.f, 1.f, 1.f, 1.f,  //
    -1.f, -1.f, 0.f, 1.f, 0.f, 0.f,  //
    1.f,  1.f,  0.f, 1.f, 1.f, 1.f,  //
    -1.f, 1.f,  0.f, 1.f, 0.f, 1.f,  //
};
constexpr GLsizei kStride = kQuadFloatsPerVertex * sizeof(GLfloat);

}  // namespace

bool MakeQuadVertexArray(GLuint& vao, GLuint& vbo) {
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  // If only one name came, it is deleted and both become 0, so a nonzero vao_ still means ready.
  if (vao == 0 || vbo == 0) {
    if (vbo != 0) glDeleteBuffers(1, &vbo);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
    vao = vbo = 0;
    return false;
  }
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glEnableVertexAttribArray(0);
  // Records the buffer bound now in the vertex array, so vbo must be bound first; unbinding it
  // later changes nothing here.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kStride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(4 * sizeof(GLfloat))));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

bool ScreenQuad::Initialise() {
  if (vao_ != 0) return true;
  if (!MakeQuadVertexArray(vao_, vbo_)) return false;
  // The helper left buffer 0 bound, so the upload must bind again.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void ScreenQuad::Draw() const {
  if (vao_ == 0) return;
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

void ScreenQuad::Release() {
  if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  // Zeroed names let Initialise build anew and make a second Release harmless.
  vbo_ = 0;
  vao_ = 0;
}

}  // namespace ffglqs
