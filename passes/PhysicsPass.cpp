/*
 * Advances the inertia field by one step in a single draw: it binds the mask field, its two
 * signals and the current sides of both physics pairs, draws into the framebuffer of the other
 * sides, then turns both pairs over.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunPhysicsPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                    const ffglqs::RenderTarget& maskField, const MaskSignal& signal,
                    const PhysicsSettings& settings, PhysicsPairs& physics) {
  const Vec2 texel = FieldTexelOf(physics.Size());
  // Reads last frame's sides of both pairs, writes the other sides of both.
  ffglqs::ScopedSamplerUnit field(0, maskField.Texture());
  ffglqs::ScopedSamplerUnit phys(1, physics.CurrentPhys().Texture());
  ffglqs::ScopedSamplerUnit spring(2, physics.CurrentSpring().Texture());
  ffglqs::ScopedSamplerUnit signalNow(3, signal.now.Texture());
  ffglqs::ScopedSamplerUnit signalBefore(4, signal.before.Texture());
  {
    // With index 0 the draw samples side 0 and writes side 1, so it never reads a texture it is
    // writing; the later Advance makes side 1 current.
    ffglqs::PassScope pass(physics.BothSides(physics.state.Index() ^ 1), program);
    program.Set("fieldTex", 0);
    program.Set("physTex", 1);
    program.Set("physVTex", 2);
    program.Set("signalNowTex", 3);
    program.Set("signalBeforeTex", 4);
    program.Set("fieldTexel", texel.x, texel.y);
    program.Set("dt", settings.dt);
    program.Set("warm", physics.state.Warm());
    program.Set("inertia", settings.inertia);
    quad.Draw();
  }
  physics.state.Advance();
}

}  // namespace vyrfx
