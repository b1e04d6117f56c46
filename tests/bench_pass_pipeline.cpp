// GPU time of whole frames of the FX object's pipeline (stabilisation, field
// passes, main pass, blit) on the test context, with a pass-through effect so
// that the framework's own cost shows. The fields are 480 texels wide at any
// output size, so their share must not grow with the viewport; the reduced
// render scales trade the main pass's resolution for time.
//
// Each iteration ends with glFinish, so the time is the GPU's as well as the
// CPU's. On a software renderer the numbers are relative, not absolute.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/PassHarness.h"

namespace {

vyrhost::GlContext* Context() {
  static std::unique_ptr<vyrhost::GlContext> context = [] {
    std::string error;
    return vyrhost::GlContext::create(&error);
  }();
  return context.get();
}

// range(0): viewport height (16:9); range(1): Render_Scale index (1 Full, 3 50%).
void BM_Frame(benchmark::State& state) {
  if (Context() == nullptr) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const int height = static_cast<int>(state.range(0));
  const int width = height * 16 / 9;
  vyrtest::TestEffect effect;
  vyrtest::HostSide host(width, height);
  if (!host.initialise(effect)) {
    state.SkipWithError("GL initialisation failed");
    return;
  }
  effect.set("Render_Scale", static_cast<float>(state.range(1)));
  const vyrtest::Picture picture =
      vyrtest::figurePicture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.3f);
  double t = 1.0;
  host.frames(effect, picture, 3, 60.0, t);  // targets made, warm-up over
  for (auto _ : state) {
    host.frame(effect, picture, t += 1.0 / 60);
    glFinish();
  }
  host.release(effect);
}
BENCHMARK(BM_Frame)
    ->ArgNames({"height", "scale"})
    ->Args({360, 1})
    ->Args({1080, 1})
    ->Args({1080, 3})
    ->Args({2160, 1})
    ->Args({2160, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
