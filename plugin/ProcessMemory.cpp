#include "plugin/ProcessMemory.h"

#include <atomic>
#include <cstddef>
#include <new>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ffglqs {
namespace {

// A fixed table: registering must not allocate, and there are a handful.
// Owners register on their first use, which may come from two host threads at
// once (the frei0r layer's metadata calls take no lock): each takes a slot of
// its own.
constexpr size_t kMaxFreeFunctions = 8;
std::atomic<void (*)()> gFreeFunctions[kMaxFreeFunctions] = {};
std::atomic<size_t> gFreeCount{0};

void FreeProcessMemory() {
  ProcessLock::Hold hold(ProcessStateLock());
  size_t count = gFreeCount.exchange(0);
  if (count > kMaxFreeFunctions) count = kMaxFreeFunctions;
  while (count > 0) {
    if (void (*free)() = gFreeFunctions[--count].exchange(nullptr)) free();
  }
}

// Runs when the module is unloaded, or at exit after the host's own
// destructors: the host can no longer call in, but a thread of it may still
// be inside a call (see the header).
__attribute__((destructor)) void FreeAtModuleEnd() { FreeProcessMemory(); }

}  // namespace

void FreeAtUnload(void (*free)()) {
  // More owners than slots would be a programming error; their memory then
  // stays until the process ends.
  const size_t slot = gFreeCount.fetch_add(1);
  if (slot < kMaxFreeFunctions) gFreeFunctions[slot].store(free);
}

#ifdef _WIN32
static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
void ProcessLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&slim_)); }
void ProcessLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&slim_)); }
#else
void ProcessLock::lock() { mutex_.lock(); }
void ProcessLock::unlock() { mutex_.unlock(); }
#endif

ProcessLock& ProcessStateLock() {
  // In static storage and never destroyed: no allocation that would outlive
  // the module's unload as a leak.
  alignas(ProcessLock) static unsigned char storage[sizeof(ProcessLock)];
  static ProcessLock* const lock = new (storage) ProcessLock();
  return *lock;
}

void RunUnloadForTesting() { FreeProcessMemory(); }

}  // namespace ffglqs
