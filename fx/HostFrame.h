// Checks of the host's frame record before anything of it is bound: a name
// that is not what the host says it is would leave a GL error in the host's
// own context (and draw into whatever it had bound), so such a frame is
// refused instead.
#pragma once

#include "plugin/Gl.h"
#include "plugin/HostAbi.h"

namespace vyrfx {

// What the instance's context can do, read once when GL is set up.
struct ContextLimits {
  int maxTextureSide = 0;
  // The context can tell a texture's target, and a framebuffer's
  // completeness, from the name alone (GL 4.5), without binding it.
  bool namedQueries = false;

  static ContextLimits Query();
};

// The first input texture when it is a 2D texture of this context with a
// hardware size; null otherwise.
const ffgl::Texture* UsableInput(const ffgl::ProcessOpenGL& frame, const ContextLimits& limits);

// A framebuffer of this context (0 is the default one) that is complete, so
// that drawing into it raises no error. Older contexts check what is bound
// for drawing, which by the host contract is `name`.
bool UsableHostFramebuffer(GLuint name, const ContextLimits& limits);

}  // namespace vyrfx
