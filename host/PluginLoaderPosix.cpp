// Loading a plug-in file with dlopen, the way hosts on Linux and macOS do.
#include <dlfcn.h>

#include "host/Platform.h"

namespace vyrhost::platform {

class Library {
 public:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

namespace {

std::string lastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

}  // namespace

Library* openLibrary(const std::string& path, std::string* error) {
  dlerror();
  // RTLD_LOCAL: a host keeps each plug-in's symbols to itself, so two plug-ins
  // exporting the same names do not resolve into each other.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) *error = "cannot load plug-in '" + path + "': " + lastDlError();
    return nullptr;
  }
  return new Library(handle);
}

void* findSymbol(Library* library, const char* name, std::string* error) {
  dlerror();
  void* address = dlsym(library->handle(), name);
  if (address == nullptr) {
    if (error != nullptr) *error = std::string("plug-in exports no '") + name + "': " + lastDlError();
    return nullptr;
  }
  return address;
}

void closeLibrary(Library* library) {
  if (library == nullptr) return;
  dlclose(library->handle());
  delete library;
}

}  // namespace vyrhost::platform
