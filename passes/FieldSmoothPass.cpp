/*
 * Draws one smoothing step into the field pair, with the blurred mask on unit 0 and `amin` handed
 * to the program unchanged.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunFieldSmoothPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                        const ffglqs::RenderTarget& blurredMask, float amin,
                        PingPongPair& maskFieldPair) {
  PairPassScope pass(maskFieldPair, program);
  ffglqs::ScopedSamplerUnit current(0, blurredMask.Texture());
  program.Set("curTex", 0);
  program.Set("amin", amin);
  quad.Draw();
}

}  // namespace vyrfx
