// The inertia field. First its two passes on painted fields, texel by texel
// against CPU references of their formulas; then the field's behaviour on
// synthetic moving pictures, read back from the GPU as the FX object runs in
// process; then its wiring into the frame pipeline as a host drives it
// (big outputs, new viewport aspects, bad parameter values).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "passes/PassShaders.h"
#include "passes/Passes.h"
#include "tests/PassHarness.h"
#include "tests/support/GlObjects.h"
#include "tests/support/MovingBody.h"

namespace {

using vyrtest::FieldImage;
using vyrtest::HostSide;
using vyrtest::Picture;
using vyrtest::TestEffect;
using vyrtest::writeTexture;

// The spring's constants and the field's limits, as the effect's users see
// them: about 1.6 Hz, a damping ratio of 0.35, and bounds per axis.
constexpr double kStiffness = 101.0;
constexpr double kDampingRatio = 0.35;
constexpr float kMaxDisplacement = 0.08f;
constexpr float kMaxFlow = 4.f;
constexpr float kMaxAcceleration = 6.f;

double damping() { return 2.0 * kDampingRatio * std::sqrt(kStiffness); }

// ------------------------------------------------------------ field images

FieldImage makeField(int width, int height,
                     const std::function<std::array<float, 4>(int, int)>& at) {
  FieldImage image{
      width, height,
      std::vector<float>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::array<float, 4> v = at(x, y);
      std::copy(v.begin(), v.end(), &image.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    }
  return image;
}

FieldImage readTarget(const ffglqs::RenderTarget& target) {
  return vyrtest::readTexture(target.Texture(), target.Width(), target.Height());
}

float largestMagnitude(const FieldImage& image, int channel) {
  float m = 0.f;
  for (size_t i = static_cast<size_t>(channel); i < image.rgba.size(); i += 4)
    m = std::max(m, std::fabs(image.rgba[i]));
  return m;
}

bool allFinite(const FieldImage& image) {
  return std::all_of(image.rgba.begin(), image.rgba.end(),
                     [](float v) { return std::isfinite(v); });
}

// ------------------------------------------------------------ CPU references

using Texel = std::array<double, 4>;

// Linear filtering with clamped edges, as the field targets are sampled.
Texel sampleBilinear(const FieldImage& f, double u, double v) {
  const double x = u * f.width - 0.5, y = v * f.height - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const auto texel = [&](int tx, int ty) {
    return f.at(std::clamp(tx, 0, f.width - 1), std::clamp(ty, 0, f.height - 1));
  };
  Texel out{};
  for (int c = 0; c < 4; ++c) {
    const double bottom = texel(x0, y0)[c] + (texel(x0 + 1, y0)[c] - texel(x0, y0)[c]) * fx;
    const double top =
        texel(x0, y0 + 1)[c] + (texel(x0 + 1, y0 + 1)[c] - texel(x0, y0 + 1)[c]) * fx;
    out[c] = bottom + (top - bottom) * fy;
  }
  return out;
}

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

struct PhysicsInput {
  FieldImage field;   // this frame's mask field
  FieldImage phys;    // last frame's physPair side
  FieldImage spring;  // last frame's springPair side
  double dt = 1.0 / 60.0;
  double inertia = 1.0;
  bool warm = true;
};

// The physics outputs, and how often each limit acted on them (none
// while warming up, when the outputs are zero), so that a case can show it
// reached what it is meant to test.
struct PhysicsOutput {
  FieldImage spring, phys;
  int flowClamped = 0, accClamped = 0, displacementClamped = 0, trusted = 0;
};

PhysicsOutput referencePhysics(const PhysicsInput& in) {
  const int w = in.field.width, h = in.field.height;
  const double ex = 1.0 / w, ey = 1.0 / h;
  PhysicsOutput out;
  out.spring = makeField(w, h, [](int, int) { return std::array<float, 4>{}; });
  out.phys = out.spring;
  const auto sigNow = [&](double u, double v) {
    const Texel f = sampleBilinear(in.field, u, v);
    return 0.75 * f[1] + 0.25 * f[3];
  };
  const auto sigBefore = [&](double u, double v) {
    const Texel s = sampleBilinear(in.spring, u, v);
    return 0.75 * s[2] + 0.25 * s[3];
  };
  const double warm = in.warm ? 1.0 : 0.0;
  const double k = kStiffness, c = damping();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) * ex, v = (y + 0.5) * ey;
      const Texel F = sampleBilinear(in.field, u, v);
      const Texel Pp = sampleBilinear(in.phys, u, v);
      const Texel Vp = sampleBilinear(in.spring, u, v);

      double Sxx = 0, Sxy = 0, Syy = 0, Sxt = 0, Syt = 0;
      for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
          const double qu = u + i * 1.5 * ex, qv = v + j * 1.5 * ey;
          const double gx = (sigNow(qu + ex, qv) - sigNow(qu - ex, qv)) / (2 * ex);
          const double gy = (sigNow(qu, qv + ey) - sigNow(qu, qv - ey)) / (2 * ey);
          const double t = (sigNow(qu, qv) - sigBefore(qu, qv)) / in.dt;
          const double wt = std::exp(-(i * i + j * j) * 0.25);
          Sxx += gx * gx * wt;
          Sxy += gx * gy * wt;
          Syy += gy * gy * wt;
          Sxt += gx * t * wt;
          Syt += gy * t * wt;
        }
      }
      const double tr = Sxx + Syy;
      const double lambda = 0.02 * tr + 0.001;
      const double det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
      double vn[2] = {-((Syy + lambda) * Sxt - Sxy * Syt) / std::max(det, 1e-6),
                      -((Sxx + lambda) * Syt - Sxy * Sxt) / std::max(det, 1e-6)};
      for (double& comp : vn) {
        if (in.warm && std::fabs(comp) > kMaxFlow) ++out.flowClamped;
        comp = std::clamp(comp, -double{kMaxFlow}, double{kMaxFlow});
      }
      const double gate = smoothstep(0.03, 0.09, std::hypot(vn[0], vn[1]));
      const double trust = smoothstep(20.0, 200.0, tr) * warm;
      if (trust > 0.0) ++out.trusted;

      double nbr[2] = {0, 0}, nbrWeight = 0;
      for (int n = 0; n < 8; ++n) {
        const double a = 2.0 * M_PI * n / 8.0;
        const double qu = u + std::cos(a) * 2.5 * ex, qv = v + std::sin(a) * 2.5 * ey;
        const double wt = 0.3 + sampleBilinear(in.field, qu, qv)[1];
        const Texel p = sampleBilinear(in.phys, qu, qv);
        nbr[0] += wt * p[0];
        nbr[1] += wt * p[1];
        nbrWeight += wt;
      }
      const double inside = smoothstep(0.3, 0.7, F[1]);
      const double keep = std::exp(-in.dt * (4.0 + (1.5 - 4.0) * inside));

      float* spring = &out.spring.rgba[(static_cast<size_t>(y) * w + x) * 4];
      float* phys = &out.phys.rgba[(static_cast<size_t>(y) * w + x) * 4];
      for (int a = 0; a < 2; ++a) {
        const double carried = (nbr[a] / nbrWeight + (Pp[a] - nbr[a] / nbrWeight) * 0.35) * keep;
        const double mixT = 0.6 * trust;
        const double vel = (carried + (vn[a] * gate - carried) * mixT) * warm;
        double acc = (vel - Pp[a]) / in.dt;
        if (in.warm && std::fabs(acc) > kMaxAcceleration) ++out.accClamped;
        acc = std::clamp(acc, -double{kMaxAcceleration}, double{kMaxAcceleration});
        const double sv = Vp[a] + (-k * Pp[2 + a] - c * Vp[a] - 3.0 * acc * in.inertia) * in.dt;
        double d = Pp[2 + a] + sv * in.dt;
        if (in.warm && std::fabs(d) > kMaxDisplacement) ++out.displacementClamped;
        d = std::clamp(d, -double{kMaxDisplacement}, double{kMaxDisplacement});
        spring[a] = static_cast<float>(sv * warm);
        phys[a] = static_cast<float>(vel);
        phys[2 + a] = static_cast<float>(d * warm);
      }
      spring[2] = static_cast<float>(F[1]);
      spring[3] = static_cast<float>(F[3]);
    }
  }
  return out;
}

// The low-pass alone: a Gaussian of sigma 0.02 picture heights (square
// texels, so round on screen) over the displacement (b, a) of `phys`, its taps
// out to twice the pass's pairs either side with clamped edges, then limited
// to the main program's length of 0.02. Values that are not finite count as 0.
FieldImage referenceLowPass(const FieldImage& phys) {
  const double sigma = 0.02 * phys.height;
  const int reach = 2 * static_cast<int>(std::ceil(1.5 * sigma));
  std::vector<double> weights;
  double total = 0.0;
  for (int i = -reach; i <= reach; ++i) {
    weights.push_back(std::exp(-0.5 * i * i / (sigma * sigma)));
    total += weights.back();
  }
  const auto blur = [&](const FieldImage& in, int first, bool alongX) {
    return makeField(in.width, in.height, [&](int x, int y) {
      double sum[2] = {0, 0};
      for (int i = -reach; i <= reach; ++i) {
        const int tx = alongX ? std::clamp(x + i, 0, in.width - 1) : x;
        const int ty = alongX ? y : std::clamp(y + i, 0, in.height - 1);
        for (int c = 0; c < 2; ++c) {
          const float v = in.channel(tx, ty, first + c);
          sum[c] += weights[static_cast<size_t>(i + reach)] *
                    (std::isfinite(v) ? std::clamp(v, -0.08f, 0.08f) : 0.f);
        }
      }
      return std::array<float, 4>{static_cast<float>(sum[0] / total),
                                  static_cast<float>(sum[1] / total), 0.f, 1.f};
    });
  };
  FieldImage out = blur(blur(phys, 2, true), 0, false);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    const float d = std::hypot(out.rgba[i], out.rgba[i + 1]);
    if (d > 0.02f) {
      out.rgba[i] *= 0.02f / d;
      out.rgba[i + 1] *= 0.02f / d;
    }
  }
  return out;
}

// Smallest Jacobian determinant of the shift the main program makes from an
// inertia field, uv -> uv - Dm x Inertia with its limit and dead zone, on a
// grid `per` times finer than the field's texels.
double smallestDeterminant(const FieldImage& field, double inertia, int per = 3) {
  const int w = field.width * per, h = field.height * per;
  std::vector<double> shift(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Texel t = sampleBilinear(field, (x + 0.5) / w, (y + 0.5) / h);
      const double d = std::hypot(t[0], t[1]);
      const double scale = (d > 0.02 ? 0.02 / d : 1.0) * smoothstep(0.0015, 0.005, d) * inertia;
      shift[(static_cast<size_t>(y) * w + x) * 2] = t[0] * scale;
      shift[(static_cast<size_t>(y) * w + x) * 2 + 1] = t[1] * scale;
    }
  double smallest = 1e9;
  const auto at = [&](int x, int y, int c) { return shift[(static_cast<size_t>(y) * w + x) * 2 + c]; };
  for (int y = 0; y + 1 < h; ++y)
    for (int x = 0; x + 1 < w; ++x) {
      const double xu = (at(x + 1, y, 0) - at(x, y, 0)) * w, xv = (at(x, y + 1, 0) - at(x, y, 0)) * h;
      const double yu = (at(x + 1, y, 1) - at(x, y, 1)) * w, yv = (at(x, y + 1, 1) - at(x, y, 1)) * h;
      smallest = std::min(smallest, (1.0 - xu) * (1.0 - yv) - xv * yu);
    }
  return smallest;
}

// Largest difference in a channel and where it is. With `relative`, each
// difference is divided by 1 + relative x |expected|: large values are held
// to the precision that half floats give them.
struct Worst {
  float difference = 0.f;
  int x = 0, y = 0;
};
Worst worstDifference(const FieldImage& got, const FieldImage& expected, int channel,
                      float relative = 0.f) {
  Worst worst;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const float e = expected.channel(x, y, channel);
      const float d = std::fabs(got.channel(x, y, channel) - e) / (1.f + relative * std::fabs(e));
      if (d > worst.difference) worst = {d, x, y};
    }
  return worst;
}

// ------------------------------------------------------------ the passes on painted fields

constexpr int kSmallWidth = 48;
constexpr int kSmallHeight = 30;

class InertiaPasses : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    vyrtest::ContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(physicsProgram_.Compile(vyrfx::kFullscreenVS, vyrfx::kPhysicsFS));
    for (int stage = 0; stage < 4; ++stage) {
      const char* const texts[4] = {vyrfx::kInertiaReduceFS, vyrfx::kInertiaReduceFigureFS,
                                    vyrfx::kInertiaBlurXFS, vyrfx::kInertiaBlurYFS};
      ASSERT_TRUE(lowPassPrograms_[stage].Compile(vyrfx::kFullscreenVS, texts[stage]));
    }
    for (int k = 0; k < vyrfx::kInertiaLimitVariants; ++k)
      ASSERT_TRUE(limitPrograms_[k].Compile(vyrfx::kFullscreenVS, vyrfx::kInertiaLimitTapsFS[k]));
    ASSERT_TRUE(limitSigned_.Compile(vyrfx::kFullscreenVS, vyrfx::kInertiaLimitSignedFS));
    ASSERT_TRUE(limitFinal_.Compile(vyrfx::kFullscreenVS, vyrfx::kInertiaLimitFinalFS));
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(field_.Create(kSmallWidth, kSmallHeight, GL_RGBA16F));
  }
  void TearDown() override {
    if (!HasContext()) return;
    physicsProgram_.Release();
    for (ffglqs::Program& program : lowPassPrograms_) program.Release();
    for (ffglqs::Program& program : limitPrograms_) program.Release();
    limitSigned_.Release();
    limitFinal_.Release();
    quad_.Release();
    field_.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  ffglqs::Program physicsProgram_;
  ffglqs::Program lowPassPrograms_[4];
  ffglqs::Program limitPrograms_[vyrfx::kInertiaLimitVariants];
  ffglqs::Program limitSigned_, limitFinal_;
  ffglqs::ScreenQuad quad_;
  ffglqs::RenderTarget field_;
};

// Smooth test patterns over the small field, in texels.
float blob(double x, double y, double cx, double cy, double sigma) {
  return static_cast<float>(
      std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma)));
}

TEST_F(InertiaPasses, PhysicsStagesFollowTheirFormulaTexelByTexel) {
  struct Case {
    const char* purpose;
    double shiftX, shiftY;  // how far the signal moved since last frame, in texels
    double dt;
    double inertia;
    bool warm;
    bool flowAtLimit, accelerationAtLimit, displacementAtLimit;
  };
  const Case cases[] = {
      {"a body moving a texel and a half at 60 fps", 1.0, 0.5, 1.0 / 60, 1.0, true, false, true,
       true},
      {"a body jumping six texels in 1/240 s: every limit acts", 6.0, -2.0, 1.0 / 240, 2.0, true,
       true, true, true},
      {"a still signal at 15 fps: no flow, velocities carried and kept", 0.0, 0.0, 1.0 / 15, 0.5,
       true, false, false, false},
      {"Inertia 0: the acceleration no longer drives the spring", 1.0, 0.5, 1.0 / 60, 0.0, true,
       false, true, true},
      {"warm-up: no history, only this frame's signal is stored", 1.0, 0.5, 1.0 / 60, 1.0, false,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    // The body: a large soft blob with a smaller bright one on it, and a
    // luma texture that moves with it.
    const auto signalAt = [](double x, double y, double& smallBlur, double& luma) {
      smallBlur = 0.85 * blob(x, y, 22, 15, 7) + 0.3 * blob(x, y, 28, 12, 3);
      luma = 0.4 * smallBlur * (1.0 + 0.5 * std::sin(0.6 * x) * std::cos(0.4 * y));
    };
    PhysicsInput in;
    in.dt = c.dt;
    in.inertia = c.inertia;
    in.warm = c.warm;
    in.field = makeField(kSmallWidth, kSmallHeight, [&](int x, int y) {
      double g = 0, l = 0;
      signalAt(x, y, g, l);
      return std::array<float, 4>{0.9f, static_cast<float>(g), 0.2f, static_cast<float>(l)};
    });
    // Last frame: the signal where the body was, a spring velocity and a
    // body velocity that vary smoothly, and a displacement that reaches the
    // limit on the right.
    in.spring = makeField(kSmallWidth, kSmallHeight, [&](int x, int y) {
      double g = 0, l = 0;
      signalAt(x + c.shiftX, y + c.shiftY, g, l);
      return std::array<float, 4>{static_cast<float>(0.6 * std::sin(0.2 * x)),
                                  static_cast<float>(-0.4 * std::cos(0.25 * y)),
                                  static_cast<float>(g), static_cast<float>(l)};
    });
    in.phys = makeField(kSmallWidth, kSmallHeight, [&](int x, int y) {
      return std::array<float, 4>{static_cast<float>(0.3 * std::cos(0.15 * y) + 0.1),
                                  static_cast<float>(-0.2 * std::sin(0.1 * x)),
                                  static_cast<float>(0.079 * std::tanh((x - 30) / 4.0)),
                                  static_cast<float>(-0.03 * std::sin(0.3 * y))};
    });

    vyrfx::PhysicsPairs pairs;
    ASSERT_TRUE(pairs.Create({kSmallWidth, kSmallHeight}, GL_RGBA16F));
    if (c.warm) {
      pairs.state.Advance();
      pairs.state.Advance();
    }
    ASSERT_EQ(pairs.state.Warm(), c.warm ? 1.f : 0.f);
    // Decoys on the sides the draw writes: every texel must be replaced.
    const FieldImage decoy = makeField(kSmallWidth, kSmallHeight, [](int, int) {
      return std::array<float, 4>{7, 7, 7, 7};
    });
    writeTexture(pairs.physPair.Side(pairs.state.Index() ^ 1).Texture(), decoy);
    writeTexture(pairs.springPair.Side(pairs.state.Index() ^ 1).Texture(), decoy);
    writeTexture(field_.Texture(), in.field);
    writeTexture(pairs.CurrentPhys().Texture(), in.phys);
    writeTexture(pairs.CurrentSpring().Texture(), in.spring);
    // The reference works from what the half floats hold.
    in.field = readTarget(field_);
    in.phys = readTarget(pairs.CurrentPhys());
    in.spring = readTarget(pairs.CurrentSpring());
    // The signals that the mask field's draw writes beside it, this frame's
    // and last frame's: the same mix of what the field and the spring hold.
    const auto signalOf = [](const FieldImage& image, int blur, int luma) {
      return makeField(image.width, image.height, [&](int x, int y) {
        return std::array<float, 4>{
            0.75f * image.channel(x, y, blur) + 0.25f * image.channel(x, y, luma), 0, 0, 1};
      });
    };
    ffglqs::RenderTarget signalNow, signalBefore;
    ASSERT_TRUE(signalNow.Create(kSmallWidth, kSmallHeight, vyrfx::FieldTargets::kSignalFormat));
    ASSERT_TRUE(signalBefore.Create(kSmallWidth, kSmallHeight, vyrfx::FieldTargets::kSignalFormat));
    writeTexture(signalNow.Texture(), signalOf(in.field, 1, 3));
    writeTexture(signalBefore.Texture(), signalOf(in.spring, 2, 3));
    const int indexBefore = pairs.state.Index();

    vyrfx::PhysicsSettings settings;
    settings.dt = static_cast<float>(c.dt);
    settings.inertia = static_cast<float>(c.inertia);
    vyrfx::RunPhysicsPass(physicsProgram_, quad_, field_, {signalNow, signalBefore}, settings,
                          pairs);
    signalNow.Release();
    signalBefore.Release();

    // Both pairs turned over together, once.
    EXPECT_EQ(pairs.state.Index(), indexBefore ^ 1);
    const PhysicsOutput expected = referencePhysics(in);
    const FieldImage phys = readTarget(pairs.CurrentPhys());
    const FieldImage spring = readTarget(pairs.CurrentSpring());
    const char* const names[8] = {"velocity x",         "velocity y",        "displacement x",
                                  "displacement y",     "spring speed x",    "spring speed y",
                                  "stored signal blur", "stored signal luma"};
    for (int channel = 0; channel < 8; ++channel) {
      const FieldImage& got = channel < 4 ? phys : spring;
      const FieldImage& want = channel < 4 ? expected.phys : expected.spring;
      // Half floats hold about three decimal digits of the larger values.
      const Worst worst = worstDifference(got, want, channel % 4, 1.f);
      EXPECT_LT(worst.difference, 2.5e-3f)
          << names[channel] << " at " << worst.x << "," << worst.y << ": "
          << got.channel(worst.x, worst.y, channel % 4) << " instead of "
          << want.channel(worst.x, worst.y, channel % 4);
    }
    if (c.warm) {
      EXPECT_GT(expected.trusted, 0) << "the flow counted nowhere";
    }
    // Each limit that the case is about did act somewhere.
    EXPECT_EQ(expected.flowClamped > 0, c.flowAtLimit);
    EXPECT_EQ(expected.accClamped > 0, c.accelerationAtLimit);
    EXPECT_EQ(expected.displacementClamped > 0, c.displacementAtLimit);
    pairs.Release();
  }
}

TEST_F(InertiaPasses, LowPassAndLimitKeepThePictureFromFolding) {
  // A field of 240 x 144 texels: sigma 2.88 texels. The low-pass and the
  // limit work on the ride grid, half the field's size, and the result is of
  // its size: it is held against the reference resampled there.
  constexpr int kW = 240, kH = 144;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  enum class Expect { kUnchanged, kFoldsWithoutLimit, kFinite };
  struct Case {
    const char* purpose;
    float inertia;
    Expect expect;
    std::function<std::array<float, 4>(int, int)> displacement;
  };
  const Case cases[] = {
      {"a uniform displacement comes back unchanged", 2.f, Expect::kUnchanged,
       [](int, int) { return std::array<float, 4>{0.3f, 0.2f, 0.011f, -0.007f}; }},
      // A patch that jumps from rest to 0.03 across a texel, beside one that
      // jumps the other way: the low-pass alone folds the picture over.
      {"patches that jump at Inertia 2", 2.f, Expect::kFoldsWithoutLimit,
       [](int x, int y) {
         const bool in = x >= 40 && x < 140 && y >= 20 && y < 124;
         const bool against = x >= 150 && x < 220 && y >= 40 && y < 100;
         return std::array<float, 4>{0.5f, -0.5f, in ? 0.03f : against ? -0.02f : 0.f,
                                     in ? -0.012f : 0.f};
       }},
      {"texels that are not finite count as rest", 1.f, Expect::kFinite,
       [&](int x, int y) {
         const bool bad = (x == 120 && y == 60) || (x == 20 && y == 120);
         return std::array<float, 4>{0.f, 0.f, bad ? nan : 0.004f, x == 121 && y == 60 ? inf : 0.f};
       }},
  };
  ffglqs::RenderTarget phys, field, noBody;
  vyrfx::InertiaScratch work;
  ASSERT_TRUE(phys.Create(kW, kH, GL_RGBA16F));
  // An empty mask: no figure holds any displacement together.
  ASSERT_TRUE(noBody.Create(kW, kH, GL_RGBA16F));
  writeTexture(noBody.Texture(), makeField(kW, kH, [](int, int) {
                 return std::array<float, 4>{0, 0, 0, 0};
               }));
  const vyrfx::PixelSize grid = vyrfx::RideGridFor({kW, kH});
  for (ffglqs::RenderTarget& target : work.grid)
    ASSERT_TRUE(target.Create(grid.width, grid.height, GL_RGBA16F));
  ASSERT_TRUE(field.Create(grid.width, grid.height, GL_RGBA16F));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    writeTexture(field.Texture(), makeField(grid.width, grid.height, [](int, int) {
                   return std::array<float, 4>{9, 9, 9, 9};
                 }));
    writeTexture(phys.Texture(), makeField(kW, kH, c.displacement));
    const FieldImage input = readTarget(phys);
    vyrfx::RunInertiaPasses({lowPassPrograms_[0], lowPassPrograms_[1], lowPassPrograms_[2],
                              lowPassPrograms_[3],
                              {&limitPrograms_[0], &limitPrograms_[1], &limitPrograms_[2],
                               &limitPrograms_[3], &limitPrograms_[4]},
                              limitSigned_, limitFinal_},
                             quad_, phys, noBody, c.inertia, work, field);
    const FieldImage got = readTarget(field);
    ASSERT_TRUE(allFinite(got));
    const FieldImage lowPass = referenceLowPass(input);
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x) {
        EXPECT_EQ(got.channel(x, y, 2), 0.f);
        EXPECT_EQ(got.channel(x, y, 3), 1.f);
        // The limit spreads a displacement into its surroundings and shaves
        // it where opposite ones meet: never beyond the largest one.
        for (int axis = 0; axis < 2; ++axis)
          EXPECT_LE(std::fabs(got.channel(x, y, axis)), largestMagnitude(lowPass, axis) + 1e-4f);
      }
    // At a texel of the grid, the reference there; stored in half floats.
    const auto near = [&](int x, int y, float tolerance) {
      const Texel want = sampleBilinear(lowPass, (x + 0.5) / got.width, (y + 0.5) / got.height);
      return std::fabs(got.channel(x, y, 0) - want[0]) <= tolerance &&
             std::fabs(got.channel(x, y, 1) - want[1]) <= tolerance;
    };
    switch (c.expect) {
      case Expect::kUnchanged:
        for (int y = 0; y < got.height; y += 4)
          for (int x = 0; x < got.width; x += 4) EXPECT_TRUE(near(x, y, 1e-4f)) << x << "," << y;
        break;
      case Expect::kFoldsWithoutLimit:
        EXPECT_LT(smallestDeterminant(lowPass, c.inertia), 0.0) << "the low-pass alone folds";
        // Inside the large patch, away from its edges, the low-pass.
        EXPECT_TRUE(near(45, 36, 5e-4f));
        break;
      case Expect::kFinite:
        EXPECT_LE(largestMagnitude(got, 0), 0.0045f);
        break;
    }
    EXPECT_GT(smallestDeterminant(got, c.inertia), 0.1);
  }
  phys.Release();
  for (ffglqs::RenderTarget& target : work.grid) target.Release();
  field.Release();
}

// ------------------------------------------------------------ behaviour on moving pictures

// A viewport whose field is 480 x 64: room for a wide body to walk.
constexpr int kViewWidth = 240;
constexpr int kViewHeight = 32;
// The pictures are drawn at the field's size: one pixel per field texel.
constexpr uint32_t kPicWidth = 480;
constexpr uint32_t kPicHeight = 64;
constexpr double kFieldPixelsPerUv = 480.0;

struct Fields {
  FieldImage mask, phys, spring;
};

Fields readFields(const TestEffect& effect) {
  const auto view = effect.DebugTargets();
  return {vyrtest::readTexture(view.maskField, view.fieldSize.width, view.fieldSize.height),
          vyrtest::readTexture(view.physField, view.fieldSize.width, view.fieldSize.height),
          vyrtest::readTexture(view.springField, view.fieldSize.width, view.fieldSize.height)};
}

// Mean of a channel over the body, weighted by the mask: what the body as a
// whole does.
float bodyMean(const Fields& f, const FieldImage& image, int channel) {
  double sum = 0.0, weight = 0.0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const double w = f.mask.channel(x, y, 1);
      sum += w * image.channel(x, y, channel);
      weight += w;
    }
  return weight > 0.0 ? static_cast<float>(sum / weight) : 0.f;
}

// Extremes of a series: the values where it turns.
std::vector<std::pair<int, float>> turningPoints(const std::vector<float>& series) {
  std::vector<std::pair<int, float>> turns;
  for (size_t i = 1; i + 1 < series.size(); ++i) {
    const float before = series[i] - series[i - 1], after = series[i + 1] - series[i];
    if ((before > 0.f && after <= 0.f) || (before < 0.f && after >= 0.f))
      turns.emplace_back(static_cast<int>(i), series[i]);
  }
  return turns;
}

// The free spring stepped once per frame, speed first, then position:
// successive extremes have the ratio and spacing that this gives at a step.
struct FreeSpring {
  double ratioPerHalfPeriod;
  double framesPerHalfPeriod;
};
FreeSpring freeSpringAt(double dt) {
  const double c = damping() * dt;
  const double r = std::sqrt(1.0 - c);  // the step's determinant is 1 - c dt
  const double theta = std::acos((2.0 - kStiffness * dt * dt - c) / (2.0 * r));
  const double half = M_PI / theta;
  return {std::pow(r, half), half};
}

class InertiaField : public vyrtest::ContextTest {
 protected:
  void SetUp() override { vyrtest::ContextTest::SetUp(); }
  void TearDown() override {
    if (effect_) host_->release(*effect_);
    effect_.reset();
    host_.reset();
  }

  TestEffect& makeEffect(int viewWidth = kViewWidth, int viewHeight = kViewHeight) {
    if (effect_) host_->release(*effect_);
    host_ = std::make_unique<HostSide>(viewWidth, viewHeight);
    effect_ = std::make_unique<TestEffect>();
    EXPECT_TRUE(host_->initialise(*effect_));
    // The plain mask: no temporal smoothing between the picture and the flow.
    effect_->set("Edge_Smooth", 0.f);
    return *effect_;
  }
  HostSide& host() { return *host_; }

 private:
  std::unique_ptr<HostSide> host_;
  std::unique_ptr<TestEffect> effect_;
};

// A body wider than the distance it walks, so that the middle of the field
// sees it start and stop as one piece.
Picture wideBodyAt(float x) {
  return vyrtest::blockPicture(kPicWidth, kPicHeight, x, 32.f, 240.f, 44.f);
}

// A body with wide soft edges that leaps a third of the picture every frame
// from the third on: faster than the flow can follow.
Picture leapingBodyAt(int frame) {
  const float x = frame >= 2 && frame % 2 == 0 ? 330.f : 150.f;
  Picture p = vyrtest::solidPicture(kPicWidth, kPicHeight, 0, 0, 0, 0);
  for (uint32_t y = 8; y < 56; ++y)
    for (uint32_t px = 0; px < kPicWidth; ++px) {
      const float a =
          std::clamp((100.f - std::fabs(static_cast<float>(px) + 0.5f - x)) / 60.f, 0.f, 1.f);
      uint8_t* pixel = p.pixel(px, y);
      pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(std::lround(a * 0.6f * 255.f));
      pixel[3] = static_cast<uint8_t>(std::lround(a * 255.f));
    }
  return p;
}

// Stands 0.2 s, walks at 0.1 uv per second for one second, then stands.
constexpr vyrtest::BlockMove kWalk{180.f, 48.f, 0.2, 1.0};
constexpr double kWalkSpeedUv = 48.0 / kFieldPixelsPerUv;
constexpr double kClipFps = 30.0;

TEST_F(InertiaField, BodyThatMovesLagsOvershootsAndSettlesAndAStillOneHasNoFlow) {
  TestEffect& effect = makeEffect();
  effect.set("Inertia", 2.f);
  std::vector<float> velocity, displacement;
  float largestAtRest = 0.f;
  const int frames = 75;  // 2.5 s
  for (int n = 0; n < frames; ++n) {
    const double t = n / kClipFps;
    ASSERT_TRUE(host().frame(effect, wideBodyAt(kWalk.xAt(t)), 10.0 + t));
    const Fields f = readFields(effect);
    velocity.push_back(bodyMean(f, f.phys, 0));
    displacement.push_back(bodyMean(f, f.phys, 2));
    if (t < kWalk.startSeconds) {
      SCOPED_TRACE("standing still, frame " + std::to_string(n));
      // No flow at all, so nothing to carry, accelerate or displace.
      for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(largestMagnitude(f.phys, channel), 0.f) << channel;
        if (channel < 2) {
          EXPECT_EQ(largestMagnitude(f.spring, channel), 0.f) << channel;
        }
      }
    }
    if (n == frames - 1) largestAtRest = largestMagnitude(f.phys, 2);
  }
  const int start = static_cast<int>(std::lround(kWalk.startSeconds * kClipFps));
  const int stop =
      static_cast<int>(std::lround((kWalk.startSeconds + kWalk.moveSeconds) * kClipFps));

  // Starting: the velocity rises to about the walking speed (the solve's
  // regularisation keeps it a little below)...
  EXPECT_GT(velocity[start + 1], 0.f);
  EXPECT_GT(velocity[start + 2], velocity[start + 1]);
  EXPECT_GT(velocity[start + 3], velocity[start + 2]);
  EXPECT_NEAR(velocity[stop - 1], kWalkSpeedUv, 0.2 * kWalkSpeedUv);
  // ...while the picture lags against the motion, then swings past rest and
  // comes back to it as the walk goes on.
  const std::vector<std::pair<int, float>> walking =
      turningPoints(std::vector<float>(displacement.begin() + start, displacement.begin() + stop));
  ASSERT_GE(walking.size(), 2u);
  EXPECT_LT(walking[0].second, -0.02f) << "lag";
  EXPECT_GT(walking[1].second, 0.1f * -walking[0].second) << "overshoot past rest";
  EXPECT_LT(std::fabs(displacement[stop - 1]), 0.004f);

  // Stopping: the picture carries on past the body, then swings back and
  // forth with the decay and period of a damping ratio of 0.35.
  const std::vector<std::pair<int, float>> stopping =
      turningPoints(std::vector<float>(displacement.begin() + stop, displacement.end()));
  ASSERT_GE(stopping.size(), 3u);
  EXPECT_GT(stopping[0].second, 0.02f) << "overshoot along the motion";
  const FreeSpring spring = freeSpringAt(1.0 / kClipFps);
  for (size_t i = 0; i + 1 < 3; ++i) {
    SCOPED_TRACE("swing " + std::to_string(i));
    EXPECT_LT(stopping[i].second * stopping[i + 1].second, 0.f) << "swings past rest";
    EXPECT_NEAR(-stopping[i + 1].second / stopping[i].second, spring.ratioPerHalfPeriod, 0.03);
    EXPECT_NEAR(stopping[i + 1].first - stopping[i].first, spring.framesPerHalfPeriod, 1.0);
  }
  // At rest again: the body stands still and the picture with it.
  EXPECT_LT(std::fabs(velocity.back()), 1e-4f);
  EXPECT_LT(largestAtRest, 1e-3f);
}

TEST_F(InertiaField, InertiaZeroLetsTheSpringRunDownWithoutDrive) {
  TestEffect& effect = makeEffect();
  effect.set("Inertia", 2.f);
  const double dt = 1.0 / kClipFps;
  // Until the lag is at its deepest, then Inertia 0 for the rest of the walk,
  // the stop and after.
  const int switchFrame = static_cast<int>(std::lround(0.33 * kClipFps));
  Fields previous;
  const int frames = static_cast<int>(std::lround(1.5 * kClipFps));
  for (int n = 0; n < frames; ++n) {
    const double t = n * dt;
    if (n == switchFrame) effect.set("Inertia", 0.f);
    ASSERT_TRUE(host().frame(effect, wideBodyAt(kWalk.xAt(t)), 10.0 + t));
    const Fields f = readFields(effect);
    if (n == switchFrame) {
      EXPECT_GT(largestMagnitude(f.phys, 2), 0.02f) << "a displacement to run down";
    }
    if (n >= switchFrame) {
      SCOPED_TRACE("frame " + std::to_string(n));
      // The spring moves as if nothing pushed it, whatever the body does.
      Worst worst;
      for (int y = 0; y < f.phys.height; ++y)
        for (int x = 0; x < f.phys.width; ++x) {
          const float sv0 = previous.spring.channel(x, y, 0), d0 = previous.phys.channel(x, y, 2);
          const double sv = sv0 + (-kStiffness * d0 - damping() * sv0) * dt;
          const float diff = static_cast<float>(std::fabs(f.spring.channel(x, y, 0) - sv));
          if (diff > worst.difference) worst = {diff, x, y};
        }
      EXPECT_LT(worst.difference, 2e-3f) << "spring speed at " << worst.x << "," << worst.y;
    }
    previous = f;
  }
  EXPECT_LT(largestMagnitude(previous.phys, 2), 1e-3f) << "displacement left";
  EXPECT_LT(largestMagnitude(previous.phys, 3), 1e-3f) << "displacement left";
}

TEST_F(InertiaField, LimitsHoldUnderViolentMotion) {
  // Leaps at 240 frames a second, where one frame's flow is beyond the
  // limit, then at 15, where one frame's acceleration throws the spring to
  // the end of its travel.
  constexpr float kInertia = 2.f;
  TestEffect& effect = makeEffect();
  effect.set("Inertia", kInertia);
  double t = 10.0;
  Fields previous;
  float largestFlowSeen = 0.f, largestDisplacementSeen = 0.f;
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const bool slow = n >= 8;
    ASSERT_TRUE(host().frame(effect, leapingBodyAt(n), t));
    t += slow ? 1.0 / 15 : 1.0 / 240;
    const float dt = effect.DebugTargets().frameDt;
    const Fields f = readFields(effect);
    // Half floats round 4 and 0.08 to themselves.
    for (int axis = 0; axis < 2; ++axis) {
      EXPECT_LE(largestMagnitude(f.phys, axis), kMaxFlow);
      EXPECT_LE(largestMagnitude(f.phys, 2 + axis), kMaxDisplacement);
    }
    largestFlowSeen = std::max(largestFlowSeen, largestMagnitude(f.phys, 0));
    largestDisplacementSeen = std::max(largestDisplacementSeen, largestMagnitude(f.phys, 2));
    if (n == 2) {
      // The first frame with history starts from rest, so its velocity is
      // 0.6 x trust x flow, and its spring speed is 3 x acc x Inertia x dt.
      EXPECT_NEAR(largestMagnitude(f.phys, 0), 0.6f * kMaxFlow, 2e-3f) << "flow at its limit";
      EXPECT_NEAR(largestMagnitude(f.spring, 0), 3.f * kMaxAcceleration * kInertia * dt, 1e-3f)
          << "acceleration at its limit";
    }
    if (n > 2) {
      // The acceleration that drove the spring this frame, recovered from
      // the spring's step.
      float largestAcc = 0.f;
      for (int y = 0; y < f.phys.height; ++y)
        for (int x = 0; x < f.phys.width; ++x)
          for (int axis = 0; axis < 2; ++axis) {
            const double sv0 = previous.spring.channel(x, y, axis);
            const double d0 = previous.phys.channel(x, y, 2 + axis);
            const double push =
                (f.spring.channel(x, y, axis) - sv0) / dt + kStiffness * d0 + damping() * sv0;
            largestAcc =
                std::max(largestAcc, static_cast<float>(std::fabs(push / (3.0 * kInertia))));
          }
      EXPECT_LE(largestAcc, kMaxAcceleration + 0.1f);
    }
    previous = f;
  }
  EXPECT_GT(largestFlowSeen, 0.95f * kMaxFlow) << "the flow kept pressing against its limit";
  EXPECT_NEAR(largestDisplacementSeen, kMaxDisplacement, 1e-4f) << "the displacement at its limit";
}

TEST_F(InertiaField, VelocityIsKeptLongerInsideTheBodyThanOutside) {
  struct Step {
    const char* purpose;
    double gapSeconds;
    float keepInside;
    float keepOutside;
  };
  const Step steps[] = {
      {"a 1/15 s step", 1.0 / 15, 0.905f, 0.766f},
      {"a half-second gap counts as 1/15 s", 0.5, 0.905f, 0.766f},
      {"a 1/60 s step", 1.0 / 60, std::exp(-1.5f / 60.f), std::exp(-4.f / 60.f)},
  };
  // The left half of a 480 x 16 field is body, the right half empty; both
  // without structure, so no flow is measured and only the keep acts.
  Picture halfBody = vyrtest::solidPicture(480, 16, 0, 0, 0, 0);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 240; ++x) {
      uint8_t* px = halfBody.pixel(x, y);
      px[0] = px[1] = px[2] = 150;
      px[3] = 255;
    }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.purpose);
    TestEffect& effect = makeEffect(480, 16);
    double t = host().frames(effect, halfBody, 2, 60.0, 10.0);
    // A uniform body velocity, as if the body had been moving.
    const auto view = effect.DebugTargets();
    ASSERT_EQ(view.fieldSize, (vyrfx::PixelSize{480, 16}));
    const float v0x = 0.5f, v0y = -0.25f;
    writeTexture(view.physField, makeField(480, 16, [&](int, int) {
                   return std::array<float, 4>{v0x, v0y, 0.f, 0.f};
                 }));
    t += step.gapSeconds - 1.0 / 60;
    ASSERT_TRUE(host().frame(effect, halfBody, t));
    ASSERT_NEAR(effect.DebugTargets().frameDt, std::min(step.gapSeconds, 1.0 / 15), 1e-5);
    const Fields f = readFields(effect);
    for (const int y : {0, 8, 15}) {
      EXPECT_NEAR(f.phys.channel(60, y, 0), v0x * step.keepInside, 1e-3f);
      EXPECT_NEAR(f.phys.channel(60, y, 1), v0y * step.keepInside, 1e-3f);
      EXPECT_NEAR(f.phys.channel(420, y, 0), v0x * step.keepOutside, 1e-3f);
      EXPECT_NEAR(f.phys.channel(420, y, 1), v0y * step.keepOutside, 1e-3f);
    }
  }
}

// ------------------------------------------------------------ the pipeline as a host drives it

// Red and green: the picture at the displaced coordinate.
constexpr const char* kLowPassProbe = R"(
void main()
{
    vec4 c = texture(inputTexture, i_uv);
    fragColor = vec4(c.rg, 0.0, 1.0);
}
)";

// Reads the springPair side, keeps its stored signal and zeroes its speed;
// zeroes the body velocity and sets a displacement: a still body whose
// picture has been pushed aside by (dx, dy), and by dx more on the right
// quarter, where the low-pass has an edge to show its shape on.
void pushPictureAside(const TestEffect& effect, float dx, float dy) {
  const auto view = effect.DebugTargets();
  FieldImage spring =
      vyrtest::readTexture(view.springField, view.fieldSize.width, view.fieldSize.height);
  for (size_t i = 0; i < spring.rgba.size(); i += 4) spring.rgba[i] = spring.rgba[i + 1] = 0.f;
  writeTexture(view.springField, spring);
  const int edge = view.fieldSize.width * 3 / 4;
  writeTexture(view.physField,
               makeField(view.fieldSize.width, view.fieldSize.height, [&](int x, int) {
                 return std::array<float, 4>{0.f, 0.f, x < edge ? dx : 2.f * dx, dy};
               }));
}

class InertiaPipeline : public vyrtest::ContextTest {};

TEST_F(InertiaPipeline, EveryOutputSizeLowPassesOnceAFrameAndTheShiftFollowsIt) {
  struct Case {
    const char* purpose;
    int width, height;
    float inertia;
    bool lowPassRuns;
  };
  const Case cases[] = {
      {"2560 x 1600: the low-pass once a frame", 2560, 1600, 2.f, true},
      {"2560 x 1600 at Inertia 0: no low-pass and no shift", 2560, 1600, 0.f, false},
      {"1920 x 1080: the low-pass once a frame as well", 1920, 1080, 2.f, true},
      {"640 x 360 at Inertia 1", 640, 360, 1.f, true},
  };
  const float dx = 0.012f, dy = -0.008f;
  const Picture gradient = vyrtest::gradientPicture(64, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    vyrtest::TestEffectOptions options;
    options.source = kLowPassProbe;
    TestEffect effect(options);
    ASSERT_TRUE(effect.GenericInertia());
    HostSide host(c.width, c.height, 5, 3);
    ASSERT_TRUE(host.initialise(effect));
    effect.set("Inertia", c.inertia);
    const double t = host.frames(effect, gradient, 2, 60.0, 10.0);
    pushPictureAside(effect, dx, dy);
    const auto view = effect.DebugTargets();
    ASSERT_NE(view.inertiaField, 0u);
    const FieldImage decoy = makeField(view.inertiaSize.width, view.inertiaSize.height, [](int, int) {
      return std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f};
    });
    writeTexture(view.inertiaField, decoy);
    ASSERT_TRUE(host.frame(effect, gradient, t));

    // The physics wrote the other side of its pair.
    const FieldImage phys = vyrtest::readTexture(effect.DebugTargets().physField,
                                                 view.fieldSize.width, view.fieldSize.height);
    const FieldImage lowPassed =
        vyrtest::readTexture(view.inertiaField, view.inertiaSize.width, view.inertiaSize.height);
    if (c.lowPassRuns) {
      // The low-pass of the physics just written, at the grid's texels; away
      // from the step on the right, where the fold limit may shave it,
      // nothing else acts.
      const FieldImage expected = referenceLowPass(phys);
      double worst = 0.0;
      for (int y = 0; y < lowPassed.height; ++y)
        for (int x = 0; x < (phys.width * 3 / 4 - 60) / 2; ++x) {
          const Texel want = sampleBilinear(expected, (x + 0.5) / lowPassed.width,
                                            (y + 0.5) / lowPassed.height);
          for (int channel = 0; channel < 4; ++channel)
            worst = std::max(worst, std::fabs(lowPassed.channel(x, y, channel) - want[channel]));
        }
      EXPECT_LT(worst, 4e-5);
    } else {
      EXPECT_EQ(lowPassed.rgba, decoy.rgba) << "the low-pass pass ran";
    }

    // The spring moved the displacement a little this frame; the picture
    // moves by it times Inertia, against it.
    const float shiftX = phys.channel(phys.width / 2, phys.height / 2, 2) * c.inertia;
    const float shiftY = phys.channel(phys.width / 2, phys.height / 2, 3) * c.inertia;
    if (c.inertia > 0.f) {
      ASSERT_GT(std::fabs(shiftX), 0.01f);
    }
    const int x = c.width / 2, y = c.height / 2;
    const std::vector<uint8_t> px = vyrhost::readPixels(host.framebuffer(), 5 + x, 3 + y, 1, 1);
    const float u = (x + 0.5f) / c.width, v = (y + 0.5f) / c.height;
    EXPECT_NEAR(px[0] / 255.f, u - shiftX, 2.f / 255.f);
    EXPECT_NEAR(px[1] / 255.f, v - shiftY, 2.f / 255.f);
    host.release(effect);
  }
}

TEST_F(InertiaPipeline, PhysicsIsZeroForTwoFramesAfterANewViewportAspect) {
  TestEffect effect;
  effect.set("Edge_Smooth", 0.f);
  effect.set("Inertia", 2.f);
  HostSide host(kViewWidth, kViewHeight);
  ASSERT_TRUE(host.initialise(effect));
  const auto expectWarmingUp = [&](const char* when) {
    SCOPED_TRACE(when);
    const Fields f = readFields(effect);
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_EQ(largestMagnitude(f.phys, channel), 0.f) << "physics channel " << channel;
    EXPECT_EQ(largestMagnitude(f.spring, 0), 0.f);
    EXPECT_EQ(largestMagnitude(f.spring, 1), 0.f);
    // ...but this frame's signal is kept, for the first frame with history.
    EXPECT_GT(largestMagnitude(f.spring, 2), 0.5f);
  };
  // The body walks from the first frame on.
  const vyrtest::BlockMove walk{180.f, 48.f, 0.0, 10.0};
  int n = 0;
  const auto frame = [&]() {
    const double t = n++ / kClipFps;
    return host.frame(effect, wideBodyAt(walk.xAt(t)), 10.0 + t);
  };
  ASSERT_TRUE(frame());
  expectWarmingUp("first frame");
  ASSERT_TRUE(frame());
  expectWarmingUp("second frame");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(frame());
  {
    const Fields f = readFields(effect);
    ASSERT_GT(largestMagnitude(f.phys, 2), 0.01f) << "a displacement for the new fields to drop";
  }

  effect.Resize({5, 3, 240, 40});
  ASSERT_TRUE(frame());
  ASSERT_EQ(effect.DebugTargets().fieldSize, (vyrfx::PixelSize{480, 80}));
  expectWarmingUp("first frame at the new aspect");
  ASSERT_TRUE(frame());
  expectWarmingUp("second frame at the new aspect");
  ASSERT_TRUE(frame());
  // One frame's step of the walk, measured against the signal stored last
  // frame: the body moves, at 0.6 x trust of its speed at most.
  const Fields f = readFields(effect);
  const float velocity = bodyMean(f, f.phys, 0);
  EXPECT_GT(velocity, 0.2f * kWalkSpeedUv);
  EXPECT_LT(velocity, 0.7f * kWalkSpeedUv);
  host.release(effect);
}

TEST_F(InertiaPipeline, InertiaValuesBeyondItsRangeKeepTheFieldBounded) {
  struct Case {
    const char* purpose;
    float inertia;
    bool drives;
  };
  const Case cases[] = {
      {"not a number: the default", std::numeric_limits<float>::quiet_NaN(), true},
      {"infinite: the default", std::numeric_limits<float>::infinity(), true},
      {"huge: the top of the range", 1e30f, true},
      {"negative: drives nothing", -1e30f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TestEffect effect;
    effect.set("Edge_Smooth", 0.f);
    effect.set("Inertia", c.inertia);
    // A field of 480 x 16 is enough to leap about in.
    HostSide host(480, 16);
    ASSERT_TRUE(host.initialise(effect));
    double t = 10.0;
    for (int n = 0; n < 6; ++n, t += 1.0 / 15) {
      ASSERT_TRUE(host.frame(effect, leapingBodyAt(n), t));
      const Fields f = readFields(effect);
      ASSERT_TRUE(allFinite(f.phys) && allFinite(f.spring)) << "frame " << n;
      EXPECT_LE(largestMagnitude(f.phys, 0), kMaxFlow);
      EXPECT_LE(largestMagnitude(f.phys, 2), kMaxDisplacement);
    }
    const Fields f = readFields(effect);
    if (c.drives) {
      EXPECT_GT(largestMagnitude(f.phys, 2), 0.01f);
    } else {
      EXPECT_EQ(largestMagnitude(f.phys, 2), 0.f);
    }
    host.release(effect);
  }
}

TEST_F(InertiaPipeline, EffectsThatUseTheFieldThemselvesGetNoLowPass) {
  // Mentioning bodyVel turns the framework's own displacement off.
  vyrtest::TestEffectOptions own;
  own.source = R"(
void main()
{
    fragColor = texture(inputTexture, i_uv + 0.0 * bodyVel(i_uv));
}
)";
  TestEffect withOwn(own);
  TestEffect generic;
  ASSERT_FALSE(withOwn.GenericInertia());
  ASSERT_TRUE(generic.GenericInertia());
  HostSide host(2560, 1600, 5, 3);
  const Picture picture = vyrtest::figurePicture(64, 40, 0.3f);
  const int programsBefore = vyrtest::countGlObjects().programs;
  ASSERT_TRUE(host.initialise(withOwn));
  const int programsWithOwn = vyrtest::countGlObjects().programs - programsBefore;
  ASSERT_TRUE(host.frame(withOwn, picture, 1.0));
  EXPECT_EQ(withOwn.DebugTargets().inertiaField, 0u);
  EXPECT_NE(withOwn.DebugTargets().physField, 0u);
  ASSERT_TRUE(host.initialise(generic));
  const int programsGeneric = vyrtest::countGlObjects().programs - programsBefore - programsWithOwn;
  EXPECT_EQ(programsGeneric, programsWithOwn + 4 + vyrfx::kInertiaLimitVariants + 2)
      << "the low-pass's three stages, the figure's corners and the limit's programs";
  host.release(generic);
  host.release(withOwn);
}

}  // namespace
