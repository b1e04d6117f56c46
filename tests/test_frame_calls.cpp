// What one steady frame of the plug-in asks of the GL and of the heap,
// counted inside this process as vyr-frame-cost counts them: every glGet*,
// glIs* and glCheck* the plug-in module calls, and every operator new while
// its frame call is open. A query stalls a driver that runs GL on a thread of its own; an
// allocation can wait on a lock another thread of the host holds. Once the
// effect runs steadily, a frame asks the GL for the viewport and little else
// besides checking what the host hands it, and allocates nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/PluginFixture.h"
#include "tools/frame-cost/CallCount.h"
#include "tools/frame-cost/FrameCall.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

// The frame's check of the host's input texture and framebuffer (that it is
// one, and complete): at most one of each per frame.
const char* const kInputCheck[] = {"glIsFramebuffer", "glIsTexture", "glGetTextureParameteriv",
                                   "glCheckNamedFramebufferStatus", "glCheckFramebufferStatus"};
// Every other query of a frame, together: the host's viewport, asked for once.
constexpr double kOtherQueriesPerFrame = 1.0;

constexpr int kWarmUpFrames = 12;
constexpr int kCountedFrames = 30;
constexpr double kFps = 30.0;

class FrameCalls : public vyrtest::PluginTest {
 protected:
  static void SetUpTestSuite() {
    PluginTest::SetUpTestSuite();
    // Before the first instance, which is when the plug-in looks up its GL
    // entry points: from then on its calls are told apart from ours.
    plugMain_ = framecost::entryPointOf(vyrtest::pluginPath());
    if (plugMain_ != nullptr) framecost::watchModule(reinterpret_cast<const void*>(plugMain_));
  }

  static inline ffgl::PlugMainFn plugMain_ = nullptr;
};

TEST_F(FrameCalls, SteadyFramesAskLittleOfTheGlAndAllocateNothing) {
  ASSERT_NE(plugMain_, nullptr);
  const int width = static_cast<int>(kViewport.width);
  const int height = static_cast<int>(kViewport.height);
  // A walking stretch of the demo clip: blobs move, debris is thrown.
  std::vector<std::vector<uint8_t>> clip;
  for (int i = 0; i < 12; ++i) {
    clip.emplace_back(static_cast<size_t>(width) * height * 4);
    vyrdemo::renderDemoFrame(vyrdemo::demoFrameSeconds(i, kFps), width, height, clip.back().data());
  }
  vyrhost::InputTexture input = vyrhost::createInputTexture(clip[0].data(), width, height);

  for (const framecost::Setting& setting : framecost::knownSettings()) {
    SCOPED_TRACE(setting.name);
    std::unique_ptr<vyrhost::Plugin::Instance> instance = plugin().instantiate(kViewport);
    ASSERT_TRUE(instance);
    for (const auto& [name, value] : setting.params) ASSERT_TRUE(instance->setParameter(name, value)) << name;
    int frame = 0;
    const auto nextPicture = [&] {
      vyrhost::updateInputTexture(input, clip[static_cast<size_t>(frame % clip.size())].data());
      ASSERT_TRUE(instance->setTime(vyrdemo::demoFrameSeconds(frame, kFps)));
      ++frame;
      vyrhost::resetGlState(hostState());
    };
    for (int i = 0; i < kWarmUpFrames; ++i) {
      nextPicture();
      ASSERT_TRUE(instance->process(&input, hostFramebuffer().fbo));
    }

    framecost::resetGlQueryCounts();
    uint64_t allocations = 0;
    for (int i = 0; i < kCountedFrames; ++i) {
      nextPicture();
      const framecost::FrameCall call = framecost::callFrame(plugMain_, *instance, input, hostFramebuffer().fbo);
      ASSERT_TRUE(call.drawn);
      EXPECT_EQ(vyrhost::checkGlState(hostState()), std::vector<std::string>{});
      allocations += call.heap.operatorNew;
    }
    std::map<std::string, uint64_t> queries = framecost::glQueryCounts();
    for (const char* name : kInputCheck) {
      EXPECT_LE(queries[name], static_cast<uint64_t>(kCountedFrames)) << name;
      queries.erase(name);
    }
    uint64_t others = 0;
    std::string list;
    for (const auto& [name, count] : queries) {
      others += count;
      list += " " + name + " " + std::to_string(count);
    }
    EXPECT_LE(static_cast<double>(others) / kCountedFrames, kOtherQueriesPerFrame)
        << "over " << kCountedFrames << " frames:" << list;
    // Under AddressSanitizer the heap is the sanitizer's and is not counted
    // (tools/frame-cost/CallCount.h); the queries above still are.
    if (framecost::kCountsHeap) {
      EXPECT_EQ(allocations, 0u) << "operator new over " << kCountedFrames << " frames";
    } else {
      RecordProperty("allocations", "not counted under AddressSanitizer");
    }
  }
  vyrhost::deleteInputTexture(input);
}

}  // namespace
