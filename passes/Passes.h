// The passes that turn each input frame into the framework's fields, and the
// blit of a reduced-size result. Each draws the screen quad once with its own
// program into one target (the physics into two at once), with the viewport
// set to that target's size, and leaves every binding as it found it: its
// scopes put back the framebuffer, viewport, program, texture units and
// active unit that were there before, whatever the caller had bound.
//
// A pass that writes a ping-pong pair reads its current side as the previous
// state, writes the other side, then turns the pair over.
#pragma once

#include <array>

#include "passes/PassShaders.h"
#include "passes/RenderTargets.h"
#include "plugin/Program.h"
#include "plugin/ScreenQuad.h"

namespace vyrfx {

struct Vec2 {
  float x = 0.f;
  float y = 0.f;
};

// One texel of a field target in its 0..1 coordinates.
inline Vec2 FieldTexelOf(PixelSize fieldSize) {
  return {1.f / static_cast<float>(fieldSize.width), 1.f / static_cast<float>(fieldSize.height)};
}

// The input picture of a frame: the host's texture or its stabilised copy,
// which keeps the host texture's layout.
struct FrameInput {
  GLuint texture = 0;
  Vec2 maxUV;  // the used part of the texture
};

// Stabilisation: the whole host texture into `stabilisedPair`, at its size.
// amin = 1 - smoothKeep.
void RunStabilisePass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, GLuint hostTexture,
                      float amin, PingPongPair& stabilisedPair);

// Mask: the input picture into `maskTarget` (r mask, a luma).
struct MaskSettings {
  float maskMode = 0.f;  // 0 alpha, 1 luma key, 2 full frame
  float lumaKey = 0.f;  // the Luma_Key parameter
};
void RunMaskPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, const FrameInput& input,
                 const MaskSettings& settings, const ffglqs::RenderTarget& maskTarget);

// Separable blur and smoothing of the mask: the fields' `maskTarget` into
// `maskBlurTarget` along x (`blur`, kBlurFS), then along y and mixed with the
// previous mask field into `maskFieldPair`, and the physics' signal of it
// into `signalPair` (`blurSmooth`, kBlurSmoothFS). amin is 1 when smoothing
// is off.
void RunMaskBlurPasses(ffglqs::Program& blur, ffglqs::Program& blurSmooth,
                       const ffglqs::ScreenQuad& quad, float amin, FieldTargets& fields);

// Mask and motion in one draw: the mask as RunMaskPass draws it, and the
// input picture against the previous motion field into `motionFieldPair`,
// through the fields' framebuffer of the mask target and that pair's next
// side. The program is kFullscreenVS with kMaskMotionFS.
struct MotionSettings {
  float sens = 0.5f;
  float decay = 0.9f;  // per frame, already scaled to the frame's step
};
void RunMaskMotionPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                       const FrameInput& input, const MaskSettings& mask,
                       const MotionSettings& motion, FieldTargets& fields);

// Physics: one step of the inertia field, reading this frame's mask field,
// its signal and last frame's (the sides of the fields' `signalPair`) and
// last frame's sides of the physics pairs, and writing in one draw the spring
// velocity and this frame's signal into `springPair` and the body velocity
// and the spring displacement into `physPair`. Then both pairs turn over
// together.
struct PhysicsSettings {
  float dt = 1.f / 60.f;  // this frame's step, in seconds
  float inertia = 1.f;    // how hard the body's acceleration pushes the spring
};
struct MaskSignal {
  const ffglqs::RenderTarget& now;
  const ffglqs::RenderTarget& before;
};
void RunPhysicsPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                    const ffglqs::RenderTarget& maskField, const MaskSignal& signal,
                    const PhysicsSettings& settings, PhysicsPairs& physics);

// The main program's limit of the inertial displacement, in 0..1 frame units
// (the 0.02 of fx/glsl/main_wrapper.glsl): times Inertia, the largest shift
// of the point a fragment looks at.
inline constexpr float kInertiaShiftLimit = 0.02f;
// Where the slope that the main program's rest dead zone gives the length of
// the displacement peaks (kInertiaRampSlope, at kInertiaPeak) and where it
// has come back to 1 (kInertiaFlat). The inertia texts map the length around
// them so that the dead zone never steepens the limited field, and get them,
// with kInertiaShiftLimit, as INERTIA_CAP, INERTIA_PEAK, INERTIA_FLAT and
// INERTIA_RAMP_SLOPE (InertiaPrelude).
inline constexpr float kInertiaPeak = 0.004f;
inline constexpr float kInertiaFlat = 0.007f;
inline constexpr float kInertiaRampSlope = 2.21f;

// Inertia low-pass and fold limit: the displacement of `physField` (the
// physics just written), low-passed round on screen and limited in slope so
// that the main program's shift of the picture by it times `inertia` never
// folds, into `inertiaTarget` (r, g; of the ride grid's size, like the
// scratch's targets). A figure of `maskField` (this frame's
// mask field) rides as one piece. The programs are kFullscreenVS with
// kInertiaReduceFS, kInertiaReduceFigureFS, kInertiaBlurXFS, kInertiaBlurYFS,
// the kInertiaLimitTapsFS in their order, kInertiaLimitSignedFS and
// kInertiaLimitFinalFS.
struct InertiaPrograms {
  ffglqs::Program& reduce;
  ffglqs::Program& reduceFigure;
  ffglqs::Program& blurX;
  ffglqs::Program& blurY;
  std::array<ffglqs::Program*, kInertiaLimitVariants> limit;
  ffglqs::Program& limitSigned;
  ffglqs::Program& limitFinal;
};
void RunInertiaPasses(const InertiaPrograms& programs,
                      const ffglqs::ScreenQuad& quad, const ffglqs::RenderTarget& physField,
                      const ffglqs::RenderTarget& maskField, float inertia,
                      const InertiaScratch& scratch, const ffglqs::RenderTarget& inertiaTarget);

// Blit: `source` into the host's framebuffer through the viewport that is set.
void RunBlitPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, GLuint source,
                 GLuint hostFramebuffer);

}  // namespace vyrfx
