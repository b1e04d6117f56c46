// The debris passes: one simulation step (four draws, one per state texture),
// the atlas update, the bins of the pieces each tile of the output needs, and
// the final drawing into the host's framebuffer. Each leaves every binding as
// it found it (unit 0 active, its units empty).
#pragma once

#include "debris/DebrisPresets.h"
#include "debris/DebrisTargets.h"
#include "plugin/GlScoped.h"
#include "plugin/Program.h"
#include "plugin/ScreenQuad.h"

namespace vyrfx {

// What the simulation reads besides the pieces' own state.
struct DebrisSimInputs {
  GLuint picture = 0;      // this frame's main pass; alpha is where pieces may break off
  GLuint physField = 0;    // rg: the body's velocity
  GLuint maskField = 0;    // r mask, g soft, b wide
  GLuint motionField = 0;  // r: motion trail; any texture when useMotion is false
  bool useMotion = false;
  float dt = 1.f / 60.f;
  float amount = 0.f;   // `Debris`
  float inertia = 1.f;  // `Inertia`
  float seed = 1.f;
  float aspect = 1.f;   // picture width / height
  float collide = 1.f;  // `Collide`, scales the preset's collision strength
  float ground = 1.f;   // `Ground`: above 0.5 there is a floor
};

// The step: reads the current side of the state, writes the other side.
void RunDebrisSimPasses(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                        const DebrisSimInputs& inputs, const DebrisPreset& preset,
                        const DebrisTargets& targets);

// The atlas: reads the state just written (the other side) and the current
// atlas, writes the other atlas. Newborn pieces take their patch of `picture`.
void RunDebrisAtlasPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, GLuint picture,
                        float aspect, const DebrisTargets& targets);

// What the drawing reads besides the current state, atlas and bins.
struct DebrisDrawInputs {
  GLuint picture = 0;  // fxTex
  float lastDt = 1.f / 60.f;
  float aspect = 1.f;
  float ptime = 0.f;
  int outputWidth = 1;  // the host's viewport, which the bins tile
  int outputHeight = 1;
};

// The bins: for each tile of the output, the pieces of the current state
// that can reach it, by the drawing's own reach test. With a query (an
// any-samples-passed query object), the pass is counted in it: no samples
// pass when no piece is alive.
void RunDebrisBinPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                      const DebrisDrawInputs& inputs, const DebrisPreset& preset,
                      const DebrisTargets& targets, GLuint anyAliveQuery = 0);

// Binds the drawing's textures (fxTex 0, atlasTex 1, s0Tex..s3Tex 2..5,
// binTex 6) and sends its uniforms to `program`, which must be current; the
// units are emptied again when it ends.
class DebrisDrawBinding {
 public:
  DebrisDrawBinding(ffglqs::Program& program, const DebrisDrawInputs& inputs,
                    const DebrisPreset& preset, const DebrisTargets& targets);
  DebrisDrawBinding(const DebrisDrawBinding&) = delete;
  DebrisDrawBinding& operator=(const DebrisDrawBinding&) = delete;

 private:
  ffglqs::ScopedSamplerUnit picture_;
  ffglqs::ScopedSamplerUnit atlas_;
  ffglqs::ScopedSamplerUnit s0_, s1_, s2_, s3_;
  ffglqs::ScopedSamplerUnit bins_;
};

// The drawing, with the screen quad, into the host's framebuffer through the
// host's viewport; the program writes every pixel of it. With the bin pass's
// query and the picture's target, the picture is copied in first and the
// drawing runs on the GPU only when the query saw a piece alive: with no
// piece, the drawing would give the picture itself, and a software renderer
// pays for its size even when its loops run zero times.
void RunDebrisDrawPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                       const DebrisDrawInputs& inputs, const DebrisPreset& preset,
                       const DebrisTargets& targets, GLuint hostFramebuffer,
                       const ffglqs::ViewportRect& hostViewport, GLuint anyAliveQuery = 0,
                       const ffglqs::RenderTarget* picture = nullptr);

}  // namespace vyrfx
