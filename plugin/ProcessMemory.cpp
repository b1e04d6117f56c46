#include "plugin/ProcessMemory.h"

#include <cstddef>

namespace ffglqs {
namespace {

// A fixed table: registering must not allocate, and there are a handful.
constexpr size_t kMaxFreeFunctions = 8;
void (*gFreeFunctions[kMaxFreeFunctions])() = {};
size_t gFreeCount = 0;

// Runs when the module is unloaded, or at exit after the host's own
// destructors: the host can no longer call in.
__attribute__((destructor)) void FreeProcessMemory() {
  while (gFreeCount > 0) gFreeFunctions[--gFreeCount]();
}

}  // namespace

void FreeAtUnload(void (*free)()) {
  // More owners than slots would be a programming error; their memory then
  // stays until the process ends.
  if (gFreeCount < kMaxFreeFunctions) gFreeFunctions[gFreeCount++] = free;
}

}  // namespace ffglqs
