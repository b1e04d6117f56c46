// Blob detection and tracking on the CPU, driven the way the analysis drives
// it: synthetic mask and motion fields (RGBA floats, rows bottom-up), the
// source chosen from Blob_Source and Scope, one detection and one tracking
// step per call. One table: each case paints a sequence of fields and says
// what the detections and tracks must be after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "blob/BlobFX.h"
#include "blob/BlobTracker.h"

namespace {

// Every heap allocation of this test executable, for the steady-state check.
std::atomic<long> gAllocations{0};

}  // namespace

// Kept out of line: inlined into a delete-expression, the free() below would
// look to the compiler like a mismatch with new.
__attribute__((noinline)) void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vyrfx::BlobDetection;
using vyrfx::BlobTrack;
using vyrfx::BlobTracker;

constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

enum class Field { kMask, kMotion };

// A rectangle [x0, x1) x [y0, y1) of one field channel set to `value`, in pixels.
struct Paint {
  Field field;
  int channel;
  int x0, y0, x1, y1;
  float value;
};

// The same in cells of 4 x 4 pixels.
Paint Cells(Field field, int channel, int cx0, int cy0, int cx1, int cy1, float value = 1.f) {
  return {field, channel, cx0 * 4, cy0 * 4, cx1 * 4, cy1 * 4, value};
}
// Cells of the mask field's luma, what "Bright" reads.
Paint Bright(int cx0, int cy0, int cx1, int cy1, float value = 1.f) {
  return Cells(Field::kMask, 3, cx0, cy0, cx1, cy1, value);
}

// A box in cells: (x0, y0) to (x1, y1), exclusive at the top right. For a
// detection, `cells` is the region's cell count when it is not the whole box.
struct CellBox {
  float x0, y0, x1, y1;
  float cells = -1.f;
  float Cells() const { return cells >= 0.f ? cells : (x1 - x0) * (y1 - y0); }
};

struct TrackExpect {
  int32_t id;
  int32_t missed;
  float alpha = kAny;
  std::optional<CellBox> box = std::nullopt;
  std::optional<CellBox> target = std::nullopt;
};

struct Params {
  float blobSource = 1.f;  // "Bright"
  float scope = 1.f;       // "Person"
  float threshold = 0.5f;
  float maxBlobs = 16.f;
  float blobSmooth = 0.5f;
};

// One field, analysed `calls` times in a row; the expectations hold after the last.
struct Step {
  std::vector<Paint> paint;
  int calls = 1;
  std::optional<std::vector<CellBox>> detections = std::nullopt;
  std::optional<std::vector<TrackExpect>> tracks = std::nullopt;
};

struct Case {
  const char* name;
  const char* purpose;
  int width = 64;  // field size in pixels
  int height = 64;
  Params params;
  std::vector<Step> steps;
};

// Horizontal bars of `from` to `to` cells, one per second row of a 40-cell
// grid, the longest at the bottom: 20 regions of different sizes.
std::vector<Paint> Bars(int from, int to) {
  std::vector<Paint> bars;
  for (int length = to, row = 0; length >= from; --length, row += 2)
    bars.push_back(Bright(0, row, length, row + 1));
  return bars;
}
std::vector<CellBox> BarBoxes(int from, int to) {
  std::vector<CellBox> boxes;
  for (int length = to, row = 0; length >= from; --length, row += 2)
    boxes.push_back({0.f, static_cast<float>(row), static_cast<float>(length),
                     static_cast<float>(row + 1)});
  return boxes;
}

// Sixteen 2 x 2-cell squares five cells apart, starting at column `left` of a
// 40-cell grid; the squares of left 0 and left 22 are 0.175 or more apart.
std::vector<Paint> Squares(int left) {
  std::vector<Paint> squares;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      squares.push_back(Bright(left + 5 * x, 5 * y, left + 5 * x + 2, 5 * y + 2));
  return squares;
}
std::vector<TrackExpect> TrackIds(int first, int count, int missed) {
  std::vector<TrackExpect> tracks;
  for (int i = 0; i < count; ++i) tracks.push_back({first + i, missed});
  return tracks;
}

// alpha after n calls of fading in from 0, then m calls of fading out.
float AlphaAfter(int in, int out = 0) {
  return static_cast<float>((1.0 - std::pow(0.8, in)) * std::pow(0.8, out));
}

std::vector<Case> TableOfCases() {
  std::vector<Case> cases;

  cases.push_back({"RegionOfTwoCellsIsDroppedThreeAreKept",
                   "regions of 1 or 2 cells are noise; an L of 3 cells is a blob",
                   64, 64, {},
                   {{{Bright(2, 2, 4, 3), Bright(12, 2, 13, 3), Bright(8, 8, 10, 9),
                      Bright(8, 9, 9, 10)},
                     1,
                     std::vector<CellBox>{{8, 8, 10, 10, 3}}}}});

  // Decoys: a cell whose pixels sit exactly at the threshold, and one whose
  // mean is the threshold while half its pixels are far above it.
  cases.push_back({"CellMeanEqualToThresholdIsOff",
                   "a cell is on only when the mean of its 16 pixels is above Threshold",
                   64, 64, {1.f, 1.f, 0.5f, 16.f, 0.5f},
                   {{{Bright(1, 1, 4, 2, 0.5f),
                      // cells 1 to 3 of row 6: the left half of each at 1.0
                      {Field::kMask, 3, 4, 24, 6, 28, 1.f},
                      {Field::kMask, 3, 8, 24, 10, 28, 1.f},
                      {Field::kMask, 3, 12, 24, 14, 28, 1.f},
                      Bright(1, 10, 4, 11, 0.51f)},
                     1,
                     std::vector<CellBox>{{1, 10, 4, 11}}}}});

  cases.push_back({"RegionsTouchingAtACornerAreTwo",
                   "labelling is 4-connected: a diagonal neighbour is another region",
                   64, 64, {},
                   {{{Bright(2, 2, 4, 4), Bright(4, 4, 6, 6)},
                     1,
                     std::vector<CellBox>{{2, 2, 4, 4}, {4, 4, 6, 6}}}}});

  // 70 x 67 pixels: 17 x 16 whole cells. The bright margin right of and
  // above them is not part of any cell.
  cases.push_back({"PixelsBeyondTheLastWholeCellAreIgnoredAndRowsRunBottomUp",
                   "only whole cells count; row 0 of the field is the bottom",
                   70, 67, {},
                   {{{{Field::kMask, 3, 68, 0, 70, 67, 1.f}, {Field::kMask, 3, 0, 64, 70, 67, 1.f},
                      Bright(0, 0, 3, 1)},
                     1,
                     std::vector<CellBox>{{0, 0, 3, 1}}}}});

  cases.push_back({"MaxBlobs1_4KeepsOne", "Max_Blobs is rounded: 1.4 keeps the largest only",
                   64, 64, {1.f, 1.f, 0.5f, 1.4f, 0.5f},
                   {{{Bright(0, 1, 5, 2), Bright(0, 4, 4, 5), Bright(0, 7, 3, 8)},
                     1,
                     std::vector<CellBox>{{0, 1, 5, 2}}}}});
  cases.push_back({"MaxBlobs1_5KeepsTwo", "Max_Blobs 1.5 rounds up to 2", 64, 64,
                   {1.f, 1.f, 0.5f, 1.5f, 0.5f},
                   {{{Bright(0, 1, 5, 2), Bright(0, 4, 4, 5), Bright(0, 7, 3, 8)},
                     1,
                     std::vector<CellBox>{{0, 1, 5, 2}, {0, 4, 4, 5}}}}});
  cases.push_back({"MaxBlobs15_5KeepsSixteen", "from 15.5 up the cap is 16", 160, 160,
                   {1.f, 1.f, 0.5f, 15.5f, 0.5f},
                   {{Bars(3, 22), 1, BarBoxes(7, 22)}}});
  cases.push_back({"TwentyRegionsCappedAtTheSixteenLargest",
                   "with Max_Blobs 16 the 16 largest of 20 regions are the detections", 160, 160,
                   {1.f, 1.f, 0.5f, 16.f, 0.5f},
                   {{Bars(3, 22), 1, BarBoxes(7, 22)}}});
  cases.push_back({"MaxBlobsOutOfRangeOrNaNStaysWithin1To16",
                   "a host may send anything: the cap stays a count of 1 to 16", 160, 160,
                   {1.f, 1.f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f},
                   {{Bars(3, 22), 1, BarBoxes(22, 22)}}});

  // 100 x 100 pixels: 25 cells a side, 0.04 each.
  cases.push_back({"DetectionAt0_12FromEveryTrackStartsANewTrack",
                   "0.08 from the target feeds the track; exactly 0.12 does not", 100, 100, {},
                   {{{Bright(5, 10, 8, 13)}, 1, std::nullopt, std::vector<TrackExpect>{{1, 0}}},
                    {{Bright(7, 10, 10, 13)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{{1, 0, kAny, std::nullopt, CellBox{7, 10, 10, 13}}}},
                    // Here float rounding puts the distance a hair below 0.12.
                    {{Bright(10, 10, 13, 13)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{{1, 1, kAny, std::nullopt, CellBox{7, 10, 10, 13}},
                                              {2, 0, kAny, std::nullopt,
                                               CellBox{10, 10, 13, 13}}}}}});

  // Tracks A (12 cells, id 1) and B (9 cells, id 2); then C lies within 0.12
  // of both and nearer to B, D near B only.
  const std::vector<Paint> aAndB = {Bright(2, 2, 5, 6), Bright(6, 2, 9, 5)};
  cases.push_back({"OlderTrackWinsAContestedDetectionTheOtherMisses",
                   "tracks choose in list order; the loser without another detection misses",
                   100, 100, {},
                   {{aAndB, 1, std::nullopt, std::vector<TrackExpect>{{1, 0}, {2, 0}}},
                    {{Bright(4, 2, 7, 5)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{{1, 0, kAny, std::nullopt, CellBox{4, 2, 7, 5}},
                                              {2, 1}}}}});
  cases.push_back({"LoserOfAContestTakesTheNearestRemainingDetection",
                   "the younger track falls back to the next free detection within 0.12",
                   100, 100, {},
                   {{aAndB, 1, std::nullopt, std::vector<TrackExpect>{{1, 0}, {2, 0}}},
                    {{Bright(4, 2, 7, 5), Bright(8, 2, 11, 5)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{{1, 0, kAny, std::nullopt, CellBox{4, 2, 7, 5}},
                                              {2, 0, kAny, std::nullopt, CellBox{8, 2, 11, 5}}}}}});

  cases.push_back({"SixteenTracksAtMostUntilTheOldOnesAreGone",
                   "new regions wait while 16 tracks fade; then they get fresh ids", 160, 160,
                   {},
                   {{Squares(0), 1, std::nullopt, TrackIds(1, 16, 0)},
                    {Squares(22), 1, std::nullopt, TrackIds(1, 16, 1)},
                    // alpha 0.2 when lost: still above 0.02 after 18 misses ...
                    {Squares(22), 17, std::nullopt, TrackIds(1, 16, 18)},
                    // ... and removed on the 19th, in the same call that drops the detections.
                    {Squares(22), 1, std::nullopt, std::vector<TrackExpect>{}},
                    {Squares(22), 1, std::nullopt, TrackIds(17, 16, 0)}}});

  cases.push_back({"TracksOutnumberMaxBlobsWhileOldOnesFade",
                   "Max_Blobs caps detections, not tracks", 160, 160,
                   {1.f, 1.f, 0.5f, 2.f, 0.5f},
                   {{{Bright(0, 0, 2, 2), Bright(10, 0, 12, 2)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{{1, 0}, {2, 0}}},
                    {{Bright(0, 30, 2, 32), Bright(10, 30, 12, 32)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{{1, 1}, {2, 1}, {3, 0}, {4, 0}}}}});

  cases.push_back({"NewTrackFadesInBy0_2PerCall", "alpha 0.2 after one call, 0.36 after two",
                   64, 64, {},
                   {{{Bright(3, 3, 6, 5)}, 1, std::nullopt,
                     std::vector<TrackExpect>{{1, 0, 0.2f}}},
                    {{Bright(3, 3, 6, 5)}, 1, std::nullopt,
                     std::vector<TrackExpect>{{1, 0, 0.36f}}}}});

  cases.push_back({"LostLongLivedTrackRisesThreeCallsThenGoesOnThe21stMiss",
                   "3 missed calls keep the goal at 1, then alpha falls by 0.8 per call", 64, 64,
                   {},
                   {{{Bright(3, 3, 6, 5)}, 30, std::nullopt,
                     std::vector<TrackExpect>{{1, 0, AlphaAfter(30)}}},
                    {{}, 3, std::nullopt, std::vector<TrackExpect>{{1, 3, AlphaAfter(33)}}},
                    {{}, 1, std::nullopt, std::vector<TrackExpect>{{1, 4, AlphaAfter(33, 1)}}},
                    {{}, 16, std::nullopt, std::vector<TrackExpect>{{1, 20, AlphaAfter(33, 17)}}},
                    {{}, 1, std::vector<CellBox>{}, std::vector<TrackExpect>{}}}});

  cases.push_back({"IdsAreNeverHandedOutTwice",
                   "a region that comes back after its track was removed gets the next id", 64,
                   64, {},
                   {{{Bright(3, 3, 6, 5)}, 1, std::nullopt, std::vector<TrackExpect>{{1, 0}}},
                    {{}, 19, std::nullopt, std::vector<TrackExpect>{}},
                    {{Bright(3, 3, 6, 5)}, 1, std::nullopt, std::vector<TrackExpect>{{2, 0}}}}});

  // Blob_Smooth 1: k = 0.08, the box moves 8 % of the way per call.
  cases.push_back({"BoxMovesTowardsTheTargetByBlobSmooth",
                   "each call the box moves (target - box) x (0.7 - 0.62 Blob_Smooth)", 100, 100,
                   {1.f, 1.f, 0.5f, 16.f, 1.f},
                   {{{Bright(2, 10, 5, 13)}, 1, std::nullopt, std::vector<TrackExpect>{{1, 0}}},
                    {{Bright(4, 10, 7, 13)},
                     1,
                     std::nullopt,
                     std::vector<TrackExpect>{
                         {1, 0, kAny, CellBox{2.16f, 10, 5.16f, 13}, CellBox{4, 10, 7, 13}}}}}});

  // The three sources, each with a decoy region in the channels it must not read.
  const std::vector<Paint> allSources = {
      Cells(Field::kMask, 0, 2, 2, 5, 4),      // mask: the person
      Cells(Field::kMask, 3, 10, 2, 13, 4),    // mask luma: bright
      Cells(Field::kMotion, 0, 2, 10, 5, 12),  // motion trail
      Cells(Field::kMotion, 1, 10, 10, 13, 12),  // raw motion, read by nobody
  };
  cases.push_back({"MotionReadsTheMotionTrail", "\"Motion\": red of the motion field", 64, 64,
                   {0.f, 1.f, 0.5f, 16.f, 0.5f},
                   {{allSources, 1, std::vector<CellBox>{{2, 10, 5, 12}}}}});
  cases.push_back({"BrightReadsTheMaskLuma", "\"Bright\": alpha of the mask field", 64, 64,
                   {1.f, 1.f, 0.5f, 16.f, 0.5f},
                   {{allSources, 1, std::vector<CellBox>{{10, 2, 13, 4}}}}});
  cases.push_back({"PersonReadsTheMask", "\"Person\" with Scope \"Person\": red of the mask", 64,
                   64, {2.f, 1.f, 0.5f, 16.f, 0.5f},
                   {{allSources, 1, std::vector<CellBox>{{2, 2, 5, 4}}}}});
  cases.push_back({"PersonUnderFullFrameReadsMotion",
                   "a full-frame mask is one blob of everything, so \"Person\" tracks motion",
                   64, 64, {2.f, 0.f, 0.5f, 16.f, 0.5f},
                   {{allSources, 1, std::vector<CellBox>{{2, 10, 5, 12}}}}});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlobTrackingTable : public ::testing::TestWithParam<Case> {};

std::vector<float> PaintField(const Case& c, const Step& step, Field field) {
  std::vector<float> pixels(static_cast<size_t>(c.width) * c.height * 4, 0.f);
  for (const Paint& p : step.paint) {
    if (p.field != field) continue;
    for (int y = p.y0; y < p.y1; ++y)
      for (int x = p.x0; x < p.x1; ++x)
        pixels[(static_cast<size_t>(y) * c.width + x) * 4 + p.channel] = p.value;
  }
  return pixels;
}

void ExpectBox(const std::array<float, 4>& box, const CellBox& cells, int cols, int rows,
               const char* what) {
  const float got[4] = {box[0] * cols, box[1] * rows, box[2] * cols, box[3] * rows};
  const float want[4] = {cells.x0, cells.y0, cells.x1, cells.y1};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << what << " coordinate " << i;
}

// Largest first, equal areas in any order: compare as lists sorted the same way.
void ExpectDetections(const std::vector<BlobDetection>& got, std::vector<CellBox> want, int cols,
                      int rows) {
  for (size_t i = 1; i < got.size(); ++i)
    EXPECT_GE(got[i - 1].area, got[i].area) << "detections must be sorted, largest first";
  std::vector<CellBox> gotCells;
  for (const BlobDetection& d : got)
    gotCells.push_back({d.x0 * cols, d.y0 * rows, d.x1 * cols, d.y1 * rows, d.area * cols * rows});
  const auto order = [](const CellBox& a, const CellBox& b) {
    if (std::abs(a.Cells() - b.Cells()) > 1e-3f) return a.Cells() > b.Cells();
    if (std::abs(a.y0 - b.y0) > 1e-3f) return a.y0 < b.y0;
    return a.x0 < b.x0;
  };
  std::sort(gotCells.begin(), gotCells.end(), order);
  std::sort(want.begin(), want.end(), order);
  ASSERT_EQ(gotCells.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("detection " + std::to_string(i));
    ExpectBox({gotCells[i].x0, gotCells[i].y0, gotCells[i].x1, gotCells[i].y1}, want[i], 1, 1,
              "box");
    EXPECT_NEAR(gotCells[i].Cells(), want[i].Cells(), 1e-3f) << "area in cells";
  }
}

TEST_P(BlobTrackingTable, Case) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.purpose);
  const int cols = c.width / 4, rows = c.height / 4;
  const vyrfx::BlobSource source = vyrfx::ChooseBlobSource(c.params.blobSource, c.params.scope);
  const int channel = vyrfx::BlobSourceChannel(source);
  const Field field = source == vyrfx::BlobSource::kMotion ? Field::kMotion : Field::kMask;

  BlobTracker tracker;
  for (size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("after step " + std::to_string(s));
    const Step& step = c.steps[s];
    const std::vector<float> pixels = PaintField(c, step, field);
    for (int call = 0; call < step.calls; ++call) {
      tracker.Detect(pixels.data(), c.width, c.height, channel, c.params.threshold,
                     c.params.maxBlobs);
      tracker.Track(c.params.blobSmooth);
    }
    if (step.detections) ExpectDetections(tracker.Detections(), *step.detections, cols, rows);
    if (!step.tracks) continue;
    const std::vector<BlobTrack>& tracks = tracker.Tracks();
    ASSERT_EQ(tracks.size(), step.tracks->size());
    for (size_t i = 0; i < tracks.size(); ++i) {
      SCOPED_TRACE("track " + std::to_string(i));
      const TrackExpect& want = (*step.tracks)[i];
      EXPECT_EQ(tracks[i].id, want.id);
      EXPECT_EQ(tracks[i].missed, want.missed);
      if (!std::isnan(want.alpha)) {
        EXPECT_NEAR(tracks[i].alpha, want.alpha, 1e-4f);
      }
      if (want.box) ExpectBox(tracks[i].box, *want.box, cols, rows, "box");
      if (want.target) ExpectBox(tracks[i].target, *want.target, cols, rows, "target");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blobs, BlobTrackingTable, ::testing::ValuesIn(TableOfCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// The upload arrays are reused from frame to frame: entries of tracks that
// have gone must not linger.
TEST(BlobUniforms, PackedInListOrderAndZeroBeyondTheCount) {
  BlobTracker tracker;
  std::vector<float> field(64 * 64 * 4, 0.f);
  const auto paint = [&](int cx0, int cy0, int cx1, int cy1, float value) {
    for (int y = cy0 * 4; y < cy1 * 4; ++y)
      for (int x = cx0 * 4; x < cx1 * 4; ++x) field[(y * 64 + x) * 4 + 3] = value;
  };
  paint(0, 0, 4, 4, 1.f);   // 16 cells: id 1
  paint(8, 8, 11, 10, 1.f);  // 6 cells: id 2
  vyrfx::BlobUniforms list;
  list.box.fill(7.f);
  list.info.fill(7.f);
  list.count = 99;
  for (int call = 0; call < 2; ++call) {
    tracker.Detect(field.data(), 64, 64, 3, 0.5f, 16.f);
    tracker.Track(0.5f);
  }
  tracker.Pack(list);
  ASSERT_EQ(list.count, 2);
  const float age = 2.f / 60.f;
  const std::vector<float> info0 = {0.36f, 1.f, 16.f / 256.f, age};
  const std::vector<float> info1 = {0.36f, 2.f, 6.f / 256.f, age};
  const std::vector<float> box1 = {0.5f, 0.5f, 11.f / 16.f, 10.f / 16.f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(list.info[k], info0[k], 1e-5f) << k;
    EXPECT_NEAR(list.info[4 + k], info1[k], 1e-5f) << k;
    EXPECT_NEAR(list.box[4 + k], box1[k], 1e-5f) << k;
  }
  for (size_t i = 8; i < list.box.size(); ++i) {
    EXPECT_EQ(list.box[i], 0.f) << i;
    EXPECT_EQ(list.info[i], 0.f) << i;
  }

  // Everything lost and faded out: nothing of the two tracks is left.
  std::fill(field.begin(), field.end(), 0.f);
  for (int call = 0; call < 40; ++call) {
    tracker.Detect(field.data(), 64, 64, 3, 0.5f, 16.f);
    tracker.Track(0.5f);
  }
  tracker.Pack(list);
  EXPECT_EQ(list.count, 0);
  for (size_t i = 0; i < list.box.size(); ++i) {
    EXPECT_EQ(list.box[i], 0.f) << i;
    EXPECT_EQ(list.info[i], 0.f) << i;
  }
}

// A field of the full 480 x 270 size with many regions that appear, move and
// vanish: once the arrays have grown, analysis calls allocate nothing.
TEST(BlobTracking, SteadyStateAllocatesNothing) {
  constexpr int kWidth = 480, kHeight = 270;
  std::vector<std::vector<float>> frames;
  for (int f = 0; f < 8; ++f) {
    std::vector<float> field(static_cast<size_t>(kWidth) * kHeight * 4, 0.f);
    for (int blob = 0; blob < 24; ++blob) {
      const int cx = (blob * 37 + f * 3) % 110, cy = (blob * 23 + f * 2) % 60;
      const int size = 2 + (blob + f) % 6;
      for (int y = cy * 4; y < (cy + size) * 4 && y < kHeight; ++y)
        for (int x = cx * 4; x < (cx + size) * 4 && x < kWidth; ++x)
          field[(static_cast<size_t>(y) * kWidth + x) * 4] = 1.f;
    }
    frames.push_back(std::move(field));
  }
  // One frame where everything is on: the largest region and the deepest stack.
  frames.emplace_back(static_cast<size_t>(kWidth) * kHeight * 4, 1.f);

  BlobTracker tracker;
  vyrfx::BlobUniforms list;
  const auto run = [&](int calls) {
    for (int call = 0; call < calls; ++call) {
      const std::vector<float>& field = frames[static_cast<size_t>(call) % frames.size()];
      tracker.Detect(field.data(), kWidth, kHeight, 0, 0.5f, 16.f);
      tracker.Track(0.6f);
      tracker.Pack(list);
    }
  };
  run(static_cast<int>(frames.size()) * 2);
  const long before = gAllocations.load();
  run(200);
  EXPECT_EQ(gAllocations.load() - before, 0);
}

}  // namespace
