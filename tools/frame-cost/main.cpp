// vyr-frame-cost: what one frame of an effect costs next to a pass-through
// effect, in one process and one GL context, and what the effect asks of the
// GL and of the heap per frame once it runs steadily.
//
//   build/vyr-frame-cost                       1280x720 and 1920x1080, defaults and heavy
//   build/vyr-frame-cost --size 1920x1080 --setting defaults --rounds 9
//
// Both plug-ins are fed the same frames of the demo clip (a walking figure)
// and called the way a host calls them; each frame is timed from the call to
// the end of a glFinish after it, so the GPU work counts. Rounds alternate
// between the two effects (and which goes first) so that load on the machine
// from other processes falls on both alike; the ratio is the median of the
// rounds' ratios.
#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tools/frame-cost/CallCount.h"
#include "tools/frame-cost/FrameCall.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

using framecost::knownSettings;
using framecost::Setting;

struct Options {
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::string> settings;
  std::vector<std::pair<std::string, float>> extraParams;
  int rounds = 7;
  int framesPerRound = 8;
  int warmUp = 24;
  int passFrames = 0;  // frames with each draw timed on its own
  bool stages = false;  // the plug-in's own pass times (FX_PASS_TIMES) over 30 more frames
  std::string plugin = VYR_DEFAULT_PLUGIN_PATH;
  std::string baseline = VYR_DEFAULT_BASELINE_PATH;
};

void Usage() {
  std::fputs(
      "usage: vyr-frame-cost [--size WxH]... [--setting defaults|heavy]... [--param NAME=VALUE]...\n"
      "                      [--rounds N] [--frames N] [--warm-up N] [--passes N] [--stages]\n"
      "                      [--plugin PATH] [--baseline PATH]\n"
      "  --passes N  after the rounds, N more frames of the effect with every draw timed on its own\n"
      "  --stages    after the rounds, 30 more frames of the effect with its own pass times (FX_PASS_TIMES)\n",
      stderr);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help") {
      Usage();
      std::exit(0);
    }
    if (arg == "--stages") {
      options.stages = true;
      continue;
    }
    if (!hasValue) return false;
    const std::string value = argv[++i];
    if (arg == "--size") {
      int w = 0, h = 0;
      if (std::sscanf(value.c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16) return false;
      options.sizes.emplace_back(w, h);
    } else if (arg == "--setting") {
      options.settings.push_back(value);
    } else if (arg == "--param") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) return false;
      options.extraParams.emplace_back(value.substr(0, eq), std::strtof(value.c_str() + eq + 1, nullptr));
    } else if (arg == "--rounds") {
      options.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--frames") {
      options.framesPerRound = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--warm-up") {
      options.warmUp = std::max(3, std::atoi(value.c_str()));
    } else if (arg == "--passes") {
      options.passFrames = std::max(0, std::atoi(value.c_str()));
    } else if (arg == "--plugin") {
      options.plugin = value;
    } else if (arg == "--baseline") {
      options.baseline = value;
    } else {
      return false;
    }
  }
  if (options.sizes.empty()) options.sizes = {{1280, 720}, {1920, 1080}};
  if (options.settings.empty()) options.settings = {"defaults", "heavy"};
  return true;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One loaded plug-in file, with its entry point for the measured calls.
struct LoadedPlugin {
  std::unique_ptr<vyrhost::Plugin> host;
  ffgl::PlugMainFn plugMain = nullptr;
};

bool Load(const std::string& path, bool watch, LoadedPlugin& out) {
  std::string error;
  out.host = vyrhost::Plugin::load(path, &error);
  if (!out.host) {
    std::fprintf(stderr, "vyr-frame-cost: %s\n", error.c_str());
    return false;
  }
  out.plugMain = framecost::entryPointOf(path);
  if (out.plugMain == nullptr) {
    std::fprintf(stderr, "vyr-frame-cost: no plugMain in %s\n", path.c_str());
    return false;
  }
  // Before the first instance: that is when the plug-in resolves its GL entry points.
  if (watch) framecost::watchModule(reinterpret_cast<const void*>(out.plugMain));
  out.host->setViolationSink([](const std::string& where, const std::string& what) {
    std::fprintf(stderr, "vyr-frame-cost: GL state after %s: %s\n", where.c_str(), what.c_str());
  });
  return out.host->initialise();
}

// One instance of a plug-in fed by the shared frames.
struct Runner {
  LoadedPlugin* plugin = nullptr;
  std::unique_ptr<vyrhost::Plugin::Instance> instance;
  int frame = 0;
  double seconds = 0.0;     // measured time of this round
  framecost::HeapCounts heap;  // summed over measured frames
  uint64_t measuredFrames = 0;
};

struct Stage {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> clip;  // premultiplied RGBA, rows bottom-up
  vyrhost::InputTexture input;
  vyrhost::HostFramebuffer target;
  vyrhost::HostGlState host;
};

constexpr double kFps = 30.0;

// Feeds the runner's next frame of the clip and sets its time; not measured.
void Prepare(Stage& stage, Runner& runner) {
  const int index = runner.frame % static_cast<int>(stage.clip.size());
  vyrhost::updateInputTexture(stage.input, stage.clip[static_cast<size_t>(index)].data());
  runner.instance->setTime(vyrdemo::demoFrameSeconds(runner.frame, kFps));
  runner.frame += 1;
  vyrhost::applyHostGlState(stage.host);
  glFinish();
}

// A frame as a host calls it, through the test host (state checked after it).
bool CheckedFrame(Stage& stage, Runner& runner) {
  Prepare(stage, runner);
  return runner.instance->process(&stage.input, stage.target.fbo);
}

// A measured frame: the entry point called directly, timed to the end of the GPU work.
bool MeasuredFrame(Stage& stage, Runner& runner) {
  Prepare(stage, runner);
  const double start = Now();
  const framecost::FrameCall call =
      framecost::callFrame(runner.plugin->plugMain, *runner.instance, stage.input, stage.target.fbo);
  glFinish();
  runner.seconds += Now() - start;
  runner.heap.operatorNew += call.heap.operatorNew;
  runner.heap.malloc += call.heap.malloc;
  runner.measuredFrames += 1;
  return call.drawn;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

bool Measure(const Options& options, LoadedPlugin& effect, LoadedPlugin& baseline, int width, int height,
             const Setting& setting) {
  Stage stage;
  stage.width = width;
  stage.height = height;
  // A walking stretch of the clip, every frame at 30 frames per second.
  const int clipFrames = 12;
  for (int i = 0; i < clipFrames; ++i) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    vyrdemo::renderDemoFrame(vyrdemo::demoFrameSeconds(i, kFps), width, height, pixels.data());
    stage.clip.push_back(std::move(pixels));
  }
  stage.input = vyrhost::createInputTexture(stage.clip[0].data(), width, height);
  stage.target = vyrhost::createHostFramebuffer(width, height);
  stage.host.drawFramebuffer = stage.host.readFramebuffer = stage.target.fbo;
  stage.host.viewport[2] = width;
  stage.host.viewport[3] = height;
  effect.host->setExpectedState(stage.host);
  baseline.host->setExpectedState(stage.host);

  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  Runner runners[2];
  runners[0].plugin = &effect;
  runners[1].plugin = &baseline;
  bool ok = true;
  framecost::HeapCounts setUpHeap;
  for (Runner& runner : runners) {
    vyrhost::applyHostGlState(stage.host);
    framecost::openFrameCall();
    runner.instance = runner.plugin->host->instantiate(viewport);
    const framecost::HeapCounts heap = framecost::closeFrameCall();
    if (&runner == &runners[0]) setUpHeap = heap;
    ok = ok && runner.instance != nullptr;
  }
  for (const auto& [name, value] : setting.params)
    ok = ok && runners[0].instance->setParameter(name, value);
  for (const auto& [name, value] : options.extraParams) {
    if (!runners[0].instance->setParameter(name, value)) {
      std::fprintf(stderr, "vyr-frame-cost: no parameter %s\n", name.c_str());
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "vyr-frame-cost: could not set up %dx%d %s\n", width, height, setting.name.c_str());
    return false;
  }

  for (int i = 0; i < options.warmUp && ok; ++i)
    for (Runner& runner : runners) ok = ok && CheckedFrame(stage, runner);

  std::vector<double> ratios, effectMs, baselineMs;
  framecost::resetGlQueryCounts();
  for (int round = 0; round < options.rounds && ok; ++round) {
    for (int k = 0; k < 2; ++k) {
      Runner& runner = runners[(round + k) % 2];
      runner.seconds = 0.0;
      for (int i = 0; i < options.framesPerRound && ok; ++i) ok = MeasuredFrame(stage, runner);
    }
    const double e = runners[0].seconds / options.framesPerRound * 1000.0;
    const double b = runners[1].seconds / options.framesPerRound * 1000.0;
    effectMs.push_back(e);
    baselineMs.push_back(b);
    ratios.push_back(e / b);
  }
  const std::map<std::string, uint64_t> queries = framecost::glQueryCounts();
  const double frames = static_cast<double>(runners[0].measuredFrames);
  const framecost::HeapCounts effectHeap = runners[0].heap;
  // Each draw of the effect on its own, bracketed by glFinish: which pass costs what.
  std::vector<framecost::DrawTime> draws;
  for (int i = 0; i < options.passFrames && ok; ++i) {
    framecost::resetDrawTimes();
    framecost::timeDraws(true);
    ok = MeasuredFrame(stage, runners[0]);
    framecost::timeDraws(false);
    const std::vector<framecost::DrawTime>& frame = framecost::drawTimes();
    if (draws.empty()) draws.resize(frame.size());
    for (size_t k = 0; k < std::min(draws.size(), frame.size()); ++k) {
      draws[k].program = frame[k].program;
      draws[k].width = frame[k].width;
      draws[k].height = frame[k].height;
      draws[k].seconds += frame[k].seconds / options.passFrames;
    }
  }
  // The plug-in's pass times: it prints their mean over 30 frames to standard
  // error, which is caught here for that long.
  std::string stageLine;
  if (options.stages && ok) {
    std::fflush(stderr);
    std::FILE* caught = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(caught), 2);
    for (int i = 0; i < 30 && ok; ++i) ok = MeasuredFrame(stage, runners[0]);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(caught);
    char line[512];
    while (std::fgets(line, sizeof line, caught) != nullptr)
      if (std::strncmp(line, "passes ms:", 10) == 0) stageLine = line;
    std::fclose(caught);
  }
  // The host's framebuffer goes: later calls expect the default state.
  for (Runner& runner : runners) runner.instance.reset();
  vyrhost::deleteInputTexture(stage.input);
  vyrhost::deleteHostFramebuffer(stage.target);
  effect.host->setExpectedState(vyrhost::HostGlState{});
  baseline.host->setExpectedState(vyrhost::HostGlState{});
  vyrhost::applyHostGlState(vyrhost::HostGlState{});
  if (!ok) {
    std::fprintf(stderr, "vyr-frame-cost: a frame failed at %dx%d %s\n", width, height, setting.name.c_str());
    return false;
  }

  const double baselineFrames = static_cast<double>(runners[1].measuredFrames);
  uint64_t queryTotal = 0;
  std::string queryList;
  for (const auto& [name, count] : queries) {
    queryTotal += count;
    char item[96];
    std::snprintf(item, sizeof item, "%s%s %.1f", queryList.empty() ? "" : ", ", name.c_str(), count / frames);
    queryList += item;
  }
  std::printf("%dx%d %s (%d rounds of %d frames, glFinish per frame)\n", width, height, setting.name.c_str(),
              options.rounds, options.framesPerRound);
  std::printf("  effect        %8.2f ms/frame (median of rounds)\n", Median(effectMs));
  std::printf("  pass-through  %8.2f ms/frame\n", Median(baselineMs));
  std::printf("  ratio         %8.1f  (rounds %.1f .. %.1f)\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("  GL queries per frame (effect): %.1f%s%s%s\n", queryTotal / frames, queryList.empty() ? "" : "  (",
              queryList.c_str(), queryList.empty() ? "" : ")");
  std::printf("  heap allocations per frame, driver's included: effect %.1f (operator new %.1f), "
              "pass-through %.1f (operator new %.1f)\n",
              effectHeap.malloc / frames, effectHeap.operatorNew / frames,
              runners[1].heap.malloc / baselineFrames, runners[1].heap.operatorNew / baselineFrames);
  if (!stageLine.empty()) std::printf("  stages of the effect, its own pass times (mean of 30 frames): %s", stageLine.c_str() + 11);
  if (!draws.empty()) {
    std::printf("  draws of the effect, each alone (mean of %d frames):\n", options.passFrames);
    for (size_t k = 0; k < draws.size(); ++k)
      std::printf("    #%-2zu program %-3d %5dx%-5d %9.2f ms\n", k, draws[k].program, draws[k].width, draws[k].height,
                  draws[k].seconds * 1000.0);
  }
  // The same counting sees the effect's instantiation allocate: it reaches the plug-in.
  std::printf("  (for comparison, the effect's instantiation: %llu operator new)\n",
              static_cast<unsigned long long>(setUpHeap.operatorNew));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  for (const std::string& name : options.settings) {
    const auto& known = knownSettings();
    if (std::none_of(known.begin(), known.end(), [&](const Setting& s) { return s.name == name; })) {
      std::fprintf(stderr, "vyr-frame-cost: unknown setting %s (defaults, heavy)\n", name.c_str());
      return 2;
    }
  }
  // The effect's clock follows host time, as in vyr-render: the same frames every run.
  ::setenv("FX_DEMO_CLOCK", "1", 0);
  // Read by the plug-in when it is loaded.
  if (options.stages) ::setenv("FX_PASS_TIMES", "1", 1);

  std::string error;
  std::unique_ptr<vyrhost::GlContext> context = vyrhost::GlContext::create(&error);
  if (!context) {
    std::fprintf(stderr, "vyr-frame-cost: %s\n", error.c_str());
    return 1;
  }
  std::printf("vyr-frame-cost on %s\n", context->describe().c_str());
  LoadedPlugin effect, baseline;
  if (!Load(options.plugin, true, effect) || !Load(options.baseline, false, baseline)) return 1;

  bool ok = true;
  for (const auto& [width, height] : options.sizes)
    for (const std::string& name : options.settings)
      for (const Setting& setting : knownSettings())
        if (setting.name == name) ok = Measure(options, effect, baseline, width, height, setting) && ok;
  return ok ? 0 : 1;
}
