// The built plug-in on the demo clip, every debris material, through the test
// host: pieces appear, and at the start they appear only where the performer
// moves fast. Each material's output is compared with the same frames drawn
// with the material "None"; the pixels that differ are the pieces (and their
// shadows), and in the first frames that show any they must lie close to the
// parts of the figure that moved since the frame before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "debris/DebrisPresets.h"
#include "host/VyrHost.h"
#include "tests/support/Pictures.h"
#include "tests/support/PluginFixture.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

using vyrtest::OwnFramebufferPluginTest;

constexpr int kW = 256;
constexpr int kH = 144;
constexpr ffgl::Viewport kView = {6, 4, kW, kH};
constexpr double kFps = 15.0;
// The start of the clip: the figure strides off to the right from the first
// frame.
constexpr int kFrames = 9;

using Frame = std::vector<uint8_t>;  // RGBA8, rows bottom-up

// Pixels within `radius` of a marked one.
std::vector<bool> dilate(const std::vector<bool>& marked, int radius) {
  std::vector<bool> out(marked.size(), false);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!marked[static_cast<size_t>(y) * kW + x]) continue;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kW || ny >= kH || dx * dx + dy * dy > radius * radius)
            continue;
          out[static_cast<size_t>(ny) * kW + nx] = true;
        }
    }
  return out;
}

class DebrisDemoClip : public OwnFramebufferPluginTest {
 public:
  // The effect's clock follows host time, as in vyr-render, so that two
  // instances given the same frames draw the same pictures.
  static void SetUpTestSuite() {
    setenv("FX_DEMO_CLOCK", "1", 1);
    OwnFramebufferPluginTest::SetUpTestSuite();
  }

 protected:
  DebrisDemoClip() : OwnFramebufferPluginTest(kView) {}
  void SetUp() override {
    OwnFramebufferPluginTest::SetUp();
    if (HasFatalFailure()) return;
    for (int n = 0; n < kFrames; ++n) {
      Frame picture(static_cast<size_t>(kW) * kH * 4);
      vyrdemo::renderDemoFrame(n / kFps, kW, kH, picture.data());
      clip_.push_back(std::move(picture));
    }
  }
  void TearDown() override {
    vyrhost::deleteInputTexture(input_);
    OwnFramebufferPluginTest::TearDown();
  }

  // The clip's start through a new instance with the material.
  std::vector<Frame> render(const std::string& material) {
    std::vector<Frame> out;
    auto instance = plugin().instantiate(kView);
    EXPECT_NE(instance, nullptr);
    if (!instance) return out;
    const int materialIndex = plugin().findParameter("Material");
    const vyrhost::ParameterInfo info = plugin().parameter(static_cast<uint32_t>(materialIndex));
    const auto label = std::find(info.optionLabels.begin(), info.optionLabels.end(), material);
    EXPECT_NE(label, info.optionLabels.end()) << material;
    if (label == info.optionLabels.end()) return out;
    EXPECT_TRUE(instance->setParameter(
        static_cast<uint32_t>(materialIndex),
        info.optionValues[static_cast<size_t>(label - info.optionLabels.begin())]));
    for (int n = 0; n < kFrames; ++n) {
      const Frame& picture = clip_[static_cast<size_t>(n)];
      if (input_.texture == 0)
        input_ = vyrhost::createInputTexture(picture.data(), kW, kH);
      else
        vyrhost::updateInputTexture(input_, picture.data());
      EXPECT_TRUE(instance->setTime(n / kFps));
      EXPECT_TRUE(instance->process(&input_, framebuffer_.fbo));
      out.push_back(vyrhost::readPixels(framebuffer_, static_cast<int>(kView.x),
                                        static_cast<int>(kView.y), kW, kH));
    }
    EXPECT_TRUE(instance->deinstantiate());
    return out;
  }

  // Where the figure's alpha changed by more than half since frame n - 1.
  std::vector<bool> moved(int n) const {
    std::vector<bool> out(static_cast<size_t>(kW) * kH, false);
    if (n < 1) return out;
    const Frame& now = clip_[static_cast<size_t>(n)];
    const Frame& before = clip_[static_cast<size_t>(n - 1)];
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = std::abs(int{now[i * 4 + 3]} - int{before[i * 4 + 3]}) > 128;
    return out;
  }

  std::vector<Frame> clip_;
  vyrhost::InputTexture input_;
};

TEST_F(DebrisDemoClip, PiecesAppearWhereThePerformerMovesFastAndNowhereElseAtTheStart) {
  const std::vector<Frame> plain = render("None");
  ASSERT_EQ(plain.size(), static_cast<size_t>(kFrames));
  // How far from the moving figure a piece may show: in the first frame with
  // pieces, its size and glow, a fifth of the frame height; in the second,
  // also the way it flew for a frame, a quarter. Both beyond where the
  // figure is drawn, which the inertia (1 by default) shifts by up to 0.02 of
  // the frame from where it is in the input.
  const int shift = static_cast<int>(std::ceil(0.02 * kW));
  const int reaches[2] = {kH / 5 + shift, kH / 4 + shift};

  for (const vyrfx::DebrisMaterial& row : vyrfx::kDebrisMaterials) {
    const char* const material = row.label;
    SCOPED_TRACE(material);
    const std::vector<Frame> out = render(material);
    ASSERT_EQ(out.size(), static_cast<size_t>(kFrames));
    int framesWithPieces = 0;
    for (int n = 0; n < kFrames && framesWithPieces < 2; ++n) {
      std::vector<bool> near = moved(n);
      const std::vector<bool> earlier = moved(n - 1);
      for (size_t i = 0; i < near.size(); ++i) near[i] = near[i] || earlier[i];
      near = dilate(near, reaches[framesWithPieces]);
      int pieces = 0, astray = 0;
      for (size_t i = 0; i < near.size(); ++i) {
        int largest = 0;
        for (int c = 0; c < 4; ++c)
          largest = std::max(largest, std::abs(int{out[static_cast<size_t>(n)][i * 4 + c]} -
                                               int{plain[static_cast<size_t>(n)][i * 4 + c]}));
        if (largest <= 2) continue;
        ++pieces;
        if (!near[i]) ++astray;
      }
      if (pieces == 0) continue;
      ++framesWithPieces;
      EXPECT_EQ(astray, 0) << "frame " << n << ": " << astray << " of " << pieces
                           << " changed pixels far from the moving figure";
    }
    EXPECT_GE(framesWithPieces, 1) << "no pieces in the first " << kFrames << " frames";
    EXPECT_EQ(vyrtest::countNotPremultiplied(out.back()), 0u);
  }
}

}  // namespace
