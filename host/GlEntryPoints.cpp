#include "host/GlEntryPoints.h"

#include <GL/glew.h>

namespace vyrhost {

bool loadGlEntryPoints(std::string* error) {
  // Core profiles list no extensions the old way; without this GLEW would
  // skip entry points that it cannot see advertised.
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  // A GLEW built for GLX answers "no GLX display" in an EGL or surfaceless
  // context after it has already loaded every core entry point; what counts
  // is whether those are there.
  const bool loaded = glCreateShader != nullptr && glGenFramebuffers != nullptr &&
                      glBindVertexArray != nullptr && glBindSampler != nullptr &&
                      glBlitFramebuffer != nullptr;
  if ((result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && loaded) return true;
  if (error != nullptr) {
    const auto* text = reinterpret_cast<const char*>(glewGetErrorString(result));
    *error = std::string("cannot load the GL entry points: glewInit() answered ") +
             std::to_string(result) + " (" + (text != nullptr ? text : "?") + ")" +
             (loaded ? "" : ", core entry points missing");
  }
  return false;
}

}  // namespace vyrhost
