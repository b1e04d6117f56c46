#include "fx/HostFrame.h"

namespace vyrfx {

ContextLimits ContextLimits::Query() {
  ContextLimits limits;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSide);
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  limits.namedQueries = (major > 4 || (major == 4 && minor >= 5)) &&
                        glGetTextureParameteriv != nullptr &&
                        glCheckNamedFramebufferStatus != nullptr;
  return limits;
}

const ffgl::Texture* UsableInput(const ffgl::ProcessOpenGL& frame, const ContextLimits& limits) {
  if (frame.numInputTextures < 1 || frame.inputTextures == nullptr) return nullptr;
  const ffgl::Texture* input = frame.inputTextures[0];
  if (input == nullptr || input->Handle == 0 || input->HardwareWidth == 0 ||
      input->HardwareHeight == 0)
    return nullptr;
  // A name the host never made here (or made in another context).
  if (glIsTexture(input->Handle) != GL_TRUE) return nullptr;
  // A texture of another kind (3D, cube map, array) cannot be bound as 2D.
  // Older contexts cannot tell without binding it, which would itself raise
  // the error; there the host is trusted.
  if (limits.namedQueries) {
    GLint target = 0;
    glGetTextureParameteriv(input->Handle, GL_TEXTURE_TARGET, &target);
    if (target != GL_TEXTURE_2D) return nullptr;
  }
  return input;
}

bool UsableHostFramebuffer(GLuint name, const ContextLimits& limits) {
  // A name the host never made here, or deleted.
  if (name != 0 && glIsFramebuffer(name) != GL_TRUE) return false;
  // One that exists but has no complete attachment (none, or a deleted
  // texture): every draw into it would raise GL_INVALID_FRAMEBUFFER_OPERATION.
  const GLenum status = limits.namedQueries
                            ? glCheckNamedFramebufferStatus(name, GL_DRAW_FRAMEBUFFER)
                            : glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  return status == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace vyrfx
