#include "fx/FXBase.h"

#include <algorithm>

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
  autoMaterialPreset = std::clamp(autoMaterialPresetArg, 0, 9);
  const std::string source = effectSource;
  genericInertia = source.find("bodyVel") == std::string::npos &&
                   source.find("inertia") == std::string::npos;

  if (withStudio3D) AddRangeParam("Studio_3D", 0.0f, 0.f, 1.f);
  AddRangeParam("Debris", 0.35f, 0.f, 1.f);
  AddRangeParam("Collide", 1.0f, 0.f, 1.f);
  AddRangeParam("Ground", 1.0f, 0.f, 1.f);
  AddOptionParam("Material",
                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                  "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                 0);
  AddRangeParam("Edge_Smooth", 0.8f, 0.f, 1.f);
  AddRangeParam("Inertia", 1.0f, 0.f, 2.f);
  AddOptionParam("Scope", {"Full Frame", "Person"}, defaultMaskKind == 2 ? 0 : 1);
  AddOptionParam("Mask_Source", {"Alpha (VyrAlpha)", "Luma Key"}, defaultMaskKind == 1 ? 1 : 0);
  AddRangeParam("Luma_Key", 0.12f, 0.f, 1.f);
  AddOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

  for (const auto& param : GetParams()) {
    std::string display = param->GetName();
    std::replace(display.begin(), display.end(), '_', ' ');
    param->SetDisplayName(std::move(display));
  }

  // Interim: until the shader library and the pass pipeline arrive, the main
  // program is the effect's own source, drawn straight into the host's
  // framebuffer by render().
  SetFragmentShader(source);
}

ffgl::FFResult FXBase::setupGl() { return ffgl::kSuccess; }

ffgl::FFResult FXBase::render(const ffgl::ProcessOpenGL& frame) {
  if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0])
    return ffgl::kFail;
  const ffgl::Texture& input = *frame.inputTextures[0];
  if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return ffgl::kFail;
  const float maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
  const float maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

  analyseFrame();

  // Interim: straight into the host's framebuffer at the host's viewport.
  ffglqs::ScopedFramebuffer target(frame.HostFBO);
  ffglqs::Program& program = GetProgram();
  ffglqs::ScopedSamplerUnit source(0, input.Handle);
  program.Set("inputTexture", 0);
  program.Set("maxUV", maxU, maxV);
  sendEffectUniforms();
  GetQuad().Draw();
  afterMainDraw();
  return ffgl::kSuccess;
}

void FXBase::cleanupGl() {}

// Interim: no field passes yet.
const ffglqs::RenderTarget* FXBase::CurrentMaskField() const { return nullptr; }
const ffglqs::RenderTarget* FXBase::CurrentMotionField() const { return nullptr; }
int32_t FXBase::FieldWidth() const { return 0; }
int32_t FXBase::FieldHeight() const { return 0; }

}  // namespace vyrfx
