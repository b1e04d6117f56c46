#include "blob/PIXA_Lumiweave.h"

#include "blob/BlobTiles.h"
#include "debris/DebrisPresets.h"

namespace vyrfx {

// After the defines, a driver's log counts lumiweave.glsl's own lines.
std::string LumiweaveSource() { return BlobDrawingDefines() + "#line 1\n" + kLumiweaveGLSL; }

PIXA_Lumiweave::PIXA_Lumiweave() {
  // The "Motion" blob source reads the motion field, so it is made every frame.
  motionFieldNeeded = true;
  AddOptionParam(param::kBlobSource.Name(), {"Motion", "Bright", "Person"}, 1);
  AddRangeParam(param::kThreshold.Name(), 0.6f, 0.02f, 0.98f);
  AddRangeParam(param::kMaxBlobs.Name(), 8.f, 1.f, 16.f);
  AddRangeParam(param::kBlobSmooth.Name(), 0.6f, 0.f, 1.f);
  AddRangeParam("Particles", 0.9f, 0.f, 1.f);
  AddRangeParam("Links", 0.6f, 0.f, 1.f);
  AddRangeParam("Boxes", 0.f, 0.f, 1.f);
  AddRangeParam("Hue", 0.55f, 0.f, 1.f);
  AddRangeParam("Dim", 0.35f, 0.f, 1.f);
  AddRangeParam(param::kMotionSens.Name(), 0.6f, 0.f, 1.f);
  AddRangeParam(param::kMotionDecay.Name(), 0.9f, 0.f, 0.99f);
  AddRangeParam("Volume_3D", 0.f, 0.f, 1.f);
  AddRangeParam("Mix", 1.f, 0.f, 1.f);
  // finish() gives every picture the volume by Volume_3D.
  volumeAmountParam = "Volume_3D";
  // With the relief step; "Auto" debris is "Light"; the person comes from the
  // alpha channel.
  SetupFX(LumiweaveSource(), true, DebrisMaterialRow("Light"), 0);
}

PIXA_Lumiweave::~PIXA_Lumiweave() = default;

}  // namespace vyrfx
