// What a frame costs through the frei0r module at 1280x720 on the demo clip
// with the defaults, to set beside the FFGL module's frame on the same clip
// (`vyr-render --size 1280x720 --frames 60 --stats`, the frames and times of
// this clip): the frei0r frame adds the straight-to-premultiplied conversion,
// the upload, the readback and the conversion back, and the switch to the
// instance's own context and back. BM_Frei0rConversions times the two CPU
// conversions alone. The frame ends with its readback, which waits for the GPU.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/Frei0rApi.h"
#include "frei0r/PixelRows.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;
constexpr double kFps = 30.0;
constexpr int kClipFrames = 30;
constexpr int kWarmUpFrames = 10;

struct Session {
  void* frei0r = nullptr;
  std::vector<std::vector<uint32_t>> straightTopDown;
  std::string error;
};

Session& Shared() {
  static Session session = [] {
    Session s;
    s.frei0r = dlopen(VYR_FREI0R_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (s.frei0r == nullptr) s.error = dlerror();
    std::vector<uint8_t> picture(static_cast<size_t>(kW) * kH * 4);
    for (int n = 0; n < kClipFrames; ++n) {
      vyrdemo::renderDemoFrame(n / kFps, kW, kH, picture.data());
      std::vector<uint32_t> frame(static_cast<size_t>(kW) * kH);
      vyrfrei0r::UnpremultiplyFlipped(picture.data(), kW, kH, frame.data());
      s.straightTopDown.push_back(std::move(frame));
    }
    return s;
  }();
  return session;
}

void BM_Frei0rFrame(benchmark::State& state) {
  Session& s = Shared();
  if (s.frei0r == nullptr) {
    state.SkipWithError(("no frei0r module: " + s.error).c_str());
    return;
  }
  auto construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(s.frei0r, "f0r_construct"));
  auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(s.frei0r, "f0r_destruct"));
  auto update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>(
      dlsym(s.frei0r, "f0r_update"));
  f0r_instance_t instance = construct(kW, kH);
  if (instance == nullptr) {
    state.SkipWithError("f0r_construct failed");
    return;
  }
  std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
  int frame = 0;
  const auto drawNext = [&] {
    update(instance, frame / kFps, s.straightTopDown[static_cast<size_t>(frame % kClipFrames)].data(), out.data());
    ++frame;
  };
  for (int i = 0; i < kWarmUpFrames; ++i) drawNext();
  for (auto _ : state) drawNext();
  destruct(instance);
}
BENCHMARK(BM_Frei0rFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frei0rConversions(benchmark::State& state) {
  Session& s = Shared();
  std::vector<uint8_t> premultiplied(static_cast<size_t>(kW) * kH * 4);
  std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    vyrfrei0r::PremultiplyFlipped(s.straightTopDown[5].data(), kW, kH, premultiplied.data());
    vyrfrei0r::UnpremultiplyFlipped(premultiplied.data(), kW, kH, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Frei0rConversions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
