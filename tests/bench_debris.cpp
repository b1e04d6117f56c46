// What the debris layer costs a host: whole frames of the built plug-in at
// 1280x720 on the demo clip, the figure striding, with the material "Sparks"
// at Debris 1 against the same frames with "None". Half a second of the clip
// runs before timing starts, so pieces are alive and flying; the timed frames
// go on through its first second, which then repeats.
//
// Each iteration ends with glFinish, so the time is the GPU's as well as the
// CPU's. On a software renderer the numbers are relative, not absolute.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "plugin/Gl.h"
#include "tests/support/PluginFixture.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;
constexpr double kFps = 30.0;
constexpr int kClipFrames = 30;
constexpr int kWarmUpFrames = 15;

struct Session {
  std::unique_ptr<vyrhost::GlContext> context;
  std::unique_ptr<vyrhost::Plugin> plugin;
  // The host's framebuffer, kept to the end: the plug-in's last call checks
  // the host state against it.
  vyrhost::HostFramebuffer framebuffer;
  std::vector<std::vector<uint8_t>> clip;
  std::string error;
};

Session& Shared() {
  static Session session = [] {
    // The clock follows host time: both runs see the same moves.
    setenv("FX_DEMO_CLOCK", "1", 1);
    Session s;
    s.context = vyrhost::GlContext::create(&s.error);
    if (!s.context) return s;
    s.plugin = vyrhost::Plugin::load(vyrtest::pluginPath(), &s.error);
    if (!s.plugin) return s;
    s.framebuffer = vyrhost::createHostFramebuffer(kW, kH);
    vyrhost::HostGlState hostState;
    hostState.drawFramebuffer = hostState.readFramebuffer = s.framebuffer.fbo;
    hostState.viewport[2] = kW;
    hostState.viewport[3] = kH;
    vyrhost::resetGlState(hostState);
    s.plugin->setExpectedState(hostState);
    if (!s.plugin->initialise()) {
      s.plugin.reset();
      return s;
    }
    for (int n = 0; n < kClipFrames; ++n) {
      std::vector<uint8_t> picture(static_cast<size_t>(kW) * kH * 4);
      vyrdemo::renderDemoFrame(n / kFps, kW, kH, picture.data());
      s.clip.push_back(std::move(picture));
    }
    return s;
  }();
  return session;
}

// range(0): the `Material` option's value (0 "None", 9 "Sparks").
void BM_DemoFrame(benchmark::State& state) {
  Session& s = Shared();
  if (!s.plugin || s.clip.empty()) {
    state.SkipWithError(("no plug-in or context: " + s.error).c_str());
    return;
  }
  auto instance = s.plugin->instantiate({0, 0, kW, kH});
  if (!instance || !instance->setParameter("Debris", 1.f) ||
      !instance->setParameter("Material", static_cast<float>(state.range(0)))) {
    state.SkipWithError("instantiation failed");
    return;
  }
  vyrhost::InputTexture input = vyrhost::createInputTexture(s.clip[0].data(), kW, kH);
  int frame = 0;
  const auto drawNext = [&] {
    const int n = frame % kClipFrames;
    vyrhost::updateInputTexture(input, s.clip[static_cast<size_t>(n)].data());
    instance->setTime(frame / kFps);
    instance->process(&input, s.framebuffer.fbo);
    ++frame;
  };
  for (int i = 0; i < kWarmUpFrames; ++i) drawNext();
  glFinish();
  for (auto _ : state) {
    drawNext();
    glFinish();
  }
  instance->deinstantiate();
  vyrhost::deleteInputTexture(input);
}
BENCHMARK(BM_DemoFrame)
    ->ArgName("material")
    ->Arg(0)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
