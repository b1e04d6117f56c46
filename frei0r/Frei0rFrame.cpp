#include "frei0r/Frei0rFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frei0r/Frei0rParams.h"
#include "frei0r/HostClock.h"
#include "frei0r/OffscreenContext.h"
#include "frei0r/PixelRows.h"
#include "plugin/Gl.h"
#include "plugin/GlLoader.h"
#include "plugin/ProcessMemory.h"
#include "plugin/RenderTarget.h"

namespace vyrfrei0r {
namespace {

// frei0r hosts have no tempo: the effect's beat runs at 120 beats a minute,
// four to a bar, from time 0, as vyr-render's does by default.
constexpr double kBeatsPerMinute = 120.0;

// Every GL call of the module's instances happens under this lock (see the
// header). It is the lock of the process-wide state, which the module's
// unload also takes: never destroyed, as an instance may be destroyed during
// exit.
ffglqs::ProcessLock& GlLock() { return ffglqs::ProcessStateLock(); }

void Report(const Registration& registration, const std::string& message) {
  std::fprintf(stderr, "%s (frei0r): %s\n", registration.name, message.c_str());
}

// The parameters' texts handed to hosts as char*, kept for the module's life.
struct Prototype {
  std::unique_ptr<ffglqs::Effect> effect;
  std::vector<std::string> explanations;
};

Prototype* gPrototype = nullptr;

void FreePrototype() {
  delete gPrototype;
  gPrototype = nullptr;
}

// Made on the first metadata call, with no GL: the effect's constructor only
// declares its parameters. Null when the factory fails.
const Prototype* GetPrototype(const Registration& registration) {
  static std::once_flag once;
  std::call_once(once, [&registration] {
    try {
      auto prototype = std::make_unique<Prototype>();
      prototype->effect = registration.factory();
      if (!prototype->effect) return;
      for (const auto& param : prototype->effect->GetParams())
        prototype->explanations.push_back(Explanation(*param));
      gPrototype = prototype.release();
      ffglqs::FreeAtUnload(&FreePrototype);
    } catch (const std::exception& e) {
      Report(registration, std::string("cannot describe the effect: ") + e.what());
    }
  });
  return gPrototype;
}

// With VYR_GL_CHECK set (the tests set it) every construction and frame ends
// with a look at glGetError(), and an error fails it. Off otherwise: the
// module's context is its own, and asking GL for errors costs a round trip on
// drivers that run GL on a thread of their own.
bool GlCheckEnabled() {
  static const bool enabled = std::getenv("VYR_GL_CHECK") != nullptr;
  return enabled;
}

// Empty when GL reports no error, else the first error's code.
std::string GlErrors() {
  if (!GlCheckEnabled()) return {};
  const GLenum first = glGetError();
  if (first == GL_NO_ERROR) return {};
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  char text[32];
  std::snprintf(text, sizeof text, "GL error 0x%04X", static_cast<unsigned>(first));
  return text;
}

float BarPhaseAt(double seconds) {
  const double bars = seconds * kBeatsPerMinute / 60.0 / 4.0;
  const double phase = bars - std::floor(bars);
  // A float of just under 1 can round up to 1 exactly.
  return phase < 1.0 ? static_cast<float>(std::fmin(phase, 0.99999994)) : 0.f;
}

class Instance {
 public:
  Instance(const Registration& registration, unsigned width, unsigned height)
      : registration_(registration), width_(static_cast<int>(width)), height_(static_cast<int>(height)) {}
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Under the GL lock: the effect, its context and the frame's GL objects.
  bool Start(std::string* error) {
    effect_ = registration_.factory();
    if (!effect_) {
      *error = "the effect could not be made";
      return false;
    }
    effect_->FollowHostTime();
    const auto& params = effect_->GetParams();
    texts_.resize(params.size());
    refused_.resize(params.size());
    context_ = OffscreenContext::Create(error);
    if (!context_) return false;
    OffscreenContext::Current current(*context_);
    if (!current.ok()) {
      *error = "the instance's EGL context cannot be made current";
      return false;
    }
    if (!ffglqs::LoadGlEntryPoints()) {
      *error = "the OpenGL 4.1 core entry points cannot be loaded";
      return false;
    }
    GLint maxTexture = 0;
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    if (width_ > std::min(maxTexture, maxViewport[0]) || height_ > std::min(maxTexture, maxViewport[1])) {
      *error = "a frame of " + Size() + " is larger than this OpenGL can draw (" +
               std::to_string(std::min(maxTexture, maxViewport[0])) + " pixels at most)";
      return false;
    }
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    const bool made = input_.Create(width_, height_, GL_RGBA8) && output_.Create(width_, height_, GL_RGBA8);
    // On failure the caller's Stop() releases what was made.
    if (!made || effect_->InitialiseGL({0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)}) !=
                     ffgl::kSuccess) {
      *error = made ? "the effect's programs could not be made (see the messages above)"
                    : "no " + Size() + " RGBA8 targets";
      return false;
    }
    *error = GlErrors();
    return error->empty();
  }

  // Under the GL lock, on any thread; also after a Start that failed.
  void Stop() {
    if (!context_ || !effect_) return;
    OffscreenContext::Current current(*context_);
    if (current.ok()) {
      ReleaseGl();
    } else {
      // Without the context current nothing can be released but the context,
      // which takes its objects with it; the effect lets go of the shared
      // targets it holds (keyed by this context, whose address a later one
      // may get) without a GL call.
      effect_->DeInitialiseGL();
    }
  }

  ffglqs::Param* ParamAt(int index) const {
    const auto& params = effect_->GetParams();
    return index >= 0 && static_cast<size_t>(index) < params.size() ? params[static_cast<size_t>(index)].get()
                                                                     : nullptr;
  }

  void Set(int index, f0r_param_t value) {
    ffglqs::Param* param = ParamAt(index);
    if (param == nullptr || value == nullptr) return;
    std::string shown;
    SetResult result;
    if (Frei0rType(*param) == F0R_PARAM_STRING) {
      const char* text = *static_cast<const f0r_param_string*>(value);
      shown = text != nullptr ? "\"" + std::string(text) + "\"" : "no text";
      result = SetFromText(*param, text);
    } else {
      const double number = *static_cast<const f0r_param_double*>(value);
      shown = std::to_string(number);
      result = SetFromDouble(*param, number);
    }
    std::string& last = refused_[static_cast<size_t>(index)];
    // Hosts send every parameter before every frame: say it once per value.
    if (result == SetResult::Refused && last != shown)
      Report(registration_, param->GetName() + " refuses " + shown + "; it keeps its value");
    last = result == SetResult::Refused ? shown : std::string();
  }

  void Get(int index, f0r_param_t value) {
    ffglqs::Param* param = ParamAt(index);
    if (param == nullptr || value == nullptr) return;
    if (const auto* option = dynamic_cast<const ffglqs::ParamOption*>(param)) {
      std::string& text = texts_[static_cast<size_t>(index)];
      text = CurrentLabel(*option);
      *static_cast<f0r_param_string*>(value) = text.data();
    } else {
      *static_cast<f0r_param_double*>(value) = ToDouble(*param);
    }
  }

  // Under the GL lock. The host's time means what the first frame's caller
  // says it means (frei0r/HostClock.h).
  bool Draw(double time, const uint32_t* inframe, uint32_t* outframe, const void* caller) {
    if (!clock_) clock_ = LearnClock(caller);
    OffscreenContext::Current current(*context_);
    if (!current.ok()) return Failed("its EGL context cannot be made current on this thread");
    PremultiplyFlipped(inframe, width_, height_, pixels_.data());
    glBindTexture(GL_TEXTURE_2D, input_.Texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // An empty layer under the effect, as a host's would be.
    glBindFramebuffer(GL_FRAMEBUFFER, output_.Framebuffer());
    glViewport(0, 0, width_, height_);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A time that is no number would stop every clock of the effect; one FFmpeg
    // lost would set them back by millennia.
    const bool lost = clock_->ffmpegFilter && FfmpegLostTheTime(time);
    if (lost)
      SayOnce(&ffmpegLostTimeSaid_, "FFmpeg's frei0r filter passed a " + Size() +
                                        " frame without its time, as it does with every frame it copies; the "
                                        "effect keeps the time it had");
    if (std::isfinite(time) && !lost) lastTime_ = clock_->Seconds(time);
    effect_->SetHostTime(lastTime_);
    effect_->SetBeatInfo(static_cast<float>(kBeatsPerMinute), BarPhaseAt(lastTime_));
    ffgl::Texture texture{static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                          static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), input_.Texture()};
    ffgl::Texture* textures[] = {&texture};
    const ffgl::ProcessOpenGL frame{1, textures, output_.Framebuffer()};
    if (effect_->Process(&frame) != ffgl::kSuccess) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return Failed("the effect did not draw");
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, output_.Framebuffer());
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::string errors = GlErrors();
    if (!errors.empty()) return Failed(errors);
    UnpremultiplyFlipped(pixels_.data(), width_, height_, outframe);
    return true;
  }

  size_t FrameBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4; }
  std::string Size() const { return std::to_string(width_) + "x" + std::to_string(height_); }

 private:
  void ReleaseGl() {
    effect_->DeInitialiseGL();
    input_.Release();
    output_.Release();
  }

  bool Failed(const std::string& why) {
    if (!failureReported_)
      Report(registration_, "a " + Size() + " frame passes through unchanged: " + why);
    failureReported_ = true;
    return false;
  }

  // Under the GL lock, which also guards the process's "said once" notes.
  HostClock LearnClock(const void* caller) {
    std::string refused;
    const HostClock clock = ClockOfCaller(caller, std::getenv("VYR_FREI0R_TIME_UNIT"), &refused);
    static std::string* refusedBefore = new std::string();
    if (!refused.empty() && refused != *refusedBefore) Report(registration_, refused);
    *refusedBefore = refused;
    if (clock.ffmpegFilter && FfmpegMayPadRows(width_))
      SayOnce(&ffmpegPaddingSaid_, "FFmpeg's frei0r filter may pad the rows of a frame " + std::to_string(width_) +
                                       " pixels wide, which a frei0r frame cannot tell (the picture comes out "
                                       "in streaks)");
    return clock;
  }

  // Once per process for each of FFmpeg's faults, with the chain that avoids
  // both.
  void SayOnce(bool* said, const std::string& what) {
    if (*said) return;
    *said = true;
    Report(registration_, what + "; pad the width to a multiple of 64 around the filter and crop it back: -vf \"" +
                              FfmpegUnpaddedChain(width_) + "\"");
  }

  static bool ffmpegPaddingSaid_;
  static bool ffmpegLostTimeSaid_;

  const Registration& registration_;
  int width_;
  int height_;
  std::unique_ptr<ffglqs::Effect> effect_;
  std::unique_ptr<OffscreenContext> context_;
  ffglqs::RenderTarget input_;
  ffglqs::RenderTarget output_;
  std::vector<uint8_t> pixels_;
  std::vector<std::string> texts_;
  std::vector<std::string> refused_;
  std::optional<HostClock> clock_;
  double lastTime_ = 0.0;
  bool failureReported_ = false;
};

bool Instance::ffmpegPaddingSaid_ = false;
bool Instance::ffmpegLostTimeSaid_ = false;

}  // namespace

void GetPluginInfo(const Registration& registration, f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  const Prototype* prototype = GetPrototype(registration);
  info->name = registration.name;
  info->author = registration.author;
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = registration.majorVersion;
  info->minor_version = registration.minorVersion;
  info->num_params = prototype ? static_cast<int>(prototype->effect->GetParams().size()) : 0;
  info->explanation = registration.explanation;
}

void GetParamInfo(const Registration& registration, f0r_param_info_t* info, int index) {
  const Prototype* prototype = GetPrototype(registration);
  if (info == nullptr || prototype == nullptr) return;
  const auto& params = prototype->effect->GetParams();
  if (index < 0 || static_cast<size_t>(index) >= params.size()) return;
  const ffglqs::Param& param = *params[static_cast<size_t>(index)];
  info->name = param.GetName().c_str();
  info->type = Frei0rType(param);
  info->explanation = prototype->explanations[static_cast<size_t>(index)].c_str();
}

f0r_instance_t Construct(const Registration& registration, unsigned width, unsigned height) {
  std::string error;
  try {
    if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16)) {
      error = "no frame of " + std::to_string(width) + "x" + std::to_string(height);
    } else {
      // The lock first: a failed instance (its context, its effect) is
      // destroyed under it.
      std::lock_guard<ffglqs::ProcessLock> lock(GlLock());
      auto instance = std::make_unique<Instance>(registration, width, height);
      if (instance->Start(&error)) return instance.release();
      instance->Stop();
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  Report(registration, "cannot make an instance: " + error);
  return nullptr;
}

void Destruct(f0r_instance_t instance) {
  auto* own = static_cast<Instance*>(instance);
  if (own == nullptr) return;
  std::lock_guard<ffglqs::ProcessLock> lock(GlLock());
  own->Stop();
  delete own;
}

void SetParamValue(f0r_instance_t instance, f0r_param_t value, int index) {
  if (instance == nullptr) return;
  try {
    static_cast<Instance*>(instance)->Set(index, value);
  } catch (...) {
    // Nothing may unwind into the host; the parameter keeps its value.
  }
}

void GetParamValue(f0r_instance_t instance, f0r_param_t value, int index) {
  if (instance == nullptr) return;
  try {
    static_cast<Instance*>(instance)->Get(index, value);
  } catch (...) {
    // Nothing may unwind into the host; the host's value stays as it was.
  }
}

void Update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe,
            const void* caller) {
  auto* own = static_cast<Instance*>(instance);
  if (own == nullptr || inframe == nullptr || outframe == nullptr) return;
  bool drawn = false;
  try {
    std::lock_guard<ffglqs::ProcessLock> lock(GlLock());
    drawn = own->Draw(time, inframe, outframe, caller);
  } catch (...) {
    drawn = false;
  }
  if (!drawn && inframe != outframe) std::memcpy(outframe, inframe, own->FrameBytes());
}

}  // namespace vyrfrei0r
