// The built plug-in doing its main job, driven through the test host: on a
// still picture with bright squares it tracks the squares and draws their
// marker boxes and links there and nowhere else; Mix 0 gives the input back;
// everything dimmed away leaves black with the input's alpha; and whatever
// the parameters, every output pixel is valid premultiplied colour. The
// fixture fails a test on any GL state the plug-in does not hand back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/Pictures.h"
#include "tests/support/PluginFixture.h"

namespace {

using vyrhost::Plugin;
using vyrtest::PluginTest;

constexpr int kW = 80;  // the fixture's viewport, and the picture
constexpr int kH = 60;

// The squares of the still picture, in pixels: x, y, side.
struct SquareAt {
  int x, y, size;
};
constexpr SquareAt kSquares[] = {{8, 8, 12}, {52, 10, 12}, {30, 38, 12}};

vyrtest::Picture SquaresPicture() {
  vyrtest::Picture picture = vyrtest::solidPicture(kW, kH, 30, 30, 30, 255);
  for (const SquareAt& s : kSquares)
    for (int y = s.y; y < s.y + s.size; ++y)
      for (int x = s.x; x < s.x + s.size; ++x) std::fill_n(picture.pixel(x, y), 4, 255);
  return picture;
}

// A rectangle in pixels of the picture.
struct Rect {
  float x0, y0, x1, y1;
  bool Contains(int x, int y) const {
    const float cx = x + 0.5f, cy = y + 0.5f;
    return cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1;
  }
};

// The marker on a square: centred on it, half-height 0.4 of its shorter side
// within 0.025..0.08 of the picture height, 1.3 times as wide; grown by `grow`.
Rect MarkerOn(const SquareAt& s, float grow) {
  const float bs = std::clamp(0.4f * s.size / kH, 0.025f, 0.08f) * kH;
  const float cx = s.x + s.size * 0.5f, cy = s.y + s.size * 0.5f;
  return {cx - 1.3f * bs - grow, cy - bs - grow, cx + 1.3f * bs + grow, cy + bs + grow};
}
// The bounds of the curved link between the centres of two squares.
Rect LinkBetween(const SquareAt& a, const SquareAt& b, float grow) {
  const float ax = a.x + a.size * 0.5f, ay = a.y + a.size * 0.5f;
  const float bx = b.x + b.size * 0.5f, by = b.y + b.size * 0.5f;
  const float mx = (ax + bx) * 0.5f - 0.15f * (by - ay), my = (ay + by) * 0.5f + 0.15f * (bx - ax);
  return {std::min({ax, bx, mx}) - grow, std::min({ay, by, my}) - grow,
          std::max({ax, bx, mx}) + grow, std::max({ay, by, my}) + grow};
}

int Difference(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int{a[c]} - int{b[c]}));
  return d;
}

class LumiweavePlugin : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    picture_ = SquaresPicture();
    input_ = vyrhost::createInputTexture(picture_.data(), kW, kH, 128, 64);
    ASSERT_NE(input_.texture, 0u);
  }
  void TearDown() override {
    vyrhost::deleteInputTexture(input_);
    PluginTest::TearDown();
  }

  void UsePicture(const vyrtest::Picture& picture) {
    picture_ = picture;
    vyrhost::updateInputTexture(input_, picture_.data());
  }

  // Draws `frames` frames of the still picture at 60 frames a second and
  // reads the viewport back.
  std::vector<uint8_t> Frames(Plugin::Instance& instance, int frames) {
    for (int f = 0; f < frames; ++f) {
      EXPECT_TRUE(instance.setTime(f / 60.0));
      EXPECT_TRUE(instance.process(&input_, hostFramebuffer().fbo)) << "frame " << f;
    }
    return vyrhost::readPixels(hostFramebuffer(), static_cast<int>(kViewport.x),
                               static_cast<int>(kViewport.y), kW, kH);
  }

  void Set(Plugin::Instance& instance, const char* name, float value) {
    ASSERT_TRUE(instance.setParameter(name, value)) << name;
  }

  const uint8_t* In(int x, int y) const {
    return &picture_.rgba[(static_cast<size_t>(y) * kW + x) * 4];
  }

  vyrtest::Picture picture_;
  vyrhost::InputTexture input_;
};

TEST_F(LumiweavePlugin, BrightSquaresGetMarkersAndLinksThereAndNowhereElse) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  Set(*instance, "Blob_Source", 1.f);  // "Bright"
  Set(*instance, "Boxes", 1.f);
  Set(*instance, "Links", 1.f);
  Set(*instance, "Particles", 0.f);
  Set(*instance, "Dim", 0.f);
  const std::vector<uint8_t> out = Frames(*instance, 40);

  std::vector<Rect> drawn;
  for (const SquareAt& s : kSquares) drawn.push_back(MarkerOn(s, 3.f));
  std::vector<Rect> links;
  for (size_t i = 0; i < std::size(kSquares); ++i)
    for (size_t j = i + 1; j < std::size(kSquares); ++j)
      links.push_back(LinkBetween(kSquares[i], kSquares[j], 3.f));

  const auto changed = [&](int x, int y) {
    return Difference(&out[(static_cast<size_t>(y) * kW + x) * 4], In(x, y)) > 3;
  };
  int elsewhere = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto in = [&](const Rect& r) { return r.Contains(x, y); };
      if (changed(x, y) && std::none_of(drawn.begin(), drawn.end(), in) &&
          std::none_of(links.begin(), links.end(), in))
        ++elsewhere;
    }
  }
  EXPECT_EQ(elsewhere, 0) << "pixels changed away from the squares' markers and links";

  for (const SquareAt& s : kSquares) {
    SCOPED_TRACE("square at " + std::to_string(s.x) + ", " + std::to_string(s.y));
    EXPECT_TRUE(changed(s.x + s.size / 2, s.y + s.size / 2)) << "a tinted marker on the square";
  }
  for (size_t l = 0; l < links.size(); ++l) {
    int onLink = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (links[l].Contains(x, y) && changed(x, y) &&
            std::none_of(drawn.begin(), drawn.end(),
                         [&](const Rect& r) { return r.Contains(x, y); }))
          ++onLink;
    EXPECT_GT(onLink, 4) << "dashes of link " << l;
  }
  EXPECT_TRUE(instance->deinstantiate());
}

TEST_F(LumiweavePlugin, MixZeroReturnsTheInputPicture) {
  UsePicture(vyrtest::figurePicture(kW, kH, 0.4f));
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  Set(*instance, "Mix", 0.f);
  Set(*instance, "Boxes", 1.f);
  const std::vector<uint8_t> out = Frames(*instance, 20);
  int different = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (Difference(&out[(static_cast<size_t>(y) * kW + x) * 4], In(x, y)) > 2) ++different;
  EXPECT_EQ(different, 0);
  EXPECT_TRUE(instance->deinstantiate());
}

// No blobs (a still picture has no motion), no points, the picture dimmed
// away: black, with the input's alpha.
TEST_F(LumiweavePlugin, DimmedAwayWithoutPointsOrBlobsIsBlackWithTheInputsAlpha) {
  vyrtest::Picture picture = vyrtest::figurePicture(kW, kH, 0.4f);
  UsePicture(picture);
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  Set(*instance, "Mix", 1.f);
  Set(*instance, "Dim", 1.f);
  Set(*instance, "Particles", 0.f);
  Set(*instance, "Blob_Source", 0.f);  // "Motion"
  Set(*instance, "Boxes", 1.f);
  const std::vector<uint8_t> out = Frames(*instance, 20);
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* o = &out[(static_cast<size_t>(y) * kW + x) * 4];
      if (o[0] != 0 || o[1] != 0 || o[2] != 0 || std::abs(int{o[3]} - int{In(x, y)[3]}) > 2)
        ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(instance->deinstantiate());
}

// Every parameter in turn at values no host should send; the output stays
// valid premultiplied colour and the instance keeps drawing.
TEST_F(LumiweavePlugin, ExtremeParameterValuesStillGiveValidPremultipliedColour) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  Set(*instance, "Boxes", 1.f);
  Frames(*instance, 3);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const uint32_t count = plugin().parameterCount();
  for (uint32_t index = 0; index < count; ++index) {
    const vyrhost::ParameterInfo info = plugin().parameter(index);
    // A value that is no number is refused and changes nothing.
    EXPECT_FALSE(instance->setParameter(index, kNaN));
    for (float value : {1e30f, -1e30f}) {
      SCOPED_TRACE(info.name + " = " + std::to_string(value));
      ASSERT_TRUE(instance->setParameter(index, value));
      const std::vector<uint8_t> out = Frames(*instance, 1);
      EXPECT_EQ(vyrtest::countNotPremultiplied(out), 0u);
    }
    ASSERT_TRUE(instance->setParameter(index, info.defaultValue));
  }
  EXPECT_TRUE(instance->deinstantiate());
}

}  // namespace
