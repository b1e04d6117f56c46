/*
 * Draws the input picture into the mask target in a single pass that keeps no state between
 * frames.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunMaskPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, const FrameInput& input,
                 const MaskSettings& settings, const ffglqs::RenderTarget& maskTarget) {
  // The texel step comes from the target, not the picture: a 480 x 270 mask gives 1/480 and 1/270.
  const Vec2 texel = FieldTexelOf({maskTarget.Width(), maskTarget.Height()});
  ffglqs::PassScope pass(maskTarget, program);
  ffglqs::ScopedSamplerUnit picture(0, input.texture);
  program.Set("inputTexture", 0);
  program.Set("maxUV", input.maxUV.x, input.maxUV.y);
  program.Set("fieldTexel", texel.x, texel.y);
  program.Set("maskMode", settings.maskMode);
  program.Set("lumaKey", settings.lumaKey);
  quad.Draw();
}

}  // namespace vyrfx
