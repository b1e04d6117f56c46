// The demo clip through the framework's field passes: while the figure walks
// it gives the debris layer fast edges to break pieces from, and once it has
// stood still for a moment it gives none.
//
// A piece may be born at a point where the picture is solid (alpha at least
// 0.6), near the silhouette (the wide mask blur between 0.325 and 0.675),
// inside the recent motion (trail at least 0.3) and where the body field says
// the body moves at 0.15 picture heights a second or more. The test reads the
// three fields after each frame and measures the share of the frame where all
// four hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/PassHarness.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 180;
constexpr double kFps = 15.0;

float bilinear(const vyrtest::FieldImage& f, double u, double v, int c) {
  const double x = std::clamp(u * f.width - 0.5, 0.0, f.width - 1.0);
  const double y = std::clamp(v * f.height - 0.5, 0.0, f.height - 1.0);
  const int x0 = static_cast<int>(x);
  const int y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, f.width - 1);
  const int y1 = std::min(y0 + 1, f.height - 1);
  const double fx = x - x0;
  const double fy = y - y0;
  return static_cast<float>((f.channel(x0, y0, c) * (1 - fx) + f.channel(x1, y0, c) * fx) * (1 - fy) +
                            (f.channel(x0, y1, c) * (1 - fx) + f.channel(x1, y1, c) * fx) * fy);
}

// Share of a grid of points over the frame where a piece may be born.
double birthShare(const vyrtest::TestEffect& effect, const vyrtest::Picture& picture) {
  const auto view = effect.DebugTargets();
  const vyrtest::FieldImage mask = vyrtest::readMaskField(effect);
  const vyrtest::FieldImage motion = vyrtest::readMotionField(effect);
  const vyrtest::FieldImage phys =
      vyrtest::readTexture(view.physField, view.fieldSize.width, view.fieldSize.height);
  const double aspect = static_cast<double>(kW) / kH;
  constexpr int kGrid = 120;
  int born = 0;
  for (int gy = 0; gy < kGrid; ++gy) {
    for (int gx = 0; gx < kGrid; ++gx) {
      const double u = (gx + 0.5) / kGrid;
      const double v = (gy + 0.5) / kGrid;
      const int px = std::min(kW - 1, static_cast<int>(u * kW));
      const int py = std::min(kH - 1, static_cast<int>(v * kH));
      const double alpha = picture.rgba[(static_cast<size_t>(py) * kW + px) * 4 + 3] / 255.0;
      const double edge = 1.0 - std::abs(bilinear(mask, u, v, 2) - 0.5) * 2.0;
      const double trail = bilinear(motion, u, v, 0);
      const double vx = bilinear(phys, u, v, 0) * 1.6 * aspect;
      const double vy = bilinear(phys, u, v, 1) * 1.6;
      born += alpha >= 0.6 && edge >= 0.35 && trail >= 0.3 && std::hypot(vx, vy) >= 0.15;
    }
  }
  return static_cast<double>(born) / (kGrid * kGrid);
}

class DemoClipFields : public vyrtest::ContextTest {};

TEST_F(DemoClipFields, WalkingFigureHasFastEdgesAndStandingFigureNone) {
  vyrtest::TestEffect effect;
  vyrtest::HostSide host(kW, kH);
  ASSERT_TRUE(host.initialise(effect));
  vyrtest::Picture picture;
  picture.width = kW;
  picture.height = kH;
  picture.rgba.resize(static_cast<size_t>(kW) * kH * 4);

  // The walk right, the stop and the first moments of the walk back, at a low
  // frame rate to keep the test short.
  std::vector<double> walking;
  std::vector<double> standing;
  for (int i = 0; i < 32; ++i) {
    const double t = vyrdemo::demoFrameSeconds(i, kFps);
    vyrdemo::renderDemoFrame(t, kW, kH, picture.rgba.data());
    ASSERT_TRUE(host.frame(effect, picture, t));
    const vyrdemo::DemoPose pose = vyrdemo::demoPose(t);
    // Walking for 0.2 s and more, past the fields' warm-up at the start.
    if (pose.walking && t >= 0.2 && vyrdemo::demoPose(t - 0.2).walking)
      walking.push_back(birthShare(effect, picture));
    // Still for 0.3 s and more: the motion trail has faded.
    if (!pose.walking && !vyrdemo::demoPose(t - 0.3).walking) standing.push_back(birthShare(effect, picture));
  }
  host.release(effect);

  ASSERT_GE(walking.size(), 10u);
  ASSERT_GE(standing.size(), 2u);
  for (size_t i = 0; i < walking.size(); ++i) EXPECT_GT(walking[i], 0.02) << "walking frame " << i;
  for (size_t i = 0; i < standing.size(); ++i) EXPECT_EQ(standing[i], 0.0) << "standing frame " << i;
}

}  // namespace
