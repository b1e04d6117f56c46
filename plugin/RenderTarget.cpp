#include "plugin/RenderTarget.h"

#include "plugin/GlScoped.h"

namespace ffglqs {

bool RenderTarget::Create(GLsizei width, GLsizei height, GLenum internalFormat) {
  if (fbo_ != 0 || width <= 0 || height <= 0) return false;
  // A size the driver cannot hold would leave a GL error in the host's context.
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (width > maxSide || height > maxSide) return false;
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;

  glGenTextures(1, &texture_);
  {
    ScopedTexture bound(texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
                 type, nullptr);
  }

  glGenFramebuffers(1, &fbo_);
  GLenum status = GL_FRAMEBUFFER_UNSUPPORTED;
  {
    ScopedFramebuffer bound(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  width_ = width;
  height_ = height;
  format_ = internalFormat;
  return true;
}

void RenderTarget::Release() {
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  fbo_ = 0;
  texture_ = 0;
  width_ = 0;
  height_ = 0;
  format_ = 0;
}

}  // namespace ffglqs
