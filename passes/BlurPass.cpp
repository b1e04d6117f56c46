/*
 * Blurs the mask one axis per pass: horizontally into an intermediate target, then vertically,
 * with a second program, into the side of the field pair that is not current.
 */
#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {
namespace {

enum class Axis { Horizontal, Vertical };

void SetBlurUniforms(ffglqs::Program& program, Axis axis) {
  program.Set("src", 0);
  program.Set("passIndex", axis == Axis::Horizontal ? 0.f : 1.f);
}

}  // namespace

void RunMaskBlurPasses(ffglqs::Program& blur, ffglqs::Program& blurSmooth,
                       const ffglqs::ScreenQuad& quad, float amin, FieldTargets& fields) {
  {
    // The enclosing block ends this pass before the next one samples the target drawn here.
    ffglqs::PassScope pass(fields.maskBlurTarget, blur);
    ffglqs::ScopedSamplerUnit src(0, fields.maskTarget.Texture());
    SetBlurUniforms(blur, Axis::Horizontal);
    quad.Draw();
  }
  PingPongPair& maskFieldPair = fields.maskFieldPair;
  // The index flips between the two sides: 0 ^ 1 is 1, 1 ^ 1 is 0.
  PairPassScope pass(maskFieldPair, fields.FieldAndSignal(maskFieldPair.CurrentIndex() ^ 1),
                     blurSmooth);
  ffglqs::ScopedSamplerUnit src(0, fields.maskBlurTarget.Texture());
  SetBlurUniforms(blurSmooth, Axis::Vertical);
  blurSmooth.Set("amin", amin);
  quad.Draw();
}

}  // namespace vyrfx
