// The command line of vyr-render and the pieces of it that need checking:
// sizes, numbers, the output pattern and parameter settings by name or label.
// Plain C++ with no GL, so the tests can run it on the CPU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tools/vyr-render/Background.h"

namespace vyrrender {

// One --param NAME=VALUE as typed; resolved against the plug-in's list later.
struct ParamSetting {
  std::string name;
  std::string value;
};

struct Options {
  std::string pluginPath;  // empty: the plug-in built with the tool
  std::string input;       // empty: the built-in demo clip
  int frames = 60;         // with an input: at most this many, when given
  int width = 1280;        // with an input: its own size unless given
  int height = 720;
  double fps = 30.0;       // the demo's rate, or an image sequence's
  double bpm = 120.0;
  std::vector<ParamSetting> params;
  std::string output = "out";
  std::string contactSheet;  // empty: none
  std::string filterGraph;   // --vf: empty for none
  // --key: how an opaque input gets its alpha before the plug-in.
  enum class Key { None, Plate };
  Key key = Key::None;
  bool audio = true;         // --no-audio clears it
  // --background: what the output frames and the contact sheet are shown
  // over. Not given: frames keep their alpha, the sheet is over black.
  Background background;
  bool backgroundGiven = false;
  bool framesGiven = false;
  bool sizeGiven = false;
  bool fpsGiven = false;
  bool help = false;
  bool version = false;
  bool listParams = false;
  bool quiet = false;
  bool stats = false;
  bool passTimes = false;
};

constexpr int kMaxFrames = 1000000;
// Larger than any host output, and small enough that a frame's buffers fit in
// memory and in the GL implementation's largest texture.
constexpr int kMaxSide = 8192;

// Fills `options` from the arguments (argv[0] is the program). False with a
// message naming the option on a bad command line.
bool parseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);

std::string usageText(const std::string& program);

// "WxH" with both sides 1..kMaxSide; nothing else around it.
bool parseSize(const std::string& text, int* width, int* height);
// A decimal number and nothing else: optional sign, digits, optional fraction
// and exponent. No blanks, no hex, no inf/nan.
bool parseStrictNumber(const std::string& text, double* value);
// A decimal integer and nothing else.
bool parseStrictInt(const std::string& text, long long* value);

// Where frame i goes: a folder (frame_0000.png …) or a pattern with one
// %d / %Nd / %0Nd ending in ".png" ("%%" stands for a percent sign).
struct OutputPattern {
  std::string folder;  // the folder that must exist before writing
  std::string prefix;
  std::string suffix;
  int width = 0;
  bool zeroPad = false;
  std::string pathFor(int frame) const;
};
bool parseOutput(const std::string& spec, OutputPattern* pattern, std::string* error);

// What --output names, by its ending: a video file or PNG frames.
enum class OutputKind { PngFrames, Mp4, Mov, Webm };
struct OutputTarget {
  OutputKind kind = OutputKind::PngFrames;
  std::string path;       // the video file
  OutputPattern frames;   // PngFrames only
};
// ".mp4", ".mov" and ".webm" (any case) are video files; anything else goes
// to parseOutput. A name with another extension is refused unless it is an
// existing folder, so that "take.avi" is not quietly made a folder.
bool parseOutputTarget(const std::string& spec, OutputTarget* target, std::string* error);
const char* describeOutputKind(OutputKind kind);

// A parameter setting resolved against the plug-in's parameters.
struct ResolvedParam {
  uint32_t index = 0;
  float value = 0.f;
  std::string warning;  // non-empty for a value outside the declared range
};

// Finds the parameter by name or display name (case and "_" versus " " do not
// matter) and reads the value: a label or an option's value for an option
// parameter, a number otherwise. False with a message naming the problem.
bool resolveParameter(const std::vector<vyrhost::ParameterInfo>& parameters, const ParamSetting& setting,
                      ResolvedParam* resolved, std::string* error);

// One line per parameter, for --list-params.
std::string describeParameters(const std::vector<vyrhost::ParameterInfo>& parameters);

}  // namespace vyrrender
