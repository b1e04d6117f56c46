// What the host library needs from the operating system, one back end per
// platform: loading a plug-in file and finding its entry points. The context
// back end implements GlContext::create() and hasCurrentGlContext() itself.
#pragma once

#include <string>

namespace vyrhost::platform {

class Library;

// Opens the file at `path` as a plug-in library. Null with `error` on failure.
Library* openLibrary(const std::string& path, std::string* error);
// The address of an exported symbol, or null with `error`.
void* findSymbol(Library* library, const char* name, std::string* error);
void closeLibrary(Library* library);

}  // namespace vyrhost::platform
