// The pass pipeline's arithmetic on the CPU: field and working sizes, the
// render scale, and the frame and bar clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "passes/FrameClock.h"
#include "passes/Sizes.h"

namespace {

using vyrfx::PixelSize;

// GL_MAX_TEXTURE_SIZE of the usual context.
constexpr int kLargestTexture = 16384;

// Option indices of Render_Scale.
constexpr float kAuto = 0.f;
constexpr float kFull = 1.f;
constexpr float k75 = 2.f;
constexpr float k50 = 3.f;

struct SizeCase {
  const char* purpose;
  int viewportWidth;
  int viewportHeight;
  std::optional<float> renderScale;  // nullopt: no such parameter
  PixelSize field;
  float scale;
  PixelSize working;
  bool reduced;  // main pass into a reduced target, then the blit
};

const SizeCase kSizeCases[] = {
    {"landscape HD", 1920, 1080, kFull, {480, 270}, 1.f, {1920, 1080}, false},
    {"portrait HD: the square field's texels", 1080, 1920, kFull, {360, 640}, 1.f, {1080, 1920}, false},
    {"very wide strip: field height floor", 4000, 100, kFull, {480, 16}, 1.f, {4000, 100}, false},
    {"Auto at 4K: full size, no blit", 3840, 2160, kAuto, {480, 270}, 1.f, {3840, 2160}, false},
    {"Auto at 8K: kept at the area of 4K", 7680, 4320, kAuto, {480, 270}, 0.5f, {3840, 2160}, true},
    {"Auto just above 4K", 4096, 2400, kAuto, {480, 281}, 0.918559f, {3762, 2205}, true},
    {"Auto just below the automatic limit", 3900, 2200, kAuto, {480, 271}, 1.f, {3900, 2200}, false},
    {"75% at HD", 1920, 1080, k75, {480, 270}, 0.75f, {1440, 810}, true},
    {"50% at HD", 1920, 1080, k50, {480, 270}, 0.5f, {960, 540}, true},
    {"Full at 8K is not reduced", 7680, 4320, kFull, {480, 270}, 1.f, {7680, 4320}, false},
    {"missing parameter scales automatically",
     7680,
     4320,
     std::nullopt,
     {480, 270},
     0.5f,
     {3840, 2160},
     true},
    {"an index outside the list scales automatically",
     7680,
     4320,
     7.f,
     {480, 270},
     0.5f,
     {3840, 2160},
     true},
    {"option values round to the nearest index", 1920, 1080, 1.4f, {480, 270}, 1.f, {1920, 1080}, false},
    {"option values round up too", 1920, 1080, 2.6f, {480, 270}, 0.5f, {960, 540}, true},
    {"a value that is not a number scales automatically",
     7680,
     4320,
     std::numeric_limits<float>::quiet_NaN(),
     {480, 270},
     0.5f,
     {3840, 2160},
     true},
    {"tiny viewport: working sides at least 16", 20, 10, k50, {480, 240}, 0.5f, {16, 16}, true},
    {"empty viewport", 0, 0, kAuto, {480, 480}, 1.f, {16, 16}, false},
};

TEST(PassSizes, FieldWorkingSizeAndScaleFollowTheViewport) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.purpose);
    EXPECT_EQ(vyrfx::FieldSizeFor(c.viewportWidth, c.viewportHeight, kLargestTexture), c.field);
    const float scale = vyrfx::RenderScaleFor(c.renderScale, c.viewportWidth, c.viewportHeight);
    EXPECT_NEAR(scale, c.scale, 1e-5f);
    const PixelSize working = vyrfx::WorkingSizeFor(c.viewportWidth, c.viewportHeight, scale);
    EXPECT_EQ(working.width, c.working.width);
    EXPECT_EQ(working.height, c.working.height);
    EXPECT_EQ(vyrfx::IsReducedScale(scale), c.reduced);
  }
}

// However tall or narrow the viewport, the field holds no more texels than
// the square one (480 x 480), keeps the viewport's aspect while its sides
// allow, and never has a side beyond the largest texture or below 16.
TEST(PassSizes, FieldNeverHoldsMoreTexelsThanTheSquareOne) {
  const struct {
    int width, height, largest;
    PixelSize field;
  } kCases[] = {
      {1, 8192, kLargestTexture, {16, 14400}},  // width floor; texel budget
      {64, 4096, kLargestTexture, {60, 3840}},  // aspect kept at the budget
      {8192, 1, kLargestTexture, {480, 16}},    // wide: height floor
      {1280, 720, kLargestTexture, {480, 270}},
      {720, 1280, kLargestTexture, {360, 640}},
      {1, 1, 4096, {480, 480}},
      {1, 8192, 4096, {16, 4096}},    // the largest texture side
      {100, 4000, 0, {76, 16}},       // a context that answers nothing: the floor still holds
      {1, 1 << 30, kLargestTexture, {16, 14400}},
  };
  for (const auto& c : kCases) {
    const PixelSize field = vyrfx::FieldSizeFor(c.width, c.height, c.largest);
    EXPECT_EQ(field, c.field) << c.width << " x " << c.height << " with textures up to "
                              << c.largest << ": " << field.width << " x " << field.height;
    EXPECT_LE(static_cast<long>(field.width) * field.height, vyrfx::kMaxFieldTexels);
  }
  // The ride grid: half the field, rounded up along both axes alike, and no
  // side beyond half the square field's.
  const struct {
    PixelSize field, grid;
  } kGrids[] = {{{480, 270}, {240, 135}}, {{480, 271}, {240, 136}}, {{360, 640}, {180, 240}},
                {{16, 14400}, {8, 240}},  {{480, 480}, {240, 240}}, {{1, 1}, {1, 1}}};
  for (const auto& g : kGrids)
    EXPECT_EQ(vyrfx::RideGridFor(g.field), g.grid) << g.field.width << " x " << g.field.height;
  // Every aspect: within the budget and the sides' limits.
  for (int height = 1; height <= 20000; height = height * 3 / 2 + 1) {
    for (int width : {1, 7, 64, 480, 1920}) {
      const PixelSize field = vyrfx::FieldSizeFor(width, height, kLargestTexture);
      EXPECT_LE(static_cast<long>(field.width) * field.height, vyrfx::kMaxFieldTexels)
          << width << " x " << height;
      EXPECT_GE(std::min(field.width, field.height), vyrfx::kMinFieldSide) << width << " x " << height;
      EXPECT_LE(std::max(field.width, field.height), kLargestTexture) << width << " x " << height;
    }
  }
}

TEST(PassSizes, StabilisedCopyFollowsTheInputAndNeverExceedsAReducedWorkingSize) {
  struct Case {
    const char* purpose;
    int hardwareWidth, hardwareHeight;
    float scale;
    PixelSize working;
    PixelSize expected;
  };
  const Case cases[] = {
      {"full scale keeps the hardware size", 2048, 1024, 1.f, {1920, 1080}, {2048, 1024}},
      {"reduced scale limits each side", 2048, 1024, 0.5f, {960, 1080}, {960, 1024}},
      {"a small input is not enlarged", 320, 180, 0.5f, {960, 540}, {320, 180}},
      {"zero hardware size still makes a texel", 0, 0, 1.f, {16, 16}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    const PixelSize size =
        vyrfx::StabilisedSizeFor(c.hardwareWidth, c.hardwareHeight, c.scale, c.working);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

TEST(FrameClock, StepsWithHostTimeClampedAndRestartsOnStillOrBackwardTime) {
  struct Step {
    double hostSeconds;
    float expectedDt;
  };
  const std::vector<Step> steps = {
      {10.0, 1.f / 60.f},  // first frame
      {10.0 + 1.0 / 30, 1.f / 30.f},
      {10.0 + 1.0 / 30, 1.f / 60.f},  // the same time twice
      {11.0 + 1.0 / 30, 1.f / 15.f},  // a gap of a second
      {11.0 + 1.0 / 30 + 0.001, 1.f / 240.f},
      {5.0, 1.f / 60.f},  // backwards: a host that loops
      {5.0 + 1.0 / 50, 1.f / 50.f},
      {std::numeric_limits<double>::quiet_NaN(), 1.f / 60.f},
      {6.0, 1.f / 60.f},  // a bad time does not stick
      {6.0 + 1.0 / 60, 1.f / 60.f},
  };
  vyrfx::FrameClock clock;
  EXPECT_FLOAT_EQ(clock.FrameDt(), 1.f / 60.f);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    clock.Advance(steps[i].hostSeconds);
    EXPECT_NEAR(clock.FrameDt(), steps[i].expectedDt, 1e-5f);
  }
  clock.Forget();
  clock.Advance(7.0);
  EXPECT_FLOAT_EQ(clock.FrameDt(), 1.f / 60.f);
}

TEST(FrameClock, DecaysLastTheSameTimeAtAnyFrameRate) {
  // Edge smoothing 0.8 keeps 0.72 per 60th of a second.
  EXPECT_NEAR(vyrfx::SmoothKeepFor(0.8f, 1.f / 60.f), 0.72f, 1e-5f);
  EXPECT_NEAR(vyrfx::SmoothKeepFor(0.8f, 1.f / 30.f), 0.5184f, 1e-5f);
  EXPECT_NEAR(std::pow(vyrfx::SmoothKeepFor(0.8f, 1.f / 30.f), 3.f),
              std::pow(vyrfx::SmoothKeepFor(0.8f, 1.f / 60.f), 6.f), 1e-5f);
  EXPECT_EQ(vyrfx::SmoothKeepFor(0.f, 1.f / 60.f), 0.f);
  EXPECT_EQ(vyrfx::SmoothKeepFor(-2.f, 1.f / 60.f), 0.f);
  EXPECT_EQ(vyrfx::SmoothKeepFor(std::numeric_limits<float>::quiet_NaN(), 1.f / 60.f), 0.f);
  EXPECT_NEAR(vyrfx::SmoothKeepFor(5.f, 1.f / 60.f), 0.9f, 1e-6f);

  EXPECT_NEAR(vyrfx::MotionDecayFor(0.9f, 1.f / 30.f), 0.81f, 1e-5f);
  EXPECT_NEAR(vyrfx::MotionDecayFor(0.9f, 1.f / 60.f), 0.9f, 1e-6f);
  EXPECT_NEAR(vyrfx::MotionDecayFor(1.f, 1.f / 60.f), 0.999f, 1e-6f);
  EXPECT_EQ(vyrfx::MotionDecayFor(-1.f, 1.f / 60.f), 0.f);
}

TEST(BarClock, CountsWrapsOfTheBarPhase) {
  struct Step {
    float phase;
    float barsElapsed;
    float beatClock;
  };
  const Step steps[] = {
      {0.3f, 0.f, 0.3f},   {0.1f, 0.f, 0.1f},    // small step back: no wrap
      {0.95f, 0.f, 0.95f}, {0.05f, 1.f, 1.05f},  // wrap
      {0.5f, 1.f, 1.5f},   {0.9f, 1.f, 1.9f},
      {0.2f, 2.f, 2.2f},   {std::numeric_limits<float>::quiet_NaN(), 2.f, 2.f},
  };
  vyrfx::BarClock clock;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.phase);
    EXPECT_NEAR(clock.Advance(step.phase), step.beatClock, 1e-6f);
    EXPECT_EQ(clock.BarsElapsed(), step.barsElapsed);
  }
  clock.Reset();
  EXPECT_EQ(clock.BarsElapsed(), 0.f);
}

}  // namespace
