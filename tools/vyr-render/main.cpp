// vyr-render: renders a video, an image sequence or the built-in demo clip
// through an FFGL 2 effect, the way a host would, frame for frame, and writes
// a video or PNG frames.
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/VyrHost.h"
#include "tools/vyr-render/CleanPlate.h"
#include "tools/vyr-render/ContactSheet.h"
#include "tools/vyr-render/FrameQueue.h"
#include "tools/vyr-render/OpaqueInput.h"
#include "tools/vyr-render/OutputFiles.h"
#include "tools/vyr-render/Progress.h"
#include "tools/vyr-render/RenderOptions.h"
#include "tools/vyr-render/RenderPipeline.h"
#include "tools/vyr-render/VideoInput.h"
#include "tools/vyr-render/VideoOutput.h"

#ifndef VYR_PLUGIN_FILE_NAME
#define VYR_PLUGIN_FILE_NAME "VyrLumiweave.so"
#endif
#ifndef VYR_PLUGIN_DIR_FROM_BIN
#define VYR_PLUGIN_DIR_FROM_BIN "../lib/ffgl"
#endif

namespace {

namespace fs = std::filesystem;

const char* kProgram = "vyr-render";
const char* kPluginFileName = VYR_PLUGIN_FILE_NAME;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// In the build tree the plug-in sits next to the tool; installed, it is in the
// plug-in folder under the same prefix. Both are found from where the tool
// itself is, so a moved build tree or prefix still works. Empty when neither
// holds it.
std::string defaultPluginPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (const fs::path& folder :
       {self.parent_path(), self.parent_path() / VYR_PLUGIN_DIR_FROM_BIN}) {
    const fs::path candidate = (folder / kPluginFileName).lexically_normal();
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return {};
}

volatile std::sig_atomic_t gInterrupt = 0;

extern "C" void onInterrupt(int signal) { gInterrupt = signal; }

// Ctrl-C or a TERM from a job runner ends the render cleanly: the threads
// stop, the partial output is removed. A second one (the handler resets
// itself) ends the process at once.
void installInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

vyrrender::Progress::Style progressStyle(const vyrrender::Options& options) {
  if (options.quiet) return vyrrender::Progress::Style::Off;
  // The plug-in's pass-time lines would break into a bar redrawn in place.
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  return terminal && !options.passTimes ? vyrrender::Progress::Style::Bar : vyrrender::Progress::Style::Lines;
}

// The first pass of --key plate: the clip read once, frames spread over it
// kept, their median the empty background.
std::shared_ptr<vyrrender::CleanPlate> buildPlate(const vyrrender::Options& options,
                                                  const vyrrender::MediaSourceOptions& media, int width, int height,
                                                  std::string* error) {
  auto plate = std::make_shared<vyrrender::CleanPlate>(width, height);
  if (!options.quiet) {
    std::fprintf(stderr, "%s: building the clean plate from up to %d frames spread over '%s'\n", kProgram,
                 plate->capacity(), options.input.c_str());
  }
  std::atomic<int64_t> expected{-1};
  vyrrender::Progress progress(progressStyle(options), [&expected] { return expected.load(); }, stderr,
                               "frames read for the plate");
  int64_t read = 0;
  const bool ok = vyrrender::sampleMediaFrames(
      options.input, media, plate.get(),
      [&](int64_t done, int64_t aim) {
        read = done;
        expected = aim;
        progress.update(done);
      },
      error);
  progress.finish(read);
  if (!ok) return nullptr;
  if (!plate->build()) {
    *error = "--key plate: '" + options.input + "' gave " + std::to_string(plate->samples()) + " frame" +
             (plate->samples() == 1 ? "" : "s") + ", too few for a clean plate (3 at least)";
    return nullptr;
  }
  return plate;
}

std::unique_ptr<vyrrender::FrameSource> openSource(const vyrrender::Options& options, std::string* error) {
  if (options.input.empty()) {
    if (!options.filterGraph.empty() || options.key != vyrrender::Options::Key::None) {
      *error = "--vf and --key work on an --input; the demo clip is keyed already";
      return nullptr;
    }
    return vyrrender::openDemoSource(options.width, options.height, options.fps, options.frames);
  }
  vyrrender::MediaSourceOptions media;
  if (options.sizeGiven) {
    media.width = options.width;
    media.height = options.height;
  }
  if (options.framesGiven) media.maxFrames = options.frames;
  if (options.fpsGiven) media.fps = options.fps;
  media.filterGraph = options.filterGraph;
  std::unique_ptr<vyrrender::FrameSource> source = vyrrender::openMediaSource(options.input, media, error);
  if (source && (source->width() > vyrrender::kMaxSide || source->height() > vyrrender::kMaxSide)) {
    *error = "input '" + options.input + "' is " + std::to_string(source->width()) + "x" +
             std::to_string(source->height()) + ", larger than " + std::to_string(vyrrender::kMaxSide) +
             " on a side; choose a size with --size";
    return nullptr;
  }
  if (!source || options.key != vyrrender::Options::Key::Plate) return source;
  media.plate = buildPlate(options, media, source->width(), source->height(), error);
  if (!media.plate) return nullptr;
  return vyrrender::openMediaSource(options.input, media, error);
}

// Rendering a file onto itself would read frames that are being replaced.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// What a render reads and writes. Opened before any GL work: a typo in a
// file name should not wait for a context and a plug-in.
struct Endpoints {
  std::unique_ptr<vyrrender::FrameSource> source;
  std::unique_ptr<vyrrender::FrameSink> sink;
  vyrrender::PendingOutput sheetFile;  // prepared only with --contact-sheet
};

bool openEndpoints(const vyrrender::Options& options, Endpoints* io, std::string* error) {
  vyrrender::OutputTarget target;
  if (!vyrrender::parseOutputTarget(options.output, &target, error)) return false;
  if (!options.input.empty() && target.kind != vyrrender::OutputKind::PngFrames &&
      sameFile(options.input, target.path)) {
    *error = "--output '" + target.path + "' is the input itself; choose another name";
    return false;
  }
  io->source = openSource(options, error);
  if (!io->source) return false;
  vyrrender::SinkFormat format;
  format.width = io->source->width();
  format.height = io->source->height();
  format.timeBase = io->source->timeBase();
  format.frameRate = io->source->frameRate();
  format.background = options.background;
  if (options.audio && io->source->audioStreams() > 0) {
    if (target.kind == vyrrender::OutputKind::PngFrames) {
      if (!options.quiet) {
        std::fprintf(stderr, "%s: note: PNG frames carry no sound; the audio of '%s' is left out\n", kProgram,
                     options.input.c_str());
      }
    } else {
      format.audioFrom = options.input;
      format.videoStart = [source = io->source.get()] { return source->firstFrameSeconds(); };
    }
  }
  io->sink = vyrrender::openSink(target, format, error);
  if (!io->sink) return false;
  return options.contactSheet.empty() || io->sheetFile.prepare(options.contactSheet, false, error);
}

// Everything a run holds on the GL side, released in the order a host
// releases it: the instance, then the plug-in (code 2 while the host's
// framebuffer is still bound, as the state check expects), then the host's
// own GL objects, and the context last.
struct Session {
  std::unique_ptr<vyrhost::GlContext> context;
  int violations = 0;
  std::string pluginPath;
  std::unique_ptr<vyrhost::Plugin> plugin;
  bool initialised = false;
  std::unique_ptr<vyrhost::Plugin::Instance> instance;
  bool released = true;
  vyrhost::HostFramebuffer target;

  ~Session() { close(); }
  void close() {
    if (instance) {
      released = instance->deinstantiate();
      instance.reset();
    }
    if (plugin && initialised) plugin->deinitialise();
    initialised = false;
    plugin.reset();
    if (target.fbo != 0) vyrhost::deleteHostFramebuffer(target);
    target = {};
  }
};

// The switches the plug-in reads from its environment when it is loaded.
void setEffectSwitches(const vyrrender::Options& options) {
  // The effect's own clock follows host time only with FX_DEMO_CLOCK set;
  // otherwise it runs on the wall clock, and frames rendered faster or slower
  // than real time would animate at the wrong speed and differ between runs.
#if defined(_WIN32)
  if (std::getenv("FX_DEMO_CLOCK") == nullptr) _putenv_s("FX_DEMO_CLOCK", "1");
#else
  ::setenv("FX_DEMO_CLOCK", "1", 0);
#endif

  // The plug-in reads its pass-times switch once, when it is loaded.
  if (options.passTimes) {
#if defined(_WIN32)
    _putenv_s("FX_PASS_TIMES", "1");
#else
    ::setenv("FX_PASS_TIMES", "1", 1);
#endif
  }
}

bool loadPlugin(const vyrrender::Options& options, Session* session, std::string* error) {
  std::string path = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
  if (path.empty()) {
    *error = std::string("no plug-in given and no ") + kPluginFileName + " beside this tool or in " +
             VYR_PLUGIN_DIR_FROM_BIN + "; use --plugin PATH";
    return false;
  }
  // A bare file name means the file here, not one on the library search path.
  std::error_code ec;
  if (path.find('/') == std::string::npos && fs::exists(path, ec)) path = "./" + path;
  session->pluginPath = path;
  session->plugin = vyrhost::Plugin::load(path, error);
  if (!session->plugin) {
    const std::string prefix = "cannot load plug-in '" + path + "'";
    if (error->rfind(prefix, 0) != 0) *error = prefix + ": " + *error;
    return false;
  }
  // Every GL state violation is reported as it happens and fails the run at
  // the end, so one bad call does not hide the frames after it.
  session->plugin->setViolationSink([session](const std::string& where, const std::string& what) {
    ++session->violations;
    std::fprintf(stderr, "%s: GL state violation after %s: %s\n", kProgram, where.c_str(), what.c_str());
  });
  return true;
}

// The host's framebuffer of the render size, bound with the state the
// plug-in must leave behind after every call.
bool bindHostFramebuffer(int width, int height, Session* session, std::string* error) {
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  session->target = vyrhost::createHostFramebuffer(w, h);
  if (session->target.fbo == 0) {
    *error = "cannot create a " + std::to_string(w) + "x" + std::to_string(h) + " framebuffer in " +
             session->context->describe();
    return false;
  }
  vyrhost::HostGlState hostState;
  hostState.drawFramebuffer = session->target.fbo;
  hostState.readFramebuffer = session->target.fbo;
  hostState.viewport[2] = width;
  hostState.viewport[3] = height;
  vyrhost::applyHostGlState(hostState);
  session->plugin->setExpectedState(hostState);
  return true;
}

// A context, the plug-in loaded and initialised, the host's framebuffer bound.
bool startPlugin(const vyrrender::Options& options, int width, int height, Session* session, std::string* error) {
  session->context = vyrhost::GlContext::create(error);
  if (!session->context) {
    *error = "cannot create an OpenGL context: " + *error;
    return false;
  }
  setEffectSwitches(options);
  if (!loadPlugin(options, session, error) || !bindHostFramebuffer(width, height, session, error)) return false;
  session->initialised = session->plugin->initialise();
  if (!session->initialised) {
    *error = "plug-in '" + session->pluginPath + "' refused to initialise (code 34)";
    return false;
  }
  return true;
}

int listParameters(const vyrrender::Options& options) {
  std::string error;
  Session session;
  if (!startPlugin(options, options.width, options.height, &session, &error)) return fail(error);
  std::fputs(vyrrender::describeParameters(session.plugin->parameters()).c_str(), stdout);
  session.close();
  return session.violations ? fail("GL state violations by the plug-in (listed above)") : 0;
}

void warnOpaqueInput(const std::vector<vyrhost::ParameterInfo>& parameters,
                     const std::vector<vyrrender::ResolvedParam>& settings, const std::string& input,
                     bool formatHasAlpha) {
  const std::string warning = vyrrender::opaqueInputWarning(parameters, settings, input, formatHasAlpha);
  if (!warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
}

// The --param settings against the plug-in's own list; warnings as they come.
bool resolveSettings(const vyrrender::Options& options, const std::vector<vyrhost::ParameterInfo>& parameters,
                     std::vector<vyrrender::ResolvedParam>* settings, std::string* error) {
  for (const vyrrender::ParamSetting& setting : options.params) {
    vyrrender::ResolvedParam resolved;
    if (!vyrrender::resolveParameter(parameters, setting, &resolved, error)) return false;
    if (!resolved.warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", kProgram, resolved.warning.c_str());
    settings->push_back(resolved);
  }
  return true;
}

bool instantiate(const std::vector<vyrhost::ParameterInfo>& parameters,
                 const std::vector<vyrrender::ResolvedParam>& settings, int width, int height, Session* session,
                 std::string* error) {
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  session->instance = session->plugin->instantiate(ffgl::Viewport{0, 0, w, h});
  if (!session->instance) {
    *error = "plug-in '" + session->pluginPath + "' failed to instantiate at " + std::to_string(w) + "x" +
             std::to_string(h);
    return false;
  }
  for (const vyrrender::ResolvedParam& s : settings) {
    if (!session->instance->setParameter(s.index, s.value)) {
      *error = "plug-in refused the value of parameter " + parameters[s.index].name;
      return false;
    }
  }
  return true;
}

// Why a finished frame loop is no success, or nothing.
std::string runFailure(const vyrrender::Options& options, const vyrrender::RenderControl& control,
                       const Session& session, const vyrrender::PipelineResult& result) {
  if (control.interrupted()) {
    return std::string("interrupted by ") + (gInterrupt == SIGTERM ? "SIGTERM" : "SIGINT") +
           "; nothing was written";
  }
  if (!control.error().empty()) return control.error();
  if (!session.released) return "plug-in failed to deinstantiate (code 19)";
  if (session.violations > 0) {
    return std::to_string(session.violations) + " GL state violation" + (session.violations == 1 ? "" : "s") +
           " by the plug-in (listed above)";
  }
  if (result.frames == 0) return "input '" + options.input + "' gave no frames";
  return {};
}

// Completes the files under their real names.
bool writeOutputs(const vyrrender::Options& options, const vyrrender::ContactSheet* sheet, Endpoints* io,
                  std::string* error) {
  if (sheet && !sheet->write(io->sheetFile.temporaryPath(), error)) {
    *error = "cannot write the contact sheet '" + options.contactSheet + "': " + *error;
    return false;
  }
  // The video first: a sheet without its video would be misleading.
  if (!io->sink->finish(error)) return false;
  return !sheet || io->sheetFile.commit(error);
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

void printSummary(const vyrrender::Options& options, const vyrrender::ContactSheet* sheet,
                  const vyrrender::FrameSink& sink, const vyrrender::PipelineResult& result, double wall, int width,
                  int height) {
  if (!options.quiet) {
    std::printf("%s: wrote %s\n", kProgram, sink.describe(result.frames).c_str());
    if (sheet) {
      const std::string over = sheet->background().opaque()
                                   ? "over " + vyrrender::describeBackground(sheet->background())
                                   : "with straight alpha, transparent around the picture";
      std::printf("%s: contact sheet of %zu frames (%dx%d) %s in %s\n", kProgram, sheet->chosenFrames().size(),
                  sheet->sheetWidth(), sheet->sheetHeight(), over.c_str(), options.contactSheet.c_str());
    }
  }
  if (options.stats) {
    const double outside = wall - result.pluginSeconds;
    std::printf("%s: stats: %lld frames of %dx%d in %s, %.2f fps; plug-in frame calls (code 17) %s (%.1f%%), "
                "outside them %s (%.1f%%)\n",
                kProgram, static_cast<long long>(result.frames), width, height, secondsText(wall).c_str(),
                wall > 0.0 ? static_cast<double>(result.frames) / wall : 0.0, secondsText(result.pluginSeconds).c_str(),
                wall > 0.0 ? 100.0 * result.pluginSeconds / wall : 0.0, secondsText(outside).c_str(),
                wall > 0.0 ? 100.0 * outside / wall : 0.0);
  }
}

int render(const vyrrender::Options& options) {
  using Clock = std::chrono::steady_clock;
  installInterruptHandlers();
  if (options.listParams) return listParameters(options);
  std::string error;
  Endpoints io;
  if (!openEndpoints(options, &io, &error)) return fail(error);
  vyrrender::FrameSource& source = *io.source;
  const int width = source.width();
  const int height = source.height();

  Session session;
  if (!startPlugin(options, width, height, &session, &error)) return fail(error);
  const std::vector<vyrhost::ParameterInfo> parameters = session.plugin->parameters();
  std::vector<vyrrender::ResolvedParam> settings;
  if (!resolveSettings(options, parameters, &settings, &error)) return fail(error);
  if (!instantiate(parameters, settings, width, height, &session, &error)) return fail(error);

  if (!options.quiet) std::fprintf(stderr, "%s: rendering %s\n", kProgram, source.description().c_str());
  // Settings that need a keyed picture, on an input without alpha: known now
  // from the pixel format, or at the end when every frame turned out opaque.
  const std::string inputName = options.input.empty() ? "the demo clip" : options.input;
  if (!source.hasAlpha()) warnOpaqueInput(parameters, settings, inputName, false);
  std::optional<vyrrender::ContactSheet> sheet;
  if (!options.contactSheet.empty()) {
    sheet.emplace(width, height);
    if (options.backgroundGiven) sheet->setBackground(options.background);
  }
  vyrrender::Progress progress(progressStyle(options), [frames = &source] { return frames->expectedFrames(); });
  vyrrender::PipelineSetup setup;
  setup.instance = session.instance.get();
  setup.target = session.target;
  setup.bpm = options.bpm;
  setup.measure = options.stats;
  setup.progress = &progress;
  setup.sheet = sheet ? &*sheet : nullptr;

  vyrrender::RenderControl control(&gInterrupt);
  const Clock::time_point started = Clock::now();
  const vyrrender::PipelineResult result = vyrrender::runPipeline(setup, source, *io.sink, control);
  progress.finish(result.frames);
  session.close();

  error = runFailure(options, control, session, result);
  if (!error.empty()) return fail(error);
  if (source.hasAlpha() && source.everyFrameOpaque()) warnOpaqueInput(parameters, settings, inputName, true);
  if (!writeOutputs(options, setup.sheet, &io, &error)) return fail(error);
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  printSummary(options, setup.sheet, *io.sink, result, wall, width, height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // FFmpeg's libraries chat about every stream they open; errors are what a
  // user needs, and the tool's own messages name the file and the reason.
  av_log_set_level(AV_LOG_ERROR);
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
  if (options.version) {
    std::printf("%s %s\n", kProgram, VYR_VERSION);
    return 0;
  }
  return render(options);
}
