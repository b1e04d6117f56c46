// Pass times: the GPU time of each of the frame's eight stages, averaged over
// 30 frames and printed to standard error. Switched on for the life of the
// process by the environment variable FX_PASS_TIMES (any value), read when the
// library is loaded; off, every call returns at once.
//
// The results are waited for at the end of each frame, which stalls the GPU
// pipeline: this is a tool for short measurements, not for a show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vyrfx::diag {

// The stages in frame order; the value is the k of PassTimesFrame::Begin.
enum PassStage : int {
  kStageStab = 0,
  kStageFields,
  kStageHist,
  kStagePre,
  kStageState,
  kStageMain,
  kStageBlit,
  kStageDebris,
  kPassStageCount
};

// One frame's stage timings, from its construction to Collect(): a local of
// the frame's function, in the frame's context. Nothing of it reaches the next
// frame, which may be drawn in another context: a frame that ends without
// Collect() (an exception) ends its running query, in its own context, and
// adds nothing.
class PassTimesFrame {
 public:
  PassTimesFrame() = default;
  ~PassTimesFrame();
  PassTimesFrame(const PassTimesFrame&) = delete;
  PassTimesFrame& operator=(const PassTimesFrame&) = delete;

  // Ends the running stage (if any) and starts timing stage k (0..7). A stage
  // runs until the next one begins or the frame's timings are collected.
  void Begin(int stage);
  // End of the frame: ends the last stage, waits for and adds up this frame's
  // stage times, and on every 30th frame prints
  // "passes ms: stab … debris …" and starts the sums again.
  void Collect();

 private:
  void Start();

  unsigned names_[kPassStageCount] = {};  // this context's queries
  bool issued_[kPassStageCount] = {};
  int open_ = -1;
  bool started_ = false;
  // A host timing its own frame with a time-elapsed query around ours: GL has
  // one such query at a time, so this frame is not timed.
  bool hostTiming_ = false;
};

// An instance's claim on the pass-time queries of its context: the queries go
// with the last claim of their context.
class PassTimesClaim {
 public:
  // With the instance's context current, when its GL is set up.
  void Take();
  // When its GL is released: with its context current, the last claim deletes
  // the queries; with another context (or none) current they are left to
  // their context, which frees them.
  void Release(bool contextCurrent);

 private:
  uintptr_t context_ = 0;
};

bool PassTimesOn();

// The sums of stage times and the frame count, with no GL: a stage that did
// not run in a frame adds nothing, but the average still divides by 30.
class PassTimesAverager {
 public:
  static constexpr int kFrames = 30;

  void Add(int stage, double milliseconds);
  // Counts a frame; every 30th returns the line to print (with its newline),
  // valid until the next call, and clears the sums; otherwise null. The line
  // is written into the averager: the frame allocates nothing.
  const char* EndFrame();

 private:
  std::array<double, kPassStageCount> sums_{};
  char line_[256] = {};
  long long frames_ = 0;
};

// Tests: switches the pass times on or off whatever the environment said,
// sends the printed lines to `output` (standard error when empty) and starts
// the sums and the frame count afresh.
void SetPassTimesForTesting(bool on, std::function<void(const std::string&)> output);

}  // namespace vyrfx::diag
