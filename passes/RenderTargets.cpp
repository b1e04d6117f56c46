/*
 * Allocates, clears and releases the GPU targets that the passes draw into. FieldTargets::Ensure
 * drives it: a new field size releases the whole set, CreateAll rebuilds it, and the size is
 * recorded only on success. Creation stops at the first failure, and the caller that started it
 * releases what was already made.
 */
#include "passes/RenderTargets.h"

#include "plugin/GlScoped.h"

namespace vyrfx {
namespace {

// glClear ignores the viewport, so none is set here, but it obeys the scissor test and the colour
// mask.
void ClearToTransparent(const ffglqs::RenderTarget& target) {
  ffglqs::ScopedFramebuffer bound(target.Framebuffer());
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

bool TargetPair::Create(GLsizei width, GLsizei height, GLenum internalFormat) {
  Release();
  // The second side is tried only if the first was made; when it fails, the Release below frees
  // the first.
  if (side_[0].Create(width, height, internalFormat) &&
      side_[1].Create(width, height, internalFormat))
    return true;
  Release();
  return false;
}

void TargetPair::Release() {
  side_[0].Release();
  side_[1].Release();
}

void TargetPair::Clear() const {
  ClearToTransparent(side_[0]);
  ClearToTransparent(side_[1]);
}

bool PingPongPair::Ensure(PixelSize size, GLenum internalFormat) {
  // A match leaves contents, index and warm-up alone, so history survives. Side 0's format stands
  // for both, as they are made together.
  if (Exists() && Size() == size && targets_.Side(0).Format() == internalFormat) return true;
  return Create(size, internalFormat);
}

bool PingPongPair::Create(PixelSize size, GLenum internalFormat) {
  // The index keeps its value, since both sides are equally new; `warm` stays 0 until two Advance
  // calls have passed.
  state_.RestartWarmUp();
  return targets_.Create(size.width, size.height, internalFormat);
}

bool PhysicsPairs::Create(PixelSize size, GLenum internalFormat) {
  Release();
  state.RestartWarmUp();
  if (!physPair.Create(size.width, size.height, internalFormat) ||
      !springPair.Create(size.width, size.height, internalFormat)) {
    Release();
    return false;
  }
  for (int side = 0; side < 2; ++side) {
    // The array order sets the draw's outputs, so it must agree with the fragment stage's.
    const ffglqs::RenderTarget* const outputs[2] = {&springPair.Side(side), &physPair.Side(side)};
    if (!bothSides_[side].Create(outputs, 2)) {
      Release();
      return false;
    }
  }
  // Zero velocity and displacement: the picture sits still until the body's
  // motion has been measured.
  physPair.Clear();
  springPair.Clear();
  return true;
}

void PhysicsPairs::Release() {
  bothSides_[0].Release();
  bothSides_[1].Release();
  physPair.Release();
  springPair.Release();
}

bool PhysicsPairs::Exists() const {
  return physPair.Exists() && springPair.Exists() && bothSides_[0].Exists() &&
         bothSides_[1].Exists();
}

FieldTargets::Result FieldTargets::Ensure(PixelSize fieldSize, bool withMotionField,
                                          bool withInertiaTarget) {
  // The flags count only when the set is remade: at an unchanged size, other flags still give
  // Ready. The existence tests stop a 0 x 0 request from matching a released set.
  if (fieldSize == recorded_ && maskTarget.Exists() && maskBlurTarget.Exists())
    return Result::Ready;
  Release();
  if (!CreateAll(fieldSize, withMotionField, withInertiaTarget)) {
    Release();
    return Result::Failed;
  }
  // Recorded only now that every target of the enabled features exists.
  recorded_ = fieldSize;
  return Result::Remade;
}

// On failure this leaves a partial set for Ensure to release. Each framebuffer is made after the
// targets it joins.
bool FieldTargets::CreateAll(PixelSize size, bool withMotionField, bool withInertiaTarget) {
  constexpr GLenum kFormat = GL_RGBA16F;
  if (!maskTarget.Create(size.width, size.height, kFormat)) return false;
  if (!maskBlurTarget.Create(size.width, size.height, kFormat)) return false;
  if (!maskFieldPair.Create(size, kFormat)) return false;
  if (!signalPair.Create(size.width, size.height, kSignalFormat)) return false;
  for (int side = 0; side < 2; ++side) {
    const ffglqs::RenderTarget* const both[] = {&maskFieldPair.Side(side), &signalPair.Side(side)};
    if (!fieldAndSignal_[side].Create(both, 2)) return false;
  }
  if (withMotionField) {
    // The first frames of motion must read "nothing moved", not stale memory.
    if (!motionFieldPair.Create(size, kFormat)) return false;
    motionFieldPair.Clear();
    for (int side = 0; side < 2; ++side) {
      // Both framebuffers share the single mask target; only the motion side alternates.
      const ffglqs::RenderTarget* const both[] = {&maskTarget, &motionFieldPair.Side(side)};
      if (!maskAndMotion_[side].Create(both, 2)) return false;
    }
  }
  if (!physics.Create(size, kFormat)) return false;
  if (withInertiaTarget) {
    // A 480 x 270 field gets a 240 x 135 grid.
    const PixelSize grid = RideGridFor(size);
    if (!inertiaTarget.Create(grid.width, grid.height, kFormat)) return false;
    ClearToTransparent(inertiaTarget);
    // The scratch targets are not cleared, so a pass must write them before it reads them.
    for (ffglqs::RenderTarget& target : inertiaScratch.grid)
      if (!target.Create(grid.width, grid.height, kFormat)) return false;
  }
  return true;
}

// Also runs before the first creation and on a half-built set, so it covers targets that were
// never made.
void FieldTargets::Release() {
  maskTarget.Release();
  maskBlurTarget.Release();
  maskFieldPair.Release();
  for (ffglqs::MultiTarget& both : fieldAndSignal_) both.Release();
  signalPair.Release();
  for (ffglqs::MultiTarget& both : maskAndMotion_) both.Release();
  motionFieldPair.Release();
  physics.Release();
  inertiaTarget.Release();
  for (ffglqs::RenderTarget& target : inertiaScratch.grid) target.Release();
  recorded_ = PixelSize{};
}

}  // namespace vyrfx
