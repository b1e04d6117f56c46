// Where vyr-render's frames come from: a file that FFmpeg's libraries read
// (a video, with or without alpha, or an image sequence), or the built-in demo
// clip. Either way a frame arrives as a host hands it to a plug-in:
// premultiplied RGBA8, rows bottom-up, at the render size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  // How many frames to expect, or -1 when the container does not say.
  int64_t expectedFrames() const { return expectedFrames_; }
  bool hasAlpha() const { return hasAlpha_; }
  // "clip.mov: prores 64x48, 25 fps, alpha", for messages.
  const std::string& description() const { return description_; }

  // Fills width() * height() * 4 bytes. False at the end of the source (with
  // `error` left empty) or on a failure (with a message). Called from one
  // thread at a time.
  virtual bool next(uint8_t* premultipliedBottomUp, FrameTime* time, std::string* error) = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
  Rational timeBase_;
  Rational frameRate_;
  int64_t expectedFrames_ = -1;
  bool hasAlpha_ = false;
  std::string description_;
};

// The demo clip: `frames` frames at `fps`, frame i at host time i / fps.
std::unique_ptr<FrameSource> openDemoSource(int width, int height, double fps, int frames);

struct MediaSourceOptions {
  int width = 0;        // 0: the input's own size
  int height = 0;
  int maxFrames = -1;   // -1: all
  double fps = 0.0;     // > 0: the rate of an image sequence; refused for a video
};

// Opens the file and its decoder now, so that a missing file, one FFmpeg
// cannot read, or a codec with no decoder fails before any rendering. Null
// with a message naming the file and the reason.
std::unique_ptr<FrameSource> openMediaSource(const std::string& path, const MediaSourceOptions& options,
                                             std::string* error);

// Straight RGBA8 rows (`stride` bytes apart) into premultiplied RGBA8 rows,
// packed, in the same order or, with `flip`, the last row first. In place
// only without `flip`.
void premultiplyRows(const uint8_t* straight, int stride, int width, int height, uint8_t* premultiplied,
                     bool flip);

}  // namespace vyrrender
