// vyr-render and its demo clip: the clip's pictures on the CPU, the tool's
// command line and PNG output, and the built tool run as a subprocess against
// the built plug-in.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"
#include "tools/vyr-render/DemoClip.h"
#include "tools/vyr-render/PngWriter.h"
#include "tools/vyr-render/RenderOptions.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- demo clip

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // premultiplied, rows bottom-up
  // The cast makes the index size_t before the multiplication, so a large picture cannot overflow
  // int. In a 320-wide picture, pixel (2, 1) starts at byte (1 * 320 + 2) * 4 = 1288. There is no
  // bounds check, so callers must keep x and y inside the picture.
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
};

// Width and height must be positive here: a negative side would become a huge size_t in assign.
// The test of empty sizes therefore calls renderDemoFrame directly.
Picture demoPicture(double seconds, int width = 320, int height = 180) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgba.assign(static_cast<size_t>(width) * height * 4, 0xAB);  // decoy: every byte must be written
  vyrdemo::renderDemoFrame(seconds, width, height, p.rgba.data());
  return p;
}

// Alpha-weighted centre of the figure, as fractions of width and height.
void figureCentre(const Picture& p, double* cx, double* cy) {
  double sum = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double a = p.alpha(x, y);
      sum += a;
      // The added 0.5 measures from pixel centres. Without it the centre would shift by half a
      // pixel, which is a different fraction of the frame at each size, and pictures of different
      // sizes could not be compared closely.
      sx += a * (x + 0.5);
      sy += a * (y + 0.5);
    }
  }
  // ASSERT_GT can only be used in a function returning void, hence the output pointers. On an
  // empty picture it leaves this helper alone: *cx and *cy keep the caller's values and the
  // calling test runs on.
  ASSERT_GT(sum, 0.0);
  *cx = sx / sum / p.width;
  *cy = sy / sum / p.height;
}

// Counts only pixels with alpha exactly 255, so the anti-aliased edge is left out. The result is a
// fraction of the whole frame, which makes it comparable between sizes.
double opaqueShare(const Picture& p) {
  size_t n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += p.alpha(x, y) == 255;
  return static_cast<double>(n) / (static_cast<double>(p.width) * p.height);
}

// Connected areas (4-neighbours) of opaque pixels whose colour is bright, of
// at least `minPixels` pixels.
int brightAreas(const Picture& p, int minPixels, size_t* brightPixels) {
  // One byte per pixel, with three states: 0 is not bright, 1 is bright and not yet visited, 2 is
  // bright and already assigned to an area.
  std::vector<uint8_t> bright(static_cast<size_t>(p.width) * p.height, 0);
  *brightPixels = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* c = p.at(x, y);
      // Luma with the Rec. 601 weights, scaled to 0..1. A grey of 210 gives 0.82 and counts as
      // bright, one of 200 gives 0.78 and does not. The bytes are premultiplied, which equals
      // straight colour at the alpha of 255 required below.
      const double luma = (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255.0;
      if (c[3] == 255 && luma > 0.8) {
        bright[static_cast<size_t>(y) * p.width + x] = 1;
        ++*brightPixels;
      }
    }
  }
  int areas = 0;
  std::vector<int> stack;
  for (size_t start = 0; start < bright.size(); ++start) {
    if (bright[start] != 1) continue;
    int size = 0;
    stack.assign(1, static_cast<int>(start));
    // A pixel is marked when it is pushed, not when it is popped. Otherwise several neighbours
    // could push the same pixel and size would count it more than once.
    bright[start] = 2;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++size;
      const int x = i % p.width;
      const int y = i / p.width;
      // The fill uses an explicit stack, so a large area cannot exhaust the call stack. Diagonal
      // neighbours are left out: two areas touching only at a corner count as two.
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        // Without this check, x - 1 at the left border would land on the last pixel of the row
        // below and join areas on opposite sides of the picture.
        if (n[0] < 0 || n[1] < 0 || n[0] >= p.width || n[1] >= p.height) continue;
        const size_t j = static_cast<size_t>(n[1]) * p.width + n[0];
        if (bright[j] == 1) {
          bright[j] = 2;
          stack.push_back(static_cast<int>(j));
        }
      }
    }
    // A smaller speck is not counted as an area, but its pixels stay in *brightPixels.
    if (size >= minPixels) ++areas;
  }
  return areas;
}

// Moments that cover the cycle: mid-stride going right, the stop on the
// right, mid-stride going left, the stop on the left.
const double kMoments[] = {0.15, 0.45, 1.5, 2.3, 2.75, 3.6};

TEST(DemoClip, SameTimeGivesSamePictureOnEveryCallAndEveryCycle) {
  for (double t : kMoments) {
    const Picture a = demoPicture(t);
    const Picture b = demoPicture(t);
    // The comparison is byte for byte, so the rounding that comes from adding a whole cycle to the
    // time must not change a single pixel.
    const Picture nextCycle = demoPicture(t + vyrdemo::kDemoCycleSeconds);
    EXPECT_EQ(a.rgba, b.rgba) << "t=" << t;
    EXPECT_EQ(a.rgba, nextCycle.rgba) << "t=" << t;
  }
}

TEST(DemoClip, TransparentBackgroundOpaqueFigurePremultiplied) {
  for (double t : kMoments) {
    const Picture p = demoPicture(t);
    // The corners and the top rows are background.
    for (int x = 0; x < p.width; ++x) {
      // Rows run bottom-up: row height - 1 is the top one and row 0 the bottom one. Both must be
      // empty over their full width, so the figure never touches the upper or lower border.
      EXPECT_EQ(p.alpha(x, p.height - 1), 0) << "t=" << t << " x=" << x;
      EXPECT_EQ(p.alpha(x, 0), 0) << "t=" << t << " x=" << x;
    }
    // A figure, not a speck and not the whole frame, that fills most of the
    // frame height.
    const double share = opaqueShare(p);
    // At 320 x 180 there are 57600 pixels, so the opaque figure must have more than 2304 and fewer
    // than 14400 of them.
    EXPECT_GT(share, 0.04) << "t=" << t;
    EXPECT_LT(share, 0.25) << "t=" << t;
    // The start values lie outside the picture on the wrong sides. If no pixel were opaque, the
    // height below would come to -1 - 180 + 1 = -180 and the check would fail, as it should.
    int lowest = p.height;
    int highest = -1;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.alpha(x, y) == 255) {
          lowest = std::min(lowest, y);
          highest = std::max(highest, y);
        }
    EXPECT_GT(highest - lowest + 1, 0.85 * p.height) << "t=" << t;
    // The torso sits at the body axis above the hip.
    const vyrdemo::DemoPose pose = vyrdemo::demoPose(t);
    // The pose is given in fractions of the frame and y counts from the bottom, so adding to hipY
    // moves up. At a height of 180, 0.13 is about 23 rows above the hip.
    const int tx = static_cast<int>(pose.centreX * p.width);
    const int ty = static_cast<int>((pose.hipY + 0.13) * p.height);
    EXPECT_EQ(p.alpha(tx, ty), 255) << "t=" << t;
    size_t background = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
      // In premultiplied colour no channel can exceed alpha. These are ASSERTs because a wrong
      // frame would otherwise report thousands of pixels; the first one ends the test.
      ASSERT_LE(p.rgba[i + 0], p.rgba[i + 3]) << "t=" << t << " pixel " << i / 4;
      ASSERT_LE(p.rgba[i + 1], p.rgba[i + 3]) << "t=" << t << " pixel " << i / 4;
      ASSERT_LE(p.rgba[i + 2], p.rgba[i + 3]) << "t=" << t << " pixel " << i / 4;
      if (p.rgba[i + 3] == 0) {
        ++background;
        ASSERT_EQ(p.rgba[i] | p.rgba[i + 1] | p.rgba[i + 2], 0) << "t=" << t << " pixel " << i / 4;
      }
    }
    // The size is in bytes: dividing by 4 gives pixels and by 2 half of them, so more than 28800
    // of 57600 must be fully transparent.
    EXPECT_GT(background, p.rgba.size() / 4 / 2) << "t=" << t;
  }
}

TEST(DemoClip, EdgeIsAntiAliasedOverOneToTwoPixels) {
  const Picture p = demoPicture(0.15, 640, 360);
  size_t partial = 0;
  size_t onThinRamp = 0;
  // The margin of two pixels keeps the 5 x 5 window below inside the picture, because alpha() does
  // not check its coordinates.
  for (int y = 2; y < p.height - 2; ++y) {
    for (int x = 2; x < p.width - 2; ++x) {
      const uint8_t a = p.alpha(x, y);
      if (a == 0 || a == 255) continue;
      ++partial;
      // On a ramp of one or two pixels, both the background and the solid
      // figure are within two pixels. Only the notches where two parts meet
      // at a sharp angle may have neither.
      bool nearEmpty = false;
      bool nearFull = false;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          nearEmpty |= p.alpha(x + dx, y + dy) == 0;
          nearFull |= p.alpha(x + dx, y + dy) == 255;
        }
      }
      // Adds 1 only when the window holds both an empty and a solid pixel. A wide blur has soft
      // pixels with neither in reach, which lowers the ratio checked at the end.
      onThinRamp += nearEmpty && nearFull;
    }
  }
  EXPECT_GT(partial, 200u) << "the edge is not anti-aliased";
  // With 1000 partly covered pixels, at least 971 must lie on a thin ramp; the remainder is left
  // for the notches.
  EXPECT_GT(static_cast<double>(onThinRamp), 0.97 * static_cast<double>(partial)) << "the edge is blurred";
}

TEST(DemoClip, FigureWalksStopsAndWalksBack) {
  // y is only a place for figureCentre to write to; this test looks at horizontal movement alone.
  double x0 = 0, x1 = 0, xStop = 0, xStopLate = 0, xBack0 = 0, xBack1 = 0, y = 0;
  figureCentre(demoPicture(0.1), &x0, &y);
  figureCentre(demoPicture(1.0), &x1, &y);
  // The centre is a fraction of the width, so 0.2 means a walk of more than 64 pixels in a
  // 320-wide frame.
  EXPECT_GT(x1 - x0, 0.2) << "walks right";

  // While it stands, nothing moves at all: later passes measure lag and
  // overshoot against a figure that is exactly still.
  const Picture stopA = demoPicture(1.45);
  const Picture stopB = demoPicture(1.95);
  EXPECT_EQ(stopA.rgba, stopB.rgba);
  EXPECT_FALSE(vyrdemo::demoPose(1.45).walking);
  figureCentre(stopA, &xStop, &y);
  // Despite its name, xStopLate takes the earlier moment, 1.39 s against 1.45 s for xStop. The two
  // lie on either side of the end of the walk, and the centre may differ by at most 0.02 of the
  // width, about 6 pixels.
  figureCentre(demoPicture(1.39), &xStopLate, &y);
  EXPECT_NEAR(xStop, xStopLate, 0.02) << "the stop does not jump";

  figureCentre(demoPicture(2.1), &xBack0, &y);
  figureCentre(demoPicture(3.1), &xBack1, &y);
  EXPECT_LT(xBack1 - xBack0, -0.2) << "walks back left";

  // Consecutive frames at 30 fps differ while walking: limbs and body move.
  const Picture f10 = demoPicture(vyrdemo::demoFrameSeconds(10, 30.0));
  const Picture f11 = demoPicture(vyrdemo::demoFrameSeconds(11, 30.0));
  size_t changed = 0;
  // Starting at byte 3 in steps of 4 visits the alpha bytes only, so what counts is a change of
  // the silhouette and not of the colours inside it.
  for (size_t i = 3; i < f10.rgba.size(); i += 4) changed += f10.rgba[i] != f11.rgba[i];
  EXPECT_GT(changed, 100u);
}

TEST(DemoClip, LimbsSwingWhileWalking) {
  // The hip stays put relative to the body axis, so a change of the picture
  // around the axis between two moments of one stride is the limbs.
  EXPECT_GT(std::abs(vyrdemo::demoPose(0.15).swing), 0.4);
  // The product is negative only if the two swings have opposite signs, so the limbs must pass
  // through the middle between the two moments.
  EXPECT_LT(vyrdemo::demoPose(0.15).swing * vyrdemo::demoPose(0.45).swing, 0.0) << "swings both ways";
  EXPECT_EQ(vyrdemo::demoPose(1.5).swing, 0.0);
  // Sampled just before the standing phase. A swing that was still large here would snap to the
  // exact zero required while standing.
  EXPECT_NEAR(vyrdemo::demoPose(1.3999).swing, 0.0, 0.01) << "limbs hang straight when the walk ends";
}

TEST(DemoClip, HasSeveralBrightAreasButMostlyDarkerClothes) {
  for (double t : kMoments) {
    const Picture p = demoPicture(t, 640, 360);
    size_t brightPixels = 0;
    // brightAreas also fills brightPixels, so it has to run before the share is checked below. The
    // minimum of 20 pixels keeps stray highlights from passing as areas.
    EXPECT_GE(brightAreas(p, 20, &brightPixels), 4) << "t=" << t;
    size_t opaque = 0;
    for (size_t i = 3; i < p.rgba.size(); i += 4) opaque += p.rgba[i] == 255;
    EXPECT_LT(static_cast<double>(brightPixels), 0.25 * static_cast<double>(opaque)) << "t=" << t;
  }
}

TEST(DemoClip, SameSceneAtEverySize) {
  for (double t : {0.15, 1.5, 2.75}) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    const Picture small = demoPicture(t, 320, 180);
    const Picture large = demoPicture(t, 1280, 720);
    figureCentre(small, &ax, &ay);
    figureCentre(large, &bx, &by);
    // The tolerance is a fraction of the frame: 0.005 of the width is 1.6 pixels in the small
    // picture and 6.4 in the large one.
    EXPECT_NEAR(ax, bx, 0.005) << "t=" << t;
    EXPECT_NEAR(ay, by, 0.005) << "t=" << t;
    EXPECT_NEAR(opaqueShare(small), opaqueShare(large), 0.01) << "t=" << t;
  }
}

TEST(DemoClip, TinyAndEmptySizesAreSafe) {
  std::vector<uint8_t> one(4, 0xAB);
  vyrdemo::renderDemoFrame(0.5, 1, 1, one.data());
  EXPECT_LE(one[0], one[3]);
  std::vector<uint8_t> untouched(4, 0xAB);
  // With a width of zero or a negative height there is no pixel to write, so the four decoy bytes
  // must come back unchanged.
  vyrdemo::renderDemoFrame(0.5, 0, 7, untouched.data());
  vyrdemo::renderDemoFrame(0.5, 7, -1, untouched.data());
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0xAB));
  vyrdemo::renderDemoFrame(-3.7, 1, 1, one.data());  // negative time wraps into the cycle
  // Half a second before time zero has to be the same phase as half a second before the end of the
  // cycle. A plain fmod would keep the minus sign and miss this.
  EXPECT_EQ(demoPicture(-0.5).rgba, demoPicture(vyrdemo::kDemoCycleSeconds - 0.5).rgba);
}

// ---------------------------------------------------------------- command line

TEST(RenderOptions, SizesAndNumbersAreParsedStrictly) {
  struct SizeCase {
    const char* text;
    bool ok;
    int w;
    int h;
  };
  // The pairs pin the limits: 8192 is accepted and 8193 refused, 1 is accepted and 0 refused.
  // Signs, blanks and trailing text are listed because the C library's number parsing would let
  // them through, for instance reading "64x48x2" as far as it makes sense.
  const SizeCase sizes[] = {
      {"1280x720", true, 1280, 720}, {"64X48", true, 64, 48},   {"1x1", true, 1, 1},
      {"8192x2", true, 8192, 2},     {"8193x2", false, 0, 0},  {"0x10", false, 0, 0},
      {"-5x10", false, 0, 0},        {"+5x10", false, 0, 0},    {"64x", false, 0, 0},
      {"x48", false, 0, 0},          {"64*48", false, 0, 0},    {" 64x48", false, 0, 0},
      {"64x48 ", false, 0, 0},       {"64.5x48", false, 0, 0},  {"64x48x2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const SizeCase& c : sizes) {
    int w = -1;
    int h = -1;
    EXPECT_EQ(vyrrender::parseSize(c.text, &w, &h), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(w, c.w) << c.text;
      EXPECT_EQ(h, c.h) << c.text;
    }
  }

  struct NumberCase {
    const char* text;
    bool ok;
    double value;
  };
  // strtod alone would accept "nan", "inf", "0x10" and a leading blank, and would stop quietly at
  // the x of "0.5x"; all of these must be refused here. "1e999" is well formed but does not fit a
  // double.
  const NumberCase numbers[] = {
      {"0.5", true, 0.5}, {"-2", true, -2.0}, {"+.25", true, 0.25}, {"3.", true, 3.0},   {"1e-3", true, 0.001},
      {"2E2", true, 200}, {"", false, 0},     {".", false, 0},      {"abc", false, 0},   {"0.5x", false, 0},
      {" 1", false, 0},   {"1 ", false, 0},   {"nan", false, 0},    {"inf", false, 0},   {"0x10", false, 0},
      {"1e", false, 0},   {"1e999", false, 0}, {"--1", false, 0},   {"1,5", false, 0},
  };
  for (const NumberCase& c : numbers) {
    double v = -99.0;
    EXPECT_EQ(vyrrender::parseStrictNumber(c.text, &v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(RenderOptions, CommandLineReadsEveryOptionInBothForms) {
  // Unlike the argv of main, this array has no null pointer at its end, so the parser must stop at
  // the count it is given.
  const char* argv[] = {"vyr-render", "--plugin",  "/x/p.so",  "--frames=7",         "--size", "64x48", "--fps",
                        "24",         "--param",   "Dim=0.5",  "--param=Blob Source=Motion", "--output", "o/%03d.png"};
  vyrrender::Options o;
  std::string error;
  ASSERT_TRUE(vyrrender::parseCommandLine(static_cast<int>(std::size(argv)), argv, &o, &error)) << error;
  EXPECT_EQ(o.pluginPath, "/x/p.so");
  EXPECT_EQ(o.frames, 7);
  EXPECT_EQ(o.width, 64);
  EXPECT_EQ(o.height, 48);
  EXPECT_DOUBLE_EQ(o.fps, 24.0);
  // The count is asserted before the elements are read, since indexing a shorter vector would be
  // undefined behaviour.
  ASSERT_EQ(o.params.size(), 2u);
  EXPECT_EQ(o.params[0].name, "Dim");
  EXPECT_EQ(o.params[0].value, "0.5");
  // In "--param=Blob Source=Motion" the first equals sign ends the option and the second separates
  // name from value. The blank belongs to the name.
  EXPECT_EQ(o.params[1].name, "Blob Source");
  EXPECT_EQ(o.params[1].value, "Motion");
  EXPECT_EQ(o.output, "o/%03d.png");
}

TEST(RenderOptions, BadCommandLinesNameTheProblem) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // Both "0" and "2.5" are refused for --frames, so a count must be a whole number of at least
  // one. "--frames" as the last argument covers a missing value, "=3" an empty parameter name.
  const Case cases[] = {
      {{"--frames", "0"}, "bad --frames '0'"},
      {{"--frames", "2.5"}, "bad --frames '2.5'"},
      {{"--frames"}, "--frames needs a value"},
      {{"--size", "64by48"}, "bad --size '64by48'"},
      {{"--fps", "0"}, "bad --fps '0'"},
      {{"--param", "Dim"}, "bad --param 'Dim'"},
      {{"--param", "=3"}, "bad --param '=3'"},
      {{"--plugin", ""}, "--plugin needs a path"},
      {{"--colour", "red"}, "unknown option '--colour'"},
      {{"frames"}, "unknown option 'frames'"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"vyr-render"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vyrrender::Options o;
    std::string error;
    EXPECT_FALSE(vyrrender::parseCommandLine(static_cast<int>(argv.size()), argv.data(), &o, &error)) << c.message;
    // A substring is enough, so the message may say more than the part listed here.
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

TEST(RenderOptions, OutputFolderOrPattern) {
  struct Case {
    const char* spec;
    bool ok;
    const char* frame7;   // path of frame 7
    const char* folder;   // folder to create
  };
  // A spec without a number field is a folder and gets the default file name, unless it ends in
  // .png, which would put every frame into one file. "%%" stands for a literal percent sign and
  // does not count as a number field, so "a/100%%.png" is refused while "a/100%%_%02d.png" works.
  const Case cases[] = {
      {"out/demo", true, "out/demo/frame_0007.png", "out/demo"},
      {"shots/take_%d.png", true, "shots/take_7.png", "shots"},
      {"shots/take_%04d.png", true, "shots/take_0007.png", "shots"},
      {"take_%3d.png", true, "take_  7.png", "."},
      {"a/100%%_%02d.png", true, "a/100%_07.png", "a"},
      {"a/one.png", false, "", ""},
      {"a/%d_%d.png", false, "", ""},
      {"a/%s.png", false, "", ""},
      {"a/%04d.jpg", false, "", ""},
      {"a/100%%.png", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    vyrrender::OutputPattern pattern;
    std::string error;
    EXPECT_EQ(vyrrender::parseOutput(c.spec, &pattern, &error), c.ok) << '"' << c.spec << "\" " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.spec;
      // After a refusal the pattern is not read; only the error text matters.
      continue;
    }
    EXPECT_EQ(pattern.pathFor(7), c.frame7) << c.spec;
    EXPECT_EQ(pattern.folder, c.folder) << c.spec;
  }
  vyrrender::OutputPattern wide;
  std::string error;
  ASSERT_TRUE(vyrrender::parseOutput("f_%02d.png", &wide, &error));
  // The width in %02d is a minimum: 7 becomes 07, and 123 keeps its three digits.
  EXPECT_EQ(wide.pathFor(123), "f_123.png") << "a number wider than the pattern is not cut";
}

// Builds a parameter list by hand, so that names and values can be resolved without loading a
// plug-in. The list order matches the index fields, and the tests expect those indices back.
class ResolveParameter : public ::testing::Test {
 protected:
  static vyrhost::ParameterInfo range(uint32_t index, const char* name, const char* display, float lo, float hi) {
    vyrhost::ParameterInfo p;
    p.index = index;
    p.name = name;
    p.displayName = display;
    p.type = ffgl::kTypeStandard;
    p.min = lo;
    p.max = hi;
    return p;
  }
  static vyrhost::ParameterInfo option(uint32_t index, const char* name, const char* display,
                                       std::vector<std::string> labels) {
    vyrhost::ParameterInfo p;
    p.index = index;
    p.name = name;
    p.displayName = display;
    p.type = ffgl::kTypeOption;
    // Each option's value is its position in the label list, so "Person", the third label, has the
    // value 2. The loop needs the size of labels, which is why they are moved away only
    // afterwards.
    for (size_t k = 0; k < labels.size(); ++k) p.optionValues.push_back(static_cast<float>(k));
    p.optionLabels = std::move(labels);
    return p;
  }
  // The last one's display name differs from its name, as a host may show it.
  std::vector<vyrhost::ParameterInfo> params_ = {
      option(0, "Blob_Source", "Blob Source", {"Motion", "Bright", "Person"}),
      range(1, "Dim", "Dim", 0.f, 1.f),
      option(2, "Render_Scale", "Render Scale", {"Auto", "Full", "75%", "50%"}),
      range(3, "Inertia", "Body Lag", 0.f, 2.f),
  };
};

TEST_F(ResolveParameter, ByNameDisplayNameOrLabel) {
  struct Case {
    const char* name;
    const char* value;
    uint32_t index;
    float result;
  };
  // Case is ignored, and a blank and an underscore are interchangeable. "Body_Lag" finds index 3
  // through its display name "Body Lag", although its name is Inertia. An option takes a label or
  // its number: "person" and "2" both give 2, while "75%" is a label and resolves to 2, not to 75
  // or 0.75.
  const Case cases[] = {
      {"Blob_Source", "Motion", 0, 0.f}, {"Blob Source", "person", 0, 2.f}, {"blob_source", "BRIGHT", 0, 1.f},
      {"Blob_Source", "2", 0, 2.f},      {"Dim", "0.25", 1, 0.25f},          {"DIM", "1e-1", 1, 0.1f},
      {"Render Scale", "75%", 2, 2.f},   {"render_scale", "50%", 2, 3.f},    {"Body_Lag", "1.5", 3, 1.5f},
      {"inertia", "2", 3, 2.f},
  };
  for (const Case& c : cases) {
    vyrrender::ResolvedParam r;
    std::string error;
    ASSERT_TRUE(vyrrender::resolveParameter(params_, {c.name, c.value}, &r, &error)) << c.name << "=" << c.value
                                                                                      << ": " << error;
    EXPECT_EQ(r.index, c.index) << c.name;
    EXPECT_FLOAT_EQ(r.value, c.result) << c.name << "=" << c.value;
    // The upper limit belongs to the range: Inertia at 2 must not raise a warning.
    EXPECT_TRUE(r.warning.empty()) << r.warning;
  }
}

TEST_F(ResolveParameter, UnknownNamesAndBadValuesAreRefused) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // Names must match whole: the beginning "Blob" is not enough, nor is "BlobSource" without its
  // separator. For an option, 3 is one past the last value and 0.5 lies between two. "1e39" is a
  // valid double but exceeds the largest float, about 3.4e38.
  const Case cases[] = {
      {"Blob", "1", "unknown parameter 'Blob'"},
      {"BlobSource", "1", "unknown parameter 'BlobSource'"},
      {"Blob_Source", "Sideways", "bad value 'Sideways' for Blob_Source"},
      {"Blob_Source", "3", "bad value '3' for Blob_Source"},
      {"Blob_Source", "0.5", "bad value '0.5' for Blob_Source"},
      {"Dim", "half", "bad value 'half' for Dim: expected a number"},
      {"Dim", "", "bad value '' for Dim"},
      {"Dim", "0.5.", "bad value '0.5.' for Dim"},
      {"Dim", "1e39", "bad value '1e39' for Dim"},
  };
  for (const Case& c : cases) {
    vyrrender::ResolvedParam r;
    std::string error;
    EXPECT_FALSE(vyrrender::resolveParameter(params_, {c.name, c.value}, &r, &error)) << c.name << "=" << c.value;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
  // The refusal of a label lists the labels that exist.
  vyrrender::ResolvedParam r;
  std::string error;
  // The return value is ignored because the table above already covers this refusal; here only the
  // text counts.
  vyrrender::resolveParameter(params_, {"Blob_Source", "Sideways"}, &r, &error);
  EXPECT_NE(error.find("\"Motion\", \"Bright\", \"Person\""), std::string::npos) << error;
}

TEST_F(ResolveParameter, OutOfRangeNumberIsPassedOnWithAWarning) {
  vyrrender::ResolvedParam r;
  std::string error;
  ASSERT_TRUE(vyrrender::resolveParameter(params_, {"Dim", "1.5"}, &r, &error)) << error;
  // The value arrives as 1.5 and is not clamped to the maximum of 1; the warning is the only trace
  // of the excess.
  EXPECT_FLOAT_EQ(r.value, 1.5f);
  EXPECT_NE(r.warning.find("outside its range"), std::string::npos) << r.warning;
}

// ---------------------------------------------------------------- PNG output

struct PngFile {
  bool ok = false;
  std::string message;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // straight, top row first
};

// Reads with libpng's simplified interface in two steps: the first reads the header and gives the
// size, the second decodes the pixels. A failure in either leaves ok false and libpng's reason in
// message.
PngFile readPng(const std::string& path) {
  PngFile f;
  png_image image;
  // libpng requires the structure to be zeroed, with the version set, before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    f.message = image.message;
    return f;
  }
  // Asks libpng to convert to 8-bit RGBA whatever the file stores. It must be set before
  // PNG_IMAGE_SIZE, which works out the buffer size from the format.
  image.format = PNG_FORMAT_RGBA;
  f.width = static_cast<int>(image.width);
  f.height = static_cast<int>(image.height);
  f.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, top row first. No background colour is needed
  // because the format keeps alpha.
  f.ok = png_image_finish_read(&image, nullptr, f.rgba.data(), 0, nullptr) != 0;
  if (!f.ok) f.message = image.message;
  png_image_free(&image);
  return f;
}

using vyrtest::RunResult;
using vyrtest::TempFolder;

TEST(PngWriter, WritesStraightAlphaTopRowFirst) {
  TempFolder dir("png");
  // 2 x 2, rows bottom-up: bottom row opaque red, half-covered grey; top row
  // transparent, and a quarter-covered white.
  const uint8_t premultiplied[] = {
      255, 0,  0,  255, 64, 64, 64, 128,  // bottom row
      0,   0,  0,  0,   64, 64, 64, 64,   // top row
  };
  std::string error;
  const std::string path = dir / "t.png";
  ASSERT_TRUE(vyrrender::writeFramePng(path, premultiplied, 2, 2, &error)) << error;
  const PngFile f = readPng(path);
  ASSERT_TRUE(f.ok) << f.message;
  ASSERT_EQ(f.width, 2);
  ASSERT_EQ(f.height, 2);
  const std::vector<uint8_t> expected = {
      0,   0,   0,   0,   255, 255, 255, 64,   // top row first
      255, 0,   0,   255, 128, 128, 128, 128,  // then the bottom row
  };
  // The grey 64 at alpha 128 becomes 64 * 255 / 128 = 127.5, rounded to 128; the white 64 at alpha
  // 64 becomes 255. The rows have changed places as well, so a missing flip fails too.
  EXPECT_EQ(f.rgba, expected);
}

TEST(PngWriter, UnpremultiplyRoundsAndCapsBadInput) {
  // Colour above alpha cannot come from a correct renderer; it must still not
  // wrap around.
  const uint8_t in[] = {1, 2, 3, 3, 200, 10, 0, 100, 9, 9, 9, 0};
  uint8_t out[12];
  // The 3 counts pixels, not bytes: three pixels of four bytes fill the twelve bytes of out.
  vyrrender::unpremultiply(in, 3, out);
  // At alpha 3, the values 1, 2 and 3 become 85, 170 and 255. At alpha 100, 200 would become 510
  // and is capped at 255, while 10 gives 25.5 and rounds to 26. At alpha 0 the colour is set to
  // zero rather than divided.
  const uint8_t expected[] = {85, 170, 255, 3, 255, 26, 0, 100, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(expected, expected + 12));
}

TEST(PngWriter, UnwritablePathIsAnError) {
  TempFolder dir("png_bad");
  const uint8_t pixel[] = {0, 0, 0, 0};
  std::string error;
  // The folder missing/sub does not exist and the writer is expected to fail rather than create
  // it. Creating the output folder is a separate step of the tool.
  EXPECT_FALSE(vyrrender::writeFramePng(dir / "missing/sub/x.png", pixel, 1, 1, &error));
  EXPECT_NE(error.find("missing/sub/x.png"), std::string::npos) << error;
}

// ---------------------------------------------------------------- the built tool

RunResult runTool(const std::vector<std::string>& args) {
  return vyrtest::RunProgram(VYR_RENDER_PATH, args);
}

std::vector<std::string> pngFilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator gives entries in no fixed order. All entries are listed, whatever their
  // extension, so a stray file also makes the comparisons fail.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VyrRenderTool, FailuresExitNonZeroAndNameTheProblem) {
  TempFolder dir("fail");
  const std::string textPlugin = dir / "not-a-plugin.so";
  // The stream is a temporary, destroyed at the end of the statement. That closes the file, so its
  // content is on disk before the tool opens it.
  std::ofstream(textPlugin) << "this is a text file, not a library\n";
  const std::string blockingFile = dir / "a-file";
  std::ofstream(blockingFile) << "x";
  const std::string out = dir / "frames";

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--param", "Nope=1"}, "unknown parameter 'Nope'"},
      {{"--param", "Dim=abc"}, "bad value 'abc' for Dim"},
      {{"--param", "Blob_Source=Sideways"}, "bad value 'Sideways' for Blob_Source"},
      {{"--plugin", textPlugin}, "cannot load plug-in '" + textPlugin + "'"},
      {{"--plugin", dir / "absent.so"}, "cannot load plug-in '" + (dir / "absent.so") + "'"},
      {{"--size", "64by48"}, "bad --size '64by48'"},
      {{"--size", "0x48"}, "bad --size '0x48'"},
      {{"--frames", "-1"}, "bad --frames '-1'"},
      {{"--frames", "three"}, "bad --frames 'three'"},
      {{"--output", blockingFile + "/sub"}, "cannot create output folder"},
      {{"--output", blockingFile}, "is not a folder"},
      {{"--output", dir / "one.png"}, "names one PNG file"},
      {{"--bogus"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    // Each case is added after a set of valid arguments. Where it repeats an option such as --size
    // or --output, the later value has to be the one that counts, or the expected message would
    // not appear.
    std::vector<std::string> args = {"--size", "32x24", "--frames", "1", "--output", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runTool(args);
    // exited tells a normal end from death by a signal. A crash is not a refusal, even though both
    // are failures.
    EXPECT_TRUE(r.exited) << "crashed: " << c.message << "\n" << r.output;
    EXPECT_NE(r.code, 0) << c.message;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
  }
  // Nothing was rendered by any of them.
  EXPECT_FALSE(fs::exists(dir / "frames/frame_0000.png"));
}

TEST(VyrRenderTool, RendersFramesIntoAFolderWithTheBuiltPlugin) {
  TempFolder dir("ok");
  // Neither nested nor frames exists yet, so the tool has to create both levels.
  const std::string out = dir / "nested/frames";
  // No --plugin: the tool finds the plug-in it was built with.
  const RunResult r = runTool({"--frames", "3", "--size", "64x48", "--output", out, "--param",
                               "Blob Source=Motion", "--param", "blob_source=person", "--param", "Dim=0.5"});
  ASSERT_TRUE(r.exited) << r.output;
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(pngFilesIn(out), (std::vector<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png"}));
  EXPECT_NE(r.output.find(out), std::string::npos) << "says where the frames went:\n" << r.output;
  EXPECT_EQ(r.output.find("passes ms:"), std::string::npos) << "pass times only when asked for";
  for (const std::string& name : pngFilesIn(out)) {
    const PngFile f = readPng(out + "/" + name);
    ASSERT_TRUE(f.ok) << name << ": " << f.message;
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 48);
  }
}

// --pass-times switches the plug-in's pass times on: a line every 30 frames,
// with the GPU time of every stage.
TEST(VyrRenderTool, PassTimesOfARun) {
  TempFolder dir("passes");
  // One line is due every 30 frames, so a run of exactly 30 must print it once.
  const RunResult r = runTool({"--frames", "30", "--size", "64x48", "--pass-times", "--output", dir / "f"});
  ASSERT_TRUE(r.exited) << r.output;
  ASSERT_EQ(r.code, 0) << r.output;
  const std::regex line(
      "passes ms: stab \\d+\\.\\d{3} fields \\d+\\.\\d{3} hist \\d+\\.\\d{3} pre \\d+\\.\\d{3} "
      "state \\d+\\.\\d{3} main \\d+\\.\\d{3} blit \\d+\\.\\d{3} debris \\d+\\.\\d{3}\n");
  // Counts the matches by walking from the first to the default-constructed iterator, which marks
  // the end. The pattern includes the line break, so a line cut short does not count.
  const auto count = std::distance(std::sregex_iterator(r.output.begin(), r.output.end(), line),
                                   std::sregex_iterator());
  EXPECT_EQ(count, 1) << r.output;
}

TEST(VyrRenderTool, PatternOutputWithExplicitPlugin) {
  TempFolder dir("pattern");
  const std::string pattern = dir / "shot_%02d.png";
  const RunResult r = runTool({"--plugin", VYR_PLUGIN_PATH, "--frames", "2", "--size", "40x30", "--fps", "60",
                               "--output", pattern});
  ASSERT_TRUE(r.exited) << r.output;
  ASSERT_EQ(r.code, 0) << r.output;
  // The number starts at 0 and is padded to two digits. Since the frames go straight into the
  // temporary folder, the listing also shows that the tool leaves nothing else there.
  EXPECT_EQ(pngFilesIn(dir.path()), (std::vector<std::string>{"shot_00.png", "shot_01.png"}));
}

// With Mix at 0 the effect hands the input back, so the file must hold the
// demo clip's first frame: the right way up and un-premultiplied.
TEST(VyrRenderTool, MixZeroWritesTheDemoFrameUpright) {
  TempFolder dir("upright");
  const int w = 96;
  const int h = 54;
  const RunResult r = runTool({"--frames", "1", "--size", std::to_string(w) + "x" + std::to_string(h), "--param",
                               "Mix=0", "--param", "Inertia=0", "--output", dir / "f"});
  ASSERT_TRUE(r.exited) << r.output;
  ASSERT_EQ(r.code, 0) << r.output;
  const PngFile f = readPng(dir / "f/frame_0000.png");
  ASSERT_TRUE(f.ok) << f.message;
  ASSERT_EQ(f.width, w);
  ASSERT_EQ(f.height, h);

  // The expected straight colour is worked out here, not by the tool's code.
  const Picture demo = demoPicture(0.0, w, h);
  // Starts at zero, so fully transparent pixels keep the colour 0, 0, 0 without being divided.
  std::vector<uint8_t> straight(demo.rgba.size(), 0);
  for (size_t i = 0; i < demo.rgba.size(); i += 4) {
    const double a = demo.rgba[i + 3];
    straight[i + 3] = demo.rgba[i + 3];
    // The test of a in the loop condition skips pixels with alpha 0, which would otherwise divide
    // by zero.
    for (int c = 0; a > 0 && c < 3; ++c) {
      straight[i + c] = static_cast<uint8_t>(std::min(255.0, std::round(demo.rgba[i + c] * 255.0 / a)));
    }
  }
  int alphaOff = 0;
  int opaqueOff = 0;
  int softOff = 0;
  int soft = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The demo's rows run bottom-up and the file's top-down: with h = 54, file row 0 is compared
      // with demo row 53.
      const uint8_t* want = &straight[(static_cast<size_t>(h - 1 - y) * w + x) * 4];  // file rows top first
      const uint8_t* got = &f.rgba[(static_cast<size_t>(y) * w + x) * 4];
      alphaOff += std::abs(want[3] - got[3]) > 3;
      if (want[3] == 255) {
        // Counts channels, not pixels, so one wrong pixel can add up to three.
        for (int c = 0; c < 3; ++c) opaqueOff += std::abs(want[c] - got[c]) > 4;
      } else if (want[3] >= 64) {
        // Edge pixels tell straight from premultiplied colour; dividing by
        // alpha magnifies rounding, hence the wider tolerance.
        ++soft;
        // This is integer arithmetic from left to right: 510 / alpha, plus 4. At alpha 64 the
        // tolerance is 4 + 7 = 11, at 128 it is 4 + 3 = 7.
        for (int c = 0; c < 3; ++c) softOff += std::abs(want[c] - got[c]) > 4 + 2 * 255 / want[3];
      }
    }
  }
  // 96 * 54 / 100 gives 51 permitted deviations, enough for a few edge pixels but not for a
  // picture that is upside down.
  EXPECT_LE(alphaOff, w * h / 100) << "alpha differs from the demo frame (upside down?)";
  EXPECT_LE(opaqueOff, w * h / 100) << "colour differs from the demo frame";
  // Without enough soft pixels the next check would say nothing about premultiplication, so too
  // few of them is itself a failure.
  ASSERT_GT(soft, 20);
  EXPECT_LE(softOff, soft / 10) << "edge colour differs from the demo frame (still premultiplied?)";
}

TEST(VyrRenderTool, HelpAndParameterList) {
  const RunResult help = runTool({"--help"});
  ASSERT_TRUE(help.exited);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--param NAME=VALUE"), std::string::npos) << help.output;

  const RunResult list = runTool({"--list-params"});
  ASSERT_TRUE(list.exited) << list.output;
  EXPECT_EQ(list.code, 0) << list.output;
  // The exact text is checked, including the two blanks before "option". The default is printed as
  // a number, and the list after it shows which label that is: 1 is "Bright".
  EXPECT_NE(list.output.find("Blob_Source (\"Blob Source\")  option, default 1: 0 \"Motion\", 1 \"Bright\", 2 \"Person\""),
            std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("Mix  0 .. 1, default 1"), std::string::npos) << list.output;
}

}  // namespace
