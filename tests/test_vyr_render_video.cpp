// vyr-render on real footage: small clips made here with FFmpeg's libraries
// (with and without alpha) go through the built tool and the pass-through
// fixture plug-in, and what comes out is read back independently of the
// tool's own reader. Also the tool's failures (message, exit code, nothing
// left behind), interruption, progress reporting, and the pure pieces: output
// names, new options, contact-sheet spacing, bar phase.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/MediaProbe.h"
#include "tests/support/Subprocess.h"
#include "tools/vyr-render/CleanPlate.h"
#include "tools/vyr-render/ContactSheet.h"
#include "tools/vyr-render/DemoClip.h"
#include "tools/vyr-render/Progress.h"
#include "tools/vyr-render/RenderOptions.h"
#include "tools/vyr-render/RenderPipeline.h"
#include "tools/vyr-render/VideoInput.h"

namespace {

namespace fs = std::filesystem;

// FFmpeg's libraries would print a banner for every clip made here.
const int kQuietLibraries = (av_log_set_level(AV_LOG_ERROR), 0);

// ---------------------------------------------------------------- running the tool

using vyrtest::FinishRun;
using vyrtest::probeStreams;
using vyrtest::StreamEnds;
using vyrtest::ReadAll;
using vyrtest::RunResult;
using vyrtest::TempFolder;

RunResult runTool(const std::vector<std::string>& args) {
  return vyrtest::RunProgram(VYR_RENDER_PATH, args);
}

// The same, with standard error (and output) on a terminal.
RunResult runToolOnTerminal(const std::vector<std::string>& args) {
  return vyrtest::RunProgramOnTerminal(VYR_RENDER_PATH, args);
}

pid_t startTool(const std::vector<std::string>& args, int* readEnd) {
  return vyrtest::StartProgram(VYR_RENDER_PATH, args, readEnd);
}

// Every name in the folder and below it, hidden ones too.
std::vector<std::string> filesUnder(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    names.push_back(fs::relative(it->path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- clips

struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
};

// Straight colour of pixel (x, y) of a frame, y = 0 at the top.
using Painter = std::function<Rgba(int frame, int x, int y)>;

struct ClipSpec {
  const char* encoder;
  AVPixelFormat pixelFormat;
  const char* muxer;  // "image2" for a PNG sequence (path is a pattern)
  AVRational timeBase;
  AVRational frameRate;
  std::vector<int64_t> pts;
  int width = 64;
  int height = 48;
};

// Encodes the painted frames; false (with a test failure) if the encoder or
// muxer is missing or refuses.
bool writeClip(const std::string& path, const ClipSpec& spec, const Painter& paint) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder);
  if (codec == nullptr) {
    ADD_FAILURE() << "this FFmpeg has no " << spec.encoder << " encoder";
    return false;
  }
  AVFormatContext* muxer = nullptr;
  avformat_alloc_output_context2(&muxer, nullptr, spec.muxer, path.c_str());
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVStream* st = muxer != nullptr ? avformat_new_stream(muxer, nullptr) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  bool ok = muxer != nullptr && enc != nullptr && st != nullptr && frame != nullptr && packet != nullptr;
  if (ok) {
    enc->width = spec.width;
    enc->height = spec.height;
    enc->pix_fmt = spec.pixelFormat;
    enc->time_base = spec.timeBase;
    enc->framerate = spec.frameRate;
    enc->colorspace = AVCOL_SPC_BT709;
    enc->color_range = AVCOL_RANGE_MPEG;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::string(spec.encoder) == "prores_ks") av_dict_set(&options, "profile", "4444", 0);
    if (std::string(spec.encoder) == "libx264") av_dict_set(&options, "crf", "12", 0);
    ok = avcodec_open2(enc, codec, &options) >= 0;
    av_dict_free(&options);
  }
  if (ok) {
    avcodec_parameters_from_context(st->codecpar, enc);
    st->time_base = spec.timeBase;
    st->avg_frame_rate = spec.frameRate;
    ok = ((muxer->oformat->flags & AVFMT_NOFILE) || avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0) &&
         avformat_write_header(muxer, nullptr) >= 0;
  }
  if (ok) {
    frame->format = spec.pixelFormat;
    frame->width = spec.width;
    frame->height = spec.height;
    frame->colorspace = AVCOL_SPC_BT709;  // ProRes writes the frame's tag
    frame->color_range = AVCOL_RANGE_MPEG;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGBA, spec.width, spec.height, spec.pixelFormat,
                         SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    if (sws != nullptr) sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    ok = ok && sws != nullptr;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(spec.width) * spec.height * 4);
  auto drain = [&]() {
    while (avcodec_receive_packet(enc, packet) == 0) {
      av_packet_rescale_ts(packet, enc->time_base, st->time_base);
      packet->stream_index = 0;
      ok = ok && av_interleaved_write_frame(muxer, packet) >= 0;
      av_packet_unref(packet);
    }
  };
  for (size_t i = 0; ok && i < spec.pts.size(); ++i) {
    for (int y = 0; y < spec.height; ++y) {
      for (int x = 0; x < spec.width; ++x) {
        const Rgba c = paint(static_cast<int>(i), x, y);
        uint8_t* p = &rgba[(static_cast<size_t>(y) * spec.width + x) * 4];
        p[0] = static_cast<uint8_t>(c.r);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.b);
        p[3] = static_cast<uint8_t>(c.a);
      }
    }
    const uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {spec.width * 4, 0, 0, 0};
    ok = av_frame_make_writable(frame) >= 0;
    sws_scale(sws, planes, strides, 0, spec.height, frame->data, frame->linesize);
    frame->pts = spec.pts[i];
    ok = ok && avcodec_send_frame(enc, frame) >= 0;
    drain();
  }
  if (ok) {
    avcodec_send_frame(enc, nullptr);
    drain();
    ok = av_write_trailer(muxer) >= 0;
  }
  if (muxer != nullptr && muxer->pb != nullptr && !(muxer->oformat->flags & AVFMT_NOFILE)) avio_closep(&muxer->pb);
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avformat_free_context(muxer);
  EXPECT_TRUE(ok) << "could not write the test clip " << path << " with " << spec.encoder;
  return ok;
}

struct Clip {
  bool ok = false;
  std::string codec;
  int width = 0;
  int height = 0;
  double frameRate = 0.0;
  std::vector<double> seconds;             // per frame, as stored
  std::vector<std::vector<uint8_t>> rgba;  // straight, top row first
  Rgba at(size_t frame, int x, int y) const {
    const uint8_t* p = &rgba[frame][(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Mean over a square of 2r+1 pixels around (x, y).
  Rgba mean(size_t frame, int x, int y, int r = 2) const {
    int sum[4] = {0, 0, 0, 0};
    int n = 0;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        const Rgba c = at(frame, x + dx, y + dy);
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a, ++n;
      }
    }
    return {(sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n, (sum[3] + n / 2) / n};
  }
};

// Reads a clip (or a PNG pattern) back with FFmpeg's libraries, as a player
// would; VP9 with alpha through libvpx, which decodes the alpha.
Clip readClip(const std::string& path) {
  Clip clip;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return clip;
  }
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << "no video in " << path;
    avformat_close_input(&format);
    return clip;
  }
  AVStream* st = format->streams[index];
  const AVDictionaryEntry* alpha = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
  const AVCodec* codec = st->codecpar->codec_id == AV_CODEC_ID_VP9 && alpha != nullptr
                             ? avcodec_find_decoder_by_name("libvpx-vp9")
                             : avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, st->codecpar);
  dec->pkt_timebase = st->time_base;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  clip.codec = codec != nullptr ? codec->name : "";
  clip.width = st->codecpar->width;
  clip.height = st->codecpar->height;
  clip.frameRate = av_q2d(st->avg_frame_rate);
  clip.ok = codec != nullptr && avcodec_open2(dec, codec, nullptr) >= 0;
  auto receive = [&]() {
    while (avcodec_receive_frame(dec, frame) == 0) {
      const int64_t ts = frame->best_effort_timestamp;
      clip.seconds.push_back(ts == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(ts) * av_q2d(st->time_base));
      const AVPixelFormat pf = static_cast<AVPixelFormat>(frame->format);
      sws = sws_getCachedContext(sws, frame->width, frame->height, pf, clip.width, clip.height, AV_PIX_FMT_RGBA,
                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      if ((av_pix_fmt_desc_get(pf)->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        const int* m = sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(sws, m, frame->color_range == AVCOL_RANGE_JPEG, m, 1, 0, 1 << 16, 1 << 16);
      }
      std::vector<uint8_t> rgba(static_cast<size_t>(clip.width) * clip.height * 4);
      uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
      const int strides[4] = {clip.width * 4, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      clip.rgba.push_back(std::move(rgba));
      av_frame_unref(frame);
    }
  };
  while (clip.ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(dec, packet);
    av_packet_unref(packet);
    receive();
  }
  if (clip.ok) {
    avcodec_send_packet(dec, nullptr);
    receive();
  }
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&dec);
  avformat_close_input(&format);
  return clip;
}

// ---------------------------------------------------------------- the test picture

// Four quadrants, each large enough for the codecs' blocks and chroma
// subsampling to leave its centre alone: opaque green top left, a
// half-transparent red top right, transparent bottom left (with a colour
// that must not come back), and bottom right an opaque grey that tells the
// frames apart.
const Rgba kOpaque = {30, 200, 90, 255};
const Rgba kHalf = {200, 40, 60, 128};
const Rgba kClear = {255, 255, 0, 0};
int markerGrey(int frame) { return 40 + 25 * frame; }

Rgba quadrants(int frame, int x, int y, int width, int height) {
  const bool left = x < width / 2;
  const bool top = y < height / 2;
  if (top) return left ? kOpaque : kHalf;
  if (left) return kClear;
  const int g = markerGrey(frame);
  return {g, g, g, 255};
}

struct QuadrantCentres {
  int width;
  int height;
  int x(bool left) const { return left ? width / 4 : 3 * width / 4; }
  int y(bool top) const { return top ? height / 4 : 3 * height / 4; }
};

// What a pixel of straight colour `in` looks like after the tool: premultiplied
// on the way in; then either made straight again (a format with alpha) or
// left as it is, which is the picture over black.
Rgba expectedOut(Rgba in, bool sourceAlpha, bool outputAlpha) {
  const int a = sourceAlpha ? in.a : 255;
  if (!outputAlpha) {
    return {(in.r * a + 127) / 255, (in.g * a + 127) / 255, (in.b * a + 127) / 255, 255};
  }
  return {in.r, in.g, in.b, a};
}

void expectNear(Rgba got, Rgba want, int colourTolerance, int alphaTolerance, const std::string& what) {
  EXPECT_NEAR(got.a, want.a, alphaTolerance) << what << " alpha";
  if (want.a == 0) return;  // no colour to speak of
  EXPECT_NEAR(got.r, want.r, colourTolerance) << what << " red";
  EXPECT_NEAR(got.g, want.g, colourTolerance) << what << " green";
  EXPECT_NEAR(got.b, want.b, colourTolerance) << what << " blue";
}

// ---------------------------------------------------------------- round trips

struct RoundTrip {
  const char* purpose;
  ClipSpec source;
  const char* sourceName;  // file name, or a PNG pattern
  bool sourceAlpha;
  const char* outputName;
  bool outputAlpha;
  int colourTolerance;
  int alphaTolerance;
  std::vector<std::string> extraArgs;
};

std::vector<int64_t> steps(int count, int64_t step, int64_t first = 0) {
  std::vector<int64_t> pts;
  for (int i = 0; i < count; ++i) pts.push_back(first + i * step);
  return pts;
}

const ClipSpec kProRes = {"prores_ks", AV_PIX_FMT_YUVA444P10LE, "mov", {1, 12800}, {25, 1}, steps(6, 512)};

void PrintTo(const RoundTrip& trip, std::ostream* os) { *os << trip.purpose; }

class VideoRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Every input frame gives one output frame, in order, at the same time and
// rate, with alpha kept (or composited) and the premultiplication applied on
// the way in and undone on the way out.
TEST_P(VideoRoundTrip, FramesTimesAlphaAndColourSurvive) {
  const RoundTrip& c = GetParam();
  TempFolder dir("trip");
  const std::string input = dir / c.sourceName;
  const int w = c.source.width;
  const int h = c.source.height;
  ASSERT_TRUE(writeClip(input, c.source, [w, h](int f, int x, int y) { return quadrants(f, x, y, w, h); }));
  const Clip in = readClip(input);
  ASSERT_TRUE(in.ok);
  ASSERT_EQ(in.rgba.size(), c.source.pts.size()) << "the test clip itself";

  const std::string output = dir / ("out/" + std::string(c.outputName));
  std::vector<std::string> args = {"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--output", output};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  const RunResult r = runTool(args);
  ASSERT_TRUE(r.exited) << r.output;
  ASSERT_EQ(r.code, 0) << r.output;

  const Clip out = readClip(output);
  ASSERT_TRUE(out.ok) << c.purpose;
  EXPECT_EQ(out.width, w);
  EXPECT_EQ(out.height, h);
  ASSERT_EQ(out.rgba.size(), in.rgba.size()) << c.purpose << ": one output frame per input frame\n" << r.output;
  const bool sequence = std::string(c.outputName).find('%') != std::string::npos;
  if (!sequence) {
    EXPECT_NEAR(out.frameRate, av_q2d(c.source.frameRate), av_q2d(c.source.frameRate) * 1e-3) << c.purpose;
    for (size_t i = 0; i < out.seconds.size(); ++i) {
      // WebM counts milliseconds.
      EXPECT_NEAR(out.seconds[i] - out.seconds[0], in.seconds[i] - in.seconds[0], 1.5e-3) << c.purpose << " frame " << i;
    }
  }
  const QuadrantCentres q{w, h};
  for (size_t i = 0; i < out.rgba.size(); ++i) {
    const std::string where = std::string(c.purpose) + ", frame " + std::to_string(i);
    expectNear(out.mean(i, q.x(true), q.y(true)), expectedOut(kOpaque, c.sourceAlpha, c.outputAlpha),
               c.colourTolerance, c.alphaTolerance, where + ", opaque quadrant (top left)");
    expectNear(out.mean(i, q.x(false), q.y(true)), expectedOut(kHalf, c.sourceAlpha, c.outputAlpha),
               c.colourTolerance, c.alphaTolerance, where + ", half-transparent quadrant");
    expectNear(out.mean(i, q.x(true), q.y(false)), expectedOut(kClear, c.sourceAlpha, c.outputAlpha),
               c.colourTolerance, c.alphaTolerance, where + ", transparent quadrant");
    const int g = markerGrey(static_cast<int>(i));
    expectNear(out.mean(i, q.x(false), q.y(false)), {g, g, g, 255}, c.colourTolerance, c.alphaTolerance,
               where + ", frame marker");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoRoundTrip,
    ::testing::Values(
        // The main case: keyed footage in and out with its alpha.
        RoundTrip{"ProRes 4444 .mov to .mov", kProRes, "in.mov", true, "clip.mov", true, 6, 3, {}},
        // An opaque format shows the premultiplied colour: the picture over black.
        RoundTrip{"ProRes 4444 .mov to H.264 .mp4", kProRes, "in.mov", true, "clip.mp4", false, 8, 0, {}},
        RoundTrip{"QuickTime Animation .mov to VP9 .webm",
                  {"qtrle", AV_PIX_FMT_ARGB, "mov", {1, 30}, {30, 1}, steps(5, 1)},
                  "anim.mov", true, "clip.webm", true, 12, 6, {}},
        // Lossless both ways: only the 8-bit premultiplication rounds.
        RoundTrip{"PNG sequence to PNG sequence",
                  {"png", AV_PIX_FMT_RGBA, "image2", {1, 12}, {12, 1}, steps(4, 1)},
                  "in_%03d.png", true, "out_%02d.png", true, 2, 0, {"--fps", "12"}},
        // No alpha at all, and a rate that is not a whole number.
        RoundTrip{"H.264 .mp4 at 29.97 to .mp4",
                  {"libx264", AV_PIX_FMT_YUV420P, "mp4", {1, 30000}, {30000, 1001}, steps(6, 1001)},
                  "in.mp4", false, "clip.mp4", false, 10, 0, {}}),
    [](const ::testing::TestParamInfo<RoundTrip>& param) {
      std::string name;
      for (const char* p = param.param.purpose; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// A frame that the size option scales still has its quadrants in place.
TEST(VideoRender, ScalesToTheGivenSize) {
  TempFolder dir("scale");
  const std::string input = dir / "in.mov";
  ASSERT_TRUE(writeClip(input, kProRes, [](int f, int x, int y) { return quadrants(f, x, y, 64, 48); }));
  const RunResult r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--size", "128x96", "--frames",
                               "2", "--output", dir / "big.mov"});
  ASSERT_EQ(r.code, 0) << r.output;
  const Clip out = readClip(dir / "big.mov");
  ASSERT_EQ(out.rgba.size(), 2u) << "--frames limits an input";
  ASSERT_EQ(out.width, 128);
  ASSERT_EQ(out.height, 96);
  const QuadrantCentres q{128, 96};
  expectNear(out.mean(1, q.x(true), q.y(true)), kOpaque, 6, 3, "opaque quadrant");
  expectNear(out.mean(1, q.x(false), q.y(true)), kHalf, 6, 3, "half-transparent quadrant");
  expectNear(out.mean(1, q.x(true), q.y(false)), kClear, 6, 3, "transparent quadrant");
}

// ---------------------------------------------------------------- host time and beat

// The Probe parameter of the fixture writes what the instance was told:
// milliseconds of host time in red and green, the bar phase in blue.
int probedMilliseconds(const Clip& clip, size_t frame) {
  const Rgba c = clip.at(frame, 1, 1);
  return c.r * 256 + c.g;
}

TEST(VideoRender, HostTimeFollowsTheClipsTimestampsFromZero) {
  TempFolder dir("time");
  const std::string input = dir / "vfr.mov";
  // Irregular steps, and the first frame half a second in.
  ClipSpec vfr = kProRes;
  vfr.timeBase = {1, 1000};
  vfr.pts = {500, 540, 600, 700, 740, 1000};
  ASSERT_TRUE(writeClip(input, vfr, [](int f, int x, int y) { return quadrants(f, x, y, 64, 48); }));
  const std::vector<int> wantMs = {0, 40, 100, 200, 240, 500};

  RunResult r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--param", "Probe=Time", "--output",
                         dir / "time/f_%d.png"});
  ASSERT_EQ(r.code, 0) << r.output;
  const Clip times = readClip(dir / "time/f_%d.png");
  ASSERT_EQ(times.rgba.size(), wantMs.size());
  for (size_t i = 0; i < wantMs.size(); ++i) EXPECT_EQ(probedMilliseconds(times, i), wantMs[i]) << "frame " << i;

  // 90 bpm, 4 beats a bar: a bar lasts 8/3 s.
  r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--param", "probe=beat", "--bpm", "90",
               "--output", dir / "beat/f_%d.png"});
  ASSERT_EQ(r.code, 0) << r.output;
  const Clip beats = readClip(dir / "beat/f_%d.png");
  ASSERT_EQ(beats.rgba.size(), wantMs.size());
  for (size_t i = 0; i < wantMs.size(); ++i) {
    const double phase = wantMs[i] / 1000.0 * 90.0 / 240.0;
    EXPECT_NEAR(beats.at(i, 1, 1).b, std::lround((phase - std::floor(phase)) * 255.0), 1) << "frame " << i;
  }

  // The output keeps the clip's own timing, irregular steps and all.
  r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--output", dir / "vfr_out.mov"});
  ASSERT_EQ(r.code, 0) << r.output;
  const Clip out = readClip(dir / "vfr_out.mov");
  ASSERT_EQ(out.seconds.size(), wantMs.size());
  for (size_t i = 0; i < wantMs.size(); ++i) {
    EXPECT_NEAR(out.seconds[i] - out.seconds[0], wantMs[i] / 1000.0, 1e-3) << "frame " << i;
  }
}

TEST(VideoRender, DemoClipHostTimeIsFrameOverRate) {
  TempFolder dir("demo_time");
  const RunResult r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--fps", "24", "--frames", "5", "--size", "32x24",
                               "--param", "Probe=Time", "--output", dir / "d"});
  ASSERT_EQ(r.code, 0) << r.output;
  const Clip clip = readClip(dir / "d/frame_%04d.png");
  ASSERT_EQ(clip.rgba.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(probedMilliseconds(clip, static_cast<size_t>(i)), std::lround(i * 1000.0 / 24.0));
}

// ---------------------------------------------------------------- opaque footage

// An input without alpha, with settings whose person mask comes from alpha:
// one warning line that says what to set instead. None for a keyed clip or
// for settings that need no alpha; the render goes on either way.
TEST(VideoRender, OpaqueInputWithSettingsNeedingAlphaIsWarnedOnce) {
  TempFolder dir("opaque");
  const auto opaque = [](int f, int x, int y) {
    Rgba c = quadrants(f, x, y, 64, 48);
    c.a = 255;
    return c;
  };
  ClipSpec h264 = {"libx264", AV_PIX_FMT_YUV420P, "mp4", {1, 30}, {30, 1}, steps(2, 1)};
  ClipSpec proRes = kProRes;
  proRes.pts = steps(2, 512);
  ASSERT_TRUE(writeClip(dir / "street.mp4", h264, opaque));
  ASSERT_TRUE(writeClip(dir / "opaque_alpha.mov", proRes, opaque));
  ASSERT_TRUE(writeClip(dir / "keyed.mov", proRes, [](int f, int x, int y) { return quadrants(f, x, y, 64, 48); }));
  struct Case {
    const char* clip;
    std::vector<std::string> params;
    std::vector<const char*> said;  // empty: no warning
  };
  const Case cases[] = {
      {"street.mp4", {}, {"has no alpha", "Scope \"Person\" and Mask Source \"Alpha", "Mask Source=Luma Key",
                          "Luma Key=", "Scope=Full Frame", "left as given"}},
      {"street.mp4", {"Blob Source=Person"}, {"one frame-sized blob", "Blob Source=Motion"}},
      {"opaque_alpha.mov", {}, {"is opaque in every frame", "Mask Source=Luma Key"}},
      {"keyed.mov", {}, {}},
      {"street.mp4", {"Scope=Full Frame"}, {}},
      {"street.mp4", {"Mask Source=Luma Key", "Luma Key=0.3"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--plugin", VYR_PLUGIN_PATH, "--input", dir / c.clip, "--quiet", "--output",
                                     dir / "out.mov"};
    for (const std::string& p : c.params) args.insert(args.end(), {"--param", p});
    const std::string what = std::string(c.clip) + (c.params.empty() ? "" : " with " + c.params[0]);
    const RunResult r = runTool(args);
    ASSERT_EQ(r.code, 0) << what << ": " << r.output;
    size_t warnings = 0;
    for (size_t at = r.output.find("warning:"); at != std::string::npos; at = r.output.find("warning:", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(warnings, c.said.empty() ? 0u : 1u) << what << ": " << r.output;
    const size_t start = r.output.find("warning:");
    const std::string line =
        start == std::string::npos ? "" : r.output.substr(start, r.output.find('\n', start) - start);
    for (const char* text : c.said) EXPECT_NE(line.find(text), std::string::npos) << what << ": " << line;
  }
}

// A stage shot as a camera gives it: the demo's performer, lit, over a dark
// stage and opaque throughout, in H.264. With the defaults the tool warns;
// with the luma key that the README suggests for stage footage it renders
// without a word. VYR_KEEP_CLIPS=folder keeps the clip there.
TEST(VideoRender, StageFootageWithTheSuggestedSettingsRendersWithoutWarning) {
  TempFolder dir("stage");
  constexpr int kW = 320;
  constexpr int kH = 180;
  constexpr int kFrames = 48;
  std::vector<std::vector<uint8_t>> performer(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    performer[f].resize(static_cast<size_t>(kW) * kH * 4);
    vyrdemo::renderDemoFrame(vyrdemo::demoFrameSeconds(f, 24.0), kW, kH, performer[f].data());
  }
  // The stage: near black, a little lighter towards the floor, with a faint
  // spot of light behind the performer's path.
  const auto stage = [&performer](int f, int x, int y) {
    const uint8_t* p = &performer[f][(static_cast<size_t>(kH - 1 - y) * kW + x) * 4];
    const double dx = (x - 0.5 * kW) / kH;
    const double dy = (y - 0.35 * kH) / kH;
    const double back = 10.0 + 12.0 * y / kH + 18.0 * std::exp(-(dx * dx + dy * dy) * 6.0);
    const double keep = 1.0 - p[3] / 255.0;
    return Rgba{static_cast<int>(std::lround(p[0] + back * keep)), static_cast<int>(std::lround(p[1] + back * keep)),
                static_cast<int>(std::lround(p[2] + back * 1.1 * keep)), 255};
  };
  ClipSpec spec = {"libx264", AV_PIX_FMT_YUV420P, "mp4", {1, 24}, {24, 1}, steps(kFrames, 1), kW, kH};
  const std::string clip = dir / "stage.mp4";
  ASSERT_TRUE(writeClip(clip, spec, stage));
  if (const char* keep = std::getenv("VYR_KEEP_CLIPS")) {
    fs::create_directories(keep);
    fs::copy_file(clip, fs::path(keep) / "stage.mp4", fs::copy_options::overwrite_existing);
  }
  const std::vector<std::string> base = {"--plugin", VYR_PLUGIN_PATH, "--input", clip, "--frames", "3",
                                         "--quiet", "--output", dir / "out.mp4"};
  RunResult r = runTool(base);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("warning: '" + clip + "' has no alpha"), std::string::npos) << r.output;
  std::vector<std::string> suggested = base;
  suggested.insert(suggested.end(), {"--param", "Mask Source=Luma Key", "--param", "Luma Key=0.15", "--param",
                                     "Blob Source=Person"});
  r = runTool(suggested);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------- keying camera footage

// The demo's performer filmed in front of something a key has to remove:
// its true mask (alpha of at least half) is known for every frame.
struct Performer {
  static constexpr int kW = 320;
  static constexpr int kH = 180;
  static constexpr int kFrames = 48;
  std::vector<std::vector<uint8_t>> frames;  // premultiplied, bottom-up
  Performer() : frames(kFrames) {
    for (int f = 0; f < kFrames; ++f) {
      frames[f].resize(static_cast<size_t>(kW) * kH * 4);
      vyrdemo::renderDemoFrame(vyrdemo::demoFrameSeconds(f, 24.0), kW, kH, frames[f].data());
    }
  }
  const uint8_t* at(int f, int x, int y) const { return &frames[f][(static_cast<size_t>(kH - 1 - y) * kW + x) * 4]; }
  bool inside(int f, int x, int y) const { return at(f, x, y)[3] >= 128; }
  // The performer over an opaque background colour `back`.
  Rgba over(int f, int x, int y, Rgba back) const {
    const uint8_t* p = at(f, x, y);
    const int keep = 255 - p[3];
    return {p[0] + (back.r * keep + 127) / 255, p[1] + (back.g * keep + 127) / 255,
            p[2] + (back.b * keep + 127) / 255, 255};
  }
};

// A wall with detail at several scales and colours: nothing a chroma or luma
// key could take out, only a clean plate.
Rgba texturedWall(int x, int y) {
  const double u = x * 0.19;
  const double v = y * 0.23;
  const bool brick = ((x / 16) + (y / 8)) % 2 == 0;
  return {static_cast<int>(120 + 50 * std::sin(u) + (brick ? 30 : -10)),
          static_cast<int>(110 + 45 * std::sin(v + 0.4 * u)), static_cast<int>(95 + 40 * std::cos(0.7 * u - v)),
          255};
}

// How well the alpha of rendered frames (through the pass-through effect, so
// the key's own alpha) matches the performer's true mask: intersection over
// union per frame.
std::vector<double> overlapWithPerformer(const Clip& out, const Performer& performer) {
  std::vector<double> iou;
  for (size_t f = 0; f < out.rgba.size(); ++f) {
    int both = 0;
    int either = 0;
    for (int y = 0; y < Performer::kH; ++y) {
      for (int x = 0; x < Performer::kW; ++x) {
        const bool keyed = out.at(f, x, y).a >= 128;
        const bool truth = performer.inside(static_cast<int>(f), x, y);
        both += keyed && truth;
        either += keyed || truth;
      }
    }
    iou.push_back(either > 0 ? static_cast<double>(both) / either : 1.0);
  }
  return iou;
}

// Pixels of two renders that differ clearly in any channel.
size_t differingPixels(const Clip& a, const Clip& b, size_t frame) {
  size_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const Rgba p = a.at(frame, x, y);
      const Rgba q = b.at(frame, x, y);
      n += std::abs(p.r - q.r) > 24 || std::abs(p.g - q.g) > 24 || std::abs(p.b - q.b) > 24;
    }
  }
  return n;
}

// Opaque H.264 clips of a performer, keyed by the tool: in front of a green
// screen with --vf chromakey, in front of a textured wall by a static camera
// with --key plate. The key's alpha is close to the true silhouette, and
// with it the effect's debris layer breaks pieces off the performer, which
// it cannot do on the opaque clip. VYR_KEEP_CLIPS=folder keeps the clips
// (the README's "Real footage" sheet is made from the wall).
TEST(VideoRender, KeysGiveOpaqueFootageTheSilhouetteAndDebrisFollows) {
  TempFolder dir("keys");
  const Performer performer;
  struct Case {
    const char* clip;
    std::function<Rgba(int, int)> background;
    std::vector<std::string> key;
  };
  const Case cases[] = {
      {"greenscreen.mp4", [](int, int) { return Rgba{40, 170, 70, 255}; },
       {"--vf", "chromakey=0x28AA46:0.12:0.04"}},
      {"wall.mp4", texturedWall, {"--key", "plate"}},
  };
  for (const Case& c : cases) {
    const std::string clip = dir / c.clip;
    ClipSpec spec = {"libx264", AV_PIX_FMT_YUV420P, "mp4", {1, 24}, {24, 1}, steps(Performer::kFrames, 1),
                     Performer::kW, Performer::kH};
    ASSERT_TRUE(writeClip(clip, spec, [&](int f, int x, int y) { return performer.over(f, x, y, c.background(x, y)); }));
    if (const char* keep = std::getenv("VYR_KEEP_CLIPS")) {
      fs::create_directories(keep);
      fs::copy_file(clip, fs::path(keep) / c.clip, fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> args = {"--plugin", VYR_PASSTHROUGH_PATH, "--input", clip, "--quiet",
                                     "--output", dir / "keyed"};
    args.insert(args.end(), c.key.begin(), c.key.end());
    RunResult r = runTool(args);
    ASSERT_EQ(r.code, 0) << c.clip << ": " << r.output;
    const Clip keyed = readClip(dir / "keyed/frame_%04d.png");
    ASSERT_EQ(keyed.rgba.size(), static_cast<size_t>(Performer::kFrames)) << c.clip;
    const std::vector<double> iou = overlapWithPerformer(keyed, performer);
    double sum = 0.0;
    for (double v : iou) sum += v;
    const double mean = sum / static_cast<double>(iou.size());
    EXPECT_GE(mean, 0.9) << c.clip;
    EXPECT_GE(*std::min_element(iou.begin(), iou.end()), 0.8) << c.clip;
    std::printf("%s: overlap with the true silhouette %.3f on average, %.3f at worst\n", c.clip, mean,
                *std::min_element(iou.begin(), iou.end()));
    fs::remove_all(dir / "keyed");

    // The effect itself: debris on against off, on the keyed clip and, once,
    // on the same clip without a key.
    constexpr size_t kRendered = 12;
    auto piecesBetween = [&](std::vector<std::string> extra) {
      Clip out[2];
      for (int on = 0; on < 2; ++on) {
        std::vector<std::string> run = {"--plugin", VYR_PLUGIN_PATH, "--input", clip, "--quiet",
                                        "--frames", std::to_string(kRendered), "--param", "Material=Sparks",
                                        "--param", on ? "Debris=1" : "Debris=0", "--output", dir / "debris"};
        run.insert(run.end(), extra.begin(), extra.end());
        const RunResult result = runTool(run);
        EXPECT_EQ(result.code, 0) << c.clip << ": " << result.output;
        out[on] = readClip(dir / "debris/frame_%04d.png");
        fs::remove_all(dir / "debris");
      }
      size_t most = 0;
      for (size_t f = 0; f < kRendered && f < out[0].rgba.size() && f < out[1].rgba.size(); ++f) {
        most = std::max(most, differingPixels(out[0], out[1], f));
      }
      return most;
    };
    EXPECT_GT(piecesBetween(c.key), 200u) << c.clip << ": no debris on the keyed clip";
    if (c.key[0] == std::string("--key")) {
      EXPECT_EQ(piecesBetween({}), 0u) << c.clip << ": debris on the opaque clip, which has no silhouette";
    }
  }
}

// The clean plate's first pass reads the clip once and keeps frames spread
// evenly over it by their timestamps, straight into the plate: in a file
// with an index, in a raw stream with neither index nor timestamps, within
// --frames, through a graph that rewrites the timestamps, and in a clip
// whose frames come at irregular times. Each frame's grey says which it is.
TEST(VideoRender, PlateSamplesAreSpreadOverTheClipByTime) {
  TempFolder dir("samples");
  constexpr int kFrames = 60;
  constexpr int kCapacity = 10;
  const auto grey = [](int f, int, int) { return Rgba{20 + 3 * f, 20 + 3 * f, 20 + 3 * f, 255}; };
  // Frames 0-29 at 25 fps, then 30-59 at 5 fps: the second half lasts five
  // times as long, and the samples follow time, not frame numbers.
  std::vector<int64_t> irregular = steps(30, 1);
  for (int i = 0; i < 30; ++i) irregular.push_back(30 + 5 * i);
  struct Case {
    const char* name;
    const char* muxer;
    std::vector<int64_t> pts;
    int maxFrames;
    const char* graph;
    int span;  // frames the samples spread over
  };
  const Case cases[] = {
      {"indexed.mkv", "matroska", steps(kFrames, 1), -1, "", kFrames},
      {"raw.h264", "h264", steps(kFrames, 1), -1, "", kFrames},
      {"indexed.mkv", "matroska", steps(kFrames, 1), 30, "", 30},
      {"indexed.mkv", "matroska", steps(kFrames, 1), -1, "setpts=PTS-STARTPTS", kFrames},
      {"irregular.mkv", "matroska", irregular, -1, "", kFrames},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " " + c.graph + " frames " + std::to_string(c.maxFrames);
    const ClipSpec spec = {"libx264", AV_PIX_FMT_YUV420P, c.muxer, {1, 25}, {25, 1}, c.pts};
    ASSERT_TRUE(writeClip(dir / c.name, spec, grey));
    vyrrender::MediaSourceOptions options;
    options.maxFrames = c.maxFrames;
    options.filterGraph = c.graph;
    vyrrender::CleanPlate plate(spec.width, spec.height, kCapacity);
    std::string error;
    ASSERT_TRUE(vyrrender::sampleMediaFrames(dir / c.name, options, &plate, nullptr, &error)) << error;
    EXPECT_GE(plate.samples(), kCapacity / 2) << what;
    EXPECT_LE(plate.samples(), kCapacity) << what;
    std::vector<double> times;  // of the frames taken, in frames of 1/25 s
    for (int i = 0; i < plate.samples(); ++i) {
      const int frame = static_cast<int>(std::lround((plate.sample(i)[0] - 20) / 3.0));
      ASSERT_GE(frame, 0) << what;
      ASSERT_LT(frame, c.span) << what;
      times.push_back(static_cast<double>(c.pts[static_cast<size_t>(frame)]));
    }
    ASSERT_FALSE(times.empty()) << what;
    const double length = static_cast<double>(c.pts[static_cast<size_t>(c.span) - 1]);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << what;
    EXPECT_EQ(times.front(), 0.0) << what;
    EXPECT_GE(times.back(), length * 0.8) << what;
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], length / 4) << what;
  }
}

// The key on its own: a plate from samples in which a square passes by, then
// a frame with the square elsewhere, a hole in it, two specks of noise and
// encoder-like grain. The square is keyed with its hole filled; the specks
// and the grain are not; the edge is soft.
TEST(VideoRenderPieces, CleanPlateKeysWhatIsNotBackground) {
  constexpr int kW = 96;
  constexpr int kH = 64;
  const auto wall = [](int x, int y) { return static_cast<uint8_t>(90 + 40 * ((x / 6 + y / 6) % 2)); };
  const auto grain = [](int x, int y, int k) { return static_cast<int>((x * 7 + y * 13 + k * 5) % 9) - 4; };
  // A frame: the wall with grain, a square of the given corner.
  const auto frame = [&](int k, int sx, int sy) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * kW + x) * 4];
        const bool square = x >= sx && x < sx + 24 && y >= sy && y < sy + 24;
        const int v = square ? 220 : wall(x, y) + grain(x, y, k);
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
        p[3] = 255;
      }
    }
    return rgba;
  };
  vyrrender::CleanPlate plate(kW, kH);
  for (int k = 0; k < 9; ++k) plate.addSample(frame(k, k * 8, 20).data());
  ASSERT_TRUE(plate.build());
  const std::vector<uint8_t> background = plate.plate();
  for (int y = 0; y < kH; y += 7) {
    for (int x = 0; x < kW; x += 5) {
      EXPECT_NEAR(background[(static_cast<size_t>(y) * kW + x) * 4], wall(x, y), 4) << x << "," << y;
    }
  }

  std::vector<uint8_t> shot = frame(11, 50, 30);
  const auto set = [&](int x, int y, uint8_t v) {
    uint8_t* p = &shot[(static_cast<size_t>(y) * kW + x) * 4];
    p[0] = p[1] = p[2] = v;
  };
  for (int y = 40; y < 44; ++y) {
    for (int x = 60; x < 64; ++x) set(x, y, wall(x, y));  // a hole the colour of the wall
  }
  set(10, 10, 250);  // specks
  set(11, 10, 250);
  set(30, 55, 5);
  plate.key(shot.data());
  const auto alpha = [&](int x, int y) { return shot[(static_cast<size_t>(y) * kW + x) * 4 + 3]; };
  EXPECT_EQ(alpha(55, 35), 255);
  EXPECT_EQ(alpha(61, 41), 255) << "hole";
  EXPECT_EQ(alpha(10, 10), 0) << "speck";
  EXPECT_EQ(alpha(30, 55), 0) << "speck";
  EXPECT_EQ(alpha(5, 5), 0);
  EXPECT_EQ(alpha(90, 60), 0);
  const int edge = alpha(50, 40);  // the square's left edge: half covered
  EXPECT_GT(edge, 40);
  EXPECT_LT(edge, 215);
  // Premultiplied: colour scaled with the key.
  EXPECT_EQ(shot[(static_cast<size_t>(5) * kW + 5) * 4], 0);
  size_t keyed = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) keyed += alpha(x, y) >= 128;
  }
  EXPECT_NEAR(static_cast<double>(keyed), 24.0 * 24.0, 24.0 * 2);
}

// ---------------------------------------------------------------- sound

// A clip with sound keeps it: copied where the output's container takes the
// codec, encoded where it does not, cut where the picture ends (at the
// clip's end, or earlier with --frames) and starting with it; --no-audio
// leaves it out, and PNG frames say that they do.
TEST(VideoRender, SoundGoesAlongAndEndsWithThePicture) {
  if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg (install-deps)";
  TempFolder dir("sound");
  // 2 s of picture at 25 fps, 2.5 s of sound: the output's sound ends with
  // the picture.
  for (const auto& [name, codec] : {std::pair<const char*, const char*>{"aac.mp4", "aac"}, {"pcm.mov", "pcm_s16le"}}) {
    const RunResult made = vyrtest::RunProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                            "sine=f=440:sample_rate=44100:d=2.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                            codec, dir / name});
    ASSERT_EQ(made.code, 0) << made.output;
  }
  struct Case {
    const char* input;
    const char* output;
    std::vector<std::string> extra;
    const char* said;   // in the closing line
    double seconds;     // of picture
  };
  const Case cases[] = {
      {"aac.mp4", "out.mp4", {}, "AAC audio copied", 2.0},
      {"aac.mp4", "out.webm", {}, "AAC audio encoded to OPUS", 2.0},
      {"pcm.mov", "out.mp4", {}, "PCM_S16LE audio encoded to AAC", 2.0},
      {"pcm.mov", "out.mov", {"--frames", "20"}, "PCM_S16LE audio copied", 0.8},
      {"aac.mp4", "out.mp4", {"--no-audio"}, nullptr, 2.0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.input) + " to " + c.output + (c.extra.empty() ? "" : " " + c.extra[0]);
    std::vector<std::string> args = {"--plugin", VYR_PASSTHROUGH_PATH, "--input", dir / c.input, "--output",
                                     dir / c.output};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = runTool(args);
    ASSERT_EQ(r.code, 0) << what << ": " << r.output;
    const StreamEnds ends = probeStreams(dir / c.output);
    if (c.said == nullptr) {
      EXPECT_EQ(ends.types, std::vector<std::string>({"video"})) << what;
      EXPECT_EQ(r.output.find("audio"), std::string::npos) << what << ": " << r.output;
      continue;
    }
    EXPECT_NE(r.output.find(c.said), std::string::npos) << what << ": " << r.output;
    EXPECT_EQ(ends.types, std::vector<std::string>({"video", "audio"})) << what;
    EXPECT_NEAR(ends.end.at("video"), c.seconds, 0.01) << what;
    EXPECT_NEAR(ends.end.at("audio"), ends.end.at("video"), 1.0 / 25) << what;
  }
  const RunResult frames = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", dir / "aac.mp4", "--output",
                                    dir / "frames"});
  ASSERT_EQ(frames.code, 0) << frames.output;
  EXPECT_NE(frames.output.find("PNG frames carry no sound"), std::string::npos) << frames.output;
}

// ---------------------------------------------------------------- progress

// The number of frames to expect: the stream's own count where the container
// has one; duration x average rate only while the timestamps agree with it.
// A clip of 68 frames spread over about 29 s in bursts (a container without
// a count, whose duration at its nominal 15 fps suggests 436) never announces
// anything but 68 or nothing. Neither does an AVI of the same frames, whose
// header counts the empty index entries between the bursts (444). Once the
// source has ended, its count is what it delivered, as the closing line says.
TEST(VideoRender, ExpectedFramesAreTheRealCountOrAbsent) {
  TempFolder dir("count");
  std::vector<int64_t> sparse;
  for (int i = 0, t = 0; i < 68; ++i, t += i % 4 == 0 ? 1600 : 67) sparse.push_back(t);
  std::vector<int64_t> sparseFrames;  // the same bursts in frames of 1/15 s
  for (int i = 0, t = 0; i < 68; ++i, t += i % 4 == 0 ? 24 : 1) sparseFrames.push_back(t);
  struct Case {
    const char* name;
    const char* muxer;
    const char* encoder;
    AVRational timeBase;
    std::vector<int64_t> pts;
    std::set<int64_t> allowed;  // counts it may show while reading
  };
  const Case cases[] = {
      {"sparse.mkv", "matroska", "libx264", {1, 1000}, sparse, {-1}},
      {"sparse.mov", "mov", "libx264", {1, 1000}, sparse, {68}},
      {"regular.mkv", "matroska", "libx264", {1, 1000}, steps(24, 67), {-1, 24}},
      {"sparse.avi", "avi", "mpeg4", {1, 15}, sparseFrames, {68}},
      {"regular.avi", "avi", "mpeg4", {1, 15}, steps(24, 1), {-1, 24}},
  };
  for (const Case& c : cases) {
    const ClipSpec spec = {c.encoder, AV_PIX_FMT_YUV420P, c.muxer, c.timeBase, {15, 1}, c.pts};
    ASSERT_TRUE(writeClip(dir / c.name, spec, [](int f, int x, int y) { return quadrants(f, x, y, 64, 48); }));
    std::string error;
    const std::unique_ptr<vyrrender::FrameSource> source =
        vyrrender::openMediaSource(dir / c.name, vyrrender::MediaSourceOptions{}, &error);
    ASSERT_NE(source, nullptr) << error;
    std::vector<uint8_t> pixels(static_cast<size_t>(source->width()) * source->height() * 4);
    vyrrender::FrameTime time;
    int64_t frames = 0;
    std::set<int64_t> shown = {source->expectedFrames()};
    while (source->next(pixels.data(), &time, &error)) {
      ++frames;
      shown.insert(source->expectedFrames());
    }
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(frames, static_cast<int64_t>(c.pts.size())) << c.name;
    EXPECT_EQ(shown, c.allowed) << c.name;
    EXPECT_EQ(source->expectedFrames(), static_cast<int64_t>(c.pts.size())) << c.name;
  }
}

// ---------------------------------------------------------------- contact sheet

TEST(VideoRender, ContactSheetShowsEvenlySpacedFramesStraight) {
  TempFolder dir("sheet");
  const std::string input = dir / "in_%02d.png";
  const int frames = 24;
  ClipSpec sequence = {"png", AV_PIX_FMT_RGBA, "image2", {1, 25}, {25, 1}, steps(frames, 1)};
  // Each frame a grey of its own, with the half-transparent quadrant kept.
  ASSERT_TRUE(writeClip(input, sequence, [](int f, int x, int y) {
    const Rgba q = quadrants(f, x, y, 64, 48);
    return q.a == 128 ? q : Rgba{8 * f + 10, 8 * f + 10, 8 * f + 10, 255};
  }));
  const RunResult r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--output", dir / "out.mov",
                               "--contact-sheet", dir / "sheets/sheet.png", "--background", "transparent"});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("with straight alpha"), std::string::npos) << r.output;
  const Clip sheet = readClip(dir / "sheets/sheet.png");
  ASSERT_EQ(sheet.rgba.size(), 1u);
  // 4 x 3 cells of 64 x 48 (frames smaller than a cell are not enlarged).
  const int gap = vyrrender::ContactSheet::kGap;
  ASSERT_EQ(sheet.width, 4 * 64 + 3 * gap);
  ASSERT_EQ(sheet.height, 3 * 48 + 2 * gap);
  for (int cell = 0; cell < 12; ++cell) {
    const int frame = static_cast<int>(std::lround(cell * (frames - 1) / 11.0));
    const int left = (cell % 4) * (64 + gap);
    const int top = (cell / 4) * (48 + gap);
    const int grey = 8 * frame + 10;
    expectNear(sheet.mean(0, left + 16, top + 36), {grey, grey, grey, 255}, 1, 0,
               "cell " + std::to_string(cell) + " shows frame " + std::to_string(frame));
    expectNear(sheet.mean(0, left + 48, top + 12), kHalf, 2, 0, "cell " + std::to_string(cell) + " straight colour");
  }
  EXPECT_EQ(sheet.at(0, 64 + gap / 2, 10).a, 0) << "transparent between the cells";
}

// The demo's sheet is looked at in plain image viewers: by default, over
// black, and over the checker or a colour, it has no transparent pixel; over
// "transparent" it keeps the keyed picture's alpha. The run says which.
TEST(VideoRender, ContactSheetOfTheDemoOverEachBackground) {
  TempFolder dir("sheet_backgrounds");
  struct Case {
    const char* background;  // nullptr: not given
    const char* said;
    bool opaque;
    std::set<int> backgroundGreys;  // greys of the picture's empty corner
  };
  const Case cases[] = {{nullptr, "over black", true, {0}},
                        {"black", "over black", true, {0}},
                        {"checker", "over a checkerboard", true, {0x66, 0x99}},
                        {"#203040", "over #203040", true, {}},
                        {"transparent", "with straight alpha", false, {}}};
  for (const Case& c : cases) {
    const std::string name = c.background ? c.background + (c.background[0] == '#' ? 1 : 0) : "default";
    std::vector<std::string> args = {"--plugin", VYR_PASSTHROUGH_PATH, "--size", "320x180", "--frames", "12",
                                     "--output", dir / (name + "_frames"), "--contact-sheet", dir / (name + ".png")};
    if (c.background) args.insert(args.end(), {"--background", c.background});
    const RunResult r = runTool(args);
    ASSERT_EQ(r.code, 0) << name << ": " << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << name << ": " << r.output;
    const Clip sheet = readClip(dir / (name + ".png"));
    ASSERT_EQ(sheet.rgba.size(), 1u) << name;
    size_t transparent = 0;
    size_t solid = 0;
    for (size_t i = 3; i < sheet.rgba[0].size(); i += 4) {
      transparent += sheet.rgba[0][i] < 255;
      solid += sheet.rgba[0][i] == 255;
    }
    const size_t pixels = sheet.rgba[0].size() / 4;
    if (c.opaque) {
      EXPECT_EQ(transparent, 0u) << name;
    } else {
      EXPECT_GT(transparent, pixels / 2) << name << ": the empty stage stays transparent";
      EXPECT_GT(solid, pixels / 50) << name << ": the figure stays solid";
    }
    // The top right of the first cell is empty stage in every frame of the demo.
    std::set<int> greys;
    for (int y = 0; y < 16; ++y)
      for (int x = 140; x < 156; ++x) greys.insert(sheet.at(0, x, y).r);
    if (!c.backgroundGreys.empty()) {
      EXPECT_EQ(greys, c.backgroundGreys) << name;
    }
    if (c.background != nullptr && std::string(c.background) == "#203040") {
      expectNear(sheet.at(0, 150, 8), {0x20, 0x30, 0x40, 255}, 0, 0, name);
    }
    // The frames themselves keep their alpha unless a background is given.
    const Clip frame = readClip(dir / (name + "_frames/frame_0000.png"));
    ASSERT_EQ(frame.rgba.size(), 1u) << name;
    EXPECT_EQ(frame.at(0, 300, 10).a, c.background != nullptr && c.opaque ? 255 : 0) << name;
  }
}

// Output frames over a background: premultiplied colour plus the background
// where the picture is not opaque, for PNG frames and for a video with alpha.
TEST(VideoRender, FramesOverABackgroundAreOpaqueComposites) {
  TempFolder dir("frame_background");
  const std::string input = dir / "in.mov";
  ASSERT_TRUE(writeClip(input, kProRes, [](int f, int x, int y) { return quadrants(f, x, y, 64, 48); }));
  const QuadrantCentres q{64, 48};
  for (const char* output : {"png", "out.mov"}) {
    const RunResult r = runTool({"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--output", dir / output,
                                 "--background", "#FF0000"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("over #FF0000"), std::string::npos) << r.output;
    const Clip out = readClip(std::string(output) == "png" ? dir / "png/frame_%04d.png" : dir / output);
    ASSERT_FALSE(out.rgba.empty()) << output;
    const int tolerance = std::string(output) == "png" ? 2 : 6;
    expectNear(out.mean(0, q.x(true), q.y(true)), kOpaque, tolerance, 0, std::string(output) + " opaque quadrant");
    expectNear(out.mean(0, q.x(false), q.y(true)),
               {(kHalf.r * kHalf.a + 255 * (255 - kHalf.a) + 127) / 255, (kHalf.g * kHalf.a + 127) / 255,
                (kHalf.b * kHalf.a + 127) / 255, 255},
               tolerance, 0, std::string(output) + " half-transparent quadrant over red");
    expectNear(out.mean(0, q.x(true), q.y(false)), {255, 0, 0, 255}, tolerance, 0,
               std::string(output) + " transparent quadrant is the background");
  }
}

// ---------------------------------------------------------------- failures

// A codec this FFmpeg can read from a container but not decode.
bool writeUndecodableClip(const std::string& path) {
  for (AVCodecID id : {AV_CODEC_ID_AVS2, AV_CODEC_ID_AVS3}) {
    if (avcodec_find_decoder(id) != nullptr) continue;
    AVFormatContext* muxer = nullptr;
    if (avformat_alloc_output_context2(&muxer, nullptr, "matroska", path.c_str()) < 0) return false;
    AVStream* st = avformat_new_stream(muxer, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = id;
    st->codecpar->width = 64;
    st->codecpar->height = 48;
    st->time_base = {1, 25};
    bool ok = avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(muxer, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    ok = ok && av_new_packet(packet, 64) >= 0;
    if (ok) {
      packet->pts = packet->dts = 0;
      packet->flags = AV_PKT_FLAG_KEY;
      ok = av_write_frame(muxer, packet) >= 0 && av_write_trailer(muxer) >= 0;
    }
    av_packet_free(&packet);
    avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    return ok;
  }
  return false;
}

TEST(VideoRender, FailuresNameTheProblemExitNonZeroAndLeaveNothing) {
  TempFolder dir("fail");
  const std::string clip = dir / "in/clip.mov";
  fs::create_directories(dir / "in");
  ASSERT_TRUE(writeClip(clip, kProRes, [](int f, int x, int y) { return quadrants(f, x, y, 64, 48); }));
  const std::string junk = dir / "in/junk.mov";
  std::ofstream(junk) << "not a video, only text\n";
  const std::string aFile = dir / "in/a-file";
  std::ofstream(aFile) << "x";
  const std::string undecodable = dir / "in/avs.mkv";
  const bool haveUndecodable = writeUndecodableClip(undecodable);
  const std::vector<std::string> inputs = filesUnder(dir / "in");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each writes into out/new/, a folder that does not exist yet: it must not
  // exist afterwards either.
  const std::string out = dir / "out/new";
  const std::string pt = VYR_PASSTHROUGH_PATH;
  std::vector<Case> cases = {
      {{"--input", dir / "in/absent.mov", "--output", out + "/c.mov"},
       "cannot open input '" + (dir / "in/absent.mov") + "': No such file or directory"},
      {{"--input", junk, "--output", out + "/c.mov"}, "cannot open input '" + junk + "': Invalid data"},
      {{"--input", clip, "--output", out + "/c.avi"}, "unknown output type '.avi'"},
      {{"--input", clip, "--output", aFile + "/c.mov"}, "is not a folder"},
      {{"--input", clip, "--output", "/proc/vyr-render-test/c.mov"}, "cannot create output folder '/proc/vyr-render-test'"},
      {{"--input", clip, "--output", "/proc/c.mov"}, "cannot write output '/proc/c.mov'"},
      {{"--input", clip, "--output", clip}, "is the input itself"},
      {{"--input", clip, "--fps", "30", "--output", out + "/c.mov"}, "--fps sets the rate of the demo clip or of an image sequence"},
      {{"--input", clip, "--size", "63x47", "--output", out + "/c.mp4"}, "H.264 needs an even width and height"},
      {{"--input", clip, "--plugin", pt, "--param", "Nope=1", "--output", out + "/c.mov"}, "unknown parameter 'Nope'"},
      {{"--input", clip, "--plugin", pt, "--param", "Nope=2", "--output", out + "/f_%03d.png"}, "unknown parameter 'Nope'"},
      {{"--input", clip, "--plugin", pt, "--param", "Probe=Sideways", "--output", out + "/c.mov"},
       "bad value 'Sideways' for Probe: expected one of \"Off\", \"Time\", \"Beat\""},
      {{"--input", clip, "--param", "Dim=half", "--output", out + "/c.mov", "--contact-sheet", out + "/s.png"},
       "bad value 'half' for Dim: expected a number"},
      {{"--input", clip, "--plugin", pt, "--output", out + "/c.mov", "--contact-sheet", aFile + "/s.png"},
       "is not a folder"},
      {{"--input", clip, "--output", out + "/c.mov", "--contact-sheet", out + "/s.jpg"}, "bad --contact-sheet"},
      {{"--input", clip, "--bpm", "fast"}, "bad --bpm 'fast'"},
      {{"--input", clip, "--plugin", dir / "in/absent.so", "--output", out + "/c.webm"}, "cannot load plug-in"},
      // A filter graph FFmpeg cannot build: its own words, before anything else.
      {{"--input", clip, "--vf", "chromakeyy=green", "--output", out + "/c.mov"},
       "--vf 'chromakeyy=green': not a filter graph FFmpeg can build: No such filter: 'chromakeyy'"},
      {{"--input", clip, "--vf", "chromakey=similarity=5", "--output", out + "/c.mov"},
       "out of range [0.01 - 1]"},
      {{"--input", clip, "--vf", "split[a][b]", "--output", out + "/c.mov"}, "not connected"},
      {{"--vf", "crop=8:8", "--output", out + "/c.mov"}, "--vf and --key work on an --input"},
  };
  if (haveUndecodable) {
    cases.push_back({{"--input", undecodable, "--output", out + "/c.mov"}, "unsupported codec 'avs"});
  } else {
    ADD_FAILURE() << "no codec without a decoder found to test an unsupported input";
  }
  for (const Case& c : cases) {
    const RunResult r = runTool(c.args);
    EXPECT_TRUE(r.exited) << "crashed: " << c.message << "\n" << r.output;
    EXPECT_NE(r.code, 0) << c.message;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.message << ": left " << ::testing::PrintToString(filesUnder(dir / "out"));
    EXPECT_EQ(filesUnder(dir / "in"), inputs) << c.message;
  }
}

// Ctrl-C or a TERM in the middle of a render: the partial file goes.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, LeavesNoPartialOutput) {
  const int signal = GetParam();
  TempFolder dir("interrupt");
  int fd = -1;
  const pid_t pid = startTool({"--plugin", VYR_PASSTHROUGH_PATH, "--frames", "1000000", "--size", "64x48", "--output",
                               dir / "new/clip.mov", "--contact-sheet", dir / "new/sheet.png"},
                              &fd);
  ASSERT_GT(pid, 0);
  // Wait until the temporary output exists, so the signal lands mid-render.
  bool started = false;
  for (int i = 0; i < 300 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& name : filesUnder(dir.path())) started |= name.find(".partial-") != std::string::npos;
  }
  EXPECT_TRUE(started) << "no temporary output appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, signal);
  const RunResult r = FinishRun(pid, ReadAll(fd));
  EXPECT_TRUE(r.exited) << r.output;
  EXPECT_NE(r.code, 0) << r.output;
  EXPECT_NE(r.output.find(std::string("interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(filesUnder(dir.path()), std::vector<std::string>{}) << "left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// ---------------------------------------------------------------- reporting

TEST(VideoRender, ProgressBarOnATerminalPlainLinesOtherwiseNothingWhenQuiet) {
  TempFolder dir("progress");
  const std::vector<std::string> base = {"--plugin", VYR_PASSTHROUGH_PATH, "--frames", "8", "--size", "32x24"};
  auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  const RunResult tty = runToolOnTerminal(with({"--output", dir / "a.mov"}));
  ASSERT_EQ(tty.code, 0) << tty.output;
  EXPECT_NE(tty.output.find("\r["), std::string::npos) << "a bar redrawn in place:\n" << tty.output;
  EXPECT_NE(tty.output.find("8/8 frames"), std::string::npos) << tty.output;
  EXPECT_NE(tty.output.find("fps"), std::string::npos) << tty.output;
  EXPECT_NE(tty.output.find("left"), std::string::npos) << tty.output;
  EXPECT_NE(tty.output.find("wrote 8 frames of 32x24 to " + (dir / "a.mov")), std::string::npos) << tty.output;

  const RunResult piped = runTool(with({"--output", dir / "b.mov"}));
  ASSERT_EQ(piped.code, 0) << piped.output;
  EXPECT_EQ(piped.output.find('\r'), std::string::npos) << "no bar into a pipe:\n" << piped.output;
  EXPECT_EQ(piped.output.find('\033'), std::string::npos) << piped.output;
  EXPECT_NE(piped.output.find("wrote 8 frames"), std::string::npos) << piped.output;

  const RunResult quiet = runTool(with({"--output", dir / "c.mov", "--quiet"}));
  ASSERT_EQ(quiet.code, 0) << quiet.output;
  EXPECT_EQ(quiet.output, "");
  EXPECT_TRUE(fs::exists(dir / "c.mov"));

  const RunResult stats = runTool(with({"--output", dir / "d.mov", "--quiet", "--stats"}));
  ASSERT_EQ(stats.code, 0) << stats.output;
  double inside = -1.0;
  double outside = -1.0;
  const size_t at = stats.output.find("plug-in frame calls (code 17)");
  ASSERT_NE(at, std::string::npos) << stats.output;
  ASSERT_EQ(std::sscanf(stats.output.c_str() + at, "plug-in frame calls (code 17) %*f s (%lf%%), outside them %*f s (%lf%%)",
                        &inside, &outside),
            2)
      << stats.output;
  EXPECT_NEAR(inside + outside, 100.0, 0.2) << stats.output;
  EXPECT_GT(inside, 0.0);
}

// ---------------------------------------------------------------- pure pieces

TEST(VideoRenderOptions, OutputKindFollowsTheName) {
  TempFolder dir("names");
  fs::create_directories(dir / "take.2");
  struct Case {
    std::string spec;
    bool ok;
    vyrrender::OutputKind kind;
    std::string message;
  };
  using K = vyrrender::OutputKind;
  const Case cases[] = {
      {"out/a.mp4", true, K::Mp4, ""},
      {"A.MOV", true, K::Mov, ""},
      {"x/y/clip.webm", true, K::Webm, ""},
      {"frames", true, K::PngFrames, ""},
      {"f_%04d.png", true, K::PngFrames, ""},
      {dir / "take.2", true, K::PngFrames, ""},  // an existing folder with a dot in its name
      {"clip.avi", false, K::PngFrames, "unknown output type '.avi'"},
      {"clip.mkv", false, K::PngFrames, "unknown output type '.mkv'"},
      {"one.png", false, K::PngFrames, "names one PNG file"},
  };
  for (const Case& c : cases) {
    vyrrender::OutputTarget target;
    std::string error;
    EXPECT_EQ(vyrrender::parseOutputTarget(c.spec, &target, &error), c.ok) << c.spec << ": " << error;
    if (c.ok) {
      EXPECT_EQ(target.kind, c.kind) << c.spec;
      if (c.kind != K::PngFrames) {
        EXPECT_EQ(target.path, c.spec);
      }
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.spec << ": " << error;
    }
  }
}

TEST(VideoRenderOptions, NewOptionsAreReadAndCheckedAndMarkWhatWasGiven) {
  const char* argv[] = {"vyr-render", "--input", "in.mov", "--bpm=128", "--contact-sheet", "s.PNG",
                        "--quiet", "--stats", "--output", "o.mov", "--vf", "crop=64:48,chromakey=green",
                        "--key", "plate", "--no-audio"};
  vyrrender::Options o;
  std::string error;
  ASSERT_TRUE(vyrrender::parseCommandLine(static_cast<int>(std::size(argv)), argv, &o, &error)) << error;
  EXPECT_EQ(o.input, "in.mov");
  EXPECT_DOUBLE_EQ(o.bpm, 128.0);
  EXPECT_EQ(o.contactSheet, "s.PNG");
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.filterGraph, "crop=64:48,chromakey=green");
  EXPECT_EQ(o.key, vyrrender::Options::Key::Plate);
  EXPECT_FALSE(o.audio);
  // An input keeps its own size, length and rate unless they are given.
  EXPECT_FALSE(o.sizeGiven);
  EXPECT_FALSE(o.framesGiven);
  EXPECT_FALSE(o.fpsGiven);
  const char* given[] = {"vyr-render", "--size", "64x48", "--frames", "3", "--fps", "12"};
  ASSERT_TRUE(vyrrender::parseCommandLine(static_cast<int>(std::size(given)), given, &o, &error)) << error;
  EXPECT_TRUE(o.sizeGiven && o.framesGiven && o.fpsGiven);

  EXPECT_FALSE(o.backgroundGiven);
  struct BackgroundCase {
    const char* text;
    vyrrender::Background::Kind kind;
    int r, g, b;
    const char* described;
  };
  using Kind = vyrrender::Background::Kind;
  const BackgroundCase backgrounds[] = {{"transparent", Kind::Transparent, 0, 0, 0, "transparent"},
                                        {"Black", Kind::Colour, 0, 0, 0, "black"},
                                        {"checker", Kind::Checker, 0, 0, 0, "a checkerboard"},
                                        {"#1a2B3c", Kind::Colour, 0x1a, 0x2b, 0x3c, "#1A2B3C"},
                                        {"#000000", Kind::Colour, 0, 0, 0, "black"}};
  for (const BackgroundCase& c : backgrounds) {
    const char* args[] = {"vyr-render", "--background", c.text};
    ASSERT_TRUE(vyrrender::parseCommandLine(3, args, &o, &error)) << c.text << ": " << error;
    EXPECT_TRUE(o.backgroundGiven);
    EXPECT_EQ(o.background.kind, c.kind) << c.text;
    if (c.kind == Kind::Colour) {
      EXPECT_EQ(o.background.rgb[0], c.r) << c.text;
      EXPECT_EQ(o.background.rgb[1], c.g) << c.text;
      EXPECT_EQ(o.background.rgb[2], c.b) << c.text;
    }
    EXPECT_EQ(vyrrender::describeBackground(o.background), c.described);
  }

  const std::vector<std::vector<const char*>> bad = {
      {"--input", ""},         {"--bpm", "0"},           {"--bpm", "1001"},
      {"--contact-sheet", "sheet.jpg"}, {"--input"},     {"--background", "white"},
      {"--background", "#12345"}, {"--background", "#12345G"}, {"--background", "123456"},
      {"--vf", ""}, {"--key", "chroma"}, {"--key"}};
  for (const auto& args : bad) {
    std::vector<const char*> v = {"vyr-render"};
    v.insert(v.end(), args.begin(), args.end());
    EXPECT_FALSE(vyrrender::parseCommandLine(static_cast<int>(v.size()), v.data(), &o, &error)) << args[0];
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}

// --plugin loads any effect: its parameters of other kinds are listed as
// what they are, and text ones are refused rather than sent a number.
TEST(VideoRenderOptions, ParametersOfEveryKindAreListedAndTextIsRefused) {
  auto param = [](uint32_t index, const char* name, uint32_t type, float lo, float hi, float def) {
    vyrhost::ParameterInfo p;
    p.index = index;
    p.name = name;
    p.type = type;
    p.min = lo;
    p.max = hi;
    p.defaultValue = def;
    return p;
  };
  const std::vector<vyrhost::ParameterInfo> params = {
      param(0, "Amount", ffgl::kTypeStandard, 0.f, 1.f, 0.5f), param(1, "Freeze", ffgl::kTypeBoolean, 0.f, 1.f, 0.f),
      param(2, "Flash", ffgl::kTypeEvent, 0.f, 1.f, 0.f),      param(3, "Steps", ffgl::kTypeInteger, 1.f, 16.f, 4.f),
      param(4, "Caption", ffgl::kTypeText, 0.f, 1.f, 0.f),    param(5, "Odd", 42, 0.f, 2.f, 1.f)};
  const std::string list = vyrrender::describeParameters(params);
  for (const char* line : {"0  Amount  0 .. 1, default 0.5\n", "1  Freeze  boolean 0 .. 1, default 0\n",
                           "2  Flash  event 0 .. 1, default 0\n", "3  Steps  integer 1 .. 16, default 4\n",
                           "4  Caption  text\n", "5  Odd  type 42 0 .. 2, default 1\n"}) {
    EXPECT_NE(list.find(line), std::string::npos) << "no line " << line << " in:\n" << list;
  }
  vyrrender::ResolvedParam r;
  std::string error;
  EXPECT_TRUE(vyrrender::resolveParameter(params, {"freeze", "1"}, &r, &error)) << error;
  EXPECT_FALSE(vyrrender::resolveParameter(params, {"Caption", "1"}, &r, &error));
  EXPECT_NE(error.find("Caption takes a text"), std::string::npos) << error;
}

TEST(VideoRenderPieces, ContactSheetChoosesFirstLastAndEvenSpacing) {
  struct Case {
    int64_t frames;
    size_t cells;
    double slack;  // how far from the ideal spacing a choice may be, in frames
  };
  const Case cases[] = {{1, 1, 0.0}, {5, 5, 0.0}, {12, 12, 0.0}, {24, 12, 0.5}, {191, 12, 0.5}, {1000, 12, 8.0},
                        {100000, 12, 600.0}};
  const uint8_t pixel[4] = {0, 0, 0, 0};
  for (const Case& c : cases) {
    vyrrender::ContactSheet sheet(1, 1);
    for (int64_t i = 0; i < c.frames; ++i) sheet.add(pixel);
    const std::vector<int64_t> chosen = sheet.chosenFrames();
    ASSERT_EQ(chosen.size(), c.cells) << c.frames << " frames";
    EXPECT_EQ(chosen.front(), 0) << c.frames;
    EXPECT_EQ(chosen.back(), c.frames - 1) << c.frames;
    for (size_t j = 0; j < chosen.size(); ++j) {
      const double ideal = c.cells == 1 ? 0.0 : static_cast<double>(j) * (c.frames - 1) / (c.cells - 1);
      EXPECT_LE(std::abs(static_cast<double>(chosen[j]) - ideal), c.slack) << c.frames << " frames, cell " << j;
      if (j > 0) {
        EXPECT_GT(chosen[j], chosen[j - 1]) << c.frames << " frames";
      }
    }
  }
}

TEST(VideoRenderPieces, BarPhaseAndProgressText) {
  struct PhaseCase {
    double seconds;
    double bpm;
    float phase;
  };
  const PhaseCase phases[] = {{0.0, 120.0, 0.f}, {1.0, 120.0, 0.5f}, {2.0, 120.0, 0.f}, {2.5, 120.0, 0.25f},
                              {1.0, 90.0, 0.375f}, {1e6 + 0.5, 120.0, 0.25f}};
  for (const PhaseCase& c : phases) {
    const float p = vyrrender::barPhaseAt(c.seconds, c.bpm);
    EXPECT_NEAR(p, c.phase, 1e-4) << c.seconds << " s at " << c.bpm;
    EXPECT_LT(p, 1.f);
    EXPECT_GE(p, 0.f);
  }
  EXPECT_EQ(vyrrender::progressText(30, 120, 2.0, 10), "[##........]  30/120 frames  15.0 fps  0:06 left");
  EXPECT_EQ(vyrrender::progressText(30, -1, 2.0, 10), "30 frames  15.0 fps") << "length unknown";
  EXPECT_EQ(vyrrender::progressText(130, 120, 2.0, 10), "130 frames  65.0 fps") << "more frames than announced";
  EXPECT_EQ(vyrrender::progressText(0, 120, 0.0, 0), "0/120 frames  0.0 fps");
}

}  // namespace
