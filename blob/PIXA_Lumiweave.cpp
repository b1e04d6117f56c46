#include "blob/PIXA_Lumiweave.h"

#include "blob/BlobTiles.h"
#include "debris/DebrisPresets.h"

namespace vyrfx {

std::string LumiweaveSource() { return BlobDrawingDefines() + kLumiweaveGLSL; }

PIXA_Lumiweave::PIXA_Lumiweave() {
  // The "Motion" blob source reads the motion field, so it is made every frame.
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
  // finish() gives every picture the volume by Volume_3D.
  volumeAmountParam = "Volume_3D";
  // With the relief step; "Auto" debris is "Light"; the person comes from the
  // alpha channel.
  SetupFX(LumiweaveSource(), true, DebrisMaterialRow("Light"), 0);
}

PIXA_Lumiweave::~PIXA_Lumiweave() = default;

}  // namespace vyrfx
