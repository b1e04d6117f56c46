#include "debris/DebrisLayer.h"

#include <algorithm>
#include <cmath>

namespace vyrfx {
namespace {

// The step's seed: the frame count, wrapped after a prime number of steps,
// times the golden ratio's fraction, so that consecutive seeds lie far apart
// and every seed stays small enough for the shaders' hashes to keep their
// precision.
constexpr int32_t kSeedCycle = 9973;
constexpr float kSeedStride = 0.61803f;
// The drawing's time wraps around after this many seconds, which keeps the
// twinkle's and blink's phases precise as a float.
constexpr float kTimeWrap = 4096.f;

}  // namespace

DebrisStepValues DebrisLayer::AdvanceStep(float dt, int pictureWidth, int pictureHeight) {
  DebrisStepValues values;
  ++frameCount_;
  values.seed = static_cast<float>(frameCount_ % kSeedCycle) * kSeedStride + 1.f;
  ptime_ = std::fmod(ptime_ + dt, kTimeWrap);
  values.ptime = ptime_;
  values.aspect = pictureHeight < 1 ? kDebrisDefaultAspect
                                    : static_cast<float>(pictureWidth) /
                                          static_cast<float>(pictureHeight);
  return values;
}

void DebrisLayer::Run(const DebrisPrograms& programs, const ffglqs::ScreenQuad& quad,
                      const DebrisFrame& frame, GLuint hostFramebuffer,
                      const ffglqs::ViewportRect& hostViewport) {
  if (picture_ == nullptr) return;
  const DebrisPreset& preset = kDebrisMaterials[frame.presetRow].preset;
  const DebrisStepValues step = AdvanceStep(frame.dt, picture_->Width(), picture_->Height());

  DebrisSimInputs sim;
  sim.picture = picture_->Texture();
  sim.physField = frame.physField;
  sim.maskField = frame.maskField;
  sim.motionField = frame.motionField;
  sim.useMotion = frame.useMotion;
  sim.dt = frame.dt;
  sim.amount = frame.amount;
  sim.inertia = frame.inertia;
  sim.seed = step.seed;
  sim.aspect = step.aspect;
  // Hosts do not keep parameters in range: beyond 1 a bounce would gain
  // energy, and a value that is not a number takes the default.
  sim.collide = std::isfinite(frame.collide) ? std::clamp(frame.collide, 0.f, 1.f) : 1.f;
  sim.ground = std::isfinite(frame.ground) ? frame.ground : 1.f;
  RunDebrisSimPasses(programs.sim, quad, sim, preset, targets_);
  RunDebrisAtlasPass(programs.atlas, quad, sim.picture, step.aspect, targets_);
  targets_.Flip();

  DebrisDrawInputs draw;
  draw.picture = sim.picture;
  draw.lastDt = frame.dt;
  draw.aspect = step.aspect;
  draw.ptime = step.ptime;
  draw.outputWidth = hostViewport.width;
  draw.outputHeight = hostViewport.height;
  // While no piece is alive, the drawing is the picture alone: the GPU
  // skips it on the bin pass's count, so debris with nothing to draw costs
  // about what no debris costs.
  RunDebrisBinPass(programs.bin, quad, draw, preset, targets_, anyAliveQuery_);
  RunDebrisDrawPass(programs.render, quad, draw, preset, targets_, hostFramebuffer, hostViewport,
                    anyAliveQuery_, picture_);
  picture_ = nullptr;
}

void DebrisLayer::Release() {
  targets_.Release();
  if (anyAliveQuery_ != 0) glDeleteQueries(1, &anyAliveQuery_);
  anyAliveQuery_ = 0;
  picture_ = nullptr;
}

}  // namespace vyrfx
