// The process-wide pool of shared output targets: shared by instances of one
// working size in one context, released when the last holder lets go, never
// shared between contexts.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/GlContextKey.h"
#include "passes/TargetPool.h"
#include "plugin/ProcessMemory.h"
#include "tests/PassHarness.h"

namespace {

using vyrfx::TargetPool;

constexpr float kHalf = 3.f;  // Render_Scale "50%"
constexpr float kFull = 1.f;  // Render_Scale "Full"

class TargetPoolTest : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    vyrtest::ContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(ffglqs::CurrentGlContextKey(), 0u);
    home_ = ffglqs::CurrentGlContextKey();
  }
  // Back to the suite's context, whatever a test made current.
  void TearDown() override {
    other_.reset();
    vyrtest::ContextTest::SetUp();
  }

  // A second, independent context, current after the call.
  vyrhost::GlContext& otherContext() {
    std::string error;
    if (!other_) other_ = vyrhost::GlContext::create(&error);
    EXPECT_TRUE(other_) << error;
    other_->makeCurrent();
    return *other_;
  }

  uintptr_t home_ = 0;
  std::unique_ptr<vyrhost::GlContext> other_;
};

TEST_F(TargetPoolTest, ContextKeysTellContextsApartAndNoContextFromAny) {
  vyrhost::GlContext& other = otherContext();
  const uintptr_t otherKey = ffglqs::CurrentGlContextKey();
  EXPECT_NE(otherKey, 0u);
  EXPECT_NE(otherKey, home_);
  ASSERT_TRUE(other.releaseCurrent());
  EXPECT_EQ(ffglqs::CurrentGlContextKey(), 0u);
}

TEST_F(TargetPoolTest, HoldersOfOneSizeShareAndTheLastDropReleases) {
  TargetPool pool;
  TargetPool::Ref a, b, c;
  const ffglqs::RenderTarget* ta = pool.Acquire(a, 64, 32);
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(ta->Width(), 64);
  EXPECT_EQ(ta->Height(), 32);
  EXPECT_EQ(ta->Format(), static_cast<GLenum>(GL_RGBA8));
  EXPECT_EQ(pool.Acquire(b, 64, 32), ta);
  EXPECT_EQ(pool.Acquire(a, 64, 32), ta);  // asking again takes no second reference
  EXPECT_EQ(pool.EntryCount(), 1u);
  EXPECT_EQ(pool.HolderCount(a), 2);

  // Another size is another entry; the old one stays with its other holder.
  const GLuint framebuffer = ta->Framebuffer();
  const ffglqs::RenderTarget* larger = pool.Acquire(a, 128, 32);
  ASSERT_NE(larger, nullptr);
  EXPECT_NE(larger, ta);
  EXPECT_EQ(pool.EntryCount(), 2u);
  EXPECT_EQ(pool.HolderCount(b), 1);
  EXPECT_EQ(pool.Acquire(c, 128, 32), larger);

  pool.Drop(b);
  EXPECT_FALSE(b.Held());
  EXPECT_EQ(pool.EntryCount(), 1u);
  EXPECT_FALSE(glIsFramebuffer(framebuffer));

  const GLuint largerFramebuffer = larger->Framebuffer();
  pool.Drop(a);
  EXPECT_EQ(pool.EntryCount(), 1u);
  EXPECT_TRUE(glIsFramebuffer(largerFramebuffer));
  pool.Drop(c);
  pool.Drop(c);  // dropping twice is harmless
  EXPECT_EQ(pool.EntryCount(), 0u);
  EXPECT_FALSE(glIsFramebuffer(largerFramebuffer));
}

TEST_F(TargetPoolTest, SizesThatCannotBeMadeAcquireNothing) {
  TargetPool pool;
  TargetPool::Ref ref;
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  EXPECT_EQ(pool.Acquire(ref, maxSide + 1, 16), nullptr);
  EXPECT_EQ(pool.Acquire(ref, 0, 16), nullptr);
  EXPECT_FALSE(ref.Held());
  EXPECT_EQ(pool.EntryCount(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TargetPoolTest, ASecondContextNeverSharesAndNeverDeletesAnotherContextsObjects) {
  TargetPool pool;
  TargetPool::Ref home, away;
  const ffglqs::RenderTarget* homeTarget = pool.Acquire(home, 64, 32);
  ASSERT_NE(homeTarget, nullptr);
  const GLuint homeFramebuffer = homeTarget->Framebuffer();

  otherContext();
  const ffglqs::RenderTarget* awayTarget = pool.Acquire(away, 64, 32);
  ASSERT_NE(awayTarget, nullptr);
  EXPECT_NE(awayTarget, homeTarget);
  EXPECT_EQ(pool.EntryCount(), 2u);

  // The home entry's last holder lets go while the other context is current:
  // its names mean other objects here, so nothing may be deleted. Make sure
  // the home target's framebuffer name is in use here too.
  std::vector<GLuint> awayObjects;
  while (awayObjects.size() < 64 && !glIsFramebuffer(homeFramebuffer)) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);  // a framebuffer exists once bound
    awayObjects.push_back(name);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ASSERT_TRUE(glIsFramebuffer(homeFramebuffer));
  pool.Drop(home);
  EXPECT_EQ(pool.EntryCount(), 1u);
  for (const GLuint name : awayObjects) EXPECT_TRUE(glIsFramebuffer(name)) << name;
  EXPECT_TRUE(glIsFramebuffer(awayTarget->Framebuffer()));
  glDeleteFramebuffers(static_cast<GLsizei>(awayObjects.size()), awayObjects.data());
  pool.Drop(away);
  EXPECT_EQ(pool.EntryCount(), 0u);

  // With no context current nothing can be acquired.
  ASSERT_TRUE(other_->releaseCurrent());
  TargetPool::Ref none;
  EXPECT_EQ(pool.Acquire(none, 64, 32), nullptr);

  vyrtest::ContextTest::SetUp();
  EXPECT_TRUE(glIsFramebuffer(homeFramebuffer));  // left to its context
}

// ------------------------------------------------------------ through FXBase

class PooledOutput : public TargetPoolTest {
 protected:
  struct Instance {
    vyrtest::TestEffect effect;
    std::unique_ptr<vyrtest::HostSide> host;
  };

  // An instance with its own host side at 64 x 48, rendering at `scale`.
  std::unique_ptr<Instance> start(float scale) {
    auto instance = std::make_unique<Instance>();
    instance->host = std::make_unique<vyrtest::HostSide>(64, 48);
    EXPECT_TRUE(instance->host->initialise(instance->effect));
    instance->effect.set("Render_Scale", scale);
    EXPECT_TRUE(instance->host->frame(instance->effect, vyrtest::figurePicture(64, 48, 0.3f), 1.0));
    return instance;
  }
  void stop(Instance& instance) { instance.host->release(instance.effect); }
};

TEST_F(PooledOutput, TwoInstancesAtOneWorkingSizeShareOneTargetUntilTheSecondLetsGo) {
  TargetPool& pool = TargetPool::Shared();
  const size_t before = pool.EntryCount();
  auto first = start(kHalf);
  auto second = start(kHalf);
  const auto firstView = first->effect.DebugTargets();
  const auto secondView = second->effect.DebugTargets();
  ASSERT_NE(firstView.scaledTarget, 0u);
  EXPECT_EQ(firstView.scaledTarget, secondView.scaledTarget);
  EXPECT_EQ(firstView.scaledSize, (vyrfx::PixelSize{32, 24}));
  EXPECT_EQ(pool.EntryCount(), before + 1);

  // Both keep drawing through it, one after the other.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(
        first->host->frame(first->effect, vyrtest::figurePicture(64, 48, 0.1f * i), 2.0 + i));
    EXPECT_TRUE(
        second->host->frame(second->effect, vyrtest::figurePicture(64, 48, 0.1f * i), 2.0 + i));
  }
  EXPECT_EQ(pool.EntryCount(), before + 1);

  const GLuint shared = firstView.scaledTarget;
  stop(*first);
  EXPECT_EQ(first->effect.DebugTargets().scaledTarget, 0u);
  EXPECT_EQ(pool.EntryCount(), before + 1);
  EXPECT_TRUE(glIsTexture(shared));
  stop(*second);
  EXPECT_EQ(pool.EntryCount(), before);
  EXPECT_FALSE(glIsTexture(shared));
}

TEST_F(PooledOutput, OtherSizesAndOtherContextsGetTheirOwn) {
  TargetPool& pool = TargetPool::Shared();
  const size_t before = pool.EntryCount();
  auto half = start(kHalf);
  auto full = start(kFull);
  EXPECT_EQ(full->effect.DebugTargets().scaledTarget, 0u);  // full size draws straight in
  EXPECT_EQ(pool.EntryCount(), before + 1);

  // The same working size in a second context.
  otherContext();
  auto away = start(kHalf);
  EXPECT_NE(away->effect.DebugTargets().scaledTarget, 0u);
  EXPECT_EQ(pool.EntryCount(), before + 2);
  stop(*away);
  away.reset();
  EXPECT_EQ(pool.EntryCount(), before + 1);

  vyrtest::ContextTest::SetUp();
  const GLuint homeTarget = half->effect.DebugTargets().scaledTarget;
  EXPECT_TRUE(glIsTexture(homeTarget));
  stop(*half);
  stop(*full);
  EXPECT_EQ(pool.EntryCount(), before);
}

// ------------------------------------------------------- at the module's unload

// These run the module's unload in the test process: CTest gives them a
// process of their own (tests/CMakeLists.txt).
class TargetPoolAtUnload : public TargetPoolTest {};

// A host that destroys an instance after the module's unload ran (during exit,
// or from a library that goes after this one) drops into the pool it acquired
// from, which releases the target in its context and then goes.
TEST_F(TargetPoolAtUnload, AnInstanceDestroyedAfterTheUnloadDropsIntoItsPool) {
  TargetPool::Ref ref;
  const ffglqs::RenderTarget* target = TargetPool::Shared().Acquire(ref, 32, 16);
  ASSERT_NE(target, nullptr);
  const GLuint texture = target->Texture();
  ffglqs::RunUnloadForTesting();
  TargetPool::Shared().Drop(ref);
  EXPECT_FALSE(ref.Held());
  EXPECT_FALSE(glIsTexture(texture));
  EXPECT_EQ(TargetPool::Shared().EntryCount(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Owners register on first use, which two host threads may reach at once:
// each registration is kept (ThreadSanitizer sees the race of a plain count).
std::atomic<int> gFreed{0};
void CountFreed() { ++gFreed; }

TEST(FreeAtUnloadThreads, TwoThreadsRegisteringAtOnceAreBothRun) {
  for (int round = 0; round < 20; ++round) {
    gFreed = 0;
    std::atomic<bool> go{false};
    auto registerOne = [&go] {
      while (!go) {
      }
      ffglqs::FreeAtUnload(&CountFreed);
    };
    std::thread first(registerOne);
    std::thread second(registerOne);
    go = true;
    first.join();
    second.join();
    ffglqs::RunUnloadForTesting();
    ASSERT_EQ(gFreed, 2) << "round " << round;
  }
}

}  // namespace
