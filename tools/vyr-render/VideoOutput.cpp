/*
 * Turns rendered RGBA frames into one encoded video file or a folder of PNG files, kept under a
 * temporary name until finish() succeeds. openSink() picks the sink by output kind and hands it
 * out only once its open() has worked; after that the caller sends each frame to write() and ends
 * with one finish(). Both sinks put a frame through the background layer first. The video sink
 * then converts it, encodes it and muxes the packets together with the sound, carrying the last
 * timestamp from write() to finish() to know where the sound must end.
 */
#include "tools/vyr-render/VideoOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <vector>

#include "tools/vyr-render/AudioTracks.h"
#include "tools/vyr-render/AvError.h"
#include "tools/vyr-render/OutputFiles.h"
#include "tools/vyr-render/PngWriter.h"

namespace vyrrender {
namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// " over black" and the like for the closing line; nothing for straight alpha.
std::string overBackground(const Background& background) {
  return background.opaque() ? " over " + describeBackground(background) : "";
}

// ---------------------------------------------------------------- video files

struct Encoding {
  // The FFmpeg name of one particular encoder rather than of the codec, because `options` below
  // are written for that encoder.
  const char* encoder;
  const char* codecName;  // for messages
  AVPixelFormat pixelFormat;
  const char* muxer;
  // Must agree with pixelFormat: it makes write() hand over straight colour, which is only right
  // when the alpha is stored as well.
  bool alpha;
  const char* options;  // encoder options, "key=value:key=value"
};

// Mp4 gets the values after the switch. PngFrames is listed only to cover the enum, as openSink()
// sends that kind to the other sink; with no default case, a compiler can warn when a new kind is
// added.
Encoding encodingFor(OutputKind kind) {
  switch (kind) {
    case OutputKind::Mov:
      // Profile 4444 is the one that carries alpha; 10 bits keep the
      // alpha ramps of keyed footage smooth.
      return {"prores_ks", "ProRes 4444", AV_PIX_FMT_YUVA444P10LE, "mov", true, "profile=4444:vendor=apl0"};
    case OutputKind::Webm:
      // b=0 lifts the bit-rate limit, so that crf alone sets the quality.
      return {"libvpx-vp9", "VP9", AV_PIX_FMT_YUVA420P, "webm", true,
              "crf=30:b=0:deadline=good:cpu-used=4:row-mt=1"};
    case OutputKind::Mp4:
    case OutputKind::PngFrames:
      break;
  }
  return {"libx264", "H.264", AV_PIX_FMT_YUV420P, "mp4", false, "preset=medium:crf=18"};
}

class MediaSink : public FrameSink {
 public:
  ~MediaSink() override {
    if (muxer_ != nullptr) {
      // Still open only if finish() did not get as far as closing it, since avio_closep clears the
      // pointer. Members are destroyed after this body, so the file is closed before pending_
      // removes it.
      if (muxer_->pb != nullptr) avio_closep(&muxer_->pb);
      avformat_free_context(muxer_);
    }
    // These calls accept null, so an open() that failed at any step can be cleaned up here.
    sws_freeContext(convert_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    // The pending output, still active unless finish() succeeded, is
    // removed by its own destructor.
  }

  bool open(const OutputTarget& target, const SinkFormat& format, std::string* error) {
    encoding_ = encodingFor(target.kind);
    path_ = target.path;
    format_ = format;
    background_ = BackgroundLayer(format.background);
    const std::string what = std::string(encoding_.codecName) + " (" + encoding_.encoder + ")";
    const AVCodec* codec = avcodec_find_encoder_by_name(encoding_.encoder);
    if (codec == nullptr) {
      *error = "cannot write '" + path_ + "': this FFmpeg build has no " + what + " encoder";
      return false;
    }
    // 4:2:0 chroma has half the width and height, so 853x480 is refused here. Only the H.264 case
    // is meant: VP9 uses YUVA420P and passes.
    if (encoding_.pixelFormat == AV_PIX_FMT_YUV420P && (format.width % 2 != 0 || format.height % 2 != 0)) {
      *error = "cannot write '" + path_ + "': " + encoding_.codecName + " needs an even width and height, and " +
               sizeText(format.width, format.height) + " is not; choose one with --size";
      return false;
    }
    // Comes after the checks that need no disk. The flag is false for a single file; the PNG sink
    // passes true for a folder.
    if (!pending_.prepare(path_, false, error)) return false;

    // The muxer is chosen by name, so the temporary file's extension has no say in it.
    int rc = avformat_alloc_output_context2(&muxer_, nullptr, encoding_.muxer, pending_.temporaryPath().c_str());
    if (rc < 0 || muxer_ == nullptr) {
      *error = "cannot write '" + path_ + "': no " + encoding_.muxer + " muxer: " + avError(rc);
      return false;
    }
    stream_ = avformat_new_stream(muxer_, nullptr);
    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (stream_ == nullptr || encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
      *error = "out of memory opening '" + path_ + "'";
      return false;
    }
    encoder_->width = format.width;
    encoder_->height = format.height;
    encoder_->pix_fmt = encoding_.pixelFormat;
    // The same time base as the pts given to write(), which therefore reach the encoder without
    // rescaling.
    encoder_->time_base = AVRational{format.timeBase.num, format.timeBase.den};
    encoder_->framerate = AVRational{format.frameRate.num, format.frameRate.den};
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    // Tagged as converted, so that players (and our own input) read the
    // colours back with the same matrix.
    encoder_->colorspace = AVCOL_SPC_BT709;
    encoder_->color_primaries = AVCOL_PRI_BT709;
    encoder_->color_trc = AVCOL_TRC_BT709;
    encoder_->color_range = AVCOL_RANGE_MPEG;
    encoder_->thread_count = 0;
    // Such containers keep the codec's headers once, in the stream's parameters, instead of in the
    // packets. The encoder has to know this before it is opened.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, encoding_.options, "=", ":", 0);
    // Leaves in the dictionary the entries it did not use, so the dictionary is freed on success
    // and failure alike.
    rc = avcodec_open2(encoder_, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
      *error = "cannot write '" + path_ + "': the " + what + " encoder refused " +
               sizeText(format.width, format.height) + ": " + avError(rc);
      return false;
    }
    // Has to follow avcodec_open2, which fills in the headers that are copied here.
    rc = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (rc < 0) {
      *error = "cannot write '" + path_ + "': " + avError(rc);
      return false;
    }
    // Only a wish: avformat_write_header may settle on another time base, which is why drain()
    // rescales each packet.
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;
    // The header fixes the set of streams, so the sound has to be set up before it is written.
    if (!format.audioFrom.empty() && !audio_.open(format.audioFrom, muxer_, target.kind, error)) return false;
    rc = avio_open(&muxer_->pb, pending_.temporaryPath().c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      *error = "cannot write output '" + path_ + "': " + avError(rc);
      return false;
    }
    AVDictionary* muxerOptions = nullptr;
    // The index at the front, so that a player can start before the end
    // has arrived.
    if (target.kind == OutputKind::Mp4) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    rc = avformat_write_header(muxer_, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc < 0) {
      *error = "cannot write output '" + path_ + "': " + avError(rc);
      return false;
    }
    frame_->format = encoding_.pixelFormat;
    frame_->width = format.width;
    frame_->height = format.height;
    // Some encoders (ProRes) write the colour tags of each frame, not the
    // stream's.
    frame_->colorspace = encoder_->colorspace;
    frame_->color_primaries = encoder_->color_primaries;
    frame_->color_trc = encoder_->color_trc;
    frame_->color_range = encoder_->color_range;
    // Needs the format and size set above. This one frame is reused for every picture.
    rc = av_frame_get_buffer(frame_, 0);
    if (rc < 0) {
      *error = "out of memory for the frames of '" + path_ + "'";
      return false;
    }
    convert_ = sws_getContext(format.width, format.height, AV_PIX_FMT_RGBA, format.width, format.height,
                              encoding_.pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (convert_ == nullptr) {
      *error = "cannot convert RGBA to the pixel format of '" + path_ + "'";
      return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in (1), limited-range YUV out (0), with brightness 0 and contrast and
    // saturation at 1.0 in 16.16 fixed point. Without this call swscale would use its BT.601
    // default and contradict the BT.709 tags.
    sws_setColorspaceDetails(convert_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    // One nominal frame in time base units: at 25 fps, 1 with a time base of 1/25 and 512 with
    // 1/12800.
    frameDuration_ = av_rescale_q(1, av_inv_q(encoder_->framerate), encoder_->time_base);
    if (encoding_.alpha) straight_.resize(static_cast<size_t>(format.width) * format.height * 4);
    return true;
  }

  bool write(const uint8_t* frame, int64_t pts, std::string* error) override {
    const uint8_t* premultipliedBottomUp = background_.apply(frame, format_.width, format_.height);
    const size_t rowBytes = static_cast<size_t>(format_.width) * 4;
    // The last row in memory is the top of the picture, and the negative stride walks back from
    // it. For 64x48, rows are 256 bytes and the top one starts at 256 * 47 = 12032.
    const uint8_t* top = premultipliedBottomUp + rowBytes * (format_.height - 1);
    const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
    int strides[4] = {-static_cast<int>(rowBytes), 0, 0, 0};
    if (encoding_.alpha) {
      for (int y = 0; y < format_.height; ++y) {
        // Reading upwards from `top` also flips the picture, so straight_ holds the top row first
        // and takes a positive stride.
        unpremultiply(top - rowBytes * y, static_cast<size_t>(format_.width), straight_.data() + rowBytes * y);
      }
      planes[0] = straight_.data();
      strides[0] = static_cast<int>(rowBytes);
    }
    // Without alpha, the colour goes as it is: premultiplied colour is the
    // picture composited over black.
    int rc = av_frame_make_writable(frame_);
    // The encoder may still hold the buffer of an earlier frame; the call above then gives frame_
    // a new one, so that the conversion below cannot overwrite a picture still to be encoded.
    if (rc < 0) {
      *error = "out of memory writing '" + path_ + "'";
      return false;
    }
    sws_scale(convert_, planes, strides, 0, format_.height, frame_->data, frame_->linesize);
    // Keeps timestamps strictly increasing even if two frames round to the same one: 5, 5, 6
    // become 5, 6, 7.
    frame_->pts = pts > lastPts_ ? pts : lastPts_ + 1;
    lastPts_ = frame_->pts;
    // The sound up to this frame goes first, so that the muxer interleaves
    // without holding much of either.
    if (!audio_.writeUntil(secondsAt(frame_->pts), videoStart(), error)) return false;
    // drain() empties the encoder after each frame, so it has room to accept this one.
    rc = avcodec_send_frame(encoder_, frame_);
    if (rc < 0) {
      *error = "cannot encode a frame of '" + path_ + "': " + avError(rc);
      return false;
    }
    return drain(error);
  }

  bool finish(std::string* error) override {
    // A null frame tells the encoder that no more will come, so that it releases the frames it
    // holds back. AVERROR_EOF means it has been told already.
    int rc = avcodec_send_frame(encoder_, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
      *error = "cannot finish '" + path_ + "': " + avError(rc);
      return false;
    }
    // Takes the held-back packets, which must be in the file before the trailer. The sound is then
    // ended one frame duration after the last timestamp: with 250 frames at 25 fps and a 1/25 time
    // base, (249 + 1) / 25 = 10 s.
    if (!drain(error)) return false;
    // The sound ends with the last frame.
    if (!audio_.finish(secondsAt(lastPts_ + frameDuration_), videoStart(), error)) return false;
    rc = av_write_trailer(muxer_);
    // Read before closing, which frees the context. A write that failed earlier may show up only
    // here or in the close, so all three results are checked.
    const int ioError = muxer_->pb->error;
    const int closed = avio_closep(&muxer_->pb);
    if (rc < 0 || ioError < 0 || closed < 0) {
      *error = "cannot write output '" + path_ + "': " + avError(rc < 0 ? rc : ioError < 0 ? ioError : closed);
      return false;
    }
    // The file gets its real name only once it is complete and closed.
    return pending_.commit(error);
  }

  std::string describe(int64_t frames) const override {
    return std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") + " of " +
           sizeText(format_.width, format_.height) + " to " + path_ + " (" + encoding_.codecName +
           (encoding_.alpha ? " with alpha)" : ")") + overBackground(format_.background) +
           (audio_.streams() > 0 ? ", with " + audio_.describe() : "");
  }

 private:
  // For pts in the encoder's time base, not the stream's, which may differ.
  double secondsAt(int64_t pts) const { return static_cast<double>(pts) * av_q2d(encoder_->time_base); }
  // Asked anew at each use rather than stored in open(), because the start is not known until the
  // first frame has been decoded.
  double videoStart() const { return format_.videoStart ? format_.videoStart() : 0.0; }

  // Moves every packet that is ready from the encoder to the muxer. One frame may yield none or
  // several: EAGAIN means the encoder wants more input, AVERROR_EOF that it is fully flushed, and
  // both count as success.
  bool drain(std::string* error) {
    for (;;) {
      int rc = avcodec_receive_packet(encoder_, packet_);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        *error = "cannot encode '" + path_ + "': " + avError(rc);
        return false;
      }
      // The last frame's duration is otherwise unknown to the muxer.
      if (packet_->duration <= 0) packet_->duration = frameDuration_;
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      rc = av_interleaved_write_frame(muxer_, packet_);
      // The muxer has already taken over the packet's data; this leaves packet_ blank for the next
      // round.
      av_packet_unref(packet_);
      if (rc < 0) {
        *error = "cannot write output '" + path_ + "': " + avError(rc);
        return false;
      }
    }
  }

  Encoding encoding_{};
  std::string path_;
  SinkFormat format_;
  BackgroundLayer background_;
  PendingOutput pending_;
  AVFormatContext* muxer_ = nullptr;
  // Owned by muxer_ and freed with it.
  AVStream* stream_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* convert_ = nullptr;
  std::vector<uint8_t> straight_;
  // Starts at -1 so that a first frame at pts 0 keeps its timestamp.
  int64_t lastPts_ = -1;
  int64_t frameDuration_ = 1;
  AudioTracks audio_;  // the input's sound, written into muxer_
};

// ---------------------------------------------------------------- PNG frames

class PngSequenceSink : public FrameSink {
 public:
  bool open(const OutputTarget& target, const SinkFormat& format, std::string* error) {
    pattern_ = target.frames;
    format_ = format;
    background_ = BackgroundLayer(format.background);
    // Prepares a temporary folder under a name inside the target folder; finish() moves the files
    // from it into the target folder itself.
    return pending_.prepare((std::filesystem::path(pattern_.folder) / "frames").string(), true, error);
  }

  // The timestamp is ignored: files are numbered from 0 in the order frames arrive.
  bool write(const uint8_t* premultipliedBottomUp, int64_t, std::string* error) override {
    // Only the file name is taken from the pattern, as the file goes into the temporary folder for
    // now.
    const std::string name = std::filesystem::path(pattern_.pathFor(count_)).filename().string();
    const std::string path = (std::filesystem::path(pending_.temporaryPath()) / name).string();
    const uint8_t* pixels = background_.apply(premultipliedBottomUp, format_.width, format_.height);
    if (!writeFramePng(path, pixels, format_.width, format_.height, error)) return false;
    // Counted only after a successful write, so a failed frame uses up no number.
    ++count_;
    return true;
  }

  bool finish(std::string* error) override { return pending_.commitFilesInto(pattern_.folder, error); }

  std::string describe(int64_t frames) const override {
    const std::string over = overBackground(format_.background);
    if (frames == 1) {
      return "1 frame of " + sizeText(format_.width, format_.height) + " to " + pattern_.pathFor(0) + over;
    }
    // Names the first and last file: 3 frames give pathFor(0) .. pathFor(2).
    return std::to_string(frames) + " frames of " + sizeText(format_.width, format_.height) + " to " +
           pattern_.pathFor(0) + " .. " + pattern_.pathFor(static_cast<int>(frames) - 1) + over;
  }

 private:
  OutputPattern pattern_;
  SinkFormat format_;
  BackgroundLayer background_;
  PendingOutput pending_;
  int count_ = 0;
};

}  // namespace

// open() is not part of FrameSink, so each branch keeps the concrete type until it has succeeded.
// On failure the sink is destroyed here, and its pending output with it.
std::unique_ptr<FrameSink> openSink(const OutputTarget& target, const SinkFormat& format, std::string* error) {
  if (target.kind == OutputKind::PngFrames) {
    auto sink = std::make_unique<PngSequenceSink>();
    if (!sink->open(target, format, error)) return nullptr;
    return sink;
  }
  auto sink = std::make_unique<MediaSink>();
  if (!sink->open(target, format, error)) return nullptr;
  return sink;
}

}  // namespace vyrrender
