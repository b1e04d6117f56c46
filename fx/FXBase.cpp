#include "fx/FXBase.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "debris/DebrisPresets.h"
#include "diag/PassTimes.h"
#include "fx/FrameParams.h"
#include "fx/HostFrame.h"
#include "fx/ShaderAssembly.h"
#include "plugin/Gl.h"
#include "plugin/GlScoped.h"

namespace vyrfx {

FXBase::FXBase() : ffglqs::Effect(false) {
  SetMinInputs(1);
  SetMaxInputs(1);
}

FXBase::~FXBase() = default;

void FXBase::SetupFX(const std::string& effectSource, bool withStudio3D,
                     int32_t autoMaterialPresetArg, int32_t defaultMaskKind) {
  autoMaterialPreset = std::clamp(autoMaterialPresetArg, 0, kDebrisPresetCount - 1);
  const std::string source = effectSource;
  genericInertia = SourceWantsGenericInertia(source);

  using namespace param;
  if (withStudio3D) AddRangeParam(kStudio3D.Name(), kStudio3D.fallback, 0.f, 1.f);
  AddRangeParam(kDebris.Name(), kDebrisDefault, 0.f, 1.f);
  AddRangeParam(kCollide.Name(), kCollide.fallback, 0.f, 1.f);
  AddRangeParam(kGround.Name(), kGround.fallback, 0.f, 1.f);
  AddOptionParam(kMaterial.Name(), DebrisMaterialOptionLabels(),
                 static_cast<uint32_t>(kMaterial.fallback));
  AddRangeParam(kEdgeSmooth.Name(), kEdgeSmooth.fallback, 0.f, 1.f);
  AddRangeParam(kInertia.Name(), kInertia.fallback, 0.f, 2.f);
  AddOptionParam(kScope.Name(), {"Full Frame", "Person"}, defaultMaskKind == 2 ? 0 : 1);
  AddOptionParam(kMaskSource.Name(), {"Alpha (VyrAlpha)", "Luma Key"},
                 defaultMaskKind == 1 ? 1 : 0);
  AddRangeParam(kLumaKey.Name(), kLumaKey.fallback, 0.f, 1.f);
  AddOptionParam(kRenderScale.Name(), {"Auto", "Full", "75%", "50%"},
                 static_cast<uint32_t>(kRenderScale.fallback));

  for (const auto& param : GetParams()) {
    std::string display = param->GetName();
    std::replace(display.begin(), display.end(), '_', ' ');
    param->SetDisplayName(std::move(display));
  }

  const std::string mainText = AssembleMainText(source, genericInertia, withStudio3D);
  SetFragmentShader(mainText);
  if (withStudio3D) {
    flatMainText = AssembleMainText(source, genericInertia, false);
    if (!volumeAmountParam.empty()) flatMainText = "#define FX_FLAT_VOLUME 1\n" + flatMainText;
  }
  const auto makeTwin = [&](Twin& twin, const std::string& define) {
    twin.mainText = define + mainText;
    if (!flatMainText.empty()) twin.flatText = define + flatMainText;
  };
  if (plainText) makeTwin(plainTwin, "#define FX_PLAIN 1\n");
  if (plainText && lightText) makeTwin(lightTwin, "#define FX_LIGHT 1\n");
}

// ---------------------------------------------------------------- GL setup

ffgl::FFResult FXBase::setupGl() {
  // Programs only: targets depend on sizes that the first frame brings.
  contextLimits = ContextLimits::Query();
  passTimesClaim.Take();
  if (!passes.Setup({motionFieldNeeded, genericInertia})) return ffgl::kFail;
  // Same text but for the 3D step: it compiles whenever the main text did.
  if (!flatMainText.empty() &&
      !flatProgram.Compile(ffglqs::kEffectVertexShader, BuildFragmentText(flatMainText),
                           "effect without relief"))
    return ffgl::kFail;
  // The twins; without them (or the quads) every part draws whole.
  const auto compile = [this](ffglqs::Program& program, const std::string& text,
                              const std::string& name) {
    return text.empty() ||
           program.Compile(ffglqs::kEffectVertexShader, BuildFragmentText(text), name.c_str());
  };
  const auto compileTwin = [&](Twin& twin, const std::string& parts) {
    return compile(twin.main, twin.mainText, "effect, " + parts) &&
           compile(twin.flat, twin.flatText, "effect without relief, " + parts);
  };
  if (!compileTwin(plainTwin, "plain parts") || !compileTwin(lightTwin, "light parts") ||
      (!plainTwin.mainText.empty() && !mainParts.Initialise()))
    return ffgl::kFail;
  return ffgl::kSuccess;
}

bool FXBase::prepareDebris(PixelSize working, PixelSize output) {
  return debris.Prepare(
      working.width, working.height, output.width, output.height,
      [this] { return passes.EnsureGroup(PassGroup::kDebris); },
      [this](int width, int height) {
        return TargetPool::Shared().Acquire(debrisPicture, width, height);
      });
}

// ---------------------------------------------------------------- one frame

namespace {

// Option values arrive as floats; a value that is not a number selects the first.
float RoundedOption(float value) { return std::isfinite(value) ? std::round(value) : 0.f; }

// Hosts do not keep parameters in range. A value that is not a number takes
// the default; beyond the declared 0..2 the spring's velocity would overflow
// the half floats it is stored in and never come back to rest.
float InertiaDriveOf(float inertia) {
  return std::isfinite(inertia) ? std::clamp(inertia, 0.f, 2.f) : 1.f;
}

}  // namespace

ffgl::FFResult FXBase::render(const ffgl::ProcessOpenGL& frame) {
  const ffgl::Texture* const input = UsableInput(frame, contextLimits);
  if (input == nullptr || !UsableHostFramebuffer(frame.HostFBO, contextLimits) || !prepareFields())
    return ffgl::kFail;
  FrameState state = beginFrame(*input);

  diag::PassTimesFrame timing;
  timing.Begin(diag::kStageStab);
  stabiliseInput(*input, state);

  timing.Begin(diag::kStageFields);
  runFieldPasses(state);
  analyseFrame();

  // Timing stages with no pass of their own.
  timing.Begin(diag::kStageHist);
  timing.Begin(diag::kStagePre);
  timing.Begin(diag::kStageState);

  timing.Begin(diag::kStageMain);
  const DebrisChoice debrisChoice =
      ChooseDebris(Value(param::kMaterial), Value(param::kDebris), autoMaterialPreset);
  const MainTarget main = chooseMainTarget(state, debrisChoice.on);
  drawMainPass(frame.HostFBO, main.offscreen, state);

  // Back in the host's viewport, which the main pass restored.
  timing.Begin(diag::kStageBlit);
  if (main.offscreen != nullptr && !main.debris)
    RunBlitPass(passes[Pass::kBlit], GetQuad(), main.offscreen->Texture(), frame.HostFBO);

  timing.Begin(diag::kStageDebris);
  if (main.debris) runDebris(state, debrisChoice.row, frame.HostFBO);

  timing.Collect();
  diag::perfFrameEnd(perf, state.hostViewport.width, state.hostViewport.height,
                     state.renderScale);
  return ffgl::kSuccess;
}

// The field targets at the field size of the host's viewport.
bool FXBase::prepareFields() {
  const ffgl::Viewport& hostView = GetViewport();
  const PixelSize fieldSize = FieldSizeFor(static_cast<int>(hostView.width),
                                           static_cast<int>(hostView.height),
                                           contextLimits.maxTextureSide);
  switch (fields.Ensure(fieldSize, motionFieldNeeded, genericInertia)) {
    case FieldTargets::Result::Failed:
      return false;
    case FieldTargets::Result::Remade:
      // New fields hold no history, so the physics starts its clock afresh.
      frameClock.Forget();
      return true;
    case FieldTargets::Result::Ready:
      return true;
  }
  return false;
}

// The input picture, where the mask comes from, the frame's viewport and
// working size; the frame's timing begins.
FXBase::FrameState FXBase::beginFrame(const ffgl::Texture& input) {
  FrameState state;
  state.picture = {input.Handle,
                   {static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                    static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight)}};
  state.fieldTexel = FieldTexelOf(fields.Size());
  state.person = Value(param::kScope) >= 0.5f;
  state.mask.maskMode = state.person ? RoundedOption(Value(param::kMaskSource)) : 2.f;
  state.mask.lumaKey = Value(param::kLumaKey);
  state.hostViewport = ffglqs::ViewportRect::Current();
  diag::perfFrameBegin(perf);
  state.renderScale = RenderScaleFor(Value(param::kRenderScale), state.hostViewport.width,
                                     state.hostViewport.height);
  state.working =
      WorkingSizeFor(state.hostViewport.width, state.hostViewport.height, state.renderScale);
  const float edgeSmooth = Value(param::kEdgeSmooth);
  state.smoothKeep = SmoothKeepFor(edgeSmooth, frameClock.FrameDt());
  state.smoothing = edgeSmooth > 0.001f;
  return state;
}

// Stabilisation of the person's input picture while the edges are smoothed.
void FXBase::stabiliseInput(const ffgl::Texture& input, FrameState& state) {
  const bool stabilise = state.person && state.smoothing;
  if (stabilise && !stabiliseActive) stabilisedPair.RestartWarmUp();
  stabiliseActive = stabilise;
  if (!stabilise) return;
  const PixelSize size =
      StabilisedSizeFor(static_cast<int>(input.HardwareWidth),
                        static_cast<int>(input.HardwareHeight), state.renderScale, state.working);
  const bool scaled = size.width != static_cast<int>(input.HardwareWidth) ||
                      size.height != static_cast<int>(input.HardwareHeight);
  // Without the scaled program the picture goes unstabilised this frame.
  if (scaled && !passes.EnsureGroup(PassGroup::kBlit)) return;
  if (stabilisedPair.Ensure(size, GL_RGBA8)) {
    RunStabilisePass(passes[scaled ? Pass::kStabiliseScaled : Pass::kStabilise], GetQuad(),
                     input.Handle, 1.f - state.smoothKeep, stabilisedPair);
    state.picture.texture = stabilisedPair.Current().Texture();
  }
}

// Mask (with motion), blur and smoothing, then the frame clock and the
// physics; the mask smoothing and the motion trail step with last frame's
// time.
void FXBase::runFieldPasses(FrameState& state) {
  // The motion field, when it is made, in the mask's draw: both read the
  // same taps of the picture, and neither reads the other.
  if (motionFieldNeeded) {
    MotionSettings motion;
    motion.sens = Value(param::kMotionSens);
    motion.decay = MotionDecayFor(Value(param::kMotionDecay), frameClock.FrameDt());
    RunMaskMotionPass(passes[Pass::kMaskMotion], GetQuad(), state.picture, state.mask, motion,
                      fields);
  } else {
    RunMaskPass(passes[Pass::kMask], GetQuad(), state.picture, state.mask, fields.maskTarget);
  }
  RunMaskBlurPasses(passes[Pass::kBlur], passes[Pass::kBlurSmooth], GetQuad(),
                    state.smoothing ? 1.f - state.smoothKeep : 1.f, fields);
  frameClock.Advance(GetHostTime());
  // The physics runs every frame, used or not, so that its history is sound
  // the moment an effect or the debris layer starts to read it.
  PhysicsSettings physics;
  physics.dt = frameClock.FrameDt();
  physics.inertia = InertiaDriveOf(Value(param::kInertia));
  RunPhysicsPass(passes[Pass::kPhysics], GetQuad(), fields.maskFieldPair.Current(),
                 {fields.CurrentSignal(), fields.PreviousSignal()}, physics, fields.physics);
  state.inertia = physics.inertia;
  // The displacement the main program applies, low-passed and kept from
  // folding the picture once for the whole frame, at every output size.
  if (genericInertia && physics.inertia > 0.f && fields.inertiaTarget.Exists()) {
    RunInertiaPasses({passes[Pass::kInertiaReduce], passes[Pass::kInertiaReduceFigure],
                      passes[Pass::kInertiaBlurX], passes[Pass::kInertiaBlurY],
                      {&passes[Pass::kInertiaLimit3], &passes[Pass::kInertiaLimit4],
                       &passes[Pass::kInertiaLimit5], &passes[Pass::kInertiaLimit6],
                       &passes[Pass::kInertiaLimit7]},
                      passes[Pass::kInertiaLimitSigned], passes[Pass::kInertiaLimitFinal]},
                     GetQuad(), fields.physics.CurrentPhys(), fields.maskFieldPair.Current(),
                     physics.inertia, fields.inertiaScratch, fields.inertiaTarget);
  }
}

FXBase::MainTarget FXBase::chooseMainTarget(const FrameState& state, bool debrisOn) {
  MainTarget main;
  main.debris = debrisOn && prepareDebris(state.working, {state.hostViewport.width,
                                                         state.hostViewport.height});
  if (main.debris) {
    main.offscreen = debris.Picture();
  } else if (IsReducedScale(state.renderScale) && passes.EnsureGroup(PassGroup::kBlit)) {
    main.offscreen =
        TargetPool::Shared().Acquire(scaledTarget, state.working.width, state.working.height);
  }
  return main;
}

void FXBase::drawMainPass(GLuint hostFramebuffer, const ffglqs::RenderTarget* offscreen,
                          const FrameState& state) {
  const bool intoHost = offscreen == nullptr;
  ffglqs::ScopedFramebuffer target(intoHost ? hostFramebuffer : offscreen->Framebuffer());
  ffglqs::ScopedViewport viewport(
      intoHost ? state.hostViewport
               : ffglqs::ViewportRect{0, 0, state.working.width, state.working.height},
      ffglqs::ViewportRect::Current());
  if (!intoHost) {
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Relief off, tested as the main text tests it (3D above 0.001; volume not
  // at most 0.001, which a NaN is not): the text without it draws the same.
  const bool volumeOn =
      !volumeAmountParam.empty() && !(ParamValueOr(volumeAmountParam, 0.f) <= 0.001f);
  ffglqs::Program& program =
      MainProgramForRelief(Value(param::kStudio3D) > 0.001f || volumeOn);
  drawingProgram = &program;
  ffglqs::ScopedProgram bound(program.Id());
  if (&program == &flatProgram) {
    // The effect base sent its uniforms to the main program only.
    SendDefaultUniforms(flatProgram);
    SendParams(flatProgram);
  }
  ffglqs::ScopedSamplerUnit inputUnit(kInputTextureUnit, state.picture.texture);
  ffglqs::ScopedSamplerUnit maskUnit(kMaskFieldUnit, fields.maskFieldPair.Current().Texture());
  ffglqs::ScopedSamplerUnit physUnit(kPhysFieldUnit, fields.physics.CurrentPhys().Texture());
  std::optional<ffglqs::ScopedSamplerUnit> motionUnit;
  if (motionFieldNeeded)
    motionUnit.emplace(kMotionFieldUnit, fields.motionFieldPair.Current().Texture());
  std::optional<ffglqs::ScopedSamplerUnit> inertiaUnit;
  if (genericInertia) inertiaUnit.emplace(kInertiaFieldUnit, fields.inertiaTarget.Texture());
  sendFrameworkUniforms(program, intoHost, state);

  sendEffectUniforms();
  std::optional<ffglqs::ScopedSamplerUnit> effectUnit;
  if (const GLuint texture = mainPassTexture()) effectUnit.emplace(kEffectTextureUnit, texture);
  drawMainGeometry(program, intoHost, state);
  afterMainDraw();
  drawingProgram = nullptr;
}

// Where the effect's drawing is only in some parts of the picture, those
// parts are drawn with its whole program and the rest with the plain twin,
// which leaves that drawing out. A software renderer runs every instruction
// of a loop at least once even for no turn of it, and both sides of every
// branch, so the whole program everywhere would cost as much as if every
// part had something to draw.
void FXBase::drawMainGeometry(ffglqs::Program& program, bool intoHost, const FrameState& state) {
  ffglqs::Program* const plain = twinOf(plainTwin, plainText, program);
  busyParts.clear();
  lightParts.clear();
  plainParts.clear();
  if (plain == nullptr || !mainPassParts(busyParts, lightParts, plainParts) ||
      plainParts.empty()) {
    GetQuad().Draw();
    return;
  }
  // With no busy or light part the twin draws the whole quad, and nothing
  // goes up. All parts are drawn into the host's framebuffer one after
  // another, and nothing reads it in between: the renderer draws them as one.
  const bool split = !busyParts.empty() || !lightParts.empty();
  if (split) {
    mainParts.Upload({&busyParts, &lightParts, &plainParts},
                     static_cast<int>(mainPassResolution.x),
                     static_cast<int>(mainPassResolution.y));
    mainParts.Draw(0);
  }
  // A twin reads every uniform of the whole program; the plain one none of
  // the effect's own.
  const auto bindTwin = [&](ffglqs::Program& twin) {
    SendDefaultUniforms(twin);
    SendParams(twin);
    sendFrameworkUniforms(twin, intoHost, state);
  };
  if (!lightParts.empty()) {
    ffglqs::Program* const light = twinOf(lightTwin, lightText, program);
    std::optional<ffglqs::ScopedProgram> lightBound;
    if (light != nullptr) {
      lightBound.emplace(light->Id());
      bindTwin(*light);
      sendEffectUniformsTo(*light);
    }
    mainParts.Draw(1);
  }
  ffglqs::ScopedProgram plainBound(plain->Id());
  bindTwin(*plain);
  if (split)
    mainParts.Draw(2);
  else
    GetQuad().Draw();
}

ffglqs::Program* FXBase::twinOf(Twin& twin, bool flag, const ffglqs::Program& program) {
  if (!flag) return nullptr;
  ffglqs::Program& of = &program == &flatProgram ? twin.flat : twin.main;
  return of.IsValid() ? &of : nullptr;
}

void FXBase::sendFrameworkUniforms(ffglqs::Program& program, bool intoHost,
                                   const FrameState& state) {
  program.Set("inputTexture", static_cast<int>(kInputTextureUnit));
  program.Set("maxUV", state.picture.maxUV.x, state.picture.maxUV.y);
  program.Set("fieldTexel", state.fieldTexel.x, state.fieldTexel.y);
  const ffgl::Viewport& hostView = GetViewport();
  mainPassResolution = intoHost ? Vec2{static_cast<float>(hostView.width),
                                       static_cast<float>(hostView.height)}
                                : Vec2{static_cast<float>(state.working.width),
                                       static_cast<float>(state.working.height)};
  if (!intoHost) program.Set("resolution", mainPassResolution.x, mainPassResolution.y);
  program.Set("maskField", static_cast<int>(kMaskFieldUnit));
  // The wrapper gates and scales the displacement with the same held value
  // that drives the spring, not with the raw one the host sent.
  program.Set(param::kInertia.name, InertiaDriveOf(Value(param::kInertia)));
  program.Set("beatClock", barClock.Advance(GetBarPhase()));
  if (motionFieldNeeded) program.Set("motionField", static_cast<int>(kMotionFieldUnit));
  program.Set("physField", static_cast<int>(kPhysFieldUnit));
  if (genericInertia) program.Set("inertiaField", static_cast<int>(kInertiaFieldUnit));
}

// The pieces' step, then the picture with them into the host.
void FXBase::runDebris(const FrameState& state, int32_t presetRow, GLuint hostFramebuffer) {
  DebrisFrame debrisFrame;
  debrisFrame.physField = fields.physics.CurrentPhys().Texture();
  debrisFrame.maskField = fields.maskFieldPair.Current().Texture();
  debrisFrame.useMotion = motionFieldNeeded;
  debrisFrame.motionField =
      motionFieldNeeded ? fields.motionFieldPair.Current().Texture() : debrisFrame.maskField;
  debrisFrame.dt = frameClock.FrameDt();
  debrisFrame.amount = Value(param::kDebris);
  debrisFrame.inertia = state.inertia;
  debrisFrame.collide = Value(param::kCollide);
  debrisFrame.ground = Value(param::kGround);
  debrisFrame.presetRow = presetRow;
  const DebrisPrograms programs{passes[Pass::kDebrisSim], passes[Pass::kDebrisAtlas],
                                passes[Pass::kDebrisBin], passes[Pass::kDebrisRender]};
  debris.Run(programs, GetQuad(), debrisFrame, hostFramebuffer, state.hostViewport);
}

Vec2 FXBase::MainPassShiftReach() const {
  if (!genericInertia) return {0.f, 0.f};
  // The wrapper's limit of the displacement, in 0..1 frame units, times the
  // held drive it scales it with.
  const float reach = kInertiaShiftLimit * InertiaDriveOf(Value(param::kInertia));
  const Vec2 size = MainPassResolution();
  return {reach * size.x, reach * size.y};
}

Vec2 FXBase::MainPassResolution() const {
  if (mainPassResolution.y > 0.f) return mainPassResolution;
  const ffgl::Viewport& view = GetViewport();
  return {static_cast<float>(view.width), static_cast<float>(view.height)};
}

ffglqs::Program& FXBase::MainProgramForRelief(bool reliefOn) {
  return reliefOn || !flatProgram.IsValid() ? GetProgram() : flatProgram;
}

void FXBase::cleanupGl() {
  passes.Release();
  flatProgram.Release();
  for (Twin* twin : {&plainTwin, &lightTwin}) {
    twin->main.Release();
    twin->flat.Release();
  }
  mainParts.Release();
  fields.Release();
  stabilisedPair.Release();
  stabiliseActive = false;
  TargetPool::Shared().Drop(scaledTarget);
  debris.Release();
  TargetPool::Shared().Drop(debrisPicture);
  frameClock.Reset();
  barClock.Reset();
  diag::perfRelease(perf);
  passTimesClaim.Release(true);
}

void FXBase::abandonGl() {
  // The shared targets are counted by holder: dropped from another context,
  // the last holder's target is left to its own context.
  TargetPool::Shared().Drop(scaledTarget);
  TargetPool::Shared().Drop(debrisPicture);
  passTimesClaim.Release(false);
}

FXBase::DebugView FXBase::DebugTargets() const {
  DebugView view;
  view.fieldSize = fields.Size();
  if (view.fieldSize.height > 0) {
    view.maskField = fields.maskFieldPair.Current().Texture();
    view.motionField = fields.motionFieldPair.Current().Texture();
    view.maskTarget = fields.maskTarget.Texture();
    view.physField = fields.physics.CurrentPhys().Texture();
    view.springField = fields.physics.CurrentSpring().Texture();
    view.inertiaField = fields.inertiaTarget.Texture();
    view.inertiaSize = {fields.inertiaTarget.Width(), fields.inertiaTarget.Height()};
  }
  view.stabilised = stabilisedPair.Current().Texture();
  view.stabilisedSize = stabilisedPair.Size();
  view.stabiliseActive = stabiliseActive;
  if (const ffglqs::RenderTarget* scaled = scaledTarget.Target()) {
    view.scaledTarget = scaled->Texture();
    view.scaledSize = {scaled->Width(), scaled->Height()};
  }
  view.frameDt = frameClock.FrameDt();
  view.barsElapsed = barClock.BarsElapsed();
  const DebrisTargets& debrisTargets = debris.Targets();
  if (debrisTargets.Exists()) {
    for (int s = 0; s < kDebrisStateTextures; ++s)
      view.debrisState[s] = debrisTargets.CurrentState(s).Texture();
    view.debrisAtlas = debrisTargets.CurrentAtlas().Texture();
  }
  if (const ffglqs::RenderTarget* held = debrisPicture.Target()) {
    view.debrisPicture = held->Texture();
    view.debrisPictureSize = {held->Width(), held->Height()};
  }
  view.debrisIndex = debrisTargets.Index();
  view.debrisFrameCount = debris.FrameCount();
  view.debrisPtime = debris.Ptime();
  view.debrisFailed = passes.Failed(PassGroup::kDebris);
  return view;
}

const ffglqs::RenderTarget* FXBase::CurrentMaskField() const {
  return fields.Size().height > 0 ? &fields.maskFieldPair.Current() : nullptr;
}

const ffglqs::RenderTarget* FXBase::CurrentMotionField() const {
  return fields.Size().height > 0 && fields.motionFieldPair.Exists()
             ? &fields.motionFieldPair.Current()
             : nullptr;
}

int32_t FXBase::FieldWidth() const { return fields.Size().width; }
int32_t FXBase::FieldHeight() const { return fields.Size().height; }

}  // namespace vyrfx
