// A framebuffer with one colour texture: linear (nearest for integer
// formats), edge-clamped, no mipmaps, no depth.
#pragma once

#include "plugin/Gl.h"

namespace ffglqs {

class RenderTarget {
 public:
  RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  ~RenderTarget() = default;  // GL objects go in Release(), with the context current

  // internalFormat: GL_RGBA8, GL_RGBA16F, GL_RGBA32F or GL_RGBA32UI. Fails if the target
  // already exists, the size is not positive or beyond GL_MAX_TEXTURE_SIZE, or
  // the framebuffer is incomplete (what was made is deleted again).
  bool Create(GLsizei width, GLsizei height, GLenum internalFormat);
  void Release();  // safe to call twice

  bool Exists() const { return fbo_ != 0; }
  GLuint Framebuffer() const { return fbo_; }
  GLuint Texture() const { return texture_; }
  GLsizei Width() const { return width_; }
  GLsizei Height() const { return height_; }
  GLenum Format() const { return format_; }

 private:
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  GLsizei width_ = 0;
  GLsizei height_ = 0;
  GLenum format_ = 0;
};

// One framebuffer that draws into the colour textures of several render
// targets of one size at once: fragment output i goes to targets[i]. It owns
// the framebuffer only; the textures stay their targets'. Its draw-buffer
// list is state of this framebuffer, so the host's own is never touched.
class MultiTarget {
 public:
  static constexpr int kMaxTargets = 4;

  MultiTarget() = default;
  MultiTarget(const MultiTarget&) = delete;
  MultiTarget& operator=(const MultiTarget&) = delete;
  ~MultiTarget() = default;  // the framebuffer goes in Release(), with the context current

  // Fails if it already exists, a target does not exist, the sizes differ,
  // there are none or more than kMaxTargets, or the framebuffer is incomplete.
  bool Create(const RenderTarget* const* targets, int count);
  void Release();  // safe to call twice

  bool Exists() const { return fbo_ != 0; }
  GLuint Framebuffer() const { return fbo_; }
  GLsizei Width() const { return width_; }
  GLsizei Height() const { return height_; }

 private:
  GLuint fbo_ = 0;
  GLsizei width_ = 0;
  GLsizei height_ = 0;
};

}  // namespace ffglqs
