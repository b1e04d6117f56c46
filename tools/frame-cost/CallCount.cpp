/*
 * Sits in front of the GL and the allocator, counting calls before handing them to the real
 * functions. The exported GL functions compare their return address with the range that
 * watchModule stores; until it is set the range is empty and no GL call counts. Query functions
 * that the module looks up are swapped for numbered forwarders, directly linked ones count
 * themselves, and both share one table of slots keyed by name. Heap counts are per thread and grow
 * only between openFrameCall and closeFrameCall, whichever module allocates.
 */
#include "tools/frame-cost/CallCount.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#define FRAMECOST_EXPORT extern "C" __attribute__((visibility("default")))

// glibc's allocator under its internal names, so that malloc can be replaced
// without asking the dynamic linker (which itself allocates).
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace framecost {
namespace {

// ---------------------------------------------------------------- the module

uintptr_t gModuleBegin = 0;
uintptr_t gModuleEnd = 0;

// Half-open range. While both bounds are 0 no address is below the end, so nothing matches.
bool FromModule(const void* returnAddress) {
  const auto address = reinterpret_cast<uintptr_t>(returnAddress);
  return address >= gModuleBegin && address < gModuleEnd;
}

struct RangeSearch {
  uintptr_t address = 0;
  uintptr_t begin = 0;
  uintptr_t end = 0;
};

// Callback for dl_iterate_phdr: 0 moves on to the next module, 1 stops the walk and becomes its
// result. The range spans all loaded segments, gaps included: at base 0x10000, segments at 0 (size
// 0x500) and 0x2000 (size 0x100) give 0x10000 up to 0x12100.
int FindRange(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<RangeSearch*>(data);
  // Start values for the minimum and maximum; a module without a PT_LOAD segment keeps them and
  // fails the range test below.
  uintptr_t begin = UINTPTR_MAX;
  uintptr_t end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const uintptr_t segment = info->dlpi_addr + header.p_vaddr;
    begin = std::min(begin, segment);
    end = std::max(end, segment + header.p_memsz);
  }
  if (search->address < begin || search->address >= end) return 0;
  search->begin = begin;
  search->end = end;
  return 1;
}

// ---------------------------------------------------------------- GL counts

constexpr size_t kSlots = 1024;
using AnyGlFn = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                              uintptr_t, uintptr_t);
// These arrays share one index, the slot. gReal stays null for a name that has only been counted
// through CountDirect.
std::array<AnyGlFn, kSlots> gReal{};
std::array<const char*, kSlots> gName{};
std::array<std::atomic<uint64_t>, kSlots> gCount{};
std::atomic<size_t> gSlotsUsed{0};

// Every GL query has integer and pointer arguments only (values go out
// through pointers) and an integer, pointer or no result, so one forwarder
// shape carries them all; arguments beyond the sixth come from the stack and
// are passed on as they came.
template <size_t I>
uintptr_t Forward(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f,
                  uintptr_t g, uintptr_t h) {
  // Relaxed is enough: the count orders no other memory.
  gCount[I].fetch_add(1, std::memory_order_relaxed);
  return gReal[I](a, b, c, d, e, f, g, h);
}

// A forwarder gets no argument saying which function it stands for, so each slot needs its own
// instantiation: kForwarders[5] is Forward<5>, which counts in gCount[5] and calls gReal[5].
template <size_t... I>
constexpr std::array<AnyGlFn, kSlots> MakeForwarders(std::index_sequence<I...>) {
  return {&Forward<I>...};
}
const std::array<AnyGlFn, kSlots> kForwarders = MakeForwarders(std::make_index_sequence<kSlots>());

bool IsQueryName(const char* name) {
  return std::strncmp(name, "glGet", 5) == 0 || std::strncmp(name, "glIs", 4) == 0 ||
         std::strncmp(name, "glCheck", 7) == 0;
}

// One slot per name, taken on first use; the same name keeps its slot.
size_t SlotFor(const char* name, void* real) {
  const size_t used = gSlotsUsed.load();
  for (size_t i = 0; i < used; ++i) {
    if (std::strcmp(gName[i], name) != 0) continue;
    // CountDirect may have opened this slot without a function; the forwarder needs one before it
    // is handed out.
    if (gReal[i] == nullptr) gReal[i] = reinterpret_cast<AnyGlFn>(real);
    return i;
  }
  // kSlots is no valid index but the sign of a full table; Counted then returns the real function,
  // uncounted.
  if (used == kSlots) return kSlots;
  gName[used] = strdup(name);
  gReal[used] = reinterpret_cast<AnyGlFn>(real);
  // Raised last, so that whoever reads slots below gSlotsUsed finds name and function filled in.
  gSlotsUsed.store(used + 1);
  return used;
}

// Null stays null, so the module can still tell that a function is missing. Names that are not
// queries come back unwrapped and run without a detour.
void* Counted(const char* name, void* real) {
  if (real == nullptr || !IsQueryName(name)) return real;
  const size_t slot = SlotFor(name, real);
  return slot < kSlots ? reinterpret_cast<void*>(kForwarders[slot]) : real;
}

using GetProcFn = void* (*)(const unsigned char*);
GetProcFn RealGetProc() {
  // RTLD_NEXT searches the libraries after this one; an ordinary look-up could find the function
  // of the same name defined below, which would then call itself.
  static const auto real = reinterpret_cast<GetProcFn>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
  return real;
}

// The directly linked GL 1.1 queries: resolved once, counted when the module calls.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// No function is passed because the direct entry points hold their own. A name both linked and
// looked up adds to one count.
void CountDirect(const char* name) { gCount[SlotFor(name, nullptr)].fetch_add(1); }

#if FRAMECOST_COUNTS_HEAP
// ---------------------------------------------------------------- heap counts

thread_local bool tCounting = false;
thread_local HeapCounts tHeap;

void CountNew() {
  if (tCounting) ++tHeap.operatorNew;
}
void CountMalloc() {
  if (tCounting) ++tHeap.malloc;
}

// Goes to __libc_malloc and not to malloc, so an operator new raises operatorNew but not the
// malloc count. Size 0 becomes 1, since new must return a non-null pointer and null is taken as
// failure here.
void* NewOrThrow(size_t size) {
  CountNew();
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AlignedNewOrThrow(size_t size, std::align_val_t alignment) {
  CountNew();
  void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
#endif

// Neither is atomic or locked: switching, drawing and reading belong on one thread.
bool gTimeDraws = false;
std::vector<DrawTime> gDrawTimes;

}  // namespace

void timeDraws(bool on) { gTimeDraws = on; }
// A reference to the live list: later timed draws and resetDrawTimes change what the caller sees.
const std::vector<DrawTime>& drawTimes() { return gDrawTimes; }
void resetDrawTimes() { gDrawTimes.clear(); }

// Must run before the module looks up its GL functions, because Counted decides at look-up time; a
// pointer fetched earlier stays uncounted. If no module holds the address, the previous range
// remains.
void watchModule(const void* addressInModule) {
  RangeSearch search;
  search.address = reinterpret_cast<uintptr_t>(addressInModule);
  if (dl_iterate_phdr(&FindRange, &search) == 0) return;
  gModuleBegin = search.begin;
  gModuleEnd = search.end;
}

std::map<std::string, uint64_t> glQueryCounts() {
  std::map<std::string, uint64_t> counts;
  // Slots at zero are left out, so a name used before a reset is missing until it is called again.
  for (size_t i = 0; i < gSlotsUsed.load(); ++i)
    if (const uint64_t n = gCount[i].load()) counts[gName[i]] += n;
  return counts;
}

void resetGlQueryCounts() {
  // Only the numbers are cleared. Slots keep their names and functions, since the module goes on
  // holding forwarders bound to them.
  for (auto& count : gCount) count.store(0);
}

#if FRAMECOST_COUNTS_HEAP
void openFrameCall() {
  // Each opening starts from zero, so calls must not be nested: an inner one would discard the
  // outer one's counts.
  tHeap = HeapCounts{};
  tCounting = true;
}

HeapCounts closeFrameCall() {
  tCounting = false;
  return tHeap;
}
#else
void openFrameCall() {}
HeapCounts closeFrameCall() { return {}; }
#endif

}  // namespace framecost

using framecost::CountDirect;
using framecost::FromModule;
using framecost::Next;

FRAMECOST_EXPORT void* glXGetProcAddressARB(const unsigned char* name) {
  void* real = framecost::RealGetProc() ? framecost::RealGetProc()(name) : nullptr;
  // The return address has to be read in the exported function itself; inside a helper it could
  // point back into this program.
  if (!FromModule(__builtin_return_address(0))) return real;
  return framecost::Counted(reinterpret_cast<const char*>(name), real);
}

// GL 1.1 queries with their own prototypes (GLenum, GLint … as plain types).
#define FRAMECOST_DIRECT(ret, name, params, args)                                  \
  FRAMECOST_EXPORT ret name params {                                               \
    using Fn = ret(*) params;                                                      \
    static const Fn real = Next<Fn>(#name);                                        \
    if (FromModule(__builtin_return_address(0))) CountDirect(#name);               \
    return real args;                                                              \
  }

// In each of these the macro's name serves as both dlsym name and slot key. The real function runs
// for every caller; only the count depends on who called.
FRAMECOST_DIRECT(unsigned, glGetError, (), ())
FRAMECOST_DIRECT(void, glGetIntegerv, (unsigned pname, int* data), (pname, data))
FRAMECOST_DIRECT(void, glGetFloatv, (unsigned pname, float* data), (pname, data))
FRAMECOST_DIRECT(void, glGetBooleanv, (unsigned pname, unsigned char* data), (pname, data))
FRAMECOST_DIRECT(void, glGetDoublev, (unsigned pname, double* data), (pname, data))
FRAMECOST_DIRECT(const unsigned char*, glGetString, (unsigned pname), (pname))
FRAMECOST_DIRECT(void, glGetTexLevelParameteriv,
                 (unsigned target, int level, unsigned pname, int* data),
                 (target, level, pname, data))
FRAMECOST_DIRECT(void, glGetTexParameteriv, (unsigned target, unsigned pname, int* data),
                 (target, pname, data))
FRAMECOST_DIRECT(unsigned char, glIsTexture, (unsigned texture), (texture))
FRAMECOST_DIRECT(unsigned char, glIsEnabled, (unsigned cap), (cap))

FRAMECOST_EXPORT void glDrawArrays(unsigned mode, int first, int count) {
  using Fn = void (*)(unsigned, int, int);
  using FinishFn = void (*)();
  using GetFn = void (*)(unsigned, int*);
  static const Fn real = Next<Fn>("glDrawArrays");
  // Fetched through Next, so the queries made for a record bypass the counting glGetIntegerv
  // above.
  static const FinishFn finish = Next<FinishFn>("glFinish");
  static const GetFn get = Next<GetFn>("glGetIntegerv");
  if (!framecost::gTimeDraws || !FromModule(__builtin_return_address(0))) {
    real(mode, first, count);
    return;
  }
  framecost::DrawTime record;
  int viewport[4] = {0, 0, 0, 0};
  get(0x8B8D /* GL_CURRENT_PROGRAM */, &record.program);
  get(0x0BA2 /* GL_VIEWPORT */, viewport);
  record.width = viewport[2];
  record.height = viewport[3];
  // Waits for work queued earlier, which would otherwise be charged to this draw; the second
  // finish waits for the draw itself.
  finish();
  const auto start = std::chrono::steady_clock::now();
  real(mode, first, count);
  finish();
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Comes after the clock is read, so growing the list adds no time, though it does count as heap
  // use if a frame call is open.
  framecost::gDrawTimes.push_back(record);
}

#if FRAMECOST_COUNTS_HEAP
// ---------------------------------------------------------------- the heap

FRAMECOST_EXPORT void* malloc(size_t size) {
  // The counting must not allocate, or it would re-enter malloc; it touches thread-local values
  // only.
  framecost::CountMalloc();
  return __libc_malloc(size);
}
FRAMECOST_EXPORT void* calloc(size_t count, size_t size) {
  framecost::CountMalloc();
  return __libc_calloc(count, size);
}
FRAMECOST_EXPORT void* realloc(void* pointer, size_t size) {
  // Counts one per call, even if the block stays where it is.
  framecost::CountMalloc();
  return __libc_realloc(pointer, size);
}

__attribute__((visibility("default"))) void* operator new(size_t size) {
  return framecost::NewOrThrow(size);
}
__attribute__((visibility("default"))) void* operator new[](size_t size) {
  return framecost::NewOrThrow(size);
}
__attribute__((visibility("default"))) void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // Does not use NewOrThrow: an exception leaving a noexcept function ends the process, and
  // callers of this form expect null on failure.
  framecost::CountNew();
  return __libc_malloc(size == 0 ? 1 : size);
}
__attribute__((visibility("default"))) void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  framecost::CountNew();
  return __libc_malloc(size == 0 ? 1 : size);
}
__attribute__((visibility("default"))) void* operator new(size_t size, std::align_val_t alignment) {
  return framecost::AlignedNewOrThrow(size, alignment);
}
__attribute__((visibility("default"))) void* operator new[](size_t size, std::align_val_t alignment) {
  return framecost::AlignedNewOrThrow(size, alignment);
}
// free is not replaced, so glibc takes back its own blocks, those from __libc_memalign included.
// Releases are not counted.
__attribute__((visibility("default"))) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete(void* p, size_t) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete[](void* p, size_t) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete(void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
__attribute__((visibility("default"))) void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
#endif
