// Shared RGBA8 output targets, one per GL context and size, for every instance
// of the process.
//
// Several instances of the effect in one host chain usually draw at the same
// working size. Each fills its output target and consumes it within one call,
// and the host calls instances one at a time, so they can share one target
// instead of each holding a 4K-sized one. There is no lock of its own: FFGL
// hosts call the instances of a plug-in from one thread, and the frei0r layer
// calls it under ffglqs::ProcessStateLock(), as does the unload.
//
// The shared pool is never destroyed by a static destructor: those run at
// process exit with no context current, where deleting GL objects would be
// wrong. Entries are released only when their last holder drops them, with
// their context current; dropped with another context (or none) current, the
// target is left to its context, and the entry goes all the same. The pool's
// memory alone is freed when the module unloads, or, when instances still
// hold entries then, with the last of them: a host that destroys an instance
// after the unload drops into the pool it acquired from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/RenderTarget.h"

namespace vyrfx {

class TargetPool {
  struct Entry;

 public:
  // One holder's reference to an entry. Dropping it is the pool's job: its
  // destructor touches nothing.
  class Ref {
   public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    bool Held() const { return entry_ != nullptr; }
    // Null while nothing is held.
    const ffglqs::RenderTarget* Target() const;

   private:
    friend class TargetPool;
    Entry* entry_ = nullptr;
  };

  // The pool shared by all instances of the process.
  static TargetPool& Shared();

  TargetPool() = default;
  TargetPool(const TargetPool&) = delete;
  TargetPool& operator=(const TargetPool&) = delete;
  // Frees memory only; entries still held leave their GPU objects to their context.
  ~TargetPool();

  // The RGBA8 target of this size in the current context for the holder of
  // `ref`: the one it holds if that still fits, else a shared one of that
  // size, else a new one. Null (and nothing held) when none can be made.
  const ffglqs::RenderTarget* Acquire(Ref& ref, int width, int height);
  // Lets go of the holder's entry; the last holder's drop releases the target.
  void Drop(Ref& ref);

  // For tests and diagnostics.
  size_t EntryCount() const { return entries_.size(); }
  int HolderCount(const Ref& ref) const;

 private:
  struct Entry {
    uintptr_t context = 0;
    int holders = 0;
    ffglqs::RenderTarget target;  // its size and format are the entry's
  };

  static bool Matches(const Entry& entry, uintptr_t context, int width, int height);

  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace vyrfx
