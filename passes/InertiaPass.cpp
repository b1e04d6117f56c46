#include <algorithm>
#include <cmath>

#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {
namespace {

// Sigma of the low-pass, in picture heights: the spread of the nine-tap
// spiral of radius 0.04 that it replaces.
constexpr float kLowPassSigma = 0.02f;

// The fold limit. The main program's shift is Inertia x the displacement. If
// the entries of its Jacobian are at most kAlong on the diagonal (a component
// along its own axis) and kAcross off it, its determinant is at least
// min((1 - kAlong)^2 - kAcross^2, 1 - kAlong - kAcross) ~ 0.1, also where the
// dead zone or the limit flattens one direction. kInterpolation leaves room
// for the main program interpolating the unmapped field between texels.
constexpr float kAlong = 0.6f;
constexpr float kAcross = 0.25f;
constexpr float kInterpolation = 1.1f;
// Taps either side in each limit pass, and their spacing in the second.
constexpr int kLimitTaps = 7;
constexpr int kLimitStride = kLimitTaps + 1;
constexpr float kLimitReach = static_cast<float>(kLimitTaps * kLimitStride + kLimitTaps);

struct Vec4 {
  float x, y, z, w;
};
Vec4 operator*(const Vec4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }

struct LowPassStep {
  float stage;
  Vec2 dir;     // one texel along the blur axis
  float sigma;  // 0: no taps
};

void LowPassDraw(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                 const ffglqs::RenderTarget& source, const LowPassStep& step,
                 const Vec4& above, const ffglqs::RenderTarget& target) {
  ffglqs::PassScope pass(target, program);
  ffglqs::ScopedSamplerUnit unit(0, source.Texture());
  program.Set("src", 0);
  program.Set("dir", step.dir.x, step.dir.y);
  program.Set("sigma", std::max(step.sigma, 1e-3f));
  program.Set("pairs", static_cast<int>(std::ceil(1.5f * step.sigma)));
  program.Set("stage", step.stage);
  program.Set("above", above.x, above.y, above.z, above.w);
  quad.Draw();
}

struct LimitStep {
  float sense;     // -1 spread, 1 shave
  float finish;    // 1: to signed components after the spread
  int axisX, axisY;
  Vec4 cost;       // per texel along the axis
};

// One axis of the spread or the shave on the two half-size targets: taps one
// texel apart from half[0] into half[1], then eight apart back.
void LimitAlong(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                const InertiaScratch& scratch, const LimitStep& step, const Vec4& above,
                const Vec4& below) {
  const auto draw = [&](const ffglqs::RenderTarget& source, const ffglqs::RenderTarget& target,
                        int stride, float finish) {
    ffglqs::PassScope pass(target, program);
    ffglqs::ScopedSamplerUnit unit(0, source.Texture());
    const Vec4 c = step.cost * static_cast<float>(stride);
    program.Set("src", 0);
    glUniform2i(program.Location("stride"), step.axisX * stride, step.axisY * stride);
    program.Set("cost", c.x, c.y, c.z, c.w);
    program.Set("sense", step.sense);
    program.Set("finish", finish);
    program.Set("above", above.x, above.y, above.z, above.w);
    program.Set("below", below.x, below.y, below.z, below.w);
    quad.Draw();
  };
  draw(scratch.half[0], scratch.half[1], 1, 0.f);
  draw(scratch.half[1], scratch.half[0], kLimitStride, step.finish);
}

}  // namespace

void RunInertiaPasses(ffglqs::Program& lowPass, ffglqs::Program& limit,
                      const ffglqs::ScreenQuad& quad, const ffglqs::RenderTarget& physField,
                      float inertia, const InertiaScratch& scratch,
                      const ffglqs::RenderTarget& inertiaTarget) {
  const Vec2 texel = FieldTexelOf({physField.Width(), physField.Height()});
  const float sigma = kLowPassSigma * static_cast<float>(physField.Height());
  // The limit works at half the field's size (the low-passed field is smooth
  // at that scale); the main program interpolates it like the field. Largest
  // slopes of the mapped displacement per unit of the 0..1 frame coordinate,
  // then per half-size texel: channels r, g (x) and b, a (y).
  const Vec2 halfTexel =
      FieldTexelOf({scratch.half[0].Width(), scratch.half[0].Height()});
  const float scale = 1.f / (kInterpolation * std::max(inertia, 1e-3f));
  const Vec4 costX = Vec4{kAlong, kAlong, kAcross, kAcross} * (scale * halfTexel.x);
  const Vec4 costY = Vec4{kAcross, kAcross, kAlong, kAlong} * (scale * halfTexel.y);
  // What the reach handles: a spread of values from 0 up, a shave of values
  // from one texel's cost below 0 up.
  Vec4 spreadAbove{}, shaveAbove{}, shaveBelow{};
  const float* cx = &costX.x;
  const float* cy = &costY.x;
  float* sa = &spreadAbove.x;
  float* ha = &shaveAbove.x;
  float* hb = &shaveBelow.x;
  for (int c = 0; c < 4; ++c) {
    sa[c] = std::min(cx[c], cy[c]) * kLimitReach;
    hb[c] = std::max(cx[c], cy[c]);
    ha[c] = std::max(0.f, sa[c] - hb[c]);
  }

  LowPassDraw(lowPass, quad, physField, {0.f, {texel.x, 0.f}, sigma}, spreadAbove, scratch.full);
  LowPassDraw(lowPass, quad, scratch.full, {1.f, {0.f, texel.y}, sigma}, spreadAbove,
              scratch.half[0]);
  LimitAlong(limit, quad, scratch, {-1.f, 0.f, 1, 0, costX}, shaveAbove, shaveBelow);
  LimitAlong(limit, quad, scratch, {-1.f, 1.f, 0, 1, costY}, shaveAbove, shaveBelow);
  LimitAlong(limit, quad, scratch, {1.f, 0.f, 1, 0, costX}, shaveAbove, shaveBelow);
  LimitAlong(limit, quad, scratch, {1.f, 0.f, 0, 1, costY}, shaveAbove, shaveBelow);
  LowPassDraw(lowPass, quad, scratch.half[0], {2.f, {0.f, 0.f}, 0.f}, spreadAbove, inertiaTarget);
}

}  // namespace vyrfx
