/*
 * Draws the host texture into the stabilised pair's next side, with the current side bound as the
 * previous picture.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunStabilisePass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, GLuint hostTexture,
                      float amin, PingPongPair& stabilisedPair) {
  PairPassScope pass(stabilisedPair, program);
  ffglqs::ScopedSamplerUnit input(0, hostTexture);
  program.Set("inputTexture", 0);
  program.Set("amin", amin);
  quad.Draw();
}

}  // namespace vyrfx
