#include "platform/Platform.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <shlobj.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace vyrfx::platform {

#if defined(_WIN32)

namespace {

std::wstring ConvertToWide(UINT codePage, DWORD flags, const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) != length) {
    return {};
  }
  return wide;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

GetFolderPathFn LoadGetFolderPath() {
  // Stays loaded once loaded: the shell may have started work of its own
  // (COM, threads) that must not lose its code under it.
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (shell == nullptr) return nullptr;
  const FARPROC address = GetProcAddress(shell, "SHGetFolderPathW");
  // Through the generic function type, which converts to any other without
  // a cast-function-type warning.
  return reinterpret_cast<GetFolderPathFn>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

std::wstring Widen(const std::string& text) {
  // MB_ERR_INVALID_CHARS makes the UTF-8 attempt fail on bytes that are not
  // UTF-8 rather than turn them into U+FFFD, so the ANSI reading gets its turn.
  std::wstring wide = ConvertToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
  if (wide.empty()) wide = ConvertToWide(CP_ACP, 0, text);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr,
                          nullptr) != length) {
    return {};
  }
  return narrow;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring widePath = Widen(path);
  if (widePath.empty() || mode == nullptr) return nullptr;
  // Modes are ASCII ("rb", "a+", ...), so each byte is its own character.
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

bool FileExists(const std::string& path) {
  const std::wstring widePath = Widen(path);
  return !widePath.empty() && GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDirectory(const std::string& path) {
  const std::wstring widePath = Widen(path);
  if (widePath.empty()) return false;
  return CreateDirectoryW(widePath.c_str(), nullptr) != 0 || IsDirectory(widePath);
}

bool GetEnvironment(const char* name, std::string* value) {
  const std::wstring wideName = Widen(name != nullptr ? name : "");
  if (wideName.empty()) return false;
  // The Win32 environment, not the C runtime's copy: a host that sets a
  // variable with SetEnvironmentVariableW changes only this one.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    value->clear();
    return true;
  }
  std::wstring buffer;
  // The variable may grow between the two calls; then the size is asked again.
  for (;;) {
    buffer.resize(size);
    const DWORD written = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), size);
    if (written == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (written < size) {
      buffer.resize(written);
      *value = Narrow(buffer);
      return true;
    }
    size = written;
  }
}

std::string DocumentsFolder() {
  static const GetFolderPathFn getFolderPath = LoadGetFolderPath();
  if (getFolderPath == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  if (FAILED(getFolderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return Narrow(path);
}

#else

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat info {};
  return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool GetEnvironment(const char* name, std::string* value) {
  const char* text = name != nullptr ? std::getenv(name) : nullptr;
  if (text == nullptr) return false;
  *value = text;
  return true;
}

std::string DocumentsFolder() {
  std::string home;
  return GetEnvironment("HOME", &home) ? home : std::string();
}

#endif

}  // namespace vyrfx::platform
