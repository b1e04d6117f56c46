/*
 * Finds an EGL display that works without a window and makes an OpenGL 4.1 core context on it.
 * Entry points and client extensions are looked up first and turned into an ordered list of
 * candidate displays, of which the first that eglInitialize accepts is returned. The context comes
 * second, on that initialised display. Nothing is remembered between calls; a failure reaches the
 * caller as a null handle plus a text in error, which is left alone on success.
 */
#include "platform/EglOffscreen.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vyrfx::platform {
namespace {

struct DisplayQueries {
  PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
  PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
  PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString = nullptr;
  bool surfaceless = false;
  bool devices = false;
};

DisplayQueries LookUpQueries() {
  DisplayQueries queries;
  // Null when EGL has no client extensions; HasExtension then answers false, both flags stay off
  // and only the default display is tried.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  queries.getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  queries.queryDevices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  queries.queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  // A non-null address is not enough: eglGetProcAddress may return one for an unsupported
  // function, so the extension string decides.
  queries.surfaceless = queries.getPlatformDisplay != nullptr &&
                        HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless");
  queries.devices = queries.getPlatformDisplay != nullptr && queries.queryDevices != nullptr &&
                    HasExtension(clientExtensions, "EGL_EXT_platform_device");
  return queries;
}

// The devices EGL lists, GPUs (with a DRM device file) first when asked.
std::vector<EGLDeviceEXT> ListDevices(const DisplayQueries& queries, bool gpusOnly) {
  std::vector<EGLDeviceEXT> found;
  if (!queries.devices) return found;
  EGLint count = 0;
  if (queries.queryDevices(0, nullptr, &count) != EGL_TRUE || count < 1) return found;
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (queries.queryDevices(count, devices.data(), &count) != EGL_TRUE) return found;
  // The second call may report fewer devices than the first, so the unused tail is cut off.
  devices.resize(static_cast<size_t>(count));
  for (EGLDeviceEXT device : devices) {
    const char* extensions = queries.queryDeviceString != nullptr
                                 ? queries.queryDeviceString(device, EGL_EXTENSIONS)
                                 : nullptr;
    // With gpusOnly the other devices are left out, not moved back; without queryDeviceString no
    // device counts as a GPU.
    if (!gpusOnly || HasExtension(extensions, "EGL_EXT_device_drm")) found.push_back(device);
  }
  return found;
}

std::vector<EGLDisplay> CandidateDisplays(EglDisplayOrder order) {
  const DisplayQueries queries = LookUpQueries();
  std::vector<EGLDisplay> candidates;
  auto addDevices = [&](bool gpusOnly) {
    for (EGLDeviceEXT device : ListDevices(queries, gpusOnly))
      candidates.push_back(queries.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr));
  };
  const bool devicesFirst = order == EglDisplayOrder::DeviceFirst;
  if (devicesFirst) {
    addDevices(true);
    // Lists the GPUs again: a software device A and a GPU B give B, A, B. The repeat costs one
    // more try at most, since the caller stops at the first success.
    addDevices(false);
  }
  if (queries.surfaceless)
    candidates.push_back(
        queries.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
  if (!devicesFirst) addDevices(false);
  candidates.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  return candidates;
}

}  // namespace

bool HasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
    // A hit inside a longer name does not count: EGL_KHR_create_context is found in
    // EGL_KHR_create_context_no_error, but an underscore follows it, so the search goes on one
    // character later. Testing for the list's start first keeps p[-1] inside the string.
    const bool startsWord = p == list || p[-1] == ' ';
    const bool endsWord = p[length] == '\0' || p[length] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::string EglErrorText(const char* what) {
  char code[16];
  // eglGetError also resets the code, so this must run before any other EGL call follows the
  // failed one.
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

EGLDisplay InitialiseOffscreenDisplay(EglDisplayOrder order, std::string* error) {
  for (EGLDisplay display : CandidateDisplays(order)) {
    if (display == EGL_NO_DISPLAY) continue;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) == EGL_TRUE) return display;
  }
  *error = EglErrorText("no EGL display could be initialised: eglInitialize");
  return EGL_NO_DISPLAY;
}

EGLContext CreateCoreContext(EGLDisplay display, std::string* error) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!HasExtension(extensions, "EGL_KHR_create_context") ||
      !HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
    *error = "the EGL display lacks EGL_KHR_create_context or EGL_KHR_surfaceless_context";
    return EGL_NO_CONTEXT;
  }
  // The bound API belongs to the thread and starts as OpenGL ES, which eglCreateContext would
  // otherwise use.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    *error = EglErrorText("eglBindAPI(EGL_OPENGL_API)");
    return EGL_NO_CONTEXT;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, hence the check of count.
    if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
      *error = EglErrorText("eglChooseConfig for desktop OpenGL");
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
  if (context == EGL_NO_CONTEXT) *error = EglErrorText("eglCreateContext (OpenGL 4.1 core)");
  return context;
}

}  // namespace vyrfx::platform
