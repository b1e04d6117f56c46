// The common shader library, the guarded maths and the main wrapper, run on
// a real GL context: each fragment of a one-row float target evaluates one
// case (chosen by gl_FragCoord.x), and the row is read back and compared with
// references computed here on the CPU.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blob/PIXA_Lumiweave.h"
#include "fx/FXBase.h"
#include "fx/ShaderAssembly.h"
#include "host/VyrHost.h"
#include "plugin/Effect.h"
#include "plugin/GlslDefines.h"
#include "plugin/Program.h"
#include "plugin/ScreenQuad.h"
#include "tests/support/GlObjects.h"
#include "tests/support/SharedContext.h"

namespace {

using Vec4 = std::array<float, 4>;

// ---------------------------------------------------------------------------
// CPU references, in single precision and in the shader's order of operations

float Fract(float x) { return x - std::floor(x); }

// The seed is folded into 0..1 first, so the multiplications that follow stay below about 2360 (2
// x 34.33 squared) before the last Fract. The three assignments depend on each other's results;
// regrouping them changes the rounding, which the final Fract makes visible.
float Hash11(float p) {
  p = Fract(p * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  return Fract(p);
}

// x and z are seeded from the same px with the same factor, so they start equal, and y alone
// carries py. The value d is a dot product of q with its own rotated components plus 33.33; adding
// it to all three components mixes both coordinates into each. The final product can reach roughly
// 21600, where a float keeps few fractional bits.
float Hash21(float px, float py) {
  float qx = Fract(px * 0.1031f), qy = Fract(py * 0.1031f), qz = Fract(px * 0.1031f);
  const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
  qx += d;
  qy += d;
  qz += d;
  return Fract((qx + qy) * qz);
}

// Working vector of the two multi-channel hashes. Hash22 and Hash32 replace it as a whole, so the
// new x, y and z are all computed from the old ones.
struct Q3 {
  float x, y, z;
};

// Shared first step of Hash22 and Hash32. The three factors differ slightly, so x and z diverge
// although both come from px, unlike the seeds in Hash21.
Q3 HashSeed(float px, float py) {
  return {Fract(px * 0.1031f), Fract(py * 0.1030f), Fract(px * 0.0973f)};
}

// The offset d pairs x with y, y with z and z with x. The last two channels are zero because the
// matching GLSL expression pads its vec2 result with zeros, and ExpectCases compares four
// channels.
Vec4 Hash22(float px, float py) {
  Q3 q = HashSeed(px, py);
  const float d = q.x * (q.y + 33.33f) + q.y * (q.z + 33.33f) + q.z * (q.x + 33.33f);
  q = {q.x + d, q.y + d, q.z + d};
  return {Fract((q.x + q.y) * q.z), Fract((q.x + q.z) * q.y), 0.f, 0.f};
}

// Not Hash22 with a channel added: the offset d pairs x with y, y with x and z with itself. The
// two hashes therefore give different first channels for the same point, and folding them into one
// helper would change the reference.
Vec4 Hash32(float px, float py) {
  Q3 q = HashSeed(px, py);
  const float d = q.x * (q.y + 33.33f) + q.y * (q.x + 33.33f) + q.z * (q.z + 33.33f);
  q = {q.x + d, q.y + d, q.z + d};
  return {Fract((q.x + q.y) * q.z), Fract((q.x + q.z) * q.y), Fract((q.y + q.z) * q.x), 0.f};
}

// Written as two products rather than a + (b - a) * t, so that t = 1 returns b exactly and the
// rounding follows the same form as GLSL's mix. t is not clamped: Make3D passes 1.18 to the vector
// version on purpose.
float Mix(float a, float b, float t) { return a * (1.f - t) + b * t; }

// Hashes the four integer corners around the point and blends them, first along x and then along
// y. The cubic weights have zero slope at the cell borders; px = 2.5 gives ix = 2, fx = 0.5 and ux
// = 0.25 x 2 = 0.5. Flooring rather than truncating keeps fx in 0..1 for negative coordinates too.
float ValueNoise(float px, float py) {
  const float ix = std::floor(px), iy = std::floor(py);
  const float fx = px - ix, fy = py - iy;
  const float ux = fx * fx * (3.f - 2.f * fx), uy = fy * fy * (3.f - 2.f * fy);
  const float a = Hash21(ix, iy), b = Hash21(ix + 1.f, iy);
  const float c = Hash21(ix, iy + 1.f), d = Hash21(ix + 1.f, iy + 1.f);
  return Mix(Mix(a, b, ux), Mix(c, d, ux), uy);
}

// Sums five octaves of ValueNoise, halving the weight and roughly doubling the frequency each
// time. The rotation by 0.5 radians and the shift by 11.7 keep the lattices of successive octaves
// from lining up, and they carry the later octaves to much larger coordinates than the input.
float Fbm2(float px, float py) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  float sum = 0.f, amp = 0.5f;
  for (int k = 0; k < 5; ++k) {
    sum += amp * ValueNoise(px, py);
    // Both rotated coordinates have to be taken before px is overwritten, otherwise ry would mix
    // the new x with the old y.
    const float rx = c * px - s * py, ry = s * px + c * py;
    px = rx * 2.03f + 11.7f;
    py = ry * 2.03f + 11.7f;
    amp *= 0.5f;
  }
  // The weights 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125 add up to 0.96875, so this division brings
  // the sum back to 0..1. A different octave count needs a different divisor.
  return sum / 0.96875f;
}

// The plain formula without the guard for equal edges, so callers must pass a different from b.
// Reversed edges do work: for edges 1 and 0 and x = 0.25, t is 0.75 and the result 0.84375, the
// value SafeMathGuards expects from the shader.
float Smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}

// The weights add up to 1, so a grey keeps its value. Make3D relies on that when it uses this grey
// as the centre of its saturation step, and the mask test when it predicts the luma key.
float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// The relief functions on a field that is linear in uv, where linear filtering
// reproduces the field exactly (away from the border).
struct V3 {
  // Plain storage with no alignment or padding rules; the operators below work per component, as
  // they do on a GLSL vec3, so that the reference formulas can be read side by side with shader
  // code.
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
// Adds the scalar to all three components. The relief formulas use it for ambient terms such as
// the + 0.4f in Make3D.
V3 operator+(V3 a, float k) { return {a.x + k, a.y + k, a.z + k}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Falls back to the +z axis for a vector too short to have a direction, which is what
// SafeMathGuards expects of the shader's vec3 normalize. Without the test a zero vector would
// divide by zero and spread NaN through the lighting.
V3 Normalize(V3 v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 1e-20f ? v * (1.f / l) : V3{0.f, 0.f, 1.f};
}
V3 MixV(V3 a, V3 b, float t) { return a * (1.f - t) + b * t; }
// Same floor of 1e-30 under the base that the guarded pow is expected to have. A zero base with a
// positive exponent such as 1.6 underflows to 0, which is how the rim and highlight terms vanish;
// a zero exponent gives 1.
float Pow(float x, float y) { return std::pow(std::max(x, 1e-30f), y); }
float Clamp01(float x) { return std::clamp(x, 0.f, 1.f); }

Vec4 TiltedField(float u, float v) {
  return {0.2f + 0.6f * u, 0.3f + 0.5f * v, 0.1f + 0.7f * u + 0.1f * v, 0.5f + 0.3f * u - 0.2f * v};
}

// Raw differences between samples four texels apart, not divided by that distance. The weights in
// Vol3D and Make3D are matched to this scale, so dividing here would flatten the relief.
struct ReliefGradients {
  float gB[2], gL[2], gM[2];
  Vec4 centre;
};

// The same plane falling the other way, so that lights on both sides count.
Vec4 MirroredField(float u, float v) { return TiltedField(1.f - u, v); }

using Field = Vec4 (*)(float u, float v);

// Takes central differences two texels to either side. With TiltedField and a texel of 1/16, e is
// 0.125 and the body slope in u is 0.65 x 0.7 = 0.455, so gB[0] is 0.25 x 0.455 = 0.11375. Callers
// must stay far enough from the border that none of the four samples is clamped.
ReliefGradients Gradients(Field field, float u, float v, float texel) {
  const float e = 2.f * texel;
  const Vec4 c = field(u, v), px = field(u + e, v), nx = field(u - e, v);
  const Vec4 py = field(u, v + e), ny = field(u, v - e);
  // The height that is lit is a blend of two mask channels, 65 % of b and 35 % of g.
  auto body = [](const Vec4& f) { return 0.65f * f[2] + 0.35f * f[1]; };
  ReliefGradients g;
  g.gB[0] = body(px) - body(nx);
  g.gB[1] = body(py) - body(ny);
  // Decided by the centre sample alone: below 0.2 in the first channel the luma gradient is
  // dropped entirely, while the body and mask gradients still count.
  const bool inside = c[0] >= 0.2f;
  g.gL[0] = inside ? px[3] - nx[3] : 0.f;
  g.gL[1] = inside ? py[3] - ny[3] : 0.f;
  g.gM[0] = px[0] - nx[0];
  g.gM[1] = py[0] - ny[0];
  g.centre = c;
  return g;
}

// CPU counterpart of vol3D: turns the field's slopes into a normal, relights the colour and blends
// it back by amount and mask. The formula is normalised so that a flat field with a full body
// value returns col unchanged. Amounts up to and including 0.001 return col without touching the
// field, which the tests check with zero tolerance.
V3 Vol3D(Field field, V3 col, float u, float v, float amt, float texel) {
  if (amt <= 0.001f) return col;
  const ReliefGradients g = Gradients(field, u, v, texel);
  // The normal leans away from rising ground, hence the minus signs. On TiltedField with a texel
  // of 1/16 the sums are 7 x 0.11375 + 1.2 x 0.15 + 1.8 x 0.075 = 1.111 in x and 7 x 0.06 - 1.8 x
  // 0.05 = 0.33 in y, so the vector before normalising is (-1.111, -0.33, 1).
  const V3 N = Normalize({-(7.f * g.gB[0] + 1.2f * g.gM[0] + 1.8f * g.gL[0]),
                          -(7.f * g.gB[1] + 1.2f * g.gM[1] + 1.8f * g.gL[1]), 1.f});
  const V3 Ld = Normalize({-0.45f, 0.55f, 0.7f});
  const V3 H = Normalize(Ld + V3{0.f, 0.f, 1.f});
  // The diffuse and highlight values of a surface that faces the viewer, N = (0, 0, 1). Dividing
  // by the first and subtracting the second below makes such a surface come out with dif = 1 and
  // spc = 0.
  const float flatD = 0.3f + Ld.z, flatS = Pow(H.z, 40.f);
  const float dif = (0.3f + Clamp01(Dot(N, Ld))) / flatD;
  // Zero where the surface faces the viewer, growing as N tips over; it lights the steep flanks.
  const float rim = Pow(1.f - Clamp01(N.z), 1.6f);
  const float spc = std::max(Pow(Clamp01(Dot(N, H)), 40.f) - flatS, 0.f);
  const float b = g.centre[2];
  // Darkens where the body channel is low: b = 0 gives 0.55, b = 0.3 gives 0.55 + 0.45 x 0.5 =
  // 0.775, and from b = 0.6 on there is no darkening.
  const float ao = b > 0.98f ? 1.f : 0.55f + 0.45f * Smoothstep(0.f, 0.6f, b);
  // The rim is tinted by 60 % of the colour plus 0.4 of white, so even a black surface gets a
  // visible edge; the highlight is pure white. Nothing is clamped here, so the result may exceed
  // 1.
  const V3 lit =
      col * (dif * ao) + (col * 0.6f + 0.4f) * (rim * 0.7f) + V3{1, 1, 1} * (spc * 0.55f);
  // The mask sum r + 0.5 g fades the effect in between 0.02 and 0.25. Outside the person both are
  // 0, the weight is 0 and the input colour comes through whatever the amount.
  return MixV(col, lit, amt * Smoothstep(0.02f, 0.25f, g.centre[0] + 0.5f * g.centre[1]));
}

// make3DPM without the rim tube (edge 0), with a constant body velocity.
Vec4 Make3D(Field field, const Vec4& fx, float u, float v, float relief, float shadow, float bodyX,
            float bodyY, float texel) {
  // Unlike Vol3D, this shading uses the body and luma slopes and leaves gM aside. The relief
  // factor scales the slopes themselves, so at relief 0 the normal points straight at the viewer.
  const ReliefGradients g = Gradients(field, u, v, texel);
  const V3 N = Normalize({-(7.5f * g.gB[0] + 2.2f * g.gL[0]) * relief,
                          -(7.5f * g.gB[1] + 2.2f * g.gL[1]) * relief, 1.f});
  // fx is premultiplied, while lighting needs the straight colour. At or below an alpha of 1e-4
  // the division is skipped and black is used; the result is multiplied by alpha again further
  // down, so that black does not show.
  const V3 c = fx[3] > 1e-4f ? V3{fx[0], fx[1], fx[2]} * (1.f / fx[3]) : V3{0, 0, 0};
  const float cm = std::max(c.x, std::max(c.y, c.z));
  // The colour scaled until its largest channel is 1, used to tint the fresnel rim. Near black has
  // no usable hue, and white takes its place.
  const V3 hueC = cm > 1e-3f ? c * (1.f / cm) : V3{1, 1, 1};
  // The body velocity gets the same gain of 1.6 that FieldSampling expects in bodyVelP, but no
  // aspect factor here.
  const float bvx = bodyX * 1.6f, bvy = bodyY * 1.6f;
  // The key light shifts against the movement. The velocity (0.5, -0.4) used by the test becomes
  // (0.8, -0.64), so the direction before normalising is (-0.85, 0.94, 0.62) instead of (-0.45,
  // 0.62, 0.62); a missing or flipped velocity term therefore shows in the comparison.
  const V3 Lk = Normalize({-0.45f - 0.5f * bvx, 0.62f - 0.5f * bvy, 0.62f});
  const V3 Lr = Normalize({0.75f, 0.25f, -0.35f});
  const V3 Lf = Normalize({0.5f, -0.3f, 0.8f});
  const float dk = std::max(Dot(N, Lk), 0.f), df = std::max(Dot(N, Lf), 0.f);
  // Wrapped lighting: the term reaches 0 when the dot product is -0.55 rather than 0, and 1 when
  // it is 1, so the back light creeps round onto surfaces that face slightly away from it.
  const float wrapR = Clamp01((Dot(N, Lr) + 0.55f) / 1.55f);
  const float fres = Pow(1.f - std::max(N.z, 0.f), 2.5f);
  const V3 Hk = Normalize(Lk + V3{0, 0, 1});
  // Two highlights from the same half vector: exponent 110 gives a tight glint, 14 a wide sheen.
  // The final sum weights them 0.95 and 0.18.
  const float coat = Pow(std::max(Dot(N, Hk), 0.f), 110.f);
  const float broad = Pow(std::max(Dot(N, Hk), 0.f), 14.f);
  const float ao = Mix(0.55f, 1.f, Smoothstep(0.45f, 0.92f, g.centre[2]));
  V3 lit = c * (V3{1.f, 0.96f, 0.9f} * dk + V3{0.75f, 0.85f, 1.f} * (df * 0.28f) + 0.4f) * ao +
           V3{1.f, 0.97f, 0.92f} * (0.95f * coat + 0.18f * broad) +
           MixV(V3{0.65f, 0.8f, 1.f}, hueC, 0.65f) * (fres * wrapR * 0.9f);
  // Exponential tone curve: the light sum is not negative and has no upper limit, and this maps it
  // into 0..1, for example 1 to 1 - exp(-1.7) = 0.817. It has to run before the saturation step,
  // which works on the compressed values.
  lit = {1.f - std::exp(-1.7f * lit.x), 1.f - std::exp(-1.7f * lit.y),
         1.f - std::exp(-1.7f * lit.z)};
  const float grey = Luma(lit.x, lit.y, lit.z);
  // A blend factor above 1 extrapolates away from grey and so raises the saturation: with a grey
  // of 0.5, a channel at 0.6 moves to 0.618. Channels may leave 0..1 slightly, and the reference
  // does not clamp them.
  lit = MixV(V3{grey, grey, grey}, lit, 1.18f);
  // Relief 0 keeps the input colour, 0.5 blends in 55 % of the lit colour, and from about 0.91
  // upwards the lit colour replaces it. The product with alpha restores premultiplied form.
  const V3 r = MixV(c, lit, Clamp01(1.1f * relief)) * fx[3];
  // Two samples of the body channel, up and to the left of the point, so the shadow falls down and
  // to the right: a wide soft part and a close contact part. Their full weights add up to 0.55 +
  // 0.35 = 0.9.
  const float sh = 0.55f * Smoothstep(0.05f, 0.55f, field(u - 0.02f, v + 0.032f)[2]) +
                   0.35f * Smoothstep(0.3f, 0.6f, field(u - 0.004f, v + 0.006f)[2]);
  // The uncovered share 1 - alpha enters twice: once in the shadow's own opacity and once more
  // when the shadow is laid under the colour. With a full shadow and alpha 0.5 that is 0.9 x 0.5 =
  // 0.45, then 0.5 + 0.45 x 0.5 = 0.725.
  const float shadowAlpha = std::clamp(sh * shadow, 0.f, 0.9f) * (1.f - fx[3]);
  return {r.x, r.y, r.z, fx[3] + shadowAlpha * (1.f - fx[3])};
}

// A float as a GLSL literal that reads back as the same float.
std::string Lit(float v) {
  // Nine significant digits are enough for a float to survive the trip through text. The longest
  // result, with sign, point and exponent, fits easily into 32 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  // A whole number prints without a point, and GLSL would read 2 as an int, so it becomes 2.0.
  // Text with a point or an exponent is a float already; the n keeps the suffix off "nan" and
  // "inf".
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// ---------------------------------------------------------------------------
// Cases: one GLSL vec4 expression per fragment

struct Case {
  // Pasted unchanged after a return in the generated shader, so it may call library functions,
  // guarded maths and helpers passed to Check, but must have type vec4.
  std::string expr;  // a vec4 expression
  Vec4 expected;
  // Absolute and inclusive, applied to each channel. Zero demands exact equality and is used where
  // the shader should hand its input straight through.
  float tolerance = 1e-5f;
  bool circular = false;  // values in 0..1 that wrap (hashes)
};

// A function `vec4 evalCase(int i)` returning case i's expression.
std::string EvalCaseFunction(const std::vector<Case>& cases) {
  // Builds a chain of tests on the column index. Case 0 becomes "if (i == 0) return ...;" and so
  // on; an index without a case falls through to zero.
  std::string f = "vec4 evalCase(int i)\n{\n";
  for (size_t k = 0; k < cases.size(); ++k)
    f += "    if (i == " + std::to_string(k) + ") return " + cases[k].expr + ";\n";
  return f + "    return vec4(0.0);\n}\n";
}

void ExpectCases(const std::vector<Case>& cases, const std::vector<Vec4>& got) {
  // Run returns an empty row when the program does not compile. Stopping here avoids indexing past
  // its end and leaves that failure as the first one reported.
  ASSERT_EQ(got.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    for (int ch = 0; ch < 4; ++ch) {
      float error = std::fabs(got[k][ch] - c.expected[ch]);
      // Near the wrap, 0.999 and 0.001 are neighbours: the plain difference is 0.998, the distance
      // round the circle 0.002.
      if (c.circular) error = std::min(error, 1.f - error);
      EXPECT_TRUE(error <= c.tolerance)  // also false for NaN
          << c.expr << " channel " << ch << ": got " << got[k][ch] << ", expected "
          << c.expected[ch];
    }
  }
}

// The effect base with the parameters that the library and the wrapper read,
// so that test programs start with the real fragment header.
class ParameterHost : public ffglqs::Effect {
 public:
  // The names and defaults match the uniforms that Run sets before a draw. BuildFragmentText turns
  // the parameters into uniform declarations, so a parameter missing here would leave library code
  // referring to an undeclared name.
  ParameterHost() {
    AddRangeParam("Studio_3D", 0.f, 0.f, 1.f);
    AddRangeParam("Inertia", 1.f, 0.f, 2.f);
    AddOptionParam("Scope", {"Full Frame", "Person"}, 1);
    AddOptionParam("Mask_Source", {"Alpha (VyrAlpha)", "Luma Key"}, 0);
    AddRangeParam("Luma_Key", 0.12f, 0.f, 1.f);
  }

 protected:
  // Does nothing because the tests draw with Run; this object serves to build fragment texts.
  ffgl::FFResult render(const ffgl::ProcessOpenGL&) override { return ffgl::kSuccess; }
};

// The texture units of the samplers that the library, the header and the
// wrapper declare.
enum Unit { kInput, kMask, kMotion, kPhys, kInertia, kUnitCount };
// In the same order as the Unit enum: Run assigns entry i to texture unit i, so a new sampler
// needs a place in both lists.
const char* const kSamplerNames[kUnitCount] = {"inputTexture", "maskField", "motionField",
                                               "physField", "inertiaField"};

// A colour no case can produce: whatever still shows it was never drawn.
constexpr Vec4 kDecoy = {-7.25f, 13.5f, -21.75f, 42.f};

class GlslLibraryTest : public ::testing::Test {
 public:
  // The context loads the GL entry points as it is made.
  static void SetUpTestSuite() { context_ = vyrtest::SharedContext(&error_); }

 protected:
  // Puts the shared context into a known state before every test, so that one test cannot inherit
  // bindings from another. When no context is available the assertion stops the test here, and
  // TearDown returns early for the same reason.
  void SetUp() override {
    ASSERT_TRUE(context_) << error_;
    ASSERT_TRUE(context_->makeCurrent());
    vyrhost::applyHostGlState(HostState());
    ASSERT_TRUE(quad_.Initialise());
    // Gives each sampler a defined texture of zeros. A test then sets just the fields it is about
    // and can count on zeros from the rest.
    for (int unit = 0; unit < kUnitCount; ++unit)
      SetTexture(Unit(unit), 1, 1, {0.f, 0.f, 0.f, 0.f});
  }

  // Deletes this test's own objects first and then compares the GL state with the one SetUp
  // applied. Each deviation becomes a separate failure, charged to the test that caused it.
  void TearDown() override {
    if (!context_) return;
    quad_.Release();
    for (GLuint& texture : textures_) {
      if (texture != 0) glDeleteTextures(1, &texture);
      texture = 0;
    }
    for (const std::string& problem : vyrhost::checkGlState(HostState())) ADD_FAILURE() << problem;
  }

  // One description serves three purposes: SetUp applies it, TearDown checks against it, and Run
  // restores its framebuffer and viewport after drawing. A changed value therefore stays
  // consistent across them.
  static vyrhost::HostGlState HostState() {
    vyrhost::HostGlState state;
    state.viewport[2] = 64;
    state.viewport[3] = 64;
    return state;
  }

  // Replaces the texture bound to `unit` while the cases run: RGBA32F, w x h
  // texels given bottom row first.
  void SetTexture(Unit unit, int w, int h, const std::vector<float>& rgba,
                  GLint filter = GL_NEAREST) {
    // glTexImage2D reads w x h x 4 floats from the pointer without knowing the vector's length, so
    // a short vector would be read past its end.
    ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4);
    if (textures_[unit] != 0) glDeleteTextures(1, &textures_[unit]);
    glGenTextures(1, &textures_[unit]);
    glBindTexture(GL_TEXTURE_2D, textures_[unit]);
    // A float format keeps negative values and values above 1, which velocities and decoy texels
    // need; a normalised format would clamp them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    // The default minification filter expects mipmaps, which are not created here; without this
    // setting the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // A w x h texture of one colour.
  void SetUniformTexture(Unit unit, const Vec4& colour, int w = 4, int h = 4) {
    std::vector<float> texels;
    for (int k = 0; k < w * h; ++k) texels.insert(texels.end(), colour.begin(), colour.end());
    SetTexture(unit, w, h, texels);
  }

  // A 16 x 16 mask field filled by `at`(texel centre in uv), linearly filtered
  // like the real one.
  void SetMaskField(const std::function<Vec4(float, float)>& at) {
    // Fills rows from the bottom up at texel centres, the first at 0.5 / 16 = 0.03125. Linear
    // filtering then reproduces an affine function exactly between the outermost centres, up to
    // rounding; nearer the border the clamped edge flattens it.
    std::vector<float> texels;
    for (int y = 0; y < kFieldSize; ++y) {
      for (int x = 0; x < kFieldSize; ++x) {
        const Vec4 v = at((x + 0.5f) / kFieldSize, (y + 0.5f) / kFieldSize);
        texels.insert(texels.end(), v.begin(), v.end());
      }
    }
    SetTexture(kMask, kFieldSize, kFieldSize, texels, GL_LINEAR);
  }

  // A program text with the library and `functions`, which define evalCase.
  std::string LibraryProgram(const std::string& functions) const {
    // gl_FragCoord.x is k + 0.5 in column k, and the conversion to int cuts it down to k, the
    // index of the case.
    const std::string main = "void main() { fragColor = evalCase(int(gl_FragCoord.x)); }\n";
    // The guard functions come before the library because GLSL needs a declaration before its use.
    // The library, the test functions and main go through RewriteSafeMath, which is why a case
    // that writes plain pow or sqrt exercises the guarded version; the text of the guards
    // themselves is left as it is.
    return host_.BuildFragmentText(
        vyrfx::ProgramHeader(false, true) + vyrfx::kSafeMathGLSL +
        vyrfx::RewriteSafeMath(vyrfx::kCommonLibraryGLSL + functions + main));
  }

  // Draws `fragmentText` into a width x 1 RGBA32F target that was cleared to
  // the decoy and returns the row. Uniforms start at neutral values;
  // `uniforms` may change them with the program bound.
  std::vector<Vec4> Run(const std::string& fragmentText, int width,
                        const std::function<void(ffglqs::Program&)>& uniforms = {}) {
    // Compiles, draws one row and reads it back, then undoes its GL changes so that several runs
    // can follow each other in one test. A compile error is reported here and yields an empty row,
    // so callers assert the size before indexing.
    ffglqs::Program program;
    if (!program.Compile(ffglqs::kEffectVertexShader, fragmentText)) {
      ADD_FAILURE() << "the test program does not compile (log on standard output)";
      return {};
    }

    GLuint colour = 0, framebuffer = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    // A float target stores results outside 0..1 unclamped, so wrong values can be seen in full.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, 1);
    glClearColor(kDecoy[0], kDecoy[1], kDecoy[2], kDecoy[3]);
    glClear(GL_COLOR_BUFFER_BIT);

    // glUniform calls act on the program in use, so this has to come before the Set calls and
    // before the caller's callback.
    glUseProgram(program.Id());
    program.Set("resolution", 640.f, 360.f);
    program.Set("time", 0.f);
    program.Set("maxUV", 1.f, 1.f);
    // One step of the 16 x 16 mask made by SetMaskField. The CPU reference is given the same 1/16,
    // and the two must agree for the gradients to match.
    program.Set("fieldTexel", 1.f / kFieldSize, 1.f / kFieldSize);
    program.Set("Studio_3D", 0.f);
    program.Set("Inertia", 1.f);
    program.Set("Scope", 1.f);
    program.Set("Mask_Source", 0.f);
    program.Set("Luma_Key", 0.12f);
    program.Set("fxInertiaPre", 0.f);
    // A sampler uniform holds the number of a texture unit, so setting the uniform and binding the
    // texture to that unit belong together.
    for (int unit = 0; unit < kUnitCount; ++unit) {
      program.Set(kSamplerNames[unit], unit);
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, textures_[unit]);
    }
    glActiveTexture(GL_TEXTURE0);
    // Runs after the neutral values, so whatever a test sets here wins, including resolution and
    // maxUV.
    if (uniforms) uniforms(program);
    quad_.Draw();

    std::vector<Vec4> row(static_cast<size_t>(width));
    // Reads from the framebuffer that is still bound, and so has to happen before the host's
    // framebuffer is restored.
    glReadPixels(0, 0, width, 1, GL_RGBA, GL_FLOAT, row.data());

    // Counts down so that the loop ends with unit 0 active, as it was before the draw.
    for (int unit = kUnitCount - 1; unit >= 0; --unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
    const vyrhost::HostGlState host = HostState();
    // Returns to the host's framebuffer, viewport and a zero clear colour before the temporary
    // objects go, so that the state check in TearDown passes.
    glBindFramebuffer(GL_FRAMEBUFFER, host.drawFramebuffer);
    glViewport(host.viewport[0], host.viewport[1], host.viewport[2], host.viewport[3]);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &colour);
    program.Release();

    // The comparison is exact, which works because the decoy's values are representable in binary
    // without rounding. It guards against a draw that covers too little and leaves cleared texels
    // to be compared as results.
    for (const Vec4& v : row) EXPECT_NE(v, kDecoy) << "a fragment was not drawn";
    return row;
  }

  // Runs the cases through the library and checks them.
  void Check(const std::vector<Case>& cases,
             const std::function<void(ffglqs::Program&)>& uniforms = {},
             const std::string& helpers = "") {
    // The target is as wide as the list of cases, so case k lands in column k. Helpers go in front
    // of evalCase because the expressions call them.
    const std::vector<Vec4> got = Run(LibraryProgram(helpers + EvalCaseFunction(cases)),
                                      static_cast<int>(cases.size()), uniforms);
    ExpectCases(cases, got);
  }

  // Also the source of fieldTexel in Run and of the texel size in the relief test; changing it
  // moves the sampling points of the gradients in both shader and reference.
  static constexpr int kFieldSize = 16;
  // Shared by the tests and not deleted here; null when no context could be made, with the reason
  // in error_.
  static vyrhost::GlContext* context_;
  static std::string error_;
  ParameterHost host_;
  ffglqs::ScreenQuad quad_;
  // Zero marks a unit without a texture; SetTexture and TearDown test for it before deleting.
  GLuint textures_[kUnitCount] = {};
};

vyrhost::GlContext* GlslLibraryTest::context_ = nullptr;
std::string GlslLibraryTest::error_;

// A dome over the middle of the frame, falling to zero at a distance of 0.4:
// the same height in r, g and b, and a luma with ripples.
Vec4 Dome(float u, float v) {
  // Height by distance from the centre: 1 in the middle, 1 - 2.5 x 0.15 = 0.625 at (0.35, 0.5),
  // and 0 at (0.05, 0.05), where the distance of about 0.64 is clamped. The relief tests use these
  // points as flank and outside.
  const float h = std::clamp(1.f - 2.5f * std::hypot(u - 0.5f, v - 0.5f), 0.f, 1.f);
  return {h, h, h, 0.4f + 0.3f * std::sin(20.f * u) * std::cos(14.f * v)};
}

// ---------------------------------------------------------------------------
// Hashes and noise

TEST_F(GlslLibraryTest, HashesMatchTheCpuReference) {
  // fract() of values near 10^4 (see NoiseRanges): a few float steps of slack,
  // while a wrong formula lands anywhere in 0..1.
  constexpr float kHashTolerance = 1e-2f;
  // Covers zero, whole lattice points, fractions, negative coordinates, where fract must floor
  // instead of truncating, and larger values, where little precision is left.
  const float points[][2] = {{0.f, 0.f},     {1.f, 0.f},      {0.5f, 2.25f},      {-3.7f, 12.1f},
                             {17.3f, -4.9f}, {123.4f, 56.7f}, {-250.25f, 1000.5f}};
  std::vector<Case> cases;
  for (const auto& p : points) {
    const std::string v = "vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ")";
    const float h11 = Hash11(p[0]);
    cases.push_back(
        {"vec4(hash11(" + Lit(p[0]) + "))", {h11, h11, h11, h11}, kHashTolerance, true});
    const float h21 = Hash21(p[0], p[1]);
    cases.push_back({"vec4(hash21(" + v + "))", {h21, h21, h21, h21}, kHashTolerance, true});
    cases.push_back(
        {"vec4(hash22(" + v + "), 0.0, 0.0)", Hash22(p[0], p[1]), kHashTolerance, true});
    cases.push_back({"vec4(hash32(" + v + "), 0.0)", Hash32(p[0], p[1]), kHashTolerance, true});
  }
  Check(cases);
}

TEST_F(GlslLibraryTest, NoiseRanges) {
  // Column i: a point on a 32 x 32 grid; vnoise, fbm2, fbm3 and snoise there.
  constexpr int kCount = 1024;
  // Supplies its own evalCase instead of a list of cases, because 1024 points follow one formula.
  // The grid steps by 0.37 from 0.1 to 11.57, so points fall at varied places within the noise
  // cells.
  const std::string functions =
      "vec2 gridPoint(int i) { return vec2(float(i % 32), float(i / 32)) * 0.37 + 0.1; }\n"
      "vec4 evalCase(int i)\n"
      "{\n"
      "    vec2 p = gridPoint(i);\n"
      "    vec3 q = vec3(p, 0.5 * p.x - 0.3 * p.y);\n"
      "    return vec4(vnoise(p), fbm2(p), fbm3(q), snoise(q));\n"
      "}\n";
  const std::vector<Vec4> got = Run(LibraryProgram(functions), kCount);
  ASSERT_EQ(got.size(), static_cast<size_t>(kCount));

  float lowest[4] = {1e9f, 1e9f, 1e9f, 1e9f}, highest[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
  double fbm3Sum = 0.0, fbm3Squares = 0.0;
  int vnoiseOff = 0, fbm2Off = 0;  // points further than 0.01 from the CPU
  float vnoiseWorst = 0.f, fbm2Worst = 0.f;
  for (int i = 0; i < kCount; ++i) {
    // Must repeat gridPoint in the shader text: column i maps to x = i % 32 and y = i / 32 in
    // integer arithmetic.
    const float px = static_cast<float>(i % 32) * 0.37f + 0.1f;
    const float py = static_cast<float>(i / 32) * 0.37f + 0.1f;
    const float vnoiseError = std::fabs(got[i][0] - ValueNoise(px, py));
    const float fbm2Error = std::fabs(got[i][1] - Fbm2(px, py));
    // Written as a negated comparison so that NaN, for which every comparison is false, counts as
    // a point that is off.
    vnoiseOff += !(vnoiseError <= 1e-2f);
    fbm2Off += !(fbm2Error <= 1e-2f);
    vnoiseWorst = std::max(vnoiseWorst, vnoiseError);
    fbm2Worst = std::max(fbm2Worst, fbm2Error);
    for (int ch = 0; ch < 4; ++ch) {
      lowest[ch] = std::min(lowest[ch], got[i][ch]);
      highest[ch] = std::max(highest[ch], got[i][ch]);
    }
    // Summed in double so that rounding over 1024 terms does not blur the mean and the variance
    // taken from their difference below.
    fbm3Sum += got[i][2];
    fbm3Squares += static_cast<double>(got[i][2]) * got[i][2];
  }
  // The hashes end in fract() of values near 10^4, where one float step is
  // about 1e-3: a last-bit difference in the GPU's arithmetic moves a hash by
  // a few thousandths, and a lattice value right at the wrap can even jump
  // between about 0 and about 1. vnoise stays close everywhere; fbm2, which
  // reaches far larger lattice coordinates, may show a few such jumps.
  EXPECT_EQ(vnoiseOff, 0) << "worst difference " << vnoiseWorst;
  // kCount / 100 is 10 in integer division, so up to ten of the 1024 points may jump at the wrap.
  EXPECT_LE(fbm2Off, kCount / 100) << "worst difference " << fbm2Worst;
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(ch == 0 ? "vnoise" : ch == 1 ? "fbm2" : "fbm3");
    EXPECT_GE(lowest[ch], 0.f);
    EXPECT_LE(highest[ch], 1.f);
    EXPECT_GT(highest[ch] - lowest[ch], 0.3f) << "the noise barely varies";
  }
  // snoise is signed, unlike the three channels checked above. The bounds allow a slight overshoot
  // past 1, and the next two checks demand real swings to both sides, so a constant output fails.
  EXPECT_GE(lowest[3], -1.05f);
  EXPECT_LE(highest[3], 1.05f);
  EXPECT_LT(lowest[3], -0.3f);
  EXPECT_GT(highest[3], 0.3f);
  const double mean = fbm3Sum / kCount;
  EXPECT_NEAR(mean, 0.5, 0.1);
  // Mean of the squares minus the square of the mean is the variance; comparing it with 0.05
  // squared demands a standard deviation above 0.05.
  EXPECT_GT(fbm3Squares / kCount - mean * mean, 0.05 * 0.05) << "fbm3 is nearly constant";
}

// ---------------------------------------------------------------------------
// Guarded maths

TEST_F(GlslLibraryTest, SafeMathGuards) {
  // About -69.08, and -99.66 for the base-2 value: what a guarded logarithm should give for zero
  // or negative input when the argument is raised to 1e-30.
  const float log1e30 = std::log(1e-30f);
  const float log2of1e30 = std::log2(1e-30f);
  const float mid = Smoothstep(0.5f, 0.9f, 0.7f);
  // Several expectations follow from the floor of 1e-30: squaring it underflows to 0, the exponent
  // 0 gives 1, and the exponent -1 gives 1e30, which the case scales by 1e-30 to get back to 1.
  // Vector overloads appear beside the scalar ones because each is a separate GLSL function.
  const std::vector<Case> cases = {
      // pow of a non-positive base behaves as a base of 1e-30.
      {"vec4(pow(-2.0, 2.0), pow(0.0, 2.0), pow(0.0, 0.0), pow(-1.0, 0.0))", {0, 0, 1, 1}},
      {"vec4(pow(vec3(-1.0, 0.0, 4.0), vec3(2.0, 0.0, 0.5)), pow(2.0, 3.0))", {0, 1, 2, 8}, 1e-5f},
      {"vec4(pow(0.0, -1.0) * 1e-30, pow(vec2(-3.0), vec2(3.0)), 0.0)", {1, 0, 0, 0}, 1e-4f},
      {"vec4(pow(vec4(-1.0, 0.0, 1.0, 9.0), vec4(1.0, 1.0, 5.0, 0.5)))", {0, 0, 1, 3}, 1e-5f},
      {"vec4(sqrt(-4.0), sqrt(vec2(-1.0, 9.0)), sqrt(vec4(16.0)).x)", {0, 0, 3, 4}},
      {"vec4(log(0.0), log(-1.0), log2(0.0), log2(8.0))", {log1e30, log1e30, log2of1e30, 3}, 1e-2f},
      {"vec4(log(vec3(-1.0, 1.0, 0.0)), log2(vec3(0.5)).x)", {log1e30, 0, log1e30, -1}, 1e-2f},
      {"vec4(atan(0.0, 0.0), atan(1.0, -1.0), atan(1.0), atan(-1e-21, 1e-21))",
       {0, 2.35619449f, 0.785398163f, 0},
       1e-5f},
      // A zero vector falls back to a fixed direction instead of NaN.
      {"vec4(normalize(vec2(0.0)), normalize(vec2(3.0, 4.0)))", {0, 0, 0.6f, 0.8f}},
      {"vec4(normalize(vec3(0.0)), 0.0)", {0, 0, 1, 0}},
      {"vec4(normalize(vec3(1e-25)), 0.0)", {0, 0, 1, 0}},
      {"normalize(vec4(0.0))", {0, 0, 0, 0}},
      {"normalize(vec4(0.0, 0.0, 0.0, -2.0))", {0, 0, 0, -1}},
      // Equal edges: a hard step at the edge.
      {"vec4(smoothstep(0.5, 0.5, 0.4), smoothstep(0.5, 0.5, 0.5), smoothstep(0.5, 0.5, 0.6), "
       "smoothstep(0.0, 1.0, 0.25))",
       {0, 1, 1, 0.15625f}},
      {"vec4(smoothstep(0.5, 0.5, vec3(0.49, 0.5, 0.51)), smoothstep(1.0, 0.0, 0.25))",
       {0, 1, 1, 0.84375f}},
      {"vec4(smoothstep(vec2(0.2, 0.5), vec2(0.2, 0.9), vec2(0.2, 0.7)), "
       "smoothstep(0.0, 1.0, vec2(0.5, 2.0)))",
       {1, mid, 0.5f, 1}},
      {"smoothstep(vec4(0.0, 1.0, 2.0, 3.0), vec4(1.0, 1.0, 2.0, 4.0), vec4(0.5, 0.9, 2.0, 3.5))",
       {0.5f, 0, 1, 0.5f}},
  };
  Check(cases);
}

// ---------------------------------------------------------------------------
// Coordinates and colour helpers

TEST_F(GlslLibraryTest, CoordinatesAndColourHelpers) {
  const Vec4 a = {0.f, 0.f, 0.f, 0.f}, b = {1.f, 0.f, 0.f, 0.f}, c = {0.f, 1.f, 0.f, 0.f},
             d = {0.f, 0.f, 1.f, 0.f};
  // The midpoint of two colour stops, with the fourth channel left at 0 to match the padding in
  // the expressions.
  auto half = [](const Vec4& x, const Vec4& y) {
    return Vec4{(x[0] + y[0]) / 2, (x[1] + y[1]) / 2, (x[2] + y[2]) / 2, 0.f};
  };
  const std::string stops =
      ", vec3(0.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0)";
  // Four stops at equal spacing lie at 0, 1/3, 2/3 and 1, so 1/6, 1/2 and 5/6 fall halfway between
  // neighbours; -1 and 7 check that positions outside are held at the end colours. The toP and
  // toUV cases use the 640 x 360 resolution: x = 0.5 becomes 320 / 360.
  const std::vector<Case> cases = {
      // resolution is 640 x 360 in these programs.
      {"vec4(ASPECT(), PX(), toP(vec2(0.5, 0.25)))",
       {640.f / 360.f, 1.f / 360.f, 320.f / 360.f, 0.25f}},
      {"vec4(toUV(vec2(1.0, 0.75)), toUV(toP(vec2(0.3, 0.6))))",
       {360.f / 640.f, 0.75f, 0.3f, 0.6f}},
      {"vec4(rot2(PI / 2.0) * vec2(1.0, 0.0), rot2(PI) * vec2(0.0, 2.0))", {0, 1, 0, -2}},
      {"vec4(TAU / PI, luma(vec3(1.0, 0.0, 0.0)), luma(vec3(0.0, 1.0, 0.0)), luma(vec3(1.0)))",
       {2.f, 0.299f, 0.587f, 1.f}},
      {"vec4(grad4(-1.0" + stops + "), 0.0)", a},
      {"vec4(grad4(1.0 / 6.0" + stops + "), 0.0)", half(a, b), 1e-5f},
      {"vec4(grad4(0.5" + stops + "), 0.0)", half(b, c), 1e-5f},
      {"vec4(grad4(5.0 / 6.0" + stops + "), 0.0)", half(c, d), 1e-5f},
      {"vec4(grad4(1.0" + stops + "), 0.0)", d},
      {"vec4(grad4(7.0" + stops + "), 0.0)", d},
      {"vec4(hex(0xFF8000), 0.0)", {1.f, 128.f / 255.f, 0.f, 0.f}},
      {"vec4(hex(0x123456), hex(0).r)", {18.f / 255.f, 52.f / 255.f, 86.f / 255.f, 0.f}},
  };
  Check(cases);
}

// ---------------------------------------------------------------------------
// Compositing

TEST_F(GlslLibraryTest, Compositing) {
  // hudOver changes its colour and alpha arguments in place, so a helper is needed to turn its two
  // results into the single vec4 that a case returns.
  const std::string hudTest =
      "vec4 hudTest(vec3 col, float alpha, vec4 hud) { hudOver(col, alpha, hud); return vec4(col, "
      "alpha); }\n";
  // Built from bits because GLSL has no literal for NaN, and a constant 0.0 / 0.0 leaves the
  // outcome to the compiler.
  const std::string nan = "uintBitsToFloat(0x7fc00000u)";
  const std::string inf = "uintBitsToFloat(0x7f800000u)";
  // The last hudTest case traced: alpha becomes 0.2 + 0.5 x 0.8 = 0.6. Red contributes 0.6 x 0.5 x
  // 0.8 = 0.24 and blue 0.2 + 0.2 x 0.5 x 0.8 = 0.28, and both are divided by 0.6 because the
  // result is straight colour. In the safePM cases each colour channel is limited to alpha, so
  // (0.8, 0.5) with alpha 0.4 becomes (0.4, 0.4).
  const std::vector<Case> cases = {
      {"outPM(vec3(1.5, 0.5, -0.2), 0.5)", {0.5f, 0.25f, 0.f, 0.5f}},
      {"outPM(vec3(0.2), 2.0)", {0.2f, 0.2f, 0.2f, 1.f}},
      {"outPM(vec3(0.7), -1.0)", {0, 0, 0, 0}},
      // The output guard: NaN or infinity anywhere is transparent black.
      {"safePM(vec4(" + nan + ", 0.5, 0.5, 1.0))", {0, 0, 0, 0}},
      {"safePM(vec4(0.5, " + nan + ", 0.5, 1.0))", {0, 0, 0, 0}},
      {"safePM(vec4(0.5, 0.5, -" + nan + ", 1.0))", {0, 0, 0, 0}},
      {"safePM(vec4(0.5, 0.5, 0.5, " + nan + "))", {0, 0, 0, 0}},
      {"safePM(vec4(" + inf + ", 0.5, 0.5, 1.0))", {0, 0, 0, 0}},
      {"safePM(vec4(0.5, 0.5, 0.5, -" + inf + "))", {0, 0, 0, 0}},
      {"safePM(vec4(0.8, 0.5, 0.2, 0.4))", {0.4f, 0.4f, 0.2f, 0.4f}},
      {"safePM(vec4(1.5, -0.5, 0.3, 2.0))", {1.f, 0.f, 0.3f, 1.f}},
      {"safePM(vec4(0.3, 0.2, 0.1, -0.5))", {0, 0, 0, 0}},
      {"safePM(vec4(0.1, 0.2, 0.3, 0.5))", {0.1f, 0.2f, 0.3f, 0.5f}},
      {"over(vec4(0.2, 0.1, 0.0, 0.5), vec4(0.4, 0.4, 0.4, 1.0))", {0.4f, 0.3f, 0.2f, 1.f}},
      {"over(vec4(0.0), vec4(0.1, 0.2, 0.3, 0.4))", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"over(vec4(0.3, 0.2, 0.1, 1.0), vec4(0.9))", {0.3f, 0.2f, 0.1f, 1.f}},
      // hudOver on straight colour: opaque under, transparent under, nothing at all.
      {"hudTest(vec3(1.0, 0.0, 0.0), 1.0, vec4(0.0, 0.5, 0.0, 0.5))", {0.5f, 0.5f, 0.f, 1.f}},
      {"hudTest(vec3(0.3), 0.0, vec4(0.2, 0.1, 0.0, 0.25))", {0.8f, 0.4f, 0.f, 0.25f}},
      {"hudTest(vec3(0.3), 0.0, vec4(0.0))", {0.3f, 0.3f, 0.3f, 0.f}},
      {"hudTest(vec3(0.6, 0.2, 0.2), 0.5, vec4(0.0, 0.0, 0.2, 0.2))",
       {0.24f / 0.6f, 0.08f / 0.6f, 0.28f / 0.6f, 0.6f}},
  };
  Check(cases, {}, hudTest);
}

// ---------------------------------------------------------------------------
// The source picture and the person mask

// A 4 x 1 picture, premultiplied: transparent; half-covered (0.4, 0.2, 0.1);
// bright; dark.
const std::vector<float> kPicture = {0.f,  0.f,  0.f,  0.f, 0.2f,  0.1f,  0.05f, 0.5f,
                                     0.9f, 0.9f, 0.9f, 1.f, 0.05f, 0.05f, 0.05f, 1.f};
// Centres of four equal columns, (k + 0.5) / 4, so that nearest filtering picks one definite
// texel.
const char* const kTexelCentres[] = {"vec2(0.125, 0.5)", "vec2(0.375, 0.5)", "vec2(0.625, 0.5)",
                                     "vec2(0.875, 0.5)"};

TEST_F(GlslLibraryTest, SourcePicture) {
  // The picture fills only the lower-left quarter of a larger texture.
  std::vector<float> texture(8 * 2 * 4, 5.f);  // decoy texels outside the picture
  // The texture is 8 texels wide, so the picture's four texels fill the left half of the bottom
  // row. The rest keeps the value 5, which no expected result contains and which would reveal a
  // sample outside the picture.
  std::copy(kPicture.begin(), kPicture.end(), texture.begin());
  SetTexture(kInput, 8, 2, texture);
  const std::vector<Case> cases = {
      {std::string("srcPM(") + kTexelCentres[1] + ")", {0.2f, 0.1f, 0.05f, 0.5f}},
      {std::string("srcPM(") + kTexelCentres[2] + ")", {0.9f, 0.9f, 0.9f, 1.f}},
      {"srcPM(vec2(0.99, -3.0))", {0.05f, 0.05f, 0.05f, 1.f}},  // y clamped into the picture
      {std::string("vec4(srcRGB(") + kTexelCentres[0] + "), 1.0)", {0, 0, 0, 1}},
      {std::string("vec4(srcRGB(") + kTexelCentres[1] + "), 1.0)", {0.4f, 0.2f, 0.1f, 1}},
  };
  // With maxUV at 0.5 the picture's coordinate 0.375 reads the texture at 0.1875, which is texel 1
  // of 8. Without the scale it would read texel 3.
  Check(cases, [](ffglqs::Program& p) { p.Set("maxUV", 0.5f, 0.5f); });
}

TEST_F(GlslLibraryTest, MaskAtInItsThreeModes) {
  SetTexture(kInput, 4, 1, kPicture);
  const float key = 0.25f;
  // The key has a soft edge of 0.04 to either side. The half-covered texel has a straight luma of
  // about 0.248, just under the key of 0.25, which puts it near the middle of the ramp at about
  // 0.47.
  const float keyed = Smoothstep(key - 0.04f, key + 0.04f, Luma(0.4f, 0.2f, 0.1f));
  // Together with the next line this makes sure that the test texel really sits on the ramp; at 0
  // or 1 the luma-key cases could not tell a soft key from a hard one.
  ASSERT_GT(keyed, 0.05f);
  ASSERT_LT(keyed, 0.95f);
  struct Mode {
    const char* purpose;
    float scope, maskSource;
    Vec4 expected;  // maskAt at the four texels
  };
  // The option uniforms arrive as floats and are rounded to the nearest index: 0.6 and 1.4 both
  // select entry 1, and 0.4 selects 0. The transparent texel stays 0 for the person in either
  // source, and the dark one, with a luma of 0.05, passes by alpha but not by luma.
  const Mode kModes[] = {
      {"full frame, also where transparent", 0.f, 1.f, {1, 1, 1, 1}},
      {"full frame ignores the mask source", 0.4f, 0.f, {1, 1, 1, 1}},
      {"person by alpha", 1.f, 0.f, {0, 0.5f, 1, 1}},
      {"alpha when the source rounds to 0", 1.f, 0.4f, {0, 0.5f, 1, 1}},
      {"alpha for an index past the labels", 1.f, 2.f, {0, 0.5f, 1, 1}},
      {"person by luma key", 1.f, 1.f, {0, keyed, 1, 0}},
      {"luma key when the source rounds up to 1", 1.f, 0.6f, {0, keyed, 1, 0}},
      {"luma key when the source rounds down to 1", 1.f, 1.4f, {0, keyed, 1, 0}},
  };
  // One fragment evaluates all four texels, one per channel, so each mode needs a single case and
  // a failing channel number names the texel.
  const std::string all = std::string("vec4(maskAt(") + kTexelCentres[0] + "), maskAt(" +
                          kTexelCentres[1] + "), maskAt(" + kTexelCentres[2] + "), maskAt(" +
                          kTexelCentres[3] + "))";
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.purpose);
    Check({{all, mode.expected, 1e-4f}}, [&](ffglqs::Program& p) {
      p.Set("Scope", mode.scope);
      p.Set("Mask_Source", mode.maskSource);
      p.Set("Luma_Key", key);
    });
  }
}

// ---------------------------------------------------------------------------
// Field sampling

TEST_F(GlslLibraryTest, FieldSampling) {
  // Linear ramps: g falls with y, b rises with x; r is constant.
  SetMaskField([](float u, float v) { return Vec4{0.7f, 1.f - v, u, 0.25f}; });
  SetUniformTexture(kMotion, {0.6f, 0.3f, 0.2f, 1.f});
  SetUniformTexture(kPhys, {0.1f, -0.2f, 0.03f, 0.04f});
  // The expected P-space values come from 0.1 x 1.6 = 0.16 and 0.03 x 1.5 = 0.045, with x further
  // multiplied by 640 / 360. fieldGrad takes the channel as its last argument: channel 2 rises by
  // 1 across u, channel 1 falls by 1 across v, and 0 and 3 are constant.
  const std::vector<Case> cases = {
      {"field(vec2(0.5, 0.25))", {0.7f, 0.75f, 0.5f, 0.25f}, 1e-3f},
      {"motionAt(vec2(-1.0, 2.0))", {0.6f, 0.3f, 0.2f, 1.f}},
      {"vec4(bodyVel(vec2(0.5)), inertiaD(vec2(0.5)))", {0.1f, -0.2f, 0.03f, 0.04f}},
      // P space: x times the aspect (640 / 360); inertiaP also times Inertia (1.5).
      {"vec4(bodyVelP(vec2(0.5)), inertiaP(vec2(0.5)))",
       {0.16f * 640.f / 360.f, -0.32f, 0.045f * 640.f / 360.f, 0.06f},
       1e-5f},
      // Gradients in uv units.
      {"vec4(fieldGrad(vec2(0.5), 2), fieldGrad(vec2(0.4, 0.6), 1))", {1, 0, 0, -1}, 1e-2f},
      {"vec4(fieldGrad(vec2(0.5), 0), fieldGrad(vec2(0.5), 3))", {0, 0, 0, 0}, 1e-3f},
  };
  Check(cases, [](ffglqs::Program& p) { p.Set("Inertia", 1.5f); });
}

// ---------------------------------------------------------------------------
// Relief and 3D

TEST_F(GlslLibraryTest, Vol3DKeepsItsInputWhereItShould) {
  SetMaskField(Dome);
  const std::string slope = "vec2(0.35, 0.5)";  // inside the person, on the dome's flank
  // The first three cases have tolerance 0: at or below the threshold of 0.001, and for negative
  // amounts, the colour has to come back bit for bit rather than through a blend that nearly
  // cancels.
  const std::vector<Case> cases = {
      {"vec4(vol3D(vec3(0.5, 0.3, 0.2), " + slope + ", 0.001), 0.0)", {0.5f, 0.3f, 0.2f, 0}, 0},
      {"vec4(vol3D(vec3(0.5, 0.3, 0.2), " + slope + ", 0.0), 0.0)", {0.5f, 0.3f, 0.2f, 0}, 0},
      {"vec4(vol3D(vec3(0.5, 0.3, 0.2), " + slope + ", -1.0), 0.0)", {0.5f, 0.3f, 0.2f, 0}, 0},
      {"vol3DPM(vec4(0.25, 0.15, 0.1, 0.5), " + slope + ", 0.001)", {0.25f, 0.15f, 0.1f, 0.5f}},
      // Outside the person (r and g 0) for any amount.
      {"vec4(vol3D(vec3(0.5, 0.3, 0.2), vec2(0.05, 0.05), 1.0), 0.0)", {0.5f, 0.3f, 0.2f, 0}},
      {"vol3DPM(vec4(0.0), " + slope + ", 1.0)", {0, 0, 0, 0}},
  };
  Check(cases);

  // Control: on the flank with the full amount the colour does change.
  const std::vector<Vec4> lit = Run(
      LibraryProgram(
          EvalCaseFunction({{"vec4(vol3D(vec3(0.5, 0.3, 0.2), " + slope + ", 1.0), 0.0)", {}}})),
      1);
  ASSERT_EQ(lit.size(), 1u);
  // Without this lower bound, a vol3D that returned its input in every situation would satisfy the
  // checks above.
  EXPECT_GT(std::fabs(lit[0][0] - 0.5f) + std::fabs(lit[0][1] - 0.3f) + std::fabs(lit[0][2] - 0.2f),
            0.02f);

  // A flat field (mask 1, uniform luma): the relighting is exactly neutral.
  SetMaskField([](float, float) { return Vec4{1.f, 1.f, 1.f, 0.6f}; });
  // With a flat field the normal faces the viewer, so the diffuse ratio is 1 and the rim and the
  // highlight excess are 0; the body value of 1 switches off the darkening. Saturated and zero
  // channels are included because an additive leftover would show there first.
  Check({{"vec4(vol3D(vec3(0.5, 0.3, 0.2), " + slope + ", 1.0), 0.0)", {0.5f, 0.3f, 0.2f, 0}},
         {"vec4(vol3D(vec3(1.0, 0.0, 0.7), vec2(0.9, 0.1), 0.6), 0.0)", {1.f, 0.f, 0.7f, 0}},
         {"vol3DPM(vec4(0.25, 0.15, 0.1, 0.5), vec2(0.5), 1.0)", {0.25f, 0.15f, 0.1f, 0.5f}}});
}

TEST_F(GlslLibraryTest, Make3DWithNothingSwitchedOnKeepsItsInput) {
  SetMaskField(Dome);
  SetUniformTexture(kInput, {0.4f, 0.1f, 0.1f, 1.f});
  // A body velocity other than zero, and a red picture above, so that a light or tint leaking
  // through at zero strength would change the result.
  SetUniformTexture(kPhys, {0.2f, -0.1f, 0.f, 0.f});
  std::vector<Case> cases;
  const char* const colours[] = {"vec4(0.3, 0.2, 0.1, 0.5)", "vec4(0.0)", "vec4(1.0)",
                                 "vec4(0.0, 0.5, 0.25, 0.5)"};
  const Vec4 values[] = {
      {0.3f, 0.2f, 0.1f, 0.5f}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0.5f, 0.25f, 0.5f}};
  const char* const places[] = {"vec2(0.35, 0.5)", "vec2(0.5)", "vec2(0.1, 0.9)"};
  // Four colours at three places, twelve cases: transparent, opaque white and partly covered
  // colours on the flank, at the top and outside the dome.
  for (int k = 0; k < 4; ++k)
    for (const char* place : places)
      cases.push_back(
          {std::string("make3DPM(") + colours[k] + ", " + place + ", 0.0, 0.0, 0.0)", values[k]});
  cases.push_back(
      {"rimTube3(vec2(0.35, 0.5), 0.0, vec3(1.0), vec3(1.0), vec3(1.0), 0.9, 0.35, 0.55)",
       {0, 0, 0, 0},
       0});
  Check(cases);

  // Control: the relief alone changes the colour on the dome's flank.
  const std::vector<Vec4> lit =
      Run(LibraryProgram(EvalCaseFunction(
              {{"make3DPM(vec4(0.3, 0.2, 0.1, 0.5), vec2(0.35, 0.5), 1.0, 0.0, 0.0)", {}}})),
          1);
  ASSERT_EQ(lit.size(), 1u);
  EXPECT_GT(std::fabs(lit[0][0] - 0.3f) + std::fabs(lit[0][1] - 0.2f), 0.02f);
  // The relief is a change of colour alone; coverage moves with the shadow and the rim, both 0
  // here.
  EXPECT_FLOAT_EQ(lit[0][3], 0.5f);
}

TEST_F(GlslLibraryTest, ReliefMatchesTheCpuOnTiltedFields) {
  // The same velocity is passed to Make3D below as 0.5 and -0.4; the two have to be changed
  // together.
  SetUniformTexture(kPhys, {0.5f, -0.4f, 0.f, 0.f});
  constexpr float kTexel = 1.f / kFieldSize;
  const V3 col = {0.6f, 0.4f, 0.2f};
  const Vec4 fx = {0.3f, 0.2f, 0.1f, 0.5f};
  // The gradients reach 0.125 to either side, so these places sample between 0.125 and 0.825. That
  // stays clear of the outer half texel, where clamping would bend the planes and break the match
  // with the CPU.
  const float places[][2] = {{0.3f, 0.4f}, {0.5f, 0.5f}, {0.7f, 0.25f}};
  // The key light comes from the left and the rim light from the right, so a single slope would
  // leave one of them with little influence on the result.
  for (const Field field : {TiltedField, MirroredField}) {
    SCOPED_TRACE(field == TiltedField ? "rising to the right" : "falling to the right");
    SetMaskField(field);
    std::vector<Case> cases;
    for (const auto& at : places) {
      const std::string uv = "vec2(" + Lit(at[0]) + ", " + Lit(at[1]) + ")";
      for (const float amt : {0.5f, 1.f}) {
        const V3 want = Vol3D(field, col, at[0], at[1], amt, kTexel);
        cases.push_back({"vec4(vol3D(vec3(0.6, 0.4, 0.2), " + uv + ", " + Lit(amt) + "), 0.0)",
                         {want.x, want.y, want.z, 0.f},
                         2e-3f});
      }
      // Two relief strengths, one with a partial blend (0.55) and one with the full lit colour,
      // each with and without shadow. With the two vol3D amounts this makes six cases per place.
      for (const float relief : {0.5f, 1.f}) {
        for (const float shadow : {0.f, 0.7f}) {
          cases.push_back({"make3DPM(vec4(0.3, 0.2, 0.1, 0.5), " + uv + ", " + Lit(relief) +
                               ", 0.0, " + Lit(shadow) + ")",
                           Make3D(field, fx, at[0], at[1], relief, shadow, 0.5f, -0.4f, kTexel),
                           2e-3f});
        }
      }
    }
    Check(cases);
  }
}

TEST_F(GlslLibraryTest, Make3DShadowNeverExceeds0_9) {
  // Everywhere inside the wide mask: both shadow terms at their full weight.
  SetMaskField([](float, float) { return Vec4{1.f, 1.f, 1.f, 0.5f}; });
  // With the body channel at 1 both shadow samples are at full weight, 0.55 + 0.35 = 0.9. Strength
  // 0.5 gives 0.45, strength 1 gives 0.9, and higher strengths meet the clamp.
  Check({{"make3DPM(vec4(0.0), vec2(0.5), 0.0, 0.0, 0.5)", {0, 0, 0, 0.45f}},
         {"make3DPM(vec4(0.0), vec2(0.5), 0.0, 0.0, 1.0)", {0, 0, 0, 0.9f}},
         {"make3DPM(vec4(0.0), vec2(0.5), 0.0, 0.0, 3.0)", {0, 0, 0, 0.9f}},
         {"make3DPM(vec4(0.0), vec2(0.5), 0.0, 0.0, 1e6)", {0, 0, 0, 0.9f}},
         // Under a half-covering colour: 0.9 x (1 - 0.5), laid under it with "over".
         {"make3DPM(vec4(0.2, 0.1, 0.0, 0.5), vec2(0.5), 0.0, 0.0, 9.0)",
          {0.2f, 0.1f, 0.f, 0.5f + 0.45f * 0.5f}}});

  // A sweep over the dome at a huge strength: the shadow's own opacity stays at
  // or below 0.9 everywhere.
  SetMaskField(Dome);
  constexpr int kCount = 256;
  // A 16 x 16 grid divided by 15, so that the first and last columns and rows lie exactly on the
  // borders 0 and 1. The strength of 50 drives even faint shadow values into the clamp.
  const std::vector<Vec4> got =
      Run(LibraryProgram("vec4 evalCase(int i)\n"
                         "{\n"
                         "    vec2 uv = vec2(float(i % 16), float(i / 16)) / 15.0;\n"
                         "    return make3DPM(vec4(0.0), uv, 0.0, 0.0, 50.0);\n"
                         "}\n"),
          kCount);
  ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
  float darkest = 0.f;
  for (const Vec4& v : got) {
    EXPECT_LE(v[3], 0.9f + 1e-6f);
    // The shadow is black in premultiplied form, so it may add alpha but no colour.
    EXPECT_EQ(v[0] + v[1] + v[2], 0.f);
    darkest = std::max(darkest, v[3]);
  }
  // Shows that the upper bound above was put to the test: a sweep without any shadow would also
  // stay below 0.9.
  EXPECT_GT(darkest, 0.89f) << "the sweep never reached a full shadow";
}

TEST_F(GlslLibraryTest, Make3DRimTubeTint) {
  // b rises with x, so the tube's centre level (0.57) lies at x = 0.57.
  SetMaskField([](float u, float) { return Vec4{1.f, 1.f, u, 0.5f}; });
  const std::string at = "vec2(0.57, 0.5)";
  const std::vector<Case> tubes = {
      {"make3DPM(vec4(0.0), " + at + ", 0.0, 1.0, 0.0)", {}},  // tint from the picture
      {"make3DPM(vec4(0.0, 0.5, 0.0, 0.5), " + at + ", 0.0, 1.0, 0.0)", {}},  // from the effect
  };
  // Both runs use the same text, so a difference between them comes from the input texture alone.
  const std::string program = LibraryProgram(EvalCaseFunction(tubes));

  SetUniformTexture(kInput, {0.8f, 0.1f, 0.1f, 1.f});
  std::vector<Vec4> got = Run(program, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0][3], 1.f, 1e-4f) << "the tube should cover the outline";
  // Compares channels with each other instead of fixed values, because the tint's direction is
  // what matters, not the exact brightness of the tube.
  EXPECT_GT(got[0][0] - got[0][1], 0.05f) << "tint from the red picture";
  EXPECT_GT(got[1][1] - got[1][0], 0.05f) << "tint from the green effect";

  // A transparent picture has no colour to take the hue from. The next checks want equal channels,
  // and a value above 0.05 so that black does not pass as grey.
  SetUniformTexture(kInput, {0.f, 0.f, 0.f, 0.f});
  got = Run(program, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0][0], got[0][1], 1e-4f) << "grey tint where the picture is transparent";
  EXPECT_NEAR(got[0][1], got[0][2], 1e-4f);
  EXPECT_GT(got[0][0], 0.05f);
}

// ---------------------------------------------------------------------------
// The main wrapper around an effect

TEST_F(GlslLibraryTest, WrapperDisplacesTheEffectsCoordinate) {
  // The effect reports its (redirected) coordinate, then the undisplaced one,
  // as opaque colour (the wrapper's output is always valid premultiplied
  // colour, so four coordinates in one pixel would not survive it).
  const char* displaced = "void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n";
  // fxUV0 is the coordinate before the displacement. It has to stay reachable for effect code, and
  // reading it in a second run separates an error in the displacement from one in the base
  // coordinate.
  const char* undisplaced = "void main() { fragColor = vec4(fxUV0, 0.0, 1.0); }\n";
  constexpr int kWidth = 8;
  // Different in x and y, so that a swapped or missing scale shows up.
  const float maxU = 0.5f, maxV = 0.75f;
  struct Setting {
    const char* purpose;
    bool generic;
    float inertia, pre;
    Vec4 displacement;           // in the inertia field; the physics field holds a decoy
    float expectedX, expectedY;  // Dm x Inertia, before the maxUV scale
  };
  // The limit applies to the length: (0.03, 0.04) is 0.05 long and is scaled by 0.4 to (0.012,
  // 0.016). Very small displacements are faded out, so 0.001 gives 0, and 0.00325 keeps half its
  // size, 0.001625.
  const Setting kSettings[] = {
      {"pre-filtered field", true, 1.f, 1.f, {0.01f, 0.005f, 0, 0}, 0.01f, 0.005f},
      {"scaled by Inertia", true, 2.f, 1.f, {0.01f, 0.005f, 0, 0}, 0.02f, 0.01f},
      {"Inertia 0: none", true, 0.f, 1.f, {0.01f, 0.005f, 0, 0}, 0.f, 0.f},
      {"one read of the inertia field, whatever fxInertiaPre says", true, 1.f, 0.f,
       {0.01f, 0.005f, 0, 0}, 0.01f, 0.005f},
      {"limited to 0.02", true, 1.f, 1.f, {0.03f, 0.04f, 0, 0}, 0.012f, 0.016f},
      {"no jitter at rest", true, 1.f, 1.f, {0.001f, 0.f, 0, 0}, 0.f, 0.f},
      {"half way up the rest ramp", true, 1.f, 1.f, {0.00325f, 0.f, 0, 0}, 0.001625f, 0.f},
      {"compiled out without generic inertia", false, 1.f, 1.f, {0.01f, 0.005f, 0, 0}, 0.f, 0.f},
  };
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.purpose);
    SetUniformTexture(kInertia, s.displacement);
    SetUniformTexture(kPhys, {0.5f, 0.5f, 0.5f, 0.5f});  // decoy
    const auto run = [&](const char* source) {
      return Run(host_.BuildFragmentText(vyrfx::AssembleMainText(source, s.generic, false)),
                 kWidth, [&](ffglqs::Program& p) {
                   // Overrides the 640 x 360 default: the coordinate is derived from the fragment
                   // position, so the resolution has to be the real size of the target here.
                   p.Set("resolution", static_cast<float>(kWidth), 1.f);
                   p.Set("maxUV", maxU, maxV);
                   p.Set("Inertia", s.inertia);
                   p.Set("fxInertiaPre", s.pre);
                 });
    };
    const std::vector<Vec4> got = run(displaced);
    const std::vector<Vec4> fixed = run(undisplaced);
    ASSERT_EQ(got.size(), static_cast<size_t>(kWidth));
    ASSERT_EQ(fixed.size(), static_cast<size_t>(kWidth));
    for (int k = 0; k < kWidth; ++k) {
      // Fragment 0 has its centre at 0.5 / 8 = 0.0625, times 0.5 is 0.03125. A displacement of
      // 0.01 is scaled by maxU as well and subtracted, which gives 0.02625.
      const float u = (k + 0.5f) / kWidth * maxU, v = 0.5f * maxV;
      EXPECT_NEAR(got[k][0], u - s.expectedX * maxU, 2e-6f) << "fragment " << k;
      EXPECT_NEAR(got[k][1], v - s.expectedY * maxV, 2e-6f) << "fragment " << k;
      EXPECT_NEAR(fixed[k][0], u, 1e-6f);
      EXPECT_NEAR(fixed[k][1], v, 1e-6f);
    }
  }
}

TEST_F(GlslLibraryTest, WrapperApplies3DOnlyAboveItsThreshold) {
  SetMaskField(Dome);
  const char* source = "void main() { fragColor = vec4(0.3, 0.2, 0.1, 0.5); }\n";
  // Assembled once and run with three values, so the threshold is shown to work on the uniform at
  // run time and not in the assembly.
  const std::string text = host_.BuildFragmentText(vyrfx::AssembleMainText(source, false, true));
  for (const float studio : {0.f, 0.001f, 1.f}) {
    SCOPED_TRACE(studio);
    const std::vector<Vec4> got =
        Run(text, 16, [&](ffglqs::Program& p) { p.Set("Studio_3D", studio); });
    ASSERT_EQ(got.size(), 16u);
    // Largest deviation over the row. The row runs through the middle of the dome, so some
    // fragments lie on its flanks, where the relief shows.
    float change = 0.f;
    for (const Vec4& v : got)
      change = std::max(change, std::fabs(v[0] - 0.3f) + std::fabs(v[1] - 0.2f) +
                                    std::fabs(v[2] - 0.1f) + std::fabs(v[3] - 0.5f));
    if (studio <= 0.001f) {
      // Exact equality is intended: at or below the threshold the effect's colour is to pass
      // through without any arithmetic that rounds.
      EXPECT_EQ(change, 0.f);
    } else {
      EXPECT_GT(change, 0.02f);
    }
  }
}

// Whatever an effect (or the 3D conversion) leaves in fragColor, the host gets
// finite premultiplied colour within 0..1.
TEST_F(GlslLibraryTest, WrapperHandsOnlyValidPremultipliedColourToTheHost) {
  SetMaskField(Dome);
  // The last case divides by a difference of uniforms, which a compiler cannot evaluate in
  // advance, so the value that is not finite arises on the GPU and the output guard has to turn it
  // into transparent black.
  const struct {
    const char* colour;
    Vec4 expected;
  } kCases[] = {
      {"vec4(0.3, 0.2, 0.1, 0.5)", {0.3f, 0.2f, 0.1f, 0.5f}},
      {"vec4(2.5, 0.7, -0.1, 0.5)", {0.5f, 0.5f, 0.f, 0.5f}},
      {"vec4(0.2, 0.2, 0.2, 1.7)", {0.2f, 0.2f, 0.2f, 1.f}},
      {"vec4(0.2, 0.2, 0.2, 1.0 / (Studio_3D - Studio_3D))", {0.f, 0.f, 0.f, 0.f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.colour);
    const std::string source = std::string("void main() { fragColor = ") + c.colour + "; }\n";
    const std::vector<Vec4> got = Run(
        host_.BuildFragmentText(vyrfx::AssembleMainText(source, false, true)), 4,
        [](ffglqs::Program& p) { p.Set("Studio_3D", 0.f); });
    ASSERT_EQ(got.size(), 4u);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(got[0][ch], c.expected[ch], 1e-6f) << ch;
  }
  // The 3D conversion of a bright opaque effect lights it well above 1.
  const std::string bright = "void main() { fragColor = vec4(1.0, 1.0, 0.9, 1.0); }\n";
  const std::vector<Vec4> lit =
      Run(host_.BuildFragmentText(vyrfx::AssembleMainText(bright, false, true)), 32,
          [](ffglqs::Program& p) { p.Set("Studio_3D", 1.f); });
  ASSERT_EQ(lit.size(), 32u);
  for (const Vec4& v : lit) {
    // In premultiplied colour no channel may exceed alpha; together with the two bounds below this
    // is the whole contract with the host.
    EXPECT_LE(std::max({v[0], v[1], v[2]}), v[3]);
    EXPECT_GE(std::min({v[0], v[1], v[2]}), 0.f);
    EXPECT_LE(v[3], 1.f);
  }
}

// ---------------------------------------------------------------------------
// The main program of an effect built on the framework

using MainProgramTest = GlslLibraryTest;

// A family member with one parameter of its own.
class TestEffect : public vyrfx::FXBase {
 public:
  // Adds the Glow parameter that both sample sources read, then passes the source to the framework
  // under test. The flag decides whether the effect has a Studio_3D parameter at all.
  TestEffect(const std::string& source, bool withStudio3D) {
    AddRangeParam("Glow", 0.5f, 0.f, 1.f);
    SetupFX(source, withStudio3D, 0, 0);
  }
};

// Samples the picture at its coordinate through a macro and a helper.
const char kPlainEffect[] = R"(
#define AT(p) texture(inputTexture, p)
vec4 tint(vec4 c) { return vec4(c.rgb * pow(Glow, 2.0), c.a); }
void main()
{
    fragColor = safePM(tint(AT(i_uv)));
}
)";

// Reads the body velocity itself, so the framework leaves inertia to it.
const char kMovingEffect[] = R"(
void main()
{
    vec2 v = bodyVelP(i_uv) + inertiaP(i_uv);
    fragColor = outPM(vec3(length(v) * Glow), maskAt(i_uv));
}
)";

// The last member is an expectation and not an input: the framework derives it from the source,
// and the first test compares it with GenericInertia().
struct ProgramCase {
  const char* purpose;
  const char* source;
  bool withStudio3D;
  bool genericInertia;
};
const ProgramCase kProgramCases[] = {
    {"generic inertia, 3D", kPlainEffect, true, true},
    {"generic inertia, no 3D", kPlainEffect, false, true},
    {"own inertia, 3D", kMovingEffect, true, false},
    {"own inertia, no 3D", kMovingEffect, false, false},
};

TEST_F(MainProgramTest, AssembledTextCompilesAndLinksForEachFlagCombination) {
  for (const ProgramCase& c : kProgramCases) {
    SCOPED_TRACE(c.purpose);
    TestEffect effect(c.source, c.withStudio3D);
    EXPECT_EQ(effect.GenericInertia(), c.genericInertia);
    // BuildFragmentText adds the effect's own parameters as uniforms, so it must be called on this
    // effect and not on host_, which has no Glow.
    const std::string text = effect.BuildFragmentText(
        vyrfx::AssembleMainText(c.source, c.genericInertia, c.withStudio3D));
    // Without 3D there is no Studio_3D uniform, and the wrapper must not need one.
    EXPECT_EQ(text.find("uniform float Studio_3D;") != std::string::npos, c.withStudio3D);
    ffglqs::Program program;
    EXPECT_TRUE(program.Compile(ffglqs::kEffectVertexShader, text));
    program.Release();
  }

  // The effect's own program, with its parameters, under every flag combination.
  vyrfx::PIXA_Lumiweave lumiweave;
  // The flags go straight to AssembleMainText, so the effect's source is compiled in all four
  // combinations, including those it would not choose itself.
  for (const bool generic : {true, false}) {
    for (const bool with3D : {true, false}) {
      SCOPED_TRACE(std::string("effect source, generic inertia ") + (generic ? "on" : "off") +
                   ", 3D " + (with3D ? "on" : "off"));
      ffglqs::Program program;
      EXPECT_TRUE(program.Compile(ffglqs::kEffectVertexShader,
                                  lumiweave.BuildFragmentText(vyrfx::AssembleMainText(
                                      vyrfx::LumiweaveSource(), generic, with3D))));
      program.Release();
    }
  }
}

// Effect sources that the assembly turns into programs that cannot compile.
struct FailingSource {
  const char* purpose;
  const char* source;
};
const FailingSource kFailingSources[] = {
    {"void between the parentheses: two mains", "void main(void) { fragColor = vec4(1.0); }\n"},
    {"a blank before the parentheses: two mains", "void main () { fragColor = vec4(1.0); }\n"},
    {"no main at all: fxMainVyr is missing", "vec4 nothing() { return vec4(1.0); }\n"},
    {"log has no guarded vec2 version",
     "void main() { fragColor = vec4(log(vec2(2.0)), 0.0, 1.0); }\n"},
    {"log2 has no guarded vec4 version", "void main() { fragColor = log2(vec4(2.0)); }\n"},
};

TEST_F(MainProgramTest, AssembledTextThatCannotCompileFailsCleanly) {
  for (const FailingSource& failing : kFailingSources) {
    SCOPED_TRACE(failing.purpose);
    TestEffect effect(failing.source, true);
    // Counted after the effect is built and before compiling, so the comparison at the end covers
    // the shader and program objects of this attempt.
    const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
    ffglqs::Program program;
    // The compiler log goes to standard output. Capturing it keeps expected errors out of the test
    // report and lets the text be checked; the capture has to be ended before the next loop pass
    // starts another.
    testing::internal::CaptureStdout();
    const bool compiled = program.Compile(ffglqs::kEffectVertexShader,
                                          effect.BuildFragmentText(vyrfx::AssembleMainText(
                                              failing.source, effect.GenericInertia(), true)));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(compiled);
    program.Release();
    EXPECT_NE(printed.find("Fragment Shader error: "), std::string::npos) << printed;
    EXPECT_EQ(vyrtest::countGlObjects(), before) << "objects left behind";
  }
}

// A text given a #define prelude keeps its #version line first and its own
// line numbers in the driver's log; the constants read as the same numbers,
// floats as floats.
TEST_F(MainProgramTest, APreludeKeepsTheTextsLineNumbers) {
  EXPECT_EQ(ffglqs::GlslDefine("SIDE", 256), "#define SIDE 256\n");
  EXPECT_EQ(ffglqs::GlslDefine("SCALE", 0.4f), "#define SCALE 0.4\n");
  // The added .0 matters: a bare 2 would turn WHOLE into an int constant and change how
  // expressions such as divisions are evaluated.
  EXPECT_EQ(ffglqs::GlslDefine("WHOLE", 2.f), "#define WHOLE 2.0\n");
  EXPECT_EQ(ffglqs::GlslDefine("TINY", 1e-20f), "#define TINY 1e-20\n");

  const std::string text =
      "#version 410 core\n"
      "out vec4 fragColor;\n"
      "void main() {\n"
      "    fragColor = vec4(SCALE, float(SIDE), WHOLE, notDeclared);\n"
      "}\n";
  const std::string prelude = ffglqs::GlslDefine("SIDE", 256) + ffglqs::GlslDefine("SCALE", 0.4f) +
                              ffglqs::GlslDefine("WHOLE", 2.f) + "// and more\n// lines\n";
  const std::string composed = ffglqs::WithPrelude(text, prelude);
  // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
  EXPECT_EQ(composed.rfind("#version 410 core\n", 0), 0u);
  ffglqs::Program program;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(program.Compile(ffglqs::kEffectVertexShader, composed, "prelude"));
  const std::string printed = testing::internal::GetCapturedStdout();
  program.Release();
  EXPECT_NE(printed.find(":4("), std::string::npos) << "the error is on line 4 of the text\n"
                                                     << printed;
  EXPECT_NE(printed.find("notDeclared"), std::string::npos) << printed;
}

// A driver's error in an effect's source names the line of that source,
// whatever texts and parameter uniforms come before it; in Lumiweave's, the
// line of lumiweave.glsl after its defines.
TEST_F(MainProgramTest, ErrorsInTheEffectSourceNameItsOwnLines) {
  const std::string lumiweave = vyrfx::LumiweaveSource();
  const std::string glsl = vyrfx::kLumiweaveGLSL;
  const std::string kBroken = "float broken = notDeclared;\n";
  // Index of the v in "void main()". If the search fails, npos + 1 wraps round to 0, which is what
  // the two assertions below look for.
  const size_t mainInText = glsl.find("\nvoid main()") + 1;
  const size_t mainInSource = lumiweave.find("\nvoid main()") + 1;
  ASSERT_NE(mainInText, 0u);
  ASSERT_NE(mainInSource, 0u);
  // The expected line counts within the effect's own text. For Lumiweave it is the number of line
  // breaks before main in the bare GLSL, plus 1: the inserted line takes over the line number that
  // main had.
  const struct {
    const char* purpose;
    std::string source;
    size_t line;
  } kCases[] = {
      {"a plain effect, line 4",
       "uniform float Level;\n"
       "void main()\n"
       "{\n"
       "    fragColor = vec4(Glow, notDeclared, Level, 1.0);\n"
       "}\n",
       4},
      {"Lumiweave, a line put before its main",
       lumiweave.substr(0, mainInSource) + kBroken + lumiweave.substr(mainInSource),
       static_cast<size_t>(std::count(glsl.begin(), glsl.begin() + mainInText, '\n')) + 1},
  };
  vyrfx::PIXA_Lumiweave parameters;  // Lumiweave's uniforms, and Glow for the plain one
  parameters.AddRangeParam("Glow", 0.5f, 0.f, 1.f);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.purpose);
    ffglqs::Program program;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(program.Compile(ffglqs::kEffectVertexShader,
                                 parameters.BuildFragmentText(
                                     vyrfx::AssembleMainText(c.source, true, true)),
                                 "effect"));
    const std::string printed = testing::internal::GetCapturedStdout();
    program.Release();
    // Mesa's form, "0:4(25): error: `notDeclared' undeclared": it prints no
    // source number but 0.
    const size_t error = printed.find("notDeclared");
    ASSERT_NE(error, std::string::npos) << printed;
    // If the message is on the first line, rfind returns npos and adding 1 gives 0, so the
    // substring below starts at the beginning in that case too.
    const size_t lineStart = printed.rfind('\n', error) + 1;  // 0 for the first line
    const std::string where = ":" + std::to_string(c.line) + "(";
    // Looks at the part of this one log line in front of the name, so that a line number from a
    // different message cannot satisfy the check.
    EXPECT_NE(printed.substr(lineStart, error - lineStart).find(where), std::string::npos)
        << "expected " << where << "\n" << printed;
  }
}

TEST_F(MainProgramTest, SetupFXHandsTheAssembledTextToTheEffectBase) {
  for (const ProgramCase& c : kProgramCases) {
    SCOPED_TRACE(c.purpose);
    TestEffect effect(c.source, c.withStudio3D);
    // Compares with the text before the parameter uniforms are added; GetFragmentShader is
    // expected to hold the assembled text itself, while BuildFragmentText completes it.
    EXPECT_EQ(effect.GetFragmentShader(),
              vyrfx::AssembleMainText(c.source, c.genericInertia, c.withStudio3D));
  }
}

TEST_F(MainProgramTest, GlInstantiationCompilesTheMainProgram) {
  for (const ProgramCase& c : kProgramCases) {
    SCOPED_TRACE(c.purpose);
    TestEffect effect(c.source, c.withStudio3D);
    // Goes through the effect's regular initialisation instead of calling Compile directly, so
    // this covers the path from SetupFX to a usable program.
    ASSERT_EQ(effect.InitialiseGL(ffgl::Viewport{0, 0, 64, 48}), ffgl::kSuccess);
    EXPECT_TRUE(effect.GetProgram().IsValid());
    effect.DeInitialiseGL();
    // Checked inside the loop, after deinitialising, so that a changed GL state is charged to the
    // program case that left it.
    for (const std::string& problem : vyrhost::checkGlState(HostState())) ADD_FAILURE() << problem;
  }
}

TEST_F(MainProgramTest, GlInstantiationFailsCleanlyWhenTheMainProgramCannotCompile) {
  for (const FailingSource& failing : kFailingSources) {
    SCOPED_TRACE(failing.purpose);
    TestEffect effect(failing.source, true);
    const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
    testing::internal::CaptureStdout();
    const ffgl::FFResult result = effect.InitialiseGL(ffgl::Viewport{0, 0, 64, 48});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, ffgl::kFail);
    // Deinitialises only when the effect still reports GL resources; the count below then has to
    // match in either case.
    if (effect.HasGl()) effect.DeInitialiseGL();
    EXPECT_NE(printed.find("Fragment Shader error: "), std::string::npos) << printed;
    EXPECT_EQ(vyrtest::countGlObjects(), before) << "objects left behind";
    for (const std::string& problem : vyrhost::checkGlState(HostState())) ADD_FAILURE() << problem;
  }
}

}  // namespace
