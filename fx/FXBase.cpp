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

  SetFragmentShader(AssembleMainText(source, genericInertia, withStudio3D));
  if (withStudio3D) {
    flatMainText = AssembleMainText(source, genericInertia, false);
    if (!volumeAmountParam.empty()) flatMainText = "#define FX_FLAT_VOLUME 1\n" + flatMainText;
  }
}

// ---------------------------------------------------------------- GL setup

ffgl::FFResult FXBase::setupGl() {
  // Programs only: targets depend on sizes that the first frame brings.
  contextLimits = ContextLimits::Query();
  if (!passes.Setup({motionFieldNeeded, genericInertia})) return ffgl::kFail;
  // Same text but for the 3D step: it compiles whenever the main text did.
  if (!flatMainText.empty() &&
      !flatProgram.Compile(ffglqs::kEffectVertexShader, BuildFragmentText(flatMainText)))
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
  // 1. The input picture.
  const ffgl::Texture* const input = UsableInput(frame, contextLimits);
  if (input == nullptr || !UsableHostFramebuffer(frame.HostFBO, contextLimits)) return ffgl::kFail;
  FrameInput picture{
      input->Handle,
      {static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth),
       static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight)}};

  // 2. The field targets at the field size of the host's viewport.
  const ffgl::Viewport& hostView = GetViewport();
  const PixelSize fieldSize = FieldSizeFor(static_cast<int>(hostView.width),
                                           static_cast<int>(hostView.height),
                                           contextLimits.maxTextureSide);
  switch (fields.Ensure(fieldSize, motionFieldNeeded, genericInertia)) {
    case FieldTargets::Result::Failed:
      return ffgl::kFail;
    case FieldTargets::Result::Remade:
      // New fields hold no history, so the physics starts its clock afresh.
      frameClock.Forget();
      break;
    case FieldTargets::Result::Ready:
      break;
  }
  const Vec2 fieldTexel = FieldTexelOf(fields.Size());

  // 3. Where the mask comes from.
  const bool person = Value(param::kScope) >= 0.5f;
  MaskSettings mask;
  mask.maskMode = person ? RoundedOption(Value(param::kMaskSource)) : 2.f;
  mask.lumaKey = Value(param::kLumaKey);

  // 4. The frame's viewport and working size; the frame's timing begins.
  // Recorded when the frame began: asking GL again could stall the host.
  const ffglqs::ViewportRect hostRect = ffglqs::ViewportRect::Current();
  const GLint savedViewport[4] = {hostRect.x, hostRect.y, hostRect.width, hostRect.height};
  diag::perfFrameBegin(perf);
  const float renderScale =
      RenderScaleFor(Value(param::kRenderScale), savedViewport[2], savedViewport[3]);
  const PixelSize working = WorkingSizeFor(savedViewport[2], savedViewport[3], renderScale);

  // 5. [stab] Stabilisation of the input. Every pass below restores the saved
  // viewport when it ends.
  diag::passStageBegin(diag::kStageStab);
  const float edgeSmooth = Value(param::kEdgeSmooth);
  const float smoothKeep = SmoothKeepFor(edgeSmooth, frameClock.FrameDt());
  const bool smoothing = edgeSmooth > 0.001f;
  const bool stabilise = person && smoothing;
  if (stabilise && !stabiliseActive) stabilisedPair.RestartWarmUp();
  stabiliseActive = stabilise;
  if (stabilise && stabilisedPair.Ensure(StabilisedSizeFor(static_cast<int>(input->HardwareWidth),
                                                           static_cast<int>(input->HardwareHeight),
                                                           renderScale, working),
                                         GL_RGBA8)) {
    RunStabilisePass(passes[Pass::kStabilise], GetQuad(), input->Handle, 1.f - smoothKeep,
                     stabilisedPair);
    picture.texture = stabilisedPair.Current().Texture();
  }

  // 6. [fields] Mask, blur and smoothing, motion, then the frame clock; the
  // mask smoothing and the motion trail still step with last frame's time.
  diag::passStageBegin(diag::kStageFields);
  RunMaskPass(passes[Pass::kMask], GetQuad(), picture, mask, fields.maskTarget);
  RunMaskBlurPasses(passes[Pass::kBlur], GetQuad(), fields.maskTarget, fields.maskBlurTarget);
  RunFieldSmoothPass(passes[Pass::kFieldSmooth], GetQuad(), fields.maskTarget,
                     smoothing ? 1.f - smoothKeep : 1.f, fields.maskFieldPair);
  if (motionFieldNeeded) {
    MotionSettings motion;
    motion.sens = Value(param::kMotionSens);
    motion.decay = MotionDecayFor(Value(param::kMotionDecay), frameClock.FrameDt());
    RunMotionPass(passes[Pass::kMotion], GetQuad(), picture, motion, fields.motionFieldPair);
  }
  frameClock.Advance(GetHostTime());
  // The physics runs every frame, used or not, so that its history is sound
  // the moment an effect or the debris layer starts to read it.
  PhysicsSettings physics;
  physics.dt = frameClock.FrameDt();
  physics.inertia = InertiaDriveOf(Value(param::kInertia));
  RunPhysicsPass(passes[Pass::kPhysics], GetQuad(), fields.maskFieldPair.Current(), physics,
                 fields.physics);
  // The displacement the main program applies, low-passed and kept from
  // folding the picture once for the whole frame, at every output size.
  if (genericInertia && physics.inertia > 0.f && fields.inertiaTarget.Exists()) {
    RunInertiaPasses(passes[Pass::kInertia], passes[Pass::kInertiaLimit], GetQuad(),
                     fields.physics.CurrentPhys(), physics.inertia, fields.inertiaScratch,
                     fields.inertiaTarget);
  }
  analyseFrame();

  // 7.-9. [hist] [pre] [state]: timing stages with no pass of their own.
  diag::passStageBegin(diag::kStageHist);
  diag::passStageBegin(diag::kStagePre);
  diag::passStageBegin(diag::kStageState);

  // 10. [main] The output target: the debris layer's picture while the
  // layer is active, else the reduced-size target, else the host's.
  diag::passStageBegin(diag::kStageMain);
  const DebrisChoice debrisChoice =
      ChooseDebris(Value(param::kMaterial), Value(param::kDebris), autoMaterialPreset);
  const bool debrisActive =
      debrisChoice.on && prepareDebris(working, {savedViewport[2], savedViewport[3]});
  const ffglqs::RenderTarget* offscreen = debrisActive ? debris.Picture() : nullptr;
  if (!debrisActive && IsReducedScale(renderScale) && passes.EnsureGroup(PassGroup::kBlit))
    offscreen = TargetPool::Shared().Acquire(scaledTarget, working.width, working.height);
  drawMainPass(frame.HostFBO, offscreen, working, savedViewport, picture, fieldTexel);

  // 11. [blit] Back in the host's viewport, which the main pass restored.
  diag::passStageBegin(diag::kStageBlit);
  if (offscreen != nullptr && !debrisActive)
    RunBlitPass(passes[Pass::kBlit], GetQuad(), offscreen->Texture(), frame.HostFBO);

  // 12. [debris] The pieces' step, then the picture with them into the host.
  diag::passStageBegin(diag::kStageDebris);
  if (debrisActive) {
    DebrisFrame debrisFrame;
    debrisFrame.physField = fields.physics.CurrentPhys().Texture();
    debrisFrame.maskField = fields.maskFieldPair.Current().Texture();
    debrisFrame.useMotion = motionFieldNeeded;
    debrisFrame.motionField = motionFieldNeeded ? fields.motionFieldPair.Current().Texture()
                                                : debrisFrame.maskField;
    debrisFrame.dt = frameClock.FrameDt();
    debrisFrame.amount = Value(param::kDebris);
    debrisFrame.inertia = physics.inertia;
    debrisFrame.collide = Value(param::kCollide);
    debrisFrame.ground = Value(param::kGround);
    debrisFrame.presetRow = debrisChoice.row;
    const DebrisPrograms programs{passes[Pass::kDebrisSim], passes[Pass::kDebrisAtlas],
                                  passes[Pass::kDebrisBin], passes[Pass::kDebrisRender]};
    debris.Run(programs, GetQuad(), debrisFrame, frame.HostFBO, savedViewport);
  }

  // 13. The frame's timings: the pass times, then the performance log.
  diag::passTimesCollect();
  diag::perfFrameEnd(perf, savedViewport[2], savedViewport[3], renderScale);
  return ffgl::kSuccess;
}

void FXBase::drawMainPass(GLuint hostFramebuffer, const ffglqs::RenderTarget* offscreen,
                          PixelSize working, const GLint (&hostViewport)[4],
                          const FrameInput& picture, Vec2 fieldTexel) {
  ffglqs::ScopedFramebuffer target(offscreen != nullptr ? offscreen->Framebuffer()
                                                        : hostFramebuffer);
  const bool intoHost = offscreen == nullptr;
  ffglqs::ScopedViewport viewport(intoHost ? hostViewport[0] : 0, intoHost ? hostViewport[1] : 0,
                                  intoHost ? hostViewport[2] : working.width,
                                  intoHost ? hostViewport[3] : working.height);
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
  ffglqs::ScopedProgram bound(program.Id());
  ffglqs::ScopedSamplerUnit inputUnit(0, picture.texture);
  ffglqs::ScopedSamplerUnit maskUnit(1, fields.maskFieldPair.Current().Texture());
  ffglqs::ScopedSamplerUnit physUnit(5, fields.physics.CurrentPhys().Texture());
  std::optional<ffglqs::ScopedSamplerUnit> motionUnit;
  std::optional<ffglqs::ScopedSamplerUnit> inertiaUnit;

  program.Set("inputTexture", 0);
  program.Set("maxUV", picture.maxUV.x, picture.maxUV.y);
  program.Set("fieldTexel", fieldTexel.x, fieldTexel.y);
  const ffgl::Viewport& hostView = GetViewport();
  mainPassResolution = intoHost ? Vec2{static_cast<float>(hostView.width),
                                       static_cast<float>(hostView.height)}
                                : Vec2{static_cast<float>(working.width),
                                       static_cast<float>(working.height)};
  if (!intoHost) program.Set("resolution", mainPassResolution.x, mainPassResolution.y);
  program.Set("maskField", 1);
  // The wrapper gates and scales the displacement with the same held value
  // that drives the spring, not with the raw one the host sent.
  program.Set(param::kInertia.name, InertiaDriveOf(Value(param::kInertia)));
  program.Set("beatClock", barClock.Advance(GetBarPhase()));
  if (motionFieldNeeded) {
    motionUnit.emplace(3, fields.motionFieldPair.Current().Texture());
    program.Set("motionField", 3);
  }
  program.Set("physField", 5);
  if (genericInertia) {
    inertiaUnit.emplace(15, fields.inertiaTarget.Texture());
    program.Set("inertiaField", 15);
    program.Set("fxInertiaPre", 1.f);
  }

  sendEffectUniforms();
  std::optional<ffglqs::ScopedSamplerUnit> effectUnit;
  if (const GLuint texture = mainPassTexture()) effectUnit.emplace(kEffectTextureUnit, texture);
  GetQuad().Draw();
  afterMainDraw();
  drawingProgram = nullptr;
}

Vec2 FXBase::MainPassResolution() const {
  if (mainPassResolution.y > 0.f) return mainPassResolution;
  const ffgl::Viewport& view = GetViewport();
  return {static_cast<float>(view.width), static_cast<float>(view.height)};
}

ffglqs::Program& FXBase::MainProgramForRelief(bool reliefOn) {
  drawingProgram = &GetProgram();
  if (reliefOn || !flatProgram.IsValid()) return GetProgram();
  // The effect base sent its uniforms to the main program only.
  glUseProgram(flatProgram.Id());
  SendDefaultUniforms(flatProgram);
  SendParams(flatProgram);
  drawingProgram = &flatProgram;
  return flatProgram;
}

void FXBase::cleanupGl() {
  passes.Release();
  flatProgram.Release();
  fields.Release();
  stabilisedPair.Release();
  stabiliseActive = false;
  TargetPool::Shared().Drop(scaledTarget);
  debris.Release();
  TargetPool::Shared().Drop(debrisPicture);
  frameClock.Reset();
  barClock.Reset();
  diag::perfRelease(perf);
}

void FXBase::abandonGl() {
  // The shared targets are counted by holder: dropped from another context,
  // the last holder's target is left to its own context.
  TargetPool::Shared().Drop(scaledTarget);
  TargetPool::Shared().Drop(debrisPicture);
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
