// Every parameter in turn at values no host should send (not a number,
// infinities, ±1e30, a denormal, just past each end of its range), once with
// the defaults and once with every feature on, into a float host framebuffer
// that keeps whatever is written: every output pixel must be finite, within
// 0..1 and premultiplied (colour at most alpha). The fixture fails the test
// on any GL error or host state the plug-in does not hand back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/Pictures.h"
#include "tests/support/PluginFixture.h"

namespace {

using vyrtest::OwnFramebufferPluginTest;

// Wide and low: the fields stay small (480 x 40) and the suite quick.
constexpr uint32_t kW = 240;
constexpr uint32_t kH = 20;
constexpr ffgl::Viewport kView = {5, 3, kW, kH};

struct Setting {
  const char* name;
  float value;
};

struct Config {
  const char* name;
  std::vector<Setting> settings;
};

// Everything that draws: the relief and volume, marker boxes, links, points,
// blobs from motion, the debris layer with the automatic material. The main
// pass draws straight into the host's float framebuffer; the extremes of
// Render_Scale take it through the reduced target and the blit.
const Config kConfigs[] = {
    {"Defaults", {}},
    {"AllFeatures",
     {{"Studio_3D", 1.f},
      {"Volume_3D", 1.f},
      {"Boxes", 1.f},
      {"Links", 1.f},
      {"Particles", 1.f},
      {"Blob_Source", 0.f},  // Motion
      {"Render_Scale", 1.f},  // Full: straight into the host's framebuffer
      {"Debris", 1.f},
      {"Material", 1.f}}},  // Auto
};

// The values tried for a parameter of range min..max.
std::vector<float> ExtremesFor(float min, float max) {
  const float span = max - min;
  return {std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(),
          1e30f,
          -1e30f,
          std::numeric_limits<float>::denorm_min() * 7.f,
          min - 0.01f * span,
          max + 0.01f * span,
          std::nextafter(min, -1e30f),
          std::nextafter(max, 1e30f)};
}

class Extremes : public OwnFramebufferPluginTest, public ::testing::WithParamInterface<Config> {
 protected:
  Extremes() : OwnFramebufferPluginTest(kView, /*floatColour=*/true) {}
  void SetUp() override {
    OwnFramebufferPluginTest::SetUp();
    if (HasFatalFailure()) return;
    input_ = vyrhost::createInputTexture(nullptr, kW, kH, 256, 64);
    ASSERT_NE(input_.texture, 0u);
  }
  void TearDown() override {
    vyrhost::deleteInputTexture(input_);
    OwnFramebufferPluginTest::TearDown();
  }

  // One frame of the swaying figure; the number of invalid pixels in the
  // viewport, or -1 when the frame was refused.
  long Frame(vyrhost::Plugin::Instance& instance) {
    const vyrtest::Picture figure =
        vyrtest::figurePicture(kW, kH, static_cast<float>(frame_ % 30) / 30.f);
    vyrhost::updateInputTexture(input_, figure.data());
    vyrhost::clearHostFramebuffer(framebuffer_, 0.f, 0.f, 0.f, 0.f);
    EXPECT_TRUE(instance.setTime(frame_ / 60.0));
    ++frame_;
    if (!instance.process(&input_, framebuffer_.fbo)) return -1;
    return static_cast<long>(vyrhost::countInvalidPixels(vyrhost::readPixelsFloat(
        framebuffer_, static_cast<int>(kView.x), static_cast<int>(kView.y), kW, kH)));
  }

  vyrhost::InputTexture input_;
  int frame_ = 0;
};

TEST_P(Extremes, EveryParameterAtEveryExtremeGivesValidOutput) {
  const Config& config = GetParam();
  auto instance = plugin().instantiate(kView);
  ASSERT_NE(instance, nullptr);
  const auto base = [&](const vyrhost::ParameterInfo& p) {
    for (const Setting& s : config.settings)
      if (p.name == s.name) return s.value;
    return p.defaultValue;
  };
  const std::vector<vyrhost::ParameterInfo> params = plugin().parameters();
  for (const vyrhost::ParameterInfo& p : params) ASSERT_TRUE(instance->setParameter(p.index, base(p)));
  for (int warm = 0; warm < 3; ++warm) ASSERT_EQ(Frame(*instance), 0) << "warm-up frame " << warm;

  int cases = 0;
  int badCases = 0;
  for (const vyrhost::ParameterInfo& p : params) {
    for (float value : ExtremesFor(p.min, p.max)) {
      SCOPED_TRACE(p.name + " = " + std::to_string(value) + " with " + config.name);
      ++cases;
      const bool finite = std::isfinite(value);
      // Values that are no number are refused and change nothing; finite
      // values are stored as given.
      EXPECT_EQ(instance->setParameter(p.index, value), finite);
      if (p.type == 10) {
        EXPECT_EQ(instance->getParameter(p.index), finite ? value : base(p));
      }
      const long invalid = Frame(*instance);
      EXPECT_EQ(invalid, 0) << (invalid < 0 ? "frame refused" : "invalid pixels");
      if (invalid != 0) ++badCases;
    }
    ASSERT_TRUE(instance->setParameter(p.index, base(p)));
  }
  EXPECT_EQ(badCases, 0) << "of " << cases << " cases";
  EXPECT_TRUE(instance->deinstantiate());
}

INSTANTIATE_TEST_SUITE_P(Configs, Extremes, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& config) {
                           return std::string(config.param.name);
                         });

}  // namespace
