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
                       const ffglqs::ScreenQuad& quad, const ffglqs::RenderTarget& maskTarget,
                       const ffglqs::RenderTarget& maskBlurTarget, float amin,
                       PingPongPair& maskFieldPair) {
  {
    ffglqs::PassScope pass(maskBlurTarget, blur);
    ffglqs::ScopedSamplerUnit src(0, maskTarget.Texture());
    SetBlurUniforms(blur, Axis::Horizontal);
    quad.Draw();
  }
  PairPassScope pass(maskFieldPair, blurSmooth);
  ffglqs::ScopedSamplerUnit src(0, maskBlurTarget.Texture());
  SetBlurUniforms(blurSmooth, Axis::Vertical);
  blurSmooth.Set("amin", amin);
  quad.Draw();
}

}  // namespace vyrfx
