/*
 * Draws the mask from the input picture, either alone into a given target or together with motion
 * into the pair's side that is not current. Both passes take their keying uniforms from one
 * helper, so the same settings reach either program.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

namespace {

// Called once the pass scope has the program in place and the picture is on unit 0. The size is
// the target's, not the input's, so fieldTexel steps over the mask's own grid.
void SetMaskUniforms(ffglqs::Program& program, const FrameInput& input, const MaskSettings& settings,
                     PixelSize size) {
  const Vec2 texel = FieldTexelOf(size);
  program.Set("inputTexture", 0);
  program.Set("maxUV", input.maxUV.x, input.maxUV.y);
  program.Set("fieldTexel", texel.x, texel.y);
  program.Set("maskMode", settings.maskMode);
  program.Set("lumaKey", settings.lumaKey);
}

}  // namespace

void RunMaskPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, const FrameInput& input,
                 const MaskSettings& settings, const ffglqs::RenderTarget& maskTarget) {
  ffglqs::PassScope pass(maskTarget, program);
  ffglqs::ScopedSamplerUnit picture(0, input.texture);
  SetMaskUniforms(program, input, settings, {maskTarget.Width(), maskTarget.Height()});
  quad.Draw();
}

void RunMaskMotionPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                       const FrameInput& input, const MaskSettings& mask,
                       const MotionSettings& motion, FieldTargets& fields) {
  PingPongPair& pair = fields.motionFieldPair;
  // With side 0 current this draws into side 1, and the other way round.
  PairPassScope pass(pair, fields.MaskAndMotion(pair.CurrentIndex() ^ 1), program);
  ffglqs::ScopedSamplerUnit picture(0, input.texture);
  SetMaskUniforms(program, input, mask, pair.Size());
  program.Set("sens", motion.sens);
  program.Set("decay", motion.decay);
  quad.Draw();
}

}  // namespace vyrfx
