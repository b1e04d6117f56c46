/*
 * Makes textures that can be drawn into, singly or several at once. RenderTarget owns a texture
 * and its framebuffer; MultiTarget attaches the textures of existing targets to a further
 * framebuffer of its own. Both record their size only after the framebuffer proves complete, and
 * both must be released before being created again. Release a MultiTarget before its targets, as
 * it keeps no link to them and cannot tell when their textures are gone.
 */
#include "plugin/RenderTarget.h"

#include "plugin/GlScoped.h"

namespace ffglqs {

bool RenderTarget::Create(GLsizei width, GLsizei height, GLenum internalFormat) {
  if (fbo_ != 0 || width <= 0 || height <= 0) return false;
  // A size the driver cannot hold would leave a GL error in the host's context.
  GLint maxSide = 0;
  // maxSide starts at 0, so a query that yields nothing refuses every size.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (width > maxSide || height > maxSide) return false;
  // Integer textures are read with texelFetch only, and are incomplete with
  // a linear filter.
  const bool integer = internalFormat == GL_RGBA32UI;
  // No pixels are uploaded, but GL still checks that type and format suit the internal format;
  // GL_RGBA16F and GL_RGBA32F both take GL_FLOAT.
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE
                      : integer                  ? GL_UNSIGNED_INT
                                                 : GL_FLOAT;
  const GLint filter = integer ? GL_NEAREST : GL_LINEAR;

  glGenTextures(1, &texture_);
  {
    ScopedTexture bound(texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Level 0 is the only one allocated, so the mipmap range ends there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                 integer ? GL_RGBA_INTEGER : GL_RGBA, type, nullptr);
  }

  glGenFramebuffers(1, &fbo_);
  GLenum status = GL_FRAMEBUFFER_UNSUPPORTED;
  {
    ScopedFramebuffer bound(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // Release tests each id by itself, so it also cleans up a half-made target.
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

bool MultiTarget::Create(const RenderTarget* const* targets, int count) {
  if (fbo_ != 0 || targets == nullptr || count < 1 || count > kMaxTargets) return false;
  for (int i = 0; i < count; ++i) {
    // The null test comes first, and i = 0 checks targets[0] before later rounds compare their
    // sizes with it.
    if (targets[i] == nullptr || !targets[i]->Exists() ||
        targets[i]->Width() != targets[0]->Width() || targets[i]->Height() != targets[0]->Height())
      return false;
  }
  GLenum buffers[kMaxTargets] = {};
  glGenFramebuffers(1, &fbo_);
  GLenum status = GL_FRAMEBUFFER_UNSUPPORTED;
  {
    ScopedFramebuffer bound(fbo_);
    for (int i = 0; i < count; ++i) {
      buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
      glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, targets[i]->Texture(), 0);
    }
    // Must run while fbo_ is bound, as the list belongs to it. A new framebuffer draws to
    // attachment 0 only; with count 2, outputs 0 and 1 are both written.
    glDrawBuffers(count, buffers);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  width_ = targets[0]->Width();
  height_ = targets[0]->Height();
  return true;
}

void MultiTarget::Release() {
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
  fbo_ = 0;
  width_ = 0;
  height_ = 0;
}

}  // namespace ffglqs
