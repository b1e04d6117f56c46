/*
 * Compiles and releases the frame's shader programs by walking one constexpr table that ties each
 * pass to its fragment text, error name and group. Setup and EnsureGroup both go through
 * CompileGroup, which skips programs that are already valid, so repeated calls compile only what
 * is absent. They differ on failure: Setup keeps what it compiled and records nothing, while
 * EnsureGroup drops the whole group and sets a flag that only Release clears.
 */
#include "fx/PassPrograms.h"

#include "debris/DebrisShaders.h"
#include "passes/PassShaders.h"

namespace vyrfx {

namespace {

// One line per pass, in the order of Pass.
constexpr std::array<PassDeclaration, static_cast<size_t>(Pass::kCount)> kPassDeclarations = {{
    {Pass::kMask, "mask", &kMaskFS, PassGroup::kSetup},
    {Pass::kBlur, "blur", &kBlurFS, PassGroup::kSetup},
    {Pass::kMaskMotion, "mask and motion", &kMaskMotionFS, PassGroup::kMotionField},
    {Pass::kStabilise, "stabilise", &kStabiliseFS, PassGroup::kSetup},
    {Pass::kStabiliseScaled, "stabilise, scaled", &kStabiliseScaledFS, PassGroup::kBlit},
    {Pass::kBlurSmooth, "vertical blur and smoothing", &kBlurSmoothFS, PassGroup::kSetup},
    {Pass::kPhysics, "physics", &kPhysicsFS, PassGroup::kSetup},
    {Pass::kInertiaReduce, "inertia reduction", &kInertiaReduceFS, PassGroup::kGenericInertia},
    {Pass::kInertiaReduceFigure, "inertia reduction, figure", &kInertiaReduceFigureFS,
     PassGroup::kGenericInertia},
    {Pass::kInertiaBlurX, "inertia blur x", &kInertiaBlurXFS, PassGroup::kGenericInertia},
    {Pass::kInertiaBlurY, "inertia blur y", &kInertiaBlurYFS, PassGroup::kGenericInertia},
    {Pass::kInertiaLimit3, "inertia limit, 3 taps", &kInertiaLimitTapsFS[0], PassGroup::kGenericInertia},
    {Pass::kInertiaLimit4, "inertia limit, 4 taps", &kInertiaLimitTapsFS[1], PassGroup::kGenericInertia},
    {Pass::kInertiaLimit5, "inertia limit, 5 taps", &kInertiaLimitTapsFS[2], PassGroup::kGenericInertia},
    {Pass::kInertiaLimit6, "inertia limit, 6 taps", &kInertiaLimitTapsFS[3], PassGroup::kGenericInertia},
    {Pass::kInertiaLimit7, "inertia limit, 7 taps", &kInertiaLimitTapsFS[4], PassGroup::kGenericInertia},
    {Pass::kInertiaLimitSigned, "inertia limit, to signed components", &kInertiaLimitSignedFS,
     PassGroup::kGenericInertia},
    {Pass::kInertiaLimitFinal, "inertia limit, to the displacement", &kInertiaLimitFinalFS,
     PassGroup::kGenericInertia},
    {Pass::kBlit, "blit", &kBlitFS, PassGroup::kBlit},
    {Pass::kDebrisSim, "debris simulation", &kDebrisSimFS, PassGroup::kDebris},
    {Pass::kDebrisAtlas, "debris atlas", &kDebrisAtlasFS, PassGroup::kDebris},
    {Pass::kDebrisBin, "debris binning", &kDebrisBinFS, PassGroup::kDebris},
    {Pass::kDebrisRender, "debris drawing", &kDebrisRenderFS, PassGroup::kDebris},
}};

// The pass value doubles as the index into programs_ and replaced_. The array size is fixed at
// Pass::kCount, so a forgotten line leaves a zeroed last entry whose pass reads as kMask (0); with
// 23 passes, index 22 then holds 0 and the build stops.
constexpr bool DeclaredInOrder() {
  for (size_t i = 0; i < kPassDeclarations.size(); ++i)
    if (static_cast<size_t>(kPassDeclarations[i].pass) != i) return false;
  return true;
}
static_assert(DeclaredInOrder(), "kPassDeclarations lists every pass once, in the order of Pass");

}  // namespace

bool PassPrograms::CompileGroup(PassGroup group) {
  for (const PassDeclaration& declaration : kPassDeclarations) {
    if (declaration.group != group) continue;
    ffglqs::Program& program = (*this)[declaration.pass];
    // A replacement has no effect on a program that is still valid, because the check below skips
    // it; it is used once the program has been released.
    const char* const replaced = replaced_[static_cast<size_t>(declaration.pass)];
    if (!program.IsValid() &&
        !program.Compile(kFullscreenVS, replaced != nullptr ? replaced : *declaration.fragment,
                         declaration.name))
      return false;
  }
  return true;
}

bool PassPrograms::Setup(PassNeeds needs) {
  // The && chain stops at the first group that fails. kBlit and kDebris are left to EnsureGroup.
  return CompileGroup(PassGroup::kSetup) &&
         (!needs.motionField || CompileGroup(PassGroup::kMotionField)) &&
         (!needs.genericInertia || CompileGroup(PassGroup::kGenericInertia));
}

bool PassPrograms::EnsureGroup(PassGroup group) {
  bool& failed = failed_[static_cast<size_t>(group)];
  // Tested before compiling, so a broken shader costs one attempt and not one per call.
  if (failed) return false;
  if (CompileGroup(group)) return true;
  // All or none: a group that is half there is of no use to its layer.
  for (const PassDeclaration& declaration : kPassDeclarations)
    if (declaration.group == group) (*this)[declaration.pass].Release();
  failed = true;
  return false;
}

void PassPrograms::Release() {
  for (ffglqs::Program& program : programs_) program.Release();
  // Clearing the flags lets EnsureGroup try again with the next context. replaced_ is left alone,
  // so a replaced fragment outlives the release.
  failed_.fill(false);
}

}  // namespace vyrfx
