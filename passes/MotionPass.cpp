/*
 * Draws one motion step from the input picture and the previous motion field, which the pair's
 * scope supplies.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunMotionPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                   const FrameInput& input, const MotionSettings& settings,
                   PingPongPair& motionFieldPair) {
  const Vec2 texel = FieldTexelOf(motionFieldPair.Size());
  // Takes unit 1 for the previous side, so the picture goes on unit 0; the pair turns over on
  // return.
  PairPassScope pass(motionFieldPair, program);
  ffglqs::ScopedSamplerUnit picture(0, input.texture);
  program.Set("inputTexture", 0);
  program.Set("maxUV", input.maxUV.x, input.maxUV.y);
  program.Set("fieldTexel", texel.x, texel.y);
  program.Set("sens", settings.sens);
  program.Set("decay", settings.decay);
  quad.Draw();
}

}  // namespace vyrfx
