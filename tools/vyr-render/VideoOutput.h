// Where vyr-render's frames go: a video file encoded with FFmpeg's libraries
// or a sequence of PNG files. Frames arrive as the plug-in drew them
// (premultiplied RGBA8, rows bottom-up) and leave as the format expects:
// straight alpha for PNG, ProRes 4444 and VP9 with alpha; composited over
// black for H.264, which is what premultiplied colour already is. A
// background other than transparent is composited in first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/vyr-render/Background.h"
#include "tools/vyr-render/RenderOptions.h"
#include "tools/vyr-render/VideoInput.h"

namespace vyrrender {

struct SinkFormat {
  int width = 0;
  int height = 0;
  Rational timeBase;   // of the pts handed to write()
  Rational frameRate;  // nominal, for the file's metadata
  // Frames are composited over this before they are written; transparent
  // keeps their alpha (H.264, which has none, then shows them over black).
  Background background;
  // A video file takes the audio streams of this file (none when empty),
  // shifted so that the input time `videoStart()` (the first frame's,
  // known once it is decoded) is 0.
  std::string audioFrom;
  std::function<double()> videoStart;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One frame; pts in the format's time base, increasing. Called from one
  // thread at a time.
  virtual bool write(const uint8_t* premultipliedBottomUp, int64_t pts, std::string* error) = 0;
  // Completes the output and moves it to its real name.
  virtual bool finish(std::string* error) = 0;
  // Where the output went, for the closing message.
  virtual std::string describe(int64_t frames) const = 0;
  // A sink destroyed without finish() removes everything it wrote.
};

// Checks the encoder, makes the output's folder and starts the file under a
// temporary name, so that an unwritable output or a missing encoder fails
// before anything is rendered. Null with a message.
std::unique_ptr<FrameSink> openSink(const OutputTarget& target, const SinkFormat& format, std::string* error);

}  // namespace vyrrender
