// The framework layer between the effect base and a concrete effect: the
// common parameters, the assembly of the main program and the per-frame pass
// pipeline around the effect's own drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debris/DebrisLayer.h"
#include "diag/PassTimes.h"
#include "diag/PerfLog.h"
#include "fx/FrameParams.h"
#include "fx/HostFrame.h"
#include "fx/PassPrograms.h"
#include "passes/FrameClock.h"
#include "passes/Passes.h"
#include "passes/RenderTargets.h"
#include "passes/Sizes.h"
#include "passes/TargetPool.h"
#include "plugin/Effect.h"
#include "plugin/GlScoped.h"
#include "plugin/Program.h"
#include "plugin/RegionQuads.h"
#include "plugin/RenderTarget.h"

namespace vyrfx {

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override;

  // Called once by the effect's constructor, after it declared its own
  // parameters: appends the common ones, sets every display name and hands
  // the main program text to the effect base.
  // defaultMaskKind: 0 person by alpha, 1 person by luma key, 2 full frame.
  void SetupFX(const std::string& effectSource, bool withStudio3D, int32_t autoMaterialPreset,
               int32_t defaultMaskKind);

  bool GenericInertia() const { return genericInertia; }

  // Read-only view of the pipeline's GPU objects, for tests and diagnostics.
  // Texture names are 0 for what does not exist.
  struct DebugView {
    PixelSize fieldSize;
    GLuint maskField = 0;    // current side of maskFieldPair
    GLuint motionField = 0;  // current side of motionFieldPair
    GLuint maskTarget = 0;
    GLuint physField = 0;    // current side of physPair
    GLuint springField = 0;  // current side of springPair
    GLuint inertiaField = 0;
    PixelSize inertiaSize;  // the ride grid's
    GLuint stabilised = 0;  // current side of stabilisedPair
    PixelSize stabilisedSize;
    bool stabiliseActive = false;
    GLuint scaledTarget = 0;  // the pooled target held
    PixelSize scaledSize;
    float frameDt = 0.f;
    float barsElapsed = 0.f;
    // The debris layer: current side of its state and atlas (0 while they
    // don't exist), the pooled picture held, and its bookkeeping.
    GLuint debrisState[kDebrisStateTextures] = {0, 0, 0, 0};
    GLuint debrisAtlas = 0;
    GLuint debrisPicture = 0;
    PixelSize debrisPictureSize;
    int debrisIndex = 0;
    int32_t debrisFrameCount = 0;
    float debrisPtime = 0.f;
    bool debrisFailed = false;  // its programs failed to compile
  };
  DebugView DebugTargets() const;

 protected:
  ffgl::FFResult setupGl() override;
  ffgl::FFResult render(const ffgl::ProcessOpenGL& frame) override;
  void cleanupGl() override;
  void abandonGl() override;

  // Hooks for derived effects, each called once per frame by render.
  // sendEffectUniforms: main program bound, framework uniforms set, just before it draws.
  virtual void sendEffectUniforms() {}
  // sendEffectUniformsTo: the light twin (lightText below) bound, after
  // sendEffectUniforms: the same uniforms of the effect's own again.
  virtual void sendEffectUniformsTo(ffglqs::Program& twin) { (void)twin; }
  // mainPassTexture: after sendEffectUniforms, a texture of the effect's own
  // that the main program samples on kEffectTextureUnit (0: none); bound there
  // for the draw and unbound after it.
  virtual GLuint mainPassTexture() const { return 0; }
  // The texture units of the main pass, each handed to the program under its
  // sampler's name.
  static constexpr GLuint kInputTextureUnit = 0;
  static constexpr GLuint kMaskFieldUnit = 1;
  static constexpr GLuint kMotionFieldUnit = 3;
  static constexpr GLuint kPhysFieldUnit = 5;
  static constexpr GLuint kEffectTextureUnit = 6;
  static constexpr GLuint kInertiaFieldUnit = 15;
  // afterMainDraw: right after the main program drew, still bound.
  virtual void afterMainDraw() {}
  // analyseFrame: after the field passes, before the main pass.
  virtual void analyseFrame() {}
  // mainPassParts: right after sendEffectUniforms, for an effect with a plain
  // text (plainText below). Fills `busy` with the rectangles of the main
  // pass (in its pixels, from the bottom left) where the effect's whole text
  // must draw, `light` with those where the text with FX_LIGHT defined draws
  // the same (with lightText; the whole text draws them otherwise) and
  // `plain` with the rest of it, where the text with FX_PLAIN defined draws
  // the same; false to draw the whole text everywhere.
  virtual bool mainPassParts(std::vector<ffglqs::PixelRect>& busy,
                             std::vector<ffglqs::PixelRect>& light,
                             std::vector<ffglqs::PixelRect>& plain) {
    (void)busy;
    (void)light;
    (void)plain;
    return false;
  }

  // The field textures this frame's field passes wrote (the ones effects sample
  // as maskField and motionField), for analyseFrame; null while they don't
  // exist. The field size is 0 x 0 while the field textures don't exist.
  const ffglqs::RenderTarget* CurrentMaskField() const;
  const ffglqs::RenderTarget* CurrentMotionField() const;
  int32_t FieldWidth() const;
  int32_t FieldHeight() const;
  // The program drawing the main pass (bound), for sendEffectUniforms.
  ffglqs::Program& MainPassProgram() { return drawingProgram ? *drawingProgram : GetProgram(); }
  // The `resolution` the main program draws with this frame, for sendEffectUniforms.
  // Before the first main pass, the host's viewport.
  Vec2 MainPassResolution() const;
  // How far, in main pass pixels along x and y, the framework's inertial
  // shift can move the point a fragment of the main program looks at this
  // frame: 0 while nothing shifts it.
  Vec2 MainPassShiftReach() const;

  // The value of a parameter read by name, or its fallback without one.
  float Value(const NamedParam& param) const { return ParamValueOr(param.name, param.fallback); }

  // Compiles a pass program from another fragment text from its next compile
  // on (null: its own again); a seam for tests that need a compile to fail.
  void ReplacePassFragment(Pass pass, const char* fragment) {
    passes.ReplaceFragment(pass, fragment);
  }

  // Configuration, fixed once construction is over.
  // The parameter that is the amount of every vol3D call in the effect's
  // source, if there is one (set before SetupFX): while it and Studio_3D are
  // off, the main pass draws from a program without either relief step.
  std::string volumeAmountParam;
  int32_t autoMaterialPreset = 0;
  bool motionFieldNeeded = false;
  bool genericInertia = false;
  // Set before SetupFX by an effect whose text draws something only in some
  // parts of the picture, and leaves it out where FX_PLAIN is defined: the
  // main pass then draws those parts with the whole text and the rest with
  // the plain one (mainPassParts says which is which). Cleared later, every
  // part draws whole.
  bool plainText = false;
  // Set with plainText by an effect whose text leaves out some of its drawing
  // where FX_LIGHT is defined, for the parts where that drawing cannot land
  // (mainPassParts' light ones).
  bool lightText = false;

 private:
  // What one frame's stages hand on to each other.
  struct FrameState {
    FrameInput picture;  // the host's texture, or its stabilised copy
    Vec2 fieldTexel;
    // The host's viewport, recorded when the frame began: asking GL again
    // could stall the host. Every pass restores it when it ends.
    ffglqs::ViewportRect hostViewport;
    float renderScale = 1.f;
    PixelSize working;  // the size the main pass draws at
    MaskSettings mask;
    bool person = true;  // the mask is the person, not the full frame
    float smoothKeep = 0.f;
    bool smoothing = false;
    float inertia = 0.f;  // the held drive of the spring
  };
  // Where the main pass draws: the debris layer's picture while the layer is
  // active, else the reduced-size target, else (null) the host's.
  struct MainTarget {
    const ffglqs::RenderTarget* offscreen = nullptr;
    bool debris = false;
  };

  // The stages of render, in their order.
  bool prepareFields();
  FrameState beginFrame(const ffgl::Texture& input);
  void stabiliseInput(const ffgl::Texture& input, FrameState& state);
  void runFieldPasses(FrameState& state);
  MainTarget chooseMainTarget(const FrameState& state, bool debrisOn);
  void drawMainPass(GLuint hostFramebuffer, const ffglqs::RenderTarget* offscreen,
                    const FrameState& state);
  void runDebris(const FrameState& state, int32_t presetRow, GLuint hostFramebuffer);

  // The debris layer ready at the working size, its picture from the pool,
  // and for drawing into an output of the host viewport's size.
  bool prepareDebris(PixelSize working, PixelSize output);
  // The program the main pass draws with this frame: the main one, or the
  // one without relief while the relief is off.
  ffglqs::Program& MainProgramForRelief(bool reliefOn);
  // The framework's uniforms of the main pass, its program bound.
  void sendFrameworkUniforms(ffglqs::Program& program, bool intoHost, const FrameState& state);

  // Every pass program, compiled and released by the declaration table.
  PassPrograms passes;
  // The main text once more with the relief compiled out (the 3D step, and
  // vol3D when the effect names its amount), and its program: drawn while
  // they are off. A software renderer runs both sides of a branch, so
  // leaving the steps out is the only way they cost nothing there.
  std::string flatMainText;
  ffglqs::Program flatProgram;
  ffglqs::Program* drawingProgram = nullptr;
  // A twin of the main and the flat program: their texts with one define
  // more (FX_PLAIN, FX_LIGHT), for the parts of the main pass where it draws
  // the same; no text when the effect has none.
  struct Twin {
    std::string mainText, flatText;
    ffglqs::Program main, flat;
  };
  Twin plainTwin, lightTwin;
  // What draws the main pass in parts with them.
  ffglqs::RegionQuads mainParts;
  std::vector<ffglqs::PixelRect> busyParts, lightParts, plainParts;
  // The twin of the program the main pass draws with, if it has one and the
  // effect's flag for it (plainText, lightText) is still set.
  ffglqs::Program* twinOf(Twin& twin, bool flag, const ffglqs::Program& program);
  // Draws the main pass with `program` (bound, every uniform sent), in parts
  // where the effect has them.
  void drawMainGeometry(ffglqs::Program& program, bool intoHost, const FrameState& state);

  // The targets of the passes, each kind with its own Release; a new layer's
  // targets come as one more such member, released in cleanupGl.
  FieldTargets fields;
  PingPongPair stabilisedPair;
  bool stabiliseActive = false;
  TargetPool::Ref scaledTarget;
  DebrisLayer debris;
  TargetPool::Ref debrisPicture;
  diag::PassTimesClaim passTimesClaim;

  FrameClock frameClock;
  BarClock barClock;
  Vec2 mainPassResolution;
  ContextLimits contextLimits;

  diag::PerfInstance perf;
};

}  // namespace vyrfx
