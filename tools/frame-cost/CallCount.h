// What one plug-in module asks of the GL and of the heap, counted from inside
// the measuring process.
//
// GL queries: the GL 1.1 entry points (glGetIntegerv, glIsTexture …) are
// linked directly and the later ones are resolved through
// glXGetProcAddressARB; the executable defines both kinds itself, so the
// plug-in's references bind to them. Calls and look-ups that come from the
// plug-in module are counted; the process's own pass straight through.
//
// Heap: the executable replaces operator new and malloc; an allocation is
// counted while a frame call is open on that thread (the driver's own
// allocations during the call included, which the pass-through baseline
// shows). Not under AddressSanitizer, whose allocator must own every block
// that the process (the GL driver's compiler included) allocates and frees:
// there nothing of the heap is replaced and the counts stay 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FRAMECOST_COUNTS_HEAP 0
#else
#define FRAMECOST_COUNTS_HEAP 1
#endif

namespace framecost {

// False where the heap is not counted (see above).
constexpr bool kCountsHeap = FRAMECOST_COUNTS_HEAP != 0;

// Names the module whose GL calls count, by the address range it was loaded
// at (any address inside it). Until then nothing is counted.
void watchModule(const void* addressInModule);

// Counted GL query calls by name (glGet*, glIs* and glCheck*) since the last reset.
std::map<std::string, uint64_t> glQueryCounts();
void resetGlQueryCounts();

struct HeapCounts {
  uint64_t operatorNew = 0;  // operator new (the C++ code)
  uint64_t malloc = 0;       // malloc, calloc, realloc (all, operator new's too)
};

// Per-draw timing: while on, every draw call of the watched module is
// bracketed by glFinish and timed; a draw's record says which program drew
// at which viewport size. Draws are numbered from the last reset.
struct DrawTime {
  int program = 0;
  int width = 0;
  int height = 0;
  double seconds = 0.0;
};
void timeDraws(bool on);
const std::vector<DrawTime>& drawTimes();
void resetDrawTimes();

// Counting is on between open and close, on the calling thread only.
void openFrameCall();
HeapCounts closeFrameCall();

}  // namespace framecost
