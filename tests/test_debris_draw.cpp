// The debris pieces as the frame draws them: each test places pieces in the
// layer's state textures (and looks in its atlas), runs a frame the way a
// host does and reads the host's framebuffer back. The frame steps the
// pieces before it draws them, so the pieces are placed still, unhurt by
// collisions (`Collide` 0), and every piece a test does not use is parked
// alive outside the picture, where nothing is drawn and nothing is born.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "debris/DebrisPresets.h"
#include "debris/DebrisShaders.h"
#include "debris/DebrisTargets.h"
#include "fx/PassPrograms.h"
#include "tests/PassHarness.h"

namespace {

using vyrtest::FieldImage;
using vyrtest::HostSide;
using vyrtest::Picture;
using vyrtest::TestEffect;

constexpr int kViewWidth = 256;
constexpr int kViewHeight = 144;
constexpr float kAspect = static_cast<float>(kViewWidth) / kViewHeight;
constexpr int kViewX = 5;
constexpr int kViewY = 3;
constexpr double kFps = 60.0;

// Preset rows, in the order of the `Material` option from its third label.
enum Row { kFragment = 0, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks,
           kSandDust, kDigital };
float materialOption(int row) { return static_cast<float>(row + vyrfx::kFirstMaterialOption); }

// One piece's state, as the four state textures hold it.
struct Piece {
  float x = 0.5f, y = 0.5f, vx = 0.f, vy = 0.f;
  float life = 1.f, gravity = 0.f, angle = 0.f, spin = 0.f;
  float size = 0.05f, phase = 0.f, spawned = 0.f, lifeScale = 1.f;
  float z = 0.f, vz = 0.f, tilt = 0.f, tiltSpeed = 0.f;
};
// Pieces by index; `dead` or `parked` says what the others are.
enum class Others { kDead, kParked };
using Pieces = std::map<int, Piece>;

// Alive, still, tiny and above the top of the picture: never drawn, never
// leaves the simulation's range, and keeps its slot from being born into.
Piece parked() {
  Piece p;
  p.x = 1.1f;
  p.y = 1.3f;
  p.size = 0.001f;
  return p;
}

// The centre of a piece on screen, in the viewport's 0..1 coordinates: the
// perspective pulls pieces with z < 0 towards the camera, out from the centre.
struct Point {
  float x, y;
};
Point screenCentre(float x, float y, float z) {
  const float persp = 2.f / std::max(2.f + z, 0.35f);
  const float cx = kAspect * 0.5f + (x * kAspect - kAspect * 0.5f) * persp;
  const float cy = 0.5f + (y - 0.5f) * persp;
  return {cx / kAspect, cy};
}

struct Rgba {
  float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
};

// The atlas, every tile one premultiplied colour, or per tile.
FieldImage atlasOf(const std::function<Rgba(int tile)>& colourOf) {
  FieldImage image{vyrfx::kDebrisAtlasWidth, vyrfx::kDebrisAtlasHeight, {}};
  image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const int tile = (y / vyrfx::kDebrisTileSize) * vyrfx::kDebrisAtlasColumns +
                       x / vyrfx::kDebrisTileSize;
      const Rgba c = colourOf(tile);
      float* px = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      px[0] = c.r;
      px[1] = c.g;
      px[2] = c.b;
      px[3] = c.a;
    }
  return image;
}

// Pictures of the viewport's size, premultiplied, rows bottom-up.
Picture pictureOf(const std::function<Rgba(float u, float v)>& colourAt) {
  Picture p{kViewWidth, kViewHeight, std::vector<uint8_t>(kViewWidth * kViewHeight * 4)};
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const Rgba c = colourAt((x + 0.5f) / p.width, (y + 0.5f) / p.height);
      uint8_t* px = p.pixel(x, y);
      const auto byte = [](float v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
      };
      px[0] = byte(c.r);
      px[1] = byte(c.g);
      px[2] = byte(c.b);
      px[3] = byte(c.a);
    }
  return p;
}

Picture transparentPicture() {
  return pictureOf([](float, float) { return Rgba{}; });
}

// The output of the viewport, floats, rows bottom-up.
struct Output {
  FieldImage image;
  Rgba at(int x, int y) const {
    const float* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  // At a point in the viewport's 0..1 coordinates.
  Rgba at(Point p) const {
    return at(std::clamp(static_cast<int>(p.x * kViewWidth), 0, kViewWidth - 1),
              std::clamp(static_cast<int>(p.y * kViewHeight), 0, kViewHeight - 1));
  }
};

class DebrisDraw : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    vyrtest::ContextTest::SetUp();
    if (HasFatalFailure()) return;
    effect_ = std::make_unique<TestEffect>();
    host_ = std::make_unique<HostSide>(kViewWidth, kViewHeight, kViewX, kViewY, true);
    ASSERT_TRUE(host_->initialise(*effect_));
    effect_->set("Debris", 1.f);
    effect_->set("Collide", 0.f);
  }
  void TearDown() override {
    if (!HasContext() || !host_) return;
    host_->release(*effect_);
    host_.reset();
    effect_.reset();
  }

  void useMaterial(int row) { effect_->set("Material", materialOption(row)); }

  // One frame of the picture; on the first, the layer makes its state.
  Output frame(const Picture& picture) {
    EXPECT_TRUE(host_->frame(*effect_, picture, time_));
    time_ += 1.0 / kFps;
    Output out;
    const FieldImage whole = vyrtest::readTexture(host_->framebuffer().colour,
                                                  static_cast<int>(host_->framebuffer().width),
                                                  static_cast<int>(host_->framebuffer().height));
    out.image = {kViewWidth, kViewHeight, {}};
    out.image.rgba.reserve(static_cast<size_t>(kViewWidth) * kViewHeight * 4);
    for (int y = 0; y < kViewHeight; ++y) {
      const float* row = whole.at(kViewX, kViewY + y);
      out.image.rgba.insert(out.image.rgba.end(), row, row + kViewWidth * 4);
    }
    return out;
  }

  // Writes the pieces (and the atlas, when given) into the current state,
  // which the next frame steps and draws.
  void place(const Pieces& pieces, Others others, const FieldImage* atlas = nullptr) {
    const auto view = effect_->DebugTargets();
    ASSERT_NE(view.debrisState[0], 0u) << "the layer has made no state yet";
    std::array<FieldImage, vyrfx::kDebrisStateTextures> state;
    for (FieldImage& s : state)
      s = {vyrfx::kDebrisPieces, 1, std::vector<float>(vyrfx::kDebrisPieces * 4, 0.f)};
    for (int i = 0; i < vyrfx::kDebrisPieces; ++i) {
      const auto found = pieces.find(i);
      if (found == pieces.end() && others == Others::kDead) continue;
      const Piece p = found != pieces.end() ? found->second : parked();
      const float values[4][4] = {{p.x, p.y, p.vx, p.vy},
                                  {p.life, p.gravity, p.angle, p.spin},
                                  {p.size, p.phase, p.spawned, p.lifeScale},
                                  {p.z, p.vz, p.tilt, p.tiltSpeed}};
      for (int s = 0; s < vyrfx::kDebrisStateTextures; ++s)
        std::copy(values[s], values[s] + 4, &state[s].rgba[static_cast<size_t>(i) * 4]);
    }
    for (int s = 0; s < vyrfx::kDebrisStateTextures; ++s)
      vyrtest::writeTexture(view.debrisState[s], state[s]);
    if (atlas != nullptr) vyrtest::writeTexture(view.debrisAtlas, *atlas);
  }

  // A first frame to make the layer's state, then the pieces placed and
  // drawn by the next.
  Output draw(const Picture& picture, const Pieces& pieces, Others others,
              const FieldImage* atlas = nullptr) {
    if (effect_->DebugTargets().debrisState[0] == 0) frame(picture);
    place(pieces, others, atlas);
    return frame(picture);
  }

  std::unique_ptr<TestEffect> effect_;
  std::unique_ptr<HostSide> host_;
  double time_ = 0.0;
};

bool premultipliedValid(const Rgba& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a) &&
         c.a >= 0.f && c.a <= 1.f && c.r >= 0.f && c.g >= 0.f && c.b >= 0.f && c.r <= c.a &&
         c.g <= c.a && c.b <= c.a;
}

const Rgba kRed{1.f, 0.f, 0.f, 1.f};
const Rgba kGreen{0.f, 1.f, 0.f, 1.f};

// ------------------------------------------------------------ the tests

TEST_F(DebrisDraw, WithAllPiecesDeadTheOutputIsThePictureClampedToValidPremultipliedColour) {
  // Colours above alpha in most places; alpha below what pieces are born
  // from, so dead pieces stay dead.
  const Picture picture = pictureOf([](float u, float v) {
    const float a = 0.55f * u;
    return Rgba{0.9f, a * v, 0.5f * v, a};
  });
  // Dead pieces of every size, also just above the floor, where a live one
  // would cast a shadow.
  Pieces dead;
  for (int i = 0; i < 24; ++i) {
    Piece p;
    p.x = 0.05f + 0.04f * static_cast<float>(i);
    p.y = i % 2 == 0 ? 0.04f : 0.5f;
    p.size = 0.02f + 0.01f * static_cast<float>(i % 4);
    p.z = -1.f + 0.15f * static_cast<float>(i % 8);
    p.life = 0.f;
    dead[i * 4] = p;
  }
  for (const int row : {kFragment, kGasFire, kSparks, kDigital}) {
    SCOPED_TRACE(vyrfx::kDebrisMaterials[row].label);
    useMaterial(row);
    const Output out = draw(picture, dead, Others::kDead);
    // The picture the frame's main pass drew, which the pieces are drawn with.
    const auto view = effect_->DebugTargets();
    ASSERT_EQ(view.debrisPictureSize.width, kViewWidth);
    ASSERT_EQ(view.debrisPictureSize.height, kViewHeight);
    const FieldImage drawn = vyrtest::readTexture(view.debrisPicture, kViewWidth, kViewHeight);
    int mismatches = 0;
    for (int y = 0; y < kViewHeight; ++y)
      for (int x = 0; x < kViewWidth; ++x) {
        const float* in = drawn.at(x, y);
        const float a = in[3];
        const Rgba expected{std::min(in[0], a), std::min(in[1], a), std::min(in[2], a), a};
        const Rgba o = out.at(x, y);
        const float error = std::max({std::abs(o.r - expected.r), std::abs(o.g - expected.g),
                                      std::abs(o.b - expected.b), std::abs(o.a - expected.a)});
        if (error > 1e-6f) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(DebrisDraw, TheOpaquePictureHidesPiecesBehindItAndPiecesInFrontCoverIt) {
  // Opaque on the left half, transparent on the right.
  const Rgba body{0.25f, 0.3f, 0.4f, 1.f};
  const Picture picture =
      pictureOf([&](float u, float) { return u < 0.5f ? body : Rgba{}; });
  const FieldImage atlas = atlasOf([](int) { return kRed; });
  useMaterial(kFragment);

  struct Case {
    float z;
    bool inFront;
  };
  const Case cases[] = {{0.f, false}, {0.6f, false}, {-0.05f, false}, {-0.06f, true},
                        {-0.5f, true}};
  Pieces pieces;
  int index = 0;
  for (const Case& c : cases) {
    for (const float x : {0.2f, 0.8f}) {
      Piece p;
      p.x = x;
      p.y = 0.15f + 0.17f * static_cast<float>(index / 2);
      p.z = c.z;
      p.size = 0.06f;
      pieces[index++] = p;
    }
  }
  const Output out = draw(picture, pieces, Others::kParked, &atlas);

  for (const auto& [i, p] : pieces) {
    const Case& c = cases[i / 2];
    const bool overBody = p.x < 0.5f;
    SCOPED_TRACE("z " + std::to_string(c.z) + (overBody ? " over the body" : " beside it"));
    const Rgba o = out.at(screenCentre(p.x, p.y, p.z));
    if (overBody && !c.inFront) {
      EXPECT_NEAR(o.r, body.r, 2.f / 255.f);
      EXPECT_NEAR(o.g, body.g, 2.f / 255.f);
      EXPECT_NEAR(o.b, body.b, 2.f / 255.f);
    } else {
      // The red piece: behind where the picture is clear, in front anywhere.
      EXPECT_GT(o.a, 0.6f);
      EXPECT_GT(o.r, 3.f * std::max(o.g, o.b) + 0.1f);
    }
    if (overBody) {
      EXPECT_NEAR(o.a, 1.f, 1e-4f);
    }
  }
}

TEST_F(DebrisDraw, AHigherIndexCoversALowerOneInTheSameLayer) {
  const Picture picture =
      pictureOf([](float u, float) { return u < 0.5f ? Rgba{0.3f, 0.3f, 0.3f, 1.f} : Rgba{}; });
  useMaterial(kFragment);
  // Two pairs of pieces sharing a place: in front of the body, and behind
  // it where the picture is clear. Each index has its own tile.
  for (const bool lowerIsRed : {true, false}) {
    SCOPED_TRACE(lowerIsRed ? "red under green" : "green under red");
    const Rgba lower = lowerIsRed ? kRed : kGreen;
    const Rgba upper = lowerIsRed ? kGreen : kRed;
    const FieldImage atlas =
        atlasOf([&](int tile) { return tile == 10 || tile == 30 ? lower : upper; });
    Pieces pieces;
    for (const auto& [first, second, x, z] :
         {std::tuple{10, 20, 0.25f, -0.1f}, std::tuple{30, 40, 0.8f, 0.f}}) {
      Piece p;
      p.x = x;
      p.y = 0.5f;
      p.z = z;
      p.size = 0.06f;
      pieces[first] = p;
      pieces[second] = p;
    }
    const Output out = draw(picture, pieces, Others::kParked, &atlas);
    for (const auto& [x, z] : {std::pair{0.25f, -0.1f}, std::pair{0.8f, 0.f}}) {
      const Rgba o = out.at(screenCentre(x, 0.5f, z));
      const float on = lowerIsRed ? o.g : o.r;
      const float under = lowerIsRed ? o.r : o.g;
      EXPECT_GT(on, 0.2f) << "x " << x;
      EXPECT_LT(under, 0.02f) << "x " << x;
    }
  }
}

// The drawn disc of one grain, from the moments of its coverage (alpha):
// their spread and centroid are independent of how opaque it is drawn.
struct Disc {
  float spread = 0.f;        // root mean square distance from the centroid, in pixels
  float distance = 0.f;      // of the centroid from the frame's centre, in pixels
  float straightGrey = 0.f;  // colour / alpha where the coverage peaks
};

Disc measureDisc(const Output& out) {
  double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
  float peak = 0.f, peakGrey = 0.f;
  for (int y = 0; y < kViewHeight; ++y)
    for (int x = 0; x < kViewWidth; ++x) {
      const Rgba o = out.at(x, y);
      const double px = x + 0.5, py = y + 0.5;
      sum += o.a;
      sx += o.a * px;
      sy += o.a * py;
      sxx += o.a * px * px;
      syy += o.a * py * py;
      if (o.a > peak) {
        peak = o.a;
        peakGrey = o.g / o.a;
      }
    }
  Disc d;
  if (sum <= 0) return d;
  const double mx = sx / sum, my = sy / sum;
  d.spread = static_cast<float>(std::sqrt(sxx / sum - mx * mx + syy / sum - my * my));
  d.distance = static_cast<float>(std::hypot(mx - kViewWidth * 0.5, my - kViewHeight * 0.5));
  d.straightGrey = peakGrey;
  return d;
}

TEST_F(DebrisDraw, DepthScalesPiecesAboutTheFrameCentreAndDarkensFarOnes) {
  useMaterial(kSandDust);
  const FieldImage atlas = atlasOf([](int) { return Rgba{0.8f, 0.8f, 0.8f, 1.f}; });
  const Picture picture = transparentPicture();
  const auto discAt = [&](float z) {
    Piece p;
    p.x = 0.65f;
    p.y = 0.6f;
    p.z = z;
    p.size = 0.12f;
    return measureDisc(draw(picture, {{7, p}}, Others::kParked, &atlas));
  };
  const Disc plane = discAt(0.f);
  ASSERT_GT(plane.spread, 5.f);

  struct Case {
    float z;
    float scale;     // of size and of the distance from the centre
    float darkness;  // the straight colour's factor
  };
  for (const Case& c : {Case{-1.1f, 2.f / 0.9f, 1.f}, Case{3.f, 0.4f, 0.55f}}) {
    SCOPED_TRACE("z " + std::to_string(c.z));
    const Disc d = discAt(c.z);
    EXPECT_NEAR(d.spread / plane.spread, c.scale, 0.02f * c.scale);
    EXPECT_NEAR(d.distance / plane.distance, c.scale, 0.02f * c.scale);
    EXPECT_NEAR(d.straightGrey / plane.straightGrey, c.darkness, 0.01f);
  }
}

TEST_F(DebrisDraw, DigitalPiecesBlinkOffInAboutOneSlotInSixAtFifteenSlotsASecond) {
  useMaterial(kDigital);
  const FieldImage atlas = atlasOf([](int) { return Rgba{0.9f, 0.9f, 0.9f, 1.f}; });
  const Picture picture = transparentPicture();
  // All 96 on a 12 x 8 grid, each in a cell of its own.
  Pieces pieces;
  for (int i = 0; i < vyrfx::kDebrisPieces; ++i) {
    Piece p;
    p.x = (static_cast<float>(i % 12) + 0.5f) / 12.f;
    p.y = (static_cast<float>(i / 12) + 0.5f) / 8.f;
    p.size = 0.025f;
    pieces[i] = p;
  }
  const auto shown = [&](const Output& out) {
    std::vector<bool> visible(vyrfx::kDebrisPieces);
    for (int i = 0; i < vyrfx::kDebrisPieces; ++i) {
      float sum = 0.f;
      const int cx = static_cast<int>(pieces[i].x * kViewWidth);
      const int cy = static_cast<int>(pieces[i].y * kViewHeight);
      for (int y = cy - 8; y <= cy + 8; ++y)
        for (int x = cx - 8; x <= cx + 8; ++x) sum += out.at(x, y).a;
      visible[static_cast<size_t>(i)] = sum > 4.f;
    }
    return visible;
  };
  const auto slot = [&] {
    return static_cast<int>(std::floor(effect_->DebugTargets().debrisPtime * 15.f));
  };

  // A frame in the middle of each of 24 slots; in the first few, a second
  // one a little later in the same slot.
  frame(picture);
  time_ = 1.0;
  constexpr int kSlots = 24;
  int hidden = 0, samples = 0, changes = 0;
  std::vector<int> hiddenSlots(vyrfx::kDebrisPieces, 0);
  std::vector<bool> previous;
  for (int k = 0; k < kSlots; ++k) {
    const double slotStart = time_;
    place(pieces, Others::kDead, &atlas);
    const std::vector<bool> first = shown(frame(picture));
    const int firstSlot = slot();
    if (k < 4) {
      place(pieces, Others::kDead, &atlas);
      const std::vector<bool> second = shown(frame(picture));
      ASSERT_EQ(slot(), firstSlot);
      EXPECT_EQ(first, second) << "slot " << firstSlot;
    }
    time_ = slotStart + 1.0 / 15.0;
    for (int i = 0; i < vyrfx::kDebrisPieces; ++i)
      if (!first[static_cast<size_t>(i)]) {
        ++hidden;
        ++hiddenSlots[static_cast<size_t>(i)];
      }
    samples += vyrfx::kDebrisPieces;
    if (!previous.empty() && previous != first) ++changes;
    previous = first;
  }
  const float share = static_cast<float>(hidden) / static_cast<float>(samples);
  EXPECT_NEAR(share, 0.18f, 0.04f);
  // Each slot hides others: the blinking is per piece, not all at once.
  EXPECT_EQ(changes, kSlots - 1);
  EXPECT_LE(*std::max_element(hiddenSlots.begin(), hiddenSlots.end()), kSlots / 2);
}

TEST_F(DebrisDraw, TheContactShadowFallsOnlyOnTheBottomRowsUnderLowPieces) {
  useMaterial(kFragment);
  const FieldImage atlas = atlasOf([](int) { return Rgba{0.9f, 0.9f, 0.9f, 1.f}; });
  Piece low;
  low.x = 0.3f;
  low.y = 0.13f;
  low.size = 0.02f;
  Piece high = low;
  high.x = 0.7f;
  high.y = 0.5f;
  const Output out = draw(transparentPicture(), {{0, low}, {1, high}}, Others::kParked, &atlas);

  // Rows whose centre lies below uv.y 0.08.
  int bottom = 0;
  while ((static_cast<float>(bottom) + 0.5f) / kViewHeight < 0.08f) ++bottom;
  const int under = static_cast<int>(low.x * kViewWidth);
  float darkest = 0.f;
  for (int y = 0; y < bottom; ++y) {
    const Rgba o = out.at(under, y);
    EXPECT_EQ(o.r + o.g + o.b, 0.f) << "row " << y;  // a shadow is black
    darkest = std::max(darkest, o.a);
  }
  EXPECT_GT(darkest, 0.05f);
  // Nothing from the bottom rows up to the piece, nothing under the high
  // piece, nothing to the side.
  constexpr float kNone = 1e-4f;
  for (int y = bottom; y < static_cast<int>(0.1f * kViewHeight); ++y)
    EXPECT_LT(out.at(under, y).a, kNone) << "row " << y;
  for (int y = 0; y < bottom; ++y) {
    EXPECT_LT(out.at(static_cast<int>(high.x * kViewWidth), y).a, kNone) << "row " << y;
    EXPECT_LT(out.at(under + 40, y).a, kNone) << "row " << y;
  }
}

// Pieces of every kind of state the simulation can hold: all over the frame
// and a little beyond, at every depth, fast and still, young and dying,
// tumbling, and one of no size.
Pieces varied(int row) {
  const vyrfx::DebrisPreset& preset = vyrfx::kDebrisMaterials[row].preset;
  Pieces pieces;
  for (int i = 0; i < vyrfx::kDebrisPieces; ++i) {
    const float h = std::fmod(static_cast<float>(i) * 0.618034f, 1.f);
    const float k = std::fmod(static_cast<float>(i) * 0.414214f, 1.f);
    Piece p;
    p.x = -0.15f + 1.3f * h;
    p.y = i % 5 == 0 ? 0.03f + 0.05f * k : -0.15f + 1.45f * k;
    p.vx = (k - 0.5f) * (i % 3 == 0 ? 6.f : 0.4f);
    p.vy = (h - 0.5f) * (i % 4 == 0 ? 6.f : 0.4f);
    p.life = i % 7 == 0 ? 0.02f : 0.05f + 0.95f * k;
    p.angle = 6.28318f * h;
    p.spin = 3.f * (k - 0.5f);
    p.size = preset.mSizeMin * 0.4f + (preset.mSizeMax * 2.f - preset.mSizeMin * 0.4f) * h;
    if (i % 11 == 0) p.size = preset.mSizeMax * 10.f;  // big enough to see well
    if (i == 1) p.size = 0.f;
    p.phase = 97.f * k;
    p.lifeScale = 0.6f + 0.8f * h;
    p.z = -1.1f + 4.1f * std::fmod(static_cast<float>(i) * 0.271828f, 1.f);
    if (i == 2) p.z = -1.1f;
    if (i == 3) p.z = 3.f;
    if (i == 4) p.z = -0.05f;
    p.vz = (h - 0.5f);
    p.tilt = 6.28318f * k - 3.14159f;
    p.tiltSpeed = 2.f * (h - 0.5f);
    pieces[i] = p;
  }
  return pieces;
}

TEST_F(DebrisDraw, EveryMaterialWritesFiniteValidPremultipliedColourEverywhere) {
  // A bright, opaque body with a soft edge on a clear background: glow and
  // lit pieces both in front of it and behind it.
  const Picture picture = pictureOf([](float u, float v) {
    const float a = std::clamp((0.55f - std::abs(u - 0.4f)) * 6.f, 0.f, 1.f);
    return Rgba{a * (0.5f + 0.5f * u), a * v, a * 0.9f, a};
  });
  const FieldImage atlas = atlasOf([](int tile) {
    const float a = tile % 9 == 0 ? 0.f : 0.3f + 0.7f * std::fmod(tile * 0.37f, 1.f);
    return Rgba{a * std::fmod(tile * 0.23f, 1.f), a * 0.9f, a * std::fmod(tile * 0.71f, 1.f), a};
  });
  for (int row = 0; row < vyrfx::kDebrisPresetCount; ++row) {
    SCOPED_TRACE(vyrfx::kDebrisMaterials[row].label);
    useMaterial(row);
    const Output out = draw(picture, varied(row), Others::kDead, &atlas);
    int invalid = 0, changed = 0;
    for (int y = 0; y < kViewHeight; ++y)
      for (int x = 0; x < kViewWidth; ++x) {
        const Rgba o = out.at(x, y);
        if (!premultipliedValid(o)) ++invalid;
        const uint8_t* in =
            &picture.rgba[(static_cast<size_t>(y) * kViewWidth + static_cast<size_t>(x)) * 4];
        if (std::abs(o.a - in[3] / 255.f) + std::abs(o.g - in[1] / 255.f) > 0.05f) ++changed;
      }
    EXPECT_EQ(invalid, 0);
    EXPECT_GT(changed, 60) << "the pieces drew next to nothing";
  }
}

// An effect whose tiles of pieces come from another binning program.
class RebinnedEffect : public TestEffect {
 public:
  explicit RebinnedEffect(const char* binFragment) {
    ReplacePassFragment(vyrfx::Pass::kDebrisBin, binFragment);
  }
};

const char* const kEveryPieceInEveryTile =
    "#version 410 core\n"
    "out uvec4 bins;\n"
    "void main() { bins = uvec4(0xffffffffu, 0xffffffffu, 0xffffffffu, 0u); }\n";

// Pieces spread over a region by two low-discrepancy sequences; `shape`
// gives each its motion, size and depth from its index and two numbers in 0..1.
// Sizes reach well beyond the materials' own, so that pieces span several
// tiles and a reach cut short shows.
Pieces scattered(int count, float x0, float x1, float y0, float y1,
                 const std::function<void(int i, float h, float k, Piece& p)>& shape) {
  Pieces pieces;
  for (int i = 0; i < count; ++i) {
    const float h = std::fmod(static_cast<float>(i) * 0.618034f + 0.1f, 1.f);
    const float k = std::fmod(static_cast<float>(i) * 0.414214f + 0.3f, 1.f);
    Piece p;
    p.x = x0 + (x1 - x0) * h;
    p.y = y0 + (y1 - y0) * k;
    p.angle = 6.28318f * k;
    p.tilt = 3.f * h - 1.5f;
    p.phase = 97.f * h;
    p.life = 0.1f + 0.9f * k;
    shape(i, h, k, p);
    pieces[i] = p;
  }
  return pieces;
}

// Binning only spares work: a frame drawn with it is, to the bit, the frame
// drawn with every piece tried in every tile, whatever reach the pieces have.
// The same frames with a reach tightened in the binning alone differ, so the
// comparison can fail.
TEST_F(DebrisDraw, BinningDrawsExactlyWhatTryingEveryPieceEverywhereDraws) {
  struct Layout {
    const char* name;
    int row;
    Pieces pieces;
  };
  const Layout layouts[] = {
      {"still pieces on tile corners", kFragment,
       scattered(60, 0.f, 1.f, 0.f, 1.f,
                 [](int i, float h, float, Piece& p) {
                   // Snapped to corners of 16-pixel tiles, with a slight miss.
                   p.x = std::round(p.x * kViewWidth / 16.f) * 16.f / kViewWidth + 1e-4f * h;
                   p.y = std::round(p.y * kViewHeight / 16.f) * 16.f / kViewHeight;
                   p.size = 0.01f + 0.12f * h;
                   if (i % 9 == 0) p.life = 0.f;  // dead: never drawn, nor binned
                 })},
      {"fast sparks with long streaks", kSparks,
       scattered(80, 0.05f, 0.95f, 0.05f, 0.95f,
                 [](int i, float h, float k, Piece& p) {
                   p.vx = (h - 0.5f) * (i % 2 == 0 ? 12.f : 2.f);
                   p.vy = (k - 0.5f) * (i % 3 == 0 ? 12.f : 2.f);
                   p.size = 0.004f + 0.05f * k;
                   p.z = i % 4 == 0 ? -0.8f : 0.3f;
                 })},
      {"pieces near the camera and far away", kSolid,
       scattered(50, 0.1f, 0.9f, 0.1f, 0.9f,
                 [](int i, float h, float, Piece& p) {
                   p.z = i % 2 == 0 ? -1.1f : 3.f;
                   p.size = 0.01f + 0.08f * h;
                   p.vx = 0.3f * (h - 0.5f);
                 })},
      {"pixel snap", kDigital,
       scattered(70, 0.f, 1.f, 0.f, 1.f,
                 [](int, float h, float k, Piece& p) {
                   p.size = 0.008f + 0.1f * h;
                   p.vy = -0.5f * k;
                 })},
      {"fluttering pieces outside the frame", kLeafPaper,
       scattered(60, -0.12f, 1.12f, -0.12f, 1.12f,
                 [](int i, float h, float k, Piece& p) {
                   // Pushed out across the nearest side.
                   if (i % 2 == 0) p.x = h < 0.5f ? -0.04f - 0.08f * k : 1.04f + 0.08f * k;
                   else p.y = k < 0.5f ? -0.04f - 0.08f * h : 1.04f + 0.08f * h;
                   p.size = 0.015f + 0.1f * h;
                 })},
      {"every kind of state, growing clouds", kGasFire, varied(kGasFire)},
  };
  const Picture picture = pictureOf([](float u, float v) {
    // A narrow body on a clear background: pieces behind it show around it.
    const float a = std::clamp((0.12f - std::abs(u - 0.45f)) * 20.f, 0.f, 1.f);
    return Rgba{a * u, a * (0.3f + 0.5f * v), a * 0.7f, a};
  });
  // Opaque patches: most materials take their colour and coverage from them.
  const FieldImage atlas = atlasOf([](int tile) {
    return Rgba{std::fmod(tile * 0.23f, 1.f), 0.8f, std::fmod(tile * 0.71f, 1.f), 1.f};
  });
  std::string tightened = vyrfx::kDebrisBinFS;
  const std::string reachTest = "length(gap) > reach";
  const size_t at = tightened.find(reachTest);
  ASSERT_NE(at, std::string::npos);
  tightened.replace(at, reachTest.size(), "length(gap) > reach * 0.3");

  const auto drawWith = [&](const char* binFragment, const Layout& layout) {
    host_->release(*effect_);
    effect_ = std::make_unique<RebinnedEffect>(binFragment);
    host_ = std::make_unique<HostSide>(kViewWidth, kViewHeight, kViewX, kViewY, true);
    EXPECT_TRUE(host_->initialise(*effect_));
    effect_->set("Debris", 1.f);
    effect_->set("Collide", 0.f);
    useMaterial(layout.row);
    time_ = 0.0;
    return draw(picture, layout.pieces, Others::kDead, &atlas);
  };
  const auto differing = [](const Output& a, const Output& b) {
    int count = 0;
    for (size_t i = 0; i < a.image.rgba.size(); ++i) count += a.image.rgba[i] != b.image.rgba[i];
    return count;
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const Output binned = drawWith(nullptr, layout);
    const Output everywhere = drawWith(kEveryPieceInEveryTile, layout);
    const Output tight = drawWith(tightened.c_str(), layout);
    EXPECT_EQ(differing(binned, everywhere), 0);
    EXPECT_GT(differing(tight, everywhere), 0) << "a tightened reach went unseen";
  }
}

}  // namespace
