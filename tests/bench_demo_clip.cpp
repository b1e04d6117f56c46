// Speed of the demo clip: vyr-render draws one picture per frame on the CPU,
// which should stay a small part of a frame's time at 1280x720.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/vyr-render/DemoClip.h"

namespace {

void BM_DemoFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  int frame = 0;
  for (auto _ : state) {
    vyrdemo::renderDemoFrame(vyrdemo::demoFrameSeconds(frame++, 30.0), width, height, rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DemoFrame)->Args({640, 360})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
