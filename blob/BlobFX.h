// The blob layer between the framework and the effect: once per frame it
// reads one channel of a field back (without stalling the GPU), finds and
// tracks bright, moving or person-shaped regions, and hands the tracked list
// to the effect program as `blobBox`, `blobInfo` and `blobCount`, with the
// tiles of the main pass that each part of its drawing can touch.
#pragma once

#include <cstdint>
#include <vector>

#include "blob/BlobReadback.h"
#include "blob/BlobTiles.h"
#include "blob/BlobTracker.h"
#include "fx/FXBase.h"
#include "plugin/RenderTarget.h"

namespace vyrfx {

namespace param {

// Read by the blob analysis every frame. The effect declares them with its own
// defaults (Lumiweave: "Bright", 0.6, 8, 0.6); these fallbacks hold only for an
// effect that leaves one out.
inline constexpr NamedParam kBlobSource{"Blob_Source", 0.f};  // "Motion"
inline constexpr NamedParam kThreshold{"Threshold", 0.5f};
inline constexpr NamedParam kMaxBlobs{"Max_Blobs", 8.f};
inline constexpr NamedParam kBlobSmooth{"Blob_Smooth", 0.5f};

}  // namespace param

// Which field the analysis reads, from the Blob_Source option.
enum class BlobSource { kMotion, kBright, kPerson };

// Blob_Source rounded to its option ("Motion", "Bright", "Person"); anything
// else reads as "Motion". "Person" with Scope at "Full Frame" (below 0.5) is
// "Motion" too: a full-frame mask is 1 everywhere and would be one blob.
BlobSource ChooseBlobSource(float blobSource, float scope);
// The RGBA channel that holds the source: the mask field's luma (3) for
// "Bright", else red (the motion trail, or the mask).
int32_t BlobSourceChannel(BlobSource source);

class BlobFX : public FXBase {
 public:
  BlobFX();
  ~BlobFX() override;

  const std::vector<BlobTrack>& BlobTracks() const { return tracker.Tracks(); }

 protected:
  ffgl::FFResult setupGl() override;
  void cleanupGl() override;
  void sendEffectUniforms() override;
  void sendEffectUniformsTo(ffglqs::Program& twin) override;
  GLuint mainPassTexture() const override { return tiles.Texture(); }
  bool mainPassParts(std::vector<ffglqs::PixelRect>& busy,
                     std::vector<ffglqs::PixelRect>& light,
                     std::vector<ffglqs::PixelRect>& plain) override;
  void analyseFrame() override;

  // What analyseFrame does with the framework's current fields: collects the
  // readback in flight if it is done, detects on it, tracks, and starts the
  // next readback of the chosen field. Does nothing while the size is not
  // positive. A missing field starts no readback; tracking goes on.
  void AnalyseFields(int32_t fieldWidth, int32_t fieldHeight,
                     const ffglqs::RenderTarget* maskField,
                     const ffglqs::RenderTarget* motionField);

  std::vector<float> pixels;  // the last mapped readback, RGBA floats, rows bottom-up
  BlobReadback readback;      // pixel-pack buffer, fence, size and channel in flight
  BlobTracker tracker;        // detections, cell grid, tracks and the next id
  BlobTiles tiles;            // per tile of the main pass, the blob drawing that can touch it
  BlobUniforms sentList;      // the list of this frame's main pass
};

}  // namespace vyrfx
