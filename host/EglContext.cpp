// The Linux context back end: EGL on Mesa with no display server. The
// surfaceless platform needs neither an X server nor a device node; the
// device platform and the default display are tried after it.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/GlEntryPoints.h"
#include "host/VyrHost.h"

namespace vyrhost {
namespace {

std::string eglErrorText(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
    const bool startsWord = p == list || p[-1] == ' ';
    const bool endsWord = p[length] == '\0' || p[length] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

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

std::vector<EGLDisplay> candidateDisplays() {
  std::vector<EGLDisplay> candidates;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay != nullptr) {
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      candidates.push_back(
          getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    }
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (queryDevices != nullptr && hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
      EGLDeviceEXT device = nullptr;
      EGLint count = 0;
      if (queryDevices(1, &device, &count) == EGL_TRUE && count > 0) {
        candidates.push_back(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr));
      }
    }
  }
  candidates.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  return candidates;
}

EGLDisplay acquireDisplay(std::string* error) {
  SharedDisplay& shared = sharedDisplay();
  if (shared.users > 0) {
    ++shared.users;
    return shared.display;
  }
  for (EGLDisplay display : candidateDisplays()) {
    if (display == EGL_NO_DISPLAY) continue;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) continue;
    shared.display = display;
    shared.users = 1;
    return display;
  }
  *error = eglErrorText("no EGL display could be initialised: eglInitialize");
  return EGL_NO_DISPLAY;
}

void releaseDisplay() {
  SharedDisplay& shared = sharedDisplay();
  if (shared.users == 0 || --shared.users > 0) return;
  eglTerminate(shared.display);
  shared.display = EGL_NO_DISPLAY;
}

EGLContext createCoreContext(EGLDisplay display, std::string* error) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!hasExtension(extensions, "EGL_KHR_create_context") ||
      !hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
    *error = "the EGL display lacks EGL_KHR_create_context or EGL_KHR_surfaceless_context";
    return EGL_NO_CONTEXT;
  }
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    *error = eglErrorText("eglBindAPI(EGL_OPENGL_API)");
    return EGL_NO_CONTEXT;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
      *error = eglErrorText("eglChooseConfig for desktop OpenGL");
      return EGL_NO_CONTEXT;
    }
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                                      4,
                                      EGL_CONTEXT_MINOR_VERSION_KHR,
                                      1,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) *error = eglErrorText("eglCreateContext (OpenGL 4.1 core)");
  return context;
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
  EGLContext context = createCoreContext(display, &why);
  if (context == EGL_NO_CONTEXT) {
    releaseDisplay();
    return nullptr;
  }
  auto result = std::make_unique<EglContext>(display, context);
  if (!result->makeCurrent()) {
    why = eglErrorText("eglMakeCurrent with no surface");
    return nullptr;
  }
  if (!result->finishSetUp(&why)) return nullptr;
  return result;
}

bool hasCurrentGlContext() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

}  // namespace vyrhost
