// The frame pipeline of the FX object, run in process: where the main pass
// draws at each render scale, the blit, the frame and bar clocks, GL release,
// and the failure rules. Every call is followed by the host state check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/GlScoped.h"
#include "tests/PassHarness.h"
#include "tests/support/GlObjects.h"

namespace {

using vyrtest::HostSide;
using vyrtest::TestEffect;

constexpr float kAuto = 0.f;
constexpr float kFull = 1.f;
constexpr float k75 = 2.f;
constexpr float k50 = 3.f;

// Green where the main program ran with `resolution` equal to the expected
// working size, red elsewhere.
constexpr const char* kResolutionProbe = R"(
void main()
{
    bool expected = abs(resolution.x - Expect_Width) < 0.5 && abs(resolution.y - Expect_Height) < 0.5;
    fragColor = expected ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
)";

constexpr uint8_t kGreen[4] = {0, 255, 0, 255};
constexpr uint8_t kDecoy[4] = {51, 0, 102, 255};

class FramePipeline : public vyrtest::ContextTest {};

TEST_F(FramePipeline, MainPassDrawsAtTheWorkingSizeAndIsBlittedIntoTheHostViewport) {
  struct Case {
    const char* purpose;
    int width, height;
    float renderScale;
    vyrfx::PixelSize working;
    bool reduced;
  };
  // The working sizes of big outputs (4K, 8K) are the CPU size table's to
  // prove; here one output just above 4K shows that Auto reaches the frame.
  const Case cases[] = {
      {"Auto at a small viewport: straight into the host", 80, 60, kAuto, {80, 60}, false},
      {"Auto just above 4K", 4096, 2400, kAuto, {3762, 2205}, true},
      {"75% at HD", 1920, 1080, k75, {1440, 810}, true},
      {"50% of a small viewport", 80, 60, k50, {40, 30}, true},
      {"Full", 80, 60, kFull, {80, 60}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    vyrtest::TestEffectOptions options;
    options.source = kResolutionProbe;
    options.extraParams = {"Expect_Width", "Expect_Height"};
    TestEffect effect(options);
    HostSide host(c.width, c.height, 6, 4);
    ASSERT_TRUE(host.initialise(effect));
    effect.set("Render_Scale", c.renderScale);
    effect.set("Expect_Width", static_cast<float>(c.working.width));
    effect.set("Expect_Height", static_cast<float>(c.working.height));
    vyrhost::clearHostFramebuffer(host.framebuffer(), kDecoy[0] / 255.f, kDecoy[1] / 255.f,
                                  kDecoy[2] / 255.f, 1.f);
    EXPECT_TRUE(host.frame(effect, vyrtest::figurePicture(64, 36, 0.4f), 1.0));

    const auto view = effect.DebugTargets();
    if (c.reduced) {
      EXPECT_NE(view.scaledTarget, 0u);
      EXPECT_EQ(view.scaledSize, c.working);
    } else {
      EXPECT_EQ(view.scaledTarget, 0u);
    }
    // The corners and the middle of the host viewport are green; just outside
    // it the host's picture is untouched.
    const int x0 = 6, y0 = 4, x1 = 6 + c.width - 1, y1 = 4 + c.height - 1;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {(x0 + x1) / 2, (y0 + y1) / 2}}) {
      const std::vector<uint8_t> px = vyrhost::readPixels(host.framebuffer(), x, y, 1, 1);
      EXPECT_EQ(vyrtest::countPixelsNear(px, kGreen, 1), 1u) << "at " << x << "," << y;
    }
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{x0 - 1, y0}, {x1 + 1, y1}, {x0, y0 - 1}, {x1, y1 + 1}}) {
      const std::vector<uint8_t> px = vyrhost::readPixels(host.framebuffer(), x, y, 1, 1);
      EXPECT_EQ(vyrtest::countPixelsNear(px, kDecoy, 1), 1u) << "outside at " << x << "," << y;
    }
    host.release(effect);
  }
}

// Records, while the effect sends its uniforms, the program GL uses, the one
// the frame's known bindings say is bound, and the one the hook is handed.
class ProgramProbe : public TestEffect {
 public:
  using TestEffect::TestEffect;
  GLuint inUse = 0;
  GLuint known = 0;
  GLuint handed = 0;

 protected:
  void sendEffectUniforms() override {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    inUse = static_cast<GLuint>(current);
    known = ffglqs::CurrentProgram();
    handed = MainPassProgram().Id();
  }
};

// With the relief off the main pass draws from the program without it, bound
// through the frame's scopes like the main one: the bindings the frame knows
// stay GL's own, which later scopes of the frame restore without asking.
TEST_F(FramePipeline, TheProgramWithoutReliefIsBoundThroughTheFramesScopes) {
  vyrtest::TestEffectOptions options;
  options.studio3D = true;
  ProgramProbe effect(options);
  HostSide host(64, 48, 5, 3);
  ASSERT_TRUE(host.initialise(effect));
  for (const float studio3D : {0.f, 1.f, 0.f}) {
    SCOPED_TRACE("Studio_3D " + std::to_string(studio3D));
    effect.inUse = effect.known = effect.handed = 0;
    effect.set("Studio_3D", studio3D);
    EXPECT_TRUE(host.frame(effect, vyrtest::figurePicture(64, 48, 0.4f), 1.0));
    EXPECT_NE(effect.inUse, 0u);
    EXPECT_EQ(effect.known, effect.inUse);
    EXPECT_EQ(effect.handed, effect.inUse);
    EXPECT_EQ(effect.inUse == effect.GetProgram().Id(), studio3D > 0.f);
  }
  host.release(effect);
}

TEST_F(FramePipeline, TheBlitUpscalesTheReducedPicture) {
  TestEffect effect;
  HostSide host(64, 48, 5, 3);
  ASSERT_TRUE(host.initialise(effect));
  effect.set("Render_Scale", k50);
  const vyrtest::Picture gradient = vyrtest::gradientPicture(64, 48);
  host.frames(effect, gradient, 3, 60.0, 1.0);
  const std::vector<uint8_t> out = vyrhost::readPixels(host.framebuffer(), 5, 3, 64, 48);
  // Away from the borders, where a linear upscale of a linear ramp is exact
  // but for 8-bit steps, the output follows the input.
  int worst = 0;
  for (int y = 2; y < 46; ++y)
    for (int x = 2; x < 62; ++x)
      for (int ch = 0; ch < 4; ++ch)
        worst = std::max(
            worst, std::abs(out[(y * 64 + x) * 4 + ch] - gradient.rgba[(y * 64 + x) * 4 + ch]));
  EXPECT_LE(worst, 4);
  EXPECT_EQ(vyrtest::countNotPremultiplied(out), 0u);
  host.release(effect);
}

TEST_F(FramePipeline, FrameAndBarClocksAdvanceOncePerFrame) {
  TestEffect effect;
  HostSide host(64, 48);
  ASSERT_TRUE(host.initialise(effect));
  const vyrtest::Picture picture = vyrtest::figurePicture(64, 48, 0.f);
  struct Step {
    double hostSeconds;
    float barPhase;
    float frameDt;
    float barsElapsed;
  };
  const Step steps[] = {
      {10.0, 0.3f, 1.f / 60.f, 0.f},
      {10.0 + 1.0 / 30, 0.1f, 1.f / 30.f, 0.f},
      {10.0 + 1.0 / 30, 0.95f, 1.f / 60.f, 0.f},  // host time stood still
      {11.0 + 1.0 / 30, 0.05f, 1.f / 15.f, 1.f},  // a second later, past a bar line
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.hostSeconds);
    effect.SetBeatInfo(120.f, step.barPhase);
    ASSERT_TRUE(host.frame(effect, picture, step.hostSeconds));
    EXPECT_NEAR(effect.DebugTargets().frameDt, step.frameDt, 1e-5f);
    EXPECT_EQ(effect.DebugTargets().barsElapsed, step.barsElapsed);
  }
  host.release(effect);
}

TEST_F(FramePipeline, GlReleaseReturnsTheInstanceToItsConstructedState) {
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
  TestEffect effect;
  {
    HostSide host(64, 48);
    vyrtest::GlObjectCounts afterFirstRound;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(host.initialise(effect));
      effect.set("Render_Scale", round == 0 ? k50 : kFull);
      effect.SetBeatInfo(120.f, 0.9f);
      host.frames(effect, vyrtest::figurePicture(64, 48, 0.1f), 3, 60.0, 1.0);
      effect.SetBeatInfo(120.f, 0.1f);
      host.frames(effect, vyrtest::figurePicture(64, 48, 0.6f), 2, 60.0, 2.0);
      host.release(effect);

      const auto view = effect.DebugTargets();
      EXPECT_EQ(view.fieldSize, (vyrfx::PixelSize{0, 0}));
      EXPECT_EQ(view.maskField, 0u);
      EXPECT_EQ(view.stabilised, 0u);
      EXPECT_FALSE(view.stabiliseActive);
      EXPECT_EQ(view.scaledTarget, 0u);
      EXPECT_FLOAT_EQ(view.frameDt, 1.f / 60.f);
      EXPECT_EQ(view.barsElapsed, 0.f);
      if (round == 0)
        afterFirstRound = vyrtest::countGlObjects();
      else
        EXPECT_EQ(vyrtest::countGlObjects(), afterFirstRound) << "GL objects left after release";
    }
  }
  // Without the host's own objects, nothing is left at all.
  EXPECT_EQ(vyrtest::countGlObjects(), before);

  // Started again, the instance behaves as a new one: its fields warm up.
  HostSide host(64, 48);
  ASSERT_TRUE(host.initialise(effect));
  ASSERT_TRUE(host.frame(effect, vyrtest::figurePicture(64, 48, 0.3f), 5.0));
  const vyrtest::FieldImage motion = vyrtest::readMotionField(effect);
  float largest = 0.f;
  for (size_t i = 0; i < motion.rgba.size(); i += 4)
    largest = std::max({largest, motion.rgba[i], motion.rgba[i + 1]});
  EXPECT_EQ(largest, 0.f);
  host.release(effect);
}

TEST_F(FramePipeline, BadInputFailsCleanlyWithoutDrawingOrChangingState) {
  TestEffect effect;
  HostSide host(64, 48, 5, 3);
  ASSERT_TRUE(host.initialise(effect));
  vyrhost::clearHostFramebuffer(host.framebuffer(), kDecoy[0] / 255.f, kDecoy[1] / 255.f,
                                kDecoy[2] / 255.f, 1.f);
  // A real texture to point the bad records at.
  ASSERT_TRUE(host.frame(effect, vyrtest::figurePicture(64, 48, 0.3f), 1.0));
  vyrhost::clearHostFramebuffer(host.framebuffer(), kDecoy[0] / 255.f, kDecoy[1] / 255.f,
                                kDecoy[2] / 255.f, 1.f);
  const auto viewBefore = effect.DebugTargets();
  const GLuint texture = host.input().texture;

  struct Case {
    const char* purpose;
    uint32_t count;
    bool nullArray;
    bool nullEntry;
    ffgl::Texture texture;
  };
  const Case cases[] = {
      {"no input texture", 0, false, false, {64, 48, 64, 48, texture}},
      {"null texture array", 1, true, false, {64, 48, 64, 48, texture}},
      {"null texture record", 1, false, true, {64, 48, 64, 48, texture}},
      {"texture name 0", 1, false, false, {64, 48, 64, 48, 0}},
      {"hardware width 0", 1, false, false, {64, 48, 0, 48, texture}},
      {"hardware height 0", 1, false, false, {64, 48, 64, 0, texture}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    ffgl::Texture record = c.texture;
    ffgl::Texture* records[1] = {c.nullEntry ? nullptr : &record};
    ffgl::ProcessOpenGL call{c.count, c.nullArray ? nullptr : records, host.framebuffer().fbo};
    EXPECT_EQ(host.process(effect, call), ffgl::kFail);
    const std::vector<uint8_t> out = vyrhost::readPixels(host.framebuffer(), 0, 0, 76, 55);
    EXPECT_EQ(vyrtest::countPixelsNear(out, kDecoy, 1), out.size() / 4);
    const auto view = effect.DebugTargets();
    EXPECT_EQ(view.maskField, viewBefore.maskField);  // no pass ran
    EXPECT_EQ(view.frameDt, viewBefore.frameDt);
  }
  host.release(effect);
}

TEST_F(FramePipeline, FieldsKeepToTheTexelBudgetAndTargetsBeyondTheLargestTextureDropTheirFeature) {
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  TestEffect effect;
  HostSide host(64, 48);
  const vyrtest::Picture picture = vyrtest::figurePicture(64, 48, 0.3f);

  // A host viewport taller than any texture: the field is narrow and tall,
  // no larger than the square one, and the frame is drawn.
  const ffgl::Viewport tall{0, 0, 16, static_cast<uint32_t>(maxSide) + 1};
  ASSERT_EQ(effect.InitialiseGL(tall), ffgl::kSuccess);
  EXPECT_TRUE(host.frame(effect, picture, 1.0));
  const vyrfx::PixelSize field = effect.DebugTargets().fieldSize;
  EXPECT_EQ(field, vyrfx::FieldSizeFor(16, maxSide + 1, maxSide));
  EXPECT_GT(field.height, 16 * field.width);
  EXPECT_LE(static_cast<long>(field.width) * field.height, vyrfx::kMaxFieldTexels);
  // Back at a sensible viewport.
  effect.Resize(host.viewport());
  EXPECT_TRUE(host.frame(effect, picture, 1.1));
  EXPECT_EQ(effect.DebugTargets().fieldSize, (vyrfx::PixelSize{480, 360}));
  EXPECT_TRUE(effect.DebugTargets().stabilised != 0u);

  // An input claiming a hardware size beyond any texture: no stabilised copy,
  // the frame is drawn from the host's texture.
  ffgl::Texture record{64, 48, static_cast<uint32_t>(maxSide) + 1, 48, host.input().texture};
  ffgl::Texture* records[1] = {&record};
  ffgl::ProcessOpenGL call{1, records, host.framebuffer().fbo};
  EXPECT_EQ(host.process(effect, call), ffgl::kSuccess);
  EXPECT_TRUE(effect.DebugTargets().stabiliseActive);
  EXPECT_EQ(effect.DebugTargets().stabilised, 0u);
  host.release(effect);
}

}  // namespace
