// Pass times: the averages over 30 frames on numbers, and the stage queries
// of real frames of the pass pipeline in a real context.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/PassTimes.h"
#include "tests/PassHarness.h"
#include "tests/support/GlObjects.h"

namespace {

using vyrfx::diag::PassTimesAverager;

constexpr const char* kStageNames[] = {"stab", "fields", "hist", "pre",
                                       "state", "main",  "blit", "debris"};

// The eight averages of a printed line, in stage order; empty when the line
// is not of the printed form.
std::vector<double> ParseLine(const std::string& line) {
  double v[8];
  int consumed = 0;
  const int fields = std::sscanf(line.c_str(),
                                 "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main "
                                 "%lf blit %lf debris %lf\n%n",
                                 &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &consumed);
  if (fields != 8 || static_cast<size_t>(consumed) != line.size()) return {};
  return std::vector<double>(v, v + 8);
}

TEST(PassTimesAverage, EveryThirtiethFrameAveragesOverThirtyWhateverRan) {
  PassTimesAverager averager;
  // Frames 1..30: stab 2 ms every frame, main 4 ms in the first 15 only,
  // debris 0.3 ms in one frame; blit never runs.
  for (int frame = 1; frame <= 30; ++frame) {
    averager.Add(vyrfx::diag::kStageStab, 2.0);
    if (frame <= 15) averager.Add(vyrfx::diag::kStageMain, 4.0);
    if (frame == 7) averager.Add(vyrfx::diag::kStageDebris, 0.3);
    const auto line = averager.EndFrame();
    ASSERT_EQ(line != nullptr, frame == 30) << "frame " << frame;
    if (!line) continue;
    EXPECT_STREQ(line,
              "passes ms: stab 2.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 2.000 "
              "blit 0.000 debris 0.010\n");
  }
  // The next 30 frames start from zero sums.
  for (int frame = 31; frame <= 60; ++frame) {
    averager.Add(vyrfx::diag::kStageBlit, 0.5);
    averager.Add(99, 1000.0);  // no such stage: ignored
    const auto line = averager.EndFrame();
    ASSERT_EQ(line != nullptr, frame == 60) << "frame " << frame;
    if (line) {
      EXPECT_EQ(ParseLine(line), (std::vector<double>{0, 0, 0, 0, 0, 0, 0.5, 0}));
    }
  }
}

// ---------------------------------------------------------------- real frames

class PassTimesFrames : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    vyrfx::diag::SetPassTimesForTesting(true,
                                        [this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { vyrfx::diag::SetPassTimesForTesting(false, nullptr); }

  std::vector<std::string> lines;
};

// GL has one time-elapsed query at a time: a host that times its own frame
// around ours keeps its query running and gets no GL error; such frames are
// not timed and not counted.
TEST_F(PassTimesFrames, FirstLineAfterThirtyTimedFramesWithTheHostStateIntact) {
  vyrtest::TestEffect effect;
  // Half scale, so that the main pass draws offscreen and the blit runs.
  effect.set("Render_Scale", 3.f);
  vyrtest::HostSide host(96, 54);
  ASSERT_TRUE(host.initialise(effect));
  const vyrtest::Picture picture = vyrtest::gradientPicture(96, 54);
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();

  GLuint hostQuery = 0;
  glGenQueries(1, &hostQuery);
  double t = 0.0;
  for (int i = 0; i < 5; ++i, t += 1.0 / 30.0) {
    glBeginQuery(GL_TIME_ELAPSED, hostQuery);
    EXPECT_TRUE(host.frame(effect, picture, t));
    GLint current = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(static_cast<GLuint>(current), hostQuery);
    glEndQuery(GL_TIME_ELAPSED);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glDeleteQueries(1, &hostQuery);

  // HostSide checks the GL state and glGetError after every frame.
  t = host.frames(effect, picture, 29, 30.0, t);
  EXPECT_TRUE(lines.empty()) << lines.front();
  t = host.frames(effect, picture, 1, 30.0, t);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<double> averages = ParseLine(lines[0]);
  ASSERT_EQ(averages.size(), 8u) << lines[0];
  for (int k = 0; k < 8; ++k) EXPECT_GE(averages[k], 0.0) << kStageNames[k];
  EXPECT_GT(averages[vyrfx::diag::kStageStab], 0.0);
  EXPECT_GT(averages[vyrfx::diag::kStageFields], 0.0);
  EXPECT_GT(averages[vyrfx::diag::kStageMain], 0.0);
  EXPECT_GT(averages[vyrfx::diag::kStageBlit], 0.0);
  // The field stage runs a dozen passes, the stages between it and the main
  // pass none.
  EXPECT_LT(averages[vyrfx::diag::kStageHist], averages[vyrfx::diag::kStageFields]);

  // One set of queries for the process, made on the first timed frame (the
  // census sees those that were begun); more frames make no more.
  const vyrtest::GlObjectCounts afterFirst = vyrtest::countGlObjects();
  EXPECT_GE(afterFirst.queries - before.queries, 7) << afterFirst.describe();
  EXPECT_LE(afterFirst.queries - before.queries, 8) << afterFirst.describe();
  host.frames(effect, picture, 3, 30.0, t);
  EXPECT_EQ(vyrtest::countGlObjects().queries, afterFirst.queries);
  host.release(effect);
}

// A second context: its instances get queries of their own there, which go
// with the last of them.
TEST_F(PassTimesFrames, AContextsQueriesGoWithItsLastInstance) {
  std::string error;
  const std::unique_ptr<vyrhost::GlContext> second = vyrhost::GlContext::create(&error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_TRUE(second->makeCurrent());
  const int before = vyrtest::countGlObjects().queries;
  vyrtest::TestEffect first;
  vyrtest::TestEffect last;
  vyrtest::HostSide host(32, 18);
  ASSERT_TRUE(host.initialise(first));
  ASSERT_TRUE(host.initialise(last));
  const vyrtest::Picture picture = vyrtest::gradientPicture(32, 18);
  host.frames(first, picture, 2, 30.0, 0.0);
  host.frames(last, picture, 2, 30.0, 0.0);
  const int made = vyrtest::countGlObjects().queries - before;
  EXPECT_GE(made, 7);
  host.release(first);
  EXPECT_EQ(vyrtest::countGlObjects().queries - before, made);
  host.release(last);
  EXPECT_EQ(vyrtest::countGlObjects().queries, before);
}

// A frame that throws mid-timing ends its query in its own context, and the
// next frames, in another context, are timed as any: no GL error (HostSide
// checks after every frame) and a line after 30 of them.
TEST_F(PassTimesFrames, AFrameThatThrowsMidTimingLeavesTheNextContextsFramesIntact) {
  try {
    vyrfx::diag::PassTimesFrame frame;
    frame.Begin(vyrfx::diag::kStageStab);
    frame.Begin(vyrfx::diag::kStageFields);
    throw std::runtime_error("a pass failed");
  } catch (const std::runtime_error&) {
  }
  GLint running = -1;
  glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  std::string error;
  const std::unique_ptr<vyrhost::GlContext> second = vyrhost::GlContext::create(&error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_TRUE(second->makeCurrent());
  vyrtest::TestEffect effect;
  vyrtest::HostSide host(32, 18);
  ASSERT_TRUE(host.initialise(effect));
  host.frames(effect, vyrtest::gradientPicture(32, 18), 30, 30.0, 0.0);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<double> averages = ParseLine(lines[0]);
  ASSERT_EQ(averages.size(), 8u) << lines[0];
  EXPECT_GT(averages[vyrfx::diag::kStageMain], 0.0);
  host.release(effect);
}

}  // namespace
