// The picture rides the body without tearing. The main program shifts each
// pixel's coordinate by the inertia field: uv -> uv - Dm x Inertia. Where that
// warp folds (its Jacobian determinant at or below zero) the picture is torn
// into strips and specks. These tests measure the warp that the main program
// really applies, and the pieces a keyed figure is drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/PassHarness.h"
#include "tests/support/MovingBody.h"
#include "tests/support/PluginFixture.h"
#include "tools/vyr-render/DemoClip.h"
#include "tools/vyr-render/PngWriter.h"

namespace {

using vyrtest::FieldImage;
using vyrtest::Picture;

// ------------------------------------------------------------ the applied warp

// Red and green: 0.5 plus the shift the main program gave this pixel's
// coordinate, in 0..1 frame units (fxUV0 is the coordinate before the shift).
constexpr const char* kShiftProbe = R"(
void main()
{
    fragColor = vec4(vec2(0.5) + (i_uv - fxUV0) / maxUV, 0.0, 1.0);
}
)";

// Smallest Jacobian determinant of uv -> uv + shift(uv) over the pixels, from
// differences to the next pixel right and up.
double smallestDeterminant(const std::vector<float>& shiftRg, int width, int height) {
  const auto at = [&](int x, int y, int c) {
    return static_cast<double>(shiftRg[(static_cast<size_t>(y) * width + x) * 2 + c]);
  };
  double smallest = 1e9;
  for (int y = 0; y + 1 < height; ++y)
    for (int x = 0; x + 1 < width; ++x) {
      const double xu = (at(x + 1, y, 0) - at(x, y, 0)) * width;
      const double xv = (at(x, y + 1, 0) - at(x, y, 0)) * height;
      const double yu = (at(x + 1, y, 1) - at(x, y, 1)) * width;
      const double yv = (at(x, y + 1, 1) - at(x, y, 1)) * height;
      smallest = std::min(smallest, (1.0 + xu) * (1.0 + yv) - xv * yu);
    }
  return smallest;
}

// The shift the main program applied, read from the probe's float output.
std::vector<float> appliedShift(const vyrtest::HostSide& host) {
  const ffgl::Viewport& view = host.viewport();
  const FieldImage all = vyrtest::readTexture(host.framebuffer().colour,
                                              static_cast<int>(host.framebuffer().width),
                                              static_cast<int>(host.framebuffer().height));
  std::vector<float> shift;
  shift.reserve(static_cast<size_t>(view.width) * view.height * 2);
  for (uint32_t y = 0; y < view.height; ++y)
    for (uint32_t x = 0; x < view.width; ++x)
      for (int c = 0; c < 2; ++c)
        shift.push_back(all.channel(static_cast<int>(view.x + x), static_cast<int>(view.y + y), c) -
                        0.5f);
  return shift;
}

struct Clip {
  const char* name;
  Picture (*frame)(uint32_t width, uint32_t height, double seconds);
  float scope;  // 1 "Person", 0 "Full Frame"
};

Picture demoFrame(uint32_t width, uint32_t height, double seconds) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgba.resize(static_cast<size_t>(width) * height * 4);
  vyrdemo::renderDemoFrame(seconds, static_cast<int>(width), static_cast<int>(height),
                           p.rgba.data());
  return p;
}

// With VYR_KEEP_FACE set to a folder, the face frames are written there as
// PNG files for vyr-render (--input folder/face_%04d.png).
void keepFaceFrame(const Picture& face, int index) {
  const char* folder = std::getenv("VYR_KEEP_FACE");
  if (folder == nullptr || *folder == '\0') return;
  char name[32];
  std::snprintf(name, sizeof name, "/face_%04d.png", index);
  std::string error;
  EXPECT_TRUE(vyrrender::writeFramePng(std::string(folder) + name, face.rgba.data(),
                                  static_cast<int>(face.width), static_cast<int>(face.height),
                                  &error))
      << error;
}

class InertiaWarp : public vyrtest::ContextTest {};

// The demo's walk, stop and overshoot, and a talking face with the whole frame
// as the mask, at 640 x 360 and 30 frames a second for two seconds; prints
// the smallest determinant.
TEST_F(InertiaWarp, AppliedWarpNeverFolds) {
  constexpr int kW = 640, kH = 360, kFrames = 60;
  constexpr double kFps = 30.0;
  const Clip clips[] = {{"demo", demoFrame, 1.f},
                        {"face", vyrtest::talkingFacePicture, 0.f}};
  for (const Clip& clip : clips) {
    for (const float inertia : {1.f, 2.f}) {
      SCOPED_TRACE(std::string(clip.name) + " at Inertia " + std::to_string(inertia));
      vyrtest::TestEffectOptions options;
      options.source = kShiftProbe;
      vyrtest::TestEffect effect(options);
      vyrtest::HostSide host(kW, kH, 5, 3, true);
      ASSERT_TRUE(host.initialise(effect));
      effect.set("Inertia", inertia);
      effect.set("Scope", clip.scope);
      double after = 1e9;
      for (int n = 0; n < kFrames; ++n) {
        const double t = n / kFps;
        const Picture picture = clip.frame(kW, kH, t);
        if (clip.scope < 0.5f && inertia == 1.f) keepFaceFrame(picture, n);
        ASSERT_TRUE(host.frame(effect, picture, 10.0 + t));
        const double now = smallestDeterminant(appliedShift(host), kW, kH);
        after = std::min(after, now);
        EXPECT_GT(now, 0.05) << "frame " << n;
      }
      std::printf("[ warp     ] %s, Inertia %.0f: smallest determinant %.3f\n", clip.name,
                  inertia, after);
      host.release(effect);
    }
  }
}

// Smallest Jacobian determinant of the shift (as smallestDeterminant) and
// the peak shift, the longest shift vector in 0..1 frame units (the units of
// the main program's limit), from the probe's RGBA float output.
struct WarpExtremes {
  double smallestDeterminant = 1e9;
  double peakShift = 0.0;
};
WarpExtremes warpExtremes(const std::vector<float>& rgba, int width, int height) {
  const auto at = [&](int x, int y, int c) {
    return static_cast<double>(rgba[(static_cast<size_t>(y) * width + x) * 4 + c]) - 0.5;
  };
  WarpExtremes e;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      e.peakShift = std::max(e.peakShift, std::hypot(at(x, y, 0), at(x, y, 1)));
      if (x + 1 == width || y + 1 == height) continue;
      const double xu = (at(x + 1, y, 0) - at(x, y, 0)) * width;
      const double xv = (at(x, y + 1, 0) - at(x, y, 0)) * height;
      const double yu = (at(x + 1, y, 1) - at(x, y, 1)) * width;
      const double yv = (at(x, y + 1, 1) - at(x, y, 1)) * height;
      e.smallestDeterminant = std::min(e.smallestDeterminant, (1.0 + xu) * (1.0 + yv) - xv * yu);
    }
  return e;
}

// The demo's walk and stop at Inertia 2 at every shape of picture, wide,
// square, tall and very tall, at full size (the field and the ride grid
// take the picture's aspect): it never folds, and a tall picture rides as
// far as a wide one. Prints the smallest determinant and the peak shift per
// shape.
TEST_F(InertiaWarp, AppliedWarpNeverFoldsAtEveryShape) {
  struct Shape {
    int width, height;
  };
  constexpr Shape kShapes[] = {{1920, 1080}, {1080, 1080}, {1080, 1920}, {480, 1920}};
  constexpr int kFrames = 60;
  constexpr double kFps = 30.0;
  std::vector<double> peaks;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    vyrtest::TestEffectOptions options;
    options.source = kShiftProbe;
    vyrtest::TestEffect effect(options);
    vyrtest::HostSide host(shape.width, shape.height, 5, 3, true);
    ASSERT_TRUE(host.initialise(effect));
    effect.set("Inertia", 2.f);
    const ffgl::Viewport& view = host.viewport();
    WarpExtremes all;
    for (int n = 0; n < kFrames; ++n) {
      const double t = n / kFps;
      ASSERT_TRUE(host.frame(effect, demoFrame(shape.width, shape.height, t), 10.0 + t));
      // Only the viewport, straight as floats: a whole framebuffer's copy
      // channel by channel costs more than the frame at these sizes.
      const WarpExtremes now = warpExtremes(
          vyrhost::readPixelsFloat(host.framebuffer(), static_cast<int>(view.x),
                                   static_cast<int>(view.y), shape.width, shape.height),
          shape.width, shape.height);
      EXPECT_GT(now.smallestDeterminant, 0.05) << "frame " << n;
      all.smallestDeterminant = std::min(all.smallestDeterminant, now.smallestDeterminant);
      all.peakShift = std::max(all.peakShift, now.peakShift);
    }
    peaks.push_back(all.peakShift);
    std::printf("[ warp     ] demo %dx%d, Inertia 2: smallest determinant %.3f, peak shift %.4f\n",
                shape.width, shape.height, all.smallestDeterminant, all.peakShift);
    host.release(effect);
  }
  const auto [lowest, highest] = std::minmax_element(peaks.begin(), peaks.end());
  EXPECT_GT(*lowest, 0.0);
  EXPECT_LE(*highest, 1.1 * *lowest) << "the peak shifts differ by more than 10 %";
}

// An opaque clip is no figure against a background but the picture itself:
// what moves in it rides and the rest of the picture stretches, instead of
// the whole frame riding as one rigid sheet. The talking face with alpha 1
// everywhere ("Person", so the mask fills the frame) and with the whole
// frame as the mask, at Inertia 2: the shift near the frame's corners stays
// well below the largest shift anywhere.
TEST_F(InertiaWarp, OpaqueClipStretchesAroundWhatMoves) {
  constexpr int kW = 320, kH = 180, kFrames = 60;
  for (const float scope : {1.f, 0.f}) {
    SCOPED_TRACE(scope > 0.5f ? "Person, opaque" : "Full Frame");
    vyrtest::TestEffectOptions options;
    options.source = kShiftProbe;
    vyrtest::TestEffect effect(options);
    vyrtest::HostSide host(kW, kH, 5, 3, true);
    ASSERT_TRUE(host.initialise(effect));
    effect.set("Inertia", 2.f);
    effect.set("Scope", scope);
    const ffgl::Viewport& view = host.viewport();
    double peak = 0.0, corners = 0.0;
    for (int n = 0; n < kFrames; ++n) {
      const double t = n / 30.0;
      ASSERT_TRUE(host.frame(effect, vyrtest::talkingFacePicture(kW, kH, t), 10.0 + t));
      const std::vector<float> out =
          vyrhost::readPixelsFloat(host.framebuffer(), static_cast<int>(view.x),
                                   static_cast<int>(view.y), kW, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
          const double shift = std::hypot(out[i] - 0.5, out[i + 1] - 0.5);
          peak = std::max(peak, shift);
          if ((x < kW / 10 || x >= kW - kW / 10) && (y < kH / 10 || y >= kH - kH / 10))
            corners = std::max(corners, shift);
        }
    }
    std::printf("[ opaque   ] %s: peak shift %.4f, in the corners %.4f\n",
                scope > 0.5f ? "Person" : "Full Frame", peak, corners);
    EXPECT_GT(peak, 0.005);
    EXPECT_LT(corners, 0.5 * peak);
    host.release(effect);
  }
}

// ------------------------------------------------------------ one piece

// Pieces of the output where alpha is at least 0.5 (4-connected), and holes:
// pieces of the rest (8-connected) that do not reach the border.
struct Pieces {
  int pieces = 0;
  int holes = 0;
};
Pieces countPieces(const std::vector<uint8_t>& rgba, int width, int height) {
  std::vector<int> label(static_cast<size_t>(width) * height, 0);
  std::vector<int> stack;
  Pieces result;
  for (int start = 0; start < width * height; ++start) {
    if (label[start] != 0) continue;
    const bool solid = rgba[static_cast<size_t>(start) * 4 + 3] >= 128;
    label[start] = 1;
    stack.assign(1, start);
    bool reachesBorder = false;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % width, y = i / width;
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) reachesBorder = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if ((dx == 0 && dy == 0) || (solid && dx != 0 && dy != 0)) continue;
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const int j = ny * width + nx;
          if (label[j] != 0 || (rgba[static_cast<size_t>(j) * 4 + 3] >= 128) != solid) continue;
          label[j] = 1;
          stack.push_back(j);
        }
    }
    if (solid)
      ++result.pieces;
    else if (!reachesBorder)
      ++result.holes;
  }
  return result;
}

constexpr int kPieceW = 320;
constexpr int kPieceH = 180;
constexpr ffgl::Viewport kPieceViewport = {6, 4, kPieceW, kPieceH};

class InertiaPieces : public vyrtest::OwnFramebufferPluginTest {
 protected:
  InertiaPieces() : OwnFramebufferPluginTest(kPieceViewport) {}
  void TearDown() override {
    vyrhost::deleteInputTexture(input_);
    OwnFramebufferPluginTest::TearDown();
  }
  // An instance at `inertia` with the effect's own drawing off, so that the
  // output's alpha is the shifted figure.
  std::unique_ptr<vyrhost::Plugin::Instance> riding(float inertia) {
    auto made = plugin().instantiate(kPieceViewport);
    EXPECT_NE(made, nullptr);
    if (!made) return made;
    for (const char* off : {"Particles", "Links", "Boxes", "Dim", "Edge_Smooth"})
      EXPECT_TRUE(made->setParameter(off, 0.f)) << off;
    EXPECT_TRUE(made->setParameter("Inertia", inertia));
    return made;
  }
  void show(const Picture& figure) {
    if (input_.texture == 0)
      input_ = vyrhost::createInputTexture(figure.data(), kPieceW, kPieceH);
    else
      vyrhost::updateInputTexture(input_, figure.data());
  }
  // Draws the shown figure with an instance at `seconds` and reads the viewport.
  std::vector<uint8_t> draw(vyrhost::Plugin::Instance& drawing, double seconds) {
    EXPECT_TRUE(drawing.setTime(seconds));
    EXPECT_TRUE(drawing.process(&input_, framebuffer_.fbo));
    return vyrhost::readPixels(framebuffer_, static_cast<int>(kPieceViewport.x),
                               static_cast<int>(kPieceViewport.y), kPieceW, kPieceH);
  }
  vyrhost::InputTexture input_;
};

// A keyed figure that strides and stops, with the effect's own drawing off
// so that the output's alpha is the shifted figure: at Inertia 1 and 2 it is
// one piece without holes in every frame where it is at Inertia 0.
TEST_F(InertiaPieces, StridingFigureStaysOnePiece) {
  const float inertias[] = {0.f, 1.f, 2.f};
  std::unique_ptr<vyrhost::Plugin::Instance> instances[3];
  for (int i = 0; i < 3; ++i) {
    instances[i] = riding(inertias[i]);
    ASSERT_NE(instances[i], nullptr);
  }
  const vyrtest::Stride stride;
  constexpr double kFps = 30.0;
  const int frames = static_cast<int>(std::lround(2.4 * kFps));
  int comparedFrames = 0, brokenFrames[3] = {0, 0, 0};
  for (int n = 0; n < frames; ++n) {
    const double t = n / kFps;
    show(vyrtest::striderPicture(kPieceW, kPieceH, stride, t));
    Pieces pieces[3];
    for (int i = 0; i < 3; ++i) {
      pieces[i] = countPieces(draw(*instances[i], t), kPieceW, kPieceH);
      if (pieces[i].pieces != 1 || pieces[i].holes != 0) ++brokenFrames[i];
    }
    if (pieces[0].pieces != 1 || pieces[0].holes != 0) continue;
    ++comparedFrames;
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(pieces[i].pieces, 1) << "Inertia " << inertias[i] << ", frame " << n;
      EXPECT_EQ(pieces[i].holes, 0) << "Inertia " << inertias[i] << ", frame " << n;
    }
  }
  std::printf("[ pieces   ] frames not in one piece: Inertia 0: %d, 1: %d, 2: %d of %d\n",
              brokenFrames[0], brokenFrames[1], brokenFrames[2], frames);
  EXPECT_GE(comparedFrames, frames - 2);
  for (auto& instance : instances) EXPECT_TRUE(instance->deinstantiate());
}


// A figure whose arms and legs swing both ways as it strides still lags as a
// whole at Inertia 2 and runs on when it stops: the limbs' displacements of
// either sign must not cancel the body's. The tests' strider and the demo's
// walker; prints the deepest lag of the drawn figure's centre while it walks
// and its furthest run past it after it stops.
TEST_F(InertiaPieces, WalkingFigureLagsAndRunsOn) {
  const vyrtest::Stride stride;
  struct Walk {
    const char* name;
    Picture (*frame)(uint32_t width, uint32_t height, double seconds);
    double start, stop, rest;  // walking from start to stop, at rest from stop to rest
  };
  const Walk walks[] = {
      {"strider",
       [](uint32_t w, uint32_t h, double t) {
         return vyrtest::striderPicture(w, h, vyrtest::Stride{}, t);
       },
       stride.startSeconds, stride.startSeconds + stride.moveSeconds, 2.4},
      {"demo walker", demoFrame, 0.0, 1.4, 2.0},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    auto ridingFigure = riding(2.f);
    auto plain = riding(0.f);
    ASSERT_TRUE(ridingFigure && plain);
    constexpr double kFps = 30.0;
    double deepestLag = 0.0, furthestRun = 0.0;
    for (int n = 0; n / kFps < walk.rest; ++n) {
      const double t = n / kFps;
      show(walk.frame(kPieceW, kPieceH, t));
      const double ahead = vyrtest::alphaCentreX(draw(*ridingFigure, t), kPieceW, kPieceH) -
                           vyrtest::alphaCentreX(draw(*plain, t), kPieceW, kPieceH);
      if (t > walk.start && t < walk.stop)
        deepestLag = std::min(deepestLag, ahead);
      else if (t > walk.stop)
        furthestRun = std::max(furthestRun, ahead);
    }
    std::printf("[ walker   ] %s: deepest lag %.2f px, furthest run past it %.2f px\n", walk.name,
                deepestLag, furthestRun);
    EXPECT_LT(deepestLag, -3.0);
    EXPECT_GT(furthestRun, 2.0);
    EXPECT_TRUE(ridingFigure->deinstantiate());
    EXPECT_TRUE(plain->deinstantiate());
  }
}

// Two keyed performers: one strides and stops, the other stands still well
// apart from it. Each rides by its own motion: the one that moves lags and
// runs on, the one that stands stays where it is.
TEST_F(InertiaPieces, EachPerformerRidesByItsOwnMotion) {
  auto ridingPair = riding(2.f);
  auto plain = riding(0.f);
  ASSERT_TRUE(ridingPair && plain);
  constexpr float kBlockW = 48.f, kBlockH = 110.f, kCentreY = 90.f, kStandingX = 264.f;
  constexpr int kSplit = 210;  // columns left of it: the mover; right: the one standing
  const vyrtest::BlockMove move{60.f, 80.f, 0.2, 1.2};
  constexpr double kFps = 30.0;
  double deepestLag = 0.0, furthestRun = 0.0, standingMoved = 0.0;
  for (int n = 0; n / kFps < 2.4; ++n) {
    const double t = n / kFps;
    vyrtest::Picture pair =
        vyrtest::blockPicture(kPieceW, kPieceH, move.xAt(t), kCentreY, kBlockW, kBlockH);
    const vyrtest::Picture standing =
        vyrtest::blockPicture(kPieceW, kPieceH, kStandingX, kCentreY, kBlockW, kBlockH);
    for (size_t i = 0; i < pair.rgba.size(); ++i)
      pair.rgba[i] = static_cast<uint8_t>(std::min(255, pair.rgba[i] + standing.rgba[i]));
    show(pair);
    const std::vector<uint8_t> rides = draw(*ridingPair, t), still = draw(*plain, t);
    const double ahead = vyrtest::alphaCentreX(rides, kPieceW, kPieceH, 0, kSplit) -
                         vyrtest::alphaCentreX(still, kPieceW, kPieceH, 0, kSplit);
    if (move.moving(t))
      deepestLag = std::min(deepestLag, ahead);
    else if (t > move.startSeconds)
      furthestRun = std::max(furthestRun, ahead);
    standingMoved = std::max(standingMoved,
                             std::fabs(vyrtest::alphaCentreX(rides, kPieceW, kPieceH, kSplit, kPieceW) -
                                       vyrtest::alphaCentreX(still, kPieceW, kPieceH, kSplit, kPieceW)));
  }
  std::printf("[ pair     ] mover: deepest lag %.2f px, furthest run past it %.2f px; the one "
              "standing moved by %.2f px at most\n",
              deepestLag, furthestRun, standingMoved);
  EXPECT_LT(deepestLag, -3.0);
  EXPECT_GT(furthestRun, 2.0);
  EXPECT_LT(standingMoved, 1.0);
  EXPECT_TRUE(ridingPair->deinstantiate());
  EXPECT_TRUE(plain->deinstantiate());
}

// Width of the drawn figure: the alpha along each row, as pixels of full
// cover, averaged over the rows of the middle half of a block `rows` tall
// centred on `centreY`, away from its top and bottom edges.
double drawnWidth(const std::vector<uint8_t>& rgba, int width, float centreY, float rows) {
  const int first = static_cast<int>(std::ceil(centreY - 0.25f * rows));
  const int last = static_cast<int>(std::floor(centreY + 0.25f * rows));
  double sum = 0.0;
  for (int y = first; y < last; ++y)
    for (int x = 0; x < width; ++x) sum += rgba[(static_cast<size_t>(y) * width + x) * 4 + 3];
  return sum / 255.0 / (last - first);
}

// A rigid keyed block, about a person's width and half the picture tall,
// strides sideways at a quarter of the picture width per second and stops
// dead, with the effect's own drawing off: it rides as one piece, lagging
// and running on while the space around it stretches, so it is drawn within
// 3 % of its own width in every frame at every Inertia. Prints the drawn
// width against the true width, the narrowest and widest frame per Inertia.
TEST_F(InertiaPieces, RigidFigureKeepsItsWidth) {
  const float inertias[] = {0.f, 1.f, 2.f};
  std::unique_ptr<vyrhost::Plugin::Instance> instances[3];
  for (int i = 0; i < 3; ++i) {
    instances[i] = riding(inertias[i]);
    ASSERT_NE(instances[i], nullptr);
  }
  constexpr float kBlockW = 48.f, kBlockH = 110.f, kCentreY = 90.f;
  const vyrtest::BlockMove move{80.f, 80.f, 0.2, 1.2};
  constexpr double kFps = 30.0;
  const int frames = static_cast<int>(std::lround((0.2 + 1.2 + 1.0) * kFps));
  struct Extreme {
    double ratio;
    int frame;
  };
  Extreme narrowest[3], widest[3];
  for (int i = 0; i < 3; ++i) narrowest[i] = widest[i] = {1.0, 0};
  for (int n = 0; n < frames; ++n) {
    const double t = n / kFps;
    show(vyrtest::blockPicture(kPieceW, kPieceH, move.xAt(t), kCentreY, kBlockW, kBlockH));
    for (int i = 0; i < 3; ++i) {
      const double ratio = drawnWidth(draw(*instances[i], t), kPieceW, kCentreY, kBlockH) / kBlockW;
      if (ratio < narrowest[i].ratio) narrowest[i] = {ratio, n};
      if (ratio > widest[i].ratio) widest[i] = {ratio, n};
    }
  }
  for (int i = 0; i < 3; ++i) {
    std::printf(
        "[ width    ] Inertia %.0f: drawn width / true width %.3f (frame %d) to %.3f (frame %d)\n",
        inertias[i], narrowest[i].ratio, narrowest[i].frame, widest[i].ratio, widest[i].frame);
    EXPECT_GE(narrowest[i].ratio, 0.97)
        << "Inertia " << inertias[i] << ", frame " << narrowest[i].frame;
    EXPECT_LE(widest[i].ratio, 1.03) << "Inertia " << inertias[i] << ", frame " << widest[i].frame;
  }
  for (auto& instance : instances) EXPECT_TRUE(instance->deinstantiate());
}

}  // namespace
