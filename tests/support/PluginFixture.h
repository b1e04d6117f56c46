// The fixture that every test of the built plug-in file starts from: the
// executable's one off-screen context, the plug-in loaded once for it, a host
// framebuffer
// with a viewport that does not start at 0,0, and every GL-state violation the
// test host finds turned into a test failure that names the call.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/VyrHost.h"

namespace vyrtest {

// The plug-in file built with the tests.
const char* pluginPath();

class PluginTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();

 protected:
  // Host framebuffer size and the host's viewport inside it.
  static constexpr uint32_t kFramebufferWidth = 96;
  static constexpr uint32_t kFramebufferHeight = 72;
  static constexpr ffgl::Viewport kViewport = {8, 6, 80, 60};

  // Fails the test (with the reason) if the context or the plug-in is missing;
  // otherwise makes the context current, puts hostState() in place and routes
  // violations to ADD_FAILURE.
  void SetUp() override;
  void TearDown() override;

  static vyrhost::GlContext& context() { return *context_; }
  static vyrhost::Plugin& plugin() { return *plugin_; }
  static const vyrhost::HostFramebuffer& hostFramebuffer() { return framebuffer_; }
  // The host state: its framebuffer bound, its viewport, caps off.
  static vyrhost::HostGlState hostState();

  // Makes a host framebuffer with room around `viewport` the host's for the
  // rest of the test: bound, the viewport set, and expected back after every
  // call. Float colour shows values an 8-bit target would clamp. The caller
  // deletes it.
  static vyrhost::HostFramebuffer useOwnHostFramebuffer(const ffgl::Viewport& viewport, bool floatColour = false);

  // Runs `calls` with no context current and the state check off, the way
  // hosts ask for metadata; the context is current again afterwards.
  template <typename Calls>
  void withoutContext(Calls calls) {
    ASSERT_TRUE(context().releaseCurrent());
    ASSERT_FALSE(vyrhost::hasCurrentGlContext());
    plugin().setCheckGl(false);
    calls();
    plugin().setCheckGl(true);
    ASSERT_TRUE(context().makeCurrent());
  }

 private:
  static vyrhost::GlContext* context_;
  static std::unique_ptr<vyrhost::Plugin> plugin_;
  static vyrhost::HostFramebuffer framebuffer_;
  static std::string setUpError_;
};

// A PluginTest whose host draws into a framebuffer of its own, made around
// `viewport` (for a size other than the shared one), for every test of the
// fixture; framebuffer_ is bound with that viewport and deleted at the end.
class OwnFramebufferPluginTest : public PluginTest {
 protected:
  explicit OwnFramebufferPluginTest(const ffgl::Viewport& viewport, bool floatColour = false)
      : viewport_(viewport), floatColour_(floatColour) {}
  void SetUp() override;
  void TearDown() override;

  const ffgl::Viewport viewport_;
  const bool floatColour_;
  vyrhost::HostFramebuffer framebuffer_;
};

}  // namespace vyrtest
