// The effect's fragment program, assembled with the framework's library and
// wrapper and compiled by the effect base in a real context. Drawn here on
// its own, with the blob list set by hand, so that what it draws can be
// held against known blob positions: markers and links where the blobs are
// and nowhere else, the input back at Mix 0, black with the input's alpha
// when everything is dimmed away, points only over a bright picture, and
// valid premultiplied colour whatever the parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "blob/BlobTiles.h"
#include "blob/PIXA_Lumiweave.h"
#include "fx/ShaderAssembly.h"
#include "host/VyrHost.h"
#include "passes/Passes.h"
#include "plugin/Gl.h"
#include "plugin/GlScoped.h"
#include "plugin/RenderTarget.h"
#include "tests/PassHarness.h"
#include "tests/support/ContextTest.h"
#include "tests/support/Pictures.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

using vyrfx::BlobUniforms;

// The picture inside a larger texture: sampling outside the used part shows
// the test host's magenta.
constexpr int kWidth = 160;
constexpr int kHeight = 90;
constexpr int kHardwareWidth = 256;
constexpr int kHardwareHeight = 128;

// The effect, its program compiled by the effect base and drawn directly.
class Probe : public vyrfx::PIXA_Lumiweave {
 public:
  using BlobFX::AnalyseFields;
  void SendBlobList() { sendEffectUniforms(); }
  void Set(const char* name, float value) { FindParam(name)->SetValue(value); }
};

struct Rgba {
  float r, g, b, a;
};

// What the program samples: the input texture and the share of it in use.
struct Input {
  GLuint texture;
  float maxU, maxV;
};
// The tile lists the program reads, and the grid they are laid out for.
struct TileLists {
  GLuint texture;
  vyrfx::BlobTileGrid grid;
};

// One frame of the probe's program over the whole of `output`, whose size is
// the probe's viewport, with the blob list and its tile lists as given. With
// an `inertiaField` (rg: the displacement) the fragments are displaced by it
// times the Inertia parameter, as the framework's pre-filtered field does.
std::vector<float> DrawProgram(Probe& probe, const ffglqs::RenderTarget& output, Input input,
                               const BlobUniforms& blobs, TileLists lists, GLuint inertiaField = 0) {
  constexpr GLuint kTileUnit = 6, kInertiaUnit = 7;
  const int width = output.Width(), height = output.Height();
  ffglqs::Program& program = probe.GetProgram();
  ffglqs::ScopedFramebuffer target(output.Framebuffer());
  ffglqs::ScopedViewport viewport(0, 0, width, height);
  ffglqs::ScopedProgram bound(program.Id());
  probe.SendDefaultUniforms(program);
  probe.SendParams(program);
  ffglqs::ScopedSamplerUnit source(0, input.texture);
  program.Set("inputTexture", 0);
  program.Set("maxUV", input.maxU, input.maxV);
  program.SetArray4("blobBox", blobs.box.data(), vyrfx::kMaxBlobs);
  program.SetArray4("blobInfo", blobs.info.data(), vyrfx::kMaxBlobs);
  program.Set("blobCount", static_cast<int>(blobs.count));
  ffglqs::ScopedSamplerUnit tiles(kTileUnit, lists.texture);
  program.Set("blobTiles", static_cast<int>(kTileUnit));
  program.Set("blobTileGrid", static_cast<float>(lists.grid.side),
              static_cast<float>(lists.grid.across), static_cast<float>(lists.grid.down),
              static_cast<float>(lists.grid.margin));
  ffglqs::ScopedSamplerUnit inertia(kInertiaUnit, inertiaField);
  program.Set("inertiaField", static_cast<int>(kInertiaUnit));
  program.Set("fxInertiaPre", inertiaField != 0 ? 1.f : 0.f);
  probe.GetQuad().Draw();
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4, 0.f);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  return pixels;
}

class LumiweaveProgram : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (HasFatalFailure()) return;
    probe_ = std::make_unique<Probe>();
    ASSERT_EQ(probe_->InitialiseGL({0, 0, kWidth, kHeight}), ffgl::kSuccess)
        << "the assembled program must compile and link";
    // The framework's own features are not under test here: no fields are
    // bound, so the inertial shift and the relief stay off.
    probe_->Set("Inertia", 0.f);
    probe_->Set("Studio_3D", 0.f);
    probe_->Set("Particles", 0.f);
    probe_->Set("Dim", 0.f);
    ASSERT_TRUE(output_.Create(kWidth, kHeight, GL_RGBA32F));
    ASSERT_TRUE(tiles_.Create());
  }
  void TearDown() override {
    if (!HasContext()) return;
    if (probe_) probe_->DeInitialiseGL();
    output_.Release();
    tiles_.Release();
    vyrhost::deleteInputTexture(input_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  void UsePicture(const vyrtest::Picture& picture, bool inLargerTexture = true) {
    vyrhost::deleteInputTexture(input_);
    input_ = vyrhost::createInputTexture(picture.data(), picture.width, picture.height,
                                         inLargerTexture ? kHardwareWidth : 0,
                                         inLargerTexture ? kHardwareHeight : 0);
    picture_ = picture;
    maxUV_[0] = static_cast<float>(kWidth) / static_cast<float>(input_.hardwareWidth);
    maxUV_[1] = static_cast<float>(kHeight) / static_cast<float>(input_.hardwareHeight);
  }

  // Draws one frame of the effect program over the whole output.
  void Draw(const BlobUniforms& blobs) {
    tiles_.Build(blobs, kWidth, kHeight);
    tiles_.Upload();
    pixels_ = DrawProgram(*probe_, output_, {input_.texture, maxUV_[0], maxUV_[1]}, blobs,
                          {tiles_.Texture(), tiles_.Grid()});
  }

  Rgba Out(int x, int y) const {
    const float* p = &pixels_[(static_cast<size_t>(y) * kWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  Rgba In(int x, int y) const {
    const uint8_t* p = &picture_.rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
    return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
  }
  static float Distance(const Rgba& a, const Rgba& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                     std::abs(a.a - b.a)});
  }

  // Output pixels that differ from the input by more than `tolerance`, and
  // where they are: the bounding box in pixels.
  struct Changes {
    int count = 0;
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  };
  Changes ChangedPixels(float tolerance,
                        const std::function<bool(int, int)>& where = nullptr) const {
    Changes c;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (where && !where(x, y)) continue;
        if (Distance(Out(x, y), In(x, y)) <= tolerance) continue;
        ++c.count;
        c.x0 = std::min(c.x0, x);
        c.y0 = std::min(c.y0, y);
        c.x1 = std::max(c.x1, x);
        c.y1 = std::max(c.y1, y);
      }
    }
    return c;
  }

  std::unique_ptr<Probe> probe_;
  ffglqs::RenderTarget output_;
  vyrfx::BlobTiles tiles_;
  vyrhost::InputTexture input_;
  vyrtest::Picture picture_;
  float maxUV_[2] = {1.f, 1.f};
  std::vector<float> pixels_;
};

// A blob list of boxes in uv, all with the given alpha; ids from 1.
BlobUniforms Blobs(const std::vector<std::array<float, 4>>& boxes, float alpha = 1.f) {
  BlobUniforms list;
  for (size_t i = 0; i < boxes.size(); ++i) {
    std::copy(boxes[i].begin(), boxes[i].end(), list.box.begin() + 4 * i);
    list.info[4 * i] = alpha;
    list.info[4 * i + 1] = static_cast<float>(i + 1);
  }
  list.count = static_cast<int32_t>(boxes.size());
  return list;
}

// Two blobs far apart: their markers, and the link between their centres.
const std::vector<std::array<float, 4>> kTwoBoxes = {{0.10f, 0.20f, 0.30f, 0.50f},
                                                     {0.60f, 0.50f, 0.90f, 0.80f}};

// The marker of a blob box in pixels, by the drawing's measures, grown by
// `grow` pixels.
struct PixelRect {
  float x0, y0, x1, y1;
  bool Contains(int x, int y) const {
    const float cx = x + 0.5f, cy = y + 0.5f;
    return cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1;
  }
};
PixelRect Marker(const std::array<float, 4>& box, float grow) {
  const float aspect = static_cast<float>(kWidth) / kHeight;
  const float w = (box[2] - box[0]) * aspect, h = box[3] - box[1];
  const float bs = std::clamp(vyrfx::kBlobMarkerScale * std::min(w, h), vyrfx::kBlobMarkerMin,
                              vyrfx::kBlobMarkerMax) *
                   kHeight;
  const float cx = (box[0] + box[2]) * 0.5f * kWidth, cy = (box[1] + box[3]) * 0.5f * kHeight;
  const float halfWidth = vyrfx::kBlobMarkerWidth * bs;
  return {cx - halfWidth - grow, cy - bs - grow, cx + halfWidth + grow, cy + bs + grow};
}
// The box that holds the curved link between the centres of two blob boxes.
PixelRect LinkBounds(const std::array<float, 4>& a, const std::array<float, 4>& b, float grow) {
  const float ax = (a[0] + a[2]) * 0.5f * kWidth, ay = (a[1] + a[3]) * 0.5f * kHeight;
  const float bx = (b[0] + b[2]) * 0.5f * kWidth, by = (b[1] + b[3]) * 0.5f * kHeight;
  const float bend = vyrfx::kBlobLinkBend;
  const float mx = (ax + bx) * 0.5f - bend * (by - ay), my = (ay + by) * 0.5f + bend * (bx - ax);
  return {std::min({ax, bx, mx}) - grow, std::min({ay, by, my}) - grow,
          std::max({ax, bx, mx}) + grow, std::max({ay, by, my}) + grow};
}

TEST(LumiweaveSource, IsTheFamilysHelperBlockThenTheStarMap) {
  const std::string text = vyrfx::kLumiweaveGLSL;
  EXPECT_EQ(text.rfind("\n\n// ", 0), 0u) << "starts with two empty lines";
  const std::string open =
      "\n// ---------------------------------------------------------------- PIXA helpers\n";
  const std::string close =
      "\n// ---------------------------------------------------------------- end PIXA helpers\n";
  const size_t helpers = text.find(open), end = text.find(close);
  ASSERT_NE(helpers, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(helpers, text.find("#define SETUP"));
  EXPECT_LT(text.find("vec4 finish("), end);
  EXPECT_GT(text.find("uniform vec4 blobBox[ MAXB ];"), end);
  EXPECT_EQ(text.find("void main()"), text.rfind("void main()")) << "one main";
  // The framework shifts the picture with the body for an effect that does
  // not handle that itself; the test is on the bare text.
  EXPECT_EQ(text.find("bodyVel"), std::string::npos);
  EXPECT_EQ(text.find("inertia"), std::string::npos);
  EXPECT_TRUE(vyrfx::SourceWantsGenericInertia(text));

  const vyrfx::PIXA_Lumiweave effect;
  EXPECT_TRUE(effect.GenericInertia());
  EXPECT_EQ(effect.GetFragmentShader(), vyrfx::AssembleMainText(vyrfx::LumiweaveSource(), true, true))
      << "the effect hands this program, with the relief step, to the framework";
}

TEST_F(LumiweaveProgram, TheBlobListReachesTheProgram) {
  const GLuint program = probe_->GetProgram().Id();
  for (const char* name : {"blobBox", "blobInfo", "blobCount", "blobTiles", "blobTileGrid"})
    EXPECT_GE(glGetUniformLocation(program, name), 0) << name << " must be an active uniform";

  // One tracked square, found by the analysis on a field.
  ffglqs::RenderTarget field;
  ASSERT_TRUE(field.Create(64, 48, GL_RGBA16F));
  vyrtest::PaintTarget(field, {{8, 8, 16, 12}});
  probe_->AnalyseFields(64, 48, &field, &field);
  glFinish();
  probe_->AnalyseFields(64, 48, &field, &field);
  ASSERT_EQ(probe_->BlobTracks().size(), 1u);

  const auto readBack = [&](std::array<float, 64>& box, std::array<float, 64>& info, GLint& count) {
    for (int i = 0; i < 16; ++i) {
      const std::string index = "[" + std::to_string(i) + "]";
      glGetUniformfv(program, glGetUniformLocation(program, ("blobBox" + index).c_str()),
                     &box[4 * i]);
      glGetUniformfv(program, glGetUniformLocation(program, ("blobInfo" + index).c_str()),
                     &info[4 * i]);
    }
    glGetUniformiv(program, glGetUniformLocation(program, "blobCount"), &count);
  };
  std::array<float, 64> box{}, info{};
  GLint count = -1;
  {
    ffglqs::ScopedProgram bound(program);
    probe_->SendBlobList();
  }
  readBack(box, info, count);
  EXPECT_EQ(count, 1);
  const std::array<float, 4> want = {2.f / 16, 2.f / 12, 6.f / 16, 5.f / 12};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], want[k], 1e-6f) << k;
  EXPECT_NEAR(info[0], 0.2f, 1e-6f);
  EXPECT_EQ(info[1], 1.f);
  EXPECT_NEAR(info[2], 12.f / 192, 1e-6f);
  EXPECT_NEAR(info[3], 1.f / 60, 1e-6f);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(box[i] + info[i], 0.f) << i;

  // After the region is long gone: count 0 and nothing left in the arrays.
  vyrtest::PaintTarget(field, {});
  for (int call = 0; call < 30; ++call) {
    glFinish();
    probe_->AnalyseFields(64, 48, &field, &field);
  }
  ASSERT_TRUE(probe_->BlobTracks().empty());
  {
    ffglqs::ScopedProgram bound(program);
    probe_->SendBlobList();
  }
  readBack(box, info, count);
  EXPECT_EQ(count, 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(box[i] + info[i], 0.f) << i;
  field.Release();
}

TEST_F(LumiweaveProgram, MixZeroReturnsTheInput) {
  UsePicture(vyrtest::figurePicture(kWidth, kHeight, 0.3f));
  probe_->Set("Mix", 0.f);
  probe_->Set("Particles", 1.f);
  probe_->Set("Boxes", 1.f);
  probe_->Set("Dim", 0.7f);
  Draw(Blobs(kTwoBoxes));
  // Un-premultiplied and premultiplied again: a rounding step of 8 bits.
  EXPECT_EQ(ChangedPixels(1.5f / 255.f).count, 0);
}

TEST_F(LumiweaveProgram, EverythingDimmedAwayIsBlackWithTheInputsAlpha) {
  UsePicture(vyrtest::figurePicture(kWidth, kHeight, 0.6f));
  probe_->Set("Mix", 1.f);
  probe_->Set("Dim", 1.f);
  probe_->Set("Particles", 0.f);
  Draw(BlobUniforms{});
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgba out = Out(x, y), in = In(x, y);
      if (out.r != 0.f || out.g != 0.f || out.b != 0.f || std::abs(out.a - in.a) > 1e-3f)
        ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// With Boxes 1 every blob has its marker and outline, and the two are joined
// by a dashed link; nothing else changes the picture.
TEST_F(LumiweaveProgram, MarkersAndTheLinkAppearAtTheBlobsAndNowhereElse) {
  UsePicture(vyrtest::solidPicture(kWidth, kHeight, 40, 40, 40, 255));
  probe_->Set("Boxes", 1.f);
  probe_->Set("Links", 1.f);
  Draw(Blobs(kTwoBoxes));

  const PixelRect markerA = Marker(kTwoBoxes[0], 2.f), markerB = Marker(kTwoBoxes[1], 2.f);
  const PixelRect link = LinkBounds(kTwoBoxes[0], kTwoBoxes[1], 2.f);
  const Changes inMarkerA = ChangedPixels(0.05f, [&](int x, int y) {
    return markerA.Contains(x, y);
  });
  const Changes inMarkerB = ChangedPixels(0.05f, [&](int x, int y) {
    return markerB.Contains(x, y);
  });
  // Inside a marker: the magnified picture tinted towards the hue.
  EXPECT_GT(inMarkerA.count, 200);
  EXPECT_GT(inMarkerB.count, 200);
  const Changes onLink = ChangedPixels(0.05f, [&](int x, int y) {
    return link.Contains(x, y) && !markerA.Contains(x, y) && !markerB.Contains(x, y);
  });
  EXPECT_GT(onLink.count, 20) << "dashes of the link between the markers";
  const Changes elsewhere = ChangedPixels(1.f / 255.f, [&](int x, int y) {
    return !link.Contains(x, y) && !markerA.Contains(x, y) && !markerB.Contains(x, y);
  });
  EXPECT_EQ(elsewhere.count, 0) << "changes around pixels (" << elsewhere.x0 << ", "
                                << elsewhere.y0 << ") to (" << elsewhere.x1 << ", "
                                << elsewhere.y1 << ")";

  // The link is a thin line: far fewer pixels than its bounding box holds.
  const float linkArea = (link.x1 - link.x0) * (link.y1 - link.y0);
  EXPECT_LT(onLink.count, linkArea * 0.2f);
}

TEST_F(LumiweaveProgram, BoxesZeroLeavesTheBlobsUnmarked) {
  UsePicture(vyrtest::solidPicture(kWidth, kHeight, 40, 40, 40, 255));
  probe_->Set("Boxes", 0.f);
  probe_->Set("Links", 1.f);
  Draw(Blobs(kTwoBoxes));
  const PixelRect link = LinkBounds(kTwoBoxes[0], kTwoBoxes[1], 2.f);
  const Changes outsideLink =
      ChangedPixels(1.f / 255.f, [&](int x, int y) { return !link.Contains(x, y); });
  EXPECT_EQ(outsideLink.count, 0);
  EXPECT_GT(ChangedPixels(0.05f).count, 20) << "the link is still drawn";
}

// A link is as strong as the weaker of its two blobs: with one of them faded
// out, the link is gone too, while the other blob keeps its marker.
TEST_F(LumiweaveProgram, ALinkFadesWithTheWeakerBlob) {
  UsePicture(vyrtest::solidPicture(kWidth, kHeight, 40, 40, 40, 255));
  probe_->Set("Boxes", 1.f);
  probe_->Set("Links", 1.f);
  BlobUniforms blobs = Blobs(kTwoBoxes);
  blobs.info[4] = 0.f;  // alpha of the second blob
  Draw(blobs);
  const PixelRect markerA = Marker(kTwoBoxes[0], 2.f);
  EXPECT_GT(ChangedPixels(0.05f, [&](int x, int y) { return markerA.Contains(x, y); }).count,
            200);
  EXPECT_EQ(ChangedPixels(1.f / 255.f, [&](int x, int y) { return !markerA.Contains(x, y); })
                .count,
            0);
}

// Points light up only where the picture's luma under them is above 0.35.
TEST_F(LumiweaveProgram, PointsOnlyOverTheBrightPicture) {
  vyrtest::Picture picture = vyrtest::solidPicture(kWidth, kHeight, 80, 80, 80, 255);
  for (int y = 0; y < kHeight; ++y)
    for (int x = kWidth / 2; x < kWidth; ++x) std::fill_n(picture.pixel(x, y), 3, 200);
  // Sampled at the picture's very edge, the input blends in half a texel of
  // what lies beyond it in the texture; here that is the picture itself.
  UsePicture(picture, false);
  probe_->Set("Particles", 1.f);
  Draw(BlobUniforms{});
  // A point's glow stays inside its cell, 1.44 pixels of this picture.
  const Changes dark = ChangedPixels(1.f / 255.f, [](int x, int) { return x < kWidth / 2 - 2; });
  EXPECT_EQ(dark.count, 0);
  const Changes bright = ChangedPixels(0.02f, [](int x, int) { return x >= kWidth / 2; });
  EXPECT_GT(bright.count, kWidth * kHeight / 20) << "Particles 1 lights every point there";
}

// Whatever a host sends, the output is valid premultiplied colour: no NaN,
// every channel in 0..1, colour at most alpha.
TEST_F(LumiweaveProgram, ExtremeParametersStillGiveValidPremultipliedColour) {
  UsePicture(vyrtest::figurePicture(kWidth, kHeight, 0.1f));
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const char* const kParams[] = {"Particles", "Links", "Boxes", "Hue",
                                 "Dim",       "Mix",   "Volume_3D"};
  for (const char* name : kParams) {
    for (float value : {kNaN, 1e30f, -1e30f, 40.f, -3.f}) {
      SCOPED_TRACE(std::string(name) + " = " + std::to_string(value));
      probe_->Set("Particles", 0.9f);
      probe_->Set("Links", 0.6f);
      probe_->Set("Boxes", 1.f);
      probe_->Set("Hue", 0.55f);
      probe_->Set("Dim", 0.35f);
      probe_->Set("Mix", 1.f);
      probe_->Set("Volume_3D", 0.f);
      probe_->Set(name, value);
      BlobUniforms blobs = Blobs(kTwoBoxes);
      blobs.info[1] = value;  // an id no tracker would hand out
      Draw(blobs);
      int invalid = 0;
      for (size_t i = 0; i < pixels_.size(); i += 4) {
        const float a = pixels_[i + 3];
        bool ok = a >= 0.f && a <= 1.f;
        for (int c = 0; c < 3; ++c) ok = ok && pixels_[i + c] >= 0.f && pixels_[i + c] <= a;
        if (!ok) ++invalid;
      }
      EXPECT_EQ(invalid, 0);
    }
  }
}

// The tile lists only spare work: drawn through them, the picture is to the
// bit the one drawn with every item tried at every fragment. Also where
// Inertia displaces fragments out of the frame (by 0.04 of it at most), which
// curved links bulging out of the frame reach; at 480 x 270 that is further
// than a border tile's own reach.
TEST_F(LumiweaveProgram, TiledDrawingEqualsTryingEveryItemEverywhere) {
  constexpr int kW = 480, kH = 270;
  Probe probe;
  ASSERT_EQ(probe.InitialiseGL({0, 0, kW, kH}), ffgl::kSuccess);
  probe.Set("Inertia", 2.f);
  probe.Set("Studio_3D", 0.f);
  probe.Set("Particles", 0.f);
  probe.Set("Dim", 0.f);
  probe.Set("Boxes", 1.f);
  probe.Set("Links", 1.f);
  ffglqs::RenderTarget output, inertia;
  ASSERT_TRUE(output.Create(kW, kH, GL_RGBA32F));
  ASSERT_TRUE(inertia.Create(4, 4, GL_RGBA32F));
  const vyrtest::Picture picture = vyrtest::figurePicture(kW, kH, 0.3f);
  vyrhost::InputTexture input = vyrhost::createInputTexture(picture.rgba.data(), kW, kH);
  vyrfx::BlobTiles tiles;
  ASSERT_TRUE(tiles.Create());

  // Every item in drawing order, for one tile that covers everything and for
  // any fragment outside it: two heads, then the items.
  GLuint everything = 0;
  glGenTextures(1, &everything);
  const auto allItems = [&](const BlobUniforms& blobs) {
    const int count = blobs.count;
    std::vector<uint16_t> texels = {2, 0, 2, 0};
    for (int i = 0; i < count; ++i)
      for (int j = i; j < count; ++j) texels.insert(texels.end(), {uint16_t(i), uint16_t(j)});
    texels[1] = texels[3] = static_cast<uint16_t>(texels.size() / 2 - 2);
    texels.resize(2 * vyrfx::kBlobTileTextureSide, 0);
    ffglqs::ScopedTexture bound(everything);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16UI, vyrfx::kBlobTileTextureSide, 1, 0, GL_RG_INTEGER,
                 GL_UNSIGNED_SHORT, texels.data());
    return TileLists{everything, {1 << 20, 1, 1}};
  };

  struct Layout {
    const char* name;
    BlobUniforms blobs;
  };
  // Blobs along the sides, whose links bend out of the frame, and a ring.
  std::vector<std::array<float, 4>> sides, ring;
  for (int i = 0; i < 8; ++i) {
    const float t = 0.1f + 0.8f * static_cast<float>(i % 4) / 3.f;
    const float x = i < 4 ? t : (i % 2 == 0 ? 0.04f : 0.96f);
    const float y = i < 4 ? (i % 2 == 0 ? 0.05f : 0.95f) : t;
    sides.push_back({x - 0.03f, y - 0.04f, x + 0.03f, y + 0.04f});
  }
  for (int i = 0; i < 16; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / 16.f;
    const float x = 0.5f + 0.46f * std::cos(a), y = 0.5f + 0.45f * std::sin(a);
    ring.push_back({x - 0.02f, y - 0.03f, x + 0.02f, y + 0.03f});
  }
  const Layout layouts[] = {{"blobs along the sides", Blobs(sides)},
                            {"a ring of sixteen", Blobs(ring, 0.8f)}};
  // The displacement the field holds, before Inertia's 2: none, and the
  // largest the framework lets through, towards each side.
  const std::array<float, 2> shifts[] = {{0.f, 0.f}, {0.02f, 0.f}, {-0.02f, 0.f}, {0.f, 0.02f},
                                         {0.f, -0.02f}};
  const auto differing = [](const std::vector<float>& a, const std::vector<float>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); i += 4)
      count += !std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i);
    return count;
  };
  // Lists for no shift, whose fragments displaced out of the frame take the
  // complete list, and for the largest shift, as the effect builds them,
  // with a margin of tiles round the frame.
  const float reaches[] = {0.f, 2.f * vyrfx::kInertiaShiftLimit};
  for (const Layout& layout : layouts) {
    for (const float reach : reaches) {
      SCOPED_TRACE(std::string(layout.name) + (reach > 0.f ? ", lists with a margin" : ""));
      tiles.Build(layout.blobs, kW, kH, reach * kW, reach * kH);
      tiles.Upload();
      const TileLists tiled{tiles.Texture(), tiles.Grid()};
      const TileLists all = allItems(layout.blobs);
      std::vector<float> still;
      for (const auto& shift : shifts) {
        SCOPED_TRACE("shifted by " + std::to_string(shift[0]) + ", " + std::to_string(shift[1]));
        {
          ffglqs::ScopedFramebuffer bound(inertia.Framebuffer());
          glClearColor(shift[0], shift[1], 0.f, 0.f);
          glClear(GL_COLOR_BUFFER_BIT);
          glClearColor(0.f, 0.f, 0.f, 0.f);
        }
        const Input in{input.texture, 1.f, 1.f};
        const std::vector<float> got =
            DrawProgram(probe, output, in, layout.blobs, tiled, inertia.Texture());
        const std::vector<float> want =
            DrawProgram(probe, output, in, layout.blobs, all, inertia.Texture());
        EXPECT_EQ(differing(got, want), 0);
        if (still.empty()) still = want;
        else EXPECT_GT(differing(want, still), 0) << "the picture did not move";
      }
    }
  }
  glDeleteTextures(1, &everything);
  tiles.Release();
  output.Release();
  inertia.Release();
  vyrhost::deleteInputTexture(input);
  probe.DeInitialiseGL();
}

// The effect whose main pass draws in parts (the tiles where markers of its
// blob list can show with its whole program, those where only links can
// without the markers, the others without the list) or, with `whole`, its
// whole program everywhere.
class PartsProbe : public vyrfx::PIXA_Lumiweave {
 public:
  explicit PartsProbe(bool whole) {
    plainText = !whole;
    lightText = !whole;
  }
  void Set(const char* name, float value) { FindParam(name)->SetValue(value); }
  int framesInThreeParts = 0;

 protected:
  bool mainPassParts(std::vector<ffglqs::PixelRect>& busy,
                     std::vector<ffglqs::PixelRect>& light,
                     std::vector<ffglqs::PixelRect>& plain) override {
    const bool parts = BlobFX::mainPassParts(busy, light, plain);
    framesInThreeParts += parts && !busy.empty() && !light.empty() && !plain.empty();
    return parts;
  }
};

class LumiweaveParts : public vyrtest::ContextTest {};

// Drawn in parts, every frame of the walking demo is the one the whole
// program draws, with its markers and links, at no Inertia and at the
// largest shift, in a picture wider and one taller than high, drawn into a
// viewport that is not at the framebuffer's corner; and it was split.
TEST_F(LumiweaveParts, PartsDrawWhatTheWholeProgramDraws) {
  struct Case {
    int width, height;
    float inertia;
  };
  const Case cases[] = {{480, 270, 0.f}, {480, 270, 2.f}, {216, 384, 2.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at Inertia " +
                 std::to_string(c.inertia));
    PartsProbe parts(false), whole(true);
    vyrtest::HostSide partsHost(c.width, c.height), wholeHost(c.width, c.height);
    ASSERT_TRUE(partsHost.initialise(parts));
    ASSERT_TRUE(wholeHost.initialise(whole));
    for (PartsProbe* probe : {&parts, &whole}) {
      probe->Set("Inertia", c.inertia);
      probe->Set("Boxes", 1.f);
      probe->Set("Links", 1.f);
      // The points twinkle by the wall clock, which the two do not share.
      probe->Set("Particles", 0.f);
    }
    vyrtest::Picture picture;
    picture.width = static_cast<uint32_t>(c.width);
    picture.height = static_cast<uint32_t>(c.height);
    picture.rgba.resize(static_cast<size_t>(c.width) * c.height * 4);
    const auto read = [&](const vyrtest::HostSide& host) {
      std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 4);
      ffglqs::ScopedFramebuffer bound(host.framebuffer().fbo);
      glReadPixels(static_cast<GLint>(host.viewport().x), static_cast<GLint>(host.viewport().y),
                   c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      return pixels;
    };
    constexpr int kFrames = 45;
    int worst = 0, apart = 0;
    for (int n = 0; n < kFrames; ++n) {
      const double t = 0.8 + n / 30.0;
      vyrdemo::renderDemoFrame(t, c.width, c.height, picture.rgba.data());
      // Each frame finished before the next, so that both consume their
      // blob readback on the same frame.
      ASSERT_TRUE(partsHost.frame(parts, picture, 10.0 + t));
      glFinish();
      ASSERT_TRUE(wholeHost.frame(whole, picture, 10.0 + t));
      glFinish();
      const std::vector<uint8_t> a = read(partsHost), b = read(wholeHost);
      for (size_t i = 0; i < a.size(); i += 4) {
        int d = 0;
        for (size_t k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        worst = std::max(worst, d);
        apart += d > 1;
      }
    }
    std::printf("[ parts    ] %dx%d at Inertia %.0f: %d of %d pixels more than a level apart, worst %d\n",
                c.width, c.height, c.inertia, apart, kFrames * c.width * c.height, worst);
    // The parts interpolate uv from their own corners, which rounds a last
    // bit differently: a level of filtering here and there, and now and then
    // a pixel on the hard end of a dash or a box's edge that tips the other
    // way. A part drawn without an item that reaches it loses whole pieces of
    // links, hundreds of pixels.
    EXPECT_LE(apart, kFrames) << "more than a pixel a frame drawn differently";
    EXPECT_GT(parts.framesInThreeParts, 20) << "the pass was hardly ever split three ways";
    partsHost.release(parts);
    wholeHost.release(whole);
  }
}

}  // namespace
