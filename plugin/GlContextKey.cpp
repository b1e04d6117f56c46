#include "plugin/GlContextKey.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ffglqs {

#if defined(_WIN32)

uintptr_t CurrentGlContextKey() { return reinterpret_cast<uintptr_t>(wglGetCurrentContext()); }

#else

namespace {

using GetCurrentContextFn = void* (*)();

// Hosts on Linux make their contexts with EGL or with GLX. The queries are
// looked up in the libraries the process has already loaded rather than linked,
// so that the plug-in does not pull in a windowing library its host does not
// use. The first lookup happens on a frame, with the host's context current,
// so the host's library is loaded by then.
struct ContextQueries {
  GetCurrentContextFn egl = nullptr;
  GetCurrentContextFn glx = nullptr;
};

GetCurrentContextFn FindLoaded(const char* library, const char* function) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  void* symbol = handle != nullptr ? dlsym(handle, function) : dlsym(RTLD_DEFAULT, function);
  return reinterpret_cast<GetCurrentContextFn>(symbol);
}

const ContextQueries& Queries() {
  static const ContextQueries queries{FindLoaded("libEGL.so.1", "eglGetCurrentContext"),
                                      FindLoaded("libGL.so.1", "glXGetCurrentContext")};
  return queries;
}

}  // namespace

uintptr_t CurrentGlContextKey() {
  const ContextQueries& queries = Queries();
  if (queries.egl != nullptr) {
    if (void* context = queries.egl()) return reinterpret_cast<uintptr_t>(context);
  }
  if (queries.glx != nullptr) return reinterpret_cast<uintptr_t>(queries.glx());
  return 0;
}

#endif

}  // namespace ffglqs
