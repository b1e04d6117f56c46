// vyr-render: renders the built-in demo clip through the plug-in, the way a
// host would, and writes the frames as PNG files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host/VyrHost.h"
#include "tools/vyr-render/DemoClip.h"
#include "tools/vyr-render/PngWriter.h"
#include "tools/vyr-render/RenderOptions.h"

#ifndef VYR_DEFAULT_PLUGIN_PATH
#define VYR_DEFAULT_PLUGIN_PATH ""
#endif
#ifndef VYR_PLUGIN_FILE_NAME
#define VYR_PLUGIN_FILE_NAME "VyrLumiweave.so"
#endif

namespace {

namespace fs = std::filesystem;

const char* kProgram = "vyr-render";
const char* kPluginFileName = VYR_PLUGIN_FILE_NAME;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// An installed copy sits next to its plug-in; a copy in the build tree finds
// the one it was built with.
std::string defaultPluginPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / kPluginFileName;
    if (fs::exists(beside, ec)) return beside.string();
  }
  return VYR_DEFAULT_PLUGIN_PATH;
}

// Creates the folder the frames go to and proves that a file can be written
// there, before any GL work is done.
bool prepareOutput(const vyrrender::OutputPattern& pattern, std::string* error) {
  std::error_code ec;
  const fs::path folder(pattern.folder);
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    *error = "output folder '" + pattern.folder + "' is not a folder";
    return false;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create output folder '" + pattern.folder + "': " + ec.message();
    return false;
  }
  const fs::path probe = folder / ".vyr-render-write-test";
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot write into output folder '" + pattern.folder + "': " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  fs::remove(probe, ec);
  return true;
}

// Everything a run holds, released in the order a host releases it: the
// instance, then the plug-in (code 2 while the host's framebuffer is still
// bound, as the state check expects), then the host's own GL objects.
struct Session {
  int violations = 0;
  std::unique_ptr<vyrhost::Plugin> plugin;
  bool initialised = false;
  std::unique_ptr<vyrhost::Plugin::Instance> instance;
  bool released = true;
  vyrhost::HostFramebuffer target;
  vyrhost::InputTexture input;

  ~Session() { close(); }
  void close() {
    if (instance) {
      released = instance->deinstantiate();
      instance.reset();
    }
    if (plugin && initialised) plugin->deinitialise();
    initialised = false;
    plugin.reset();
    if (input.texture != 0) vyrhost::deleteInputTexture(input);
    input = {};
    if (target.fbo != 0) vyrhost::deleteHostFramebuffer(target);
    target = {};
  }
};

int render(const vyrrender::Options& options) {
  vyrrender::OutputPattern output;
  std::string error;
  if (!options.listParams) {
    if (!vyrrender::parseOutput(options.output, &output, &error)) return fail(error);
    if (!prepareOutput(output, &error)) return fail(error);
  }

  std::unique_ptr<vyrhost::GlContext> context = vyrhost::GlContext::create(&error);
  if (!context) return fail("cannot create an OpenGL context: " + error);

  // The effect's own clock follows host time only with FX_DEMO_CLOCK set;
  // otherwise it runs on the wall clock, and frames rendered faster or slower
  // than real time would animate at the wrong speed and differ between runs.
#if defined(_WIN32)
  if (std::getenv("FX_DEMO_CLOCK") == nullptr) _putenv_s("FX_DEMO_CLOCK", "1");
#else
  ::setenv("FX_DEMO_CLOCK", "1", 0);
#endif

  const std::string pluginPath = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
  if (pluginPath.empty()) return fail("no plug-in given and none built with this tool; use --plugin PATH");
  Session session;
  session.plugin = vyrhost::Plugin::load(pluginPath, &error);
  if (!session.plugin) return fail("cannot load plug-in '" + pluginPath + "': " + error);
  vyrhost::Plugin& plugin = *session.plugin;

  // Every GL state violation is reported as it happens and fails the run at
  // the end, so one bad call does not hide the frames after it.
  plugin.setViolationSink([&session](const std::string& where, const std::string& what) {
    ++session.violations;
    std::fprintf(stderr, "%s: GL state violation after %s: %s\n", kProgram, where.c_str(), what.c_str());
  });

  const uint32_t w = static_cast<uint32_t>(options.width);
  const uint32_t h = static_cast<uint32_t>(options.height);
  session.target = vyrhost::createHostFramebuffer(w, h);
  if (session.target.fbo == 0) {
    return fail("cannot create a " + std::to_string(w) + "x" + std::to_string(h) + " framebuffer in " +
                context->describe());
  }
  vyrhost::HostGlState hostState;
  hostState.drawFramebuffer = session.target.fbo;
  hostState.readFramebuffer = session.target.fbo;
  hostState.viewport[2] = options.width;
  hostState.viewport[3] = options.height;
  vyrhost::applyHostGlState(hostState);
  plugin.setExpectedState(hostState);

  session.initialised = plugin.initialise();
  if (!session.initialised) return fail("plug-in '" + pluginPath + "' refused to initialise (code 34)");
  const std::vector<vyrhost::ParameterInfo> parameters = plugin.parameters();
  if (options.listParams) {
    std::fputs(vyrrender::describeParameters(parameters).c_str(), stdout);
    session.close();
    return session.violations ? fail("GL state violations by the plug-in (listed above)") : 0;
  }

  std::vector<vyrrender::ResolvedParam> settings;
  for (const vyrrender::ParamSetting& setting : options.params) {
    vyrrender::ResolvedParam resolved;
    if (!vyrrender::resolveParameter(parameters, setting, &resolved, &error)) return fail(error);
    if (!resolved.warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", kProgram, resolved.warning.c_str());
    settings.push_back(resolved);
  }

  session.instance = plugin.instantiate(ffgl::Viewport{0, 0, w, h});
  if (!session.instance) {
    return fail("plug-in '" + pluginPath + "' failed to instantiate at " + std::to_string(w) + "x" +
                std::to_string(h));
  }
  vyrhost::Plugin::Instance& instance = *session.instance;
  for (const vyrrender::ResolvedParam& s : settings) {
    if (!instance.setParameter(s.index, s.value)) {
      error = "plug-in refused the value of parameter " + parameters[s.index].name;
      break;
    }
  }

  std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 4);
  vyrdemo::renderDemoFrame(0.0, options.width, options.height, picture.data());
  session.input = vyrhost::createInputTexture(picture.data(), w, h);
  int written = 0;
  for (int frame = 0; error.empty() && frame < options.frames; ++frame) {
    const double seconds = vyrdemo::demoFrameSeconds(frame, options.fps);
    vyrdemo::renderDemoFrame(seconds, options.width, options.height, picture.data());
    vyrhost::updateInputTexture(session.input, picture.data());
    // Transparent black underneath, as a host's empty layer would be.
    vyrhost::clearHostFramebuffer(session.target, 0.f, 0.f, 0.f, 0.f);
    if (!instance.setTime(seconds)) {
      error = "plug-in refused the time of frame " + std::to_string(frame) + " (code 20)";
      break;
    }
    if (!instance.process(&session.input, session.target.fbo)) {
      error = "plug-in failed to draw frame " + std::to_string(frame) + " (code 17)";
      break;
    }
    const std::vector<uint8_t> pixels = vyrhost::readPixels(session.target, 0, 0, options.width, options.height);
    if (!vyrrender::writeFramePng(output.pathFor(frame), pixels.data(), options.width, options.height, &error)) {
      break;
    }
    ++written;
  }
  session.close();

  if (written == 1) {
    std::printf("%s: wrote 1 frame of %dx%d to %s\n", kProgram, options.width, options.height,
                output.pathFor(0).c_str());
  } else if (written > 1) {
    std::printf("%s: wrote %d frames of %dx%d to %s .. %s\n", kProgram, written, options.width, options.height,
                output.pathFor(0).c_str(), output.pathFor(written - 1).c_str());
  }
  if (!error.empty()) return fail(error);
  if (!session.released) return fail("plug-in failed to deinstantiate (code 19)");
  if (session.violations > 0) {
    return fail(std::to_string(session.violations) + " GL state violation" + (session.violations == 1 ? "" : "s") +
                " by the plug-in (listed above)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vyrrender::Options options;
  std::string error;
  if (!vyrrender::parseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(vyrrender::usageText(kProgram).c_str(), stdout);
    return 0;
  }
  return render(options);
}
