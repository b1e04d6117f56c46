// In-process harness for the pass pipeline's GPU tests: a small effect built on
// the FX object, run in the test's own off-screen context the way a host runs
// it (its framebuffer bound, a viewport not at 0,0, an input texture), with the
// fields read back from the GPU afterwards.
//
// Header-only: it is included by more than one test executable.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "host/VyrHost.h"
#include "tests/support/ContextTest.h"
#include "tests/support/Pictures.h"

namespace vyrtest {

// Samples the input at i_uv: the output is the input picture, premultiplied.
constexpr const char* kPassThroughSource = R"(
void main()
{
    fragColor = texture(inputTexture, i_uv);
}
)";

struct TestEffectOptions {
  std::string source = kPassThroughSource;
  bool motionField = true;
  bool declareMotionParams = true;  // the effect declares Motion_Sens and Motion_Decay
  // More ranged parameters (0 to 100000, default 0), uniforms of the source.
  std::vector<std::string> extraParams;
  bool studio3D = false;  // with the relief step and its Studio_3D parameter
};

class TestEffect : public vyrfx::FXBase {
 public:
  explicit TestEffect(const TestEffectOptions& options = {}) {
    motionFieldNeeded = options.motionField;
    if (options.declareMotionParams) {
      AddRangeParam("Motion_Sens", 0.6f, 0.f, 1.f);
      AddRangeParam("Motion_Decay", 0.9f, 0.f, 0.99f);
    }
    for (const std::string& name : options.extraParams) AddRangeParam(name, 0.f, 0.f, 100000.f);
    SetupFX(options.source, options.studio3D, 0, 0);
  }

  void set(const std::string& name, float value) {
    ffglqs::Param* param = FindParam(name);
    ASSERT_NE(param, nullptr) << name;
    param->SetValue(value);
  }
};

// One RGBA float per texel, rows bottom-up.
struct FieldImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;

  const float* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                 4];
  }
  float channel(int x, int y, int c) const { return at(x, y)[c]; }
};

// Reads a texture of the current context back as floats, leaving every
// binding as it was.
inline FieldImage readTexture(GLuint texture, int width, int height) {
  FieldImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, -1.f);
  GLint previousRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, image.rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  glDeleteFramebuffers(1, &fbo);
  return image;
}

// Writes every texel of a texture of the current context (any colour format:
// GL converts the floats), leaving the binding of unit 0 as it was.
inline void writeTexture(GLuint texture, const FieldImage& image) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                  image.rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

// What a host holds to run an effect: its framebuffer, its viewport inside it
// and the input texture; and the frame loop with the state check after every
// call.
class HostSide {
 public:
  // The viewport sits at (viewportX, viewportY) inside a framebuffer that is
  // that much larger; its colour is RGBA8, or RGBA32F with floatColour.
  HostSide(int viewportWidth, int viewportHeight, int viewportX = 5, int viewportY = 3,
           bool floatColour = false)
      : viewport_{static_cast<uint32_t>(viewportX), static_cast<uint32_t>(viewportY),
                  static_cast<uint32_t>(viewportWidth), static_cast<uint32_t>(viewportHeight)} {
    framebuffer_ =
        vyrhost::createHostFramebuffer(static_cast<uint32_t>(viewportX + viewportWidth + 7),
                                       static_cast<uint32_t>(viewportY + viewportHeight + 4),
                                       floatColour);
    state_.drawFramebuffer = framebuffer_.fbo;
    state_.readFramebuffer = framebuffer_.fbo;
    state_.viewport[0] = viewportX;
    state_.viewport[1] = viewportY;
    state_.viewport[2] = viewportWidth;
    state_.viewport[3] = viewportHeight;
  }
  ~HostSide() {
    vyrhost::deleteInputTexture(input_);
    vyrhost::deleteHostFramebuffer(framebuffer_);
  }
  HostSide(const HostSide&) = delete;
  HostSide& operator=(const HostSide&) = delete;

  const ffgl::Viewport& viewport() const { return viewport_; }
  const vyrhost::HostFramebuffer& framebuffer() const { return framebuffer_; }
  const vyrhost::InputTexture& input() const { return input_; }

  // Instantiates GL the way a host does; false with a test failure otherwise.
  bool initialise(vyrfx::FXBase& effect) {
    vyrhost::applyHostGlState(state_);
    const bool ok = effect.InitialiseGL(viewport_) == ffgl::kSuccess;
    expectStateIntact("InitialiseGL");
    return ok;
  }
  void release(vyrfx::FXBase& effect) {
    vyrhost::applyHostGlState(state_);
    effect.DeInitialiseGL();
    expectStateIntact("DeInitialiseGL");
  }

  // Uploads the picture (making the input texture, of the given hardware size,
  // on first use) and runs one frame at host time `seconds`.
  bool frame(vyrfx::FXBase& effect, const Picture& picture, double seconds, uint32_t hardwareWidth = 0,
             uint32_t hardwareHeight = 0) {
    if (input_.texture == 0 || input_.width != picture.width || input_.height != picture.height) {
      vyrhost::deleteInputTexture(input_);
      input_ = vyrhost::createInputTexture(picture.data(), picture.width, picture.height,
                                           hardwareWidth, hardwareHeight);
    } else {
      vyrhost::updateInputTexture(input_, picture.data());
    }
    ffgl::Texture texture{input_.width, input_.height, input_.hardwareWidth, input_.hardwareHeight,
                          input_.texture};
    ffgl::Texture* textures[1] = {&texture};
    ffgl::ProcessOpenGL call{1, textures, framebuffer_.fbo};
    effect.SetHostTime(seconds);
    return process(effect, call) == ffgl::kSuccess;
  }

  // One frame as the host hands it over, whatever the record holds.
  ffgl::FFResult process(vyrfx::FXBase& effect, const ffgl::ProcessOpenGL& call) {
    vyrhost::applyHostGlState(state_);
    const ffgl::FFResult result = effect.Process(&call);
    expectStateIntact("Process");
    return result;
  }

  // Runs `count` frames of one picture at `fps`, from host time `start`;
  // returns the time of the next frame.
  double frames(vyrfx::FXBase& effect, const Picture& picture, int count, double fps, double start) {
    double t = start;
    for (int i = 0; i < count; ++i, t += 1.0 / fps) EXPECT_TRUE(frame(effect, picture, t));
    return t;
  }

  void expectStateIntact(const char* call) {
    for (const std::string& problem : vyrhost::checkGlState(state_))
      ADD_FAILURE() << "GL state after " << call << ": " << problem;
  }

 private:
  ffgl::Viewport viewport_;
  vyrhost::HostFramebuffer framebuffer_;
  vyrhost::HostGlState state_;
  vyrhost::InputTexture input_;
};

inline FieldImage readMaskField(const TestEffect& effect) {
  const auto view = effect.DebugTargets();
  return readTexture(view.maskField, view.fieldSize.width, view.fieldSize.height);
}

inline FieldImage readMotionField(const TestEffect& effect) {
  const auto view = effect.DebugTargets();
  return readTexture(view.motionField, view.fieldSize.width, view.fieldSize.height);
}

inline FieldImage readStabilised(const TestEffect& effect) {
  const auto view = effect.DebugTargets();
  return readTexture(view.stabilised, view.stabilisedSize.width, view.stabilisedSize.height);
}

}  // namespace vyrtest
