// An instance of the built plug-in drawing frames in a real context: every
// call hands the host's GL state back (the fixture fails the test on any
// difference), the output is valid premultiplied colour inside the host's
// viewport, bad frame records fail cleanly, and instances leak nothing.
//
// Memory leaks of the instantiate/deinstantiate cycles are checked by running
// the cycle test under valgrind, from the repository root, as one line:
//
//   valgrind --leak-check=full --errors-for-leak-kinds=definite
//     --error-exitcode=99 --keep-debuginfo=yes
//     --suppressions=tests/valgrind.supp
//     build-host/tests/test_instance_gl --gtest_filter='InstanceCycles.*'
//
// The fixture keeps the plug-in loaded, so its process-wide state is still
// reachable at exit; whatever is "definitely lost" is memory that instances
// failed to give back. --keep-debuginfo keeps the names of the GL driver's
// frames after it is unloaded, which the suppressions need.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/GlObjects.h"
#include "tests/support/Pictures.h"
#include "tests/support/PluginFixture.h"

namespace {

using vyrhost::Plugin;
using vyrtest::PluginTest;

// The picture the host hands over is smaller than its texture, as with
// hosts that round textures up.
constexpr uint32_t kPictureWidth = 80;
constexpr uint32_t kPictureHeight = 60;
constexpr uint32_t kHardwareWidth = 128;
constexpr uint32_t kHardwareHeight = 64;

// Painted over the whole host framebuffer before a frame: what is still this
// colour afterwards was not drawn.
constexpr uint8_t kDecoy[4] = {20, 230, 40, 255};

class InstanceGl : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    input_ = vyrhost::createInputTexture(nullptr, kPictureWidth, kPictureHeight, kHardwareWidth,
                                         kHardwareHeight);
    ASSERT_NE(input_.texture, 0u);
    glGenTextures(1, &stray_);
    glBindTexture(GL_TEXTURE_2D, stray_);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void TearDown() override {
    vyrhost::deleteInputTexture(input_);
    glDeleteTextures(1, &stray_);
    PluginTest::TearDown();
  }

  // The host state of a careless host: a texture of its own still bound on
  // unit 0 when it calls.
  vyrhost::HostGlState carelessHost() const {
    vyrhost::HostGlState state = hostState();
    state.strayTexture2D = stray_;
    return state;
  }

  void paintDecoy() {
    vyrhost::clearHostFramebuffer(hostFramebuffer(), kDecoy[0] / 255.f, kDecoy[1] / 255.f,
                                  kDecoy[2] / 255.f, kDecoy[3] / 255.f);
  }

  // Draws `frames` frames of the moving figure at 60 frames a second.
  void drawFrames(Plugin::Instance& instance, int frames, double startSeconds = 0.0) {
    for (int f = 0; f < frames; ++f) {
      const vyrtest::Picture picture =
          vyrtest::figurePicture(kPictureWidth, kPictureHeight, static_cast<float>(f) / 30.f);
      vyrhost::updateInputTexture(input_, picture.data());
      ASSERT_TRUE(instance.setTime(startSeconds + f / 60.0));
      ASSERT_TRUE(instance.process(&input_, hostFramebuffer().fbo)) << "frame " << f;
    }
  }

  // A whole life: instantiate at `viewport`, draw `frames`, deinstantiate.
  void drawInstance(const ffgl::Viewport& viewport, int frames) {
    auto instance = plugin().instantiate(viewport);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setBeat(120.f, 0.5f));
    drawFrames(*instance, frames);
    EXPECT_TRUE(instance->deinstantiate());
  }

  vyrhost::InputTexture input_;
  GLuint stray_ = 0;
};

TEST_F(InstanceGl, DrawsFramesAndHandsTheStateBack) {
  plugin().setExpectedState(carelessHost());
  drawInstance(kViewport, 12);
}

// A host with blending, depth test, culling and scissor on gets them back on.
TEST_F(InstanceGl, HostCapabilitiesComeBackAsTheHostHadThem) {
  vyrhost::HostGlState state = hostState();
  state.blend = true;
  state.depthTest = true;
  state.cullFace = true;
  state.scissorTest = true;
  vyrhost::applyHostGlState(state);
  state.strayTexture2D = stray_;
  plugin().setExpectedState(state);
  drawInstance(kViewport, 3);
}

TEST_F(InstanceGl, OutputIsPremultipliedAndStaysInTheViewport) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  for (const char* picture : {"figure", "opaque gradient"}) {
    SCOPED_TRACE(picture);
    paintDecoy();
    if (std::string(picture) == "figure") {
      drawFrames(*instance, 4);
    } else {
      const vyrtest::Picture gradient = vyrtest::gradientPicture(kPictureWidth, kPictureHeight);
      vyrhost::updateInputTexture(input_, gradient.data());
      ASSERT_TRUE(instance->process(&input_, hostFramebuffer().fbo));
    }
    const std::vector<uint8_t> inside = vyrhost::readPixels(
        hostFramebuffer(), static_cast<int>(kViewport.x), static_cast<int>(kViewport.y),
        static_cast<int>(kViewport.width), static_cast<int>(kViewport.height));
    EXPECT_EQ(vyrtest::countNotPremultiplied(inside), 0u) << "pixels with colour above alpha";
    EXPECT_EQ(vyrtest::countPixelsNear(inside, kDecoy, 2), 0u) << "viewport pixels left undrawn";

    const std::vector<uint8_t> whole = vyrhost::readPixels(
        hostFramebuffer(), 0, 0, static_cast<int>(kFramebufferWidth),
        static_cast<int>(kFramebufferHeight));
    const size_t outside =
        kFramebufferWidth * kFramebufferHeight - kViewport.width * kViewport.height;
    EXPECT_EQ(vyrtest::countPixelsNear(whole, kDecoy, 0), outside)
        << "the frame must be drawn into the host's viewport only";
  }
  EXPECT_TRUE(instance->deinstantiate());
}

// Resizing by code 23, or the way some hosts do it: deinstantiate and
// instantiate again at the new size.
TEST_F(InstanceGl, ResizeThenDraw) {
  const ffgl::Viewport smaller = {4, 2, 48, 36};
  vyrhost::HostGlState state = hostState();
  state.viewport[0] = 4;
  state.viewport[1] = 2;
  state.viewport[2] = 48;
  state.viewport[3] = 36;

  plugin().setExpectedState(carelessHost());
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  drawFrames(*instance, 2);
  vyrhost::applyHostGlState(state);
  state.strayTexture2D = stray_;
  plugin().setExpectedState(state);
  EXPECT_TRUE(instance->resize(smaller));
  drawFrames(*instance, 2, 1.0);
  EXPECT_TRUE(instance->deinstantiate());
  drawInstance(smaller, 2);
}

TEST_F(InstanceGl, BadFrameRecordsFailCleanly) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  EXPECT_FALSE(instance->process(nullptr, hostFramebuffer().fbo)) << "no input textures";

  ffgl::Texture* noTexture[1] = {nullptr};
  // A name the host never made (or made in another context) would be a GL
  // error in the host's context if the plug-in bound it.
  ffgl::Texture notATexture{kPictureWidth, kPictureHeight, kPictureWidth, kPictureHeight, 987654};
  ffgl::Texture* strangerTexture[1] = {&notATexture};
  ffgl::Texture zeroHardware{kPictureWidth, kPictureHeight, 0, 0, input_.texture};
  ffgl::Texture* zeroSized[1] = {&zeroHardware};
  ffgl::Texture good{kPictureWidth, kPictureHeight, kHardwareWidth, kHardwareHeight,
                     input_.texture};
  ffgl::Texture* goodInput[1] = {&good};
  // A real texture, but not a 2D one: it cannot be bound where a 2D one goes.
  GLuint volume = 0;
  glGenTextures(1, &volume);
  glBindTexture(GL_TEXTURE_3D, volume);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_3D, 0);
  ffgl::Texture volumeTexture{4, 4, 4, 4, volume};
  ffgl::Texture* volumeInput[1] = {&volumeTexture};
  // Drawing into a framebuffer name that is none raises an error in the
  // host's context and draws into whatever the host had bound; so does
  // drawing into one that exists but is not complete: one with no
  // attachment, and one whose only attachment was deleted.
  constexpr GLuint kNoFramebuffer = 987654;
  vyrtest::IncompleteFramebuffers incomplete = vyrtest::createIncompleteFramebuffers();
  glBindFramebuffer(GL_FRAMEBUFFER, incomplete.orphaned);
  ASSERT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer().fbo);
  const struct {
    const char* what;
    ffgl::ProcessOpenGL frame;
  } kCases[] = {
      {"one input, null list", {1, nullptr, hostFramebuffer().fbo}},
      {"one input, null entry", {1, noTexture, hostFramebuffer().fbo}},
      {"a texture name that is no texture", {1, strangerTexture, hostFramebuffer().fbo}},
      {"a texture of no hardware size", {1, zeroSized, hostFramebuffer().fbo}},
      {"a 3D texture as input", {1, volumeInput, hostFramebuffer().fbo}},
      {"a host framebuffer that does not exist", {1, goodInput, kNoFramebuffer}},
      {"a host framebuffer with no attachment", {1, goodInput, incomplete.empty}},
      {"a host framebuffer whose attachment was deleted", {1, goodInput, incomplete.orphaned}},
  };
  // Each is refused with nothing drawn, no GL error and the state handed
  // back, by a careless host (its texture left on unit 0) as by a tidy one:
  // a refused frame empties unit 0 as a drawn one does.
  for (const auto& c : kCases) {
    for (const bool careless : {false, true}) {
      SCOPED_TRACE(careless ? "texture left on unit 0" : "unit 0 empty");
      paintDecoy();
      vyrhost::applyHostGlState(careless ? carelessHost() : hostState());
      ffgl::ProcessOpenGL frame = c.frame;
      EXPECT_EQ(plugin()
                    .call(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&frame), instance->id())
                    .UIntValue,
                ffgl::kFail)
          << c.what;
      const std::vector<uint8_t> out = vyrhost::readPixels(
          hostFramebuffer(), 0, 0, hostFramebuffer().width, hostFramebuffer().height);
      EXPECT_EQ(vyrtest::countPixelsNear(out, kDecoy, 1), out.size() / 4) << c.what;
    }
  }
  // No frame record at all.
  vyrhost::applyHostGlState(carelessHost());
  EXPECT_EQ(plugin().call(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(nullptr), instance->id()).UIntValue,
            ffgl::kFail);
  vyrtest::deleteIncompleteFramebuffers(incomplete);
  glDeleteTextures(1, &volume);
  // The instance still draws afterwards.
  drawFrames(*instance, 1);
  EXPECT_TRUE(instance->deinstantiate());
}

// A host that releases an instance while another of its contexts is current
// (a mistake) finds no GL error in that context and none of its objects
// deleted, though they have the same small names as the instance's: those
// are left to the context that made them.
TEST_F(InstanceGl, ReleaseWithAnotherContextCurrentTouchesNothingThere) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setParameter("Debris", 1.f));  // the shared pool's targets too
  ASSERT_TRUE(instance->setParameter("Material", 9.f));
  drawFrames(*instance, 3);

  std::string error;
  std::unique_ptr<vyrhost::GlContext> other = vyrhost::GlContext::create(&error);
  ASSERT_NE(other, nullptr) << error;
  constexpr int kEach = 256;
  std::vector<GLuint> names(kEach);
  glGenTextures(kEach, names.data());
  for (GLuint name : names) glBindTexture(GL_TEXTURE_2D, name);
  glGenFramebuffers(kEach, names.data());
  for (GLuint name : names) glBindFramebuffer(GL_FRAMEBUFFER, name);
  glGenBuffers(kEach, names.data());
  for (GLuint name : names) glBindBuffer(GL_ARRAY_BUFFER, name);
  glGenVertexArrays(kEach, names.data());
  for (GLuint name : names) glBindVertexArray(name);
  glGenSamplers(kEach, names.data());
  for (int i = 0; i < kEach; ++i) {
    glCreateShader(GL_FRAGMENT_SHADER);
    glCreateProgram();
  }
  glGenQueries(kEach, names.data());
  for (GLuint name : names) {
    glBeginQuery(GL_SAMPLES_PASSED, name);
    glEndQuery(GL_SAMPLES_PASSED);
  }
  vyrhost::HostGlState otherState;
  glGetIntegerv(GL_VIEWPORT, otherState.viewport);
  vyrhost::resetGlState(otherState);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects(2 * kEach);

  plugin().setExpectedState(otherState);  // glGetError() in this context after the call
  EXPECT_TRUE(instance->deinstantiate());
  EXPECT_EQ(vyrtest::countGlObjects(2 * kEach), before) << "objects of the other context deleted";

  other.reset();
  ASSERT_TRUE(context().makeCurrent());
  plugin().setExpectedState(hostState());
  vyrhost::resetGlState(hostState());
  // The plug-in still works in its own context.
  drawInstance(kViewport, 1);
}

class InstanceCycles : public InstanceGl {};

// The census counts every GL object by kind, exactly: one object left behind
// by a cycle shows after that cycle, so a few cycles prove what a hundred would.
TEST_F(InstanceCycles, CyclesLeakNoGlObjects) {
  // One cycle first, so that anything made once per process (the GL entry
  // points) is in place before the count.
  {
    auto instance = plugin().instantiate(kViewport);
    ASSERT_NE(instance, nullptr);
    drawFrames(*instance, 1);
  }
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
  for (int cycle = 0; cycle < 3; ++cycle) {
    auto instance = plugin().instantiate(kViewport);
    ASSERT_NE(instance, nullptr) << "cycle " << cycle;
    drawFrames(*instance, 1);
    ASSERT_TRUE(instance->deinstantiate()) << "cycle " << cycle;
    const vyrtest::GlObjectCounts after = vyrtest::countGlObjects();
    EXPECT_TRUE(after == before) << "cycle " << cycle << "\nbefore: " << before.describe()
                                 << "\nafter:  " << after.describe();
  }
}

}  // namespace
