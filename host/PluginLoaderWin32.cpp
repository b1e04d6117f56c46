// Loading a plug-in file with LoadLibraryW, the way hosts on Windows do.
#include <windows.h>

#include <string>

#include "host/Platform.h"
#include "platform/Platform.h"

namespace vyrhost::platform {

class Library {
 public:
  explicit Library(HMODULE module) : module_(module) {}
  HMODULE module() const { return module_; }

 private:
  HMODULE module_;
};

namespace {

std::string lastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return "Windows error " + std::to_string(code) +
         (message.empty() ? "" : " (" + vyrfx::platform::Narrow(message) + ")");
}

}  // namespace

Library* openLibrary(const std::string& path, std::string* error) {
  // The name as wide characters: a plug-in folder under a user's profile may
  // hold letters that the ANSI code page lacks.
  const std::wstring widePath = vyrfx::platform::Widen(path);
  if (widePath.empty()) {
    if (error != nullptr)
      *error = "cannot load plug-in '" + path + "': the path is empty or not text";
    return nullptr;
  }
  // No "file not found" or "bad image" message box from the loader: a test
  // run has nobody to click it away.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(widePath.c_str());
  const std::string why = module == nullptr ? lastErrorText() : std::string();
  SetErrorMode(previousMode);
  if (module == nullptr) {
    if (error != nullptr) *error = "cannot load plug-in '" + path + "': " + why;
    return nullptr;
  }
  return new Library(module);
}

void* findSymbol(Library* library, const char* name, std::string* error) {
  const FARPROC address = GetProcAddress(library->module(), name);
  if (address == nullptr) {
    if (error != nullptr)
      *error = std::string("plug-in exports no '") + name + "': " + lastErrorText();
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void closeLibrary(Library* library) {
  if (library == nullptr) return;
  FreeLibrary(library->module());
  delete library;
}

}  // namespace vyrhost::platform
