// A fuzzer of the plug-in's host interface: random calls the way a careless
// or hostile host makes them, through the test host, interleaved with valid
// frames. It throws random function codes (the known ones and random 32-bit
// values), null structures where a host could send them and structures full
// of garbage values, parameter indices and option elements out of range,
// non-finite and huge values, viewports from 0 x 0 to beyond the largest
// texture and with the top bit set, input textures that do not exist, have no
// size or are not 2D, host framebuffers that do not exist, and calls on
// instances that are gone or never were.
//
// It never passes a pointer that a host could not send: every structure it
// hands over is real memory, and every pointer inside one is null or real.
//
// It counts crashes (the process would end), GL errors left in the host's
// context, host state violations, invalid output pixels (not finite, outside
// 0..1, colour above alpha) and text answers that are no text, and exits
// non-zero on any.
//
//   fuzz_host_interface [--seed N] [--calls N] [--plugin PATH] [--verbose]
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/Pictures.h"
#include "tools/host-run/HostRun.h"

namespace {

using vyrhost::Plugin;

constexpr uint32_t kFbWidth = 200;
constexpr uint32_t kFbHeight = 40;
// Where the host draws the frames: wide and low keeps the passes cheap.
constexpr int kView[4] = {6, 4, 180, 30};
constexpr uint32_t kPictureWidth = 180;
constexpr uint32_t kPictureHeight = 30;
// Fields up to this height cost little; see expensiveRowsLeft_.
constexpr int kCheapFieldHeight = 64;

struct Counts {
  long calls = 0;
  long frames = 0;
  long framesDrawn = 0;
  vyrrun::HostFaults host;
  long invalidPixels = 0;
  long framesWithInvalidPixels = 0;
  long badTexts = 0;
  long failures() const {
    return host.glErrors + host.violations + framesWithInvalidPixels + badTexts;
  }
};

class Fuzzer {
 public:
  Fuzzer(Plugin& plugin, uint64_t seed, long calls, bool verbose)
      : plugin_(plugin), random_(seed), calls_(calls), verbose_(verbose) {
    // Frames whose field is large (viewports of odd aspect) cost far more
    // than the rest, in proportion to the field's height; they are rationed
    // so that a run's time stays bounded.
    expensiveRowsLeft_ = 2000 + calls / 10;
  }

  bool setUp(std::string* error) {
    framebuffer_ = vyrhost::createHostFramebuffer(kFbWidth, kFbHeight, /*floatColour=*/true);
    if (framebuffer_.fbo == 0) {
      *error = "cannot create the host framebuffer";
      return false;
    }
    picture_ = vyrtest::figurePicture(kPictureWidth, kPictureHeight, 0.f);
    input_ = vyrhost::createInputTexture(picture_.data(), kPictureWidth, kPictureHeight, 256, 32);
    glGenTextures(1, &volume_);
    glBindTexture(GL_TEXTURE_3D, volume_);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide_);

    state_.drawFramebuffer = state_.readFramebuffer = framebuffer_.fbo;
    std::copy(std::begin(kView), std::end(kView), state_.viewport);
    vyrhost::resetGlState(state_);
    plugin_.setExpectedState(state_);
    plugin_.setViolationSink([this](const std::string& where, const std::string& what) {
      counts_.host.count(what);
      if (reported_++ < 20)
        std::fprintf(stderr, "call %ld, %s: %s\n", counts_.calls, where.c_str(), what.c_str());
      vyrhost::resetGlState(state_);
    });
    parameterCount_ = plugin_.parameterCount();
    for (uint32_t i = 0; i < parameterCount_; ++i) parameters_.push_back(plugin_.parameter(i));
    return true;
  }

  void tearDown() {
    instances_.clear();
    vyrhost::deleteInputTexture(input_);
    vyrhost::deleteHostFramebuffer(framebuffer_);
    glDeleteTextures(1, &volume_);
  }

  const Counts& run() {
    while (counts_.calls < calls_) step();
    return counts_;
  }

 private:
  struct Live {
    std::unique_ptr<Plugin::Instance> instance;
    int fieldHeight = 0;  // what the instance's viewport asks for
  };

  // ------------------------------------------------------------ random values

  uint32_t below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
  uint32_t any32() { return static_cast<uint32_t>(random_()); }

  float anyFloat() {
    static const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::denorm_min(),
                                     -0.f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::lowest()};
    switch (below(4)) {
      case 0:
        return kSpecial[below(std::size(kSpecial))];
      case 1: {
        const uint32_t bits = any32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      default:
        return std::uniform_real_distribution<float>(-2.f, 14.f)(random_);
    }
  }

  // An index: mostly a real parameter, sometimes just past the end or anything.
  uint32_t anyIndex() {
    switch (below(6)) {
      case 0:
        return parameterCount_ + below(3);
      case 1:
        return any32();
      default:
        return below(parameterCount_);
    }
  }

  ffgl::Viewport anyViewport() {
    const uint32_t big = static_cast<uint32_t>(maxTextureSide_) + 1 + below(4096);
    switch (below(12)) {
      case 0:
        return {0, 0, 0, 0};
      case 1:
        return {0, 0, 1, 1};
      case 2:
        return {any32(), any32(), any32(), any32()};
      case 3:
        return {0, 0, 0x80000000u | below(4096), 1 + below(64)};
      case 4:
        return {0, 0, 1 + below(64), 0x80000000u | below(4096)};
      case 5:
        return {0, 0, big, 1 + below(200)};
      case 6:
        return {0, 0, 1 + below(200), big};
      case 7:
        return {0, 0, 1, 8192};
      default:
        // The host's usual: wide and low like the frames drawn here.
        return {below(16), below(16), 240 + below(400), 8 + below(16)};
    }
  }

  static int fieldHeightOf(const ffgl::Viewport& v) {
    const double w = std::max(1, static_cast<int>(v.width));
    const double h = std::max(1, static_cast<int>(v.height));
    return static_cast<int>(std::max(16.0, std::round(h * 480.0 / w)));
  }

  // ------------------------------------------------------------ the calls

  ffgl::FFMixed call(uint32_t code, ffgl::FFMixed input, void* instance) {
    ++counts_.calls;
    return plugin_.call(code, input, instance);
  }

  // An instance id: mostly a live one, else none, a stale one or an address
  // that is no instance.
  void* anyInstanceId() {
    static uint64_t notAnInstance[32] = {};
    const uint32_t pick = below(10);
    if (pick < 7 && !instances_.empty()) return instances_[below(instances_.size())].instance->id();
    if (pick == 7) return nullptr;
    if (pick == 8 && !staleIds_.empty()) return staleIds_[below(staleIds_.size())];
    return notAnInstance;
  }

  // A text answer must be null or a readable text.
  void checkText(const ffgl::FFMixed& answer, uint32_t code) {
    if (answer.PointerValue == nullptr) return;
    if (reinterpret_cast<uintptr_t>(answer.PointerValue) == ffgl::kFail) {
      ++counts_.badTexts;
      if (reported_++ < 20) std::fprintf(stderr, "call %ld: code %u answered 0xFFFFFFFF as a text\n", counts_.calls, code);
      return;
    }
    volatile size_t length = strnlen(static_cast<const char*>(answer.PointerValue), 4096);
    (void)length;
  }

  void metadataCall() {
    static const uint32_t kIndexCodes[] = {4, 5, 6, 10, 15, 16, 31, 32, 33, 43, 45, 47};
    const uint32_t code = kIndexCodes[below(std::size(kIndexCodes))];
    const ffgl::FFMixed answer = call(code, ffgl::mixedFromUInt(chance(0.5) ? anyIndex() : any32()), nullptr);
    if (code == ffgl::kGetParameterName || code == ffgl::kGetPluginShortName) checkText(answer, code);
  }

  void structMetadataCall() {
    const bool null = chance(0.15);
    switch (below(6)) {
      case 0:
      case 1: {
        ffgl::GetParameterElementArgs args{anyIndex(), chance(0.7) ? below(14) : any32()};
        const uint32_t code = chance(0.5) ? ffgl::kGetParameterElementName : ffgl::kGetParameterElementValue;
        const ffgl::FFMixed answer = call(code, ffgl::mixedFromPointer(null ? nullptr : &args), nullptr);
        if (code == ffgl::kGetParameterElementName) checkText(answer, code);
        break;
      }
      case 2: {
        ffgl::GetRangeArgs args{anyIndex(), {anyFloat(), anyFloat()}};
        call(ffgl::kGetRange, ffgl::mixedFromPointer(null ? nullptr : &args), nullptr);
        break;
      }
      case 3: {
        char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        ffgl::GetStringArgs args{anyIndex(), {chance(0.2) ? nullptr : buffer, below(sizeof buffer + 1)}};
        call(chance(0.5) ? ffgl::kGetParameterDisplayName : ffgl::kGetParameterGroup,
             ffgl::mixedFromPointer(null ? nullptr : &args), nullptr);
        break;
      }
      case 4: {
        ffgl::HostInfo info{chance(0.5) ? "Fuzz Host" : nullptr, chance(0.5) ? "0.1" : nullptr};
        call(ffgl::kSetHostInfo, ffgl::mixedFromPointer(null ? nullptr : &info), nullptr);
        break;
      }
      default: {
        // Codes not offered: thumbnails, file extensions, separators, enabling
        // capabilities; real (or null) structures of garbage.
        static const uint32_t kCodes[] = {42, 44, 48, 49};
        uint64_t garbage[8];
        for (uint64_t& g : garbage) g = random_();
        if (null) {
          call(kCodes[below(4)], ffgl::mixedFromPointer(nullptr), nullptr);
        } else {
          // Only integer inputs: a pointer into garbage would not be one a host sends.
          call(kCodes[below(4)], ffgl::mixedFromUInt(any32()), nullptr);
        }
        break;
      }
    }
  }

  void unknownCode() {
    uint32_t code = any32();
    if (code <= 60) code += 61;  // the known range is tried elsewhere
    call(code, chance(0.5) ? ffgl::mixedFromUInt(any32()) : ffgl::mixedFromPointer(nullptr),
         chance(0.5) ? anyInstanceId() : nullptr);
  }

  void lifeCycle() {
    switch (below(6)) {
      case 0:
      case 1:
      case 2: {
        if (instances_.size() >= 4) {
          dropInstance();
          break;
        }
        if (chance(0.05)) {
          call(ffgl::kInstantiateGL, ffgl::mixedFromPointer(nullptr), nullptr);
          break;
        }
        const ffgl::Viewport viewport = anyViewport();
        ++counts_.calls;
        auto made = plugin_.instantiate(viewport);
        if (made) instances_.push_back({std::move(made), fieldHeightOf(viewport)});
        break;
      }
      case 3:
        dropInstance();
        break;
      case 4:
        call(chance(0.5) ? ffgl::kInitialise : ffgl::kDeinitialise, ffgl::mixedFromUInt(0), nullptr);
        break;
      default: {
        void* id = anyInstanceId();
        call(chance(0.5) ? ffgl::kConnect : ffgl::kDisconnect, ffgl::mixedFromUInt(any32()), id);
        break;
      }
    }
  }

  void dropInstance() {
    if (instances_.empty()) return;
    const size_t i = below(instances_.size());
    staleIds_.push_back(instances_[i].instance->id());
    if (staleIds_.size() > 16) staleIds_.erase(staleIds_.begin());
    ++counts_.calls;
    instances_[i].instance->deinstantiate();
    instances_.erase(instances_.begin() + static_cast<long>(i));
  }

  void instanceCall() {
    void* id = anyInstanceId();
    const bool null = chance(0.08);
    switch (below(9)) {
      case 0:
      case 1:
      case 2: {
        ffgl::SetParameterArgs args{anyIndex(), ffgl::mixedFromFloat(anyFloat())};
        // Mostly a value in the parameter's own range, as hosts send.
        if (args.ParameterNumber < parameterCount_ && chance(0.6)) {
          const vyrhost::ParameterInfo& p = parameters_[args.ParameterNumber];
          args.NewParameterValue = ffgl::mixedFromFloat(
              std::uniform_real_distribution<float>(p.min, p.max + 1e-6f)(random_));
        }
        call(ffgl::kSetParameter, ffgl::mixedFromPointer(null ? nullptr : &args), id);
        break;
      }
      case 3:
        call(ffgl::kGetParameter, ffgl::mixedFromUInt(anyIndex()), id);
        checkText(call(ffgl::kGetParameterDisplay, ffgl::mixedFromUInt(anyIndex()), id),
                  ffgl::kGetParameterDisplay);
        break;
      case 4: {
        double seconds = chance(0.2) ? static_cast<double>(anyFloat()) : time_;
        call(ffgl::kSetTime, ffgl::mixedFromPointer(null ? nullptr : &seconds), id);
        break;
      }
      case 5: {
        ffgl::BeatInfo beat{chance(0.3) ? anyFloat() : 120.f, chance(0.3) ? anyFloat() : std::fmod(static_cast<float>(time_), 1.f)};
        call(ffgl::kSetBeatInfo, ffgl::mixedFromPointer(null ? nullptr : &beat), id);
        break;
      }
      case 6: {
        ffgl::Viewport viewport = anyViewport();
        call(ffgl::kResize, ffgl::mixedFromPointer(null ? nullptr : &viewport), id);
        if (!null)
          for (Live& live : instances_)
            if (live.instance->id() == id) live.fieldHeight = fieldHeightOf(viewport);
        break;
      }
      case 7: {
        ffgl::SetParameterElementValueArgs args{anyIndex(), chance(0.7) ? below(14) : any32(),
                                                ffgl::mixedFromFloat(anyFloat())};
        call(ffgl::kSetParameterElementValue, ffgl::mixedFromPointer(null ? nullptr : &args), id);
        break;
      }
      default: {
        ffgl::ParamEvent events[4] = {};
        ffgl::GetParamEventsArgs args{below(5), chance(0.3) ? nullptr : events};
        call(ffgl::kGetParameterEvents, ffgl::mixedFromPointer(null ? nullptr : &args), id);
        break;
      }
    }
  }

  void frame() {
    if (instances_.empty()) return;
    Live& live = instances_[below(instances_.size())];
    if (live.fieldHeight > kCheapFieldHeight && expensiveRowsLeft_ < live.fieldHeight) {
      // Back to a usual viewport first.
      ffgl::Viewport usual{0, 0, 180, 30};
      call(ffgl::kResize, ffgl::mixedFromPointer(&usual), live.instance->id());
      live.fieldHeight = fieldHeightOf(usual);
    }

    // The input: mostly the picture, sometimes something a host should not send.
    ffgl::Texture texture{kPictureWidth, kPictureHeight, 256, 32, input_.texture};
    uint32_t framebuffer = framebuffer_.fbo;
    uint32_t inputs = 1;
    bool nullList = false;
    bool valid = true;
    switch (below(14)) {
      case 0:
        texture.Handle = 900000 + below(1000);  // no texture
        valid = false;
        break;
      case 1:
        texture.HardwareWidth = 0;
        valid = false;
        break;
      case 2:
        texture.Handle = volume_;  // not 2D
        valid = false;
        break;
      case 3:
        framebuffer = 800000 + below(1000);  // no framebuffer
        valid = false;
        break;
      case 4:
        inputs = chance(0.5) ? 0 : 1;
        nullList = inputs == 1;
        valid = false;
        break;
      case 5:
        // A picture larger than the texture claims, or sizes of garbage.
        texture.Width = any32() % 100000;
        texture.Height = any32() % 100000;
        break;
      default:
        break;
    }
    ffgl::Texture* list[1] = {&texture};
    ffgl::ProcessOpenGL record{inputs, nullList ? nullptr : list, framebuffer};

    // A frame of the moving figure, at 60 frames a second.
    time_ += 1.0 / 60.0;
    picture_ = vyrtest::figurePicture(kPictureWidth, kPictureHeight,
                                      static_cast<float>(std::fmod(time_, 2.0) / 2.0));
    vyrhost::updateInputTexture(input_, picture_.data());
    vyrhost::clearHostFramebuffer(framebuffer_, 0.f, 0.f, 0.f, 0.f);
    double seconds = time_;
    call(ffgl::kSetTime, ffgl::mixedFromPointer(&seconds), live.instance->id());
    vyrhost::applyHostGlState(state_);
    ++counts_.frames;
    if (live.fieldHeight > kCheapFieldHeight)
      expensiveRowsLeft_ -= std::min(live.fieldHeight, static_cast<int>(maxTextureSide_));
    const ffgl::FFMixed answer =
        call(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&record), live.instance->id());
    if (answer.UIntValue != ffgl::kSuccess) {
      if (valid && verbose_) std::fprintf(stderr, "call %ld: a valid frame was refused\n", counts_.calls);
      return;
    }
    ++counts_.framesDrawn;
    const size_t invalid = vyrhost::countInvalidPixels(
        vyrhost::readPixelsFloat(framebuffer_, kView[0], kView[1], kView[2], kView[3]));
    if (invalid > 0) {
      counts_.invalidPixels += static_cast<long>(invalid);
      ++counts_.framesWithInvalidPixels;
      if (reported_++ < 20)
        std::fprintf(stderr, "call %ld: %zu invalid pixels\n", counts_.calls, invalid);
    }
  }

  void step() {
    const uint32_t pick = below(100);
    if (pick < 12) {
      metadataCall();
    } else if (pick < 22) {
      structMetadataCall();
    } else if (pick < 27) {
      unknownCode();
    } else if (pick < 35) {
      lifeCycle();
    } else if (pick < 94) {
      instanceCall();
    } else {
      frame();
    }
  }

  Plugin& plugin_;
  std::mt19937_64 random_;
  long calls_;
  bool verbose_;
  long expensiveRowsLeft_ = 0;
  Counts counts_;
  int reported_ = 0;

  vyrhost::HostGlState state_;
  vyrhost::HostFramebuffer framebuffer_;
  vyrhost::InputTexture input_;
  vyrtest::Picture picture_;
  GLuint volume_ = 0;
  GLint maxTextureSide_ = 0;
  uint32_t parameterCount_ = 0;
  std::vector<vyrhost::ParameterInfo> parameters_;
  std::vector<Live> instances_;
  std::vector<void*> staleIds_;
  double time_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  long calls = 20000;
  std::string pluginPath = VYR_PLUGIN_PATH;
  bool verbose = false;
  vyrrun::CommandLine line("fuzz_host_interface");
  line.option("--seed", "N", &seed);
  line.option("--calls", "N", &calls);
  line.option("--plugin", "PATH", &pluginPath);
  line.flag("--verbose", &verbose);
  if (!line.parse(argc, argv)) return vyrrun::kUsageStatus;

  vyrrun::HostRun host;
  if (!vyrrun::startHost(pluginPath, "", &host)) return 1;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  Fuzzer fuzzer(*host.plugin, seed, calls, verbose);
  if (!fuzzer.setUp(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const Counts counts = fuzzer.run();
  fuzzer.tearDown();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "seed %" PRIu64 ", %ld calls, %ld frames (%ld drawn) in %.1f s: %ld GL errors, %ld host state "
      "violations, %ld frames with invalid pixels (%ld pixels), %ld text answers that are no text\n",
      seed, counts.calls, counts.frames, counts.framesDrawn, seconds, counts.host.glErrors,
      counts.host.violations, counts.framesWithInvalidPixels, counts.invalidPixels,
      counts.badTexts);
  return counts.failures() == 0 ? 0 : 1;
}
