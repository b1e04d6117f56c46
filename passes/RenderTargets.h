// The GPU storage of the pass pipeline: ping-pong pairs that carry state from
// one frame to the next, and the set of field targets.
//
// Every object here is created and released explicitly with the host's
// context current; destructors free memory only.
#pragma once

#include "passes/Sizes.h"
#include "plugin/RenderTarget.h"

namespace vyrfx {

// Keeps history out of the first two frames after a pair is (re)made or a
// pass starts again: until then the other side holds nothing worth mixing in.
class WarmUp {
 public:
  static constexpr int kFrames = 2;
  void Restart() { remaining_ = kFrames; }
  // The `warm` uniform: 1.0 once history may be used.
  float Warm() const { return remaining_ < 1 ? 1.f : 0.f; }
  void Step() {
    if (remaining_ > 0) --remaining_;
  }

 private:
  int remaining_ = kFrames;
};

// Two targets of one size and format.
class TargetPair {
 public:
  // Makes both sides; on failure neither exists afterwards.
  bool Create(GLsizei width, GLsizei height, GLenum internalFormat);
  void Release();
  bool Exists() const { return side_[0].Exists() && side_[1].Exists(); }
  // Clears both sides to transparent black, and leaves the clear colour so.
  void Clear() const;
  const ffglqs::RenderTarget& Side(int index) const { return side_[index & 1]; }
  PixelSize Size() const { return {side_[0].Width(), side_[0].Height()}; }

 private:
  ffglqs::RenderTarget side_[2];
};

// Which side of one or more pairs holds the current state. A pass reads
// Current(), writes the other side, then calls Advance().
class PairState {
 public:
  int Index() const { return index_; }
  float Warm() const { return warmUp_.Warm(); }
  void RestartWarmUp() { warmUp_.Restart(); }
  void Advance() {
    index_ ^= 1;
    warmUp_.Step();
  }

 private:
  int index_ = 0;
  WarmUp warmUp_;
};

class PingPongPair {
 public:
  // (Re)makes the pair at this size when it does not exist at it; a remade
  // pair warms up again. False when it cannot be made.
  bool Ensure(PixelSize size, GLenum internalFormat);
  // Makes the pair afresh and restarts its warm-up.
  bool Create(PixelSize size, GLenum internalFormat);
  void Release() { targets_.Release(); }
  bool Exists() const { return targets_.Exists(); }
  void Clear() const { targets_.Clear(); }
  PixelSize Size() const { return targets_.Size(); }

  const ffglqs::RenderTarget& Current() const { return targets_.Side(state_.Index()); }
  const ffglqs::RenderTarget& Next() const { return targets_.Side(state_.Index() ^ 1); }
  // Side 0 or 1, and which of them Current() is.
  const ffglqs::RenderTarget& Side(int index) const { return targets_.Side(index); }
  int CurrentIndex() const { return state_.Index(); }
  float Warm() const { return state_.Warm(); }
  void RestartWarmUp() { state_.RestartWarmUp(); }
  void Advance() { state_.Advance(); }

 private:
  TargetPair targets_;
  PairState state_;
};

// `physPair` and `springPair` are written by one physics draw, so they turn
// over together: one index and one warm-up for both. The draw writes both
// pairs' other sides at once, through the framebuffer of that side.
class PhysicsPairs {
 public:
  PhysicsPairs() = default;
  PhysicsPairs(const PhysicsPairs&) = delete;
  PhysicsPairs& operator=(const PhysicsPairs&) = delete;

  // Makes both pairs cleared to zero, their framebuffers, and restarts the
  // warm-up; on failure nothing of them is left.
  bool Create(PixelSize size, GLenum internalFormat);
  void Release();
  bool Exists() const;
  PixelSize Size() const { return physPair.Size(); }

  const ffglqs::RenderTarget& CurrentPhys() const { return physPair.Side(state.Index()); }
  const ffglqs::RenderTarget& CurrentSpring() const { return springPair.Side(state.Index()); }
  // Draws into side `index` of both pairs: output 0 the spring, 1 the physics.
  const ffglqs::MultiTarget& BothSides(int index) const { return bothSides_[index & 1]; }

  TargetPair physPair;
  TargetPair springPair;
  PairState state;

 private:
  ffglqs::MultiTarget bothSides_[2];
};

// Scratch targets of the inertia low-pass and fold limit, on the ride grid.
struct InertiaScratch {
  ffglqs::RenderTarget grid[2];
};

// Every field target, all RGBA16F at the field size (the inertia target and
// its scratch at the ride grid's, the signal pair R32F), made together.
class FieldTargets {
 public:
  enum class Result { Ready, Remade, Failed };

  // (Re)makes the set when the field size differs from the recorded one or
  // the mask targets are missing. A remade set has cleared motion and physics
  // pairs and restarted warm-ups. On failure nothing of the set is left and
  // the next call tries again.
  Result Ensure(PixelSize fieldSize, bool withMotionField, bool withInertiaTarget);
  void Release();

  // The recorded field size; 0 x 0 while the set is not complete.
  PixelSize Size() const { return recorded_; }

  ffglqs::RenderTarget maskTarget;
  ffglqs::RenderTarget maskBlurTarget;
  PingPongPair maskFieldPair;
  // The mask signal that the physics reads, one channel (kSignalFormat),
  // written with the mask field: side i of it with side i of maskFieldPair,
  // so the current side is this frame's signal and the other last frame's.
  // Full floats: the flow's differences of it would magnify a half float's
  // rounding.
  static constexpr GLenum kSignalFormat = GL_R32F;
  TargetPair signalPair;
  PingPongPair motionFieldPair;
  PhysicsPairs physics;
  ffglqs::RenderTarget inertiaTarget;
  InertiaScratch inertiaScratch;
  // With the motion field: the mask target (output 0) and a side of the
  // motion pair (output 1), for the draw that writes both.
  const ffglqs::MultiTarget& MaskAndMotion(int motionSide) const {
    return maskAndMotion_[motionSide & 1];
  }
  // Side `side` of the mask field pair (output 0) and of the signal pair
  // (output 1), for the draw that writes both.
  const ffglqs::MultiTarget& FieldAndSignal(int side) const { return fieldAndSignal_[side & 1]; }
  const ffglqs::RenderTarget& CurrentSignal() const {
    return signalPair.Side(maskFieldPair.CurrentIndex());
  }
  const ffglqs::RenderTarget& PreviousSignal() const {
    return signalPair.Side(maskFieldPair.CurrentIndex() ^ 1);
  }

 private:
  ffglqs::MultiTarget maskAndMotion_[2];
  ffglqs::MultiTarget fieldAndSignal_[2];
  bool CreateAll(PixelSize size, bool withMotionField, bool withInertiaTarget);

  PixelSize recorded_;
};

}  // namespace vyrfx
