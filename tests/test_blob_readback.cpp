// The blob analysis on real field textures in a real context: the readback
// is polled with a zero timeout only, one readback at most is in flight, the
// detections reach the tracks one call after the field was written, a failed
// wait or mapping falls back on the stored detections, and the host's
// pack state and bindings come back as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blob/PIXA_Lumiweave.h"
#include "host/VyrHost.h"
#include "plugin/Gl.h"
#include "plugin/GlScoped.h"
#include "plugin/RenderTarget.h"
#include "tests/support/ContextTest.h"

namespace {

using vyrfx::BlobReadback;
using vyrfx::BlobTrack;

constexpr int kFieldWidth = 64;  // 16 x 12 cells
constexpr int kFieldHeight = 48;

// The analysis as the frame pipeline runs it, on fields the test hands over.
class Probe : public vyrfx::PIXA_Lumiweave {
 public:
  using BlobFX::AnalyseFields;
  using BlobFX::readback;
  void CleanupGl() { cleanupGl(); }
};

// What the analysis did with its fence: every poll, and what to answer.
struct SyncLog {
  enum class Answer { kGl, kTimeout, kWaitFailed };
  struct PollCall {
    GLsync fence;
    GLbitfield flags;
    GLuint64 timeout;
  };
  std::vector<PollCall> polls;
  Answer answer = Answer::kGl;
  bool failMapping = false;
  int mappings = 0;
};
SyncLog gSync;

GLenum RecordingClientWaitSync(GLsync fence, GLbitfield flags, GLuint64 timeout) {
  gSync.polls.push_back({fence, flags, timeout});
  switch (gSync.answer) {
    case SyncLog::Answer::kTimeout:
      return GL_TIMEOUT_EXPIRED;
    case SyncLog::Answer::kWaitFailed:
      return GL_WAIT_FAILED;
    case SyncLog::Answer::kGl:
      break;
  }
  return glClientWaitSync(fence, flags, timeout);
}

void* FailableMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length,
                             GLbitfield access) {
  ++gSync.mappings;
  if (gSync.failMapping) return nullptr;
  return glMapBufferRange(target, offset, length, access);
}

struct Square {
  int x, y, size;  // in cells
};

class BlobReadbackGl : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (HasFatalFailure()) return;
    gSync = SyncLog();
    ASSERT_TRUE(mask_.Create(kFieldWidth, kFieldHeight, GL_RGBA16F));
    ASSERT_TRUE(motion_.Create(kFieldWidth, kFieldHeight, GL_RGBA16F));
    probe_ = std::make_unique<Probe>();
    probe_->readback.SetGlCalls({RecordingClientWaitSync, FailableMapBufferRange});
  }
  void TearDown() override {
    if (!HasContext()) return;
    if (probe_) probe_->CleanupGl();
    mask_.Release();
    motion_.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Clears a field and draws squares of full luma (and mask) into it.
  static void Paint(const ffglqs::RenderTarget& field, const std::vector<Square>& squares) {
    std::vector<vyrtest::PixelBox> boxes;
    for (const Square& s : squares) boxes.push_back({s.x * 4, s.y * 4, s.size * 4, s.size * 4});
    vyrtest::PaintTarget(field, boxes);
  }
  void PaintMask(const std::vector<Square>& squares) { Paint(mask_, squares); }

  void Analyse() { probe_->AnalyseFields(kFieldWidth, kFieldHeight, &mask_, &motion_); }

  // Two calls on one square: afterwards it is tracked and the field's
  // next readback is in flight.
  void TrackOneSquare() {
    PaintMask({{2, 2, 3}});
    Analyse();
    GpuDone();
    Analyse();
    ASSERT_EQ(Tracks().size(), 1u);
  }

  // Lets the GPU finish, so that the next poll finds the readback done.
  static void GpuDone() { glFinish(); }

  const std::vector<BlobTrack>& Tracks() const { return probe_->BlobTracks(); }

  ffglqs::RenderTarget mask_;
  ffglqs::RenderTarget motion_;
  std::unique_ptr<Probe> probe_;
};

// The centre of a track's box, in cells.
float CentreXCells(const BlobTrack& t) { return (t.box[0] + t.box[2]) * 0.5f * 16.f; }

TEST_F(BlobReadbackGl, DetectionsReachTheTracksOneCallAfterTheFieldWasWritten) {
  PaintMask({{2, 2, 3}});
  Analyse();
  EXPECT_TRUE(Tracks().empty()) << "the readback started in this call cannot be in yet";
  EXPECT_TRUE(probe_->readback.InFlight());

  GpuDone();
  PaintMask({{10, 6, 3}});  // what the field shows now is read back, not used
  Analyse();
  ASSERT_EQ(Tracks().size(), 1u) << "last call's field arrives now";
  EXPECT_FLOAT_EQ(CentreXCells(Tracks()[0]), 3.5f);

  GpuDone();
  Analyse();
  ASSERT_EQ(Tracks().size(), 2u) << "the square moved 7 cells: a new track";
  EXPECT_EQ(Tracks()[0].missed, 1);
  EXPECT_FLOAT_EQ(CentreXCells(Tracks()[1]), 11.5f);
  EXPECT_TRUE(probe_->readback.InFlight());
}

TEST_F(BlobReadbackGl, PollsWithAZeroTimeoutAndKeepsOneReadbackInFlight) {
  PaintMask({{2, 2, 3}});
  // The GPU left to itself: whether a readback is done by the next call is
  // its business, the analysis must not wait for it.
  for (int call = 0; call < 40; ++call) {
    const size_t pollsBefore = gSync.polls.size();
    Analyse();
    EXPECT_LE(gSync.polls.size() - pollsBefore, 1u) << "one poll per call at most";
    EXPECT_TRUE(probe_->readback.InFlight());
  }
  GpuDone();
  Analyse();
  ASSERT_FALSE(gSync.polls.empty());
  for (const SyncLog::PollCall& poll : gSync.polls) {
    EXPECT_EQ(poll.timeout, 0u);
    EXPECT_EQ(poll.flags, static_cast<GLbitfield>(GL_SYNC_FLUSH_COMMANDS_BIT));
  }
  ASSERT_EQ(Tracks().size(), 1u);

  // While the GPU is not done, the same readback is polled again and again,
  // no second one starts, and the tracks go on with the stored detections.
  gSync.answer = SyncLog::Answer::kTimeout;
  PaintMask({});
  gSync.polls.clear();
  for (int call = 0; call < 5; ++call) Analyse();
  ASSERT_EQ(gSync.polls.size(), 5u);
  for (const SyncLog::PollCall& poll : gSync.polls) EXPECT_EQ(poll.fence, gSync.polls[0].fence);
  ASSERT_EQ(Tracks().size(), 1u);
  EXPECT_EQ(Tracks()[0].missed, 0) << "stored detections keep the track fed";
}

TEST_F(BlobReadbackGl, AFailedWaitOrMappingReusesTheStoredDetections) {
  PaintMask({{2, 2, 3}});
  Analyse();
  GpuDone();
  PaintMask({});  // read back by the next call, consumed by the one after
  Analyse();
  ASSERT_EQ(Tracks().size(), 1u);
  GpuDone();

  gSync.answer = SyncLog::Answer::kWaitFailed;
  gSync.polls.clear();
  Analyse();
  ASSERT_EQ(Tracks().size(), 1u);
  EXPECT_EQ(Tracks()[0].missed, 0) << "the failed readback of the empty field is not used";
  EXPECT_TRUE(probe_->readback.InFlight()) << "a new readback starts in the same call";
  GpuDone();

  gSync.answer = SyncLog::Answer::kGl;
  gSync.failMapping = true;
  gSync.polls.clear();
  gSync.mappings = 0;
  Analyse();
  ASSERT_EQ(gSync.polls.size(), 1u);
  EXPECT_EQ(gSync.mappings, 1);
  ASSERT_EQ(Tracks().size(), 1u);
  EXPECT_EQ(Tracks()[0].missed, 0) << "nothing mapped, so the stored detections again";
  EXPECT_TRUE(probe_->readback.InFlight());
  GpuDone();

  gSync.failMapping = false;
  Analyse();
  ASSERT_EQ(Tracks().size(), 1u);
  EXPECT_EQ(Tracks()[0].missed, 1) << "the empty field arrives at last";
}

TEST_F(BlobReadbackGl, HostPackStateAndBindingsComeBack) {
  ffglqs::RenderTarget hostDraw, hostRead;
  ASSERT_TRUE(hostDraw.Create(8, 8, GL_RGBA8));
  ASSERT_TRUE(hostRead.Create(8, 8, GL_RGBA8));
  GLuint hostPack = 0;
  glGenBuffers(1, &hostPack);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, hostPack);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostDraw.Framebuffer());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.Framebuffer());

  PaintMask({{2, 2, 3}});
  for (int call = 0; call < 4; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    Analyse();
    GpuDone();
    GLint value = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(hostPack));
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(hostDraw.Framebuffer()));
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(hostRead.Framebuffer()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  EXPECT_EQ(Tracks().size(), 1u) << "a host pack alignment of 8 must not skew the rows";

  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &hostPack);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  hostDraw.Release();
  hostRead.Release();
}

TEST_F(BlobReadbackGl, ANewFieldSizeTakesEffectWithTheNextReadback) {
  PaintMask({{2, 2, 3}});
  Analyse();
  const GLuint buffer = probe_->readback.Buffer();
  EXPECT_EQ(probe_->readback.BufferBytes(), int64_t{kFieldWidth} * kFieldHeight * 16);
  for (int call = 0; call < 3; ++call) {
    GpuDone();
    Analyse();
  }
  EXPECT_EQ(probe_->readback.Buffer(), buffer);

  // A smaller field: the readback in flight is still mapped at its own size.
  ffglqs::RenderTarget small;
  ASSERT_TRUE(small.Create(32, 24, GL_RGBA16F));
  Paint(small, {});
  GpuDone();
  probe_->AnalyseFields(32, 24, &small, &motion_);
  ASSERT_EQ(Tracks().size(), 1u);
  EXPECT_EQ(Tracks()[0].missed, 0);
  EXPECT_FLOAT_EQ((Tracks()[0].target[0] + Tracks()[0].target[2]) * 0.5f * 16.f, 3.5f)
      << "the 64 x 48 readback is read on its own grid";
  EXPECT_EQ(probe_->readback.PendingWidth(), 32);
  EXPECT_EQ(probe_->readback.BufferBytes(), int64_t{32} * 24 * 16);
  GpuDone();
  probe_->AnalyseFields(32, 24, &small, &motion_);
  EXPECT_EQ(Tracks()[0].missed, 1) << "the small field is empty";
  small.Release();
}

TEST_F(BlobReadbackGl, NoFieldsMeansNoAnalysisAndNoTime) {
  ASSERT_NO_FATAL_FAILURE(TrackOneSquare());
  const BlobTrack before = Tracks()[0];
  const size_t polls = gSync.polls.size();
  probe_->AnalyseFields(0, 0, nullptr, nullptr);
  probe_->AnalyseFields(kFieldWidth, 0, &mask_, &motion_);
  EXPECT_EQ(gSync.polls.size(), polls);
  EXPECT_EQ(Tracks()[0].age, before.age);
  EXPECT_EQ(Tracks()[0].alpha, before.alpha);

  // A field that is not there (the motion field, say): tracking goes on,
  // no readback starts.
  GpuDone();
  Analyse();  // consumes the one in flight
  probe_->FindParam("Blob_Source")->SetValue(0.f);
  probe_->CleanupGl();
  const float age = Tracks()[0].age;
  probe_->AnalyseFields(kFieldWidth, kFieldHeight, &mask_, nullptr);
  EXPECT_GT(Tracks()[0].age, age);
  EXPECT_FALSE(probe_->readback.InFlight());
  EXPECT_EQ(probe_->readback.Buffer(), 0u);
}

TEST_F(BlobReadbackGl, CleanupAbandonsTheReadbackAndKeepsTheTracks) {
  ASSERT_NO_FATAL_FAILURE(TrackOneSquare());
  ASSERT_TRUE(probe_->readback.InFlight());
  const GLuint buffer = probe_->readback.Buffer();

  probe_->CleanupGl();
  EXPECT_FALSE(probe_->readback.InFlight());
  EXPECT_EQ(probe_->readback.Buffer(), 0u);
  EXPECT_EQ(probe_->readback.BufferBytes(), 0);
  EXPECT_EQ(glIsBuffer(buffer), static_cast<GLboolean>(GL_FALSE));
  EXPECT_EQ(Tracks().size(), 1u);
  probe_->CleanupGl();  // twice is harmless

  // The next call with fields starts again; ids go on where they were.
  PaintMask({{10, 6, 3}});
  Analyse();
  EXPECT_TRUE(probe_->readback.InFlight());
  GpuDone();
  Analyse();
  ASSERT_EQ(Tracks().size(), 2u);
  EXPECT_EQ(Tracks()[1].id, 2);
}

}  // namespace
