#include <algorithm>
#include <cmath>

#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {
namespace {

// Sigma of the low-pass, in picture heights: the spread of the nine-tap
// spiral of radius 0.04 that it replaces.
constexpr float kLowPassSigma = 0.02f;

// The fold limit. The main program's shift is Inertia x the displacement; if
// every entry of its Jacobian is at most kEntry, its determinant is at least
// min((1 - kEntry)^2 - kEntry^2, 1 - 2 kEntry) = 0.1, also where the dead zone
// or the limit flattens one direction. kInterpolation leaves room for the
// main program interpolating the unmapped field between texels.
constexpr float kEntry = 0.45f;
constexpr float kInterpolation = 1.25f;
// Taps either side in each limit pass, and their spacing in the second.
constexpr int kLimitTaps = 9;
constexpr int kLimitStride = kLimitTaps + 1;
constexpr float kLimitReach = static_cast<float>(kLimitTaps * kLimitStride + kLimitTaps);

void LowPassAlong(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                  const ffglqs::RenderTarget& source, Vec2 step, float stage,
                  const ffglqs::RenderTarget& target, float sigma, float above, float below) {
  PassScope pass(target, program);
  ffglqs::ScopedSamplerUnit unit(0, source.Texture());
  program.Set("src", 0);
  program.Set("dir", step.x, step.y);
  program.Set("sigma", sigma);
  program.Set("pairs", static_cast<int>(std::ceil(1.5f * sigma)));
  program.Set("stage", stage);
  program.Set("above", above);
  program.Set("below", below);
  quad.Draw();
}

void LimitAlong(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                const ffglqs::RenderTarget& source, Vec2 step, float cost, bool last,
                const ffglqs::RenderTarget& target) {
  PassScope pass(target, program);
  ffglqs::ScopedSamplerUnit unit(0, source.Texture());
  program.Set("src", 0);
  program.Set("dir", step.x, step.y);
  program.Set("cost", cost);
  program.Set("last", last ? 1.f : 0.f);
  quad.Draw();
}

}  // namespace

void RunInertiaPasses(ffglqs::Program& lowPass, ffglqs::Program& limit,
                      const ffglqs::ScreenQuad& quad, const ffglqs::RenderTarget& physField,
                      float inertia, const ffglqs::RenderTarget& work,
                      const ffglqs::RenderTarget& inertiaTarget) {
  const Vec2 texel = FieldTexelOf({physField.Width(), physField.Height()});
  const float sigma = kLowPassSigma * static_cast<float>(physField.Height());
  // Largest slope of the mapped displacement per unit of the 0..1 frame
  // coordinate, then per texel along each axis.
  const float slope = kEntry / (kInterpolation * std::max(inertia, 1e-3f));
  const float costX = slope * texel.x;
  const float costY = slope * texel.y;
  const float below = std::max(costX, costY);
  const float above = std::max(0.f, std::min(costX, costY) * kLimitReach - below);

  LowPassAlong(lowPass, quad, physField, {texel.x, 0.f}, 0.f, work, sigma, above, below);
  LowPassAlong(lowPass, quad, work, {0.f, texel.y}, 1.f, inertiaTarget, sigma, above, below);
  const float stride = static_cast<float>(kLimitStride);
  LimitAlong(limit, quad, inertiaTarget, {texel.x, 0.f}, costX, false, work);
  LimitAlong(limit, quad, work, {texel.x * stride, 0.f}, costX * stride, false, inertiaTarget);
  LimitAlong(limit, quad, inertiaTarget, {0.f, texel.y}, costY, false, work);
  LimitAlong(limit, quad, work, {0.f, texel.y * stride}, costY * stride, true, inertiaTarget);
}

}  // namespace vyrfx
