// The clean-plate key for footage from a camera that does not move: the
// empty background is the per-pixel median of frames spread over the clip
// (a passer-by covers any one pixel in only a few of them), and every frame
// is then keyed by its difference to that plate. Plain C++ on RGBA8 frames,
// rows bottom-up as the plug-in takes them.
//
// The key: the largest channel difference to the plate, smoothed over 3 x 3
// pixels (and the pixel's own above half the threshold), against a
// threshold per pixel that rises with how much that pixel varies among the
// background samples (compression noise, leaves); specks
// smaller than a small share of the frame are removed and holes inside a
// figure filled; the edge is softened over a pixel each way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyrrender {

class CleanPlate {
 public:
  // How many frames the plate is taken from: enough for a median that
  // ignores passers-by, few enough to hold `kSampleBytes` of frames.
  static constexpr int kMaxSamples = 25;
  static constexpr int kMinSamples = 5;
  static constexpr size_t kSampleBytes = size_t{384} << 20;
  static int samplesFor(int width, int height);

  // Room for `capacity` samples (samplesFor() when not given) is reserved
  // once, so the samples are held once and never copied to a larger buffer.
  CleanPlate(int width, int height, int capacity = 0);
  int width() const { return width_; }
  int height() const { return height_; }
  int capacity() const { return capacity_; }

  // One background sample (premultiplied RGBA8, any row order, as long as it
  // is the same for every frame); only its colour is kept. False, and
  // nothing kept, when capacity() samples are held already.
  bool addSample(const uint8_t* rgba);
  int samples() const { return samples_; }
  // Keeps the first, third, fifth … sample and drops the others: a sampler
  // that has filled the plate halves its rate and carries on.
  void keepEveryOther();
  // Sample `index` as width x height RGB8 (before build()).
  const uint8_t* sample(int index) const;
  // The median of the samples and their spread around it; false with fewer
  // than three samples. The samples are freed.
  bool build();
  // The plate as opaque RGBA8, in the samples' row order.
  std::vector<uint8_t> plate() const;

  // Keys one premultiplied RGBA8 frame in place: colour and alpha are
  // multiplied by the key (the frame's own alpha is kept where it is lower).
  void key(uint8_t* rgba);

 private:
  void removeSpecksAndHoles();

  int width_;
  int height_;
  int capacity_;
  int samples_ = 0;
  std::vector<uint8_t> sampleRgb_;  // samples_ frames of width x height x 3
  std::vector<uint8_t> plate_;      // width x height x 3
  std::vector<uint8_t> noise_;      // width x height: median distance to the plate
  // Scratch of key(), kept between frames.
  std::vector<uint8_t> difference_;
  std::vector<uint8_t> smooth_;
  std::vector<uint8_t> mask_;
  std::vector<int32_t> labels_;
  std::vector<int32_t> stack_;
};

}  // namespace vyrrender
