#include "frei0r/OffscreenContext.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include "platform/EglOffscreen.h"
#include "plugin/Gl.h"

namespace vyrfrei0r {
namespace {

using vyrfx::platform::EglErrorText;

// A thread has one current context across EGL and GLX (libglvnd refuses to
// make an EGL context current over a GLX one), so a host's GLX context is
// released for the call and made current again after. GLX is looked up among
// the libraries the host has loaded, never loaded by us.
struct GlxCalls {
  void* (*getCurrentContext)() = nullptr;
  void* (*getCurrentDisplay)() = nullptr;
  unsigned long (*getCurrentDrawable)() = nullptr;
  unsigned long (*getCurrentReadDrawable)() = nullptr;
  int (*makeContextCurrent)(void*, unsigned long, unsigned long, void*) = nullptr;
  bool usable() const {
    return getCurrentContext && getCurrentDisplay && getCurrentDrawable &&
           getCurrentReadDrawable && makeContextCurrent;
  }
};

template <typename Function>
void LookUp(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
}

const GlxCalls& Glx() {
  static const GlxCalls calls = [] {
    GlxCalls found;
    for (const char* name : {"libGLX.so.0", "libGL.so.1"}) {
      void* library = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
      if (library == nullptr) continue;
      LookUp(library, "glXGetCurrentContext", &found.getCurrentContext);
      LookUp(library, "glXGetCurrentDisplay", &found.getCurrentDisplay);
      LookUp(library, "glXGetCurrentDrawable", &found.getCurrentDrawable);
      LookUp(library, "glXGetCurrentReadDrawable", &found.getCurrentReadDrawable);
      LookUp(library, "glXMakeContextCurrent", &found.makeContextCurrent);
      // Our handle goes; the library stays, as the host loaded it.
      dlclose(library);
      if (found.usable()) break;
    }
    return found;
  }();
  return calls;
}

}  // namespace

struct OffscreenContext::Current::Saved {
  EGLenum api = EGL_NONE;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface draw = EGL_NO_SURFACE;
  EGLSurface read = EGL_NO_SURFACE;
  void* glxDisplay = nullptr;
  void* glxContext = nullptr;
  unsigned long glxDraw = 0;
  unsigned long glxRead = 0;
};

std::unique_ptr<OffscreenContext> OffscreenContext::Create(std::string* error) {
  // The display is never terminated: EGL has one per platform and device in
  // a process, and a host or another plug-in may be using the same one.
  // Created contexts are destroyed with their instances.
  const EGLDisplay display = vyrfx::platform::InitialiseOffscreenDisplay(
      vyrfx::platform::EglDisplayOrder::DeviceFirst, error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  const EGLenum api = eglQueryAPI();
  const EGLContext context = vyrfx::platform::CreateCoreContext(display, error);
  eglBindAPI(api);
  if (context == EGL_NO_CONTEXT) return nullptr;
  std::unique_ptr<OffscreenContext> made(new OffscreenContext(display, context));
  Current current(*made);
  if (!current.ok()) {
    *error = EglErrorText("eglMakeCurrent with no surface");
    return nullptr;
  }
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 4 || (major == 4 && minor < 1)) {
    *error = "the EGL context is older than OpenGL 4.1 core";
    return nullptr;
  }
  return made;
}

OffscreenContext::~OffscreenContext() { eglDestroyContext(display_, context_); }

OffscreenContext::Current::Current(const OffscreenContext& context)
    : context_(context), saved_(std::make_unique<Saved>()) {
  Saved& saved = *saved_;
  saved.api = eglQueryAPI();
  saved.context = eglGetCurrentContext();
  if (saved.context != EGL_NO_CONTEXT) {
    saved.display = eglGetCurrentDisplay();
    saved.draw = eglGetCurrentSurface(EGL_DRAW);
    saved.read = eglGetCurrentSurface(EGL_READ);
  }
  const GlxCalls& glx = Glx();
  if (glx.usable() && (saved.glxContext = glx.getCurrentContext()) != nullptr) {
    saved.glxDisplay = glx.getCurrentDisplay();
    saved.glxDraw = glx.getCurrentDrawable();
    saved.glxRead = glx.getCurrentReadDrawable();
    glx.makeContextCurrent(saved.glxDisplay, 0, 0, nullptr);
  }
  eglBindAPI(EGL_OPENGL_API);
  ok_ = eglMakeCurrent(context_.display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_.context_) ==
        EGL_TRUE;
}

OffscreenContext::Current::~Current() {
  const Saved& saved = *saved_;
  if (saved.context != EGL_NO_CONTEXT) {
    eglBindAPI(saved.api);
    eglMakeCurrent(saved.display, saved.draw, saved.read, saved.context);
  } else {
    eglMakeCurrent(context_.display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (saved.glxContext != nullptr)
    Glx().makeContextCurrent(saved.glxDisplay, saved.glxDraw, saved.glxRead, saved.glxContext);
  eglBindAPI(saved.api);
}

}  // namespace vyrfrei0r
