// Blob detection and tracking on the CPU: connected regions over a threshold
// on a grid of 4 x 4-pixel cells of a read-back field, and up to sixteen
// tracks that follow them with stable ids, smoothed boxes and fading presence.
//
// No GL here: the readback hands over plain RGBA float pixels, so all of this
// runs (and is tested) without a context. Every array is kept from call to
// call; once they have grown to the field's size, a call allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vyrfx {

// Most tracks alive at once, and the length of the effect program's blob arrays.
constexpr int32_t kMaxBlobs = 16;
// Side of a detection cell, in field pixels.
constexpr int32_t kBlobCellSize = 4;
// A detection further than this from a track (field units) does not feed it.
constexpr float kBlobMatchDistance = 0.12f;

// One connected region of one readback, in field coordinates (0..1, origin
// bottom left): x0 < x1, y0 < y1.
struct BlobDetection {
  float x0 = 0.f;
  float y0 = 0.f;
  float x1 = 0.f;
  float y1 = 0.f;
  float area = 0.f;  // cells of the region / all cells of the grid
};

// One tracked blob. Boxes are (x0, y0, x1, y1) in field coordinates.
struct BlobTrack {
  std::array<float, 4> box{};     // smoothed: what the effect draws
  std::array<float, 4> target{};  // box of the last matched detection
  float alpha = 0.f;              // presence, fades in while matched, out when lost
  float area = 0.f;               // of the last matched detection
  float age = 0.f;                // seconds, counted as 1/60 per call
  int32_t id = 0;                 // unique within the tracker, increasing
  int32_t missed = 0;             // consecutive calls without a match
};

// The blob list as the effect program takes it: `blobBox`, `blobInfo` (16
// vec4 each) and `blobCount`.
struct BlobUniforms {
  std::array<float, 4 * kMaxBlobs> box{};
  std::array<float, 4 * kMaxBlobs> info{};
  int32_t count = 0;
};

class BlobTracker {
 public:
  BlobTracker();

  // Replaces `detections` with the regions of one readback: `pixels` holds
  // width x height RGBA floats, rows bottom-up; `channel` (0..3) is the one
  // compared with `threshold`. `maxBlobs` is the Max_Blobs parameter: it is
  // rounded and kept within 1..16, and only that many of the largest regions
  // stay. A size below one whole cell gives no detections.
  void Detect(const float* pixels, int32_t width, int32_t height, int32_t channel,
              float threshold, float maxBlobs);

  // One tracking step on the current `detections` (fresh or from an earlier
  // readback): matches, new tracks, smoothing by `blobSmooth` (the Blob_Smooth
  // parameter, 0..1), fading and removal.
  void Track(float blobSmooth);

  // The first (at most 16) tracks, oldest first; unused entries stay zero.
  void Pack(BlobUniforms& out) const;

  const std::vector<BlobDetection>& Detections() const { return detections; }
  const std::vector<BlobTrack>& Tracks() const { return tracks; }

 private:
  std::vector<BlobDetection> detections;
  std::vector<uint8_t> cells;     // per cell: 1 on, 0 off; index row * cols + column
  std::vector<int32_t> visited;   // per cell, for labelling
  std::vector<int32_t> stack;     // cells waiting in the labelling, instead of recursion
  std::vector<BlobTrack> tracks;  // at most 16, oldest first
  int32_t nextId = 1;             // never reset: ids are not handed out twice
};

}  // namespace vyrfx
