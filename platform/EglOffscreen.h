// An off-screen OpenGL 4.1 core context through EGL, with no window and no
// display server: the test host's context and the frei0r module's own. Linux
// only; a library of its own (vyr_egl) so that nothing else links EGL.
#pragma once

#include <EGL/egl.h>

#include <string>

namespace vyrfx::platform {

// Where to look for a display, in order.
enum class EglDisplayOrder {
  // Mesa's surfaceless platform first (no device node needed), then the first
  // EGL device, then the default display.
  SurfacelessFirst,
  // A GPU's EGL device first (one with a DRM device: a vendor driver renders
  // there, while surfaceless Mesa could fall back to software), then any EGL
  // device (Mesa lists its software renderer as one), then Mesa's surfaceless
  // platform, then the default display. A plug-in inside someone else's
  // process takes this order: EGL has one display per platform and device in
  // a process, and one that a host is less likely to use (and terminate) too.
  DeviceFirst,
};

// Initialises the first display of `order` that EGL accepts. EGL_NO_DISPLAY
// with `error` set when none does. eglInitialize on a display that is
// already initialised is harmless, so several users may share one.
EGLDisplay InitialiseOffscreenDisplay(EglDisplayOrder order, std::string* error);

// An OpenGL 4.1 core context on `display`, to be made current with no surface
// (EGL_KHR_surfaceless_context). Binds the OpenGL API on the calling thread.
// EGL_NO_CONTEXT with `error` set on failure.
EGLContext CreateCoreContext(EGLDisplay display, std::string* error);

// "<what> failed (EGL error 0x....)", with eglGetError()'s code.
std::string EglErrorText(const char* what);

// True when the blank-separated `list` holds `name` as a whole word.
bool HasExtension(const char* list, const char* name);

}  // namespace vyrfx::platform
