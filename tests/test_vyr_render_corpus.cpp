// vyr-render on the clips users bring: one row per kind of file, each made
// here with the ffmpeg program, rendered through the pass-through fixture
// and checked with ffmpeg and ffprobe, as a player would see the result:
// odd sizes, irregular timestamps, sound longer and shorter than the
// picture, a rotated phone clip, interlacing, 10 bits, full range, 4:4:4,
// grey, GIF, alpha in ProRes, QuickTime Animation and 16-bit PNG, image
// sequences, a raw stream, and the clean-plate key on clips that used to
// crash it. Each row renders right or is refused with a message; none may
// crash or hang (every run has a time limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/MediaProbe.h"
#include "tests/support/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using vyrtest::RunResult;
using vyrtest::TempFolder;

constexpr int kLimitSeconds = 60;

// "@name" stands for the file `name` in the row's folder.
std::vector<std::string> inFolder(const TempFolder& dir, std::vector<std::string> args) {
  for (std::string& a : args) {
    if (!a.empty() && a[0] == '@') a = dir / a.substr(1);
  }
  return args;
}

RunResult ffmpeg(const TempFolder& dir, const std::vector<std::string>& args) {
  std::vector<std::string> line = {"-v", "error", "-nostdin", "-y"};
  const std::vector<std::string> rest = inFolder(dir, args);
  line.insert(line.end(), rest.begin(), rest.end());
  return vyrtest::RunProgram("/usr/bin/ffmpeg", line, kLimitSeconds);
}

// ffprobe's key=value lines for the first video stream.
std::map<std::string, std::string> probeVideo(const std::string& path) {
  const RunResult r = vyrtest::RunProgram(
      "/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of", "default=nw=1", path},
      kLimitSeconds);
  std::map<std::string, std::string> values;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The frames' times from the first, as ffprobe reads them.
std::vector<double> frameTimes(const std::string& path) {
  const RunResult r = vyrtest::RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                               "frame=best_effort_timestamp_time", "-of", "csv=p=0", path},
                                          kLimitSeconds);
  std::vector<double> times;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::atof(line.c_str()));
  }
  const double first = times.empty() ? 0.0 : times.front();
  for (double& t : times) t -= first;
  return times;
}

// Frame `index` of a file (or PNG pattern) as ffmpeg decodes it, straight
// RGBA, top row first; a rotated clip turned as its tag says.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture decodeFrame(const TempFolder& dir, const std::string& path, int index) {
  Picture p;
  // Through a PNG, whose size is the turned one.
  const std::string png = dir / "frame.png";
  const std::string raw = dir / "frame.rgba";
  const RunResult r = ffmpeg(dir, {"-i", path, "-vf", "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1",
                                   "-pix_fmt", "rgba", png});
  if (r.code != 0 || ffmpeg(dir, {"-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", raw}).code != 0) {
    ADD_FAILURE() << "ffmpeg cannot decode frame " << index << " of " << path << ": " << r.output;
    return p;
  }
  // Width and height: big-endian, 16 bytes into the PNG (its IHDR chunk).
  std::ifstream header(png, std::ios::binary);
  unsigned char size[24] = {};
  header.read(reinterpret_cast<char*>(size), sizeof size);
  p.width = size[16] << 24 | size[17] << 16 | size[18] << 8 | size[19];
  p.height = size[20] << 24 | size[21] << 16 | size[22] << 8 | size[23];
  std::ifstream in(raw, std::ios::binary);
  p.rgba.assign(std::istreambuf_iterator<char>(in), {});
  if (p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4) ADD_FAILURE() << "short frame from " << path;
  return p;
}

// Mean difference of two pictures' channels, each averaged over blocks of
// 4 x 4 pixels first: chroma subsampling and a GIF's dithering differ at
// the pixel and agree in the block.
double meanDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.empty() || a.rgba.size() != b.rgba.size()) return 1e9;
  double sum = 0.0;
  int blocks = 0;
  for (int by = 0; by < a.height; by += 4) {
    for (int bx = 0; bx < a.width; bx += 4) {
      for (int k = 0; k < 4; ++k) {
        double difference = 0.0;
        for (int y = by; y < std::min(by + 4, a.height); ++y) {
          for (int x = bx; x < std::min(bx + 4, a.width); ++x) difference += a.at(x, y)[k] - b.at(x, y)[k];
        }
        const int n = (std::min(by + 4, a.height) - by) * (std::min(bx + 4, a.width) - bx);
        sum += std::abs(difference) / n;
      }
      ++blocks;
    }
  }
  return sum / (4.0 * blocks);
}

struct Colour {
  int r, g, b, a;
};

void expectColour(const Picture& p, int x, int y, Colour want, int tolerance, const std::string& what) {
  ASSERT_LT(static_cast<size_t>((y * p.width + x) * 4 + 3), p.rgba.size()) << what;
  const uint8_t* c = p.at(x, y);
  EXPECT_NEAR(c[3], want.a, tolerance) << what << " alpha at " << x << "," << y;
  if (want.a == 0) return;
  EXPECT_NEAR(c[0], want.r, tolerance) << what << " red at " << x << "," << y;
  EXPECT_NEAR(c[1], want.g, tolerance) << what << " green at " << x << "," << y;
  EXPECT_NEAR(c[2], want.b, tolerance) << what << " blue at " << x << "," << y;
}

// What a row renders into and reads back.
struct Outcome {
  const TempFolder& dir;
  std::string input;
  std::string output;  // a file, or a PNG pattern for a folder of frames
};

struct Row {
  const char* name;
  std::vector<std::vector<std::string>> make;  // ffmpeg command lines
  std::string input;
  std::vector<std::string> args;
  std::string output;     // "@frames/" for PNG frames
  const char* refusal;    // a refused row: what the message says
  int frames;             // of the output
  int width, height;      // of the output
  double audioSeconds;    // of the output's sound; negative: none
  std::function<void(const Outcome&)> check;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const char* kColour = "color=c=0x3060C0:r=25:d=0.2:s=";
const Colour kBlue = {0x30, 0x60, 0xC0, 255};

// Frame 0 of the output against frame 0 of the input as ffmpeg shows it.
std::function<void(const Outcome&)> looksLikeInput(double tolerance) {
  return [tolerance](const Outcome& o) {
    const Picture in = decodeFrame(o.dir, o.input, 0);
    const Picture out = decodeFrame(o.dir, o.output, 0);
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_LT(meanDifference(in, out), tolerance);
  };
}

std::function<void(const Outcome&)> centreIs(Colour want, int tolerance) {
  return [want, tolerance](const Outcome& o) {
    const Picture out = decodeFrame(o.dir, o.output, 0);
    expectColour(out, out.width / 2, out.height / 2, want, tolerance, "centre");
  };
}

// Left half opaque blue, right half orange at half alpha, as straight colour.
const char* kAlphaHalves =
    "color=c=0x3060C0FF:s=32x48:r=25:d=0.2,format=rgba[l];color=c=0xC0603080:s=32x48:r=25:d=0.2,format=rgba[r];"
    "[l][r]hstack";
std::function<void(const Outcome&)> alphaKept(int tolerance) {
  return [tolerance](const Outcome& o) {
    const Picture out = decodeFrame(o.dir, o.output, 0);
    expectColour(out, 16, 24, kBlue, tolerance, "opaque half");
    expectColour(out, 48, 24, {0xC0, 0x60, 0x30, 0x80}, tolerance, "half-transparent half");
  };
}

// A grey wall with a white block walking across it, 2 s at 25 fps.
const char* kWalker =
    "color=c=0x707070:s=96x64:r=25:d=2[bg];color=c=white:s=14x20:r=25[fg];[bg][fg]overlay=x='mod(t*75\\,80)':y=20:"
    "shortest=1";
// The plate key's alpha: the block opaque, the wall transparent.
void blockKeyed(const Outcome& o) {
  const Picture out = decodeFrame(o.dir, o.output, 25);  // 1 s: the block at x 75 % 80 = 75
  expectColour(out, 81, 30, {255, 255, 255, 255}, 12, "block");
  expectColour(out, 20, 10, {0, 0, 0, 0}, 0, "wall");
}

// Per row of pixels, the first column brighter than middle grey: the
// walking bar's left edge. In a woven frame the two fields' edges are a
// field's motion apart, every other row.
void noCombing(const Outcome& o) {
  const Picture out = decodeFrame(o.dir, o.output, 4);
  ASSERT_FALSE(out.rgba.empty());
  int least = out.width;
  int most = 0;
  for (int y = 2; y < out.height - 2; ++y) {
    int x = 0;
    while (x < out.width && out.at(x, y)[0] < 128) ++x;
    least = std::min(least, x);
    most = std::max(most, x);
  }
  EXPECT_LE(most - least, 1) << "the bar's edge zigzags between rows: combing";
}

std::string named(const std::string& name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

class Corpus : public ::testing::TestWithParam<Row> {};

TEST_P(Corpus, RendersRightOrRefusesClearly) {
  const Row& row = GetParam();
  if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) GTEST_FAIL() << "no ffmpeg (install-deps)";
  TempFolder dir("corpus_" + named(row.name));
  for (const std::vector<std::string>& command : row.make) {
    const RunResult made = ffmpeg(dir, command);
    ASSERT_EQ(made.code, 0) << "making the clip: " << made.output;
  }
  const std::string input = inFolder(dir, {row.input})[0];
  std::string output = inFolder(dir, {row.output})[0];
  std::vector<std::string> args = {"--plugin", VYR_PASSTHROUGH_PATH, "--input", input, "--output", output};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const RunResult r = vyrtest::RunProgram(VYR_RENDER_PATH, args, kLimitSeconds);
  ASSERT_FALSE(r.timedOut) << "hangs: " << r.output;
  ASSERT_TRUE(r.exited) << "crashes with signal " << r.signal << ": " << r.output;
  if (row.refusal != nullptr) {
    EXPECT_NE(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(row.refusal), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vyr-render: "), std::string::npos) << r.output;
    return;
  }
  ASSERT_EQ(r.code, 0) << r.output;
  const bool frames = output.back() == '/';
  if (frames) output += "frame_%04d.png";
  const std::map<std::string, std::string> v = probeVideo(output);
  ASSERT_EQ(v.count("width"), 1u) << "ffprobe cannot read " << output;
  EXPECT_EQ(std::stoi(v.at("width")), row.width);
  EXPECT_EQ(std::stoi(v.at("height")), row.height);
  if (frames) {
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir / row.output.substr(1))) files += entry.is_regular_file();
    EXPECT_EQ(files, static_cast<size_t>(row.frames));
  } else {
    EXPECT_EQ(v.at("nb_read_frames"), std::to_string(row.frames));
  }
  if (output.size() > 4 && output.substr(output.size() - 4) == ".mp4") {
    // What every player opens.
    EXPECT_EQ(v.at("codec_name"), "h264");
    EXPECT_EQ(v.at("pix_fmt"), "yuv420p");
  }
  if (!frames) {
    const vyrtest::StreamEnds ends = vyrtest::probeStreams(output);
    if (row.audioSeconds < 0.0) {
      EXPECT_EQ(ends.end.count("audio"), 0u) << "sound in a clip that had none";
    } else {
      ASSERT_EQ(ends.end.count("audio"), 1u) << "the sound is lost";
      EXPECT_NEAR(ends.end.at("audio"), row.audioSeconds, 0.05);
    }
  }
  if (row.check) row.check(Outcome{dir, input, output});
}

std::vector<std::string> colourClip(const std::string& size, std::vector<std::string> encode) {
  // (Through RGB: the colour source itself rounds a size to its chroma.)
  std::vector<std::string> line = {"-f", "lavfi", "-i", kColour + size + ",format=rgb24"};
  line.insert(line.end(), encode.begin(), encode.end());
  return line;
}

// A clip of `video` seconds of picture and `audio` seconds of sound.
std::vector<std::string> withSound(double video, double audio, const std::string& out) {
  return {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=" + std::to_string(video), "-f", "lavfi", "-i",
          "sine=sample_rate=48000:d=" + std::to_string(audio), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
          "aac", out};
}

const std::vector<Row> kRows = {
    {"1x1 FFV1 to PNG frames", {colourClip("1x1", {"-c:v", "ffv1", "@in.mkv"})}, "@in.mkv", {}, "@frames/", nullptr,
     5, 1, 1, -1, centreIs(kBlue, 10)},
    {"1x1 to H.264 refused: 4:2:0 needs even sides", {colourClip("1x1", {"-c:v", "ffv1", "@in.mkv"})}, "@in.mkv", {},
     "@out.mp4", "needs an even width and height", 0, 0, 0, -1, nullptr},
    {"321x181 4:2:0 FFV1 to ProRes .mov", {colourClip("321x181", {"-c:v", "ffv1", "-pix_fmt", "yuv420p", "@in.mkv"})}, "@in.mkv", {}, "@out.mov",
     nullptr, 5, 321, 181, -1, looksLikeInput(3)},
    {"854x480 H.264", {colourClip("854x480", {"-c:v", "libx264", "@in.mp4"})}, "@in.mp4", {}, "@out.mp4", nullptr, 5,
     854, 480, -1, looksLikeInput(3)},
    {"variable frame rate keeps its times",
     {{"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.8", "-vf", "select='not(between(n\\,3\\,8))'", "-fps_mode",
       "passthrough", "-c:v", "libx264", "@in.mkv"}},
     "@in.mkv", {}, "@out.mp4", nullptr, 14, 64, 48, -1,
     [](const Outcome& o) {
       const std::vector<double> in = frameTimes(o.input);
       const std::vector<double> out = frameTimes(o.output);
       ASSERT_EQ(out.size(), in.size());
       for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1e-3) << "frame " << i;
     }},
    {"audio longer than video", {withSound(0.4, 2.0, "@in.mkv")}, "@in.mkv", {}, "@out.mp4", nullptr, 10, 64, 48, 0.4,
     nullptr},
    {"audio shorter than video", {withSound(0.8, 0.3, "@in.mp4")}, "@in.mp4", {}, "@out.mp4", nullptr, 20, 64, 48,
     0.3, nullptr},
    {"phone clip rotated 90 degrees by its display matrix",
     {{"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=0.2,drawbox=x=0:y=0:w=16:h=12:c=red:t=fill", "-c:v",
       "libx264", "-pix_fmt", "yuv420p", "@plain.mp4"},
      {"-i", "@plain.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "@in.mp4"}},
     "@in.mp4", {}, "@out.mp4", nullptr, 5, 48, 64, -1,
     [](const Outcome& o) {
       looksLikeInput(4)(o);
       const Picture out = decodeFrame(o.dir, o.output, 0);
       // The tag asks for a quarter turn counter-clockwise: the top left
       // corner comes to the bottom left, as ffmpeg and players show it.
       expectColour(out, 4, out.height - 4, {255, 0, 0, 255}, 40, "the red corner");
       expectColour(out, out.width - 4, 4, {0, 0, 255, 255}, 40, "a blue corner");
     }},
    {"interlaced H.264, top field first",
     {{"-f", "lavfi", "-i",
       "color=c=black:s=64x48:r=50:d=0.4[bg];color=c=white:s=8x48:r=50[fg];[bg][fg]overlay=x='8+t*200':shortest=1,"
       "tinterlace=interleave_top,setfield=tff",
       "-c:v", "libx264", "-flags", "+ildct+ilme", "-x264opts", "tff=1", "@in.mp4"}},
     "@in.mp4", {}, "@out.mp4", nullptr, 10, 64, 48, -1, noCombing},
    {"10-bit 4:2:0 H.264", {colourClip("64x48", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "@in.mkv"})}, "@in.mkv",
     {}, "@out.mp4", nullptr, 5, 64, 48, -1, looksLikeInput(3)},
    {"full-range yuvj420p MJPEG",
     {{"-f", "lavfi", "-i", "color=c=0x101010:s=64x48:r=25:d=0.2,drawbox=x=32:y=0:w=32:h=48:c=0xF0F0F0:t=fill",
       "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "@in.avi"}},
     "@in.avi", {}, "@out.mp4", nullptr, 5, 64, 48, -1,
     [](const Outcome& o) {
       const Picture out = decodeFrame(o.dir, o.output, 0);
       expectColour(out, 12, 24, {16, 16, 16, 255}, 5, "dark grey, not black");
       expectColour(out, 52, 24, {240, 240, 240, 255}, 5, "light grey, not white");
     }},
    {"4:4:4 H.264", {colourClip("64x48", {"-c:v", "libx264", "-pix_fmt", "yuv444p", "@in.mp4"})}, "@in.mp4", {},
     "@out.mp4", nullptr, 5, 64, 48, -1, looksLikeInput(3)},
    {"grey FFV1", {colourClip("64x48", {"-c:v", "ffv1", "-pix_fmt", "gray", "@in.mkv"})}, "@in.mkv", {}, "@out.mp4",
     nullptr, 5, 64, 48, -1, looksLikeInput(3)},
    {"GIF",
     {{"-f", "lavfi", "-i", "color=c=0x3060C0:s=64x48:r=10:d=0.5,drawbox=x=0:y=0:w=32:h=24:c=yellow:t=fill",
       "@in.gif"}},
     "@in.gif", {}, "@out.mp4", nullptr, 5, 64, 48, -1, looksLikeInput(4)},
    {"ProRes 4444 with alpha to .mov",
     {{"-f", "lavfi", "-i", kAlphaHalves, "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le",
       "@in.mov"}},
     "@in.mov", {}, "@out.mov", nullptr, 5, 64, 48, -1, alphaKept(4)},
    {"QuickTime Animation with alpha to PNG frames",
     {{"-f", "lavfi", "-i", kAlphaHalves, "-c:v", "qtrle", "-pix_fmt", "argb", "@in.mov"}}, "@in.mov", {},
     "@frames/", nullptr, 5, 64, 48, -1, alphaKept(2)},
    {"16-bit PNG with alpha",
     {{"-f", "lavfi", "-i", kAlphaHalves, "-frames:v", "1", "-pix_fmt", "rgba64be", "@in.png"}}, "@in.png", {},
     "@frames/", nullptr, 1, 64, 48, -1, alphaKept(2)},
    {"image sequence with a gap refused",
     {{"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.2", "-frames:v", "3", "-start_number", "1", "@img_%03d.png"},
      {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.2", "-frames:v", "2", "-start_number", "5", "@img_%03d.png"}},
     "@img_%03d.png", {"--fps", "25"}, "@out.mp4", "img_004.png is missing", 0, 0, 0, -1, nullptr},
    {"raw H.264 without timestamps",
     {{"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.4", "-c:v", "libx264", "-f", "h264", "@in.h264"}}, "@in.h264",
     {}, "@out.mp4", nullptr, 10, 64, 48, -1,
     [](const Outcome& o) { EXPECT_NEAR(vyrtest::probeStreams(o.output).end.at("video"), 0.4, 0.01); }},
    {"plate key on an MKV whose sound outlasts its picture",
     {{"-f", "lavfi", "-i", kWalker, "-f", "lavfi", "-i", "sine=d=6", "-c:v", "libx264", "-pix_fmt", "yuv420p",
       "-c:a", "aac", "@in.mkv"}},
     "@in.mkv", {"--key", "plate"}, "@frames/", nullptr, 50, 96, 64, -1, blockKeyed},
    {"plate key through a graph that rewrites timestamps",
     {{"-f", "lavfi", "-i", kWalker, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "@in.mp4"}}, "@in.mp4",
     {"--key", "plate", "--vf", "setpts=PTS-STARTPTS"}, "@frames/", nullptr, 50, 96, 64, -1, blockKeyed},
    {"plate key on a two-frame clip refused",
     {{"-f", "lavfi", "-i", kWalker, "-frames:v", "2", "-c:v", "libx264", "@in.mp4"}}, "@in.mp4",
     {"--key", "plate"}, "@frames/", "too few for a clean plate", 0, 0, 0, -1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Clips, Corpus, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& param) { return named(param.param.name); });

}  // namespace
