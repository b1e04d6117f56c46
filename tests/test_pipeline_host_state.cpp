// The built plug-in at every render scale, driven by the test host with its
// framebuffer (not 0) and a viewport that does not start at 0,0: after every
// call the host's GL state is back and no GL error is pending (the fixture
// turns any violation into a failure naming the call), and the output is
// valid premultiplied colour inside the host's viewport and nothing outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/Pictures.h"
#include "tests/support/PluginFixture.h"

namespace {

constexpr uint8_t kDecoy[4] = {51, 0, 102, 255};

struct ScaleCase {
  const char* label;  // as the host lists it
  float index;
};
const ScaleCase kScales[] = {{"Full", 1.f}, {"75%", 2.f}, {"50%", 3.f}, {"Auto", 0.f}};

struct MaskCase {
  const char* purpose;
  float scope;
  float maskSource;
  float edgeSmooth;
};
const MaskCase kMasks[] = {
    {"person by alpha, smoothed", 1.f, 0.f, 0.8f},
    {"person by luma key", 1.f, 1.f, 0.8f},
    {"full frame", 0.f, 0.f, 0.8f},
    {"person, no smoothing", 1.f, 0.f, 0.f},
};

class PipelineHostState : public vyrtest::PluginTest {
 protected:
  void clearToDecoy() {
    vyrhost::clearHostFramebuffer(hostFramebuffer(), kDecoy[0] / 255.f, kDecoy[1] / 255.f,
                                  kDecoy[2] / 255.f, 1.f);
  }

  // Inside the viewport: drawn (no decoy) and premultiplied; outside: untouched.
  void expectOutputInViewportOnly(const char* when) {
    SCOPED_TRACE(when);
    const vyrhost::HostFramebuffer& fb = hostFramebuffer();
    const std::vector<uint8_t> all =
        vyrhost::readPixels(fb, 0, 0, static_cast<int>(fb.width), static_cast<int>(fb.height));
    size_t outsideDecoy = 0, insideDecoy = 0;
    std::vector<uint8_t> inside;
    for (uint32_t y = 0; y < fb.height; ++y) {
      for (uint32_t x = 0; x < fb.width; ++x) {
        const uint8_t* px = &all[(y * fb.width + x) * 4];
        const bool isDecoy = std::equal(px, px + 4, kDecoy);
        const bool in = x >= kViewport.x && x < kViewport.x + kViewport.width && y >= kViewport.y &&
                        y < kViewport.y + kViewport.height;
        if (in) {
          inside.insert(inside.end(), px, px + 4);
          insideDecoy += isDecoy;
        } else {
          outsideDecoy += isDecoy;
        }
      }
    }
    EXPECT_EQ(insideDecoy, 0u) << "pixels of the host viewport not drawn";
    EXPECT_EQ(outsideDecoy, fb.width * fb.height - kViewport.width * kViewport.height)
        << "pixels drawn outside the host viewport";
    EXPECT_EQ(vyrtest::countNotPremultiplied(inside), 0u);
  }
};

TEST_F(PipelineHostState, EveryRenderScaleLeavesTheHostStateIntact) {
  // The picture sits in a larger hardware texture, as many hosts hand it over.
  vyrhost::InputTexture input = vyrhost::createInputTexture(nullptr, 80, 60, 128, 64);
  ASSERT_NE(input.texture, 0u);
  for (const ScaleCase& scale : kScales) {
    for (const MaskCase& mask : kMasks) {
      SCOPED_TRACE(std::string(scale.label) + ", " + mask.purpose);
      auto instance = plugin().instantiate(kViewport);
      ASSERT_TRUE(instance);
      ASSERT_TRUE(instance->setParameter("Render_Scale", scale.index));
      ASSERT_TRUE(instance->setParameter("Scope", mask.scope));
      ASSERT_TRUE(instance->setParameter("Mask_Source", mask.maskSource));
      ASSERT_TRUE(instance->setParameter("Edge_Smooth", mask.edgeSmooth));
      for (int frame = 0; frame < 4; ++frame) {
        const vyrtest::Picture picture = vyrtest::figurePicture(80, 60, 0.15f * frame);
        vyrhost::updateInputTexture(input, picture.data());
        clearToDecoy();
        ASSERT_TRUE(instance->setTime(1.0 + frame / 60.0));
        ASSERT_TRUE(instance->setBeat(120.f, 0.3f * frame));
        ASSERT_TRUE(instance->process(&input, hostFramebuffer().fbo));
        expectOutputInViewportOnly("frame");
      }
      // A new aspect remakes the fields mid-stream.
      ASSERT_TRUE(instance->resize({kViewport.x, kViewport.y, kViewport.width, kViewport.width}));
      clearToDecoy();
      ASSERT_TRUE(instance->process(&input, hostFramebuffer().fbo));
      ASSERT_TRUE(instance->resize(kViewport));
      clearToDecoy();
      ASSERT_TRUE(instance->process(&input, hostFramebuffer().fbo));
      expectOutputInViewportOnly("after resizes");
      EXPECT_TRUE(instance->deinstantiate());
    }
  }
  vyrhost::deleteInputTexture(input);
}

TEST_F(PipelineHostState, TwoInstancesAtOneScaleTakeTurnsWithTheSharedTarget) {
  vyrhost::InputTexture input = vyrhost::createInputTexture(nullptr, 80, 60, 128, 64);
  auto first = plugin().instantiate(kViewport);
  auto second = plugin().instantiate(kViewport);
  ASSERT_TRUE(first && second);
  for (auto* instance : {first.get(), second.get()})
    ASSERT_TRUE(instance->setParameter("Render_Scale", 3.f));
  for (int frame = 0; frame < 3; ++frame) {
    const vyrtest::Picture picture = vyrtest::figurePicture(80, 60, 0.2f * frame);
    vyrhost::updateInputTexture(input, picture.data());
    for (auto* instance : {first.get(), second.get()}) {
      clearToDecoy();
      ASSERT_TRUE(instance->process(&input, hostFramebuffer().fbo));
      expectOutputInViewportOnly("frame");
    }
  }
  // The first goes; the second keeps drawing through the pooled target.
  EXPECT_TRUE(first->deinstantiate());
  clearToDecoy();
  ASSERT_TRUE(second->process(&input, hostFramebuffer().fbo));
  expectOutputInViewportOnly("after the first instance went");
  EXPECT_TRUE(second->deinstantiate());
  vyrhost::deleteInputTexture(input);
}

TEST_F(PipelineHostState, AFrameWithoutInputFailsAndLeavesTheHostPictureAlone) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_TRUE(instance);
  clearToDecoy();
  EXPECT_FALSE(instance->process(nullptr, hostFramebuffer().fbo));
  const vyrhost::HostFramebuffer& fb = hostFramebuffer();
  const std::vector<uint8_t> all =
      vyrhost::readPixels(fb, 0, 0, static_cast<int>(fb.width), static_cast<int>(fb.height));
  EXPECT_EQ(vyrtest::countPixelsNear(all, kDecoy, 0), fb.width * fb.height);
  EXPECT_TRUE(instance->deinstantiate());
}

}  // namespace
