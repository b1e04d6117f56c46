// Where vyr-render's frames come from: a file that FFmpeg's libraries read
// (a video, with or without alpha, or an image sequence), or the built-in demo
// clip. Either way a frame arrives as a host hands it to a plug-in:
// premultiplied RGBA8, rows bottom-up, at the render size.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyrrender {

struct Rational {
  int num = 0;
  int den = 1;
  double value() const { return den != 0 ? static_cast<double>(num) / den : 0.0; }
};

// One decoded frame's place in time: `pts` counts in the source's time base
// from 0 at the first frame, and `seconds` is the host time it stands for.
struct FrameTime {
  int64_t pts = 0;
  double seconds = 0.0;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  Rational timeBase() const { return timeBase_; }
  // The nominal rate (for the output's metadata and progress); timestamps
  // may still vary from frame to frame.
  Rational frameRate() const { return frameRate_; }
  // How many frames to expect, or -1 while that is not known. A stream's own
  // frame count is taken as it is; a count worked out from the duration and
  // the average rate only once the first frames' timestamps agree with that
  // rate, and never again after one disagrees (sparse or irregular
  // timestamps). May change while frames are read, from another thread.
  int64_t expectedFrames() const { return expectedFrames_.load(); }
  // The pixel format carries alpha.
  bool hasAlpha() const { return hasAlpha_; }
  // No frame delivered so far had a pixel below full alpha.
  bool everyFrameOpaque() const { return everyFrameOpaque_.load(); }
  // "clip.mov: prores 64x48, 25 fps, alpha", for messages.
  const std::string& description() const { return description_; }
  // The input's audio streams, which the output takes over.
  int audioStreams() const { return audioStreams_; }
  // The first frame's own timestamp in seconds, on the input's clock (its
  // host time is 0): where the output's audio starts. 0 until it is read.
  double firstFrameSeconds() const { return firstFrameSeconds_.load(); }

  // Fills width() * height() * 4 bytes. False at the end of the source (with
  // `error` left empty) or on a failure (with a message). Called from one
  // thread at a time.
  virtual bool next(uint8_t* premultipliedBottomUp, FrameTime* time, std::string* error) = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
  Rational timeBase_;
  Rational frameRate_;
  std::atomic<int64_t> expectedFrames_{-1};
  bool hasAlpha_ = false;
  std::atomic<bool> everyFrameOpaque_{true};
  std::string description_;
  int audioStreams_ = 0;
  std::atomic<double> firstFrameSeconds_{0.0};

  // Clears everyFrameOpaque() when the frame has any pixel below full alpha.
  void noteAlpha(const uint8_t* rgba, size_t pixels);
};

// The demo clip: `frames` frames at `fps`, frame i at host time i / fps.
std::unique_ptr<FrameSource> openDemoSource(int width, int height, double fps, int frames);

class CleanPlate;

struct MediaSourceOptions {
  int width = 0;        // 0: the input's own size
  int height = 0;
  int maxFrames = -1;   // -1: all
  double fps = 0.0;     // > 0: the rate of an image sequence; refused for a video
  std::string filterGraph;  // --vf: an FFmpeg filter graph after the decoder
  // --key plate: each frame keyed against this plate (of the render size),
  // after the filter graph.
  std::shared_ptr<CleanPlate> plate;
};

// Opens the file and its decoder (and the filter graph) now, so that a
// missing file, one FFmpeg cannot read, a codec with no decoder or a bad
// graph fails before any rendering. Null with a message naming the file (or
// the graph) and the reason.
std::unique_ptr<FrameSource> openMediaSource(const std::string& path, const MediaSourceOptions& options,
                                             std::string* error);

// The clean plate's samples: the input read once from its start (through
// the filter graph, within --frames), and frames evenly spaced by their
// timestamps converted into `plate` (premultiplied RGBA8 as the source
// delivers them, bottom-up, at the source's size, before any key): between
// half of plate->capacity() and all of it from a clip of that many frames or
// more, every frame of a shorter one. `progress` gets the frames read and
// the number expected (-1 while not known). False with a message.
bool sampleMediaFrames(const std::string& path, const MediaSourceOptions& options, CleanPlate* plate,
                       const std::function<void(int64_t read, int64_t expected)>& progress, std::string* error);

// Checks frame k's host time against a frame count estimated from the
// duration and the average rate: a clip whose timestamps follow that rate
// has frame k near k / rate. Confirmed once `kConfirmFrames` frames agree;
// rejected for good at the first frame that is off by more than two frames
// and 5 %.
class FrameCountEstimate {
 public:
  static constexpr int kConfirmFrames = 8;
  FrameCountEstimate() = default;
  FrameCountEstimate(int64_t frames, double rate) : frames_(frames), rate_(rate) {}
  // Frame `index` arrived at `seconds` from the first frame; the count to
  // show after it, or -1.
  int64_t observe(int64_t index, double seconds);

 private:
  int64_t frames_ = -1;
  double rate_ = 0.0;
  bool rejected_ = false;
};

// Straight RGBA8 rows (`stride` bytes apart) into premultiplied RGBA8 rows,
// packed, in the same order or, with `flip`, the last row first. In place
// only without `flip`.
void premultiplyRows(const uint8_t* straight, int stride, int width, int height, uint8_t* premultiplied,
                     bool flip);

}  // namespace vyrrender
