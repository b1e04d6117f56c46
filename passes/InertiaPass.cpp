#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {
namespace {

// Sigma of the low-pass, in picture heights: wide enough that the picture
// rides the body's mean movement rather than its edges' flow.
constexpr float kLowPassSigma = 0.02f;

// The fold limit. The main program's shift is Inertia x the displacement. If
// the entries of its Jacobian are at most kAlong on the diagonal (a component
// along its own axis) and kAcross off it, its determinant is at least
// min((1 - kAlong)^2 - kAcross^2, 1 - kAlong - kAcross) ~ 0.1, also where the
// dead zone or the limit flattens one direction. kInterpolation leaves room
// for the main program interpolating the unmapped field between texels. The
// slopes are per unit of the 0..1 frame coordinate of each axis, so the limit
// holds the same shift at every aspect of the picture.
constexpr float kAlong = 0.6f;
constexpr float kAcross = 0.25f;
constexpr float kInterpolation = 1.1f;
// The limit's passes along an axis: each takes the same number of taps
// either side (kReach of inertia_limit.frag.glsl), the first one texel apart,
// the second taps + 1 texels apart; together an exact reach of
// (taps + 1)^2 - 1 texels. Each axis takes the fewest taps that reach as far
// as the largest displacement needs there: at a ride grid side of at most
// 240 texels, 7 (63 texels) at the most.
constexpr int kLimitPasses = 2;
constexpr int LimitReach(int taps) { return (taps + 1) * (taps + 1) - 1; }
constexpr int kLimitMostTaps = kInertiaLimitFewestTaps + kInertiaLimitVariants - 1;
int LimitTapsFor(float reach) {
  for (int taps = kInertiaLimitFewestTaps; taps < kLimitMostTaps; ++taps)
    if (static_cast<float>(LimitReach(taps)) >= reach) return taps;
  return kLimitMostTaps;
}

// The largest mapped length of the displacement: mappedLength of
// inertia.frag.glsl at the main program's cap.
constexpr float MappedLength(float d) {
  constexpr float kPeak = kInertiaPeak, kFlat = kInertiaFlat, kRampSlope = kInertiaRampSlope;
  if (d <= kPeak) return kRampSlope * d;
  const float x = (d < kFlat ? d : kFlat) - kPeak;
  return kRampSlope * (kPeak + x) + (1.f - kRampSlope) * x * x / (2.f * (kFlat - kPeak)) +
         (d > kFlat ? d - kFlat : 0.f);
}
constexpr float kMappedLengthLimit = MappedLength(kInertiaShiftLimit);

// As many Gaussian pairs as the low-pass takes at the most (kMaxPairs of
// inertia.frag.glsl). With a sigma of 0.02 picture heights and the grid's
// sides, no picture shape needs more than about 45.
constexpr int kMaxLowPassPairs = 64;

struct Vec4 {
  float x, y, z, w;
};
Vec4 operator*(const Vec4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }

struct LowPassStep {
  Vec2 dir;     // one source texel along the blur axis
  float sigma;  // in source texels; 0: no taps
  int side;     // source texels along the blur axis
};

// What the reduction and the y blur read of the figure: the mask field and
// the physics, on units of their own, and how far the figure's hold reaches
// beyond its mask (the largest shift). The other stages read neither.
constexpr GLuint kBodyUnit = 1;
constexpr GLuint kMotionUnit = 2;
struct Body {
  GLuint maskField = 0;
  GLuint physField = 0;
  float reach = 0.f;
};

// Sets what one stage's program reads.
void SetLowPassUniforms(ffglqs::Program& program, const ffglqs::RenderTarget& source,
                        const LowPassStep& step, const Vec4& above, const Body* body,
                        const ffglqs::RenderTarget& target) {
  if (body != nullptr) {
    program.Set("body", static_cast<int>(kBodyUnit));
    program.Set("motion", static_cast<int>(kMotionUnit));
    program.Set("bodyReach", body->reach);
  }
  program.Set("src", 0);
  program.Set("dir", step.dir.x, step.dir.y);
  // Gaussian taps in pairs, each pair at the weighted mean of its two
  // texels' offsets with their summed weight; taps beyond the source's side
  // read its border texels again. Normalised here, once for every texel.
  const int pairs = std::clamp(static_cast<int>(std::ceil(1.5f * step.sigma)), 0,
                               std::min(step.side, kMaxLowPassPairs));
  const float k = -0.5f / (std::max(step.sigma, 1e-3f) * std::max(step.sigma, 1e-3f));
  std::array<float, 2 * kMaxLowPassPairs> taps{};
  float total = 1.f;
  for (int i = 0; i < pairs; ++i) {
    const float a = static_cast<float>(2 * i + 1), b = a + 1.f;
    const float wa = std::exp(k * a * a), wb = std::exp(k * b * b);
    const float w = wa + wb;
    taps[2 * i] = w > 0.f ? (a * wa + b * wb) / w : a;
    taps[2 * i + 1] = w;
    total += 2.f * w;
  }
  for (int i = 0; i < pairs; ++i) taps[2 * i + 1] /= total;
  program.Set("pairs", pairs);
  program.Set("centre", 1.f / total);
  if (pairs > 0) glUniform2fv(program.Location("pairTaps"), pairs, taps.data());
  program.Set("above", above.x, above.y, above.z, above.w);
  // The reduction: the source texels under one target texel, and bilinear
  // taps (each the mean of two by two) that cover them.
  const float ratioX = static_cast<float>(source.Width()) / static_cast<float>(target.Width());
  const float ratioY = static_cast<float>(source.Height()) / static_cast<float>(target.Height());
  glUniform2i(program.Location("taps"), std::max(1, static_cast<int>(std::lround(ratioX / 2.f))),
              std::max(1, static_cast<int>(std::lround(ratioY / 2.f))));
  program.Set("targetTexel", 1.f / static_cast<float>(target.Width()),
              1.f / static_cast<float>(target.Height()));
}

// One stage into `target`. With `corners`, the program that also works out
// the figure's mean draws over the target's first two texels after it, in
// the same pass: nothing reads the target in between, so the renderer draws
// both at once.
void LowPassDraw(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                 const ffglqs::RenderTarget& source, const LowPassStep& step,
                 const Vec4& above, const Body* body, const ffglqs::RenderTarget& target,
                 ffglqs::Program* corners = nullptr) {
  ffglqs::PassScope pass(target, program);
  ffglqs::ScopedSamplerUnit unit(0, source.Texture());
  std::optional<ffglqs::ScopedSamplerUnit> bodyUnit, motionUnit;
  if (body != nullptr) {
    bodyUnit.emplace(kBodyUnit, body->maskField);
    motionUnit.emplace(kMotionUnit, body->physField);
  }
  SetLowPassUniforms(program, source, step, above, body, target);
  quad.Draw();
  if (corners == nullptr) return;
  ffglqs::ScopedProgram cornersBound(corners->Id());
  SetLowPassUniforms(*corners, source, step, above, body, target);
  ffglqs::ScopedViewport cornerTexels(0, 0, std::min<GLsizei>(2, target.Width()), 1);
  quad.Draw();
}

enum class Finish { kNone, kSigned, kDisplacement };

struct LimitStep {
  float sense;     // -1 spread, 1 shave
  Finish finish;   // after the axis's last pass
  int axisX, axisY;
  Vec4 cost;       // per texel along the axis
  int taps;        // either side, in each pass
};

// One axis of the spread or the shave, ping-ponging between the two grid
// targets: an even number of passes, so it ends where it began, or in `last`
// when there is one.
void LimitAlong(const InertiaPrograms& programs, const ffglqs::ScreenQuad& quad,
                const InertiaScratch& scratch, const LimitStep& step, const Vec4& above,
                const Vec4& below, const ffglqs::RenderTarget* last = nullptr) {
  ffglqs::Program& passes =
      *programs.limit[static_cast<size_t>(step.taps - kInertiaLimitFewestTaps)];
  ffglqs::Program& finishing = step.finish == Finish::kSigned         ? programs.limitSigned
                               : step.finish == Finish::kDisplacement ? programs.limitFinal
                                                                      : passes;
  int stride = 1;
  for (int k = 0; k < kLimitPasses; ++k, stride *= step.taps + 1) {
    const bool axisDone = k + 1 == kLimitPasses;
    ffglqs::Program& program = axisDone ? finishing : passes;
    ffglqs::PassScope pass(axisDone && last != nullptr ? *last : scratch.grid[(k + 1) & 1],
                           program);
    ffglqs::ScopedSamplerUnit unit(0, scratch.grid[k & 1].Texture());
    const Vec4 c = step.cost * static_cast<float>(stride);
    program.Set("src", 0);
    glUniform2i(program.Location("stride"), step.axisX * stride, step.axisY * stride);
    program.Set("cost", c.x, c.y, c.z, c.w);
    program.Set("sense", step.sense);
    if (&program != &passes) glUniform1i(program.Location("taps"), step.taps);
    program.Set("above", above.x, above.y, above.z, above.w);
    program.Set("below", below.x, below.y, below.z, below.w);
    quad.Draw();
  }
}
static_assert(kLimitPasses % 2 == 0, "each axis of the limit ends in grid[0]");

}  // namespace

void RunInertiaPasses(const InertiaPrograms& programs,
                      const ffglqs::ScreenQuad& quad, const ffglqs::RenderTarget& physField,
                      const ffglqs::RenderTarget& maskField, float inertia,
                      const InertiaScratch& scratch, const ffglqs::RenderTarget& inertiaTarget) {
  // Everything works on the ride grid (half the field, at most 240 texels a
  // side), `inertiaTarget` too: the low-passed field is smooth at that scale,
  // and the main program interpolates the result like the field. The
  // Gaussian's sigma in grid texels along each axis, from its sigma in
  // (square) field texels.
  const ffglqs::RenderTarget& grid = scratch.grid[0];
  const Vec2 gridTexel = FieldTexelOf({grid.Width(), grid.Height()});
  const float sigmaField = kLowPassSigma * static_cast<float>(physField.Height());
  const float sigmaX = sigmaField * static_cast<float>(grid.Width()) / static_cast<float>(physField.Width());
  const float sigmaY = sigmaField * static_cast<float>(grid.Height()) / static_cast<float>(physField.Height());
  // Largest slopes of the mapped displacement per unit of the 0..1 frame
  // coordinate, then per grid texel: channels r, g (x) and b, a (y).
  const float scale = 1.f / (kInterpolation * std::max(inertia, 1e-3f));
  const Vec4 costX = Vec4{kAlong, kAlong, kAcross, kAcross} * (scale * gridTexel.x);
  const Vec4 costY = Vec4{kAcross, kAcross, kAlong, kAlong} * (scale * gridTexel.y);
  // The values the limit works on: a spread of values from 0 up to the
  // largest mapped displacement, a shave of those from one texel's cost below
  // 0 up. A value reaches as far as it is above the lowest one, over the cost
  // of a texel; each axis takes as many taps as that needs, so the limit is
  // exact, and where the most taps fall short (never at grid sides up to 240
  // texels and Inertia up to 2) the values are held below what they reach.
  Vec4 spreadAbove{}, shaveAbove{}, shaveBelow{};
  const float* cx = &costX.x;
  const float* cy = &costY.x;
  float* sa = &spreadAbove.x;
  float* ha = &shaveAbove.x;
  float* hb = &shaveBelow.x;
  float reachX = 0.f, reachY = 0.f;
  for (int c = 0; c < 4; ++c) {
    hb[c] = std::max(cx[c], cy[c]);
    sa[c] = kMappedLengthLimit + hb[c];
    reachX = std::max(reachX, sa[c] / cx[c]);
    reachY = std::max(reachY, sa[c] / cy[c]);
  }
  const int tapsX = LimitTapsFor(reachX), tapsY = LimitTapsFor(reachY);
  for (int c = 0; c < 4; ++c) {
    sa[c] = std::min({sa[c], static_cast<float>(LimitReach(tapsX)) * cx[c],
                      static_cast<float>(LimitReach(tapsY)) * cy[c]});
    ha[c] = std::max(0.f, sa[c] - hb[c]);
  }

  const Body body{maskField.Texture(), physField.Texture(), kInertiaShiftLimit * inertia};
  LowPassDraw(programs.reduce, quad, physField, {{0.f, 0.f}, 0.f, 1}, spreadAbove, &body,
              scratch.grid[0], &programs.reduceFigure);
  LowPassDraw(programs.blurX, quad, scratch.grid[0], {{gridTexel.x, 0.f}, sigmaX, grid.Width()},
              spreadAbove, nullptr, scratch.grid[1]);
  LowPassDraw(programs.blurY, quad, scratch.grid[1], {{0.f, gridTexel.y}, sigmaY, grid.Height()},
              spreadAbove, &body, scratch.grid[0]);
  const LimitStep steps[] = {{-1.f, Finish::kNone, 1, 0, costX, tapsX},
                             {-1.f, Finish::kSigned, 0, 1, costY, tapsY},
                             {1.f, Finish::kNone, 1, 0, costX, tapsX},
                             {1.f, Finish::kDisplacement, 0, 1, costY, tapsY}};
  for (const LimitStep& step : steps)
    LimitAlong(programs, quad, scratch, step, shaveAbove, shaveBelow,
               step.finish == Finish::kDisplacement ? &inertiaTarget : nullptr);
}

}  // namespace vyrfx
