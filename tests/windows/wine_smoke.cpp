// A smoke test of a built plug-in file, run the way a host runs it: the DLL
// under Wine on the Windows build, the .so natively on Linux. Both builds of
// this program print the same description of the plug-in's registration and
// parameters, so the two can be compared line by line.
//
//   wine_smoke [--dump FILE] [--scratch DIR] PLUGIN
//
// Exits 0 when every check passed, 1 when one failed, 2 on a usage error.
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

int gChecks = 0;
int gFailures = 0;

bool Check(bool ok, const char* expression, int line, const std::string& detail = {}) {
  ++gChecks;
  if (!ok) {
    ++gFailures;
    std::printf("FAILED (line %d): %s%s%s\n", line, expression, detail.empty() ? "" : ": ",
                detail.c_str());
  }
  return ok;
}
#define CHECK(expression) Check((expression), #expression, __LINE__)
#define CHECK_WHY(expression, why) Check((expression), #expression, __LINE__, (why))

std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// A float both readable and exact: the decimal form, then the bit pattern,
// which differs if two builds round anything differently.
std::string FloatText(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return Format("%.9g (0x%08" PRIx32 ")", static_cast<double>(value), bits);
}

// The lines that two builds of the plug-in must answer identically.
class Dump {
 public:
  void line(const std::string& text) { lines_.push_back(text); }
  bool write(const std::string& path) const {
    std::FILE* file = vyrfx::platform::OpenFile(path, "wb");
    if (file == nullptr) return false;
    // "\n" on both systems ("wb"), so that a plain diff compares them.
    for (const std::string& text : lines_) std::fprintf(file, "%s\n", text.c_str());
    return std::fclose(file) == 0;
  }

 private:
  std::vector<std::string> lines_;
};

void CheckRegistration(vyrhost::Plugin& plugin, Dump& dump) {
  const ffgl::PluginInfo* info = plugin.info();
  if (!CHECK_WHY(info != nullptr, "code 0 failed")) return;
  const std::string id(info->PluginUniqueID, sizeof info->PluginUniqueID);
  const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
  CHECK_WHY(id == "7Q31", id);
  CHECK_WHY(name == "Vyr Lumiweave", name);
  CHECK_WHY(info->APIMajorVersion == 2 && info->APIMinorVersion == 1,
            Format("API %u.%u", info->APIMajorVersion, info->APIMinorVersion));
  CHECK_WHY(info->PluginType == 0, Format("type %u", info->PluginType));
  dump.line("id " + id);
  dump.line("name " + name);
  dump.line(Format("api %u.%u", info->APIMajorVersion, info->APIMinorVersion));
  dump.line(Format("type %u", info->PluginType));

  const ffgl::PluginExtendedInfo* extended = plugin.extendedInfo();
  if (CHECK_WHY(extended != nullptr, "code 13 failed")) {
    CHECK(extended->PluginMajorVersion == 1 && extended->PluginMinorVersion == 0);
    dump.line(Format("version %u.%u", extended->PluginMajorVersion, extended->PluginMinorVersion));
  }
  for (uint32_t code : {5u, 10u, 11u, 16u}) {
    dump.line(Format("capability %u = %u", code, plugin.capability(code)));
  }
  dump.line(Format("input 0 in use = %u", plugin.inputStatus(0)));
}

void CheckParameters(vyrhost::Plugin& plugin, Dump& dump) {
  const std::vector<vyrhost::ParameterInfo> parameters = plugin.parameters();
  CHECK_WHY(parameters.size() == 24, Format("%zu parameters", parameters.size()));
  dump.line(Format("parameters %zu", parameters.size()));
  for (const vyrhost::ParameterInfo& p : parameters) {
    const std::string where = Format("parameter %u '%s'", p.index, p.name.c_str());
    dump.line(Format("[%u] %s", p.index, p.name.c_str()));
    dump.line("  display " + p.displayName);
    dump.line(Format("  type %u, %s", p.type, p.visible ? "visible" : "hidden"));
    dump.line("  default " + FloatText(p.defaultValue));
    dump.line("  range " + FloatText(p.min) + " .. " + FloatText(p.max));
    dump.line("  group " + (p.group.empty() ? std::string("-") : p.group));
    for (size_t i = 0; i < p.optionLabels.size(); ++i) {
      dump.line(Format("  option %zu '%s' = ", i, p.optionLabels[i].c_str()) +
                FloatText(p.optionValues[i]));
    }
    CHECK_WHY(!p.name.empty(), where);
    CHECK_WHY(p.type == 10 || p.type == 11, where + Format(": type %u", p.type));
    if (p.type == 10) {
      CHECK_WHY(p.min < p.max && p.min <= p.defaultValue && p.defaultValue <= p.max,
                where + ": default " + FloatText(p.defaultValue) + " outside " + FloatText(p.min) +
                    " .. " + FloatText(p.max));
    } else if (p.type == 11) {
      CHECK_WHY(!p.optionLabels.empty() && p.defaultValue >= 0.f &&
                    p.defaultValue < static_cast<float>(p.optionLabels.size()),
                where + ": default index " + FloatText(p.defaultValue));
      for (size_t i = 0; i < p.optionValues.size(); ++i) {
        CHECK_WHY(p.optionValues[i] == static_cast<float>(i), where + Format(": option %zu", i));
      }
    }
  }
}

// A premultiplied test picture: a dim gradient with a bright, soft-edged
// disc that moves with the frame, and alpha falling off towards the top.
std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height, int frame) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  const float cx = 0.3f + 0.04f * static_cast<float>(frame);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
      const float d = std::hypot(u - cx, v - 0.5f);
      const float disc = std::fmin(1.f, std::fmax(0.f, (0.2f - d) * 20.f));
      const float alpha = 1.f - 0.5f * v;
      const float colour[3] = {0.2f + 0.8f * disc, 0.1f + 0.3f * u + 0.6f * disc, 0.3f * v + disc};
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<uint8_t>(std::lround(255.f * alpha * std::fmin(1.f, colour[c])));
      }
      out[3] = static_cast<uint8_t>(std::lround(255.f * alpha));
    }
  }
  return rgba;
}

void CheckFrames(vyrhost::Plugin& plugin, Dump& dump) {
  constexpr uint32_t kWidth = 160;
  constexpr uint32_t kHeight = 90;
  constexpr int kFrames = 10;
  // The host's framebuffer is larger than the plug-in's viewport, which
  // does not start at 0,0: a plug-in that draws with its own idea of the
  // viewport shows up in the output.
  vyrhost::HostFramebuffer framebuffer = vyrhost::createHostFramebuffer(kWidth + 16, kHeight + 8);
  std::vector<uint8_t> picture = MakePicture(kWidth, kHeight, 0);
  vyrhost::InputTexture input =
      vyrhost::createInputTexture(picture.data(), kWidth, kHeight, kWidth + 32, kHeight + 16);
  const uint8_t strayPixel[4] = {255, 0, 255, 255};
  vyrhost::InputTexture stray = vyrhost::createInputTexture(strayPixel, 1, 1);

  vyrhost::HostGlState host;
  host.drawFramebuffer = host.readFramebuffer = framebuffer.fbo;
  host.viewport[0] = 8;
  host.viewport[1] = 4;
  host.viewport[2] = static_cast<int>(kWidth);
  host.viewport[3] = static_cast<int>(kHeight);
  plugin.setExpectedState(host);

  const ffgl::Viewport viewport = {8, 4, kWidth, kHeight};
  std::unique_ptr<vyrhost::Plugin::Instance> instance = plugin.instantiate(viewport);
  if (CHECK_WHY(instance != nullptr, "code 18 failed")) {
    // Some hosts call for a frame with a texture of their own still bound.
    host.strayTexture2D = stray.texture;
    plugin.setExpectedState(host);
    const uint32_t count = plugin.parameterCount();
    for (uint32_t i = 0; i < count && i < 1024; ++i) {
      dump.line(Format("instance [%u] value ", i) + FloatText(instance->getParameter(i)) +
                " shown '" + instance->parameterDisplay(i) + "'");
    }
    CHECK(instance->setBeat(128.f, 0.25f));
    for (int frame = 0; frame < kFrames; ++frame) {
      picture = MakePicture(kWidth, kHeight, frame);
      vyrhost::updateInputTexture(input, picture.data());
      // An invalid premultiplied decoy (colour above alpha): any pixel of
      // the viewport that the plug-in leaves undrawn fails the check below.
      vyrhost::clearHostFramebuffer(framebuffer, 1.f, 0.f, 1.f, 0.5f);
      CHECK_WHY(instance->setTime(static_cast<double>(frame) / 30.0), Format("frame %d", frame));
      CHECK_WHY(instance->process(&input, framebuffer.fbo), Format("code 17, frame %d", frame));
      const std::vector<uint8_t> out =
          vyrhost::readPixels(framebuffer, viewport.x, viewport.y, kWidth, kHeight);
      int worst = 0;
      size_t worstAt = 0;
      for (size_t i = 0; i + 3 < out.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
          const int excess = static_cast<int>(out[i + c]) - static_cast<int>(out[i + 3]);
          if (excess > worst) {
            worst = excess;
            worstAt = i / 4;
          }
        }
      }
      // One step of RGBA8 rounding is allowed.
      CHECK_WHY(worst <= 1, Format("frame %d: colour above alpha by %d at pixel (%zu, %zu)", frame,
                                   worst, worstAt % kWidth, worstAt / kWidth));
    }
    host.strayTexture2D = 0;
    plugin.setExpectedState(host);
    CHECK_WHY(instance->deinstantiate(), "code 19 failed");
    instance.reset();
  }
  vyrhost::deleteInputTexture(stray);
  vyrhost::deleteInputTexture(input);
  vyrhost::deleteHostFramebuffer(framebuffer);
  // Deleting a bound framebuffer binds 0 in its place.
  host.drawFramebuffer = host.readFramebuffer = 0;
  plugin.setExpectedState(host);
}

// File names as a host's users have them: letters outside ASCII, which on
// Windows only the wide-character functions handle in every code page.
// Returns the folder it made.
std::string CheckFileNames(const std::string& scratch) {
  namespace platform = vyrfx::platform;
  const std::string folder =
      scratch + "/Zo\xC3\xAB \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  CHECK_WHY(platform::MakeDirectory(folder), folder);
  CHECK_WHY(platform::MakeDirectory(folder), "a second time: " + folder);
  const std::string path = folder + "/\xE6\x97\xA5\xE6\x9C\xAC-perf.log";
  const char kText[] = "written and read back\n";
  std::FILE* file = platform::OpenFile(path, "wb");
  if (CHECK_WHY(file != nullptr, path)) {
    std::fputs(kText, file);
    std::fclose(file);
  }
  file = platform::OpenFile(path, "rb");
  if (CHECK_WHY(file != nullptr, path)) {
    char back[64] = {};
    const size_t length = std::fread(back, 1, sizeof back - 1, file);
    std::fclose(file);
    CHECK_WHY(std::string(back, length) == kText, back);
  }
  CHECK(platform::OpenFile(folder + "/missing", "rb") == nullptr);

#if defined(_WIN32)
  // The names on disk are the intended characters, not their UTF-8 bytes
  // read as some code page.
  const std::wstring wideFolder =
      platform::Widen(scratch) + L"/Zo\u00EB \u041F\u0440\u0438\u0432\u0435\u0442";
  const std::wstring widePath = wideFolder + L"/\u65E5\u672C-perf.log";
  CHECK_WHY(GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES,
            "the file is not on disk under its UTF-16 name");
  CHECK(platform::Narrow(widePath) == path);

  // Text that is not UTF-8 is read in the ANSI code page. Checked with a
  // letter that code page 1252 has; Wine picks the code page from the
  // locale, so another one only skips this.
  // The whole path is read one way or the other, so this one has no UTF-8
  // in it.
  if (GetACP() == 1252) {
    std::FILE* ansi = platform::OpenFile(scratch + "/caf\xE9.txt", "wb");
    if (CHECK_WHY(ansi != nullptr, "an ANSI name")) std::fclose(ansi);
    CHECK_WHY(GetFileAttributesW((platform::Widen(scratch) + L"/caf\u00E9.txt").c_str()) !=
                  INVALID_FILE_ATTRIBUTES,
              "the ANSI name is not on disk as 'caf\u00E9.txt'");
    CHECK(platform::Widen("caf\xE9") == L"caf\u00E9");
  } else {
    std::printf("note: ANSI code page %u, not 1252: ANSI file names not checked\n", GetACP());
  }
  CHECK(platform::Widen("").empty());
  // A valid UTF-8 sequence is never read as ANSI, even where both would work.
  CHECK(platform::Widen("\xC3\xA9") == L"\u00E9");

  const std::string documents = platform::DocumentsFolder();
  CHECK_WHY(!documents.empty(), "no documents folder");
  if (!documents.empty()) {
    std::printf("documents folder: %s\n", documents.c_str());
  }

  SetEnvironmentVariableW(L"VYR_SMOKE_\u00C9T\u00C9", L"\u00FCber");
  std::string value;
  CHECK_WHY(platform::GetEnvironment("VYR_SMOKE_\xC3\x89T\xC3\x89", &value) && value ==
                                                                                   "\xC3\xBC"
                                                                                   "ber",
            value);
  SetEnvironmentVariableW(L"VYR_SMOKE_EMPTY", L"");
  CHECK_WHY(platform::GetEnvironment("VYR_SMOKE_EMPTY", &value) && value.empty(), value);
  CHECK(!platform::GetEnvironment("VYR_SMOKE_UNSET", &value));
#endif
  return folder;
}

// A plug-in installed under a user's folder: the host loads it by a path
// with letters outside ASCII.
void CheckLoadFromFolder(const std::string& pluginPath, const std::string& folder) {
  namespace platform = vyrfx::platform;
  const size_t dot = pluginPath.find_last_of('.');
  const std::string copy =
      folder + "/VyrLumiweave" + (dot == std::string::npos ? "" : pluginPath.substr(dot));
  std::FILE* from = platform::OpenFile(pluginPath, "rb");
  std::FILE* to = platform::OpenFile(copy, "wb");
  bool copied = from != nullptr && to != nullptr;
  char buffer[1 << 16];
  while (copied) {
    const size_t length = std::fread(buffer, 1, sizeof buffer, from);
    if (length == 0) break;
    copied = std::fwrite(buffer, 1, length, to) == length;
  }
  if (from != nullptr) std::fclose(from);
  if (to != nullptr) copied = std::fclose(to) == 0 && copied;
  if (!CHECK_WHY(copied, "cannot copy the plug-in to " + copy)) return;

  std::string error;
  std::unique_ptr<vyrhost::Plugin> plugin = vyrhost::Plugin::load(copy, &error);
  if (!CHECK_WHY(plugin != nullptr, error)) return;
  // Only the file name is under test here; the GL checks ran above.
  plugin->setCheckGl(false);
  const ffgl::PluginInfo* info = plugin->info();
  CHECK_WHY(info != nullptr &&
                std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName)) ==
                    "Vyr Lumiweave",
            copy);
}

void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
  SetEnvironmentVariableW(vyrfx::platform::Widen(name).c_str(),
                          vyrfx::platform::Widen(value).c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void SleepSeconds(double seconds) {
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(seconds * 1000.0));
#else
  const struct timespec pause = {static_cast<time_t>(seconds),
                                 static_cast<long>((seconds - static_cast<long>(seconds)) * 1e9)};
  nanosleep(&pause, nullptr);
#endif
}

// The performance log where its user looks for it: switched on with FX_PERF,
// a freshly loaded plug-in writes its line after five seconds of frames into
// the documents folder (on Windows the one the shell names, under a user
// folder whose name is not ASCII when the test is run so; on Linux the XDG
// documents folder, set here to such a name).
void CheckPerfLog(const std::string& pluginPath,
                  [[maybe_unused]] const std::string& nonAsciiFolder) {
  namespace platform = vyrfx::platform;
#if defined(_WIN32)
  const std::string documents = platform::DocumentsFolder();
  if (!CHECK_WHY(!documents.empty(), "no documents folder")) return;
  std::string user;
  if (platform::GetEnvironment("VYR_SMOKE_USER", &user)) {
    CHECK_WHY(documents.find("\\" + user + "\\") != std::string::npos,
              documents + " is not under the user folder " + user);
  }
  const std::string folder = documents + "\\VyrFX";
  const std::string log = folder + "\\perf.log";
#else
  SetVariable("XDG_DOCUMENTS_DIR", nonAsciiFolder);
  const std::string folder = nonAsciiFolder + "/VyrFX";
  const std::string log = folder + "/perf.log";
#endif
  CHECK_WHY(platform::MakeDirectory(folder), folder);
  SetVariable("FX_PERF", "1");

  std::string error;
  std::unique_ptr<vyrhost::Plugin> plugin = vyrhost::Plugin::load(pluginPath, &error);
  if (!CHECK_WHY(plugin != nullptr, error)) return;
  int violations = 0;
  plugin->setViolationSink([&violations](const std::string& where, const std::string& what) {
    ++violations;
    std::printf("GL state after %s: %s\n", where.c_str(), what.c_str());
  });
  constexpr uint32_t kWidth = 64;
  constexpr uint32_t kHeight = 36;
  vyrhost::HostFramebuffer framebuffer = vyrhost::createHostFramebuffer(kWidth, kHeight);
  const std::vector<uint8_t> picture = MakePicture(kWidth, kHeight, 0);
  vyrhost::InputTexture input = vyrhost::createInputTexture(picture.data(), kWidth, kHeight);
  vyrhost::HostGlState host;
  host.drawFramebuffer = host.readFramebuffer = framebuffer.fbo;
  host.viewport[2] = static_cast<int>(kWidth);
  host.viewport[3] = static_cast<int>(kHeight);
  plugin->setExpectedState(host);
  std::unique_ptr<vyrhost::Plugin::Instance> instance =
      plugin->instantiate({0, 0, kWidth, kHeight});
  if (CHECK_WHY(instance != nullptr, "code 18 failed")) {
    // The first frame opens the five-second window, the first after it ends.
    for (int frame = 0; frame < 3; ++frame) {
      CHECK_WHY(instance->process(&input, framebuffer.fbo), Format("code 17, frame %d", frame));
      if (frame == 0) SleepSeconds(5.2);
    }
    CHECK_WHY(instance->deinstantiate(), "code 19 failed");
    instance.reset();
  }
  vyrhost::deleteInputTexture(input);
  vyrhost::deleteHostFramebuffer(framebuffer);
  host.drawFramebuffer = host.readFramebuffer = 0;
  plugin->setExpectedState(host);
  plugin.reset();
  CHECK_WHY(violations == 0, Format("%d GL state violations with the log on", violations));

  std::FILE* file = platform::OpenFile(log, "rb");
  if (!CHECK_WHY(file != nullptr, "no log at " + log)) return;
  char text[512] = {};
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string line(text, length);
  std::printf("performance log %s: %s", log.c_str(), line.c_str());
  // "2026-12-13 17:20:00  Vyr Lumiweave        64x36    scale 100%  ..."
  CHECK_WHY(line.size() > 40 && line[4] == '-' && line[10] == ' ' && line[13] == ':', line);
  CHECK_WHY(line.find("  Vyr Lumiweave        64x36    scale 100%  ") == 19, line);
  CHECK_WHY(line.find(" fps  gpu ") != std::string::npos && line.back() == '\n', line);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dumpPath;
  std::string scratch;
  std::string pluginPath;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--dump" && i + 1 < argc) {
      dumpPath = argv[++i];
    } else if (argument == "--scratch" && i + 1 < argc) {
      scratch = argv[++i];
    } else if (pluginPath.empty() && argument.rfind("--", 0) != 0) {
      pluginPath = argument;
    } else {
      pluginPath.clear();
      break;
    }
  }
  if (pluginPath.empty()) {
    std::fprintf(stderr, "usage: %s [--dump FILE] [--scratch DIR] PLUGIN\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::string error;
  std::unique_ptr<vyrhost::GlContext> context = vyrhost::GlContext::create(&error);
  if (!CHECK_WHY(context != nullptr, error)) return 1;
  std::printf("context: %s\n", context->describe().c_str());

  std::unique_ptr<vyrhost::Plugin> plugin = vyrhost::Plugin::load(pluginPath, &error);
  if (!CHECK_WHY(plugin != nullptr, error)) return 1;
  int violations = 0;
  plugin->setViolationSink([&violations](const std::string& where, const std::string& what) {
    ++violations;
    std::printf("GL state after %s: %s\n", where.c_str(), what.c_str());
  });

  Dump dump;
  // Hosts ask for the metadata with no context current.
  CHECK(context->releaseCurrent());
  CHECK_WHY(plugin->initialise(), "code 34 failed");
  CheckRegistration(*plugin, dump);
  CheckParameters(*plugin, dump);
  CHECK(context->makeCurrent());

  CheckFrames(*plugin, dump);
  CHECK_WHY(plugin->deinitialise(), "code 2 failed");
  plugin.reset();
  CHECK_WHY(violations == 0, Format("%d GL state violations", violations));

  if (!scratch.empty()) {
    const std::string folder = CheckFileNames(scratch);
    CheckLoadFromFolder(pluginPath, folder);
    CheckPerfLog(pluginPath, folder);
  }
  if (!dumpPath.empty()) CHECK_WHY(dump.write(dumpPath), "cannot write " + dumpPath);

  std::printf("wine_smoke: %d checks, %d failed\n", gChecks, gFailures);
  return gFailures == 0 ? 0 : 1;
}
