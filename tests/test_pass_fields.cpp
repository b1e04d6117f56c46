// The mask, motion and stabilisation fields, read back from the GPU and
// compared with CPU references of their formulas on small synthetic pictures.
// The effect runs in process on the FX object, in the test's own context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/PassHarness.h"

namespace {

using vyrtest::FieldImage;
using vyrtest::HostSide;
using vyrtest::Picture;
using vyrtest::TestEffect;

// Common parameter values.
constexpr float kFullFrame = 0.f;
constexpr float kPerson = 1.f;
constexpr float kAlpha = 0.f;
constexpr float kLumaKey = 1.f;

// A viewport whose field is exactly 480 x 270.
constexpr int kViewWidth = 480;
constexpr int kViewHeight = 270;

// Half floats hold about three decimal digits; the inputs are 8-bit.
constexpr float kFieldTolerance = 3e-3f;
constexpr float kByte = 1.f / 255.f;
// Linear filtering of 8-bit textures is exact to about half a step of 1/255;
// behind a steep ramp (the luma key's, the motion threshold's) that grows.
constexpr float kSteepRampTolerance = 0.03f;

// ------------------------------------------------------------ CPU references

struct Rgba {
  float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
};

Rgba texelOf(const Picture& p, int x, int y) {
  x = std::clamp(x, 0, static_cast<int>(p.width) - 1);
  y = std::clamp(y, 0, static_cast<int>(p.height) - 1);
  const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + static_cast<size_t>(x)) * 4];
  return {px[0] * kByte, px[1] * kByte, px[2] * kByte, px[3] * kByte};
}

// Linear filtering with clamped edges, as the GPU samples the input.
Rgba sampleBilinear(const Picture& p, float u, float v) {
  const float x = u * static_cast<float>(p.width) - 0.5f;
  const float y = v * static_cast<float>(p.height) - 0.5f;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const Rgba t00 = texelOf(p, x0, y0), t10 = texelOf(p, x0 + 1, y0);
  const Rgba t01 = texelOf(p, x0, y0 + 1), t11 = texelOf(p, x0 + 1, y0 + 1);
  const auto lerp2 = [&](float Rgba::*c) {
    const float bottom = t00.*c + (t10.*c - t00.*c) * fx;
    const float top = t01.*c + (t11.*c - t01.*c) * fx;
    return bottom + (top - bottom) * fy;
  };
  return {lerp2(&Rgba::r), lerp2(&Rgba::g), lerp2(&Rgba::b), lerp2(&Rgba::a)};
}

float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}

// The four taps of a field texel over the picture (which fills its texture).
template <typename Tap>
void forFieldTaps(int x, int y, int fieldW, int fieldH, Tap tap) {
  const float ox = 0.25f / static_cast<float>(fieldW);
  const float oy = 0.25f / static_cast<float>(fieldH);
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(fieldW);
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(fieldH);
  for (const float dy : {-oy, oy})
    for (const float dx : {-ox, ox})
      tap(std::clamp(u + dx, 0.f, 1.f), std::clamp(v + dy, 0.f, 1.f));
}

// The mask pass: (mask, -, -, alpha-weighted luma).
FieldImage referenceMask(const Picture& p, int fieldW, int fieldH, int mode, float lumaKey) {
  FieldImage out{fieldW, fieldH, std::vector<float>(static_cast<size_t>(fieldW) * fieldH * 4)};
  for (int y = 0; y < fieldH; ++y) {
    for (int x = 0; x < fieldW; ++x) {
      float m = 0.f, l = 0.f;
      forFieldTaps(x, y, fieldW, fieldH, [&](float u, float v) {
        const Rgba c = sampleBilinear(p, u, v);
        const float straight = c.a > 1e-4f ? luma(c.r / c.a, c.g / c.a, c.b / c.a) : 0.f;
        l += straight * c.a;
        if (mode == 1)
          m += c.a >= 1e-4f ? smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, straight) : 0.f;
        else if (mode == 2)
          m += 1.f;
        else
          m += c.a;
      });
      float* o = &out.rgba[(static_cast<size_t>(y) * fieldW + x) * 4];
      o[0] = m / 4.f;
      o[3] = l / 4.f;
    }
  }
  return out;
}

// Mean premultiplied luma of the four taps, as the motion pass takes it.
float referenceTapLuma(const Picture& p, int x, int y, int fieldW, int fieldH) {
  float sum = 0.f;
  forFieldTaps(x, y, fieldW, fieldH, [&](float u, float v) {
    const Rgba c = sampleBilinear(p, u, v);
    sum += luma(c.r, c.g, c.b);
  });
  return sum / 4.f;
}

// A sampled Gaussian of `sigma` texels with taps `step` texels apart, out to
// `taps` on either side, over a field channel with clamped edges.
std::vector<float> blurAxis(const std::vector<float>& src, int w, int h, bool horizontal,
                            float sigma, int step, int taps) {
  std::vector<float> out(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float sum = 0.f, weight = 0.f;
      for (int i = -taps; i <= taps; ++i) {
        const int d = i * step;
        const float wt = std::exp(-static_cast<float>(d * d) / (2.f * sigma * sigma));
        const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
        const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
        sum += wt * src[static_cast<size_t>(sy) * w + sx];
        weight += wt;
      }
      out[static_cast<size_t>(y) * w + x] = sum / weight;
    }
  }
  return out;
}

std::vector<float> channelOf(const FieldImage& image, int c) {
  std::vector<float> out(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < out.size(); ++i) out[i] = image.rgba[i * 4 + static_cast<size_t>(c)];
  return out;
}

// Largest difference between a channel of the field and a reference.
float maxDifference(const FieldImage& field, int c, const std::function<float(int, int)>& expected,
                    int* worstX = nullptr, int* worstY = nullptr) {
  float worst = 0.f;
  for (int y = 0; y < field.height; ++y) {
    for (int x = 0; x < field.width; ++x) {
      const float d = std::fabs(field.channel(x, y, c) - expected(x, y));
      if (d > worst) {
        worst = d;
        if (worstX) *worstX = x;
        if (worstY) *worstY = y;
      }
    }
  }
  return worst;
}

// Opaque grey of one byte value.
Picture grey(int level, uint32_t w = kViewWidth, uint32_t h = kViewHeight) {
  const auto v = static_cast<uint8_t>(level);
  return vyrtest::solidPicture(w, h, v, v, v, 255);
}

float greyLuma(int level) { return static_cast<float>(level) * kByte; }

// ------------------------------------------------------------ fixture

class PassFields : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    vyrtest::ContextTest::SetUp();
    if (HasFatalFailure()) return;
    host_ = std::make_unique<HostSide>(kViewWidth, kViewHeight);
  }
  void TearDown() override {
    for (auto& effect : effects_) host_->release(*effect);
    effects_.clear();
    host_.reset();
  }

  // A new effect with GL initialised at the test viewport.
  TestEffect& makeEffect(const vyrtest::TestEffectOptions& options = {}) {
    effects_.push_back(std::make_unique<TestEffect>(options));
    EXPECT_TRUE(host_->initialise(*effects_.back()));
    return *effects_.back();
  }

  HostSide& host() { return *host_; }

 private:
  std::unique_ptr<HostSide> host_;
  std::vector<std::unique_ptr<TestEffect>> effects_;
};

// ------------------------------------------------------------ mask

TEST_F(PassFields, FullFrameMaskIsOneEverywhereIncludingTheBorders) {
  TestEffect& effect = makeEffect();
  effect.set("Scope", kFullFrame);
  const Picture figure = vyrtest::figurePicture(kViewWidth, kViewHeight, 0.2f);
  host().frames(effect, figure, 3, 60.0, 1.0);

  const FieldImage field = vyrtest::readMaskField(effect);
  ASSERT_EQ(field.width, 480);
  ASSERT_EQ(field.height, 270);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_LT(maxDifference(field, c, [](int, int) { return 1.f; }), 1e-3f);
  }
  // Luma still follows the picture, weighted by its alpha.
  const FieldImage reference = referenceMask(figure, 480, 270, 2, 0.12f);
  EXPECT_LT(maxDifference(field, 3, [&](int x, int y) { return reference.channel(x, y, 3); }),
            kFieldTolerance);
  EXPECT_FALSE(effect.DebugTargets().stabiliseActive);
}

TEST_F(PassFields, LumaKeyThresholdsAroundLumaKey) {
  // Bands of one colour each, 60 texels wide; the key is 0.12 +- 0.04 of
  // straight luma.
  struct Band {
    const char* purpose;
    uint8_t premultipliedGrey;
    uint8_t alpha;
    float expectedMask;
  };
  const Band bands[] = {
      {"straight luma 0.078: below the key", 20, 255, 0.f},
      {"straight luma 0.102: low in the ramp", 26, 255, 0.185f},
      {"straight luma 0.122: middle of the ramp", 31, 255, 0.530f},
      {"straight luma 0.161: above the key", 41, 255, 1.f},
      {"half transparent, straight luma 0.141: keyed on straight colour", 18, 128, 0.852f},
      {"bright and opaque", 220, 255, 1.f},
      {"fully transparent with colour: never keyed", 255, 0, 0.f},
      {"black", 0, 255, 0.f},
  };
  constexpr int kBandWidth = 60;
  Picture picture = grey(0);
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const Band& band = bands[x / kBandWidth];
      uint8_t* px = picture.pixel(x, y);
      px[0] = px[1] = px[2] = band.premultipliedGrey;
      px[3] = band.alpha;
    }
  }
  TestEffect& effect = makeEffect();
  effect.set("Scope", kPerson);
  effect.set("Mask_Source", kLumaKey);
  effect.set("Luma_Key", 0.12f);
  effect.set("Edge_Smooth", 0.f);  // the mask as it is, no stabilisation
  host().frames(effect, picture, 3, 60.0, 1.0);

  const FieldImage field = vyrtest::readMaskField(effect);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(bands[i].purpose);
    const int x = i * kBandWidth + kBandWidth / 2;
    for (const int y : {0, 135, 269})
      EXPECT_NEAR(field.channel(x, y, 0), bands[i].expectedMask, 0.01f);
  }
  // The whole field against the reference, band edges included. Where taps
  // mix two bands the filtered 8-bit colour is exact to about 1/500, and the
  // key's ramp multiplies that by up to 19.
  const FieldImage reference = referenceMask(picture, 480, 270, 1, 0.12f);
  EXPECT_LT(maxDifference(field, 0, [&](int x, int y) { return reference.channel(x, y, 0); }),
            kSteepRampTolerance);
  EXPECT_LT(maxDifference(field, 3, [&](int x, int y) { return reference.channel(x, y, 3); }),
            kFieldTolerance);
}

TEST_F(PassFields, AlphaModeFollowsTheInputAlpha) {
  TestEffect& effect = makeEffect();
  effect.set("Scope", kPerson);
  effect.set("Mask_Source", kAlpha);
  effect.set("Edge_Smooth", 0.f);

  // Opaque input: the mask is full everywhere.
  host().frames(effect, vyrtest::gradientPicture(kViewWidth, kViewHeight), 3, 60.0, 1.0);
  EXPECT_LT(maxDifference(vyrtest::readMaskField(effect), 0, [](int, int) { return 1.f; }), 1e-3f);
}

TEST_F(PassFields, MaskAveragesTheInputUnderEachFieldTexelAndStaysInsideThePicture) {
  // The picture is twice the field's resolution and sits in a larger
  // hardware texture whose rest is an opaque magenta decoy.
  TestEffect& effect = makeEffect();
  effect.set("Scope", kPerson);
  effect.set("Mask_Source", kAlpha);
  effect.set("Edge_Smooth", 0.f);
  const Picture figure = vyrtest::figurePicture(960, 540, 0.3f);
  double t = 1.0;
  for (int i = 0; i < 3; ++i, t += 1.0 / 60)
    EXPECT_TRUE(host().frame(effect, figure, t, 1024, 600));

  const FieldImage field = vyrtest::readMaskField(effect);
  const FieldImage reference = referenceMask(figure, 480, 270, 0, 0.12f);
  for (const int c : {0, 3}) {
    SCOPED_TRACE(c);
    int wx = 0, wy = 0;
    EXPECT_LT(maxDifference(
                  field, c, [&](int x, int y) { return reference.channel(x, y, c); }, &wx, &wy),
              kFieldTolerance)
        << "at " << wx << "," << wy;
  }
}

TEST_F(PassFields, BlursAreGaussiansOfSigmaTwoAndTwelveTexels) {
  // A thin line, a small square and a large block give the blurs something
  // at every scale, including against the borders.
  Picture picture = vyrtest::solidPicture(kViewWidth, kViewHeight, 0, 0, 0, 0);
  const auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        uint8_t* px = picture.pixel(x, y);
        px[0] = px[1] = px[2] = px[3] = 255;
      }
  };
  fill(100, 0, 101, kViewHeight);           // one column
  fill(240, 120, 246, 126);                 // 6 x 6
  fill(400, 200, kViewWidth, kViewHeight);  // against the top right corner
  TestEffect& effect = makeEffect();
  effect.set("Scope", kPerson);
  effect.set("Mask_Source", kAlpha);
  effect.set("Edge_Smooth", 0.f);
  host().frames(effect, picture, 3, 60.0, 1.0);

  const FieldImage field = vyrtest::readMaskField(effect);
  const std::vector<float> mask = channelOf(field, 0);
  const std::vector<float> small =
      blurAxis(blurAxis(mask, 480, 270, true, 2.f, 1, 4), 480, 270, false, 2.f, 1, 4);
  const std::vector<float> large =
      blurAxis(blurAxis(mask, 480, 270, true, 12.f, 3, 7), 480, 270, false, 12.f, 3, 7);
  int wx = 0, wy = 0;
  EXPECT_LT(maxDifference(
                field, 1, [&](int x, int y) { return small[y * 480 + x]; }, &wx, &wy),
            kFieldTolerance)
      << "small blur at " << wx << "," << wy;
  EXPECT_LT(maxDifference(
                field, 2, [&](int x, int y) { return large[y * 480 + x]; }, &wx, &wy),
            kFieldTolerance)
      << "large blur at " << wx << "," << wy;

  // The blurs really spread: across the column the small blur reaches about
  // two texels, the large one about twelve.
  EXPECT_GT(field.channel(103, 60, 1), 0.05f);
  EXPECT_LT(field.channel(106, 60, 1), 1e-3f);
  EXPECT_GT(field.channel(115, 60, 2), 0.005f);
}

// ------------------------------------------------------------ mask smoothing

TEST_F(PassFields, MaskSmoothingFollowsItsFormula) {
  // Full frame keeps the stabilisation out, so the luma channel shows the
  // smoothing alone: a = clamp(amin + smoothstep(0.06, 0.35, |c - p|)).
  struct Step {
    const char* purpose;
    int fromGrey;
    int toGrey;
  };
  const Step steps[] = {
      {"small change: by amin only", 100, 110},
      {"middle change: amin plus the ramp", 100, 150},
      {"large change: at once", 40, 200},
      {"downwards", 200, 120},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.purpose);
    TestEffect& effect = makeEffect();
    effect.set("Scope", kFullFrame);
    effect.set("Edge_Smooth", 0.8f);
    double t = host().frames(effect, grey(step.fromGrey), 4, 60.0, 1.0);

    const float amin = 1.f - 0.72f;
    const float target = greyLuma(step.toGrey);
    float expected = greyLuma(step.fromGrey);
    for (int frame = 0; frame < 4; ++frame, t += 1.0 / 60) {
      ASSERT_TRUE(host().frame(effect, grey(step.toGrey), t));
      const float a =
          std::clamp(amin + smoothstep(0.06f, 0.35f, std::fabs(target - expected)), 0.f, 1.f);
      expected += (target - expected) * a;
      EXPECT_NEAR(vyrtest::readMaskField(effect).channel(200, 100, 3), expected, kFieldTolerance)
          << "frame " << frame;
    }
  }
}

TEST_F(PassFields, EdgeSmoothZeroTurnsStabilisationOffAndPassesTheMaskThrough) {
  TestEffect& effect = makeEffect();
  effect.set("Scope", kPerson);
  effect.set("Mask_Source", kAlpha);
  effect.set("Edge_Smooth", 0.f);
  double t = host().frames(effect, vyrtest::solidPicture(kViewWidth, kViewHeight, 50, 50, 50, 100),
                           4, 60.0, 1.0);
  ASSERT_TRUE(
      host().frame(effect, vyrtest::solidPicture(kViewWidth, kViewHeight, 60, 60, 60, 120), t));
  EXPECT_FALSE(effect.DebugTargets().stabiliseActive);
  EXPECT_NEAR(vyrtest::readMaskField(effect).channel(240, 135, 0), 120 * kByte, kFieldTolerance);
}

// ------------------------------------------------------------ motion

TEST_F(PassFields, MotionThresholdFollowsTheSensitivity) {
  // Motion_Sens 0.6: threshold 0.0632, full motion from 0.178 of luma change.
  struct Case {
    const char* purpose;
    int fromGrey;
    int toGrey;
    float expectedRaw;
  };
  const Case cases[] = {
      {"no change", 100, 100, 0.f},
      {"change 0.059: below the threshold", 100, 115, 0.f},
      {"change 0.102: in the ramp", 100, 126, 0.265f},
      {"change 0.137: in the ramp", 100, 135, 0.712f},
      {"change 0.180: full", 100, 146, 1.f},
      {"large change downwards: full", 200, 20, 1.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TestEffect& effect = makeEffect();
    effect.set("Motion_Sens", 0.6f);
    const double t = host().frames(effect, grey(c.fromGrey), 3, 60.0, 1.0);
    ASSERT_TRUE(host().frame(effect, grey(c.toGrey), t));
    const float delta = std::fabs(greyLuma(c.toGrey) - greyLuma(c.fromGrey));
    const float formula = smoothstep(0.0632f, 2.5f * 0.0632f + 0.02f, delta);
    EXPECT_NEAR(formula, c.expectedRaw, 0.01f);  // the table is the formula
    const FieldImage motion = vyrtest::readMotionField(effect);
    EXPECT_NEAR(motion.channel(240, 135, 1), formula, 0.01f);  // raw
    EXPECT_NEAR(motion.channel(240, 135, 0), formula, 0.01f);  // history starts with it
    EXPECT_NEAR(motion.channel(240, 135, 2), greyLuma(c.toGrey), kFieldTolerance);
    EXPECT_EQ(motion.channel(240, 135, 3), 1.f);
  }
}

TEST_F(PassFields, MotionParametersFallBackWhenTheEffectDeclaresNone) {
  // Without Motion_Sens the threshold is mix(0.14, 0.012, 0.5) = 0.076.
  vyrtest::TestEffectOptions options;
  options.declareMotionParams = false;
  TestEffect& effect = makeEffect(options);
  const double t = host().frames(effect, grey(100), 3, 60.0, 1.0);
  ASSERT_TRUE(host().frame(effect, grey(126), t));
  const float delta = greyLuma(126) - greyLuma(100);
  EXPECT_NEAR(vyrtest::readMotionField(effect).channel(240, 135, 1),
              smoothstep(0.076f, 2.5f * 0.076f + 0.02f, delta), 0.01f);
}

TEST_F(PassFields, MotionTrailFollowsItsFormulaFrameByFrame) {
  // A square moves over a dark picture; each frame's field is checked against
  // the formula applied to the previous field that the GPU wrote.
  TestEffect& effect = makeEffect();
  effect.set("Motion_Sens", 0.6f);
  effect.set("Motion_Decay", 0.9f);
  const auto squareAt = [](uint32_t x0) {
    Picture p = grey(20);
    for (uint32_t y = 100; y < 160; ++y)
      for (uint32_t x = x0; x < x0 + 50; ++x) {
        uint8_t* px = p.pixel(x, y);
        px[0] = px[1] = px[2] = 230;
      }
    return p;
  };
  double t = host().frames(effect, squareAt(40), 3, 60.0, 1.0);
  const float thr = 0.0632f;
  const float decay = 0.9f;  // at 60 frames per second
  for (int frame = 0; frame < 6; ++frame, t += 1.0 / 60) {
    SCOPED_TRACE(frame);
    const FieldImage previous = vyrtest::readMotionField(effect);
    const Picture picture = squareAt(60 + 25 * static_cast<uint32_t>(frame));
    ASSERT_TRUE(host().frame(effect, picture, t));
    const FieldImage motion = vyrtest::readMotionField(effect);
    const auto prevR = [&](int x, int y) {
      return previous.channel(std::clamp(x, 0, 479), std::clamp(y, 0, 269), 0);
    };
    std::vector<float> expectedRaw(480 * 270), expectedHist(480 * 270);
    for (int y = 0; y < 270; ++y) {
      for (int x = 0; x < 480; ++x) {
        const float lc = referenceTapLuma(picture, x, y, 480, 270);
        const float raw =
            smoothstep(thr, 2.5f * thr + 0.02f, std::fabs(lc - previous.channel(x, y, 2)));
        const float nb =
            0.25f * (prevR(x + 1, y) + prevR(x - 1, y) + prevR(x, y + 1) + prevR(x, y - 1));
        const float p = previous.channel(x, y, 0);
        expectedRaw[y * 480 + x] = raw;
        expectedHist[y * 480 + x] = std::max(raw, (p + (nb - p) * 0.5f) * decay);
      }
    }
    int wx = 0, wy = 0;
    EXPECT_LT(
        maxDifference(
            motion, 2, [&](int x, int y) { return referenceTapLuma(picture, x, y, 480, 270); }, &wx,
            &wy),
        1.5f * kByte)
        << "luma at " << wx << "," << wy;
    EXPECT_LT(maxDifference(
                  motion, 1, [&](int x, int y) { return expectedRaw[y * 480 + x]; }, &wx, &wy),
              kSteepRampTolerance)
        << "raw at " << wx << "," << wy;
    EXPECT_LT(maxDifference(
                  motion, 0, [&](int x, int y) { return expectedHist[y * 480 + x]; }, &wx, &wy),
              kSteepRampTolerance)
        << "trail at " << wx << "," << wy;
  }
  // The trail has spread to where nothing moved: two texels left of the
  // square's first position.
  const FieldImage motion = vyrtest::readMotionField(effect);
  EXPECT_EQ(motion.channel(37, 130, 1), 0.f);
  EXPECT_GT(motion.channel(37, 130, 0), 1e-3f);
}

// ------------------------------------------------------------ stabilisation

TEST_F(PassFields, StabilisationFollowsLargeAlphaChangesAtOnceAndSmallOnesByAmin) {
  struct Case {
    const char* purpose;
    double fps;
    float fromAlpha;
    float toAlpha;
    float expectedAlpha;
  };
  // amin = 1 - (0.9 x 0.8)^(60 dt): 0.28 at 60 frames per second, 0.4816 at 30.
  const Case cases[] = {
      {"large change: at once", 60.0, 0.5f, 1.f, 1.f},
      {"small change: by amin", 60.0, 0.5f, 0.55f, 0.5f + 0.05f * 0.28f},
      {"small change at 30 fps: by the larger amin", 30.0, 0.5f, 0.55f, 0.5f + 0.05f * 0.4816f},
      {"middle change: amin plus the ramp", 60.0, 0.5f, 0.75f,
       0.5f + 0.25f * (0.28f + smoothstep(0.1f, 0.45f, 0.25f))},
      {"small change downwards", 60.0, 0.6f, 0.52f, 0.6f - 0.08f * 0.28f},
  };
  const auto tinted = [](float alpha) {
    // Straight colour (0.8, 0.4, 0.2), premultiplied.
    const auto byte = [](float v) { return static_cast<uint8_t>(std::lround(v * 255.f)); };
    return vyrtest::solidPicture(64, 36, byte(0.8f * alpha), byte(0.4f * alpha), byte(0.2f * alpha),
                                 byte(alpha));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TestEffect& effect = makeEffect();
    effect.set("Scope", kPerson);
    effect.set("Edge_Smooth", 0.8f);
    const double t = host().frames(effect, tinted(c.fromAlpha), 4, c.fps, 1.0);
    ASSERT_TRUE(host().frame(effect, tinted(c.toAlpha), t));
    const FieldImage stabilised = vyrtest::readStabilised(effect);
    ASSERT_EQ(stabilised.width, 64);
    const float* px = stabilised.at(30, 20);
    EXPECT_NEAR(px[3], c.expectedAlpha, 2.5f * kByte);
    // The straight colour is kept, at the new alpha.
    EXPECT_NEAR(px[0], 0.8f * px[3], 2.5f * kByte);
    EXPECT_NEAR(px[1], 0.4f * px[3], 2.5f * kByte);
    EXPECT_NEAR(px[2], 0.2f * px[3], 2.5f * kByte);
  }
}

TEST_F(PassFields, StabilisationKeepsThePreviousColourWhereAlphaJustVanished) {
  TestEffect& effect = makeEffect();
  effect.set("Edge_Smooth", 0.8f);
  const Picture faintRed = vyrtest::solidPicture(64, 36, 20, 0, 0, 20);  // alpha 0.078
  const double t = host().frames(effect, faintRed, 4, 60.0, 1.0);
  ASSERT_TRUE(host().frame(effect, vyrtest::solidPicture(64, 36, 0, 0, 0, 0), t));
  const FieldImage stabilised = vyrtest::readStabilised(effect);
  const float* px = stabilised.at(10, 10);
  const float alpha = 20 * kByte * 0.72f;  // a small change: follows by amin only
  EXPECT_NEAR(px[3], alpha, 1.5f * kByte);
  EXPECT_NEAR(px[0], alpha, 1.5f * kByte);  // still red
  EXPECT_EQ(px[1], 0.f);
}

// At a reduced render scale the stabilised copy is smaller than the input and
// is the whole input filtered down, not its corner; at full scale it is the
// input texel for texel.
TEST_F(PassFields, StabilisedCopyIsTheWholeInputAtEveryRenderScale) {
  Picture halves = vyrtest::solidPicture(kViewWidth, kViewHeight, 255, 0, 0, 255);
  for (uint32_t y = 0; y < halves.height; ++y)
    for (uint32_t x = halves.width / 2; x < halves.width; ++x) {
      uint8_t* p = halves.pixel(x, y);
      p[0] = 0;
      p[2] = 255;
    }
  struct Case {
    const char* name;
    float renderScale;  // the option's value
    int width;          // of the copy
  };
  for (const Case& c : {Case{"Full", 1.f, kViewWidth}, Case{"50%", 3.f, kViewWidth / 2}}) {
    SCOPED_TRACE(c.name);
    TestEffect& effect = makeEffect();
    effect.set("Scope", kPerson);
    effect.set("Edge_Smooth", 0.8f);
    effect.set("Render_Scale", c.renderScale);
    host().frames(effect, halves, 2, 60.0, 1.0);
    const FieldImage stabilised = vyrtest::readStabilised(effect);
    ASSERT_EQ(stabilised.width, c.width);
    for (const int x : {c.width / 4, c.width / 2 - 2, c.width / 2 + 1, 3 * c.width / 4}) {
      const bool right = x >= c.width / 2;
      const float* px = stabilised.at(x, stabilised.height / 2);
      EXPECT_NEAR(px[0], right ? 0.f : 1.f, kByte) << "x " << x;
      EXPECT_NEAR(px[2], right ? 1.f : 0.f, kByte) << "x " << x;
    }
  }
}

TEST_F(PassFields, StabilisedAlphaArrivesAtTheInputInsteadOfStallingOnAnEightBitStep) {
  // An 8-bit fade whose step is below half a step rounds back to where it was:
  // without care the picture keeps a ghost a few steps above the input
  // wherever the performer was (the smaller amin, the higher the ghost), and
  // an edge that becomes opaque stops short of 255.
  struct Case {
    const char* purpose;
    uint8_t from;
    uint8_t to;
    float edgeSmooth;
    double fps;
    int frames;  // every fade must have arrived by then
  };
  // amin = 1 - (0.9 x Edge_Smooth)^(60 / fps): 0.28 at 0.8 and 60 fps, 0.13
  // at 0.8 and 144 fps, 0.19 at 0.9 and 60 fps, 0.1 at 1.0 and 60 fps.
  const Case cases[] = {
      {"fades out to transparent", 20, 0, 0.8f, 60.0, 24},
      {"fills in to opaque", 235, 255, 0.8f, 60.0, 24},
      {"fades out at 144 fps", 20, 0, 0.8f, 144.0, 24},
      {"fades out at Edge_Smooth 0.9", 20, 0, 0.9f, 60.0, 24},
      {"fades out at Edge_Smooth 1", 20, 0, 1.f, 60.0, 24},
      {"settles on a faint alpha at Edge_Smooth 1", 30, 10, 1.f, 60.0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TestEffect& effect = makeEffect();
    effect.set("Scope", kPerson);
    effect.set("Edge_Smooth", c.edgeSmooth);
    double t = host().frames(effect, vyrtest::solidPicture(64, 36, c.from, 0, 0, c.from), 4, c.fps, 1.0);
    t = host().frames(effect, vyrtest::solidPicture(64, 36, c.to, 0, 0, c.to), c.frames, c.fps, t);
    const FieldImage stabilised = vyrtest::readStabilised(effect);
    const float* px = stabilised.at(10, 10);
    EXPECT_EQ(px[3], c.to * kByte);
    EXPECT_EQ(px[0], c.to * kByte);
  }
}

// ------------------------------------------------------------ warm-up

TEST_F(PassFields, WarmUpFramesDrawWithoutHistory) {
  TestEffect& effect = makeEffect();
  effect.set("Scope", kPerson);
  effect.set("Mask_Source", kAlpha);
  effect.set("Edge_Smooth", 0.8f);
  const auto greyAt = [](uint8_t level, uint8_t alpha) {
    return vyrtest::solidPicture(kViewWidth, kViewHeight, level, level, level, alpha);
  };
  // Every frame differs from the last by a small step that history would
  // hold back; the first two frames take each picture as it is: over a
  // uniform picture the mask and both its blurs are the alpha of the
  // (stabilised) picture, and the luma channel its premultiplied grey.
  const auto expectMaskPassedThrough = [&](float alpha, float grey) {
    const FieldImage mask = vyrtest::readMaskField(effect);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(mask.channel(100, 100, c), alpha, kFieldTolerance) << "channel " << c;
    EXPECT_NEAR(mask.channel(100, 100, 3), grey, kFieldTolerance);
  };
  const auto expectNoHistory = [&](const char* when, uint8_t level, uint8_t alpha) {
    SCOPED_TRACE(when);
    expectMaskPassedThrough(alpha * kByte, level * kByte);
    const FieldImage motion = vyrtest::readMotionField(effect);
    EXPECT_EQ(motion.channel(100, 100, 0), 0.f);
    EXPECT_EQ(motion.channel(100, 100, 1), 0.f);
    EXPECT_NEAR(motion.channel(100, 100, 2), level * kByte, kFieldTolerance);
    EXPECT_NEAR(vyrtest::readStabilised(effect).at(100, 100)[3], alpha * kByte, 1.5f * kByte);
  };
  double t = 1.0;
  ASSERT_TRUE(host().frame(effect, greyAt(150, 200), t));
  expectNoHistory("first frame", 150, 200);
  ASSERT_TRUE(host().frame(effect, greyAt(60, 180), t += 1.0 / 60));
  expectNoHistory("second frame", 60, 180);
  ASSERT_TRUE(host().frame(effect, greyAt(170, 190), t += 1.0 / 60));
  {
    SCOPED_TRACE("third frame: history");
    EXPECT_GT(vyrtest::readMotionField(effect).channel(100, 100, 1), 0.9f);
    const float stabilisedAlpha = vyrtest::readStabilised(effect).at(100, 100)[3];
    EXPECT_NEAR(stabilisedAlpha, (180 + 10 * 0.28f) * kByte, 1.5f * kByte);
  }

  // A new viewport aspect remakes the fields: two more frames without history.
  effect.Resize({5, 3, 480, 360});
  ASSERT_TRUE(host().frame(effect, greyAt(100, 170), t += 1.0 / 60));
  ASSERT_EQ(effect.DebugTargets().fieldSize.height, 360);
  ASSERT_TRUE(host().frame(effect, greyAt(160, 160), t += 1.0 / 60));
  {
    // The stabilised input keeps its history (its size did not change); the
    // fields start again.
    SCOPED_TRACE("second frame after the resize");
    const FieldImage motion = vyrtest::readMotionField(effect);
    EXPECT_EQ(motion.channel(100, 100, 0), 0.f);
    EXPECT_EQ(motion.channel(100, 100, 1), 0.f);
    const FieldImage stabilised = vyrtest::readStabilised(effect);
    const float* px = stabilised.at(100, 100);
    expectMaskPassedThrough(px[3], 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2]);
  }

  // Stabilisation switched off and on again warms up again.
  effect.set("Edge_Smooth", 0.f);
  ASSERT_TRUE(host().frame(effect, greyAt(100, 100), t += 1.0 / 60));
  effect.set("Edge_Smooth", 0.8f);
  ASSERT_TRUE(host().frame(effect, greyAt(100, 110), t += 1.0 / 60));
  EXPECT_NEAR(vyrtest::readStabilised(effect).at(5, 5)[3], 110 * kByte, 1.5f * kByte);
}

// ------------------------------------------------------------ frame rate

TEST_F(PassFields, DecaysLastTheSameTimeAtThirtyAndSixtyFramesPerSecond) {
  struct Rate {
    double fps;
    int framesIn100ms;
  };
  const Rate rates[] = {{60.0, 6}, {30.0, 3}};
  float smoothingLeft[2] = {0.f, 0.f};
  float trailLeft[2] = {0.f, 0.f};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(rates[r].fps);
    // Mask smoothing on the luma of a step small enough to follow by amin
    // alone, low down where half floats are fine-grained.
    {
      TestEffect& effect = makeEffect();
      effect.set("Scope", kFullFrame);
      effect.set("Edge_Smooth", 0.8f);
      double t = host().frames(effect, grey(5), 4, rates[r].fps, 1.0);
      host().frames(effect, grey(20), rates[r].framesIn100ms, rates[r].fps, t);
      const float a = vyrtest::readMaskField(effect).channel(240, 135, 3);
      smoothingLeft[r] = (greyLuma(20) - a) / (greyLuma(20) - greyLuma(5));
    }
    // The motion trail after one frame of full motion everywhere.
    {
      TestEffect& effect = makeEffect();
      effect.set("Motion_Decay", 0.9f);
      double t = host().frames(effect, grey(20), 4, rates[r].fps, 1.0);
      ASSERT_TRUE(host().frame(effect, grey(230), t));
      EXPECT_NEAR(vyrtest::readMotionField(effect).channel(240, 135, 0), 1.f, 1e-3f);
      host().frames(effect, grey(230), rates[r].framesIn100ms * 2, rates[r].fps,
                    t + 1.0 / rates[r].fps);
      trailLeft[r] = vyrtest::readMotionField(effect).channel(240, 135, 0);
    }
  }
  EXPECT_NEAR(smoothingLeft[0], std::pow(0.72f, 6.f), 0.01f);
  EXPECT_NEAR(smoothingLeft[1], smoothingLeft[0], 0.01f);
  EXPECT_NEAR(trailLeft[0], std::pow(0.9f, 12.f), 0.005f);
  EXPECT_NEAR(trailLeft[1], trailLeft[0], 0.005f);
}

}  // namespace
