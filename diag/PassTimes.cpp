#include "diag/PassTimes.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <iterator>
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
// several contexts gets a set of queries in each, which goes with the last
// instance of that context (PassTimesClaim).
struct ContextQueries {
  uintptr_t context = 0;
  GLuint names[kPassStageCount] = {};
  bool used = false;  // a frame has begun queries of this set
  int claims = 0;
};

// Shared by the instances of the process; reached by one thread at a time (the
// host's GL thread, or under the frei0r layer's lock). A frame's own state is
// in its PassTimesFrame.
struct PassTimesState {
  std::vector<ContextQueries> sets;
  PassTimesAverager averager;
  std::function<void(const std::string&)> output;
};

// Never destroyed by a static destructor: nothing here may run GL during
// static destruction. Its memory is freed when the module unloads; query names
// still held then are left to their contexts.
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

ContextQueries* FindSet(PassTimesState& state, uintptr_t context) {
  for (ContextQueries& set : state.sets)
    if (set.context == context) return &set;
  return nullptr;
}

ContextQueries& SetOfCurrentContext(PassTimesState& state) {
  const uintptr_t context = ffglqs::CurrentGlContextKey();
  if (ContextQueries* set = FindSet(state, context)) return *set;
  ContextQueries set;
  set.context = context;
  state.sets.push_back(set);
  return state.sets.back();
}

bool AnyIsQuery(const GLuint (&names)[kPassStageCount]) {
  for (GLuint name : names)
    if (glIsQuery(name) == GL_TRUE) return true;
  return false;
}

}  // namespace

bool PassTimesOn() { return gPassTimesOn; }

void PassTimesClaim::Take() {
  if (!gPassTimesOn || context_ != 0) return;
  context_ = ffglqs::CurrentGlContextKey();
  if (context_ != 0) ++SetOfCurrentContext(State()).claims;
}

void PassTimesClaim::Release(bool contextCurrent) {
  if (context_ == 0) return;
  PassTimesState& state = State();
  ContextQueries* set = FindSet(state, context_);
  context_ = 0;
  if (set == nullptr || --set->claims > 0) return;
  if (contextCurrent && set->used) glDeleteQueries(kPassStageCount, set->names);
  state.sets.erase(state.sets.begin() + (set - state.sets.data()));
}

void PassTimesFrame::Start() {
  started_ = true;
  GLint running = 0;
  glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
  hostTiming_ = running != 0;
  if (hostTiming_) return;
  ContextQueries& set = SetOfCurrentContext(State());
  // New, or a context made after another was destroyed without its instances
  // let go got the same key: the old names are not queries here.
  if (!set.used || !AnyIsQuery(set.names)) glGenQueries(kPassStageCount, set.names);
  set.used = true;
  std::copy(std::begin(set.names), std::end(set.names), names_);
}

void PassTimesFrame::Begin(int stage) {
  if (!gPassTimesOn || stage < 0 || stage >= kPassStageCount) return;
  if (!started_) Start();
  if (hostTiming_) return;
  if (open_ >= 0) glEndQuery(GL_TIME_ELAPSED);
  glBeginQuery(GL_TIME_ELAPSED, names_[stage]);
  issued_[stage] = true;
  open_ = stage;
}

void PassTimesFrame::Collect() {
  if (!started_) return;
  if (open_ >= 0) glEndQuery(GL_TIME_ELAPSED);
  open_ = -1;
  started_ = false;
  // A frame the host was timing itself measured nothing: it is left out
  // rather than counted as a frame of zeros.
  if (hostTiming_) return;
  PassTimesState& state = State();
  for (int k = 0; k < kPassStageCount; ++k) {
    if (!issued_[k]) continue;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(names_[k], GL_QUERY_RESULT, &nanoseconds);
    state.averager.Add(k, static_cast<double>(nanoseconds) / 1'000'000.0);
    issued_[k] = false;
  }
  if (const char* line = state.averager.EndFrame()) {
    if (state.output) {
      state.output(line);
    } else {
      std::fputs(line, stderr);
      std::fflush(stderr);
    }
  }
}

PassTimesFrame::~PassTimesFrame() {
  if (open_ >= 0) glEndQuery(GL_TIME_ELAPSED);
}

void SetPassTimesForTesting(bool on, std::function<void(const std::string&)> output) {
  gPassTimesOn = on;
  PassTimesState& state = State();
  state.output = std::move(output);
  state.averager = PassTimesAverager();
}

}  // namespace vyrfx::diag
