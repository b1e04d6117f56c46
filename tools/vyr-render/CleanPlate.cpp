/*
 * Builds a picture of the empty background from sample frames and cuts the performer out of later
 * frames by comparing them with it. Samples are gathered first, and may be thinned out when the
 * store is full. Building then reduces them to a median plate and a noise value per pixel, and
 * frees them. Keying needs that plate and leaves the frame unchanged without it. Each frame passes
 * through difference, blur, threshold, region clean-up and a second blur, using scratch buffers
 * that successive frames share, so one object must not key two frames at once.
 */
#include "tools/vyr-render/CleanPlate.h"

#include <algorithm>
#include <cstdlib>

namespace vyrrender {
namespace {

// A pixel is the performer where it differs from the plate by more than
// this (in 8-bit steps) plus kNoiseWeight times the pixel's own spread among
// the background samples.
constexpr int kBaseThreshold = 22;
constexpr int kNoiseWeight = 3;

// 3 x 3 box average of an 8-bit image, edges clamped.
void boxBlur3(const std::vector<uint8_t>& in, int width, int height, std::vector<uint8_t>* rows,
              std::vector<uint8_t>* out) {
  // The input must be neither of the two outputs, because neighbours are still read from it while
  // rows is being written.
  rows->resize(in.size());
  out->resize(in.size());
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = &in[static_cast<size_t>(y) * width];
    uint8_t* dst = &(*rows)[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      const int l = src[std::max(x - 1, 0)];
      const int r = src[std::min(x + 1, width - 1)];
      dst[x] = static_cast<uint8_t>((l + src[x] + r + 1) / 3);
    }
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* up = &(*rows)[static_cast<size_t>(std::max(y - 1, 0)) * width];
    const uint8_t* mid = &(*rows)[static_cast<size_t>(y) * width];
    const uint8_t* down = &(*rows)[static_cast<size_t>(std::min(y + 1, height - 1)) * width];
    uint8_t* dst = &(*out)[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>((up[x] + mid[x] + down[x] + 1) / 3);
  }
}

}  // namespace

int CleanPlate::samplesFor(int width, int height) {
  const size_t frame = static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1)) * 3;
  const size_t fit = kSampleBytes / frame;
  // A 3840 x 2160 frame takes 24,883,200 bytes, so 16 fit. At 1920 x 1080, 64 would fit and the
  // maximum of 25 applies. For very large frames the minimum wins, even beyond kSampleBytes.
  return static_cast<int>(std::clamp<size_t>(fit, kMinSamples, kMaxSamples));
}

CleanPlate::CleanPlate(int width, int height, int capacity)
    : width_(width), height_(height), capacity_(capacity > 0 ? capacity : samplesFor(width, height)) {
  sampleRgb_.reserve(static_cast<size_t>(capacity_) * static_cast<size_t>(width_) * height_ * 3);
}

bool CleanPlate::addSample(const uint8_t* rgba) {
  if (samples_ >= capacity_) return false;
  const size_t pixels = static_cast<size_t>(width_) * height_;
  const size_t at = sampleRgb_.size();
  // This stays within the memory reserved by the constructor, so the samples already held do not
  // move.
  sampleRgb_.resize(at + pixels * 3);
  uint8_t* dst = &sampleRgb_[at];
  for (size_t i = 0; i < pixels; ++i) {
    dst[i * 3 + 0] = rgba[i * 4 + 0];
    dst[i * 3 + 1] = rgba[i * 4 + 1];
    dst[i * 3 + 2] = rgba[i * 4 + 2];
  }
  ++samples_;
  return true;
}

void CleanPlate::keepEveryOther() {
  const size_t stride = static_cast<size_t>(width_) * height_ * 3;
  const int kept = (samples_ + 1) / 2;
  // Sample 0 stays where it is. Going upwards is safe in place because sample 2i is read before
  // anything is written over it: of five samples, 2 moves to 1 and then 4 moves to 2, leaving
  // three.
  for (int i = 1; i < kept; ++i) {
    std::copy_n(sampleRgb_.begin() + static_cast<std::ptrdiff_t>(2 * static_cast<size_t>(i) * stride), stride,
                sampleRgb_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * stride));
  }
  samples_ = kept;
  sampleRgb_.resize(static_cast<size_t>(kept) * stride);
}

const uint8_t* CleanPlate::sample(int index) const {
  return &sampleRgb_[static_cast<size_t>(index) * static_cast<size_t>(width_) * height_ * 3];
}

bool CleanPlate::build() {
  if (samples_ < 3) return false;
  const size_t pixels = static_cast<size_t>(width_) * height_;
  const size_t stride = pixels * 3;
  const size_t n = static_cast<size_t>(samples_);
  plate_.resize(stride);
  noise_.resize(pixels);
  std::vector<uint8_t> values(n);
  // For an even count this is the upper of the two middle values. Samples 98, 100, 101, 102 and
  // 220 give a plate of 101, so the one outlier has no pull.
  const size_t middle = n / 2;
  for (size_t i = 0; i < stride; ++i) {
    for (size_t s = 0; s < n; ++s) values[s] = sampleRgb_[s * stride + i];
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    plate_[i] = values[middle];
  }
  for (size_t p = 0; p < pixels; ++p) {
    for (size_t s = 0; s < n; ++s) {
      const uint8_t* c = &sampleRgb_[s * stride + p * 3];
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(c[k] - plate_[p * 3 + k]));
      // The spread is a median too, so a passer-by does not raise it. In the same example the
      // distances are 3, 1, 0, 1 and 119, and the noise is 1.
      values[s] = static_cast<uint8_t>(d);
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    noise_[p] = values[middle];
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(sampleRgb_);
  return true;
}

std::vector<uint8_t> CleanPlate::plate() const {
  const size_t pixels = plate_.size() / 3;
  std::vector<uint8_t> rgba(pixels * 4);
  for (size_t p = 0; p < pixels; ++p) {
    rgba[p * 4 + 0] = plate_[p * 3 + 0];
    rgba[p * 4 + 1] = plate_[p * 3 + 1];
    rgba[p * 4 + 2] = plate_[p * 3 + 2];
    rgba[p * 4 + 3] = 255;
  }
  return rgba;
}

void CleanPlate::key(uint8_t* rgba) {
  if (plate_.empty()) return;
  const size_t pixels = static_cast<size_t>(width_) * height_;
  difference_.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(rgba[p * 4 + k] - plate_[p * 3 + k]));
    difference_[p] = static_cast<uint8_t>(d);
  }
  // mask_ only serves as the blur's row buffer here; its real contents are written below.
  boxBlur3(difference_, width_, height_, &mask_, &smooth_);
  mask_.resize(pixels);
  // The smoothed difference keeps grain out; the pixel's own difference
  // keeps the smoothing from growing the performer by a pixel all round.
  for (size_t p = 0; p < pixels; ++p) {
    // With a noise of 4 the threshold is 22 + 12 = 34, so the smoothed difference must be at least
    // 35 and the pixel's own at least 18.
    const int threshold = kBaseThreshold + kNoiseWeight * noise_[p];
    mask_[p] = smooth_[p] > threshold && 2 * difference_[p] > threshold ? 255 : 0;
  }
  removeSpecksAndHoles();
  // A soft edge: the cleaned mask averaged over 3 x 3 pixels.
  boxBlur3(mask_, width_, height_, &difference_, &smooth_);
  for (size_t p = 0; p < pixels; ++p) {
    const unsigned a = smooth_[p];
    if (a == 255) continue;
    // Scaling alpha along with colour keeps the pixel premultiplied. Along a straight edge the
    // last pixel inside gets a = 170 and the first one outside 85.
    for (int k = 0; k < 4; ++k) rgba[p * 4 + k] = static_cast<uint8_t>((rgba[p * 4 + k] * a + 127) / 255);
  }
}

// Foreground regions smaller than a speck go; background regions enclosed
// by the performer (not reaching the frame's edge) and smaller than a hole
// are filled. One flood fill per region, 4-connected.
void CleanPlate::removeSpecksAndHoles() {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  // At 1920 x 1080 a speck is under 1382 pixels and a hole under 51840. The lower limit of 12
  // serves small frames.
  const size_t speck = std::max<size_t>(12, pixels / 1500);
  const size_t hole = std::max<size_t>(speck, pixels / 40);
  labels_.assign(pixels, 0);
  std::vector<int32_t> region;
  for (size_t start = 0; start < pixels; ++start) {
    if (labels_[start] != 0) continue;
    const uint8_t value = mask_[start];
    region.clear();
    stack_.clear();
    stack_.push_back(static_cast<int32_t>(start));
    labels_[start] = 1;
    bool touchesEdge = false;
    while (!stack_.empty()) {
      const int32_t p = stack_.back();
      stack_.pop_back();
      region.push_back(p);
      const int x = p % width_;
      const int y = p / width_;
      if (x == 0 || y == 0 || x == width_ - 1 || y == height_ - 1) touchesEdge = true;
      const int32_t next[4] = {x > 0 ? p - 1 : -1, x + 1 < width_ ? p + 1 : -1, y > 0 ? p - width_ : -1,
                               y + 1 < height_ ? p + width_ : -1};
      for (int32_t q : next) {
        if (q < 0 || labels_[static_cast<size_t>(q)] != 0 || mask_[static_cast<size_t>(q)] != value) continue;
        // Marked when pushed rather than when popped, so that no pixel enters the stack twice.
        labels_[static_cast<size_t>(q)] = 1;
        stack_.push_back(q);
      }
    }
    // Background that reaches the frame's edge stays open whatever its size, while a speck goes
    // even at the edge. Only labelled pixels are flipped, so regions still to be found are
    // measured on the mask as it was thresholded.
    const bool flip = value != 0 ? region.size() < speck : (!touchesEdge && region.size() < hole);
    if (!flip) continue;
    for (int32_t p : region) mask_[static_cast<size_t>(p)] = value != 0 ? 0 : 255;
  }
}

}  // namespace vyrrender
