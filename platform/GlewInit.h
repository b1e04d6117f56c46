// Loading the GL entry points with GLEW, for the plug-in and the host library
// alike.
#pragma once

#include <GL/glew.h>

namespace vyrfx::platform {

// Runs glewInit for the current context, with glewExperimental set: core
// profiles list no extensions the old way, and without it GLEW would skip
// entry points it cannot see advertised. Returns glewInit's answer in
// `answer` and whether the entry points may be used: GLEW_OK, or the "no GLX
// display" of a GLEW built for GLX (Debian's) in an EGL or surfaceless
// context, which it answers after it has already loaded every core entry
// point. The caller still checks those it calls.
bool InitGlew(GLenum* answer);

}  // namespace vyrfx::platform
