/*
 * Carries the audio streams of an input file into a muxer owned by the caller, on a clock that
 * starts at the first video frame. Opening decides per stream between copying packets and a chain
 * of decoder, filter graph and encoder. The pump then reads packets in file order, holds back one
 * that is not yet due, and sends the others down their track's path to the muxer. Finishing pumps
 * the remainder and flushes the chain stage by stage, so it has to be the last call.
 */
#include "tools/vyr-render/AudioTracks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>

#include "tools/vyr-render/AvError.h"
#include "tools/vyr-render/AvLog.h"
#include "tools/vyr-render/VideoFilter.h"

namespace vyrrender {
namespace {

// The encoders to fall back on, by container, the first one this FFmpeg has.
std::vector<const char*> encodersFor(OutputKind kind) {
  switch (kind) {
    case OutputKind::Mov: return {"pcm_s16le"};
    case OutputKind::Webm: return {"libopus", "opus"};
    case OutputKind::Mp4:
    case OutputKind::PngFrames: break;
  }
  return {"aac"};
}

std::string upper(const char* name) {
  // A null name becomes "?". The letters are converted by hand, so the result does not depend on
  // the locale.
  std::string text = name != nullptr ? name : "?";
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

}  // namespace

struct AudioTracks::Pending {
  AVPacket* packet = nullptr;
  ~Pending() { av_packet_free(&packet); }
};

// One audio stream: copied packet for packet, or decoded, converted by a
// small filter graph (rate, sample format, channel layout and the encoder's
// frame size) and encoded.
struct AudioTracks::Track {
  int input = -1;
  AVStream* out = nullptr;
  // Time base of the input stream. Packet times, decoded frame times and the start shift are all
  // counted in it until the filter graph or the muxer rescale takes over.
  AVRational inBase{1, 1};
  std::string what;  // for messages and the closing line
  bool copy = true;
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;

  // The source and sink filters belong to the graph and go with it, and the output stream belongs
  // to the muxer, so none of the three is freed here.
  ~Track() {
    avfilter_graph_free(&graph);
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
};

AudioTracks::AudioTracks() = default;

// The muxer is only borrowed and stays open. Closing a null demuxer does nothing, which covers an
// input without audio, whose demuxer was closed in open.
AudioTracks::~AudioTracks() { avformat_close_input(&demuxer_); }

int AudioTracks::streams() const { return static_cast<int>(tracks_.size()); }

std::string AudioTracks::describe() const {
  if (tracks_.empty()) return {};
  std::string text = tracks_.size() == 1 ? "" : std::to_string(tracks_.size()) + " audio streams: ";
  for (size_t i = 0; i < tracks_.size(); ++i) text += (i ? ", " : "") + tracks_[i]->what;
  return text;
}

bool AudioTracks::open(const std::string& input, AVFormatContext* muxer, OutputKind kind, std::string* error) {
  input_ = input;
  muxer_ = muxer;
  // Lives until open returns, so that its text can give the reason when building the filter graph
  // fails.
  AvLogCapture log;
  int rc = avformat_open_input(&demuxer_, input.c_str(), nullptr, nullptr);
  if (rc >= 0) rc = avformat_find_stream_info(demuxer_, nullptr);
  if (rc < 0) {
    *error = "cannot read the audio of '" + input + "': " + avError(rc);
    return false;
  }
  for (unsigned i = 0; i < demuxer_->nb_streams; ++i) {
    AVStream* in = demuxer_->streams[i];
    const AVCodecParameters* par = in->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) {
      // Tells the demuxer to drop this stream's packets, so that pump need not read through the
      // video data.
      in->discard = AVDISCARD_ALL;
      continue;
    }
    auto track = std::make_unique<Track>();
    track->input = static_cast<int>(i);
    track->inBase = in->time_base;
    // The stream belongs to the muxer from here on; a failure further down leaves it there.
    track->out = avformat_new_stream(muxer, nullptr);
    track->packet = av_packet_alloc();
    track->frame = av_frame_alloc();
    if (track->out == nullptr || track->packet == nullptr || track->frame == nullptr) {
      *error = "out of memory for the audio of '" + input + "'";
      return false;
    }
    const std::string name = upper(avcodec_get_name(par->codec_id));
    const std::string stream = "audio stream " + std::to_string(i) + " (" + name + ") of '" + input + "'";
    // The query answers 1 for yes, 0 for no and a negative value when the container cannot tell.
    // Only a definite yes leads to copying; the other answers take the encoding path.
    track->copy = avformat_query_codec(muxer->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    if (track->copy) {
      rc = avcodec_parameters_copy(track->out->codecpar, par);
      if (rc < 0) {
        *error = "cannot copy " + stream + ": " + avError(rc);
        return false;
      }
      // The input container's tag may mean nothing in the output's.
      track->out->codecpar->codec_tag = 0;
      // This is a request: the muxer may choose another time base when it writes its header, which
      // is why packets are rescaled to the stream's base just before writing.
      track->out->time_base = in->time_base;
      track->what = name + " audio copied";
      tracks_.push_back(std::move(track));
      continue;
    }

    const AVCodec* encoderCodec = nullptr;
    for (const char* encoderName : encodersFor(kind)) {
      // The first name found wins, so for WebM "opus" is tried only when "libopus" is absent.
      if ((encoderCodec = avcodec_find_encoder_by_name(encoderName)) != nullptr) break;
    }
    const AVCodec* decoderCodec = avcodec_find_decoder(par->codec_id);
    if (encoderCodec == nullptr || decoderCodec == nullptr) {
      *error = "cannot carry " + stream + " into '" + std::string(muxer->url) + "': this FFmpeg has no " +
               (decoderCodec == nullptr ? "decoder for it" : "encoder the container takes") +
               "; use --no-audio to leave the sound out";
      return false;
    }
    track->decoder = avcodec_alloc_context3(decoderCodec);
    track->encoder = avcodec_alloc_context3(encoderCodec);
    if (track->decoder == nullptr || track->encoder == nullptr) {
      *error = "out of memory for the audio of '" + input + "'";
      return false;
    }
    avcodec_parameters_to_context(track->decoder, par);
    // Gives the decoder the unit of the packet times, which it needs to adjust timestamps, for
    // instance when it trims samples at the start.
    track->decoder->pkt_timebase = in->time_base;
    rc = avcodec_open2(track->decoder, decoderCodec, nullptr);
    if (rc < 0) {
      *error = "cannot decode " + stream + ": " + avError(rc);
      return false;
    }
    AVChannelLayout layout;
    if (track->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || track->decoder->ch_layout.nb_channels < 1) {
      // Without a known channel order the usual layout for the count is assumed: two channels
      // become stereo, and a count of 0 is raised to 1, giving mono.
      av_channel_layout_default(&layout, std::max(track->decoder->ch_layout.nb_channels, 1));
    } else {
      av_channel_layout_copy(&layout, &track->decoder->ch_layout);
    }
    // Opus beyond stereo needs a channel mapping this tool does not set up.
    const bool opus = encoderCodec->id == AV_CODEC_ID_OPUS;
    if (opus && layout.nb_channels > 2) {
      av_channel_layout_uninit(&layout);
      layout = AV_CHANNEL_LAYOUT_STEREO;
    }
    int rate = track->decoder->sample_rate;
    // The list ends with 0, and a null list means that the encoder states no limit. The input's
    // rate is kept if listed; 44100 is not an Opus rate, so such a stream is resampled to 48000.
    if (encoderCodec->supported_samplerates != nullptr) {
      bool supported = false;
      for (const int* r = encoderCodec->supported_samplerates; *r != 0; ++r) supported = supported || *r == rate;
      if (!supported) rate = opus ? 48000 : encoderCodec->supported_samplerates[0];
    }
    AVCodecContext* enc = track->encoder;
    enc->sample_rate = rate;
    enc->sample_fmt = encoderCodec->sample_fmts != nullptr ? encoderCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&enc->ch_layout, &layout);
    // One tick per sample, so encoder timestamps count samples: 48000 ticks are one second at 48
    // kHz.
    enc->time_base = AVRational{1, rate};
    // FFmpeg's own "opus" encoder is marked experimental, and avcodec_open2 refuses it without
    // this setting.
    enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Containers such as MP4 keep the codec's setup data in their header instead of in the
    // packets. The encoder has to know this before it is opened.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(enc, encoderCodec, nullptr);
    if (rc < 0) {
      av_channel_layout_uninit(&layout);
      *error = "cannot encode " + stream + " with " + encoderCodec->name + ": " + avError(rc);
      return false;
    }
    // Comes after opening, because only then has the encoder filled in its setup data and frame
    // size.
    avcodec_parameters_from_context(track->out->codecpar, enc);
    track->out->time_base = enc->time_base;

    // The conversion: the decoder's samples to what the encoder takes, cut
    // into frames of the encoder's size.
    char inLayout[128] = {0};
    char outLayout[128] = {0};
    AVChannelLayout decoded;
    // This describes what the decoder delivers, so the limit to stereo for Opus does not apply:
    // 5.1 sound enters the graph as 5.1 and leaves it as stereo.
    if (track->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || track->decoder->ch_layout.nb_channels < 1) {
      av_channel_layout_default(&decoded, std::max(track->decoder->ch_layout.nb_channels, 1));
    } else {
      av_channel_layout_copy(&decoded, &track->decoder->ch_layout);
    }
    av_channel_layout_describe(&decoded, inLayout, sizeof inLayout);
    av_channel_layout_describe(&layout, outLayout, sizeof outLayout);
    av_channel_layout_uninit(&decoded);
    av_channel_layout_uninit(&layout);
    char sourceArgs[512];
    // The source takes the input stream's time base, so decoded frames can be fed in with their
    // times unscaled.
    std::snprintf(sourceArgs, sizeof sourceArgs, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                  in->time_base.num, in->time_base.den, track->decoder->sample_rate,
                  av_get_sample_fmt_name(track->decoder->sample_fmt), inLayout);
    char chain[512];
    std::snprintf(chain, sizeof chain, "aresample=%d,aformat=sample_fmts=%s:channel_layouts=%s", rate,
                  av_get_sample_fmt_name(enc->sample_fmt), outLayout);
    track->graph = avfilter_graph_alloc();
    rc = track->graph != nullptr ? 0 : AVERROR(ENOMEM);
    if (rc >= 0) {
      track->graph->nb_threads = 1;
      rc = avfilter_graph_create_filter(&track->source, avfilter_get_by_name("abuffer"), "in", sourceArgs, nullptr,
                                        track->graph);
    }
    if (rc >= 0) {
      rc = avfilter_graph_create_filter(&track->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                        track->graph);
    }
    if (rc >= 0) rc = linkFilterChain(track->graph, track->source, track->sink, chain);
    if (rc < 0) {
      *error = "cannot convert " + stream + " for " + encoderCodec->name + ": " +
               (log.text().empty() ? avError(rc) : log.text());
      return false;
    }
    // An encoder with a fixed frame size, such as AAC with 1024 samples, accepts a shorter frame
    // only as the last one. The sink therefore regroups the samples, whatever sizes the decoder
    // gives. PCM has no such size and takes frames as they come.
    if (enc->frame_size > 0 && !(encoderCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
      av_buffersink_set_frame_size(track->sink, static_cast<unsigned>(enc->frame_size));
    }
    track->what = name + " audio encoded to " + upper(avcodec_get_name(encoderCodec->id));
    tracks_.push_back(std::move(track));
  }
  // An input without sound is no error. With no tracks, writeUntil and finish return true at once
  // and never touch pending_, which is still null here.
  if (tracks_.empty()) {
    avformat_close_input(&demuxer_);
    return true;
  }
  pending_ = std::make_unique<Pending>();
  pending_->packet = av_packet_alloc();
  if (pending_->packet == nullptr) {
    *error = "out of memory for the audio of '" + input + "'";
    return false;
  }
  return true;
}

namespace {

// Sends the encoder's packets to the muxer.
bool drainEncoder(AVCodecContext* encoder, AVPacket* packet, AVStream* out, AVFormatContext* muxer,
                  std::string* error) {
  for (;;) {
    int rc = avcodec_receive_packet(encoder, packet);
    // EAGAIN means that the encoder wants more input, EOF that it has been flushed and is empty.
    // Both are a normal end.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = "cannot encode the audio: " + avError(rc);
      return false;
    }
    // From samples to the muxer's unit: with a 1/48000 encoder base and a 1/1000 stream base, a
    // time of 960 becomes 20.
    av_packet_rescale_ts(packet, encoder->time_base, out->time_base);
    packet->stream_index = out->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the loop can reuse
    // it.
    rc = av_interleaved_write_frame(muxer, packet);
    if (rc < 0) {
      *error = "cannot write the audio: " + avError(rc);
      return false;
    }
  }
}

// The converted frames that start before `end` (output seconds) to the
// encoder, the rest dropped.
bool drainGraph(AVFilterContext* sink, AVFrame* frame, AVCodecContext* encoder, AVPacket* packet, AVStream* out,
                AVFormatContext* muxer, double end, std::string* error) {
  for (;;) {
    int rc = av_buffersink_get_frame(sink, frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = "cannot convert the audio: " + avError(rc);
      return false;
    }
    const AVRational base = av_buffersink_get_time_base(sink);
    frame->pts = av_rescale_q(frame->pts, base, encoder->time_base);
    // The start of a frame decides, and a frame is never cut. With an end of 2.0 s at 48 kHz, a
    // frame at 95232 (1.984 s) is encoded whole, and the next 1024-sample frame at 96256 (about
    // 2.005 s) is dropped.
    const bool due = static_cast<double>(frame->pts) * av_q2d(encoder->time_base) < end;
    if (due) rc = avcodec_send_frame(encoder, frame);
    av_frame_unref(frame);
    if (due && rc < 0) {
      *error = "cannot encode the audio: " + avError(rc);
      return false;
    }
    // Emptying the encoder after each frame keeps the next avcodec_send_frame from being turned
    // away with EAGAIN.
    if (!drainEncoder(encoder, packet, out, muxer, error)) return false;
  }
}

}  // namespace

bool AudioTracks::writeUntil(double untilSeconds, double startSeconds, std::string* error) {
  return pump(untilSeconds, startSeconds, false, error);
}

bool AudioTracks::finish(double endSeconds, double startSeconds, std::string* error) {
  if (tracks_.empty()) return true;
  if (!pump(endSeconds, startSeconds, true, error)) return false;
  for (const std::unique_ptr<Track>& track : tracks_) {
    if (track->copy) continue;
    // The decoder, the graph and the encoder can each hold back samples, so they are flushed in
    // that order, each one's remainder passing into the next. The null packet makes the decoder
    // give out its last frames and then report EOF, which ends the loop below.
    avcodec_send_packet(track->decoder, nullptr);
    for (;;) {
      const int rc = avcodec_receive_frame(track->decoder, track->frame);
      if (rc < 0) break;
      track->frame->pts = track->frame->best_effort_timestamp;
      if (track->frame->pts != AV_NOPTS_VALUE) {
        // The same shift as in pump, in input ticks: a start of 0.5 s is 22050 ticks of 1/44100.
        track->frame->pts -= av_rescale_q(static_cast<int64_t>(startSeconds * AV_TIME_BASE), AV_TIME_BASE_Q,
                                          track->inBase);
      }
      // A frame with no time cannot be placed, and one that starts before the first video frame is
      // left out.
      const bool keep = track->frame->pts != AV_NOPTS_VALUE && track->frame->pts >= 0;
      const int added = keep ? av_buffersrc_add_frame_flags(track->source, track->frame, 0) : 0;
      av_frame_unref(track->frame);
      if (added < 0) {
        *error = "cannot convert the audio of '" + input_ + "': " + avError(added);
        return false;
      }
    }
    // The null frame marks the end of the input, so the resampler releases its remainder and the
    // sink hands out a last frame even if it is short.
    const int ended = av_buffersrc_add_frame_flags(track->source, nullptr, 0);
    if (ended < 0 && ended != AVERROR_EOF) {
      *error = "cannot convert the audio of '" + input_ + "': " + avError(ended);
      return false;
    }
    if (!drainGraph(track->sink, track->frame, track->encoder, track->packet, track->out, muxer_, endSeconds,
                    error)) {
      return false;
    }
    // Starts the encoder's flush; drainEncoder then runs until EOF instead of EAGAIN.
    avcodec_send_frame(track->encoder, nullptr);
    if (!drainEncoder(track->encoder, track->packet, track->out, muxer_, error)) return false;
  }
  return true;
}

// Reads the input's audio packets in file order and passes on those that
// start before `until` (output seconds); the first one after stays pending.
// Packets that start before the first video frame are left out.
bool AudioTracks::pump(double until, double start, bool toEnd, std::string* error) {
  if (tracks_.empty()) return true;
  AVPacket* packet = pending_->packet;
  for (;;) {
    // A packet without data and side data is an empty slot. Otherwise it was left by an earlier
    // call and is handled before anything new is read.
    if (packet->data == nullptr && packet->side_data == nullptr) {
      if (ended_) return true;
      const int rc = av_read_frame(demuxer_, packet);
      if (rc == AVERROR_EOF) {
        ended_ = true;
        return true;
      }
      if (rc < 0) {
        *error = "cannot read the audio of '" + input_ + "': " + avError(rc);
        return false;
      }
    }
    Track* track = nullptr;
    for (const std::unique_ptr<Track>& t : tracks_) {
      if (t->input == packet->stream_index) track = t.get();
    }
    // The decoding time stands in when there is no presentation time. A packet with neither cannot
    // be placed on the clock and is dropped.
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (track == nullptr || ts == AV_NOPTS_VALUE) {
      av_packet_unref(packet);
      continue;
    }
    // The start in this stream's ticks. With a start of 1.5 s and a base of 1/1000 the shift is
    // 1500, so a packet at 2250 lands at 0.75 s of the output.
    const int64_t shift = av_rescale_q(static_cast<int64_t>(start * AV_TIME_BASE), AV_TIME_BASE_Q, track->inBase);
    const double at = static_cast<double>(ts - shift) * av_q2d(track->inBase);
    if (at >= until) {
      // Not due yet; at the end, never.
      if (toEnd) av_packet_unref(packet);
      // Reading goes on because a later packet in the file may belong to another stream and still
      // start before the end.
      if (toEnd) continue;
      // The packet stays in pending_ for the next call. It holds up the other tracks too, since
      // they share one demuxer read in file order.
      return true;
    }
    if (at < 0.0) {
      av_packet_unref(packet);
      continue;
    }
    if (track->copy) {
      // Both times move by the same amount, which keeps the distance between decoding and
      // presentation.
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
      av_packet_rescale_ts(packet, track->inBase, track->out->time_base);
      packet->stream_index = track->out->index;
      // The byte position refers to the input file; -1 marks it as unknown for the output.
      packet->pos = -1;
      const int rc = av_interleaved_write_frame(muxer_, packet);
      if (rc < 0) {
        *error = "cannot write the audio: " + avError(rc);
        return false;
      }
      continue;
    }
    int rc = avcodec_send_packet(track->decoder, packet);
    av_packet_unref(packet);
    // Damaged data costs only the packet concerned, and the stream goes on; other decoder errors
    // end the run.
    if (rc < 0 && rc != AVERROR_INVALIDDATA) {
      *error = "cannot decode the audio of '" + input_ + "': " + avError(rc);
      return false;
    }
    // Taking out all the finished frames makes room in the decoder for the next packet.
    while (avcodec_receive_frame(track->decoder, track->frame) == 0) {
      track->frame->pts = track->frame->best_effort_timestamp;
      // The packet's own time was checked above, but a decoder with delay can still return a frame
      // that belongs before the start.
      if (track->frame->pts == AV_NOPTS_VALUE || track->frame->pts - shift < 0) {
        av_frame_unref(track->frame);
        continue;
      }
      track->frame->pts -= shift;
      rc = av_buffersrc_add_frame_flags(track->source, track->frame, 0);
      av_frame_unref(track->frame);
      if (rc < 0) {
        *error = "cannot convert the audio of '" + input_ + "': " + avError(rc);
        return false;
      }
    }
    // While the video is still running its end is unknown, so 1e18 seconds lets every converted
    // frame through. On the call from finish, `until` is the real end.
    if (!drainGraph(track->sink, track->frame, track->encoder, track->packet, track->out, muxer_, toEnd ? until : 1e18,
                    error)) {
      return false;
    }
  }
}

}  // namespace vyrrender
