// The Linux context back end: EGL on Mesa with no display server. The
// surfaceless platform needs neither an X server nor a device node; the
// device platform and the default display are tried after it
// (platform/EglOffscreen.h).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

#include <string>

#include "host/GlEntryPoints.h"
#include "host/ResidentModules.h"
#include "host/VyrHost.h"
#include "platform/EglOffscreen.h"

namespace vyrhost {
namespace {

using vyrfx::platform::EglErrorText;

// The EGL display is per process: every context of this library shares one,
// and the last context to go terminates it.
struct SharedDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  int users = 0;
};
SharedDisplay& sharedDisplay() {
  static SharedDisplay shared;
  return shared;
}

EGLDisplay acquireDisplay(std::string* error) {
  SharedDisplay& shared = sharedDisplay();
  if (shared.users > 0) {
    ++shared.users;
    return shared.display;
  }
  // The driver that eglInitialize loads keeps process-lifetime state in its
  // own globals (Mesa: its CPU description, its executable-memory heap) and
  // never frees it. eglTerminate would unload the driver with the last
  // context, leaving those blocks with no reference and a leak checker with
  // allocation stacks it can no longer name. So the driver stays loaded, as it
  // does in a process that never terminates its display; a display made again
  // later also finds it loaded.
  EGLDisplay display = EGL_NO_DISPLAY;
  KeepWhatLoadsResident([&] {
    display = InitialiseOffscreenDisplay(vyrfx::platform::EglDisplayOrder::SurfacelessFirst, error);
  });
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  shared.display = display;
  shared.users = 1;
  return display;
}

void releaseDisplay() {
  SharedDisplay& shared = sharedDisplay();
  if (shared.users == 0 || --shared.users > 0) return;
  eglTerminate(shared.display);
  shared.display = EGL_NO_DISPLAY;
}

std::string glText(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? text : "?";
}

class EglContext final : public GlContext {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  ~EglContext() override {
    if (isCurrent()) releaseCurrent();
    eglDestroyContext(display_, context_);
    releaseDisplay();
  }

  bool makeCurrent() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  bool releaseCurrent() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
  }
  bool isCurrent() const override { return eglGetCurrentContext() == context_; }
  std::string describe() const override { return description_; }

  // Loads the entry points and checks the version; called once, current.
  bool finishSetUp(std::string* error) {
    if (!loadGlEntryPoints(error)) return false;
    // GLEW's probing may leave an error code behind; it is not the plug-in's.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    description_ = "OpenGL " + glText(GL_VERSION) + " on " + glText(GL_RENDERER);
    if (major < 4 || (major == 4 && minor < 1)) {
      *error = "the context is older than OpenGL 4.1 core: " + description_;
      return false;
    }
    return true;
  }

 private:
  EGLDisplay display_;
  EGLContext context_;
  std::string description_;
};

}  // namespace

std::unique_ptr<GlContext> GlContext::create(std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  EGLDisplay display = acquireDisplay(&why);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLContext context = vyrfx::platform::CreateCoreContext(display, &why);
  if (context == EGL_NO_CONTEXT) {
    releaseDisplay();
    return nullptr;
  }
  auto result = std::make_unique<EglContext>(display, context);
  if (!result->makeCurrent()) {
    why = EglErrorText("eglMakeCurrent with no surface");
    return nullptr;
  }
  if (!result->finishSetUp(&why)) return nullptr;
  return result;
}

bool hasCurrentGlContext() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

}  // namespace vyrhost
