#include "passes/TargetPool.h"

#include <algorithm>

#include "plugin/GlContextKey.h"
#include "passes/RenderTargets.h"
#include "plugin/ProcessMemory.h"

namespace vyrfx {
namespace {

constexpr GLenum kPoolFormat = GL_RGBA8;

}  // namespace

const ffglqs::RenderTarget* TargetPool::Ref::Target() const {
  return entry_ != nullptr ? &entry_->target : nullptr;
}

namespace {

// The shared pool, and whether the module's unload has run. Both are reached
// only by one thread at a time: the host's GL thread, or under the frei0r
// layer's lock, which the unload takes too.
TargetPool* gSharedPool = nullptr;
bool gUnloaded = false;

// At unload: a host may still destroy instances afterwards (during exit, or
// from a library that goes after this one), and their entries are in the
// pool. It then stays for them, and goes with the last entry.
void FreeSharedPool() {
  gUnloaded = true;
  if (gSharedPool != nullptr && gSharedPool->EntryCount() == 0) {
    delete gSharedPool;
    gSharedPool = nullptr;
  }
}

}  // namespace

TargetPool& TargetPool::Shared() {
  // Never destroyed by a static destructor; see the header.
  if (gSharedPool == nullptr) {
    gSharedPool = new TargetPool;
    if (!gUnloaded) ffglqs::FreeAtUnload(&FreeSharedPool);
  }
  return *gSharedPool;
}

TargetPool::~TargetPool() = default;

bool TargetPool::Matches(const Entry& entry, uintptr_t context, int width, int height) {
  return entry.context == context && entry.target.Exists() && entry.target.Width() == width &&
         entry.target.Height() == height && entry.target.Format() == kPoolFormat;
}

const ffglqs::RenderTarget* TargetPool::Acquire(Ref& ref, int width, int height) {
  const uintptr_t context = ffglqs::CurrentGlContextKey();
  if (ref.entry_ != nullptr && Matches(*ref.entry_, context, width, height))
    return &ref.entry_->target;
  Drop(ref);
  if (context == 0 || width <= 0 || height <= 0) return nullptr;

  for (const auto& entry : entries_) {
    if (Matches(*entry, context, width, height)) {
      ++entry->holders;
      ref.entry_ = entry.get();
      return &entry->target;
    }
  }

  auto entry = std::make_unique<Entry>();
  if (!entry->target.Create(width, height, kPoolFormat)) return nullptr;
  entry->context = context;
  entry->holders = 1;
  ref.entry_ = entry.get();
  entries_.push_back(std::move(entry));
  return &ref.entry_->target;
}

void TargetPool::Drop(Ref& ref) {
  Entry* const held = ref.entry_;
  ref.entry_ = nullptr;
  if (held == nullptr || --held->holders > 0) return;
  // Names belong to their context: deleting them in another one would delete
  // someone else's objects. Away from its context the target is left to be
  // freed with it.
  if (held->context == ffglqs::CurrentGlContextKey()) held->target.Release();
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [held](const std::unique_ptr<Entry>& e) { return e.get() == held; });
  if (found != entries_.end()) entries_.erase(found);
  // The last entry of a shared pool that outlived the unload: the pool goes.
  if (this == gSharedPool && gUnloaded) FreeSharedPool();
}

int TargetPool::HolderCount(const Ref& ref) const {
  return ref.entry_ != nullptr ? ref.entry_->holders : 0;
}

}  // namespace vyrfx
