// Speed of vyr-render itself: the built tool renders the demo clip at
// 1280x720 into an H.264 .mp4, through the effect and through the
// pass-through fixture (which costs next to nothing, so what remains is the
// tool: drawing the demo, upload, readback, encoding).
//
// Two variants per plug-in:
//   Stats  the tool's --stats line: frames per second of the frame loop and
//          the share of its wall time spent outside the plug-in's frame calls
//          (--stats brackets each call with glFinish, so the plug-in's queued
//          rendering counts as its own)
//   Plain  the whole run without --stats, start-up included, as a user sees it
//
//   build/tests/bench_vyr_render
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  bool ok = false;
  std::string output;
  double seconds = 0.0;  // the whole process
};

ToolRun runTool(const std::string& plugin, int frames, bool stats) {
  const fs::path out = fs::temp_directory_path() / ("vyr_bench_" + std::to_string(::getpid()) + ".mp4");
  std::vector<std::string> args = {"--quiet",  "--size", "1280x720", "--frames", std::to_string(frames),
                                   "--plugin", plugin,   "--output", out.string()};
  if (stats) args.push_back("--stats");
  ToolRun run;
  const auto start = std::chrono::steady_clock::now();
  const vyrtest::RunResult result = vyrtest::RunProgram(VYR_RENDER_PATH, args);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = result.exited && result.code == 0;
  run.output = result.output;
  std::error_code ec;
  fs::remove(out, ec);
  return run;
}

void Render(benchmark::State& state, const std::string& plugin, int frames, bool stats) {
  double fps = 0.0;
  double outsideShare = 0.0;
  for (auto _ : state) {
    const ToolRun run = runTool(plugin, frames, stats);
    if (!run.ok) {
      state.SkipWithError(("vyr-render failed: " + run.output).c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    if (!stats) {
      fps = frames / run.seconds;
      continue;
    }
    const size_t at = run.output.find("frames of 1280x720 in ");
    double wall = 0.0;
    double inside = 0.0;
    double outside = 0.0;
    if (at == std::string::npos ||
        std::sscanf(run.output.c_str() + at,
                    "frames of 1280x720 in %lf s, %*f fps; plug-in frame calls (code 17) %lf s (%*f%%), "
                    "outside them %lf s",
                    &wall, &inside, &outside) != 3) {
      state.SkipWithError(("no stats line in: " + run.output).c_str());
      return;
    }
    fps = frames / wall;
    outsideShare = outside / wall;
  }
  state.counters["fps"] = fps;
  if (stats) state.counters["outside_share"] = outsideShare;
  state.SetLabel(std::to_string(frames) + " frames, demo 1280x720 to .mp4");
}

}  // namespace

BENCHMARK_CAPTURE(Render, Effect_Stats, VYR_PLUGIN_PATH, 30, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Render, Passthrough_Stats, VYR_PASSTHROUGH_PATH, 90, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Render, Effect_Plain, VYR_PLUGIN_PATH, 30, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Render, Passthrough_Plain, VYR_PASSTHROUGH_PATH, 90, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
