/*
 * Measures the CPU and GPU time of each instance's frames and appends a line to perf.log for each
 * window of about five seconds. perfFrameBegin looks up the switches when a check is due, and
 * together with perfFrameEnd it brackets the frame with two timestamp queries, whose results a
 * later perfFrameBegin collects without waiting. Switches, folders and system hooks are shared by
 * the process in PerfShared, while counts, queries and the window belong to the PerfInstance. The
 * calls issue GL, so the instance's context must be current.
 */
#include "diag/PerfLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/Platform.h"
#include "plugin/PluginFrame.h"
#include "plugin/ProcessMemory.h"

namespace vyrfx::diag {

// ---------------------------------------------------------------- folders

namespace {

// The value of a variable that is set and not empty.
bool NonEmpty(const EnvironmentLookup& environment, const char* name, std::string* value) {
  return environment(name, value) && !value->empty();
}

// Stops at one character, so the root "/" survives, while "/home/a//" becomes "/home/a".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// The order is a ranking: ScanIfDue takes the first folder that holds a marker, or else the front
// one. Each entry ends in a separator because file names are appended directly.
std::vector<std::string> WindowsCandidateFolders(const std::string& documents,
                                                 const EnvironmentLookup& environment) {
  std::vector<std::string> folders;
  if (!documents.empty()) folders.push_back(documents + "\\VyrFX\\");
  // One folder can turn up twice, for instance when documents lies under USERPROFILE; that only
  // costs a second file check.
  for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
    std::string value;
    if (NonEmpty(environment, name, &value)) folders.push_back(value + "\\Documents\\VyrFX\\");
  }
  return folders;
}

// An XDG variable replaces the matching folder under HOME rather than adding to it, so there are
// at most two entries, and none when all three variables are missing or empty.
std::vector<std::string> PosixCandidateFolders(const EnvironmentLookup& environment) {
  std::vector<std::string> folders;
  std::string home;
  const bool hasHome = NonEmpty(environment, "HOME", &home);
  home = WithoutTrailingSlash(home);
  std::string value;
  if (NonEmpty(environment, "XDG_DOCUMENTS_DIR", &value)) {
    folders.push_back(WithoutTrailingSlash(value) + "/VyrFX/");
  } else if (hasHome) {
    folders.push_back(home + "/Documents/VyrFX/");
  }
  if (NonEmpty(environment, "XDG_DATA_HOME", &value)) {
    folders.push_back(WithoutTrailingSlash(value) + "/VyrFX/");
  } else if (hasHome) {
    folders.push_back(home + "/.local/share/VyrFX/");
  }
  return folders;
}

// ---------------------------------------------------------------- the outside

namespace {

// How often the switches are looked up again: once per this many seconds for
// the process, and each instance asks at most as often.
constexpr double kScanSeconds = 3.0;
// A scan due further ahead than this can only mean that the clock went back.
constexpr double kClockWentBackSeconds = 10.0;
// The length of one window, one line of the log.
constexpr double kWindowSeconds = 5.0;

// Steady time keeps frame times and window lengths unaffected when the wall clock is set; only the
// log's time stamp uses local time.
double SteadySeconds() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count()) /
         1'000'000'000.0;
}

std::vector<std::string> PlatformCandidateFolders() {
  const EnvironmentLookup environment = platform::GetEnvironment;
#if defined(_WIN32)
  return WindowsCandidateFolders(platform::DocumentsFolder(), environment);
#else
  return PosixCandidateFolders(environment);
#endif
}

// Process-wide, shared by every instance; never destroyed by a static
// destructor, its memory freed when the module unloads (it holds no GL).
struct PerfShared {
  PerfSystem system{SteadySeconds, platform::GetEnvironment, PlatformCandidateFolders};
  std::vector<std::string> candidates;
  // The marker's path in each candidate folder, made once: the scan runs
  // every few seconds inside the host's frames and allocates nothing then.
  std::vector<std::string> markers;
  // Zero makes the first scan due at once.
  double perfScanDue = 0.0;
  bool perfEnabledCached = false;
  std::string perfFolderCached;
};

PerfShared* gShared = nullptr;

void FreeShared() {
  delete gShared;
  gShared = nullptr;
}

PerfShared& Shared() {
  if (gShared == nullptr) {
    gShared = new PerfShared();
    ffglqs::FreeAtUnload(&FreeShared);
  }
  return *gShared;
}

double Now() { return Shared().system.clock(); }

// At most once per kScanSeconds for the whole process, whatever the number
// of instances: which switch is on, and where the log goes.
void ScanIfDue(double now) {
  PerfShared& shared = Shared();
  // A due time far in the future means the clock went back.
  if (now < shared.perfScanDue && shared.perfScanDue <= now + kClockWentBackSeconds) return;
  shared.perfScanDue = now + kScanSeconds;
  std::string value;
  // Only the lookup's result counts; the value itself is not looked at.
  shared.perfEnabledCached = shared.system.environment("FX_PERF", &value);
  // Emptied first, so that the test after the loop can tell whether a marker picked a folder.
  shared.perfFolderCached.clear();
  const std::vector<std::string>& folders = candidateFolders();
  // Comparing sizes is enough because candidateFolders empties the markers whenever it fills the
  // list again.
  if (shared.markers.size() != folders.size()) {
    shared.markers.clear();
    for (const std::string& folder : folders) shared.markers.push_back(folder + "perf_on");
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    if (platform::FileExists(shared.markers[i])) {
      // A marker file switches the log on without the variable, and also decides where the log
      // goes.
      shared.perfEnabledCached = true;
      shared.perfFolderCached = folders[i];
      break;
    }
  }
  if (shared.perfEnabledCached && shared.perfFolderCached.empty() && !folders.empty())
    shared.perfFolderCached = folders.front();
}

// Counts from the given moment rather than from the planned end of the last window, so a late
// close does not shorten the next one.
void StartWindow(PerfInstance& perf, double now) {
  perf.cpuCount = perf.gpuCount = 0;
  perf.cpuTotal = perf.cpuMax = perf.gpuTotal = perf.gpuMax = 0.0;
  perf.windowStart = now;
  perf.windowEnd = now + kWindowSeconds;
}

void HarvestGpuTimes(PerfInstance& perf) {
  for (int i = 0; i < PerfInstance::kSlots; ++i) {
    if (!perf.perfPending[i]) continue;
    GLint available = 0;
    // Asks only about the end timestamp: it was issued after the begin one, so once it is
    // available both can be read without stalling.
    glGetQueryObjectiv(perf.perfQueries[i][1], GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == 0) continue;
    GLuint64 begin = 0;
    GLuint64 end = 0;
    glGetQueryObjectui64v(perf.perfQueries[i][0], GL_QUERY_RESULT, &begin);
    glGetQueryObjectui64v(perf.perfQueries[i][1], GL_QUERY_RESULT, &end);
    perf.perfPending[i] = false;
    // The values are unsigned, so an end before its begin would wrap to a huge time; such a pair
    // is dropped.
    if (begin < end) {
      const double milliseconds = static_cast<double>(end - begin) / 1'000'000.0;
      // A result counts in the window in which it arrives, so gpuCount can differ from cpuCount.
      perf.gpuCount += 1;
      perf.gpuTotal += milliseconds;
      perf.gpuMax = std::max(perf.gpuMax, milliseconds);
    }
  }
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void WriteWindow(const PerfInstance& perf, int width, int height, float scale, double now) {
  PerfWindow window;
  window.localTime = LocalTimeText();
  window.pluginName = ffglqs::RegisteredName();
  window.width = width;
  window.height = height;
  window.scale = scale;
  window.cpuCount = perf.cpuCount;
  // The real length, since a window closes at the first frame end at or after its planned end, say
  // after 5.02 seconds.
  window.seconds = now - perf.windowStart;
  window.gpuCount = perf.gpuCount;
  window.gpuTotal = perf.gpuTotal;
  window.gpuMax = perf.gpuMax;
  window.cpuTotal = perf.cpuTotal;
  window.cpuMax = perf.cpuMax;
  const std::string line = FormatPerfLine(window);
  // A folder that is missing or not writable loses the line; measuring goes on.
  std::FILE* file = platform::OpenFile(perf.perfFolder + "perf.log", "ab");
  if (file == nullptr) return;
  // The file is opened for appending and closed at once, so instances that share a folder add
  // their lines to one log.
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace

// Asks for the folders once and keeps them; an empty answer is not kept, so the next call asks
// again.
const std::vector<std::string>& candidateFolders() {
  PerfShared& shared = Shared();
  if (shared.candidates.empty()) {
    shared.candidates = shared.system.folders();
    shared.markers.clear();
  }
  return shared.candidates;
}

// 300 frames in 5 seconds give 60.0 fps. The lower bounds keep a zero length or count from
// dividing by zero, and a GPU average of -1 means that no result arrived in the window.
std::string FormatPerfLine(const PerfWindow& window) {
  const double fps = window.cpuCount / std::max(window.seconds, 0.001);
  const double gpuAverage = window.gpuCount > 0 ? window.gpuTotal / window.gpuCount : -1.0;
  const double cpuAverage = window.cpuTotal / std::max(window.cpuCount, 1);
  char line[512];
  std::snprintf(line, sizeof line,
                "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f "
                "ms (max %5.2f)\n",
                window.localTime.c_str(), window.pluginName.c_str(), window.width, window.height,
                window.scale * 100.0, fps, gpuAverage, window.gpuMax, cpuAverage, window.cpuMax);
  return line;
}

// ---------------------------------------------------------------- per frame

void perfFrameBegin(PerfInstance& perf) {
  const double now = Now();
  if (perf.perfNextCheck <= now) {
    perf.perfNextCheck = now + kScanSeconds;
    ScanIfDue(now);
    const PerfShared& shared = Shared();
    // Copied at each check, so a marker moved to another folder redirects a running instance.
    perf.perfFolder = shared.perfFolderCached;
    if (!shared.perfEnabledCached) {
      // The unfinished window is dropped unwritten; the queries stay for the next time or for
      // perfRelease.
      perf.perfOn = false;
      return;
    }
    // Only the change from off to on starts a window. Restarting at each 3 second check would keep
    // a 5 second window from ever ending.
    if (!perf.perfOn) {
      StartWindow(perf, now);
      perf.perfOn = true;
    }
  } else if (!perf.perfOn) {
    return;
  }

  perf.frameStart = now;
  // Made at the first measured frame, so an instance that is never switched on creates no queries.
  if (!perf.perfQueriesMade) {
    glGenQueries(PerfInstance::kSlots * 2, &perf.perfQueries[0][0]);
    perf.perfQueriesMade = true;
    std::fill(std::begin(perf.perfPending), std::end(perf.perfPending), false);
    perf.perfSlot = 0;
  }
  // Comes before the slot test because it may free the very slot this frame needs. If the slot is
  // still pending, the frame goes without a GPU time instead of waiting.
  HarvestGpuTimes(perf);
  if (!perf.perfPending[perf.perfSlot])
    glQueryCounter(perf.perfQueries[perf.perfSlot][0], GL_TIMESTAMP);
}

void perfFrameEnd(PerfInstance& perf, int width, int height, float scale) {
  if (!perf.perfOn) return;
  const double now = Now();
  // Nothing between begin and end changes this flag, so an end timestamp is issued only where a
  // begin one was.
  if (!perf.perfPending[perf.perfSlot]) {
    glQueryCounter(perf.perfQueries[perf.perfSlot][1], GL_TIMESTAMP);
    perf.perfPending[perf.perfSlot] = true;
    perf.perfSlot = (perf.perfSlot + 1) % PerfInstance::kSlots;
  }
  // frameStart was read before the scan and the harvest, so their cost is part of the CPU time.
  const double cpu = (now - perf.frameStart) * 1000.0;
  perf.cpuCount += 1;
  perf.cpuTotal += cpu;
  perf.cpuMax = std::max(perf.cpuMax, cpu);
  if (now < perf.windowEnd) return;
  WriteWindow(perf, width, height, scale, now);
  StartWindow(perf, now);
}

// Clears the names and pending flags along with the queries, so no deleted name is asked for a
// result. A second call does no harm, and a later measured frame makes new queries.
void perfRelease(PerfInstance& perf) {
  if (perf.perfQueriesMade) glDeleteQueries(PerfInstance::kSlots * 2, &perf.perfQueries[0][0]);
  for (auto& pair : perf.perfQueries) pair[0] = pair[1] = 0;
  perf.perfQueriesMade = false;
  std::fill(std::begin(perf.perfPending), std::end(perf.perfPending), false);
}

// An empty member falls back to the real function. Cached folders, markers and switches are
// dropped so that the next scan uses the new ones; each PerfInstance keeps its own state.
void SetPerfSystemForTesting(PerfSystem system) {
  PerfShared& shared = Shared();
  shared.system.clock = system.clock ? std::move(system.clock) : SteadySeconds;
  shared.system.environment = system.environment ? std::move(system.environment)
                                                 : EnvironmentLookup(platform::GetEnvironment);
  shared.system.folders = system.folders ? std::move(system.folders) : PlatformCandidateFolders;
  shared.candidates.clear();
  shared.markers.clear();
  shared.perfScanDue = 0.0;
  shared.perfEnabledCached = false;
  shared.perfFolderCached.clear();
}

}  // namespace vyrfx::diag
