// Loading the GL entry points that the host library calls.
#pragma once

#include <string>

namespace vyrhost {

// Loads the entry points through GLEW with a context current. Safe to call
// again for each new context. False with `error` when a needed one is missing.
bool loadGlEntryPoints(std::string* error);

}  // namespace vyrhost
