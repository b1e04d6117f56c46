/*
 * Draws the quad into the host's framebuffer with the source texture on unit 0, where the `src`
 * sampler reads it.
 */
#include "passes/Passes.h"
#include "plugin/GlScoped.h"

namespace vyrfx {

void RunBlitPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, GLuint source,
                 GLuint hostFramebuffer) {
  ffglqs::ScopedFramebuffer host(hostFramebuffer);
  ffglqs::ScopedProgram bound(program.Id());
  ffglqs::ScopedSamplerUnit src(0, source);
  program.Set("src", 0);
  quad.Draw();
}

}  // namespace vyrfx
