/*
 * Fills in the GL function pointers for the current context through GLEW, and reports success only
 * when the set-up is usable and a few core pointers are really there.
 */
#include "host/GlEntryPoints.h"

#include <GL/glew.h>

#include "platform/GlewInit.h"

namespace vyrhost {

bool loadGlEntryPoints(std::string* error) {
  GLenum result = GLEW_OK;
  const bool usable = vyrfx::platform::InitGlew(&result);
  // Tested apart from GLEW's own answer, so a usable result with a null pointer still fails.
  const bool loaded = glCreateShader != nullptr && glGenFramebuffers != nullptr &&
                      glBindVertexArray != nullptr && glBindSampler != nullptr &&
                      glBlitFramebuffer != nullptr;
  if (usable && loaded) return true;
  if (error != nullptr) {
    const auto* text = reinterpret_cast<const char*>(glewGetErrorString(result));
    *error = std::string("cannot load the GL entry points: glewInit() answered ") +
             std::to_string(result) + " (" + (text != nullptr ? text : "?") + ")" +
             (loaded ? "" : ", core entry points missing");
  }
  return false;
}

}  // namespace vyrhost
