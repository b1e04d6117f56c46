/*
 * Runs the GPU side of one debris step as full-screen draws that pass their results on through the
 * textures of DebrisTargets. The simulation and the atlas pass read the current side and write the
 * next one, so they come before the caller's Flip(). The bin and draw passes read the current side
 * and belong after it, where they see the step just made. The bin pass also fills the query on
 * which the draw pass makes its drawing conditional.
 */
#include "debris/DebrisPasses.h"

#include "plugin/GlScoped.h"
#include "plugin/PassScope.h"

namespace vyrfx {
namespace {

// Sampler units of the simulation; s3Tex comes after the fields.
enum SimUnit : GLuint {
  // Each value serves twice, as the texture unit bound and as the number given to the sampler
  // uniform, so both stay in agreement.
  kSimPicture = 0,
  kSimS0 = 1,
  kSimS1 = 2,
  kSimS2 = 3,
  kSimPhys = 4,
  kSimField = 5,
  kSimMotion = 6,
  kSimS3 = 7,
};

// Sends the preset values that the simulation takes unchanged. mCollide is absent because the
// caller scales it first. The program must be current, hence the call inside the pass scope.
void SetSimPreset(ffglqs::Program& program, const DebrisPreset& preset) {
  program.Set("mG", preset.mG);
  program.Set("mTau", preset.mTau);
  program.Set("mInherit", preset.mInherit);
  program.Set("mPop", preset.mPop);
  program.Set("mSpin", preset.mSpin);
  program.Set("mLife", preset.mLife);
  program.Set("mSizeMin", preset.mSizeMin);
  program.Set("mSizeMax", preset.mSizeMax);
  program.Set("mSpawn", preset.mSpawn);
  program.Set("mDrip", preset.mDrip);
  program.Set("mTurb", preset.mTurb);
  program.Set("mSizeBy", preset.mSizeBy);
  program.Set("mRest", preset.mRest);
  program.Set("mFric", preset.mFric);
}

}  // namespace

// Draws once per state texture with the same program, which learns from `stage` which one it is
// writing. The inputs are bound once, outside the loop, since they are the same for every stage.
void RunDebrisSimPasses(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                        const DebrisSimInputs& inputs, const DebrisPreset& preset,
                        const DebrisTargets& targets) {
  // Every stage reads the current side; none writes what another reads.
  ffglqs::ScopedSamplerUnit picture(kSimPicture, inputs.picture);
  ffglqs::ScopedSamplerUnit s0(kSimS0, targets.CurrentState(0).Texture());
  ffglqs::ScopedSamplerUnit s1(kSimS1, targets.CurrentState(1).Texture());
  ffglqs::ScopedSamplerUnit s2(kSimS2, targets.CurrentState(2).Texture());
  ffglqs::ScopedSamplerUnit s3(kSimS3, targets.CurrentState(3).Texture());
  ffglqs::ScopedSamplerUnit phys(kSimPhys, inputs.physField);
  ffglqs::ScopedSamplerUnit field(kSimField, inputs.maskField);
  // Without motion the mask field fills this unit, so the sampler still has a texture from this
  // frame behind it, and useMotion = 0 tells the program which case it has.
  ffglqs::ScopedSamplerUnit motion(kSimMotion,
                                   inputs.useMotion ? inputs.motionField : inputs.maskField);
  for (int stage = 0; stage < kDebrisStateTextures; ++stage) {
    // Target and `stage` must go together: the draw with stage 2 fills the next side of state
    // texture 2.
    ffglqs::PassScope pass(targets.NextState(stage), program);
    program.Set("fxTex", static_cast<int>(kSimPicture));
    program.Set("s0Tex", static_cast<int>(kSimS0));
    program.Set("s1Tex", static_cast<int>(kSimS1));
    program.Set("s2Tex", static_cast<int>(kSimS2));
    program.Set("s3Tex", static_cast<int>(kSimS3));
    program.Set("physTex", static_cast<int>(kSimPhys));
    program.Set("fieldTex", static_cast<int>(kSimField));
    program.Set("motionTex", static_cast<int>(kSimMotion));
    program.Set("useMotion", inputs.useMotion ? 1.f : 0.f);
    program.Set("dt", inputs.dt);
    program.Set("amount", inputs.amount);
    program.Set("inertia", inputs.inertia);
    program.Set("seed", inputs.seed);
    program.Set("stage", static_cast<float>(stage));
    program.Set("aspect", inputs.aspect);
    // The frame's value scales the material's own: a preset strength of 0.6 with collide at 0.5
    // gives 0.3, and collide at 0 turns the strength to 0 for every material.
    program.Set("mCollide", preset.mCollide * inputs.collide);
    program.Set("mFloor", inputs.ground);
    SetSimPreset(program, preset);
    quad.Draw();
  }
}

void RunDebrisAtlasPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad, GLuint picture,
                        float aspect, const DebrisTargets& targets) {
  ffglqs::ScopedSamplerUnit fxTex(0, picture);
  ffglqs::ScopedSamplerUnit previous(1, targets.CurrentAtlas().Texture());
  // The next side, because the sides have not been turned over yet: it holds the positions of this
  // step, while the current side is still one step behind. Run after the flip, this would read the
  // older state.
  ffglqs::ScopedSamplerUnit s0(2, targets.NextState(0).Texture());
  ffglqs::ScopedSamplerUnit s2(3, targets.NextState(2).Texture());
  ffglqs::PassScope pass(targets.NextAtlas(), program);
  program.Set("fxTex", 0);
  program.Set("prevAtlas", 1);
  program.Set("s0Tex", 2);
  program.Set("s2Tex", 3);
  program.Set("aspect", aspect);
  quad.Draw();
}

void RunDebrisBinPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                      const DebrisDrawInputs& inputs, const DebrisPreset& preset,
                      const DebrisTargets& targets, GLuint anyAliveQuery) {
  // These units are numbered from 0, unlike those of the simulation, so the sampler numbers below
  // follow this order.
  ffglqs::ScopedSamplerUnit s0(0, targets.CurrentState(0).Texture());
  ffglqs::ScopedSamplerUnit s1(1, targets.CurrentState(1).Texture());
  ffglqs::ScopedSamplerUnit s2(2, targets.CurrentState(2).Texture());
  ffglqs::ScopedSamplerUnit s3(3, targets.CurrentState(3).Texture());
  ffglqs::PassScope pass(targets.Bins(), program);
  program.Set("s0Tex", 0);
  program.Set("s1Tex", 1);
  program.Set("s2Tex", 2);
  program.Set("s3Tex", 3);
  program.Set("aspect", inputs.aspect);
  program.Set("lastDt", inputs.lastDt);
  program.Set("mStretch", preset.mStretch);
  program.Set("mExpand", preset.mExpand);
  program.Set("mFlutA", preset.mFlutA);
  program.Set("outSize", static_cast<float>(inputs.outputWidth),
              static_cast<float>(inputs.outputHeight));
  // The query encloses just this one draw, so nothing else can count as a living piece. Without a
  // query name the pass draws uncounted, as 0 is not a valid name to begin.
  if (anyAliveQuery != 0) glBeginQuery(GL_ANY_SAMPLES_PASSED, anyAliveQuery);
  quad.Draw();
  if (anyAliveQuery != 0) glEndQuery(GL_ANY_SAMPLES_PASSED);
}

DebrisDrawBinding::DebrisDrawBinding(ffglqs::Program& program, const DebrisDrawInputs& inputs,
                                     const DebrisPreset& preset, const DebrisTargets& targets)
    : picture_(0, inputs.picture),
      atlas_(1, targets.CurrentAtlas().Texture()),
      s0_(2, targets.CurrentState(0).Texture()),
      s1_(3, targets.CurrentState(1).Texture()),
      s2_(4, targets.CurrentState(2).Texture()),
      s3_(5, targets.CurrentState(3).Texture()),
      bins_(6, targets.Bins().Texture()) {
  // Sampler numbers repeat the units of the initializer list above; a change to one needs the same
  // change in the other.
  program.Set("fxTex", 0);
  program.Set("atlasTex", 1);
  program.Set("s0Tex", 2);
  program.Set("s1Tex", 3);
  program.Set("s2Tex", 4);
  program.Set("s3Tex", 5);
  program.Set("binTex", 6);
  // Must be the size the bin pass was given, or the tiles looked up here would not be the tiles
  // filled there.
  program.Set("outSize", static_cast<float>(inputs.outputWidth),
              static_cast<float>(inputs.outputHeight));
  program.Set("lastDt", inputs.lastDt);
  program.Set("aspect", inputs.aspect);
  program.Set("ptime", inputs.ptime);
  program.Set("mLife", preset.mLife);
  program.Set("mStretch", preset.mStretch);
  program.Set("mExpand", preset.mExpand);
  program.Set("mTwinkle", preset.mTwinkle);
  program.Set("mAdditive", preset.mAdditive);
  program.Set("mQuant", preset.mQuant);
  program.Set("mFlutA", preset.mFlutA);
  program.Set("mFlutW", preset.mFlutW);
  program.Set("mShape", static_cast<int>(preset.mShape));
}

void RunDebrisDrawPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                       const DebrisDrawInputs& inputs, const DebrisPreset& preset,
                       const DebrisTargets& targets, GLuint hostFramebuffer,
                       const ffglqs::ViewportRect& hostViewport, GLuint anyAliveQuery,
                       const ffglqs::RenderTarget* picture) {
  // Keeps the host's framebuffer as the target for both the copy and the drawing.
  ffglqs::ScopedFramebuffer host(hostFramebuffer);
  // Both are needed, the query to decide and the picture to show when the drawing is skipped. If
  // either is missing, the drawing runs unconditionally.
  const bool conditional = anyAliveQuery != 0 && picture != nullptr;
  if (conditional) {
    // The picture as the drawing gives it with no piece: the same texels
    // at the same size, filtered as the drawing samples them otherwise.
    // (The main pass writes colour at most alpha, as the drawing clamps.)
    const bool sameSize = picture->Width() == hostViewport.width && picture->Height() == hostViewport.height;
    // Moves the read binding alone; the host's framebuffer stays the one written to.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture->Framebuffer());
    // A blit ignores the viewport and takes corners instead of sizes, so the offset is added by
    // hand: x 100 and width 1280 span 100 to 1380.
    glBlitFramebuffer(0, 0, picture->Width(), picture->Height(), hostViewport.x, hostViewport.y,
                      hostViewport.x + hostViewport.width, hostViewport.y + hostViewport.height,
                      GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, hostFramebuffer);
    // Begun after the copy, so the picture is in place whatever the query says. GL_QUERY_WAIT
    // holds the drawing back until the count is known; without waiting, the GPU could draw even
    // with no piece alive.
    glBeginConditionalRender(anyAliveQuery, GL_QUERY_WAIT);
  }
  {
    ffglqs::ScopedViewport viewport(hostViewport, ffglqs::ViewportRect::Current());
    // Has to precede the binding, whose constructor sends uniforms to the current program.
    ffglqs::ScopedProgram bound(program.Id());
    DebrisDrawBinding binding(program, inputs, preset, targets);
    quad.Draw();
  }
  // Ending a conditional render that was never begun is a GL error, hence the same test as at the
  // start.
  if (conditional) glEndConditionalRender();
}

}  // namespace vyrfx
