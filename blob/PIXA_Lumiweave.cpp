#include "blob/PIXA_Lumiweave.h"

namespace vyrfx {
namespace {

// Interim source: darkens the picture by Dim and mixes it back by Mix. The
// star map replaces it once the blob tracking and the shader library exist.
const char* const kEffectSource = R"(
void main()
{
    vec4 src = texture(inputTexture, i_uv);
    float dim = clamp(Dim, 0.0, 1.0);
    float amount = clamp(Mix, 0.0, 1.0);
    fragColor = vec4(mix(src.rgb, src.rgb * (1.0 - dim), amount), src.a);
}
)";

}  // namespace

PIXA_Lumiweave::PIXA_Lumiweave() {
  motionFieldNeeded = true;
  AddOptionParam("Blob_Source", {"Motion", "Bright", "Person"}, 1);
  AddRangeParam("Threshold", 0.6f, 0.02f, 0.98f);
  AddRangeParam("Max_Blobs", 8.f, 1.f, 16.f);
  AddRangeParam("Blob_Smooth", 0.6f, 0.f, 1.f);
  AddRangeParam("Particles", 0.9f, 0.f, 1.f);
  AddRangeParam("Links", 0.6f, 0.f, 1.f);
  AddRangeParam("Boxes", 0.f, 0.f, 1.f);
  AddRangeParam("Hue", 0.55f, 0.f, 1.f);
  AddRangeParam("Dim", 0.35f, 0.f, 1.f);
  AddRangeParam("Motion_Sens", 0.6f, 0.f, 1.f);
  AddRangeParam("Motion_Decay", 0.9f, 0.f, 0.99f);
  AddRangeParam("Volume_3D", 0.f, 0.f, 1.f);
  AddRangeParam("Mix", 1.f, 0.f, 1.f);
  SetupFX(kEffectSource, true, 6, 0);
}

PIXA_Lumiweave::~PIXA_Lumiweave() = default;

}  // namespace vyrfx
