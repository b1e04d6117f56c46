// For tests that drive the core's classes directly in a real context rather
// than through the plug-in file: the executable's one off-screen context,
// current in every test with the default state in place, and float field
// textures painted by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "plugin/Gl.h"
#include "plugin/GlScoped.h"
#include "plugin/RenderTarget.h"
#include "tests/support/SharedContext.h"

namespace vyrtest {

class ContextTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { context_ = SharedContext(&error_); }

 protected:
  void SetUp() override {
    ASSERT_TRUE(context_) << "no OpenGL context: " << error_;
    ASSERT_TRUE(context_->makeCurrent());
    // What an earlier suite left bound is not this one's to find.
    vyrhost::resetGlState(vyrhost::HostGlState{});
  }
  static bool HasContext() { return context_ != nullptr; }

 private:
  static inline vyrhost::GlContext* context_ = nullptr;
  static inline std::string error_;
};

// A rectangle of pixels, from (x, y), `width` x `height`.
struct PixelBox {
  int x, y, width, height;
};

// Clears the target to 0 and sets every channel of the boxes to `value`.
inline void PaintTarget(const ffglqs::RenderTarget& target, const std::vector<PixelBox>& boxes,
                        float value = 1.f) {
  ffglqs::ScopedFramebuffer bound(target.Framebuffer());
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(value, value, value, value);
  for (const PixelBox& box : boxes) {
    glScissor(box.x, box.y, box.width, box.height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.f, 0.f, 0.f, 0.f);
}

}  // namespace vyrtest
