#include "blob/BlobTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vyrfx {
namespace {

// Regions smaller than this many cells are noise: a speck, a lone highlight.
constexpr int32_t kMinRegionCells = 3;
// A lost track keeps its presence this many calls before it fades out.
constexpr int32_t kMissesBeforeFade = 3;
// Below this presence a lost track is gone.
constexpr float kRemoveAlpha = 0.02f;
constexpr float kFadeRate = 0.2f;
constexpr float kCallSeconds = 1.f / 60.f;
// Boxes lie on the cell grid, so two distances that differ at all differ by
// far more than this, while the float rounding of one distance is about 1e-8.
// Comparing with this slack makes a distance of exactly 0.12, or two equal
// distances, come out the same whichever way the rounding went.
constexpr float kDistanceSlack = 1e-5f;

// Max_Blobs rounded to a count of 1..16. Written so that NaN and values far
// outside the range give a valid count: a float-to-int conversion of those
// would be undefined.
std::size_t DetectionCap(float maxBlobs) {
  const float rounded = std::trunc(maxBlobs + 0.5f);
  if (!(rounded >= 1.f)) return 1;
  if (rounded >= static_cast<float>(kMaxBlobs)) return kMaxBlobs;
  return static_cast<std::size_t>(rounded);
}

float CentreX(const std::array<float, 4>& box) { return (box[0] + box[2]) * 0.5f; }
float CentreY(const std::array<float, 4>& box) { return (box[1] + box[3]) * 0.5f; }

std::array<float, 4> BoxOf(const BlobDetection& d) { return {d.x0, d.y0, d.x1, d.y1}; }

}  // namespace

BlobTracker::BlobTracker() { tracks.reserve(kMaxBlobs); }

void BlobTracker::Detect(const float* pixels, int32_t width, int32_t height, int32_t channel,
                         float threshold, float maxBlobs) {
  detections.clear();
  if (!pixels || channel < 0 || channel > 3) return;
  const int32_t cols = std::max(width, 0) / kBlobCellSize;
  const int32_t rows = std::max(height, 0) / kBlobCellSize;
  if (cols == 0 || rows == 0) return;
  const std::size_t cellCount = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
  cells.resize(cellCount);
  visited.resize(cellCount);
  // Room for the largest labelling and for every region it can keep, made
  // when the field size changes: a steady frame allocates nothing, however
  // the regions grow.
  stack.reserve(cellCount);
  detections.reserve(cellCount / kMinRegionCells + 1);

  // Pixels right of or above the last whole cell are left out.
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
  for (int32_t cy = 0; cy < rows; ++cy) {
    for (int32_t cx = 0; cx < cols; ++cx) {
      float sum = 0.f;
      for (int32_t y = 0; y < kBlobCellSize; ++y) {
        const float* row = pixels + static_cast<std::size_t>(cy * kBlobCellSize + y) * rowFloats +
                           static_cast<std::size_t>(cx * kBlobCellSize) * 4 +
                           static_cast<std::size_t>(channel);
        for (int32_t x = 0; x < kBlobCellSize; ++x) sum += row[x * 4];
      }
      // Strictly above: a field that sits exactly at the threshold is off.
      const float mean = sum / static_cast<float>(kBlobCellSize * kBlobCellSize);
      cells[static_cast<std::size_t>(cy) * cols + cx] = mean > threshold ? 1 : 0;
    }
  }

  // 4-connected labelling with an explicit stack: a field-sized region would
  // overflow the call stack if this recursed.
  std::fill(visited.begin(), visited.end(), 0);
  const int32_t total = static_cast<int32_t>(cellCount);
  for (int32_t start = 0; start < total; ++start) {
    if (!cells[start] || visited[start]) continue;
    int32_t count = 0;
    int32_t minX = cols, minY = rows, maxX = -1, maxY = -1;
    stack.clear();
    stack.push_back(start);
    visited[start] = 1;
    while (!stack.empty()) {
      const int32_t cell = stack.back();
      stack.pop_back();
      const int32_t cx = cell % cols;
      const int32_t cy = cell / cols;
      ++count;
      minX = std::min(minX, cx);
      maxX = std::max(maxX, cx);
      minY = std::min(minY, cy);
      maxY = std::max(maxY, cy);
      const auto visit = [&](int32_t next) {
        if (cells[next] && !visited[next]) {
          visited[next] = 1;
          stack.push_back(next);
        }
      };
      if (cx > 0) visit(cell - 1);
      if (cx + 1 < cols) visit(cell + 1);
      if (cy > 0) visit(cell - cols);
      if (cy + 1 < rows) visit(cell + cols);
    }
    if (count < kMinRegionCells) continue;
    BlobDetection d;
    d.x0 = static_cast<float>(minX) / static_cast<float>(cols);
    d.y0 = static_cast<float>(minY) / static_cast<float>(rows);
    d.x1 = static_cast<float>(maxX + 1) / static_cast<float>(cols);
    d.y1 = static_cast<float>(maxY + 1) / static_cast<float>(rows);
    d.area = static_cast<float>(count) / static_cast<float>(cellCount);
    detections.push_back(d);
  }

  // Largest first. Equal areas go bottom to top, left to right, so that the
  // result does not depend on the sort's implementation; std::sort, unlike
  // std::stable_sort, needs no buffer of its own.
  std::sort(detections.begin(), detections.end(),
            [](const BlobDetection& a, const BlobDetection& b) {
              if (a.area != b.area) return a.area > b.area;
              if (a.y0 != b.y0) return a.y0 < b.y0;
              return a.x0 < b.x0;
            });
  if (detections.size() > DetectionCap(maxBlobs)) detections.resize(DetectionCap(maxBlobs));
}

void BlobTracker::Track(float blobSmooth) {
  // The detection list is capped at 16, so a fixed array marks them.
  std::array<bool, kMaxBlobs> free{};
  const std::size_t detectionCount = std::min(detections.size(), free.size());
  std::fill(free.begin(), free.begin() + detectionCount, true);

  // Oldest tracks choose first, so a long-lived blob keeps its region when a
  // newer track wants it too.
  for (BlobTrack& track : tracks) {
    const float tx = CentreX(track.target);
    const float ty = CentreY(track.target);
    std::size_t best = detectionCount;
    float bestDistance = kBlobMatchDistance;  // strictly nearer than this, or no match
    for (std::size_t i = 0; i < detectionCount; ++i) {
      if (!free[i]) continue;
      const BlobDetection& d = detections[i];
      const float dx = (d.x0 + d.x1) * 0.5f - tx;
      const float dy = (d.y0 + d.y1) * 0.5f - ty;
      const float distance = std::sqrt(dx * dx + dy * dy);
      // An equal distance keeps the earlier detection.
      if (distance < bestDistance - kDistanceSlack) {
        bestDistance = distance;
        best = i;
      }
    }
    if (best == detectionCount) {
      track.missed += 1;
      continue;
    }
    track.target = BoxOf(detections[best]);
    track.area = detections[best].area;
    track.missed = 0;
    free[best] = false;
  }

  for (std::size_t i = 0; i < detectionCount; ++i) {
    if (!free[i] || tracks.size() >= static_cast<std::size_t>(kMaxBlobs)) continue;
    BlobTrack track;
    track.box = track.target = BoxOf(detections[i]);
    track.area = detections[i].area;
    track.id = nextId++;
    tracks.push_back(track);
  }

  // The parameter's range; a host may send anything, and a NaN here would
  // stay in every box for good.
  const float smooth = std::isnan(blobSmooth) ? 0.5f : std::clamp(blobSmooth, 0.f, 1.f);
  const float k = 0.7f - 0.62f * smooth;
  for (BlobTrack& track : tracks) {
    for (std::size_t c = 0; c < 4; ++c) track.box[c] += (track.target[c] - track.box[c]) * k;
    const float goal = track.missed <= kMissesBeforeFade ? 1.f : 0.f;
    track.alpha += (goal - track.alpha) * kFadeRate;
    track.age += kCallSeconds;
  }

  tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                              [](const BlobTrack& track) {
                                return track.missed > kMissesBeforeFade &&
                                       track.alpha < kRemoveAlpha;
                              }),
               tracks.end());
}

void BlobTracker::Pack(BlobUniforms& out) const {
  out.box.fill(0.f);
  out.info.fill(0.f);
  const std::size_t count = std::min(tracks.size(), static_cast<std::size_t>(kMaxBlobs));
  for (std::size_t i = 0; i < count; ++i) {
    const BlobTrack& track = tracks[i];
    std::copy(track.box.begin(), track.box.end(), out.box.begin() + 4 * i);
    out.info[4 * i + 0] = track.alpha;
    out.info[4 * i + 1] = static_cast<float>(track.id);
    out.info[4 * i + 2] = track.area;
    out.info[4 * i + 3] = track.age;
  }
  out.count = static_cast<int32_t>(count);
}

}  // namespace vyrfx
