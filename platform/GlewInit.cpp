/*
 * Runs glewInit and counts a missing GLX display as success, while answer keeps the raw code.
 */
#include "platform/GlewInit.h"

namespace vyrfx::platform {

bool InitGlew(GLenum* answer) {
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  if (answer != nullptr) *answer = result;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  if (result == GLEW_ERROR_NO_GLX_DISPLAY) return true;
#endif
  return result == GLEW_OK;
}

}  // namespace vyrfx::platform
