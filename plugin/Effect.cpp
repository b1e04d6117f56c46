#include "plugin/Effect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "plugin/Gl.h"
#include "plugin/GlContextKey.h"
#include "plugin/GlScoped.h"

namespace ffglqs {

const char* const kEffectVertexShader = R"(#version 410 core
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
)";

namespace {

constexpr const char* kFragmentHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n"
    "uniform int frame;\n"
    "in vec2 i_uv;\n"
    "uniform sampler2D inputTexture;\n";

// Read once per process: a reproducible clock that follows host time, for
// renders that must come out the same every run.
bool DemoClockEnabled() {
  static const bool enabled = std::getenv("FX_DEMO_CLOCK") != nullptr;
  return enabled;
}

int64_t SystemNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Effect::Effect(bool topLeftOrientation)
    : topLeftOrientation_(topLeftOrientation), constructedAtNs_(SystemNowNs()) {}

Effect::~Effect() = default;

std::shared_ptr<ParamRange> Effect::AddRangeParam(std::string name, float defaultValue, float min,
                                                  float max) {
  auto param = std::make_shared<ParamRange>(std::move(name), defaultValue, min, max);
  params_.push_back(param);
  return param;
}

std::shared_ptr<ParamOption> Effect::AddOptionParam(std::string name,
                                                    std::vector<std::string> labels,
                                                    uint32_t defaultIndex) {
  auto param = std::make_shared<ParamOption>(std::move(name), std::move(labels), defaultIndex);
  params_.push_back(param);
  return param;
}

Param* Effect::FindParam(std::string_view name) const {
  for (const auto& param : params_)
    if (param->GetName() == name) return param.get();
  return nullptr;
}

float Effect::ParamValueOr(std::string_view name, float fallback) const {
  const Param* param = FindParam(name);
  return param ? param->GetValue() : fallback;
}

std::string Effect::BuildFragmentText(const std::string& source) const {
  std::string text = kFragmentHeader;
  for (const auto& param : params_) {
    text += "uniform float ";
    text += param->GetName();
    text += ";\n";
  }
  text += source;
  return text;
}

ffgl::FFResult Effect::InitialiseGL(const ffgl::Viewport& viewport) {
  if (glReady_) return ffgl::kFail;
  glContext_ = CurrentGlContextKey();
  bool ok = program_.Compile(kEffectVertexShader, BuildFragmentText(fragmentSource_), "effect");
  ok = ok && quad_.Initialise();
  ok = ok && setupGl() == ffgl::kSuccess;
  if (!ok) {
    DeInitialiseGL();
    return ffgl::kFail;
  }
  // Recorded only now, so that setupGl cannot depend on it.
  viewport_ = viewport;
  glReady_ = true;
  return ffgl::kSuccess;
}

void Effect::DeInitialiseGL() {
  // GL names belong to the context that made them. From any other context
  // (a host mistake) a delete would raise errors there, or delete that
  // context's own objects of the same names.
  if (CurrentGlContextKey() == glContext_) {
    program_.Release();
    quad_.Release();
    cleanupGl();
  } else {
    abandonGl();
  }
  glReady_ = false;
}

void Effect::AdvanceClock() {
  frame_ += 1;
  const float previous = time_;
  if (followsHostTime_ || DemoClockEnabled()) {
    time_ = static_cast<float>(std::fmod(hostTime_, 4096.0));
    deltaTime_ = std::clamp(time_ - previous, 0.f, 0.25f);
  } else {
    const float ns = static_cast<float>(SystemNowNs() - constructedAtNs_);
    time_ = ns / 1000000.f / 1000.f;
    deltaTime_ = time_ - previous;
  }
}

void Effect::SendDefaultUniforms(Program& program) {
  program.Set("time", time_);
  program.Set("deltaTime", deltaTime_);
  program.Set("frame", frame_);
  program.Set("resolution", static_cast<float>(viewport_.width),
              static_cast<float>(viewport_.height));
  program.Set("bpm", bpm_);
  program.Set("phase", barPhase_);
}

void Effect::SendParams(Program& program) {
  for (const auto& param : params_) program.Set(param->GetName(), param->GetValue());
}

ffgl::FFResult Effect::Process(const ffgl::ProcessOpenGL* frame) {
  if (!glReady_) return ffgl::kFail;
  // Some hosts call with a texture of their own still bound on unit 0, yet
  // every unit must be empty when the call returns, whether the frame is
  // drawn or refused. Emptying it first also makes the empty unit what every
  // texture scope of the frame restores.
  glBindTexture(GL_TEXTURE_2D, 0);
  if (frame == nullptr) return ffgl::kFail;
  AdvanceClock();
  // The host's bindings, recorded once for the whole frame so that no scope
  // of it asks GL: by the contract its framebuffer for drawing and reading,
  // unit 0 active, no program, texture or pack buffer; only the viewport is
  // its own choice and asked for, this once.
  KnownBindings host;
  host.framebuffer = {frame->HostFBO, frame->HostFBO};
  host.viewport = ViewportRect::Current();
  FrameBindings bindings(host);
  ScopedProgram bound(program_.Id());
  SendDefaultUniforms(program_);
  SendParams(program_);
  return render(*frame);
}

}  // namespace ffglqs
