// The frei0r module, vyr_lumiweave.so, as frei0r hosts run it: loaded with
// dlopen and called through its f0r_* entry points in process, and run by the
// real clients, FFmpeg's frei0r filter, MLT's melt and GStreamer's frei0r
// element, whose frames must be those vyr-render draws through the FFGL module
// from the same clip.
#include <dlfcn.h>
#include <malloc.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blob/PIXA_Lumiweave.h"
#include "host/ResidentModules.h"
#include "host/VyrHost.h"
#include "platform/EglOffscreen.h"
#include "tests/support/Subprocess.h"

extern "C" {
#include <frei0r.h>
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime exports this; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// ---- the module, loaded once ----

struct Module {
  void* handle = nullptr;
  int (*init)() = nullptr;
  void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
  void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
};

template <typename Function>
void Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
}

const Module& LoadModule() {
  static const Module module = [] {
    // Every frame of the module checks GL errors (read once, at first use).
    setenv("VYR_GL_CHECK", "1", 1);
    Module m;
    m.handle = dlopen(VYR_FREI0R_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) return m;
    Resolve(m.handle, "f0r_init", &m.init);
    Resolve(m.handle, "f0r_get_plugin_info", &m.getPluginInfo);
    Resolve(m.handle, "f0r_get_param_info", &m.getParamInfo);
    Resolve(m.handle, "f0r_construct", &m.construct);
    Resolve(m.handle, "f0r_destruct", &m.destruct);
    Resolve(m.handle, "f0r_set_param_value", &m.setParam);
    Resolve(m.handle, "f0r_get_param_value", &m.getParam);
    Resolve(m.handle, "f0r_update", &m.update);
    if (m.init) m.init();
    return m;
  }();
  return module;
}

// An instance that is destroyed with its owner, on whatever thread that is.
struct InstanceDeleter {
  void operator()(void* instance) const { LoadModule().destruct(instance); }
};
using Instance = std::unique_ptr<void, InstanceDeleter>;

Instance Construct(unsigned width, unsigned height) { return Instance(LoadModule().construct(width, height)); }

int ParamIndex(const char* name) {
  f0r_plugin_info_t info{};
  LoadModule().getPluginInfo(&info);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    LoadModule().getParamInfo(&param, i);
    if (std::string(param.name) == name) return i;
  }
  return -1;
}

void SetDouble(void* instance, const char* name, double value) {
  LoadModule().setParam(instance, &value, ParamIndex(name));
}
void SetText(void* instance, const char* name, const char* text) {
  f0r_param_string value = const_cast<char*>(text);
  LoadModule().setParam(instance, &value, ParamIndex(name));
}
double GetDouble(void* instance, const char* name) {
  double value = -1.0;
  LoadModule().getParam(instance, &value, ParamIndex(name));
  return value;
}
std::string GetText(void* instance, const char* name) {
  f0r_param_string value = nullptr;
  LoadModule().getParam(instance, &value, ParamIndex(name));
  return value != nullptr ? value : "(null)";
}

// ---- pictures: straight RGBA8, top row first, as frei0r and PNG have them ----

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

bool ReadPng(const std::string& path, Picture* picture) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  png.format = PNG_FORMAT_RGBA;
  picture->width = static_cast<int>(png.width);
  picture->height = static_cast<int>(png.height);
  picture->pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
  return png_image_finish_read(&png, nullptr, picture->pixels.data(), 0, nullptr) != 0;
}

// The largest difference of one channel of one pixel; -1 for other sizes.
int MaxDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(a.pixels.data());
  const auto* q = reinterpret_cast<const uint8_t*>(b.pixels.data());
  int largest = 0;
  for (size_t i = 0; i < a.pixels.size() * 4; ++i) largest = std::max(largest, std::abs(p[i] - q[i]));
  return largest;
}

size_t DifferentPixels(const Picture& a, const Picture& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

std::string FrameName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04d.png", index);
  return name;
}

// ---- the effect's parameters, from the effect itself ----

// Settings by host name, in the parameter's own units (labels for options),
// as vyr-render takes them.
using Settings = std::map<std::string, std::string>;

// The FFmpeg filter's argument: every parameter in order, frei0r's way (a
// range as 0..1 over its span, an option as its label), with `settings`
// over the defaults. FFmpeg sets parameters by position only.
std::string FfmpegParams(const Settings& settings) {
  const vyrfx::PIXA_Lumiweave effect;
  std::string text;
  for (const auto& param : effect.GetParams()) {
    if (!text.empty()) text += "|";
    const auto set = settings.find(param->GetName());
    if (const auto* option = dynamic_cast<const ffglqs::ParamOption*>(param.get())) {
      text += set != settings.end() ? set->second : option->GetLabel(static_cast<size_t>(option->GetDefault()));
      continue;
    }
    const double value = set != settings.end() ? std::stod(set->second) : param->GetDefault();
    char number[40];
    std::snprintf(number, sizeof number, "%.17g",
                  (value - param->GetMin()) / (static_cast<double>(param->GetMax()) - param->GetMin()));
    text += number;
  }
  return text;
}

// Motion blobs with boxes and sparks: frames that change with the time.
const Settings kSparks = {{"Blob_Source", "Motion"}, {"Boxes", "1"}, {"Debris", "1"}, {"Material", "Sparks"}};

std::vector<std::string> VyrRenderParams(const Settings& settings) {
  std::vector<std::string> args;
  for (const auto& [name, value] : settings) {
    args.push_back("--param");
    args.push_back(name + "=" + value);
  }
  return args;
}

// ---- the clip and the tools ----

constexpr int kClipWidth = 320;
constexpr int kClipHeight = 180;
constexpr int kClipFrames = 20;

// The demo clip's first frames with its alpha, as PNG files (vyr-render through
// the pass-through fixture writes its input back), and what vyr-render draws of
// them through the FFGL module: the reference of the frei0r hosts' frames.
class Frei0rHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<vyrtest::TempFolder>("frei0r-hosts");
    setenv("FREI0R_PATH", std::filesystem::path(VYR_FREI0R_MODULE_PATH).parent_path().c_str(), 1);
    const vyrtest::RunResult clip = vyrtest::RunProgram(
        VYR_RENDER_PATH, {"--plugin", VYR_PASSTHROUGH_PATH, "--size", std::to_string(kClipWidth) + "x" +
                          std::to_string(kClipHeight), "--frames", std::to_string(kClipFrames),
                          "--output", Path("clip"), "--quiet"});
    clipMade_ = clip.exited && clip.code == 0;
    if (!clipMade_) std::fprintf(stderr, "%s\n", clip.output.c_str());
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(clipMade_) << "vyr-render could not write the clip";
    ASSERT_STRNE(FFMPEG_PATH, "") << "ffmpeg is missing: bash scripts/install-deps.sh";
    ASSERT_STRNE(MELT_PATH, "") << "melt is missing: bash scripts/install-deps.sh";
    ASSERT_STRNE(GST_LAUNCH_PATH, "") << "gst-launch-1.0 is missing: bash scripts/install-deps.sh";
  }

  static std::string Path(const std::string& name) { return (*folder_) / name; }

  // The program's standard output and error.
  static std::string Run(const char* program, const std::vector<std::string>& args) {
    const vyrtest::RunResult run = vyrtest::RunProgram(program, args);
    EXPECT_TRUE(run.exited && run.code == 0) << program << " failed:\n" << run.output;
    return run.output;
  }

  // vyr-render through the FFGL module: PNG frames frame_0000.png ... in
  // `name`, from the frames in `clip`; once per name.
  static void RenderWithVyrRender(const Settings& settings, const std::string& name,
                                  const std::string& clip = "clip") {
    if (std::filesystem::exists(Path(name))) return;
    std::vector<std::string> args = {"--input", Path(clip) + "/frame_%04d.png", "--fps", "25",
                                     "--output", Path(name), "--quiet"};
    for (const std::string& arg : VyrRenderParams(settings)) args.push_back(arg);
    Run(VYR_RENDER_PATH, args);
  }

  // FFmpeg's frei0r filter as a user types it: `-vf <chain>` over the PNG
  // frames of `clip`, into PNG frames numbered from 0 in `name`, with
  // VYR_FREI0R_TIME_UNIT set to `timeUnit` unless null. What FFmpeg said.
  static std::string RenderWithFfmpeg(const std::string& chain, const std::string& clip, const std::string& name,
                                      const char* timeUnit = nullptr) {
    std::filesystem::create_directories(Path(name));
    if (timeUnit != nullptr) setenv("VYR_FREI0R_TIME_UNIT", timeUnit, 1);
    const std::string said =
        Run(FFMPEG_PATH, {"-hide_banner", "-loglevel", "error", "-y", "-framerate", "25", "-start_number", "0",
                          "-i", Path(clip) + "/frame_%04d.png", "-vf", chain, "-fps_mode", "passthrough",
                          "-start_number", "0", "-pix_fmt", "rgba", Path(name) + "/frame_%04d.png"});
    unsetenv("VYR_FREI0R_TIME_UNIT");
    return said;
  }

  // MLT's melt through frei0r.vyr_lumiweave, at the clip's size and rate;
  // its frames are numbered from 1.
  static void RenderWithMelt(const std::vector<std::string>& filterProperties, const std::string& name) {
    const std::string profile = Path("profile.txt");
    if (std::FILE* file = std::fopen(profile.c_str(), "w")) {
      std::fprintf(file,
                   "description=clip\nframe_rate_num=25\nframe_rate_den=1\nwidth=%d\nheight=%d\n"
                   "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                   "display_aspect_num=16\ndisplay_aspect_den=9\ncolorspace=709\n",
                   kClipWidth, kClipHeight);
      std::fclose(file);
    }
    std::filesystem::create_directories(Path(name));
    std::vector<std::string> args = {"-silent", "-profile", profile, Path("clip") + "/frame_%04d.png", "in=0",
                                     "out=" + std::to_string(kClipFrames - 1), "-filter", "frei0r.vyr_lumiweave"};
    for (const std::string& property : filterProperties) args.push_back(property);
    args.push_back("-consumer");
    args.push_back("avformat:" + Path(name) + "/frame_%04d.png");
    args.push_back("vcodec=png");
    args.push_back("pix_fmt=rgba");
    Run(MELT_PATH, args);
  }

  static Picture Frame(const std::string& name, int index) {
    Picture picture;
    EXPECT_TRUE(ReadPng(Path(name) + "/" + FrameName(index), &picture)) << name << " frame " << index;
    return picture;
  }

  static std::unique_ptr<vyrtest::TempFolder> folder_;
  static bool clipMade_;
};

std::unique_ptr<vyrtest::TempFolder> Frei0rHosts::folder_;
bool Frei0rHosts::clipMade_ = false;

// Each row goes through FFmpeg's frei0r filter, parameters by position, and
// through vyr-render. Both upload the same premultiplied texture with the same
// rounding, give the effect the same host time (FFmpeg passes milliseconds;
// the module knows its caller) and unpremultiply the same way, so the frames
// agree to the bit; one level of 255 is allowed for a driver that rounds a
// conversion differently between two contexts. The last row is the chain
// that rescaled the timestamps to seconds before the module knew its caller:
// it needs the module told that its time is in seconds.
TEST_F(Frei0rHosts, FfmpegRendersWhatVyrRenderDraws) {
  const struct {
    const char* purpose;
    Settings settings;
    const char* before;
    const char* timeUnit;
  } cases[] = {
      {"defaults", {}, "", nullptr},
      {"a bit of everything: motion blobs with boxes, sparks, relief, strong inertia, luma key, 75% scale",
       {{"Blob_Source", "Motion"}, {"Boxes", "1"}, {"Debris", "1"}, {"Material", "Sparks"}, {"Max_Blobs", "12"},
        {"Studio_3D", "1"}, {"Volume_3D", "0.7"}, {"Inertia", "2"}, {"Mask_Source", "Luma Key"},
        {"Render_Scale", "75%"}, {"Hue", "0.1"}}, "", nullptr},
      {"timestamps divided by 1000 before the filter, VYR_FREI0R_TIME_UNIT=s", kSparks,
       "settb=expr=intb/1000,setpts=PTS/1000,", "s"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purpose);
    const std::string vyr = "vyr" + std::to_string(index);
    const std::string ff = "ffmpeg" + std::to_string(index++);
    RenderWithVyrRender(c.settings, vyr);
    const std::string said = RenderWithFfmpeg(
        std::string(c.before) + "frei0r=vyr_lumiweave:" + FfmpegParams(c.settings), "clip", ff, c.timeUnit);
    // Nothing to warn of at a width of 320.
    EXPECT_EQ(said.find("Vyr Lumiweave"), std::string::npos) << said;
    for (int frame = 0; frame < kClipFrames; ++frame) {
      EXPECT_LE(MaxDifference(Frame(vyr, frame), Frame(ff, frame)), 1) << "frame " << frame;
    }
  }
}

// FFmpeg's frei0r filter (5.1) hands over rows padded to 16 bytes where a
// frame's rows are not, and loses the time of every frame it copies to get
// there (when the buffers it is given and makes differ). Each is said once,
// with the chain that avoids both; that chain gives what vyr-render draws of
// the same padded frames, cropped.
TEST_F(Frei0rHosts, FfmpegPaddingAndLostTimesAreToldHowToMend) {
  constexpr int kWidth = 321;
  constexpr int kFrames = 6;
  const std::string filter = "frei0r=vyr_lumiweave:" + FfmpegParams(kSparks);
  Run(VYR_RENDER_PATH, {"--plugin", VYR_PASSTHROUGH_PATH, "--size", std::to_string(kWidth) + "x" +
                        std::to_string(kClipHeight), "--frames", std::to_string(kFrames),
                        "--output", Path("clip321"), "--quiet"});
  const struct {
    const char* purpose;
    std::string chain;
    std::string fault;
    int width;
  } faults[] = {
      {"the clip's frames as they are", filter, "may pad the rows of a frame 321 pixels wide", kWidth},
      {"frames FFmpeg copies", "scale=336:ih," + filter, "passed a 336x180 frame without its time", 336},
  };
  int index = 0;
  for (const auto& c : faults) {
    SCOPED_TRACE(c.purpose);
    const std::string said = RenderWithFfmpeg(c.chain, "clip321", "fault" + std::to_string(index++));
    const std::string advice = "pad the width to a multiple of 64 around the filter and crop it back: -vf "
                               "\"pad=ceil(iw/64)*64:ih,frei0r=vyr_lumiweave:...,crop=" +
                               std::to_string(c.width) + ":ih:0:0\"";
    const size_t at = said.find(c.fault);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_LT(said.find(advice, at), said.find('\n', at)) << "no advice on the line:\n" << said;
    EXPECT_EQ(said.find(c.fault, at + 1), std::string::npos) << "said more than once:\n" << said;
  }

  const std::string pad = "pad=ceil(iw/64)*64:ih";
  const std::string mended = RenderWithFfmpeg(pad + "," + filter + ",crop=321:ih:0:0", "clip321", "mended321");
  EXPECT_EQ(mended.find("Vyr Lumiweave"), std::string::npos) << mended;
  RenderWithFfmpeg(pad, "clip321", "padded321");
  RenderWithVyrRender(kSparks, "vyr-padded321", "padded321");
  for (int frame = 0; frame < kFrames; ++frame) {
    Picture reference = Frame("vyr-padded321", frame);
    ASSERT_EQ(reference.width, 384);
    for (int y = 0; y < reference.height; ++y)
      std::copy_n(&reference.pixels[static_cast<size_t>(y) * 384], kWidth,
                  &reference.pixels[static_cast<size_t>(y) * kWidth]);
    reference.width = kWidth;
    reference.pixels.resize(static_cast<size_t>(kWidth) * reference.height);
    EXPECT_LE(MaxDifference(reference, Frame("mended321", frame)), 1) << "frame " << frame;
  }
}

// GStreamer's frei0r element sets parameters by property name (lower case,
// `-` for `_`), ranges as 0..1 and options by label, and passes seconds.
TEST_F(Frei0rHosts, GstreamerRendersByPropertyName) {
  RenderWithVyrRender(kSparks, "vyr-sparks");
  std::filesystem::create_directories(Path("gst-sparks"));
  const std::string said =
      Run(GST_LAUNCH_PATH, {"-q", "multifilesrc", "location=" + Path("clip") + "/frame_%04d.png", "index=0",
                            "caps=image/png,framerate=25/1", "!", "pngdec", "!", "videoconvert", "!",
                            "frei0r-filter-vyr-lumiweave", "blob-source=Motion", "boxes=1", "debris=1",
                            "material=Sparks", "!", "videoconvert", "!", "pngenc", "!", "multifilesink",
                            "location=" + Path("gst-sparks") + "/frame_%04d.png", "sync=false"});
  EXPECT_EQ(said.find("Vyr Lumiweave"), std::string::npos) << said;
  for (int frame = 0; frame < kClipFrames; ++frame)
    EXPECT_LE(MaxDifference(Frame("vyr-sparks", frame), Frame("gst-sparks", frame)), 1) << "frame " << frame;
}

// melt sets parameters by name, and keyframes them: with constant settings its
// frames are vyr-render's; with Debris rising from 0 to 1 over the clip the
// first frame is that of Debris 0 and the last one carries sparks that a
// clip at Debris 0 does not have.
TEST_F(Frei0rHosts, MeltRendersByNameAndKeyframes) {
  RenderWithVyrRender(kSparks, "vyr-sparks");
  RenderWithMelt({"Blob_Source=Motion", "Boxes=1", "Debris=1", "Material=Sparks"}, "melt-sparks");
  for (int frame = 0; frame < kClipFrames; ++frame)
    EXPECT_LE(MaxDifference(Frame("vyr-sparks", frame), Frame("melt-sparks", frame + 1)), 1) << "frame " << frame;

  RenderWithMelt({"Material=Sparks", "Debris=0"}, "melt-still");
  RenderWithMelt({"Material=Sparks", "Debris=0=0;" + std::to_string(kClipFrames - 1) + "=1"}, "melt-rising");
  EXPECT_EQ(DifferentPixels(Frame("melt-still", 1), Frame("melt-rising", 1)), 0u);
  const size_t changed = DifferentPixels(Frame("melt-still", kClipFrames), Frame("melt-rising", kClipFrames));
  EXPECT_GT(changed, static_cast<size_t>(kClipWidth * kClipHeight / 100)) << changed << " pixels differ";
}

// ---- in process ----

TEST(Frei0rModule, DescribesTheEffectsParametersInOrder) {
  const Module& module = LoadModule();
  ASSERT_NE(module.handle, nullptr) << dlerror();
  f0r_plugin_info_t info{};
  module.getPluginInfo(&info);
  EXPECT_STREQ(info.name, "Vyr Lumiweave");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  ASSERT_NE(info.author, nullptr);
  ASSERT_NE(info.explanation, nullptr);
  const vyrfx::PIXA_Lumiweave effect;
  const auto& params = effect.GetParams();
  ASSERT_EQ(info.num_params, 24);
  ASSERT_EQ(params.size(), 24u);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    module.getParamInfo(&param, i);
    const bool option = params[static_cast<size_t>(i)]->GetKind() == ffglqs::Param::Kind::Option;
    EXPECT_STREQ(param.name, params[static_cast<size_t>(i)]->GetName().c_str()) << i;
    EXPECT_EQ(param.type, option ? F0R_PARAM_STRING : F0R_PARAM_DOUBLE) << param.name;
    ASSERT_NE(param.explanation, nullptr) << param.name;
  }
  // Outside the list: the host's structure is left alone.
  f0r_param_info_t untouched{"decoy", 77, nullptr};
  module.getParamInfo(&untouched, 24);
  module.getParamInfo(&untouched, -1);
  EXPECT_STREQ(untouched.name, "decoy");
}

// What a host reads back after setting a value, and what a bad value does.
TEST(Frei0rModule, ParameterValuesAreMappedClampedOrRefused) {
  Instance instance = Construct(16, 8);
  ASSERT_TRUE(instance);
  void* in = instance.get();
  EXPECT_EQ(GetText(in, "Blob_Source"), "Bright");  // the defaults
  EXPECT_DOUBLE_EQ(GetDouble(in, "Debris"), 0.35f);
  EXPECT_NEAR(GetDouble(in, "Max_Blobs"), (8.0 - 1.0) / 15.0, 1e-7);

  const struct {
    const char* purpose;
    const char* name;
    double value;
    double expected;
  } doubles[] = {
      {"a range's span", "Inertia", 0.25, 0.25},
      {"the top end", "Max_Blobs", 1.0, 1.0},
      {"above 1 is clamped", "Threshold", 1.5, 1.0},
      {"below 0 is clamped", "Dim", -3.0, 0.0},
      {"NaN is refused", "Dim", std::nan(""), 0.0},
      {"infinity is refused", "Hue", HUGE_VAL, 0.55f},
  };
  for (const auto& c : doubles) {
    SetDouble(in, c.name, c.value);
    EXPECT_NEAR(GetDouble(in, c.name), c.expected, 1e-7) << c.purpose;
  }

  const struct {
    const char* purpose;
    const char* text;
    const char* expected;
  } texts[] = {
      {"a label", "Sparks", "Sparks"},
      {"any case", "gas fire", "Gas Fire"},
      {"a number, for hosts that send numbers", "4", "Leaf Paper"},
      {"an unknown label is refused", "Lava", "Leaf Paper"},
      {"no number is refused", "nan", "Leaf Paper"},
      {"no text is refused", nullptr, "Leaf Paper"},
      {"a number beyond the list selects the first, as in FFGL hosts", "12", "None"},
  };
  for (const auto& c : texts) {
    SetText(in, "Material", c.text);
    EXPECT_EQ(GetText(in, "Material"), c.expected) << c.purpose;
  }
  // Indices outside the list and null values are ignored.
  double value = 0.5;
  LoadModule().setParam(in, &value, 24);
  LoadModule().setParam(in, &value, -1);
  LoadModule().setParam(in, nullptr, 0);
  LoadModule().getParam(in, nullptr, 0);
}

// Any size GL can draw, not only multiples of 8; sizes it cannot are refused
// at construction (the first one by the driver, after the instance's context
// was made), and the next construction works. A frame of bad values still comes out valid.
TEST(Frei0rModule, FramesOfAnySize) {
  const struct {
    unsigned width, height;
    bool made;
  } sizes[] = {{1u << 16, 8, false}, {1, 1, true}, {17, 9, true}, {0, 8, false}, {8, 0, false}, {100000, 8, false}};
  for (const auto& size : sizes) {
    Instance instance = Construct(size.width, size.height);
    EXPECT_EQ(static_cast<bool>(instance), size.made) << size.width << "x" << size.height;
    if (!instance) continue;
    SetDouble(instance.get(), "Debris", 1.0);
    SetText(instance.get(), "Material", "Water");
    std::vector<uint32_t> in(size_t{size.width} * size.height, 0x80ff8040u);
    std::vector<uint32_t> out(in.size(), 0xdeadbeefu);
    for (double time : {0.0, 0.04, std::nan(""), 1e300})
      LoadModule().update(instance.get(), time, in.data(), out.data());
    for (uint32_t pixel : out) EXPECT_NE(pixel, 0xdeadbeefu);
  }
}

// The clip's frames, read once.
const std::vector<Picture>& ClipFrames(int count, int width, int height) {
  static std::vector<Picture> frames;
  static std::unique_ptr<vyrtest::TempFolder> folder;
  if (frames.empty()) {
    folder = std::make_unique<vyrtest::TempFolder>("frei0r-threads");
    const vyrtest::RunResult run = vyrtest::RunProgram(
        VYR_RENDER_PATH, {"--plugin", VYR_PASSTHROUGH_PATH, "--size", std::to_string(width) + "x" + std::to_string(height),
                          "--frames", std::to_string(count), "--output", (*folder) / "clip", "--quiet"});
    EXPECT_TRUE(run.exited && run.code == 0) << run.output;
    for (int i = 0; i < count; ++i) {
      Picture picture;
      if (ReadPng((*folder) / ("clip/" + FrameName(i)), &picture)) frames.push_back(std::move(picture));
    }
  }
  return frames;
}

struct Setting {
  std::vector<std::pair<const char*, double>> doubles;
  std::vector<std::pair<const char*, const char*>> texts;
};

// Renders the clip at 25 frames a second through a new instance with
// `setting`, the time passed in `unitsPerSecond`; each output frame.
std::vector<Picture> RenderClip(const std::vector<Picture>& clip, const Setting& setting, Instance* keep = nullptr,
                                double unitsPerSecond = 1.0) {
  Instance instance = Construct(static_cast<unsigned>(clip[0].width), static_cast<unsigned>(clip[0].height));
  std::vector<Picture> out;
  if (!instance) return out;
  for (const auto& [name, value] : setting.doubles) SetDouble(instance.get(), name, value);
  for (const auto& [name, text] : setting.texts) SetText(instance.get(), name, text);
  for (size_t i = 0; i < clip.size(); ++i) {
    Picture frame = clip[i];
    LoadModule().update(instance.get(), static_cast<double>(i) / 25.0 * unitsPerSecond, clip[i].pixels.data(),
                        frame.pixels.data());
    out.push_back(std::move(frame));
  }
  if (keep != nullptr) *keep = std::move(instance);
  return out;
}

// Two instances with different settings render on two threads at once, one of
// them with a context of its own current (a host's preview): each gets the
// frames it gets alone, no GL error (the module checks, VYR_GL_CHECK), the
// host's context stays current with its state, and both are destroyed on a
// third thread.
TEST(Frei0rModule, TwoInstancesOnTwoThreads) {
  const std::vector<Picture>& clip = ClipFrames(8, 160, 96);
  ASSERT_EQ(clip.size(), 8u);
  const Setting sparks{{{"Debris", 1.0}, {"Boxes", 1.0}}, {{"Material", "Sparks"}, {"Blob_Source", "Motion"}}};
  const Setting relief{{{"Studio_3D", 1.0}, {"Inertia", 1.0}}, {{"Material", "Gas Fire"}}};
  const std::vector<Picture> aloneSparks = RenderClip(clip, sparks);
  const std::vector<Picture> aloneRelief = RenderClip(clip, relief);
  ASSERT_EQ(aloneSparks.size(), clip.size());
  ASSERT_GT(DifferentPixels(aloneSparks.back(), aloneRelief.back()), 100u);

  std::vector<Picture> threadSparks;
  std::vector<Picture> threadRelief;
  Instance keptSparks;
  Instance keptRelief;
  std::string hostProblem;
  std::thread first([&] { threadSparks = RenderClip(clip, sparks, &keptSparks); });
  std::thread second([&] {
    std::string error;
    std::unique_ptr<vyrhost::GlContext> host = vyrhost::GlContext::create(&error);
    if (!host) {
      hostProblem = "no host context: " + error;
      return;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glViewport(3, 4, 50, 60);
    threadRelief = RenderClip(clip, relief, &keptRelief);
    GLint bound = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (!host->isCurrent()) hostProblem = "the host's context is no longer current";
    else if (glGetError() != GL_NO_ERROR) hostProblem = "a GL error in the host's context";
    else if (static_cast<GLuint>(bound) != texture || viewport[0] != 3 || viewport[3] != 60)
      hostProblem = "the host's bindings changed";
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
  });
  first.join();
  second.join();
  EXPECT_EQ(hostProblem, "");
  std::thread([&] {
    keptSparks.reset();
    keptRelief.reset();
  }).join();
  ASSERT_EQ(threadSparks.size(), clip.size());
  ASSERT_EQ(threadRelief.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) {
    EXPECT_EQ(MaxDifference(threadSparks[i], aloneSparks[i]), 0) << "frame " << i;
    EXPECT_EQ(MaxDifference(threadRelief[i], aloneRelief[i]), 0) << "frame " << i;
  }
}

// VYR_FREI0R_TIME_UNIT tells an instance what its host's time means, for
// hosts the module cannot recognise (this process passes seconds and is no
// FFmpeg). A value that is none of s, ms or auto is said once, however many
// instances read it, and the time stays in seconds.
TEST(Frei0rModule, TimeUnitOverride) {
  const std::vector<Picture>& clip = ClipFrames(8, 160, 96);
  ASSERT_EQ(clip.size(), 8u);
  const Setting sparks{{{"Debris", 1.0}, {"Boxes", 1.0}}, {{"Material", "Sparks"}, {"Blob_Source", "Motion"}}};
  const std::vector<Picture> reference = RenderClip(clip, sparks);
  const struct {
    const char* value;
    double unitsPerSecond;
    size_t messages;
    int instances;
  } cases[] = {{"ms", 1000.0, 0, 1}, {"auto", 1.0, 0, 1}, {"minutes", 1.0, 1, 2}};
  for (const auto& c : cases) {
    setenv("VYR_FREI0R_TIME_UNIT", c.value, 1);
    ::testing::internal::CaptureStderr();
    std::vector<std::vector<Picture>> renders;
    for (int i = 0; i < c.instances; ++i) renders.push_back(RenderClip(clip, sparks, nullptr, c.unitsPerSecond));
    const std::string said = ::testing::internal::GetCapturedStderr();
    unsetenv("VYR_FREI0R_TIME_UNIT");
    size_t messages = 0;
    for (size_t at = said.find("VYR_FREI0R_TIME_UNIT="); at != std::string::npos;
         at = said.find("VYR_FREI0R_TIME_UNIT=", at + 1))
      ++messages;
    EXPECT_EQ(messages, c.messages) << c.value << ": " << said;
    for (const std::vector<Picture>& frames : renders) {
      ASSERT_EQ(frames.size(), clip.size()) << c.value;
      for (size_t i = 0; i < clip.size(); ++i)
        EXPECT_EQ(MaxDifference(frames[i], reference[i]), 0) << c.value << " frame " << i;
    }
  }
}

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Bytes the process's allocator has handed out and not had back: what a leak
// grows. Resident memory is no measure of that here: the driver's rasterizer
// threads (one per core) come and go with each context, and the pages of
// their malloc arenas and of glibc's cache of thread stacks stay resident or
// not as it happens; with 16 of them it swung by 100 MB from one reading to
// the next over 300 cycles without any trend, while this count stayed within
// a few kilobytes.
long HeapInUseKiB() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

size_t CountEntries(const char* directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

// 100 instances, each made on one thread, drawing a frame and destroyed on
// another: heap, threads and open files stay where they were after the first
// few. Every tenth flies debris, whose programs and targets are made on its
// first frame (each cycle's cost is mostly the first frame's program compiles).
TEST(Frei0rModule, HundredCyclesLeaveNothingBehind) {
  std::vector<uint32_t> in(64 * 48, 0xff3080c0u);
  std::vector<uint32_t> out(in.size());
  auto cycle = [&](int index) {
    Instance instance;
    std::thread([&] {
      instance = Construct(64, 48);
      if (!instance) return;
      if (index % 10 == 0) SetText(instance.get(), "Material", "Sparks");
      LoadModule().update(instance.get(), 0.5, in.data(), out.data());
    }).join();
    const bool made = static_cast<bool>(instance);
    std::thread([&] { instance.reset(); }).join();
    return made;
  };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cycle(i));
  const long heapBefore = HeapInUseKiB();
  const long residentBefore = ResidentKiB();
  const size_t threadsBefore = CountEntries("/proc/self/task");
  const size_t filesBefore = CountEntries("/proc/self/fd");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cycle(i)) << "cycle " << i;
  const long grown = HeapInUseKiB() - heapBefore;
  std::printf("over 100 cycles: heap in use %+ld KiB, resident %+ld KiB\n", grown,
              ResidentKiB() - residentBefore);
  // One leaked context, or one 64x48 float target a cycle, is far more.
  EXPECT_LT(grown, 1024);
  // The driver keeps a few helper threads of its own and starts or ends one
  // as it sees fit (on the CI machine one ended mid-run), so the counts
  // are held to a leak's scale: a thread or a file kept per cycle is 100.
  EXPECT_LE(CountEntries("/proc/self/task"), threadsBefore + 4);
  EXPECT_LE(CountEntries("/proc/self/fd"), filesBefore + 4);
}

// Run by CTest in a process of its own: the host terminates the EGL display
// the module's contexts are on, so that an instance's context can no longer be
// made current when it is destroyed. The next instance, whose context may
// have the dead one's address, gets targets of its own and draws without a GL
// error (the module checks, VYR_GL_CHECK).
TEST(Frei0rModuleLostContext, AnInstanceAfterOneWhoseContextWasLostDraws) {
  if (std::getenv("VYR_LOSE_CONTEXT") == nullptr) GTEST_SKIP() << "only with VYR_LOSE_CONTEXT set (CTest)";
  std::vector<uint32_t> in(32 * 24, 0xff3080c0u);
  std::vector<uint32_t> out(in.size());
  auto debrisFrame = [&](void* instance) {
    SetDouble(instance, "Debris", 1.0);
    SetText(instance, "Material", "Sparks");
    LoadModule().update(instance, 0.5, in.data(), out.data());
  };
  // The module's display loads the driver, which the eglTerminate below
  // would unload; kept loaded, as the test host keeps its own, the driver's
  // process-lifetime blocks stay referenced for the leak check at exit.
  LoadModule();
  Instance lost;
  vyrhost::KeepWhatLoadsResident([&] { lost = Construct(32, 24); });
  ASSERT_TRUE(lost);
  debrisFrame(lost.get());
  std::string error;
  const EGLDisplay display =
      vyrfx::platform::InitialiseOffscreenDisplay(vyrfx::platform::EglDisplayOrder::DeviceFirst, &error);
  ASSERT_NE(display, EGL_NO_DISPLAY) << error;
  ASSERT_TRUE(eglTerminate(display));
  lost.reset();

  ::testing::internal::CaptureStderr();
  Instance next = Construct(32, 24);
  for (int i = 0; i < 2 && next; ++i) debrisFrame(next.get());
  next.reset();
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages, "");
}

// Run by CTest in an environment where EGL finds no driver, or where the
// driver offers less than OpenGL 4.1: construction fails with a message.
TEST(Frei0rModuleWithoutGl, ConstructionFailsWithAMessage) {
  if (std::getenv("VYR_EXPECT_NO_GL") == nullptr) GTEST_SKIP() << "only with VYR_EXPECT_NO_GL set (CTest)";
  ::testing::internal::CaptureStderr();
  Instance instance = Construct(64, 48);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(instance);
  EXPECT_NE(message.find("Vyr Lumiweave (frei0r): cannot make an instance"), std::string::npos) << message;
  // The host's other calls still answer.
  f0r_plugin_info_t info{};
  LoadModule().getPluginInfo(&info);
  EXPECT_EQ(info.num_params, 24);
}

}  // namespace
