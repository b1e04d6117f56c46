// The scoped bindings nest: each puts back what was bound when it began, not
// the default binding, whether it asked GL for the previous value or was
// given it. Checked for every scope with a non-default outer binding.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/PassScope.h"
#include "passes/PassShaders.h"
#include "plugin/GlScoped.h"
#include "plugin/Program.h"
#include "plugin/RenderTarget.h"
#include "tests/support/ContextTest.h"

namespace {

// Starts from 0 because glGetIntegerv leaves its output untouched when the query raises an error.
// The cast lets object names and enums compare with GLuint values without a signedness mismatch.
GLuint Query(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return static_cast<GLuint>(value);
}

// GL reports GL_TEXTURE_BINDING_2D for the active unit alone, so this has to switch units to look.
// It puts the active unit back, since callers check that too. The queried value is already an enum
// such as GL_TEXTURE2, not an index, so it goes back without adding GL_TEXTURE0.
GLuint TextureOnUnit(GLuint unit) {
  const GLuint active = Query(GL_ACTIVE_TEXTURE);
  glActiveTexture(GL_TEXTURE0 + unit);
  const GLuint texture = Query(GL_TEXTURE_BINDING_2D);
  glActiveTexture(active);
  return texture;
}

class GlScopes : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    vyrtest::ContextTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so this one must stop
    // by itself before touching GL.
    if (HasFatalFailure()) return;
    // The two targets differ in size so that a viewport width tells them apart: 8 for outer_, 4
    // for inner_.
    ASSERT_TRUE(outer_.Create(8, 8, GL_RGBA8));
    ASSERT_TRUE(inner_.Create(4, 4, GL_RGBA8));
    ASSERT_TRUE(outerProgram_.Compile(vyrfx::kFullscreenVS, vyrfx::kBlitFS, "outer"));
    ASSERT_TRUE(innerProgram_.Compile(vyrfx::kFullscreenVS, vyrfx::kBlitFS, "inner"));
  }
  // Unbinds everything before releasing, as GL keeps a program that is still in use alive until it
  // is replaced. Units 0 and 2 are the ones the tests bind textures on. The error check comes last
  // so that it covers the releases as well.
  void TearDown() override {
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    for (GLuint unit : {0u, 2u}) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    outer_.Release();
    inner_.Release();
    outerProgram_.Release();
    innerProgram_.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  ffglqs::RenderTarget outer_;
  ffglqs::RenderTarget inner_;
  ffglqs::Program outerProgram_;
  ffglqs::Program innerProgram_;
};

TEST_F(GlScopes, EachScopeRestoresTheOuterBindingAskedOrGiven) {
  // The outer state a hook might run passes in: a framebuffer, a program, a
  // viewport, unit 2 active with a texture on it and another on unit 0.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, outer_.Framebuffer());
  // Draw and read get different framebuffers, so a scope that saved one and restored it to both
  // would fail.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, inner_.Framebuffer());
  glUseProgram(outerProgram_.Id());
  // Four distinct values, so swapped or dropped components show up.
  glViewport(1, 2, 3, 4);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, outer_.Texture());
  // Unit 2 stays active from here on, which exposes a scope that leaves unit 0 active when it
  // ends.
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, inner_.Texture());
  const ffglqs::BoundState recorded = ffglqs::BoundState::Current();
  EXPECT_EQ(recorded.framebuffer.draw, outer_.Framebuffer());
  EXPECT_EQ(recorded.framebuffer.read, inner_.Framebuffer());
  EXPECT_EQ(recorded.program, outerProgram_.Id());

  // Compares the whole outer state and can run after each block, because its queries leave that
  // state as it was. It also expects no pack buffer to be bound.
  const auto expectOuter = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), outer_.Framebuffer());
    EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), inner_.Framebuffer());
    EXPECT_EQ(Query(GL_CURRENT_PROGRAM), outerProgram_.Id());
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 3);
    EXPECT_EQ(viewport[3], 4);
    EXPECT_EQ(Query(GL_ACTIVE_TEXTURE), static_cast<GLuint>(GL_TEXTURE2));
    EXPECT_EQ(TextureOnUnit(0), outer_.Texture());
    EXPECT_EQ(TextureOnUnit(2), inner_.Texture());
    EXPECT_EQ(Query(GL_PIXEL_PACK_BUFFER_BINDING), 0u);
  };

  {
    ffglqs::ScopedFramebuffer framebuffer(inner_.Framebuffer());
    ffglqs::ScopedProgram program(innerProgram_.Id());
    ffglqs::ScopedViewport viewport(0, 0, 4, 4);
    // Unit 0 goes from outer_'s texture to inner_'s, and the next scope does the reverse on the
    // active unit 2, so both bindings really change. Unit 2 must still be active afterwards.
    ffglqs::ScopedSamplerUnit unit0(0, inner_.Texture());
    ffglqs::ScopedTexture onActive(outer_.Texture());
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), inner_.Framebuffer());
    EXPECT_EQ(Query(GL_CURRENT_PROGRAM), innerProgram_.Id());
    EXPECT_EQ(TextureOnUnit(0), inner_.Texture());
    EXPECT_EQ(TextureOnUnit(2), outer_.Texture());
    EXPECT_EQ(Query(GL_ACTIVE_TEXTURE), static_cast<GLuint>(GL_TEXTURE2));
  }
  expectOuter("scopes that ask GL");

  {
    // A pass scope nested in another, the inner one given the state recorded
    // before the outer one began: it restores that, not what the outer set.
    ffglqs::PassScope pass(inner_, innerProgram_, recorded);
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), inner_.Framebuffer());
    EXPECT_EQ(Query(GL_CURRENT_PROGRAM), innerProgram_.Id());
  }
  expectOuter("a pass scope given the recorded state");

  {
    // The inner pass differs from this one in both target and program, so anything it failed to
    // put back shows in the checks below.
    ffglqs::PassScope outerPass(outer_, innerProgram_);
    { ffglqs::PassScope innerPass(inner_, outerProgram_); }
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), outer_.Framebuffer());
    EXPECT_EQ(Query(GL_CURRENT_PROGRAM), innerProgram_.Id());
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Width 8 comes from outer_; 4 would mean the inner pass's viewport stayed, and 3 the one set
    // before both passes.
    EXPECT_EQ(viewport[2], 8) << "the outer pass's viewport";
  }
  expectOuter("nested pass scopes");

  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  // A real buffer is bound first, so the scope binding 0 has a non-default value to return to.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  {
    ffglqs::ScopedPackBuffer pack(0);
    EXPECT_EQ(Query(GL_PIXEL_PACK_BUFFER_BINDING), 0u);
  }
  EXPECT_EQ(Query(GL_PIXEL_PACK_BUFFER_BINDING), buffer);
  // Unbound again because expectOuter requires a pack buffer binding of 0.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  expectOuter("pack buffer scope");
}

// A framebuffer over several targets joins only targets it can draw into
// together, and making one leaves the bound framebuffer and its draw buffers
// as they were.
TEST_F(GlScopes, MultiTargetJoinsTargetsOfOneSizeOnly) {
  // gone is never created. other shares outer_'s width and format but not its height, while second
  // shares the size but not the format, which must not prevent joining.
  ffglqs::RenderTarget second, other, gone;
  ASSERT_TRUE(second.Create(8, 8, GL_RGBA16F));
  ASSERT_TRUE(other.Create(8, 4, GL_RGBA8));
  glBindFramebuffer(GL_FRAMEBUFFER, outer_.Framebuffer());
  // Draw buffers belong to the bound framebuffer, so a glDrawBuffers call meant for the joined one
  // but made on outer_ would show here as a second buffer other than GL_NONE. glGetError also
  // clears the flag, so each call covers the GL work since the previous one.
  const auto expectOuterUntouched = [&] {
    EXPECT_EQ(Query(GL_DRAW_FRAMEBUFFER_BINDING), outer_.Framebuffer());
    EXPECT_EQ(Query(GL_READ_FRAMEBUFFER_BINDING), outer_.Framebuffer());
    EXPECT_EQ(Query(GL_DRAW_BUFFER0), static_cast<GLuint>(GL_COLOR_ATTACHMENT0));
    EXPECT_EQ(Query(GL_DRAW_BUFFER1), static_cast<GLuint>(GL_NONE));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  };
  struct Case {
    const char* what;
    std::vector<const ffglqs::RenderTarget*> targets;
  };
  // Each list has one reason to be refused. The last holds five entries, all existing and 8 by 8,
  // so size and existence cannot be what rejects it.
  const Case refused[] = {
      {"sizes differ", {&outer_, &other}},
      {"a target that does not exist", {&outer_, &gone}},
      {"a null target", {&outer_, nullptr}},
      {"no targets", {}},
      {"more than it can hold", {&outer_, &second, &outer_, &second, &outer_}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    // A fresh object per case, so no result depends on an earlier refusal.
    ffglqs::MultiTarget joined;
    EXPECT_FALSE(joined.Create(c.targets.data(), static_cast<int>(c.targets.size())));
    EXPECT_FALSE(joined.Exists());
    expectOuterUntouched();
  }

  ffglqs::MultiTarget joined;
  const ffglqs::RenderTarget* const both[2] = {&outer_, &second};
  ASSERT_TRUE(joined.Create(both, 2));
  // The refused second call must leave the first result intact, which the size checks that follow
  // rely on.
  EXPECT_FALSE(joined.Create(both, 2)) << "made twice";
  EXPECT_EQ(joined.Width(), 8);
  EXPECT_EQ(joined.Height(), 8);
  expectOuterUntouched();
  {
    // The joined framebuffer must be bound to read its own draw buffers; the scope then hands the
    // binding back to outer_.
    ffglqs::ScopedFramebuffer bound(joined.Framebuffer());
    EXPECT_EQ(Query(GL_DRAW_BUFFER1), static_cast<GLuint>(GL_COLOR_ATTACHMENT1));
  }
  joined.Release();
  // Releasing twice must be harmless: the object stays non-existent and no GL error is raised.
  joined.Release();
  EXPECT_FALSE(joined.Exists());
  expectOuterUntouched();
  second.Release();
  other.Release();
}

}  // namespace
