#include "plugin/GlScoped.h"

namespace ffglqs {
namespace {

GLuint GetName(GLenum query) {
  GLint value = 0;
  glGetIntegerv(query, &value);
  return static_cast<GLuint>(value);
}

}  // namespace

FramebufferBinding FramebufferBinding::Current() {
  return {GetName(GL_DRAW_FRAMEBUFFER_BINDING), GetName(GL_READ_FRAMEBUFFER_BINDING)};
}

ViewportRect ViewportRect::Current() {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}

GLuint CurrentProgram() { return GetName(GL_CURRENT_PROGRAM); }

BoundState BoundState::Current() {
  return {FramebufferBinding::Current(), ViewportRect::Current(), CurrentProgram()};
}

GLuint ScopedTexture::Current() { return GetName(GL_TEXTURE_BINDING_2D); }

ScopedSamplerUnit::Previous ScopedSamplerUnit::Previous::Current(GLuint unit) {
  Previous previous;
  previous.activeUnit = static_cast<GLenum>(GetName(GL_ACTIVE_TEXTURE));
  glActiveTexture(GL_TEXTURE0 + unit);
  previous.texture = GetName(GL_TEXTURE_BINDING_2D);
  return previous;
}

ScopedPackBuffer::ScopedPackBuffer(GLuint buffer)
    : previous_(GetName(GL_PIXEL_PACK_BUFFER_BINDING)) {
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
}

ScopedPackAlignment::ScopedPackAlignment(GLint alignment) {
  glGetIntegerv(GL_PACK_ALIGNMENT, &previous_);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

}  // namespace ffglqs
