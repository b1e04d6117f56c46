// The pass programs of the frame, declared once. Every pass program is
// kFullscreenVS with one fragment text; the declaration table says which text,
// under which name a compile failure is reported, and when the program is
// compiled. FXBase::setupGl and cleanupGl are loops over this table, so a pass
// cannot be compiled without being released.
//
// Adding a pass: its fragment text (embedded beside the pass), one enumerator
// in Pass, one line in kPassDeclarations (PassPrograms.cpp). Programs compiled together on first
// need (a layer that is often off) get their own PassGroup: EnsureGroup
// compiles all of the group or none of it, and after a failure does not try
// again until the GL release.
#pragma once

#include <array>
#include <cstddef>

#include "plugin/Program.h"

namespace vyrfx {

enum class Pass {
  kMask,
  kBlur,
  kMaskMotion,
  kStabilise,
  kStabiliseScaled,
  kBlurSmooth,
  kPhysics,
  kInertiaReduce,
  kInertiaReduceFigure,
  kInertiaBlurX,
  kInertiaBlurY,
  kInertiaLimit3,  // taps either side of each pass
  kInertiaLimit4,
  kInertiaLimit5,
  kInertiaLimit6,
  kInertiaLimit7,
  kInertiaLimitSigned,
  kInertiaLimitFinal,
  kBlit,
  kDebrisSim,
  kDebrisAtlas,
  kDebrisBin,
  kDebrisRender,
  kCount
};

// When a group of programs is compiled.
enum class PassGroup {
  kSetup,           // in setupGl, always
  kMotionField,     // in setupGl, when the effect needs the motion field
  kGenericInertia,  // in setupGl, when the framework shifts the picture itself
  kBlit,            // on first need: a reduced render scale (the blit, the smaller stabilisation)
  kDebris,          // on first need: a debris material chosen
  kCount
};

struct PassDeclaration {
  Pass pass;
  const char* name;  // in compile and link errors
  const char* const* fragment;
  PassGroup group;
};

// What the effect's configuration asks setupGl to compile.
struct PassNeeds {
  bool motionField = false;
  bool genericInertia = false;
};

class PassPrograms {
 public:
  // Compiles the groups of setupGl that `needs` asks for. False on the first
  // failure; what was compiled stays until Release.
  bool Setup(PassNeeds needs);
  // A first-need group ready to use: compiled now if it was not, all or none.
  // False while it cannot be compiled; a failure is not retried until Release.
  bool EnsureGroup(PassGroup group);
  // Releases every program and forgets failures.
  void Release();
  // A first-need group that failed and is not tried again until Release.
  bool Failed(PassGroup group) const { return failed_[static_cast<size_t>(group)]; }
  // Compiles `pass` from `fragment` instead of its declared text from the
  // next compile on; null goes back to the declared text. A seam for tests
  // that need a compile to fail.
  void ReplaceFragment(Pass pass, const char* fragment) {
    replaced_[static_cast<size_t>(pass)] = fragment;
  }

  ffglqs::Program& operator[](Pass pass) { return programs_[static_cast<size_t>(pass)]; }

 private:
  bool CompileGroup(PassGroup group);

  std::array<ffglqs::Program, static_cast<size_t>(Pass::kCount)> programs_;
  std::array<bool, static_cast<size_t>(PassGroup::kCount)> failed_{};
  std::array<const char*, static_cast<size_t>(Pass::kCount)> replaced_{};
};

}  // namespace vyrfx
