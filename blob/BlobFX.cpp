#include "blob/BlobFX.h"

#include "plugin/Program.h"

namespace vyrfx {

BlobSource ChooseBlobSource(float blobSource, float scope) {
  const float option = blobSource + 0.5f;
  if (option >= 1.f && option < 2.f) return BlobSource::kBright;
  if (option >= 2.f && option < 3.f && !(scope < 0.5f)) return BlobSource::kPerson;
  return BlobSource::kMotion;
}

int32_t BlobSourceChannel(BlobSource source) { return source == BlobSource::kBright ? 3 : 0; }

BlobFX::BlobFX() {
  // The drawing of the blob list is binned into tiles; where no fragment
  // finds anything in its tile's list, the main pass draws without it, and
  // where it finds links but no marker, without the markers.
  plainText = true;
  lightText = true;
}
BlobFX::~BlobFX() = default;

ffgl::FFResult BlobFX::setupGl() {
  const ffgl::FFResult result = FXBase::setupGl();
  if (result != ffgl::kSuccess) return result;
  return tiles.Create() ? ffgl::kSuccess : ffgl::kFail;
}

void BlobFX::cleanupGl() {
  readback.Release();
  tiles.Release();
  FXBase::cleanupGl();
}

void BlobFX::sendEffectUniforms() {
  tracker.Pack(sentList);
  const Vec2 resolution = MainPassResolution();
  const Vec2 reach = MainPassShiftReach();
  tiles.Build(sentList, resolution.x, resolution.y, reach.x, reach.y);
  tiles.Upload();
  sendEffectUniformsTo(MainPassProgram());
}

void BlobFX::sendEffectUniformsTo(ffglqs::Program& program) {
  program.SetArray4("blobBox", sentList.box.data(), kMaxBlobs);
  program.SetArray4("blobInfo", sentList.info.data(), kMaxBlobs);
  program.Set("blobCount", static_cast<int>(sentList.count));
  const BlobTileGrid& grid = tiles.Grid();
  program.Set("blobTiles", static_cast<int>(kEffectTextureUnit));
  program.Set("blobTileGrid", static_cast<float>(grid.side), static_cast<float>(grid.across),
              static_cast<float>(grid.down), static_cast<float>(grid.margin));
}

bool BlobFX::mainPassParts(std::vector<ffglqs::PixelRect>& busy,
                           std::vector<ffglqs::PixelRect>& light,
                           std::vector<ffglqs::PixelRect>& plain) {
  tiles.Parts(busy, light, plain);
  return true;
}

void BlobFX::analyseFrame() {
  AnalyseFields(FieldWidth(), FieldHeight(), CurrentMaskField(), CurrentMotionField());
}

void BlobFX::AnalyseFields(int32_t fieldWidth, int32_t fieldHeight,
                           const ffglqs::RenderTarget* maskField,
                           const ffglqs::RenderTarget* motionField) {
  // No fields, no time: tracks neither age nor fade while they are missing.
  if (fieldWidth <= 0 || fieldHeight <= 0) return;
  const BlobSource source =
      ChooseBlobSource(Value(param::kBlobSource), Value(param::kScope));

  // A readback is consumed at the earliest one call after it started; until
  // then, and when it fails, the tracks follow the stored detections.
  if (readback.Collect(pixels) == BlobReadback::Poll::kReady) {
    tracker.Detect(pixels.data(), readback.PendingWidth(), readback.PendingHeight(),
                   readback.PendingChannel(), Value(param::kThreshold),
                   Value(param::kMaxBlobs));
  }
  tracker.Track(Value(param::kBlobSmooth));

  if (readback.InFlight()) return;
  const ffglqs::RenderTarget* field = source == BlobSource::kMotion ? motionField : maskField;
  // A target smaller than the field size would be read outside its bounds.
  if (!field || !field->Exists() || field->Width() < fieldWidth || field->Height() < fieldHeight)
    return;
  readback.Start(field->Framebuffer(), fieldWidth, fieldHeight, BlobSourceChannel(source));
}

}  // namespace vyrfx
