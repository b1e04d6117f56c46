#include "diag/PassTimes.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "plugin/Gl.h"
#include "plugin/GlContextKey.h"
#include "plugin/ProcessMemory.h"

namespace vyrfx::diag {

// ---------------------------------------------------------------- averages

void PassTimesAverager::Add(int stage, double milliseconds) {
  if (stage >= 0 && stage < kPassStageCount) sums_[static_cast<size_t>(stage)] += milliseconds;
}

const char* PassTimesAverager::EndFrame() {
  ++frames_;
  if (frames_ % kFrames != 0) return nullptr;
  double average[kPassStageCount];
  for (int k = 0; k < kPassStageCount; ++k) average[k] = sums_[static_cast<size_t>(k)] / kFrames;
  std::snprintf(line_, sizeof line_,
                "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit "
                "%.3f debris %.3f\n",
                average[0], average[1], average[2], average[3], average[4], average[5],
                average[6], average[7]);
  sums_.fill(0.0);
  return line_;
}

// ---------------------------------------------------------------- GPU side

namespace {

bool SwitchFromEnvironment() {
  std::string value;
  return platform::GetEnvironment("FX_PASS_TIMES", &value);
}

// Read once, when the library is loaded.
bool gPassTimesOn = SwitchFromEnvironment();

// Query objects belong to one context: a host that renders instances in
// several contexts gets a set of queries in each. They are never deleted.
struct ContextQueries {
  uintptr_t context = 0;
  GLuint names[kPassStageCount] = {};
  bool used = false;  // a query of this set has been begun, so it exists
};

struct PassTimesState {
  std::vector<ContextQueries> sets;
  ContextQueries* current = nullptr;  // the set of the frame being timed
  bool issued[kPassStageCount] = {};
  int open = -1;
  bool frameStarted = false;
  // A host timing its own frame with a time-elapsed query around ours: GL has
  // one such query at a time, so this frame is not timed.
  bool hostTiming = false;
  PassTimesAverager averager;
  std::function<void(const std::string&)> output;
};

// Never destroyed by a static destructor: nothing here may run GL during
// static destruction. Its memory is freed when the module unloads.
PassTimesState* gState = nullptr;

void FreeState() {
  delete gState;
  gState = nullptr;
}

PassTimesState& State() {
  if (gState == nullptr) {
    gState = new PassTimesState();
    ffglqs::FreeAtUnload(&FreeState);
  }
  return *gState;
}

ContextQueries* QueriesOfCurrentContext(PassTimesState& state) {
  const uintptr_t context = ffglqs::CurrentGlContextKey();
  for (ContextQueries& set : state.sets) {
    if (set.context != context) continue;
    // A context made after another was destroyed may get the same key; the
    // names of the old one are then not queries here.
    if (set.used && glIsQuery(set.names[0]) != GL_TRUE) {
      glGenQueries(kPassStageCount, set.names);
      set.used = false;
    }
    return &set;
  }
  ContextQueries set;
  set.context = context;
  glGenQueries(kPassStageCount, set.names);
  state.sets.push_back(set);
  return &state.sets.back();
}

void StartFrame(PassTimesState& state) {
  state.frameStarted = true;
  GLint running = 0;
  glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
  state.hostTiming = running != 0;
  state.current = state.hostTiming ? nullptr : QueriesOfCurrentContext(state);
}

}  // namespace

bool PassTimesOn() { return gPassTimesOn; }

void passStageBegin(int stage) {
  if (!gPassTimesOn || stage < 0 || stage >= kPassStageCount) return;
  PassTimesState& state = State();
  if (!state.frameStarted) StartFrame(state);
  if (state.hostTiming) return;
  if (state.open >= 0) glEndQuery(GL_TIME_ELAPSED);
  // Stage 0 is begun first in every frame, so once any query was begun the
  // first name exists as a query object.
  glBeginQuery(GL_TIME_ELAPSED, state.current->names[stage]);
  if (stage == 0) state.current->used = true;
  state.issued[stage] = true;
  state.open = stage;
}

void passTimesCollect() {
  if (!gPassTimesOn) return;
  PassTimesState& state = State();
  if (state.open >= 0) glEndQuery(GL_TIME_ELAPSED);
  state.open = -1;
  const bool timed = !state.hostTiming;
  for (int k = 0; k < kPassStageCount; ++k) {
    if (!state.issued[k]) continue;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(state.current->names[k], GL_QUERY_RESULT, &nanoseconds);
    state.averager.Add(k, static_cast<double>(nanoseconds) / 1'000'000.0);
    state.issued[k] = false;
  }
  state.frameStarted = false;
  state.hostTiming = false;
  state.current = nullptr;
  // A frame the host was timing itself measured nothing: it is left out
  // rather than counted as a frame of zeros.
  if (!timed) return;
  if (const char* line = state.averager.EndFrame()) {
    if (state.output) {
      state.output(line);
    } else {
      std::fputs(line, stderr);
      std::fflush(stderr);
    }
  }
}

void SetPassTimesForTesting(bool on, std::function<void(const std::string&)> output) {
  gPassTimesOn = on;
  PassTimesState& state = State();
  state.output = std::move(output);
  state.averager = PassTimesAverager();
  for (bool& issued : state.issued) issued = false;
  state.open = -1;
  state.frameStarted = false;
  state.hostTiming = false;
  state.current = nullptr;
}

}  // namespace vyrfx::diag
