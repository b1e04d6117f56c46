// The --vf pre-filter: an FFmpeg filter graph (its own syntax: "chromakey=
// 0x00FF00:0.12:0.05", "crop=640:360,lumakey=...") between the decoder and
// the plug-in. The graph may change the size, the rate and the pixel format;
// what it gives, alpha included, is what the effect gets.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <string>

struct AVFilterGraph;
struct AVFilterContext;

namespace vyrrender {

struct VideoFilterInput {
  int width = 0;
  int height = 0;
  int pixelFormat = -1;  // AVPixelFormat
  AVRational timeBase{1, 1};
  AVRational frameRate{0, 1};
  AVRational sampleAspect{1, 1};
};

// Parses `chain` (FFmpeg's filter-graph syntax, one input and one output)
// between `source` and `sink` of `graph` and configures the graph. FFmpeg's
// result code.
int linkFilterChain(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink, const char* chain);

class VideoFilter {
 public:
  VideoFilter() = default;
  ~VideoFilter();
  VideoFilter(const VideoFilter&) = delete;
  VideoFilter& operator=(const VideoFilter&) = delete;

  // Parses and configures the graph for frames like `input`. False with
  // FFmpeg's own explanation in `error` (a filter that does not exist, a bad
  // option, a graph with more than one input or output).
  bool open(const std::string& graph, const VideoFilterInput& input, std::string* error);
  // Hands a decoded frame to the graph (null: no more frames); the frame is
  // left empty.
  bool push(AVFrame* frame, std::string* error);
  // The graph's next frame into `frame`: 1 with a frame, 0 when it needs
  // more input, -1 at its end, -2 on a failure (with `error`).
  int pull(AVFrame* frame, std::string* error);

  // What the graph gives, known after open().
  int width() const { return width_; }
  int height() const { return height_; }
  int pixelFormat() const { return format_; }
  AVRational timeBase() const { return timeBase_; }
  AVRational frameRate() const { return frameRate_; }

 private:
  void release();

  std::string text_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int format_ = -1;
  AVRational timeBase_{1, 1};
  AVRational frameRate_{0, 1};
};

}  // namespace vyrrender
