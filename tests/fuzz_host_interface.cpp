// A fuzzer of the plug-in's host interface: random calls the way a careless
// or hostile host makes them, through the test host, interleaved with valid
// frames. It throws random function codes (the known ones and random 32-bit
// values), null structures where a host could send them and structures full
// of garbage values, parameter indices and option elements out of range,
// non-finite and huge values, viewports from 0 x 0 to beyond the largest
// texture and with the top bit set, input textures that do not exist, have no
// size or are not 2D, host framebuffers that do not exist, were deleted or
// cannot be drawn into (no attachment, or one that was deleted), null frame
// records, host textures left bound on unit 0, and calls on instances that are
// gone or never were. Up to --instances instances live at once and every kind
// of call goes to any of them, interleaved; after a call, often, a well-formed
// frame of some instance follows, so that whatever a malformed call left
// behind is drawn with. Instances are given looks in turn (every debris
// material, the relief, boxes and links, every render scale), so every
// material and Studio_3D get drawn.
//
// It never passes a pointer that a host could not send: every structure it
// hands over is real memory, and every pointer inside one is null or real.
//
// It counts crashes (the process would end), GL errors left in the host's
// context, host state violations, invalid output pixels (not finite, outside
// 0..1, colour above alpha) and text answers that are no text, and exits
// non-zero on any.
//
//   fuzz_host_interface [--seed N] [--seeds N] [--calls N] [--size WxH]
//                       [--instances N] [--host-colour float|rgba8]
//                       [--frame-chance P] [--plugin PATH] [--verbose]
//
// --seeds N runs seeds seed .. seed+N-1 one after the other in one process,
// each from a fresh set of instances; --size is the size of the frames drawn
// (180x30 by default, which keeps the fields small); --frame-chance is how
// often a well-formed frame follows a call that was no frame (0.08 by
// default; 1 draws between every two calls, as a host in a show does).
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
#include "tests/support/GlObjects.h"
#include "tests/support/Pictures.h"
#include "tools/host-run/HostRun.h"

namespace {

using vyrhost::Plugin;

// Where the host draws the frames, inside a larger framebuffer.
constexpr int kViewX = 6;
constexpr int kViewY = 4;

struct Counts {
  long calls = 0;
  long frames = 0;
  long framesDrawn = 0;
  vyrrun::HostFaults host;
  long invalidPixels = 0;
  long framesWithInvalidPixels = 0;
  long badTexts = 0;
  void add(const Counts& other) {
    calls += other.calls;
    frames += other.frames;
    framesDrawn += other.framesDrawn;
    host.glErrors += other.host.glErrors;
    host.violations += other.host.violations;
    invalidPixels += other.invalidPixels;
    framesWithInvalidPixels += other.framesWithInvalidPixels;
    badTexts += other.badTexts;
  }
  long failures() const {
    return host.glErrors + host.violations + framesWithInvalidPixels + badTexts;
  }
};

class Fuzzer {
 public:
  struct Options {
    uint32_t width = 180;  // of the frames drawn
    uint32_t height = 30;
    size_t maxInstances = 4;
    // The host framebuffer's colour: float (every invalid value shows) or
    // RGBA8, the common one, which the driver draws and blits into by other
    // paths than float.
    bool rgba8 = false;
    bool verbose = false;
    // How often a well-formed frame follows a call that was no frame. A host
    // that draws every frame between its other calls is 1.
    double frameChance = 0.08;
  };

  Fuzzer(Plugin& plugin, uint64_t seed, long calls, const Options& options)
      : plugin_(plugin), random_(seed), calls_(calls), options_(options) {}

  bool setUp(std::string* error) {
    const uint32_t width = options_.width;
    const uint32_t height = options_.height;
    framebuffer_ = vyrhost::createHostFramebuffer(width + 20, height + 10, /*floatColour=*/!options_.rgba8);
    if (framebuffer_.fbo == 0) {
      *error = "cannot create the host framebuffer";
      return false;
    }
    picture_ = vyrtest::figurePicture(width, height, 0.f);
    input_ = vyrhost::createInputTexture(picture_.data(), width, height, width + 76, height + 2);
    stray_ = vyrhost::createInputTexture(picture_.data(), 8, 8);
    glGenTextures(1, &volume_);
    glBindTexture(GL_TEXTURE_3D, volume_);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide_);
    incomplete_ = vyrtest::createIncompleteFramebuffers();

    state_.drawFramebuffer = state_.readFramebuffer = framebuffer_.fbo;
    const int view[4] = {kViewX, kViewY, static_cast<int>(width), static_cast<int>(height)};
    std::copy(std::begin(view), std::end(view), state_.viewport);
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
    vyrhost::deleteInputTexture(stray_);
    vyrhost::deleteHostFramebuffer(framebuffer_);
    glDeleteTextures(1, &volume_);
    vyrtest::deleteIncompleteFramebuffers(incomplete_);
  }

  const Counts& run() {
    while (counts_.calls < calls_) step();
    return counts_;
  }

 private:
  using Live = std::unique_ptr<Plugin::Instance>;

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
    if (pick < 7 && !instances_.empty()) return instances_[below(instances_.size())]->id();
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
        if (instances_.size() >= options_.maxInstances) {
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
        if (made) {
          instances_.push_back(std::move(made));
          giveLook(*instances_.back());
        }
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
    staleIds_.push_back(instances_[i]->id());
    if (staleIds_.size() > 16) staleIds_.erase(staleIds_.begin());
    ++counts_.calls;
    instances_[i]->deinstantiate();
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

  // A look in turn: the debris materials one after the other (index 0 is
  // "None"), with the relief, boxes, links, blob sources and render scales
  // varied with them.
  void giveLook(Plugin::Instance& instance) {
    const uint32_t look = nextLook_++;
    const auto set = [&](const char* name, float value) {
      ++counts_.calls;
      instance.setParameter(name, value);
    };
    set("Debris", look % 5 == 4 ? 0.f : 1.f);
    set("Material", static_cast<float>(look % 12));
    set("Studio_3D", (look / 12) % 2 == 0 ? 1.f : 0.f);
    set("Volume_3D", chance(0.5) ? 1.f : 0.f);
    set("Boxes", chance(0.5) ? 1.f : 0.f);
    set("Links", chance(0.5) ? 1.f : 0.f);
    set("Blob_Source", static_cast<float>(below(3)));
    set("Render_Scale", static_cast<float>(below(4)));
    set("Inertia", std::uniform_real_distribution<float>(0.f, 2.f)(random_));
  }

  // What the host hands over in a frame, well-formed or not.
  enum class Record {
    kValid,
    kNoTexture,
    kNoHardwareSize,
    kNot2D,
    kGarbageSizes,  // a picture larger than the texture claims: still drawn
    kNoInputs,
    kNullList,
    kNullRecord,
    kNoFramebuffer,
    kDeletedFramebuffer,
    kEmptyFramebuffer,
    kOrphanedFramebuffer,
    kCount
  };

  void frame(bool wellFormed) {
    if (instances_.empty()) return;
    Plugin::Instance& instance = *instances_[below(instances_.size())];
    const auto record = wellFormed || chance(0.55) ? Record::kValid
                                                   : static_cast<Record>(below(static_cast<uint32_t>(Record::kCount)));
    const uint32_t width = options_.width;
    const uint32_t height = options_.height;
    ffgl::Texture texture{width, height, input_.hardwareWidth, input_.hardwareHeight, input_.texture};
    uint32_t framebuffer = framebuffer_.fbo;
    uint32_t inputs = 1;
    bool nullList = false;
    switch (record) {
      case Record::kNoTexture:
        texture.Handle = 900000 + below(1000);
        break;
      case Record::kNoHardwareSize:
        texture.HardwareWidth = 0;
        break;
      case Record::kNot2D:
        texture.Handle = volume_;
        break;
      case Record::kGarbageSizes:
        texture.Width = any32() % 100000;
        texture.Height = any32() % 100000;
        break;
      case Record::kNoInputs:
        inputs = 0;
        break;
      case Record::kNullList:
        nullList = true;
        break;
      case Record::kNoFramebuffer:
        framebuffer = 800000 + below(1000);
        break;
      case Record::kDeletedFramebuffer:
        // A name the host made, used and deleted.
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.fbo);
        glDeleteFramebuffers(1, &framebuffer);
        break;
      case Record::kEmptyFramebuffer:
        framebuffer = incomplete_.empty;
        break;
      case Record::kOrphanedFramebuffer:
        framebuffer = incomplete_.orphaned;
        break;
      default:
        break;
    }
    ffgl::Texture* list[1] = {&texture};
    ffgl::ProcessOpenGL processRecord{inputs, nullList ? nullptr : list, framebuffer};

    // A frame of the moving figure, at 60 frames a second.
    time_ += 1.0 / 60.0;
    picture_ = vyrtest::figurePicture(width, height, static_cast<float>(std::fmod(time_, 2.0) / 2.0));
    vyrhost::updateInputTexture(input_, picture_.data());
    vyrhost::clearHostFramebuffer(framebuffer_, 0.f, 0.f, 0.f, 0.f);
    double seconds = time_;
    call(ffgl::kSetTime, ffgl::mixedFromPointer(&seconds), instance.id());
    // Some hosts leave a texture of theirs on unit 0; every unit must be
    // empty after the call, drawn or refused.
    state_.strayTexture2D = chance(0.3) ? stray_.texture : 0;
    vyrhost::applyHostGlState(state_);
    state_.strayTexture2D = 0;
    ++counts_.frames;
    const ffgl::FFMixed answer =
        call(ffgl::kProcessOpenGL,
             ffgl::mixedFromPointer(record == Record::kNullRecord ? nullptr : &processRecord),
             instance.id());
    if (answer.UIntValue != ffgl::kSuccess) {
      if (record == Record::kValid && options_.verbose)
        std::fprintf(stderr, "call %ld: a valid frame was refused\n", counts_.calls);
      return;
    }
    ++counts_.framesDrawn;
    const size_t invalid = vyrhost::countInvalidPixels(vyrhost::readPixelsFloat(
        framebuffer_, kViewX, kViewY, static_cast<int>(width), static_cast<int>(height)));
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
    } else if (pick < 36) {
      if (!instances_.empty()) giveLook(*instances_[below(instances_.size())]);
    } else if (pick < 94) {
      instanceCall();
    } else {
      frame(/*wellFormed=*/false);
      return;
    }
    // Whatever the call left behind, a well-formed frame draws with it.
    if (chance(options_.frameChance)) frame(/*wellFormed=*/true);
  }

  Plugin& plugin_;
  std::mt19937_64 random_;
  long calls_;
  Options options_;
  uint32_t nextLook_ = 0;
  Counts counts_;
  int reported_ = 0;

  vyrhost::HostGlState state_;
  vyrhost::HostFramebuffer framebuffer_;
  vyrhost::InputTexture input_;
  vyrhost::InputTexture stray_;
  vyrtest::Picture picture_;
  GLuint volume_ = 0;
  vyrtest::IncompleteFramebuffers incomplete_;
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
  long seeds = 1;
  long calls = 20000;
  std::string size = "180x30";
  long instances = 4;
  std::string pluginPath = VYR_PLUGIN_PATH;
  std::string hostColour = "float";
  Fuzzer::Options options;
  vyrrun::CommandLine line("fuzz_host_interface");
  line.option("--seed", "N", &seed);
  line.option("--seeds", "N", &seeds);
  line.option("--calls", "N", &calls);
  line.option("--size", "WxH", &size);
  line.option("--instances", "N", &instances);
  line.option("--host-colour", "float|rgba8", &hostColour);
  line.option("--frame-chance", "P", &options.frameChance);
  line.option("--plugin", "PATH", &pluginPath);
  line.flag("--verbose", &options.verbose);
  if (!line.parse(argc, argv)) return vyrrun::kUsageStatus;
  if (std::sscanf(size.c_str(), "%ux%u", &options.width, &options.height) != 2 ||
      options.width < 1 || options.height < 1 || options.width > 4096 || options.height > 4096 ||
      seeds < 1 || instances < 1 || !(options.frameChance >= 0.0 && options.frameChance <= 1.0) || (hostColour != "float" && hostColour != "rgba8")) {
    std::fprintf(stderr, "%s\n", line.usage().c_str());
    return vyrrun::kUsageStatus;
  }
  options.maxInstances = static_cast<size_t>(instances);
  options.rgba8 = hostColour == "rgba8";

  vyrrun::HostRun host;
  if (!vyrrun::startHost(pluginPath, "", &host)) return 1;
  Counts total;
  for (long k = 0; k < seeds; ++k) {
    const uint64_t thisSeed = seed + static_cast<uint64_t>(k);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    Fuzzer fuzzer(*host.plugin, thisSeed, calls, options);
    if (!fuzzer.setUp(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const Counts counts = fuzzer.run();
    fuzzer.tearDown();
    total.add(counts);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "seed %" PRIu64 ", %ld calls, %ld frames (%ld drawn) at %ux%u %s in %.1f s: %ld GL errors, "
        "%ld host state violations, %ld frames with invalid pixels (%ld pixels), %ld text answers "
        "that are no text\n",
        thisSeed, counts.calls, counts.frames, counts.framesDrawn, options.width, options.height,
        hostColour.c_str(), seconds, counts.host.glErrors, counts.host.violations, counts.framesWithInvalidPixels,
        counts.invalidPixels, counts.badTexts);
    std::fflush(stdout);
  }
  return total.failures() == 0 ? 0 : 1;
}
