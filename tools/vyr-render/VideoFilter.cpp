/*
 * Runs decoded pictures through an FFmpeg filter graph, built as a buffer source, the parsed chain
 * and a buffer sink. open() configures the graph and reads from the sink what it will give; push()
 * and pull() use both ends unchecked, so they need an open() that succeeded. The caller pulls
 * until 0, pushes one frame and pulls again, and a null push at the end lets held frames drain
 * before pull() gives -1.
 */
#include "tools/vyr-render/VideoFilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>

#include "tools/vyr-render/AvError.h"
#include "tools/vyr-render/AvLog.h"

namespace vyrrender {

int linkFilterChain(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink, const char* chain) {
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  int rc = outputs != nullptr && inputs != nullptr ? 0 : AVERROR(ENOMEM);
  if (rc >= 0) {
    // The lists are named from outside the chain: the source's output feeds the chain's "in", and
    // the sink's input takes its "out". The names are allocated because avfilter_inout_free frees
    // them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    rc = avfilter_graph_parse_ptr(graph, chain, &inputs, &outputs, nullptr);
  }
  // Parsing may leave unlinked ends in the lists, so both are freed on success and failure alike.
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  return rc < 0 ? rc : avfilter_graph_config(graph, nullptr);
}

VideoFilter::~VideoFilter() { release(); }

void VideoFilter::release() {
  // Freeing the graph frees its filter contexts too, so the two pointers below would dangle if
  // kept.
  avfilter_graph_free(&graph_);
  source_ = nullptr;
  sink_ = nullptr;
}

bool VideoFilter::open(const std::string& graph, const VideoFilterInput& input, std::string* error) {
  release();
  text_ = graph;
  AvLogCapture log;
  const auto failed = [&](const std::string& what, int rc) {
    std::string why = log.text();
    // The result code is spelled out only when FFmpeg logged nothing.
    if (why.empty()) why = avError(rc);
    *error = "--vf '" + graph + "': " + what + ": " + why;
    release();
    return false;
  };
  graph_ = avfilter_graph_alloc();
  if (graph_ == nullptr) return failed("cannot make a filter graph", AVERROR(ENOMEM));
  // Decoding and the plug-in already keep both cores busy.
  graph_->nb_threads = 1;
  const char* formatName = av_get_pix_fmt_name(static_cast<AVPixelFormat>(input.pixelFormat));
  char args[512];
  // An unknown sample aspect of 0/1 goes in as 1/1.
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%s:time_base=%d/%d:pixel_aspect=%d/%d", input.width,
                input.height, formatName != nullptr ? formatName : "yuv420p", input.timeBase.num, input.timeBase.den,
                input.sampleAspect.num > 0 ? input.sampleAspect.num : 1,
                input.sampleAspect.den > 0 ? input.sampleAspect.den : 1);
  std::string sourceArgs = args;
  // An unknown rate, such as the default 0/1, is left out.
  if (input.frameRate.num > 0 && input.frameRate.den > 0) {
    sourceArgs += ":frame_rate=" + std::to_string(input.frameRate.num) + "/" + std::to_string(input.frameRate.den);
  }
  int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", sourceArgs.c_str(), nullptr,
                                        graph_);
  if (rc < 0) return failed("cannot feed the decoded pictures to it", rc);
  rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
  if (rc < 0) return failed("cannot take pictures from it", rc);

  rc = linkFilterChain(graph_, source_, sink_, graph.c_str());
  if (rc < 0) return failed("not a filter graph FFmpeg can build", rc);

  // These are settled only once the graph is configured.
  width_ = av_buffersink_get_w(sink_);
  height_ = av_buffersink_get_h(sink_);
  format_ = av_buffersink_get_format(sink_);
  timeBase_ = av_buffersink_get_time_base(sink_);
  frameRate_ = av_buffersink_get_frame_rate(sink_);
  if (width_ < 1 || height_ < 1) return failed("it gives pictures of no size", AVERROR(EINVAL));
  return true;
}

bool VideoFilter::push(AVFrame* frame, std::string* error) {
  // The graph takes its own reference, so the caller's frame can be emptied below even when
  // refused.
  const int rc = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (frame != nullptr) av_frame_unref(frame);
  // A graph that has already ended is no failure here; pull() reports the end.
  if (rc < 0 && rc != AVERROR_EOF) {
    *error = "--vf '" + text_ + "' refused a picture: " + avError(rc);
    return false;
  }
  return true;
}

int VideoFilter::pull(AVFrame* frame, std::string* error) {
  const int rc = av_buffersink_get_frame(sink_, frame);
  if (rc >= 0) return 1;
  if (rc == AVERROR(EAGAIN)) return 0;
  if (rc == AVERROR_EOF) return -1;
  *error = "--vf '" + text_ + "' failed: " + avError(rc);
  return -2;
}

}  // namespace vyrrender
