#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {
namespace {

enum class Axis { Horizontal, Vertical };

void SetBlurUniforms(ffglqs::Program& program, const ffglqs::RenderTarget& source, Axis axis) {
  const Vec2 texel = FieldTexelOf({source.Width(), source.Height()});
  program.Set("src", 0);
  if (axis == Axis::Horizontal) {
    program.Set("dir", texel.x, 0.f);
    program.Set("passIndex", 0.f);
  } else {
    program.Set("dir", 0.f, texel.y);
    program.Set("passIndex", 1.f);
  }
}

}  // namespace

void RunMaskBlurPasses(ffglqs::Program& blur, ffglqs::Program& blurSmooth,
                       const ffglqs::ScreenQuad& quad, const ffglqs::RenderTarget& maskTarget,
                       const ffglqs::RenderTarget& maskBlurTarget, float amin,
                       PingPongPair& maskFieldPair) {
  {
    ffglqs::PassScope pass(maskBlurTarget, blur);
    ffglqs::ScopedSamplerUnit src(0, maskTarget.Texture());
    SetBlurUniforms(blur, maskTarget, Axis::Horizontal);
    quad.Draw();
  }
  PairPassScope pass(maskFieldPair, blurSmooth);
  ffglqs::ScopedSamplerUnit src(0, maskBlurTarget.Texture());
  SetBlurUniforms(blurSmooth, maskBlurTarget, Axis::Vertical);
  blurSmooth.Set("amin", amin);
  quad.Draw();
}

}  // namespace vyrfx
