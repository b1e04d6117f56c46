// Golden frames: what the built plug-in draws from the demo clip, with the
// defaults and with a heavy setting, on a frame where the figure walks and
// one where it has stood still for a while. Any change meant to make the
// frame cheaper must leave these pictures as they are, within 1/255 per
// channel. A change meant to alter the picture (or a new demo clip) writes
// them again:
//
//   VYR_UPDATE_GOLDENS=1 build/tests/test_golden_frames     (or scripts/golden-frames.sh)
//
// The files are PNG of the premultiplied RGBA8 output exactly as the plug-in
// wrote it (top row first), so viewers show colours as if straight.
#include <gtest/gtest.h>
#include <png.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/PluginFixture.h"
#include "tools/vyr-render/DemoClip.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 144;
constexpr double kFps = 30.0;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows bottom-up, as GL reads them
};

// PNG stores the top row first.
std::vector<uint8_t> Flipped(const Image& image) {
  const size_t row = static_cast<size_t>(image.width) * 4;
  std::vector<uint8_t> out(image.rgba.size());
  for (int y = 0; y < image.height; ++y)
    std::copy_n(&image.rgba[static_cast<size_t>(image.height - 1 - y) * row], row, &out[y * row]);
  return out;
}

bool WritePng(const std::string& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  const std::vector<uint8_t> rows = Flipped(image);
  return png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  png.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) return false;
  image.rgba = Flipped(image);  // back to bottom-up
  return true;
}

// The walking frame and the standing frame of the clip: the first frame
// after a second of walking, and the last frame of the first stand, by when
// lag and overshoot have had the longest to settle.
std::pair<int, int> ClipFrames() {
  const auto walkingAt = [](int frame) { return vyrdemo::demoPose(vyrdemo::demoFrameSeconds(frame, kFps)).walking; };
  int walking = 30;
  while (walking < 300 && !walkingAt(walking)) ++walking;
  int stop = walking;
  while (stop < 300 && walkingAt(stop)) ++stop;
  int standing = stop;
  while (standing < 300 && !walkingAt(standing + 1)) ++standing;
  return {walking, standing - stop >= 10 ? standing : -1};
}

struct Setting {
  const char* name;
  std::vector<std::pair<const char*, float>> params;
};

const Setting kSettings[] = {
    {"defaults", {}},
    // Every drawing path of the effect and both relief steps of the framework.
    {"heavy", {{"Boxes", 1.f}, {"Blob_Source", 0.f}, {"Studio_3D", 1.f}, {"Volume_3D", 1.f}}},
};

class GoldenFrames : public ::testing::TestWithParam<Setting> {
 protected:
  static void SetUpTestSuite() {
    // The effect's own clock follows host time, so every run draws the same.
    ::setenv("FX_DEMO_CLOCK", "1", 1);
    context_ = vyrhost::GlContext::create(&error_);
    if (context_) plugin_ = vyrhost::Plugin::load(vyrtest::pluginPath(), &error_);
  }
  static void TearDownTestSuite() {
    plugin_.reset();
    context_.reset();
  }

  static std::unique_ptr<vyrhost::GlContext> context_;
  static std::unique_ptr<vyrhost::Plugin> plugin_;
  static std::string error_;
};

std::unique_ptr<vyrhost::GlContext> GoldenFrames::context_;
std::unique_ptr<vyrhost::Plugin> GoldenFrames::plugin_;
std::string GoldenFrames::error_;

TEST_P(GoldenFrames, DemoClipDrawsAsRecorded) {
  ASSERT_TRUE(context_ && plugin_) << error_;
  const Setting& setting = GetParam();
  const auto [walkingFrame, standingFrame] = ClipFrames();
  ASSERT_LT(walkingFrame, 300) << "the demo clip never walks";
  ASSERT_GT(standingFrame, 0) << "the demo clip stands still for less than 10 frames";

  vyrhost::HostFramebuffer target = vyrhost::createHostFramebuffer(kWidth, kHeight);
  vyrhost::HostGlState host;
  host.drawFramebuffer = host.readFramebuffer = target.fbo;
  host.viewport[2] = kWidth;
  host.viewport[3] = kHeight;
  plugin_->setExpectedState(host);
  plugin_->setViolationSink([](const std::string& where, const std::string& what) {
    ADD_FAILURE() << "GL state after " << where << ": " << what;
  });
  vyrhost::applyHostGlState(host);
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  vyrhost::InputTexture input = vyrhost::createInputTexture(picture.data(), kWidth, kHeight);
  {
    auto instance = plugin_->instantiate({0, 0, kWidth, kHeight});
    ASSERT_NE(instance, nullptr);
    for (const auto& [name, value] : setting.params) ASSERT_TRUE(instance->setParameter(name, value)) << name;

    const bool update = std::getenv("VYR_UPDATE_GOLDENS") != nullptr;
    for (int frame = 0; frame <= standingFrame; ++frame) {
      const double seconds = vyrdemo::demoFrameSeconds(frame, kFps);
      vyrdemo::renderDemoFrame(seconds, kWidth, kHeight, picture.data());
      vyrhost::updateInputTexture(input, picture.data());
      ASSERT_TRUE(instance->setTime(seconds));
      vyrhost::clearHostFramebuffer(target, 0.f, 0.f, 0.f, 0.f);
      ASSERT_TRUE(instance->process(&input, target.fbo)) << "frame " << frame;
      // Each frame done before the next: the blob readback is then always
      // ready one frame later, whatever the machine's load.
      glFinish();
      if (frame != walkingFrame && frame != standingFrame) continue;

      const std::string name = std::string(setting.name) + (frame == walkingFrame ? "-walking" : "-standing");
      const std::string path = std::string(VYR_GOLDEN_DIR) + "/" + name + ".png";
      Image drawn{kWidth, kHeight, vyrhost::readPixels(target, 0, 0, kWidth, kHeight)};
      if (update) {
        ASSERT_TRUE(WritePng(path, drawn)) << path;
        continue;
      }
      Image golden;
      ASSERT_TRUE(ReadPng(path, golden)) << "cannot read " << path << "; write the goldens first";
      ASSERT_EQ(golden.width, kWidth);
      ASSERT_EQ(golden.height, kHeight);
      int worst = 0;
      size_t off = 0;
      for (size_t i = 0; i < drawn.rgba.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(drawn.rgba[i + c] - golden.rgba[i + c]));
        worst = std::max(worst, d);
        off += d > 1 ? 1 : 0;
      }
      if (off > 0) WritePng(name + "-drawn.png", drawn);  // beside the test, for a look
      EXPECT_EQ(off, 0u) << name << ": " << off << " pixels differ by more than 1/255 (at most " << worst
                         << "/255); drawn now: " << name << "-drawn.png";
    }
  }
  vyrhost::deleteInputTexture(input);
  vyrhost::deleteHostFramebuffer(target);
  plugin_->setExpectedState(vyrhost::HostGlState{});
  vyrhost::applyHostGlState(vyrhost::HostGlState{});
}

INSTANTIATE_TEST_SUITE_P(Settings, GoldenFrames, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& param) { return param.param.name; });

}  // namespace
