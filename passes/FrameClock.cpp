#include "passes/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace vyrfx {

void FrameClock::Advance(double hostSeconds) {
  // Written so that a host time that is not a number also gives the first
  // frame's step instead of poisoning every later one.
  const bool stepping = lastSeconds_ >= 0.0 && hostSeconds > lastSeconds_;
  frameDt_ = stepping ? std::clamp(static_cast<float>(hostSeconds - lastSeconds_), kMinFrameDt,
                                   kMaxFrameDt)
                      : kFirstFrameDt;
  lastSeconds_ = std::isfinite(hostSeconds) ? hostSeconds : -1.0;
}

float PerStep(float keepAt60, float frameDt) {
  // Hosts do not clamp parameter values: a negative base, or one that is not
  // a number, keeps nothing rather than giving NaN.
  if (!(keepAt60 > 0.f)) return 0.f;
  return std::pow(keepAt60, 60.f * frameDt);
}

float SmoothKeepFor(float edgeSmooth, float frameDt) {
  return PerStep(0.9f * std::clamp(edgeSmooth, 0.f, 1.f), frameDt);
}

float MotionDecayFor(float motionDecay, float frameDt) {
  return PerStep(std::clamp(motionDecay, 0.f, 0.999f), frameDt);
}

float BarClock::Advance(float barPhase) {
  if (!std::isfinite(barPhase)) barPhase = 0.f;
  if (barPhase < previousPhase_ - 0.5f) barsElapsed_ += 1.f;
  previousPhase_ = barPhase;
  return barsElapsed_ + barPhase;
}

}  // namespace vyrfx
