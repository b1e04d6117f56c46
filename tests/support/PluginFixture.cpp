#include "tests/support/PluginFixture.h"

#include "tests/support/SharedContext.h"

namespace vyrtest {

const char* pluginPath() { return VYR_PLUGIN_PATH; }

vyrhost::GlContext* PluginTest::context_ = nullptr;
std::unique_ptr<vyrhost::Plugin> PluginTest::plugin_;
vyrhost::HostFramebuffer PluginTest::framebuffer_;
std::string PluginTest::setUpError_;

void PluginTest::SetUpTestSuite() {
  // Made once for the executable, by its first suite.
  if (context_ != nullptr || !setUpError_.empty()) return;
  context_ = SharedContext(&setUpError_);
  if (!context_) return;
  framebuffer_ = vyrhost::createHostFramebuffer(kFramebufferWidth, kFramebufferHeight);
  if (framebuffer_.fbo == 0) {
    setUpError_ = "cannot create the host framebuffer";
    return;
  }
  plugin_ = vyrhost::Plugin::load(pluginPath(), &setUpError_);
  // As in most hosts, the file stays loaded until the process ends, so that
  // a leak checker tells memory lost per instance from the plug-in's
  // process-wide state.
  if (plugin_) plugin_->setUnloadOnDestroy(false);
  ReleaseAtEnd([] {
    plugin_.reset();
    vyrhost::deleteHostFramebuffer(framebuffer_);
  });
}

namespace {

// The host's state while it draws into `framebuffer` within `viewport`.
vyrhost::HostGlState drawingInto(uint32_t framebuffer, const ffgl::Viewport& viewport) {
  vyrhost::HostGlState state;
  state.drawFramebuffer = framebuffer;
  state.readFramebuffer = framebuffer;
  state.viewport[0] = static_cast<int>(viewport.x);
  state.viewport[1] = static_cast<int>(viewport.y);
  state.viewport[2] = static_cast<int>(viewport.width);
  state.viewport[3] = static_cast<int>(viewport.height);
  return state;
}

}  // namespace

vyrhost::HostGlState PluginTest::hostState() { return drawingInto(framebuffer_.fbo, kViewport); }

vyrhost::HostFramebuffer PluginTest::useOwnHostFramebuffer(const ffgl::Viewport& viewport, bool floatColour) {
  vyrhost::HostFramebuffer framebuffer = vyrhost::createHostFramebuffer(
      viewport.x + viewport.width + 6, viewport.y + viewport.height + 4, floatColour);
  const vyrhost::HostGlState state = drawingInto(framebuffer.fbo, viewport);
  vyrhost::resetGlState(state);
  plugin_->setExpectedState(state);
  return framebuffer;
}

void PluginTest::SetUp() {
  ASSERT_TRUE(context_) << "no OpenGL context: " << setUpError_;
  ASSERT_TRUE(plugin_) << setUpError_;
  ASSERT_TRUE(context_->makeCurrent());
  const vyrhost::HostGlState state = hostState();
  vyrhost::resetGlState(state);
  plugin_->setExpectedState(state);
  plugin_->setCheckGl(true);
  plugin_->setGarbageUpperBits(false);
  plugin_->setViolationSink([](const std::string& where, const std::string& what) {
    ADD_FAILURE() << "GL state after " << where << ": " << what;
  });
}

void PluginTest::TearDown() {
  if (!plugin_ || !context_) return;
  // A test that stopped half-way must not hand its state to the next one.
  context_->makeCurrent();
  plugin_->setViolationSink(nullptr);
  vyrhost::resetGlState(hostState());
}

void OwnFramebufferPluginTest::SetUp() {
  PluginTest::SetUp();
  if (HasFatalFailure()) return;
  framebuffer_ = useOwnHostFramebuffer(viewport_, floatColour_);
  ASSERT_NE(framebuffer_.fbo, 0u);
}

void OwnFramebufferPluginTest::TearDown() {
  vyrhost::deleteHostFramebuffer(framebuffer_);
  PluginTest::TearDown();
}

}  // namespace vyrtest
