// The debris layer in the frame pipeline, run in process and through the
// built plug-in: which material the option chooses, frames without the layer
// exactly as before and its pieces untouched, where the main pass draws, a
// failed compile, GL release, the host's state after every call and the GL
// objects alive while materials change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debris/DebrisPresets.h"
#include "tests/PassHarness.h"
#include "tests/support/GlObjects.h"
#include "tests/support/MovingBody.h"
#include "tests/support/PluginFixture.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

using vyrtest::FieldImage;
using vyrtest::HostSide;
using vyrtest::TestEffect;

// Material labels by value.
constexpr float kNone = 0.f, kAuto = 1.f, kFragment = 2.f, kWater = 5.f, kLight = 8.f,
                kSparks = 9.f, kDigital = 11.f;
// Values of the Render_Scale option. The main pass test checks that 3 gives the working size for a
// factor of 0.5, and that 1 gives the viewport's own size.
constexpr float kFull = 1.f, k50 = 3.f;
// A double, so that frame / kFps divides in floating point: frame 1 is at 0.0333 s, not at 0.
constexpr double kFps = 30.0;
// A wide, low viewport keeps the fields small (480 x 72) and the tests quick.
constexpr int kW = 160, kH = 24;

// Calls ChooseDebris directly, with no GL context. From Fragment on, the row is the label less 2:
// Water 5 gives row 3 and Sparks 9 gives row 7. 8.6 rounds to 9 and so also gives row 7, while 17
// is held at the last row, 9. The effect's own preset counts for Auto alone.
TEST(DebrisChoice, MaterialOptionChoosesTheRowAndTheAmountSwitchesTheLayer) {
  // Each comparison with a NaN is false, so a check written as "off when amount <= 0.001" would
  // let it through. The two NaN cases pin down that it means off.
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* purpose;
    float material, amount;
    int autoPreset;
    bool on;
    // Compared only where the layer is on; the 0 in the off cases is a filler.
    int row;
  };
  const Case cases[] = {
      {"None", kNone, 1.f, 6, false, 0},
      {"Auto takes the effect's preset", kAuto, 1.f, 6, true, 6},
      {"Auto with another effect's preset", kAuto, 1.f, 3, true, 3},
      {"Fragment is the first row", kFragment, 1.f, 6, true, 0},
      {"Water", kWater, 0.5f, 6, true, 3},
      {"Digital is the last row", kDigital, 1.f, 6, true, 9},
      {"beyond Digital takes the Digital row", 17.f, 1.f, 6, true, 9},
      {"the nearest label counts", 8.6f, 1.f, 6, true, 7},
      {"Debris 0.001 is off", kSparks, 0.001f, 6, false, 0},
      {"Debris just above 0.001 is on", kSparks, 0.0011f, 6, true, 7},
      {"Debris that is not a number is off", kSparks, kNaN, 6, false, 0},
      {"a material that is not a number is None", kNaN, 1.f, 6, false, 0},
      {"a negative material is no label: None", -2.f, 1.f, 6, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    const vyrfx::DebrisChoice choice = vyrfx::ChooseDebris(c.material, c.amount, c.autoPreset);
    EXPECT_EQ(choice.on, c.on);
    if (c.on) {
      EXPECT_EQ(choice.row, c.row);
    }
  }
}

// A keyed block crossing the frame fast enough for pieces to break off.
vyrtest::Picture movingBlock(int frame) {
  // The position runs 20, 25, ... 115 and jumps back to 20 at frame 20, so frame 23 gives 35. Five
  // pixels a frame at 30 frames a second make 150 pixels a second.
  return vyrtest::blockPicture(kW, kH, 20.f + 5.f * static_cast<float>(frame % 20), 12.f, 30.f,
                               16.f);
}

// Every state texture and the atlas, as read back.
struct DebrisState {
  // The state textures come first, in the order of DebugTargets(), and the atlas last. The tests
  // index by that order: [0] holds the position in channels 0 and 1, [1] the life in channel 0,
  // [2] the flag of a birth in this step in channel 2.
  std::vector<FieldImage> textures;

  // Exact, with no tolerance: a layer that is off must not write at all. A NaN in either state
  // makes the two unequal, even against itself.
  bool operator==(const DebrisState& other) const {
    if (textures.size() != other.textures.size()) return false;
    for (size_t k = 0; k < textures.size(); ++k)
      if (textures[k].rgba != other.textures[k].rgba) return false;
    return true;
  }
  int alive() const {
    int count = 0;
    // The comparison adds 1 for a piece with life left and 0 for a dead one, whose life is exactly
    // 0 or below.
    for (int i = 0; i < vyrfx::kDebrisPieces; ++i) count += textures[1].channel(i, 0, 0) > 0.f;
    return count;
  }
};

// Reads the textures that DebugTargets() names at this moment. The names alternate between frames,
// so the view is fetched anew on each call. The targets must exist: after GL release the names are
// 0.
DebrisState readDebrisState(const TestEffect& effect) {
  const auto view = effect.DebugTargets();
  DebrisState state;
  for (GLuint texture : view.debrisState)
    state.textures.push_back(vyrtest::readTexture(texture, vyrfx::kDebrisPieces, 1));
  state.textures.push_back(
      vyrtest::readTexture(view.debrisAtlas, vyrfx::kDebrisAtlasWidth, vyrfx::kDebrisAtlasHeight));
  return state;
}

// Reads the whole framebuffer and not just the viewport, so a stray draw beside the viewport shows
// up in a comparison too.
std::vector<uint8_t> readHost(const HostSide& host) {
  const vyrhost::HostFramebuffer& fb = host.framebuffer();
  return vyrhost::readPixels(fb, 0, 0, static_cast<int>(fb.width), static_cast<int>(fb.height));
}

// A test effect whose debris programs can be broken.
class BreakableEffect : public TestEffect {
 public:
  // The index passed to breakProgram(). The order has to match the labels in the failed compile
  // test: 0 simulation, 1 atlas, 2 drawing.
  static constexpr vyrfx::Pass kDebrisPasses[3] = {
      vyrfx::Pass::kDebrisSim, vyrfx::Pass::kDebrisAtlas, vyrfx::Pass::kDebrisRender};
  void breakProgram(int which) {
    // The call to an undeclared function makes the shader fail to compile. This must come before
    // the first frame with the layer on, because the test counts on the compile happening then.
    ReplacePassFragment(kDebrisPasses[which], "#version 410 core\nvoid main() { undeclared(); }\n");
  }
  void mendPrograms() {
    // A null fragment takes the replacement away again, for all three passes, whichever of them
    // was broken.
    for (vyrfx::Pass pass : kDebrisPasses) ReplacePassFragment(pass, nullptr);
  }
};

class DebrisLayer : public vyrtest::ContextTest {};

// Two effects get the same frames at the same times. One runs the layer for 12 frames and is then
// switched off, the other has it off throughout. From then on both outputs must be equal byte for
// byte, which also shows that the earlier debris leaves no trace in the main picture.
TEST_F(DebrisLayer, FramesWithoutTheLayerAreExactlyAsBeforeAndLeaveThePiecesAlone) {
  struct Case {
    const char* purpose;
    float renderScale;
    float materialOff, amountOff;
  };
  const Case cases[] = {
      {"None, at full size", kFull, kNone, 1.f},
      {"Debris 0.001, at full size", kFull, kSparks, 0.001f},
      {"None, reduced and blitted", k50, kNone, 1.f},
      {"Debris 0, reduced and blitted", k50, kSparks, 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TestEffect withLayer, without;
    HostSide hostWith(kW, kH), hostWithout(kW, kH);
    ASSERT_TRUE(hostWith.initialise(withLayer));
    ASSERT_TRUE(hostWithout.initialise(without));
    for (TestEffect* effect : {&withLayer, &without}) effect->set("Render_Scale", c.renderScale);
    withLayer.set("Material", kSparks);
    withLayer.set("Debris", 1.f);
    // Material None is enough to keep the layer off here, whatever the Debris amount is.
    without.set("Material", kNone);

    // Declared outside the loops because the count runs on through all phases: 0 to 11 with the
    // layer, 12 to 15 without, 16 with it again. Starting over would send the host's time
    // backwards.
    int frame = 0;
    for (; frame < 12; ++frame) {
      ASSERT_TRUE(hostWith.frame(withLayer, movingBlock(frame), frame / kFps));
      ASSERT_TRUE(hostWithout.frame(without, movingBlock(frame), frame / kFps));
    }
    const DebrisState before = readDebrisState(withLayer);
    ASSERT_GT(before.alive(), 0) << "no piece was born: nothing to keep";
    const auto viewBefore = withLayer.DebugTargets();

    withLayer.set("Material", c.materialOff);
    withLayer.set("Debris", c.amountOff);
    for (; frame < 16; ++frame) {
      ASSERT_TRUE(hostWith.frame(withLayer, movingBlock(frame), frame / kFps));
      ASSERT_TRUE(hostWithout.frame(without, movingBlock(frame), frame / kFps));
      EXPECT_EQ(readHost(hostWith), readHost(hostWithout)) << "frame " << frame;
    }
    EXPECT_TRUE(readDebrisState(withLayer) == before);
    const auto viewAfter = withLayer.DebugTargets();
    // A frame without the layer must not count as a step. If it advanced any of these, the pieces
    // would resume at another time or from another side of the state.
    EXPECT_EQ(viewAfter.debrisFrameCount, viewBefore.debrisFrameCount);
    EXPECT_EQ(viewAfter.debrisPtime, viewBefore.debrisPtime);
    EXPECT_EQ(viewAfter.debrisIndex, viewBefore.debrisIndex);

    // Back on, the pieces go on from where they stopped.
    withLayer.set("Material", kSparks);
    withLayer.set("Debris", 1.f);
    ASSERT_TRUE(hostWith.frame(withLayer, movingBlock(frame), frame / kFps));
    // One more than before the pause: the four frames without the layer are not caught up.
    EXPECT_EQ(withLayer.DebugTargets().debrisFrameCount, viewBefore.debrisFrameCount + 1);
    EXPECT_GT(readDebrisState(withLayer).alive(), 0);
    hostWith.release(withLayer);
    hostWithout.release(without);
  }
}

TEST_F(DebrisLayer, MainPassDrawsIntoTheLayersPictureAtTheWorkingSizeWithoutTheBlit) {
  TestEffect effect;
  // The viewport starts at 6,4 inside a larger framebuffer, which leaves a border to check for
  // stray drawing.
  HostSide host(kW, kH, 6, 4);
  ASSERT_TRUE(host.initialise(effect));
  effect.set("Material", kFragment);
  effect.set("Debris", 1.f);
  effect.set("Render_Scale", k50);
  // Whole bytes, divided by 255 for the clear, come back unchanged from an 8-bit framebuffer: 51
  // is 0.2 and 102 is 0.4. The pixels can therefore be compared exactly.
  constexpr uint8_t kDecoy[4] = {51, 0, 102, 255};
  vyrhost::clearHostFramebuffer(host.framebuffer(), kDecoy[0] / 255.f, kDecoy[1] / 255.f,
                                kDecoy[2] / 255.f, 1.f);
  ASSERT_TRUE(host.frame(effect, movingBlock(0), 0.0));
  auto view = effect.DebugTargets();
  EXPECT_EQ(view.scaledTarget, 0u) << "the reduced-size target was taken: a blit is coming";
  EXPECT_NE(view.debrisPicture, 0u);
  EXPECT_EQ(view.debrisPictureSize, vyrfx::WorkingSizeFor(kW, kH, 0.5f));
  EXPECT_EQ(view.debrisFrameCount, 1);
  // The first frame has no earlier one to measure from, so its step is taken as 1/60 s, although
  // the host's time is 0 and the frames come at 30 a second.
  EXPECT_NEAR(view.debrisPtime, 1.f / 60.f, 1e-6f);
  // The final draw covers the host's viewport and nothing else.
  const std::vector<uint8_t> all = readHost(host);
  const vyrhost::HostFramebuffer& fb = host.framebuffer();
  size_t decoyInside = 0, decoyOutside = 0;
  for (uint32_t y = 0; y < fb.height; ++y)
    for (uint32_t x = 0; x < fb.width; ++x) {
      const uint8_t* px = &all[(y * fb.width + x) * 4];
      const bool decoy = std::equal(px, px + 4, kDecoy);
      // Half-open on both axes: x from 6 to 165 and y from 4 to 27 are inside, 3840 pixels in all.
      const bool inside = x >= 6 && x < 6 + kW && y >= 4 && y < 4 + kH;
      (inside ? decoyInside : decoyOutside) += decoy;
    }
  EXPECT_EQ(decoyInside, 0u);
  EXPECT_EQ(decoyOutside, fb.width * fb.height - kW * kH);

  // A new working size takes a new picture; the pieces fly on.
  int frame = 1;
  // Collects the name of the first state texture after each frame. The state alternates between
  // two textures, so 11 frames must give exactly two names, and after the size change the current
  // name must still be one of them.
  std::set<GLuint> sides;
  for (; frame < 12; ++frame) {
    ASSERT_TRUE(host.frame(effect, movingBlock(frame), frame / kFps));
    sides.insert(effect.DebugTargets().debrisState[0]);
  }
  const DebrisState before = readDebrisState(effect);
  ASSERT_GT(before.alive(), 0);
  effect.set("Render_Scale", kFull);
  ASSERT_TRUE(host.frame(effect, movingBlock(frame), frame / kFps));
  view = effect.DebugTargets();
  EXPECT_EQ(view.debrisPictureSize, (vyrfx::PixelSize{kW, kH}));
  // Frame 0, frames 1 to 11 and the one at the new size: 1 + 11 + 1 = 13. A restart of the layer
  // would show here as a smaller count.
  EXPECT_EQ(view.debrisFrameCount, 13);
  EXPECT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides.count(view.debrisState[0]), 1u) << "the state was made again";
  const DebrisState after = readDebrisState(effect);
  for (int i = 0; i < vyrfx::kDebrisPieces; ++i) {
    const float lifeBefore = before.textures[1].channel(i, 0, 0);
    const float xBefore = before.textures[0].channel(i, 0, 0);
    const float yBefore = before.textures[0].channel(i, 0, 1);
    // A piece near the border or with little life left may rightly die in this one step, so just
    // those well inside and with more than 0.2 of their life are required to survive.
    const bool inside = xBefore > 0.1f && xBefore < 0.9f && yBefore > 0.1f && yBefore < 0.9f;
    if (lifeBefore > 0.2f && inside) {
      EXPECT_GT(after.textures[1].channel(i, 0, 0), 0.f) << "piece " << i << " was lost";
    }
  }
  host.release(effect);
}

TEST_F(DebrisLayer, GlReleaseDropsProgramsAndTargetsAndTheNextFrameStartsCleared) {
  TestEffect effect;
  HostSide host(kW, kH);
  // The host's own objects (its input texture) exist from the first frame.
  ASSERT_TRUE(host.initialise(effect));
  ASSERT_TRUE(host.frame(effect, movingBlock(0), 0.0));
  host.release(effect);
  // Taken after a first start, frame and release, so what is still alive belongs to the host. The
  // effect must come back to this count.
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
  ASSERT_TRUE(host.initialise(effect));
  effect.set("Material", kWater);
  effect.set("Debris", 1.f);
  int frame = 0;
  for (; frame < 12; ++frame) ASSERT_TRUE(host.frame(effect, movingBlock(frame), frame / kFps));
  ASSERT_GT(readDebrisState(effect).alive(), 0);
  // A copy from before the release, for its bookkeeping values. Its texture names are no longer
  // valid once the release has run.
  const auto running = effect.DebugTargets();
  host.release(effect);

  auto view = effect.DebugTargets();
  EXPECT_EQ(view.debrisState[0], 0u);
  EXPECT_EQ(view.debrisAtlas, 0u);
  EXPECT_EQ(view.debrisPicture, 0u);
  EXPECT_FALSE(view.debrisFailed);
  // The pieces' bookkeeping is not a GL object: it stays.
  EXPECT_EQ(view.debrisFrameCount, running.debrisFrameCount);
  EXPECT_EQ(view.debrisPtime, running.debrisPtime);
  EXPECT_EQ(view.debrisIndex, running.debrisIndex);
  EXPECT_EQ(vyrtest::countGlObjects(), before) << "GL objects left after release";

  // Started again, every piece alive after the first frame was born in it.
  ASSERT_TRUE(host.initialise(effect));
  ASSERT_TRUE(host.frame(effect, movingBlock(frame), frame / kFps));
  const DebrisState restarted = readDebrisState(effect);
  for (int i = 0; i < vyrfx::kDebrisPieces; ++i) {
    const float life = restarted.textures[1].channel(i, 0, 0);
    // The flag is 1 in the step of a birth and reset to 0 in the next, so a piece alive with 0
    // here can only come from state that was not cleared.
    const float spawned = restarted.textures[2].channel(i, 0, 2);
    EXPECT_TRUE(life == 0.f || spawned == 1.f) << "piece " << i << " lived on";
  }
  EXPECT_EQ(effect.DebugTargets().debrisFrameCount, running.debrisFrameCount + 1);
  host.release(effect);
}

// Breaks one program at a time and expects the whole layer to go, with output equal to that of an
// effect without it. The failure holds until GL release, so a shader mended in between changes
// nothing.
TEST_F(DebrisLayer, AFailedCompileDrawsTheFrameWithoutTheLayerUntilGlRelease) {
  const char* const programs[] = {"simulation", "atlas", "drawing"};
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(programs[which]);
    BreakableEffect broken;
    TestEffect without;
    HostSide hostBroken(kW, kH), hostWithout(kW, kH);
    ASSERT_TRUE(hostBroken.initialise(broken));
    ASSERT_TRUE(hostWithout.initialise(without));
    broken.set("Material", kLight);
    broken.set("Debris", 1.f);
    broken.breakProgram(which);

    int frame = 0;
    // Warm up both so that only the failing compile differs.
    for (; frame < 2; ++frame) {
      // With None the debris programs are not compiled yet, so these two frames build what the
      // main pipeline needs and leave the broken program for later.
      broken.set("Material", kNone);
      ASSERT_TRUE(hostBroken.frame(broken, movingBlock(frame), frame / kFps));
      ASSERT_TRUE(hostWithout.frame(without, movingBlock(frame), frame / kFps));
    }
    broken.set("Material", kLight);
    // The count takes in both effects, which is why the one without the layer had to be warmed up
    // too.
    const int programsBefore = vyrtest::countGlObjects().programs;
    for (; frame < 5; ++frame) {
      // The state check after each call also finds any GL error left.
      ASSERT_TRUE(hostBroken.frame(broken, movingBlock(frame), frame / kFps));
      ASSERT_TRUE(hostWithout.frame(without, movingBlock(frame), frame / kFps));
      EXPECT_EQ(readHost(hostBroken), readHost(hostWithout)) << "frame " << frame;
    }
    // All three went, also those that compiled; nothing was tried again.
    EXPECT_EQ(vyrtest::countGlObjects().programs, programsBefore);
    auto view = broken.DebugTargets();
    EXPECT_TRUE(view.debrisFailed);
    EXPECT_EQ(view.debrisFrameCount, 0);
    EXPECT_EQ(view.debrisState[0], 0u);

    // Mended, the layer stays off until GL release...
    broken.mendPrograms();
    ASSERT_TRUE(hostBroken.frame(broken, movingBlock(frame), frame / kFps));
    EXPECT_EQ(broken.DebugTargets().debrisFrameCount, 0);
    // ...and is back after it.
    hostBroken.release(broken);
    EXPECT_FALSE(broken.DebugTargets().debrisFailed);
    ASSERT_TRUE(hostBroken.initialise(broken));
    // The same frame number and time as the frame before the release. The count of 1 below shows
    // that neither the failed frames nor the mended one were counted as steps.
    ASSERT_TRUE(hostBroken.frame(broken, movingBlock(frame), frame / kFps));
    view = broken.DebugTargets();
    EXPECT_EQ(view.debrisFrameCount, 1);
    EXPECT_NE(view.debrisState[0], 0u);
    hostBroken.release(broken);
    hostWithout.release(without);
  }
}

TEST_F(DebrisLayer, OnTheDemoClipPiecesBreakOffTheWalkingFigureAndNotTheStandingOne) {
  constexpr int kDemoW = 320, kDemoH = 180;
  constexpr double kDemoFps = 15.0;
  TestEffect effect;
  HostSide host(kDemoW, kDemoH);
  ASSERT_TRUE(host.initialise(effect));
  effect.set("Material", kSparks);
  effect.set("Debris", 1.f);
  vyrtest::Picture picture;
  picture.width = kDemoW;
  picture.height = kDemoH;
  picture.rgba.resize(static_cast<size_t>(kDemoW) * kDemoH * 4);

  int bornWalking = 0, bornStanding = 0, standingFrames = 0;
  for (int i = 0; i < 32; ++i) {
    const double t = vyrdemo::demoFrameSeconds(i, kDemoFps);
    vyrdemo::renderDemoFrame(t, kDemoW, kDemoH, picture.rgba.data());
    ASSERT_TRUE(host.frame(effect, picture, t));
    const DebrisState state = readDebrisState(effect);
    int born = 0;
    // The finite check covers dead pieces too, since a NaN left in a slot could pass into later
    // steps. The position is checked for live ones alone.
    for (int p = 0; p < vyrfx::kDebrisPieces; ++p) {
      for (int s = 0; s < vyrfx::kDebrisStateTextures; ++s)
        for (int c = 0; c < 4; ++c)
          ASSERT_TRUE(std::isfinite(state.textures[s].channel(p, 0, c)))
              << "frame " << i << ", piece " << p << ", s" << s << "[" << c << "]";
      if (state.textures[1].channel(p, 0, 0) <= 0.f) continue;
      const float x = state.textures[0].channel(p, 0, 0), y = state.textures[0].channel(p, 0, 1);
      // The same limits at which the step sets a piece's life to 0. The top reaches further, to
      // 1.35, so that pieces thrown upwards can fall back into the frame.
      EXPECT_TRUE(x >= -0.2f && x <= 1.2f && y >= -0.2f && y <= 1.35f)
          << "frame " << i << ", piece " << p << " alive at " << x << "," << y;
      born += state.textures[2].channel(p, 0, 2) > 0.5f;
    }
    // Still for 0.3 s and more: the motion trail has faded.
    if (!vyrdemo::demoPose(t).walking && !vyrdemo::demoPose(t - 0.3).walking) {
      ++standingFrames;
      bornStanding += born;
    } else {
      // Also takes the frames just after the figure stopped, when the fading trail may still let
      // pieces be born.
      bornWalking += born;
    }
  }
  host.release(effect);
  // Without frames of standing still, a count of 0 births there would prove nothing.
  ASSERT_GE(standingFrames, 2);
  EXPECT_GT(bornWalking, 20);
  EXPECT_EQ(bornStanding, 0);
}

// ------------------------------------------------------------ the built plug-in

class DebrisPlugin : public vyrtest::OwnFramebufferPluginTest {
 protected:
  static constexpr ffgl::Viewport kWideViewport = {6, 4, kW, kH};

  // The viewport is static, so it can be handed to the base class before this object's own members
  // exist.
  DebrisPlugin() : OwnFramebufferPluginTest(kWideViewport) {}
};

TEST_F(DebrisPlugin, MaterialsSwitchingForAHundredFramesKeepTheHostStateAndLeakNothing) {
  // The host framebuffer is not 0 and its viewport is not at 0,0; every call
  // below is followed by the fixture's check of the host's state and of
  // glGetError().
  vyrhost::InputTexture input = vyrhost::createInputTexture(nullptr, kW, kH, 256, 32);
  ASSERT_NE(input.texture, 0u);
  // Counted with the input texture already made, and compared again before that is deleted, so the
  // texture is in both counts.
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
  auto instance = plugin().instantiate(kWideViewport);
  ASSERT_TRUE(instance);
  ASSERT_TRUE(instance->setParameter("Debris", 1.f));
  vyrtest::GlObjectCounts settled;
  for (int frame = 0; frame < 100; ++frame) {
    // Every label in turn, four frames each, and two sizes.
    const float material = static_cast<float>((frame / 4) % 12);
    ASSERT_TRUE(instance->setParameter("Material", material));
    // Frames 0 to 47 run at full size, 48 to 95 at half and 96 to 99 at full size again. One round
    // of the 12 labels takes 48 frames, so each label meets both sizes.
    ASSERT_TRUE(instance->setParameter("Render_Scale", (frame / 48) % 2 == 0 ? kFull : k50));
    const vyrtest::Picture picture = movingBlock(frame);
    vyrhost::updateInputTexture(input, picture.data());
    ASSERT_TRUE(instance->setTime(frame / kFps));
    ASSERT_TRUE(instance->process(&input, framebuffer_.fbo));
    // By frame 55 both sizes have been drawn, and the layer has run at half size since frame 52,
    // with label 1. Whatever is made on first use exists by then. The last frame, 99, has None at
    // full size and must still show the same count.
    if (frame == 55) settled = vyrtest::countGlObjects();
  }
  EXPECT_EQ(vyrtest::countGlObjects(), settled) << "GL objects grew while materials switched";
  EXPECT_TRUE(instance->deinstantiate());
  EXPECT_EQ(vyrtest::countGlObjects(), before) << "GL objects left after the instance went";
  vyrhost::deleteInputTexture(input);
}

}  // namespace
