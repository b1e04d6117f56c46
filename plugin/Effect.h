// The effect base: owns the parameters, the effect's fragment program, the
// screen quad and the clock, and calls the hooks that a concrete effect (or
// the framework above it) overrides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/HostAbi.h"
#include "plugin/Param.h"
#include "plugin/Program.h"
#include "plugin/ScreenQuad.h"

namespace ffglqs {

// The vertex stage of every effect program: passes the quad through and maps
// its uv into the host texture's used part with `maxUV`.
extern const char* const kEffectVertexShader;

class Effect {
 public:
  explicit Effect(bool topLeftOrientation = false);
  virtual ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // ---- declaring (construction time) ----
  void SetFragmentShader(std::string source) { fragmentSource_ = std::move(source); }
  const std::string& GetFragmentShader() const { return fragmentSource_; }
  std::shared_ptr<ParamRange> AddRangeParam(std::string name, float defaultValue, float min,
                                            float max);
  std::shared_ptr<ParamOption> AddOptionParam(std::string name, std::vector<std::string> labels,
                                              uint32_t defaultIndex);
  const std::vector<std::shared_ptr<Param>>& GetParams() const { return params_; }
  // The parameter with exactly this name, or null.
  Param* FindParam(std::string_view name) const;
  // The parameter's current value, or `fallback` when there is none of that name.
  float ParamValueOr(std::string_view name, float fallback) const;

  void SetMinInputs(uint32_t n) { minInputs_ = n; }
  void SetMaxInputs(uint32_t n) { maxInputs_ = n; }
  uint32_t GetMinInputs() const { return minInputs_; }
  uint32_t GetMaxInputs() const { return maxInputs_; }
  bool IsTopLeftOrientation() const { return topLeftOrientation_; }

  // The effect-base header, one uniform per parameter, then `source`.
  std::string BuildFragmentText(const std::string& source) const;

  // ---- host calls, forwarded by the plug-in frame ----
  ffgl::FFResult InitialiseGL(const ffgl::Viewport& viewport);
  void DeInitialiseGL();
  // A null frame record is refused, with unit 0 emptied as for any frame.
  ffgl::FFResult Process(const ffgl::ProcessOpenGL* frame);
  void SetHostTime(double seconds) { hostTime_ = seconds; }
  // The effect's clock follows host time instead of the system clock, as with
  // FX_DEMO_CLOCK: for hosts that render a clip off-line and expect the same
  // frames on every run.
  void FollowHostTime() { followsHostTime_ = true; }
  void SetBeatInfo(float bpm, float barPhase) {
    bpm_ = bpm;
    barPhase_ = barPhase;
  }
  void Resize(const ffgl::Viewport& viewport) { viewport_ = viewport; }
  void Connect() { connected_ = true; }
  void Disconnect() { connected_ = false; }
  bool IsConnected() const { return connected_; }
  bool HasGl() const { return glReady_; }

  // ---- for the hooks ----
  void SendDefaultUniforms(Program& program);
  void SendParams(Program& program);
  const ffgl::Viewport& GetViewport() const { return viewport_; }
  double GetHostTime() const { return hostTime_; }
  float GetBarPhase() const { return barPhase_; }
  Program& GetProgram() { return program_; }
  const ScreenQuad& GetQuad() const { return quad_; }

 protected:
  // Hooks, in this order. setupGl runs after the effect program and the quad
  // exist and before the viewport is recorded; render draws one frame with the
  // effect program bound and its uniforms sent, texture units empty (scopes
  // that render opens put back exactly that); cleanupGl releases what setupGl
  // and render made.
  virtual ffgl::FFResult setupGl() { return ffgl::kSuccess; }
  virtual ffgl::FFResult render(const ffgl::ProcessOpenGL& frame) = 0;
  virtual void cleanupGl() {}
  // Instead of cleanupGl when GL is released while another context (or none)
  // is current: no GL call may be made, the objects stay with their own
  // context, which frees them when it goes. Lets go of shared bookkeeping.
  virtual void abandonGl() {}

 private:
  void AdvanceClock();

  std::vector<std::shared_ptr<Param>> params_;
  std::string fragmentSource_;
  Program program_;
  ScreenQuad quad_;
  ffgl::Viewport viewport_{0, 0, 0, 0};
  uint32_t minInputs_ = 1;
  uint32_t maxInputs_ = 1;
  bool topLeftOrientation_;
  bool connected_ = false;
  bool glReady_ = false;
  bool followsHostTime_ = false;
  uintptr_t glContext_ = 0;  // the context whose objects the instance holds

  int64_t constructedAtNs_;
  float time_ = 0.f;
  float deltaTime_ = 0.f;
  int frame_ = 0;
  double hostTime_ = 0.0;
  float bpm_ = 120.f;
  float barPhase_ = 0.f;
};

}  // namespace ffglqs
