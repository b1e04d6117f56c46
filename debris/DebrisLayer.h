// The debris layer: 96 pieces that break off the effect's picture where the
// performer moves fast and fly with the physics of a chosen material. Their
// whole state lives on the GPU; each active frame advances it by one step,
// brings the atlas of the pieces' looks up to date and draws the picture with
// the pieces into the host's framebuffer.
//
// The layer owns its state, atlas and bin targets and the pieces'
// bookkeeping. Its four programs and the picture it reads (the frame's main
// pass) belong to its owner, who hands them over: nothing exists before the
// first active frame, and the programs are compiled on first need, all four
// or none.
#pragma once

#include <cstdint>

#include "debris/DebrisPasses.h"
#include "debris/DebrisPresets.h"
#include "debris/DebrisTargets.h"
#include "plugin/Program.h"
#include "plugin/RenderTarget.h"
#include "plugin/ScreenQuad.h"

namespace vyrfx {

// The layer's programs, each over the full-screen vertex stage.
struct DebrisPrograms {
  ffglqs::Program& sim;     // kDebrisSimFS
  ffglqs::Program& atlas;   // kDebrisAtlasFS
  ffglqs::Program& bin;     // kDebrisBinFS
  ffglqs::Program& render;  // kDebrisRenderFS
};

// What one active frame of the layer needs from the frame around it.
struct DebrisFrame {
  GLuint physField = 0;
  GLuint maskField = 0;
  GLuint motionField = 0;
  bool useMotion = false;
  float dt = 1.f / 60.f;  // this frame's clamped step
  float amount = 0.f;
  float inertia = 1.f;
  float collide = 1.f;
  float ground = 1.f;
  int presetRow = 0;
};

// The picture's aspect while it has no size: 16:9.
constexpr float kDebrisDefaultAspect = 1.7778f;

// The values of one step that do not come from the frame.
struct DebrisStepValues {
  float seed = 1.f;
  float ptime = 0.f;
  float aspect = kDebrisDefaultAspect;
};

class DebrisLayer {
 public:
  // Makes the layer ready for a working size and the size of the host's
  // viewport it draws into: programsReady() compiles the programs on first
  // need (false while they cannot be), acquirePicture(width, height) returns
  // the picture target or null, the state and atlas are made once and the
  // bins when the output size changes. False leaves the layer inactive for
  // this frame, its state untouched.
  template <typename ProgramsReady, typename AcquirePicture>
  bool Prepare(int width, int height, int outputWidth, int outputHeight,
               ProgramsReady&& programsReady, AcquirePicture&& acquirePicture) {
    picture_ = nullptr;
    if (width <= 0 || height <= 0) return false;
    if (!programsReady()) return false;
    const ffglqs::RenderTarget* picture = acquirePicture(width, height);
    if (picture == nullptr) return false;
    // The state does not depend on the working size: a new size only takes
    // a new picture.
    if (!targets_.Exists() && !targets_.Create()) return false;
    if (anyAliveQuery_ == 0) glGenQueries(1, &anyAliveQuery_);
    if (!targets_.EnsureBins(outputWidth, outputHeight)) return false;
    picture_ = picture;
    return true;
  }

  // The target the main pass draws into on an active frame: valid after a
  // successful Prepare() until the end of the frame.
  const ffglqs::RenderTarget* Picture() const { return picture_; }

  // One active frame after the main pass: the simulation step, the atlas,
  // the turn-over, then the drawing into the host's framebuffer through the
  // host's viewport.
  void Run(const DebrisPrograms& programs, const ffglqs::ScreenQuad& quad,
           const DebrisFrame& frame, GLuint hostFramebuffer,
           const ffglqs::ViewportRect& hostViewport);

  // Releases the targets; the pieces' index, frame count and time stay, and
  // the next active frame starts with every piece dead.
  void Release();

  // The seed and time of the next step, counting it, and the picture's aspect.
  DebrisStepValues AdvanceStep(float dt, int pictureWidth, int pictureHeight);

  const DebrisTargets& Targets() const { return targets_; }
  int32_t FrameCount() const { return frameCount_; }
  float Ptime() const { return ptime_; }

 private:
  DebrisTargets targets_;
  // Whether the bin pass saw a piece alive; made with the targets.
  GLuint anyAliveQuery_ = 0;
  const ffglqs::RenderTarget* picture_ = nullptr;
  int32_t frameCount_ = 0;
  float ptime_ = 0.f;
};

}  // namespace vyrfx
