/*
 * Blurs a mask in two draws of one program, horizontal then vertical, with the second target as
 * scratch, so the result ends up back in `maskTarget`.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {
namespace {

enum class Axis { Horizontal, Vertical };

void RunBlurPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                 const ffglqs::RenderTarget& source, const ffglqs::RenderTarget& target,
                 Axis axis) {
  const Vec2 texel = FieldTexelOf({source.Width(), source.Height()});
  ffglqs::PassScope pass(target, program);
  ffglqs::ScopedSamplerUnit src(0, source.Texture());
  program.Set("src", 0);
  if (axis == Axis::Horizontal) {
    program.Set("dir", texel.x, 0.f);
    program.Set("passIndex", 0.f);
  } else {
    program.Set("dir", 0.f, texel.y);
    program.Set("passIndex", 1.f);
  }
  quad.Draw();
}

}  // namespace

void RunMaskBlurPasses(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                       const ffglqs::RenderTarget& maskTarget,
                       const ffglqs::RenderTarget& maskBlurTarget) {
  RunBlurPass(program, quad, maskTarget, maskBlurTarget, Axis::Horizontal);
  // This pass reads what the first one wrote, so the order is fixed; going through the other
  // target keeps either draw from sampling the texture it renders into.
  RunBlurPass(program, quad, maskBlurTarget, maskTarget, Axis::Vertical);
}

}  // namespace vyrfx
