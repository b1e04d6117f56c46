// The performance log: per instance, the GPU and CPU time of whole frames,
// averaged over windows of five seconds and appended as one line per window
// to "perf.log" in a per-user "VyrFX" folder.
//
// Off unless the environment variable FX_PERF is set (any value) or a file
// named "perf_on" exists in one of the candidate folders; both are looked up
// again every three seconds, so a marker created or deleted while the host
// runs takes effect within about six. Off, a frame makes no GL call and
// touches no file. On, it never waits for the GPU: the frame's timestamps go
// into a ring of four query pairs that are read once their results are there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugin/Gl.h"

namespace vyrfx::diag {

// One instance's measuring state; all zero until the log is switched on.
struct PerfInstance {
  static constexpr int kSlots = 4;

  bool perfOn = false;
  bool perfQueriesMade = false;
  GLuint perfQueries[kSlots][2] = {};  // (begin, end) timestamps
  bool perfPending[kSlots] = {};       // issued, result not read yet
  int perfSlot = 0;
  double perfNextCheck = 0.0;  // steady seconds
  double windowEnd = 0.0;
  double windowStart = 0.0;
  double frameStart = 0.0;
  double cpuTotal = 0.0;  // milliseconds
  double cpuMax = 0.0;
  double gpuTotal = 0.0;
  double gpuMax = 0.0;
  int cpuCount = 0;
  int gpuCount = 0;
  std::string perfFolder;  // UTF-8, ends in the path separator, or empty
};

// Start of a frame, after the render hook has read the viewport: the
// enabling check, the harvest of finished GPU results, the begin timestamp.
void perfFrameBegin(PerfInstance& perf);

// End of a frame: the end timestamp, the CPU time and, when the window is
// over, its line in the log. width x height is the viewport read at the
// start of the frame, scale the frame's render scale.
void perfFrameEnd(PerfInstance& perf, int width, int height, float scale);

// GL release: deletes the instance's queries.
void perfRelease(PerfInstance& perf);

// The folders looked in for "perf_on" and written to, in order; built on the
// first call and kept for the life of the process. Each ends in the path
// separator. Nothing checks that they exist, and nothing creates them.
const std::vector<std::string>& candidateFolders();

// The candidate rules, apart from where their inputs come from.
using EnvironmentLookup = std::function<bool(const char* name, std::string* value)>;
// The documents folder, then the Documents folders under "OneDrive",
// "USERPROFILE" and "PUBLIC", each followed by "VyrFX" (backslashes).
std::vector<std::string> WindowsCandidateFolders(const std::string& documents,
                                                 const EnvironmentLookup& environment);
// $XDG_DOCUMENTS_DIR or ~/Documents, then $XDG_DATA_HOME or ~/.local/share,
// each followed by "VyrFX" (slashes).
std::vector<std::string> PosixCandidateFolders(const EnvironmentLookup& environment);

// One line of the log (with its newline).
struct PerfWindow {
  std::string localTime;  // "%Y-%m-%d %H:%M:%S"
  std::string pluginName;
  int width = 0;
  int height = 0;
  double scale = 1.0;
  int cpuCount = 0;
  double seconds = 0.0;  // length of the window
  int gpuCount = 0;
  double gpuTotal = 0.0;
  double gpuMax = 0.0;
  double cpuTotal = 0.0;
  double cpuMax = 0.0;
};
std::string FormatPerfLine(const PerfWindow& window);

// What the log takes from outside, replaceable by tests: the steady clock in
// seconds, the environment, and the candidate folders.
struct PerfSystem {
  std::function<double()> clock;
  EnvironmentLookup environment;
  std::function<std::vector<std::string>()> folders;
};
// Tests: puts `system` in place of the real one (an empty member keeps the
// real one) and forgets the scan cache and the candidate list.
void SetPerfSystemForTesting(PerfSystem system);

}  // namespace vyrfx::diag
