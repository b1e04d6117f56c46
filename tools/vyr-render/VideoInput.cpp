#include "tools/vyr-render/VideoInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "tools/vyr-render/AvError.h"
#include "tools/vyr-render/CleanPlate.h"
#include "tools/vyr-render/DemoClip.h"
#include "tools/vyr-render/VideoFilter.h"

namespace vyrrender {
namespace {

std::string formatRate(Rational r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", r.value());
  return text;
}

// ---------------------------------------------------------------- demo clip

class DemoSource : public FrameSource {
 public:
  DemoSource(int width, int height, double fps, int frames) : fps_(fps), frames_(frames) {
    width_ = width;
    height_ = height;
    const AVRational rate = av_d2q(fps, 1001000);
    frameRate_ = {rate.num, rate.den};
    timeBase_ = {rate.den, rate.num};
    expectedFrames_ = frames;
    hasAlpha_ = true;
    // The demo's surround is transparent in every frame.
    everyFrameOpaque_ = false;
    description_ = "the demo clip, " + std::to_string(width) + "x" + std::to_string(height) + ", " +
                   formatRate(frameRate_) + " fps";
  }

  bool next(uint8_t* out, FrameTime* time, std::string*) override {
    if (index_ >= frames_) return false;
    time->pts = index_;
    time->seconds = vyrdemo::demoFrameSeconds(index_, fps_);
    vyrdemo::renderDemoFrame(time->seconds, width_, height_, out);
    ++index_;
    return true;
  }

 private:
  double fps_;
  int frames_;
  int index_ = 0;
};

// ---------------------------------------------------------------- media files

// SWS_CS_* follow the AVCOL_SPC_* numbering for the matrices that swscale
// knows; anything else (and "unspecified") is read as players read it:
// BT.709 for HD pictures, BT.601 below.
int swsColourspace(AVColorSpace space, int height) {
  switch (space) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return static_cast<int>(space);
    default:
      return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

bool pixelFormatHasAlpha(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc != nullptr && (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// The filters that show the picture as players do, before any --vf: a
// phone clip stored sideways with a display matrix that turns it upright,
// and an interlaced clip deinterlaced (only the frames flagged so, one
// frame out for each in, so that times and counts stay). `said` gets what
// was done, for the description.
std::string presentationFilters(const AVStream* st, const std::string& userGraph, std::string* said) {
  std::vector<std::string> filters;
  const AVFieldOrder order = st->codecpar->field_order;
  const bool interlaced = order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
  // A graph of the user's own that deinterlaces already is left to do it.
  bool userDeinterlaces = false;
  for (const char* name : {"yadif", "bwdif", "w3fdif", "kerndeint", "nnedi", "estdif", "mcdeint", "fieldmatch"}) {
    userDeinterlaces = userDeinterlaces || userGraph.find(name) != std::string::npos;
  }
  if (interlaced && !userDeinterlaces) {
    filters.push_back("bwdif=mode=send_frame:deint=interlaced");
    *said += ", deinterlaced";
  }
  const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix != nullptr) {
    // The matrix turns counter-clockwise; players turn the picture the
    // other way round, in quarter turns.
    double turn = -std::round(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
    turn -= 360.0 * std::floor(turn / 360.0 + 0.9 / 360.0);
    const long quarter = std::lround(turn / 90.0) % 4;
    if (quarter == 1) filters.push_back("transpose=clock");
    if (quarter == 2) filters.push_back("hflip,vflip");
    if (quarter == 3) filters.push_back("transpose=cclock");
    if (quarter != 0) *said += ", turned " + std::to_string(quarter * 90) + " degrees as its display matrix says";
  }
  if (!userGraph.empty()) filters.push_back(userGraph);
  std::string graph;
  for (const std::string& f : filters) graph += (graph.empty() ? "" : ",") + f;
  return graph;
}

// FFmpeg reads an image sequence up to its first missing number and stops
// there without a word. A gap is refused instead, naming the missing file
// and what would be left out. True when `pattern` is no sequence or has no
// gap.
bool checkSequenceGap(const std::string& pattern, std::string* error) {
  namespace fs = std::filesystem;
  char name[4096];
  if (av_get_frame_filename(name, sizeof name, pattern.c_str(), 0) < 0) return true;  // no %d in it
  // The numbers of the files the pattern names, from the folder's listing.
  const fs::path folder = fs::path(pattern).parent_path();
  std::error_code ec;
  std::set<int> numbers;
  for (auto it = fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const size_t digits = file.find_first_of("0123456789");
    for (size_t at = digits; at != std::string::npos && at < file.size(); at = file.find_first_of("0123456789", at + 1)) {
      const size_t end = file.find_first_not_of("0123456789", at);
      const std::string run = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (run.size() > 9) continue;
      const int n = std::stoi(run);
      if (av_get_frame_filename(name, sizeof name, pattern.c_str(), n) >= 0 &&
          fs::path(name).filename().string() == file) {
        numbers.insert(n);
        break;
      }
    }
  }
  if (numbers.empty()) return true;
  int n = *numbers.begin();
  while (numbers.count(n + 1) != 0) ++n;
  const size_t after = static_cast<size_t>(std::distance(numbers.upper_bound(n), numbers.end()));
  if (after == 0) return true;
  av_get_frame_filename(name, sizeof name, pattern.c_str(), n + 1);
  const std::string missing = fs::path(name).filename().string();
  av_get_frame_filename(name, sizeof name, pattern.c_str(), *numbers.upper_bound(n));
  *error = "input '" + pattern + "': " + missing + " is missing, and FFmpeg reads a sequence only up to its first gap: " +
           std::to_string(after) + " file" + (after == 1 ? "" : "s") + " from " + fs::path(name).filename().string() +
           " on would be left out; fill the gap or number the files without one";
  return false;
}

class MediaSource : public FrameSource {
 public:
  ~MediaSource() override {
    sws_freeContext(toRgba_);
    sws_freeContext(scale_);
    av_frame_free(&frame_);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
  }

  bool open(const std::string& path, const MediaSourceOptions& options, std::string* error) {
    path_ = path;
    maxFrames_ = options.maxFrames;
    AVDictionary* demuxerOptions = nullptr;
    if (options.fps > 0.0) {
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.9g", options.fps);
      av_dict_set(&demuxerOptions, "framerate", rate, 0);
    }
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, &demuxerOptions);
    if (rc >= 0 && std::string(format_->iformat->name) == "image2" && !checkSequenceGap(path, error)) {
      av_dict_free(&demuxerOptions);
      return false;
    }
    const bool rateUnused = av_dict_get(demuxerOptions, "framerate", nullptr, 0) != nullptr;
    av_dict_free(&demuxerOptions);
    if (rc < 0) {
      *error = "cannot open input '" + path + "': " + avError(rc);
      return false;
    }
    if (rateUnused) {
      *error = "--fps sets the rate of the demo clip or of an image sequence; '" + path +
               "' is a video with its own timestamps";
      return false;
    }
    rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0) {
      *error = "cannot read input '" + path + "': " + avError(rc);
      return false;
    }
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) {
      *error = "input '" + path + "' has no video stream";
      return false;
    }
    AVStream* st = format_->streams[stream_];
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* codec = nullptr;
    // FFmpeg's own VP9 decoder drops the alpha that WebM carries beside the
    // picture; libvpx's decodes it.
    const AVDictionaryEntry* alphaMode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    const bool vp9Alpha = par->codec_id == AV_CODEC_ID_VP9 && alphaMode != nullptr && std::string(alphaMode->value) == "1";
    if (vp9Alpha) codec = avcodec_find_decoder_by_name("libvpx-vp9");
    if (codec == nullptr) codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) {
      *error = "input '" + path + "': unsupported codec '" + avcodec_get_name(par->codec_id) +
               "' (this FFmpeg build has no decoder for it)";
      return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, par) < 0) {
      *error = "cannot set up the decoder for input '" + path + "'";
      return false;
    }
    decoder_->pkt_timebase = st->time_base;
    rc = avcodec_open2(decoder_, codec, nullptr);
    if (rc < 0) {
      *error = "input '" + path + "': cannot open the " + codec->name + " decoder: " + avError(rc);
      return false;
    }
    if (par->width < 1 || par->height < 1) {
      *error = "input '" + path + "' has no picture size";
      return false;
    }
    frame_ = av_frame_alloc();
    decoded_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || decoded_ == nullptr || packet_ == nullptr) {
      *error = "out of memory opening '" + path + "'";
      return false;
    }

    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++audioStreams_;
    }
    AVRational rate = av_guess_frame_rate(format_, st, nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    timeBase_ = {st->time_base.num, st->time_base.den};
    hasAlpha_ = vp9Alpha || pixelFormatHasAlpha(par->format);
    int pictureWidth = par->width;
    int pictureHeight = par->height;
    std::string presented;
    graph_ = presentationFilters(st, options.filterGraph, &presented);
    const bool userGraph = !options.filterGraph.empty();
    if (!graph_.empty()) {
      filterInput_.width = par->width;
      filterInput_.height = par->height;
      filterInput_.pixelFormat = vp9Alpha ? AV_PIX_FMT_YUVA420P : decoder_->pix_fmt;
      filterInput_.timeBase = st->time_base;
      filterInput_.frameRate = rate;
      filterInput_.sampleAspect = par->sample_aspect_ratio;
      filter_ = std::make_unique<VideoFilter>();
      if (!filter_->open(graph_, filterInput_, error)) return false;
      pictureWidth = filter_->width();
      pictureHeight = filter_->height();
      timeBase_ = {filter_->timeBase().num, filter_->timeBase().den};
      const AVRational filtered = filter_->frameRate();
      if (filtered.num > 0 && filtered.den > 0) rate = filtered;
      hasAlpha_ = pixelFormatHasAlpha(filter_->pixelFormat());
    }
    width_ = options.width > 0 ? options.width : pictureWidth;
    height_ = options.height > 0 ? options.height : pictureHeight;
    plate_ = options.plate;
    if (plate_ && (plate_->width() != width_ || plate_->height() != height_)) {
      *error = "the clean plate does not match the frames of '" + path + "'";
      return false;
    }
    if (plate_) hasAlpha_ = true;
    frameRate_ = {rate.num, rate.den};
    const AVRational tb{timeBase_.num, timeBase_.den};
    step_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), tb));
    // The count: the stream's own where the container keeps one; otherwise
    // duration x average rate, shown only while the timestamps bear it out.
    // A filter graph may drop or add frames, so with one only the estimate
    // at the rate it gives is left.
    const double averageRate = !userGraph && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                                   ? av_q2d(st->avg_frame_rate)
                                   : av_q2d(rate);
    clipSeconds_ = -1.0;
    // The picture's own length where the file keeps it (Matroska as a tag);
    // the container's, the longest of its streams, only after that: sound
    // may run on after the picture.
    const AVDictionaryEntry* lengthTag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    int hours = 0;
    int minutes = 0;
    double secs = 0.0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      clipSeconds_ = static_cast<double>(st->duration) * av_q2d(st->time_base);
    } else if (lengthTag != nullptr && std::sscanf(lengthTag->value, "%d:%d:%lf", &hours, &minutes, &secs) == 3) {
      clipSeconds_ = hours * 3600.0 + minutes * 60.0 + secs;
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      clipSeconds_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
    }
    const int64_t counted = !userGraph ? containerCount(st) : -1;
    // (The nominal rate: a container's average rate may be the count over
    // the duration itself.)
    if (counted > 0 && !(clipSeconds_ > 0.0 && std::abs(counted - clipSeconds_ * av_q2d(rate)) <=
                                                    std::max(2.0, 0.02 * static_cast<double>(counted)))) {
      // Counted frame by frame (a file with sparse timestamps says how many
      // it holds, not how long they last): taken as it is.
      expectedFrames_ = capped(counted);
    } else if (counted > 0) {
      // A count that is just the duration at the rate may be the
      // container's own arithmetic: believed once the timestamps agree.
      estimate_ = FrameCountEstimate(capped(counted), averageRate);
    } else if (clipSeconds_ > 0.0) {
      estimate_ = FrameCountEstimate(capped(std::llround(clipSeconds_ * averageRate)), averageRate);
    }
    description_ = path + ": " + codec->name + " " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                   presented +
                   (!userGraph ? "" : " through '" + options.filterGraph + "' to " + std::to_string(pictureWidth) + "x" +
                                          std::to_string(pictureHeight)) +
                   ", " + formatRate(frameRate_) + " fps" + (hasAlpha_ ? ", alpha" : "") +
                   (plate_ ? " (keyed against a clean plate)" : "");
    return true;
  }

  // The clean plate's samples, in one pass over every frame (through the
  // graph, within --frames), in the order and with the times next() gives:
  // a frame is taken when its time reaches the next target, one step after
  // the last sample taken, and converted straight into the plate. The step
  // starts at one frame; whenever the plate is full, every other sample goes
  // and the step doubles. So a clip of any length, with any timestamps,
  // ends with between half the plate's capacity and all of it, evenly
  // spaced in time from the first frame to within a step of the last. No
  // seeking: the container's duration (which may be the audio's) and a
  // graph that rewrites timestamps do not matter.
  bool samplePlate(CleanPlate* plate, const std::function<void(int64_t, int64_t)>& progress, std::string* error) {
    const double frameSeconds = 1.0 / std::max(frameRate_.value(), 1e-3);
    // Timestamps of a steady clip land on the targets up to rounding.
    const double slack = 0.25 * frameSeconds;
    double step = frameSeconds;
    double target = 0.0;
    std::vector<double> taken;
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    FrameTime time;
    int64_t read = 0;
    while (advance(&time, error)) {
      ++read;
      if (time.seconds + slack >= target) {
        if (plate->samples() == plate->capacity()) {
          plate->keepEveryOther();
          for (size_t i = 1; i < static_cast<size_t>(plate->samples()); ++i) taken[i] = taken[2 * i];
          taken.resize(static_cast<size_t>(plate->samples()));
          step *= 2.0;
          target = taken.back() + step;
        }
        if (time.seconds + slack >= target) {
          if (!convert(pixels.data(), error)) return false;
          plate->addSample(pixels.data());
          taken.push_back(time.seconds);
          target = time.seconds + step;
        }
      }
      av_frame_unref(frame_);
      if (progress) progress(read, expectedFrames_.load());
    }
    return error->empty();
  }

  bool next(uint8_t* out, FrameTime* time, std::string* error) override {
    if (!advance(time, error)) return false;
    const bool ok = convert(out, error);
    av_frame_unref(frame_);
    if (ok) {
      if (plate_) plate_->key(out);
      if (hasAlpha_) noteAlpha(out, static_cast<size_t>(width_) * static_cast<size_t>(height_));
    }
    return ok;
  }

 private:
  // The next frame into frame_, with its host time; false at the end (with
  // `error` empty) or on a failure.
  bool advance(FrameTime* time, std::string* error) {
    if (maxFrames_ > 0 && delivered_ >= maxFrames_) return finishCount();
    if (!produce(error)) return error->empty() ? finishCount() : false;
    const int64_t ts = frameTimestamp();
    int64_t relative = 0;
    if (delivered_ == 0) {
      firstPts_ = ts == AV_NOPTS_VALUE ? 0 : ts;
      firstFrameSeconds_ = seconds(firstPts_);
    } else {
      relative = ts == AV_NOPTS_VALUE ? lastPts_ + step_ : ts - firstPts_;
      // Host time never runs backwards, and encoders refuse repeated times.
      if (relative <= lastPts_) relative = lastPts_ + step_;
    }
    lastPts_ = relative;
    time->pts = relative;
    time->seconds = seconds(relative);
    if (expectedFrames_.load() < 0 || estimating_) {
      estimating_ = true;
      expectedFrames_ = estimate_.observe(delivered_, time->seconds);
    }
    ++delivered_;
    return true;
  }

  // At the end the count is what was delivered, so that the progress and
  // the closing line agree whatever the container claimed.
  bool finishCount() {
    estimating_ = false;
    expectedFrames_ = delivered_;
    return false;
  }

  // The stream's frame count as the container gives it, or -1. A per-frame
  // index that holds fewer frames than the header counts (an AVI's header
  // counts its empty entries, the index skips them) is the truer count.
  static int64_t containerCount(AVStream* st) {
    if (st->nb_frames <= 0) return -1;
    const int entries = avformat_index_get_entries_count(st);
    int64_t withData = 0;
    bool everyFrame = false;  // not a keyframe-only index
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(st, i);
      if (entry == nullptr) continue;
      if (entry->size > 0) ++withData;
      if ((entry->flags & AVINDEX_KEYFRAME) == 0) everyFrame = true;
    }
    return everyFrame && withData > 0 && withData < st->nb_frames ? withData : st->nb_frames;
  }

  // The current frame's timestamp in timeBase_, or AV_NOPTS_VALUE.
  int64_t frameTimestamp() const {
    if (filter_) return frame_->pts;
    return frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
  }
  double seconds(int64_t ts) const {
    return static_cast<double>(ts) * Rational{timeBase_.num, timeBase_.den}.value();
  }

  // The next frame, through the filter graph when there is one, into frame_;
  // false at the end or on failure (with a message).
  bool produce(std::string* error) {
    if (!filter_) return receive(frame_, error);
    for (;;) {
      const int got = filter_->pull(frame_, error);
      if (got == 1) return true;
      if (got < 0 || filterFlushed_) return false;
      if (!receive(decoded_, error)) {
        if (!error->empty()) return false;
        filterFlushed_ = true;
        if (!filter_->push(nullptr, error)) return false;
        continue;
      }
      decoded_->pts = decoded_->best_effort_timestamp;
      if (!filter_->push(decoded_, error)) return false;
    }
  }

  // The next decoded frame into `into`; false at the end or on failure.
  bool receive(AVFrame* into, std::string* error) {
    for (;;) {
      int rc = avcodec_receive_frame(decoder_, into);
      if (rc == 0) return true;
      if (rc == AVERROR_EOF) return false;
      if (rc != AVERROR(EAGAIN)) {
        *error = "cannot decode frame " + std::to_string(delivered_) + " of '" + path_ + "': " + avError(rc);
        return false;
      }
      if (flushed_) return false;
      rc = av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        flushed_ = true;
        rc = avcodec_send_packet(decoder_, nullptr);
      } else if (rc < 0) {
        *error = "cannot read '" + path_ + "': " + avError(rc);
        return false;
      } else {
        if (packet_->stream_index != stream_) {
          av_packet_unref(packet_);
          continue;
        }
        rc = avcodec_send_packet(decoder_, packet_);
        av_packet_unref(packet_);
      }
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        *error = "cannot decode frame " + std::to_string(delivered_) + " of '" + path_ + "': " + avError(rc);
        return false;
      }
    }
  }

  // frame_ into premultiplied RGBA at the render size, bottom-up. Scaling
  // works on premultiplied colour so that the colour of transparent pixels
  // does not bleed into the edges.
  bool convert(uint8_t* out, std::string* error) {
    if (frame_->format < 0 || frame_->data[0] == nullptr) {
      *error = "no picture to convert in frame " + std::to_string(delivered_ - 1) + " of '" + path_ + "'";
      return false;
    }
    const int w = frame_->width;
    const int h = frame_->height;
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame_->format);
    toRgba_ = sws_getCachedContext(toRgba_, w, h, format, w, h, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (toRgba_ == nullptr) {
      *error = "cannot convert the pictures of '" + path_ + "' (" + std::to_string(w) + "x" + std::to_string(h) +
               " " + (av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "unknown format") + ") to RGBA";
      return false;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
      // The frame's own tag, else the container's, else a guess by size.
      const AVColorSpace tagged = frame_->colorspace != AVCOL_SPC_UNSPECIFIED
                                      ? frame_->colorspace
                                      : format_->streams[stream_]->codecpar->color_space;
      const int* matrix = sws_getCoefficients(swsColourspace(tagged, h));
      const int fullRange = frame_->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
      sws_setColorspaceDetails(toRgba_, matrix, fullRange, matrix, 1, 0, 1 << 16, 1 << 16);
    }
    rgba_.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* planes[4] = {rgba_.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 4, 0, 0, 0};
    sws_scale(toRgba_, frame_->data, frame_->linesize, 0, h, planes, strides);

    if (w == width_ && h == height_) {
      premultiplyRows(rgba_.data(), w * 4, w, h, out, true);
      return true;
    }
    premultiplyRows(rgba_.data(), w * 4, w, h, rgba_.data(), false);
    scale_ = sws_getCachedContext(scale_, w, h, AV_PIX_FMT_RGBA, width_, height_, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scale_ == nullptr) {
      *error = "cannot scale the pictures of '" + path_ + "' to " + std::to_string(width_) + "x" +
               std::to_string(height_);
      return false;
    }
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    scaled_.resize(rowBytes * height_);
    const uint8_t* from[4] = {rgba_.data(), nullptr, nullptr, nullptr};
    uint8_t* to[4] = {scaled_.data(), nullptr, nullptr, nullptr};
    int toStrides[4] = {width_ * 4, 0, 0, 0};
    sws_scale(scale_, from, strides, 0, h, to, toStrides);
    // Bicubic ringing can lift colour above alpha, which premultiplied
    // colour never is.
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = scaled_.data() + static_cast<size_t>(y) * rowBytes;
      uint8_t* dst = out + static_cast<size_t>(height_ - 1 - y) * rowBytes;
      for (size_t x = 0; x < rowBytes; x += 4) {
        dst[x + 3] = src[x + 3];
        dst[x + 0] = std::min(src[x + 0], src[x + 3]);
        dst[x + 1] = std::min(src[x + 1], src[x + 3]);
        dst[x + 2] = std::min(src[x + 2], src[x + 3]);
      }
    }
    return true;
  }

  // --frames caps the count to expect.
  int64_t capped(int64_t frames) const { return maxFrames_ > 0 ? std::min<int64_t>(frames, maxFrames_) : frames; }

  std::string path_;
  std::string graph_;
  VideoFilterInput filterInput_;
  std::unique_ptr<VideoFilter> filter_;
  std::shared_ptr<CleanPlate> plate_;
  double clipSeconds_ = -1.0;
  FrameCountEstimate estimate_;
  bool estimating_ = false;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;    // the frame to deliver
  AVFrame* decoded_ = nullptr;  // the decoder's, before the filter graph
  AVPacket* packet_ = nullptr;
  SwsContext* toRgba_ = nullptr;
  SwsContext* scale_ = nullptr;
  std::vector<uint8_t> rgba_;
  std::vector<uint8_t> scaled_;
  int stream_ = -1;
  int maxFrames_ = -1;
  int delivered_ = 0;
  bool flushed_ = false;
  bool filterFlushed_ = false;
  int64_t firstPts_ = 0;
  int64_t lastPts_ = 0;
  int64_t step_ = 1;
};

}  // namespace

void FrameSource::noteAlpha(const uint8_t* rgba, size_t pixels) {
  if (!everyFrameOpaque_.load()) return;
  for (size_t i = 0; i < pixels; ++i) {
    if (rgba[i * 4 + 3] != 255) {
      everyFrameOpaque_ = false;
      return;
    }
  }
}

int64_t FrameCountEstimate::observe(int64_t index, double seconds) {
  if (frames_ < 0 || rate_ <= 0.0 || rejected_) return -1;
  const double framesOff = std::abs(seconds * rate_ - static_cast<double>(index));
  if (framesOff > 2.0 + 0.05 * static_cast<double>(index)) {
    rejected_ = true;
    return -1;
  }
  return index + 1 >= kConfirmFrames ? frames_ : -1;
}

void premultiplyRows(const uint8_t* straight, int stride, int width, int height, uint8_t* premultiplied,
                     bool flip) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = straight + static_cast<size_t>(y) * stride;
    uint8_t* dst = premultiplied + static_cast<size_t>(flip ? height - 1 - y : y) * width * 4;
    for (int x = 0; x < width * 4; x += 4) {
      const unsigned a = src[x + 3];
      dst[x + 0] = static_cast<uint8_t>((src[x + 0] * a + 127) / 255);
      dst[x + 1] = static_cast<uint8_t>((src[x + 1] * a + 127) / 255);
      dst[x + 2] = static_cast<uint8_t>((src[x + 2] * a + 127) / 255);
      dst[x + 3] = static_cast<uint8_t>(a);
    }
  }
}

std::unique_ptr<FrameSource> openDemoSource(int width, int height, double fps, int frames) {
  return std::make_unique<DemoSource>(width, height, fps, frames);
}

std::unique_ptr<FrameSource> openMediaSource(const std::string& path, const MediaSourceOptions& options,
                                             std::string* error) {
  auto source = std::make_unique<MediaSource>();
  if (!source->open(path, options, error)) return nullptr;
  return source;
}

bool sampleMediaFrames(const std::string& path, const MediaSourceOptions& options, CleanPlate* plate,
                       const std::function<void(int64_t, int64_t)>& progress, std::string* error) {
  MediaSourceOptions plain = options;
  plain.plate = nullptr;
  auto source = std::make_unique<MediaSource>();
  if (!source->open(path, plain, error)) return false;
  if (source->width() != plate->width() || source->height() != plate->height()) {
    *error = "the clean plate does not match the frames of '" + path + "'";
    return false;
  }
  return source->samplePlate(plate, progress, error);
}

}  // namespace vyrrender
