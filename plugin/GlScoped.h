// Scoped GL bindings. The host hands us its context in its default state and
// expects it back after every call; binding through these objects makes every
// early return restore what it changed.
#pragma once

#include "plugin/Gl.h"

namespace ffglqs {

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFramebuffer {
 public:
  explicit ScopedFramebuffer(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFramebuffer() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
  }
  ScopedFramebuffer(const ScopedFramebuffer&) = delete;
  ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

 private:
  GLint previousDraw_ = 0;
  GLint previousRead_ = 0;
};

// Makes a texture unit active; unit 0 is active again afterwards.
class ScopedTextureUnit {
 public:
  explicit ScopedTextureUnit(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedTextureUnit() { glActiveTexture(GL_TEXTURE0); }
  ScopedTextureUnit(const ScopedTextureUnit&) = delete;
  ScopedTextureUnit& operator=(const ScopedTextureUnit&) = delete;
};

// Binds a texture on the active unit; unbinds it (to 0) afterwards.
class ScopedTexture {
 public:
  ScopedTexture(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
  ~ScopedTexture() { glBindTexture(target_, 0); }
  ScopedTexture(const ScopedTexture&) = delete;
  ScopedTexture& operator=(const ScopedTexture&) = delete;

 private:
  GLenum target_;
};

// Binds a 2D texture on a given unit and leaves unit 0 active and that unit empty.
class ScopedSamplerUnit {
 public:
  ScopedSamplerUnit(GLuint unit, GLuint texture) : unit_(unit) {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
  }
  ~ScopedSamplerUnit() {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  ScopedSamplerUnit(const ScopedSamplerUnit&) = delete;
  ScopedSamplerUnit& operator=(const ScopedSamplerUnit&) = delete;

 private:
  GLuint unit_;
};

// Uses a program; program 0 is current afterwards.
class ScopedProgram {
 public:
  explicit ScopedProgram(GLuint program) { glUseProgram(program); }
  ~ScopedProgram() { glUseProgram(0); }
  ScopedProgram(const ScopedProgram&) = delete;
  ScopedProgram& operator=(const ScopedProgram&) = delete;
};

// Sets the viewport; restores the one that was set before.
class ScopedViewport {
 public:
  ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    glGetIntegerv(GL_VIEWPORT, previous_);
    glViewport(x, y, width, height);
  }
  ~ScopedViewport() { glViewport(previous_[0], previous_[1], previous_[2], previous_[3]); }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  GLint previous_[4] = {0, 0, 0, 0};
};

}  // namespace ffglqs
