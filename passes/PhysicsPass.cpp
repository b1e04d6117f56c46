#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunPhysicsPasses(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                      const ffglqs::RenderTarget& maskField, const PhysicsSettings& settings,
                      PhysicsPairs& physics) {
  const Vec2 texel = FieldTexelOf(physics.physPair.Size());
  const int next = physics.state.Index() ^ 1;
  // Both stages read last frame's sides; neither writes what the other reads.
  ffglqs::ScopedSamplerUnit field(0, maskField.Texture());
  ffglqs::ScopedSamplerUnit phys(1, physics.CurrentPhys().Texture());
  ffglqs::ScopedSamplerUnit spring(2, physics.CurrentSpring().Texture());
  const ffglqs::RenderTarget* const stageTargets[2] = {&physics.springPair.Side(next),
                                                       &physics.physPair.Side(next)};
  for (int stage = 0; stage < 2; ++stage) {
    PassScope pass(*stageTargets[stage], program);
    program.Set("fieldTex", 0);
    program.Set("physTex", 1);
    program.Set("physVTex", 2);
    program.Set("fieldTexel", texel.x, texel.y);
    program.Set("dt", settings.dt);
    program.Set("warm", physics.state.Warm());
    program.Set("inertia", settings.inertia);
    program.Set("stage", static_cast<float>(stage));
    quad.Draw();
  }
  physics.state.Advance();
}

}  // namespace vyrfx
