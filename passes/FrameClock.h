// The clocks of the frame pipeline, as plain arithmetic with no GL.
//
// Simulations and temporal filters step with the host's frame time, so a decay
// per frame is raised to the power 60 x step: it then lasts the same time at
// 30 frames per second as at 60.
#pragma once

namespace vyrfx {

constexpr float kFirstFrameDt = 1.f / 60.f;
constexpr float kMinFrameDt = 1.f / 240.f;
constexpr float kMaxFrameDt = 1.f / 15.f;

// The step of the simulations: the host time's frame delta, clamped; 1/60 on
// the first frame, after Forget(), and whenever host time stands still or runs
// backwards (a host that seeks or loops).
class FrameClock {
 public:
  void Advance(double hostSeconds);
  // The next Advance() starts afresh, as on the first frame.
  void Forget() { lastSeconds_ = -1.0; }
  void Reset() {
    Forget();
    frameDt_ = kFirstFrameDt;
  }
  float FrameDt() const { return frameDt_; }

 private:
  double lastSeconds_ = -1.0;
  float frameDt_ = kFirstFrameDt;
};

// A per-frame keep factor at 60 frames per second, made to last the same time
// at a step of frameDt.
float PerStep(float keepAt60, float frameDt);

// How much of the previous frame the temporal edge smoothing keeps:
// (0.9 x Edge_Smooth) per 60th of a second.
float SmoothKeepFor(float edgeSmooth, float frameDt);

// The motion trail's fade per frame: Motion_Decay (at most 0.999, so that
// nothing sticks for ever) per 60th of a second.
float MotionDecayFor(float motionDecay, float frameDt);

// Counts the bars the host's bar phase has wrapped through, so that effects
// get a beat clock that keeps rising.
class BarClock {
 public:
  // Once per frame: notes a wrap of the phase and returns the beat clock,
  // bars elapsed plus the phase.
  float Advance(float barPhase);
  void Reset() {
    barsElapsed_ = 0.f;
    previousPhase_ = 0.f;
  }
  float BarsElapsed() const { return barsElapsed_; }

 private:
  float barsElapsed_ = 0.f;
  float previousPhase_ = 0.f;
};

}  // namespace vyrfx
