// Speed of the blob analysis on the CPU at the field size of a 16:9 picture
// (480 x 270): detection and tracking run once per frame on the render
// thread, so they must stay a small part of a frame. Three kinds of field:
// empty, a few person-sized regions, and everything on (the largest region
// and the deepest labelling stack).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "blob/BlobTracker.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 270;

std::vector<float> Field(int kind) {
  std::vector<float> field(static_cast<size_t>(kWidth) * kHeight * 4, kind == 2 ? 1.f : 0.f);
  if (kind == 1) {
    for (int blob = 0; blob < 6; ++blob) {
      const int x0 = 20 + blob * 75, y0 = 30 + (blob % 3) * 60;
      for (int y = y0; y < y0 + 90 && y < kHeight; ++y)
        for (int x = x0; x < x0 + 40; ++x) field[(static_cast<size_t>(y) * kWidth + x) * 4] = 1.f;
    }
  }
  return field;
}

void BM_DetectAndTrack(benchmark::State& state) {
  const std::vector<float> field = Field(static_cast<int>(state.range(0)));
  vyrfx::BlobTracker tracker;
  vyrfx::BlobUniforms list;
  for (auto _ : state) {
    tracker.Detect(field.data(), kWidth, kHeight, 0, 0.5f, 8.f);
    tracker.Track(0.6f);
    tracker.Pack(list);
    benchmark::DoNotOptimize(list.count);
  }
}
// field: 0 empty, 1 six regions, 2 everything on.
BENCHMARK(BM_DetectAndTrack)->ArgName("field")->Arg(0)->Arg(1)->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
