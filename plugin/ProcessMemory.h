// Process-wide objects of the module (the prototype and its texts, the shared
// target pool, the pass-time queries) live as long as the module is loaded.
// They are never destroyed by a static destructor, since those may run with
// no GL context current. Instead their owners register a function that frees
// their memory, without any GL call; the functions run when the module is
// unloaded (or the process ends), so nothing is lost per load of the module.
//
// A GL object still held at unload is left to its context, which frees it.
//
// Threads: registering is safe from any thread at any time. The functions run
// under ProcessStateLock(), so a host thread still drawing or destroying an
// instance during exit (under the same lock) finishes before they run, and
// one that comes after finds what they left (see each owner).
#pragma once

#ifndef _WIN32
#include <mutex>
#endif

namespace ffglqs {

// A lock that needs nothing of the C++ runtime's threads (the Windows build's
// runtime has none, not even std::lock_guard: there it is a slim
// reader/writer lock, taken exclusively) and no destructor to run.
class ProcessLock {
 public:
  void lock();
  void unlock();

  // Holds the lock for its scope.
  class Hold {
   public:
    explicit Hold(ProcessLock& lock) : lock_(lock) { lock_.lock(); }
    ~Hold() { lock_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ProcessLock& lock_;
  };

 private:
#ifdef _WIN32
  void* slim_ = nullptr;  // an SRWLOCK: one pointer, null while free
#else
  std::mutex mutex_;
#endif
};

// Registers `free` to run once at unload, after those registered later.
// Call it from the function that makes the object, once. Allocates nothing.
void FreeAtUnload(void (*free)());

// The lock of the process-wide state for hosts that call from several
// threads (the frei0r layer takes it around every GL call). Never destroyed:
// it is still there for a call made during exit.
ProcessLock& ProcessStateLock();

// Tests: what unloading the module does, in this process, now.
void RunUnloadForTesting();

}  // namespace ffglqs
