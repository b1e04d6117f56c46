// The built plug-in's picture rides the performer with inertia. A keyed
// figure that stands, walks and stops dead is drawn by two instances through
// the test host, one at Inertia 2 and one at Inertia 0, with Mix 0 so that
// the output is the (displaced) input picture; where each output's alpha
// lies tells how far the picture trails or runs ahead of the figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/MovingBody.h"
#include "tests/support/PluginFixture.h"

namespace {

using vyrtest::OwnFramebufferPluginTest;

// A wide, low viewport keeps the fields small (480 x 60) and the test quick.
constexpr int kW = 240;
constexpr int kH = 30;
constexpr ffgl::Viewport kWideViewport = {6, 4, kW, kH};
constexpr double kFps = 30.0;

// Stands 0.2 s, walks right at 0.1 of the picture width per second for
// 0.6 s, then stands.
constexpr vyrtest::BlockMove kWalk{90.f, 24.f, 0.2, 0.6};

class InertiaRendering : public OwnFramebufferPluginTest {
 protected:
  InertiaRendering() : OwnFramebufferPluginTest(kWideViewport) {}
  void TearDown() override {
    vyrhost::deleteInputTexture(input_);
    OwnFramebufferPluginTest::TearDown();
  }

  std::unique_ptr<vyrhost::Plugin::Instance> instance(float inertia) {
    auto made = plugin().instantiate(kWideViewport);
    EXPECT_NE(made, nullptr);
    if (!made) return made;
    EXPECT_TRUE(made->setParameter("Mix", 0.f));
    EXPECT_TRUE(made->setParameter("Inertia", inertia));
    return made;
  }

  // Draws one frame of the figure with an instance and reads the viewport.
  std::vector<uint8_t> draw(vyrhost::Plugin::Instance& drawing, double seconds) {
    const vyrtest::Picture figure =
        vyrtest::blockPicture(kW, kH, kWalk.xAt(seconds), 15.f, 60.f, 22.f);
    if (input_.texture == 0)
      input_ = vyrhost::createInputTexture(figure.data(), kW, kH);
    else
      vyrhost::updateInputTexture(input_, figure.data());
    EXPECT_TRUE(drawing.setTime(seconds));
    EXPECT_TRUE(drawing.process(&input_, framebuffer_.fbo));
    return vyrhost::readPixels(framebuffer_, static_cast<int>(kWideViewport.x),
                               static_cast<int>(kWideViewport.y), kW, kH);
  }

  vyrhost::InputTexture input_;
};

TEST_F(InertiaRendering, FigureThatWalksAndStopsLagsThenOvershootsAndBothAgreeAtRest) {
  auto riding = instance(2.f);
  auto plain = instance(0.f);
  ASSERT_TRUE(riding && plain);

  double deepestLag = 0.0, furthestOvershoot = 0.0, swingBack = 0.0;
  std::vector<uint8_t> ridingOut, plainOut;
  const int frames = static_cast<int>(std::lround(1.9 * kFps));
  for (int n = 0; n < frames; ++n) {
    const double t = n / kFps;
    ridingOut = draw(*riding, t);
    plainOut = draw(*plain, t);
    // Where the picture is against where the figure is: without inertia the
    // output is the figure itself.
    const double ahead =
        vyrtest::alphaCentreX(ridingOut, kW, kH) - vyrtest::alphaCentreX(plainOut, kW, kH);
    if (kWalk.moving(t)) deepestLag = std::min(deepestLag, ahead);
    if (t > kWalk.startSeconds + kWalk.moveSeconds) {
      furthestOvershoot = std::max(furthestOvershoot, ahead);
      if (furthestOvershoot > 1.0) swingBack = std::min(swingBack, ahead);
    }
    if (t <= kWalk.startSeconds) {
      EXPECT_EQ(ridingOut, plainOut) << "standing still at " << t << " s";
    }
  }
  std::printf("[ lag      ] deepest lag %.2f px, furthest overshoot %.2f px, swing back %.2f px\n",
              deepestLag, furthestOvershoot, swingBack);
  // Walking right, the picture trails the figure by pixels...
  EXPECT_LT(deepestLag, -3.0);
  // ...when the figure stops dead it runs on past it, swings back...
  EXPECT_GT(furthestOvershoot, 2.0);
  EXPECT_LT(swingBack, -1.0);
  // ...and comes to rest with it: the two renderings are the same again.
  int largest = 0;
  for (size_t i = 0; i < ridingOut.size(); ++i)
    largest = std::max(largest, std::abs(int{ridingOut[i]} - int{plainOut[i]}));
  EXPECT_LE(largest, 1);

  EXPECT_TRUE(riding->deinstantiate());
  EXPECT_TRUE(plain->deinstantiate());
}

// A host may send Inertia beyond its range: the picture is then displaced as
// at the end of the range, by the same held value that drives the spring.
TEST_F(InertiaRendering, InertiaBeyondItsRangeDrawsAsTheEndOfTheRange) {
  auto beyond = instance(3.f);
  auto atEnd = instance(2.f);
  ASSERT_TRUE(beyond && atEnd);
  int framesDifferent = 0;
  const int frames = static_cast<int>(std::lround(1.0 * kFps));
  for (int n = 0; n < frames; ++n) {
    const double t = n / kFps;
    if (draw(*beyond, t) != draw(*atEnd, t)) ++framesDifferent;
  }
  EXPECT_EQ(framesDifferent, 0);
  EXPECT_TRUE(beyond->deinstantiate());
  EXPECT_TRUE(atEnd->deinstantiate());
}

}  // namespace
