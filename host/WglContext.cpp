// The Windows context back end: WGL on a hidden window. A core profile can
// only be asked for through wglCreateContextAttribsARB, and that entry point
// can only be looked up with some context current, so a throw-away legacy
// context comes first. Each context has its own window, so contexts made here
// are independent of each other.
#include <GL/glew.h>
#include <GL/wglew.h>

#include <string>

#include "host/GlEntryPoints.h"
#include "host/VyrHost.h"

namespace vyrhost {
namespace {

constexpr wchar_t kWindowClass[] = L"VyrHostGlWindow";

std::string windowsError(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

// The class is registered once per process and kept: it costs nothing, and
// unregistering it while another context's window lives would fail anyway.
bool registerWindowClass(std::string* error) {
  static const bool registered = [] {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // CS_OWNDC: the device context keeps its pixel format for the window's
    // whole life, which WGL relies on.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) *error = windowsError("RegisterClassExW");
  return registered;
}

// Owns a hidden window and its device context with a pixel format set.
class HiddenWindow {
 public:
  HiddenWindow() = default;
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
  ~HiddenWindow() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
    if (window_ != nullptr) DestroyWindow(window_);
  }

  bool create(std::string* error) {
    if (!registerWindowClass(error)) return false;
    // Never shown: the host draws into its own framebuffer objects only.
    window_ = CreateWindowExW(0, kWindowClass, L"Vyr test host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
      *error = windowsError("CreateWindowExW");
      return false;
    }
    dc_ = GetDC(window_);
    if (dc_ == nullptr) {
      *error = windowsError("GetDC");
      return false;
    }
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    const int index = ChoosePixelFormat(dc_, &format);
    if (index == 0 || SetPixelFormat(dc_, index, &format) == FALSE) {
      *error = windowsError("choosing an OpenGL pixel format");
      return false;
    }
    return true;
  }

  HDC dc() const { return dc_; }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

// The core-profile entry point, found through a legacy context that is
// current only for the look-up.
PFNWGLCREATECONTEXTATTRIBSARBPROC findCreateContextAttribs(HDC dc, std::string* error) {
  HGLRC legacy = wglCreateContext(dc);
  if (legacy == nullptr) {
    *error = windowsError("wglCreateContext (legacy context)");
    return nullptr;
  }
  PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
  if (wglMakeCurrent(dc, legacy) != FALSE) {
    const PROC address = wglGetProcAddress("wglCreateContextAttribsARB");
    createContextAttribs =
        reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(reinterpret_cast<void (*)()>(address));
    wglMakeCurrent(nullptr, nullptr);
  }
  wglDeleteContext(legacy);
  if (createContextAttribs == nullptr) {
    *error = "the OpenGL driver offers no wglCreateContextAttribsARB, so no core profile";
  }
  return createContextAttribs;
}

std::string glText(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? text : "?";
}

class WglContext final : public GlContext {
 public:
  WglContext() = default;
  WglContext(const WglContext&) = delete;
  WglContext& operator=(const WglContext&) = delete;

  ~WglContext() override {
    if (context_ == nullptr) return;
    if (isCurrent()) releaseCurrent();
    wglDeleteContext(context_);
  }

  bool create(std::string* error) {
    if (!window_.create(error)) return false;
    const PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs =
        findCreateContextAttribs(window_.dc(), error);
    if (createContextAttribs == nullptr) return false;
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                              4,
                              WGL_CONTEXT_MINOR_VERSION_ARB,
                              1,
                              WGL_CONTEXT_PROFILE_MASK_ARB,
                              WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                              0};
    context_ = createContextAttribs(window_.dc(), nullptr, attributes);
    if (context_ == nullptr) {
      *error = windowsError("wglCreateContextAttribsARB (OpenGL 4.1 core)");
      return false;
    }
    if (!makeCurrent()) {
      *error = windowsError("wglMakeCurrent");
      return false;
    }
    return checkVersion(error);
  }

  bool makeCurrent() override { return wglMakeCurrent(window_.dc(), context_) != FALSE; }
  bool releaseCurrent() override { return wglMakeCurrent(nullptr, nullptr) != FALSE; }
  bool isCurrent() const override { return wglGetCurrentContext() == context_; }
  std::string describe() const override { return description_; }

 private:
  // Loads the entry points and makes sure the driver gave at least 4.1 core:
  // it may hand out an older context than asked for.
  bool checkVersion(std::string* error) {
    if (!loadGlEntryPoints(error)) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    description_ = "OpenGL " + glText(GL_VERSION) + " on " + glText(GL_RENDERER);
    const bool core = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    if (major < 4 || (major == 4 && minor < 1) || !core) {
      *error = "the context is not OpenGL 4.1 core or later: " + description_;
      return false;
    }
    return true;
  }

  HiddenWindow window_;
  HGLRC context_ = nullptr;
  std::string description_;
};

}  // namespace

std::unique_ptr<GlContext> GlContext::create(std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  auto context = std::make_unique<WglContext>();
  if (!context->create(&why)) return nullptr;
  return context;
}

bool hasCurrentGlContext() { return wglGetCurrentContext() != nullptr; }

}  // namespace vyrhost
