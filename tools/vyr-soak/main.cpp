// vyr-soak: a long run of one instance at small sizes, run by hand. Every
// parameter is automated through its range and beyond it (options and the
// render scale change with them), the viewport and the input change size now
// and then, and each frame goes through the test host's state check. Resident
// memory is printed at the start (after a warm-up), in the middle and at the
// end; the run fails on growth from the middle to the end, on a GL error, on
// a host state violation, on a refused frame or on invalid output pixels.
//
//   vyr-soak [--frames N] [--plugin PATH] [--growth-mb M]
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/VyrHost.h"
#include "tools/host-run/HostRun.h"

#ifndef VYR_DEFAULT_PLUGIN_PATH
#define VYR_DEFAULT_PLUGIN_PATH ""
#endif

namespace {

namespace fs = std::filesystem;

// The sizes the host switches between: small, mostly wide, so that a long run
// stays quick, and each with a field of its own height.
struct Size {
  uint32_t width, height;
};
constexpr Size kSizes[] = {{240, 30}, {256, 20}, {320, 40}, {160, 16}, {300, 25}, {192, 32}};
constexpr int kFramesPerSize = 400;
constexpr int kWarmUpFrames = 300;

double residentMegabytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// 0..1..0 over one period.
float triangle(double t, double period) {
  const double phase = std::fmod(t / period, 1.0);
  return static_cast<float>(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
}

// A keyed figure that sways, with a bright patch, premultiplied, rows bottom-up.
std::vector<uint8_t> figure(uint32_t w, uint32_t h, double t) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
  const float cx = (0.5f + 0.3f * static_cast<float>(std::sin(t * 1.7))) * static_cast<float>(w);
  const float half = 0.12f * static_cast<float>(w);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float d = std::fabs(static_cast<float>(x) + 0.5f - cx);
      const float a = std::clamp((half - d) / 3.f, 0.f, 1.f);
      if (a <= 0.f) continue;
      const bool bright = y > h / 2 && d < half * 0.4f;
      const float level = bright ? 1.f : 0.45f;
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(std::lround(255.f * level * a));
      p[1] = static_cast<uint8_t>(std::lround(255.f * level * 0.8f * a));
      p[2] = static_cast<uint8_t>(std::lround(255.f * level * 0.6f * a));
      p[3] = static_cast<uint8_t>(std::lround(255.f * a));
    }
  return rgba;
}

std::string defaultPluginPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / "VyrLumiweave.so";
    if (fs::exists(beside, ec)) return beside.string();
  }
  return VYR_DEFAULT_PLUGIN_PATH;
}

// Every parameter sweeps a quarter of its range past each end, each with a
// period of its own; options step through every index and one past.
void sweepParameters(vyrhost::Plugin::Instance& instance, const std::vector<vyrhost::ParameterInfo>& params,
                     double t) {
  for (const vyrhost::ParameterInfo& p : params) {
    const double period = 3.0 + 0.37 * p.index;
    const float span = p.max - p.min;
    const float value = p.min - 0.25f * span + 1.5f * span * triangle(t, period);
    instance.setParameter(p.index, p.type == 11 ? std::round(value) : value);
  }
}

// The host's side: a float framebuffer that holds the largest size, the
// viewport at 4,2 inside it, and an input picture of the viewport's size.
class Stage {
 public:
  explicit Stage(vyrhost::Plugin& plugin)
      : plugin_(plugin), target_(vyrhost::createHostFramebuffer(330, 50, /*floatColour=*/true)) {
    state_.drawFramebuffer = state_.readFramebuffer = target_.fbo;
    useSize(kSizes[0]);
    input_ = vyrhost::createInputTexture(nullptr, size_.width, size_.height);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  ~Stage() {
    vyrhost::deleteInputTexture(input_);
    vyrhost::deleteHostFramebuffer(target_);
  }

  ffgl::Viewport viewport() const { return {4, 2, size_.width, size_.height}; }

  // The host's viewport and picture change size, as when a layer is resized.
  void resize(const Size& size, vyrhost::Plugin::Instance& instance) {
    useSize(size);
    vyrhost::deleteInputTexture(input_);
    input_ = vyrhost::createInputTexture(nullptr, size.width, size.height);
    instance.resize(viewport());
  }

  // One frame of the figure at `t`; false when the plug-in refused it.
  bool draw(vyrhost::Plugin::Instance& instance, double t) {
    instance.setBeat(128.f, static_cast<float>(std::fmod(t * 128.0 / 240.0, 1.0)));
    instance.setTime(t);
    const std::vector<uint8_t> picture = figure(size_.width, size_.height, t);
    vyrhost::updateInputTexture(input_, picture.data());
    return instance.process(&input_, target_.fbo);
  }

  bool outputValid() const {
    const std::vector<float> out = vyrhost::readPixelsFloat(target_, 4, 2, static_cast<int>(size_.width),
                                                            static_cast<int>(size_.height));
    return vyrhost::countInvalidPixels(out) == 0;
  }

 private:
  void useSize(const Size& size) {
    size_ = size;
    state_.viewport[0] = 4;
    state_.viewport[1] = 2;
    state_.viewport[2] = static_cast<int>(size.width);
    state_.viewport[3] = static_cast<int>(size.height);
    vyrhost::resetGlState(state_);
    plugin_.setExpectedState(state_);
  }

  vyrhost::Plugin& plugin_;
  vyrhost::HostFramebuffer target_;
  vyrhost::HostGlState state_;
  Size size_{};
  vyrhost::InputTexture input_;
};

// What the run counts besides the host faults, and resident memory at three
// points.
struct Tally {
  long refused = 0;
  long invalidFrames = 0;
  double atStart = 0.0;
  double atMiddle = 0.0;
  double atEnd = 0.0;
};

// At the shortest run the middle is the end of the warm-up: both are taken.
void noteMemory(long done, long frames, Tally* tally) {
  if (done == kWarmUpFrames) {
    tally->atStart = residentMegabytes();
    std::printf("vyr-soak: frame %ld: resident %.1f MB (start, after the warm-up)\n", done, tally->atStart);
  }
  if (done == frames / 2) {
    tally->atMiddle = residentMegabytes();
    std::printf("vyr-soak: frame %ld: resident %.1f MB (middle)\n", done, tally->atMiddle);
  }
}

void soak(vyrhost::Plugin::Instance& instance, const std::vector<vyrhost::ParameterInfo>& params, Stage& stage,
          long frames, Tally* tally) {
  for (long f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / 60.0;
    if (f > 0 && f % kFramesPerSize == 0) stage.resize(kSizes[(f / kFramesPerSize) % std::size(kSizes)], instance);
    sweepParameters(instance, params, t);
    if (!stage.draw(instance, t)) ++tally->refused;
    if (f % 50 == 0 && !stage.outputValid()) ++tally->invalidFrames;
    noteMemory(f + 1, frames, tally);
    std::fflush(stdout);
  }
  tally->atEnd = residentMegabytes();
}

// The closing lines; true when the run passed.
bool report(long frames, double seconds, const vyrrun::HostFaults& faults, const Tally& tally, double allowedGrowth) {
  std::printf("vyr-soak: frame %ld: resident %.1f MB (end)\n", frames, tally.atEnd);
  std::printf("vyr-soak: %ld frames in %.0f s (%.1f frames a second); %ld GL errors, %ld host state "
              "violations, %ld frames refused, %ld checked frames with invalid pixels\n",
              frames, seconds, static_cast<double>(frames) / seconds, faults.glErrors, faults.violations,
              tally.refused, tally.invalidFrames);
  bool ok = faults.glErrors == 0 && faults.violations == 0 && tally.refused == 0 && tally.invalidFrames == 0;
  if (tally.atEnd - tally.atMiddle > allowedGrowth) {
    std::printf("vyr-soak: resident memory grew by %.1f MB from the middle to the end (allowed %.1f)\n",
                tally.atEnd - tally.atMiddle, allowedGrowth);
    ok = false;
  }
  std::printf("vyr-soak: %s\n", ok ? "passed" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = 20000;
  double allowedGrowth = 8.0;
  std::string pluginPath = defaultPluginPath();
  vyrrun::CommandLine line("vyr-soak");
  line.option("--frames", "N", &frames);
  line.option("--plugin", "PATH", &pluginPath);
  line.option("--growth-mb", "M", &allowedGrowth);
  if (!line.parse(argc, argv)) return vyrrun::kUsageStatus;
  if (frames < 2 * kWarmUpFrames) frames = 2 * kWarmUpFrames;

  vyrrun::HostRun host;
  if (!vyrrun::startHost(pluginPath, "vyr-soak: ", &host)) return 1;
  vyrhost::Plugin& plugin = *host.plugin;
  vyrrun::HostFaults faults;
  plugin.setViolationSink([&faults](const std::string& where, const std::string& what) {
    faults.count(what);
    std::fprintf(stderr, "vyr-soak: after %s: %s\n", where.c_str(), what.c_str());
  });
  const std::vector<vyrhost::ParameterInfo> params = plugin.parameters();

  Stage stage(plugin);
  auto instance = plugin.instantiate(stage.viewport());
  if (!instance) {
    std::fprintf(stderr, "vyr-soak: the plug-in does not instantiate\n");
    return 1;
  }
  std::printf("vyr-soak: %ld frames, %zu parameters automated, sizes changing every %d frames\n",
              frames, params.size(), kFramesPerSize);
  const auto start = std::chrono::steady_clock::now();
  Tally tally;
  soak(*instance, params, stage, frames, &tally);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  instance->deinstantiate();
  instance.reset();
  return report(frames, seconds, faults, tally, allowedGrowth) ? 0 : 1;
}
