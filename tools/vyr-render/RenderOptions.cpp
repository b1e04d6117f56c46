/*
 * Turns the text of the command line into checked values. parseCommandLine fills an Options, using
 * the strict number, size and rate parsers for values it can judge alone. Settings that need more
 * knowledge stay as text: --param pairs wait for resolveParameter, which needs the plug-in's
 * parameter list, and --output waits for parseOutputTarget, which may look at the disk. The
 * parsers that report failure by returning false build their result in locals and write it out on
 * success, so a refused text leaves the caller's result untouched.
 */
#include "tools/vyr-render/RenderOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace vyrrender {
namespace {

// Plain comparisons do not depend on the locale and accept a negative char, which std::isdigit
// does not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Lower case with "_" read as a blank, so "Blob_Source" and "blob source" meet.
std::string normalised(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 127; hence the cast.
    out += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The length test comes first because the subtraction would wrap around for a text shorter than
  // the tail. Case matters here.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string formatNumber(double v) {
  char buf[32];
  // %g keeps six significant digits and drops trailing zeros, so 0.5 prints as 0.5 and 1000000 as
  // 1e+06.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

// Walks the whole text against the accepted grammar first and lets strtod convert it afterwards,
// because strtod alone would take leading blanks, hex, "inf" and a number followed by other text.
// ".5" and "5." pass; ".", "1e" and "1 " do not.
bool parseStrictNumber(const std::string& text, double* value) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so either side may be missing but not both.
  size_t digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && isDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // make a good number fail.
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parseStrictInt(const std::string& text, long long* value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Catches the empty text as well as a lone sign.
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (!isDigit(text[k])) return false;
  }
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // Digits alone do not bound the value; a number too long for long long ends here instead of
  // being clamped.
  if (errno == ERANGE) return false;
  *value = v;
  return true;
}

// Splits at the first x of either case. In "1x2x3" the second half is "2x3", which parseStrictInt
// refuses.
bool parseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  long long w = 0;
  long long h = 0;
  const std::string ws = text.substr(0, x);
  const std::string hs = text.substr(x + 1);
  // Signs are numbers' business, not sizes'.
  if (ws.empty() || hs.empty() || !isDigit(ws[0]) || !isDigit(hs[0])) return false;
  if (!parseStrictInt(ws, &w) || !parseStrictInt(hs, &h)) return false;
  // The range is checked while the values are still long long, so the later casts to int cannot
  // cut anything off.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

std::string OutputPattern::pathFor(int frame) const {
  std::string number = std::to_string(frame);
  // The width is a minimum, as in printf: with width 4 and zero padding, frame 7 becomes "0007"
  // and frame 12345 keeps its five digits. Numbers are therefore never cut and two frames cannot
  // share a name.
  if (static_cast<int>(number.size()) < width) {
    number.insert(0, static_cast<size_t>(width) - number.size(), zeroPad ? '0' : ' ');
  }
  return prefix + number + suffix;
}

// Takes two forms. Without a percent sign the text is a folder and the file names are supplied
// here; with one it is a pattern, split around its frame number into prefix and suffix for pathFor
// to join again.
bool parseOutput(const std::string& spec, OutputPattern* pattern, std::string* error) {
  if (spec.empty()) {
    *error = "--output is empty";
    return false;
  }
  OutputPattern out;
  if (spec.find('%') == std::string::npos) {
    // A single file name would otherwise be taken for a folder called, say, "still.png".
    if (endsWith(spec, ".png") || endsWith(spec, ".PNG")) {
      *error = "--output '" + spec + "' names one PNG file; give a folder or a pattern with a frame number such as frame_%04d.png";
      return false;
    }
    out.folder = spec;
    // The path operator adds a separator where one is needed, so "out" and "out/" lead to the same
    // files.
    out.prefix = (std::filesystem::path(spec) / "frame_").string();
    out.suffix = ".png";
    out.width = 4;
    out.zeroPad = true;
    *pattern = out;
    return true;
  }
  // A pattern: literal text, "%%", and exactly one frame number.
  std::string literal;
  bool haveNumber = false;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] != '%') {
      literal += spec[i];
      continue;
    }
    if (i + 1 < spec.size() && spec[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool zero = false;
    // The first 0 is the padding flag and not part of the width: "%04d" gives zero padding and
    // width 4, "%4d" blanks and width 4.
    if (j < spec.size() && spec[j] == '0') zero = true, ++j;
    // The loop below stops once the width reaches 100, so a long run of digits cannot overflow the
    // int. "%1000d" stops at 100 with a 0 still ahead, which the next test refuses.
    int width = 0;
    while (j < spec.size() && isDigit(spec[j]) && width < 100) width = width * 10 + (spec[j++] - '0');
    // One test covers a pattern that ends too early, a conversion other than d, a second frame
    // number and a width above 32.
    if (j >= spec.size() || spec[j] != 'd' || haveNumber || width > 32) {
      *error = "--output pattern '" + spec + "' must hold exactly one frame number (%d, %4d or %04d); write %% for a percent sign";
      return false;
    }
    haveNumber = true;
    out.prefix = literal;
    out.width = width;
    out.zeroPad = zero;
    // The text gathered so far is now the prefix; what the loop collects from here on becomes the
    // suffix.
    literal.clear();
    // Leaves i on the 'd', and the loop's own increment steps past it.
    i = j;
  }
  if (!haveNumber) {
    *error = "--output pattern '" + spec + "' has no frame number (%d, %4d or %04d)";
    return false;
  }
  out.suffix = literal;
  // Looks at the suffix alone, so the ending has to come after the frame number.
  if (!endsWith(out.suffix, ".png") && !endsWith(out.suffix, ".PNG")) {
    *error = "--output pattern '" + spec + "' must end in .png";
    return false;
  }
  // For "shots/a/frame_%04d.png" the prefix is "shots/a/frame_" and the folder "shots/a".
  out.folder = std::filesystem::path(out.prefix).parent_path().string();
  // A pattern with no folder part writes to the current directory, which needs a name of its own
  // for code that checks the folder.
  if (out.folder.empty()) out.folder = ".";
  *pattern = out;
  return true;
}

namespace {

std::string lowerExtension(const std::string& spec) {
  // The result includes the dot and is empty when the name has no extension: "clip.MOV" gives
  // ".mov".
  std::string ext = std::filesystem::path(spec).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// Checks the video endings first, so a name such as "take_%d.mp4" is one video file whose percent
// sign is plain text. What is left goes to parseOutput, unless its extension is unknown.
bool parseOutputTarget(const std::string& spec, OutputTarget* target, std::string* error) {
  OutputTarget out;
  const std::string ext = lowerExtension(spec);
  if (ext == ".mp4" || ext == ".mov" || ext == ".webm") {
    out.kind = ext == ".mp4" ? OutputKind::Mp4 : ext == ".mov" ? OutputKind::Mov : OutputKind::Webm;
    out.path = spec;
    *target = out;
    return true;
  }
  std::error_code ec;
  // A text with a percent sign skips the extension test, so that "frame_%04d" is judged by
  // parseOutput, whose messages explain patterns.
  const bool pngLike = ext == ".png" || spec.find('%') != std::string::npos;
  // An existing folder called "v1.2" has the extension ".2" and must still pass. The error_code
  // form reports a path that does not exist as false instead of throwing.
  if (!pngLike && !ext.empty() && !std::filesystem::is_directory(spec, ec)) {
    *error = "--output '" + spec + "': unknown output type '" + ext +
             "'; give a file ending in .mp4 (H.264), .mov (ProRes 4444 with alpha) or .webm (VP9 with alpha), "
             "a folder, or a PNG pattern such as frame_%04d.png";
    return false;
  }
  if (!parseOutput(spec, &out.frames, error)) return false;
  *target = out;
  return true;
}

const char* describeOutputKind(OutputKind kind) {
  switch (kind) {
    case OutputKind::Mp4: return "H.264 video";
    case OutputKind::Mov: return "ProRes 4444 video with alpha";
    case OutputKind::Webm: return "VP9 video with alpha";
    // Leaves the switch for the return below, which gives the function a result on every path.
    case OutputKind::PngFrames: break;
  }
  return "PNG frames with alpha";
}

// The defaults in this text are typed out and not read from Options, so a change to the output
// folder, the 60 frames, 1280x720, 30 fps or 120 bpm there has to be repeated here.
std::string usageText(const std::string& program) {
  std::ostringstream s;
  s << "Usage: " << program << " [options]\n"
    << "Renders a video (or the built-in demo clip: a keyed performer walking and stopping)\n"
    << "through an FFGL 2 effect, frame for frame, and writes a video or PNG frames.\n\n"
    << "Options:\n"
    << "  --input FILE         any video or image sequence FFmpeg reads (clip.mov, shot_%04d.png);\n"
    << "                       without it, the built-in demo clip\n"
    << "  --output PATH        by its ending: .mp4 (H.264, over black), .mov (ProRes 4444 with\n"
    << "                       alpha), .webm (VP9 with alpha), a pattern with %d, %4d or %04d\n"
    << "                       ending in .png, or a folder (frames frame_0000.png ...) (default: out)\n"
    << "  --vf GRAPH           an FFmpeg filter graph applied to the input before the effect,\n"
    << "                       e.g. chromakey=0x3A9A4A:0.1:0.05 for a green screen, lumakey,\n"
    << "                       crop, scale, fps, eq; its alpha is the performer\n"
    << "  --key plate          key a static-camera clip against its empty background (the\n"
    << "                       per-pixel median of frames spread over the clip): whatever\n"
    << "                       moves becomes the performer\n"
    << "  --no-audio           leave the input's audio out (default: video outputs keep it)\n"
    << "  --contact-sheet FILE.png  also write a grid of evenly spaced output frames\n"
    << "  --background B       transparent, black, checker or #RRGGBB: what the output frames\n"
    << "                       and the contact sheet are shown over (default: frames keep\n"
    << "                       their alpha, .mp4 is over black; the sheet is over black)\n"
    << "  --plugin PATH        plug-in file (default: the one built with this tool, or the one\n"
    << "                       next to the executable)\n"
    << "  --param NAME=VALUE   set a parameter by name or display name (case-insensitive, _ or\n"
    << "                       blank); option parameters take a label or the option's value.\n"
    << "                       Repeatable, e.g. --param \"Blob Source=Motion\" --param Dim=0.5\n"
    << "  --frames N           number of frames (demo: default 60; input: at most N, default all)\n"
    << "  --size WxH           frame size (demo: default 1280x720; input: scaled to it, default\n"
    << "                       the input's size)\n"
    << "  --fps F              frames per second of the demo clip or of an image sequence\n"
    << "                       (default 30 and 25); a video's own timestamps are kept\n"
    << "  --bpm B              tempo for the beat information, 4 beats a bar (default 120)\n"
    << "  --list-params        print the plug-in's parameters and exit\n"
    << "  --quiet              no progress and no summary, only errors\n"
    << "  --stats              print the time spent in the plug-in's frame calls and outside them\n"
    << "  --pass-times         have the plug-in print its GPU time per frame stage (stab, fields,\n"
    << "                       hist, pre, state, main, blit, debris), averaged over every 30\n"
    << "                       frames, to standard error; each frame waits for its timings, so\n"
    << "                       the run is slower (the same as FX_PASS_TIMES=1 in a host)\n"
    << "  --help               print this and exit\n"
    << "  --version            print the version and exit\n";
  return s.str();
}

namespace {

// --fps and --bpm: a number above 0 and up to 1000.
bool parseRate(const std::string& option, const std::string& text, double* value, std::string* error) {
  double v = 0.0;
  // parseStrictNumber has already ruled out NaN and infinity, so the two comparisons settle the
  // range.
  if (!parseStrictNumber(text, &v) || v <= 0.0 || v > 1000.0) {
    *error = "bad " + option + " '" + text + "': expected a number above 0 and up to 1000";
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

// Reads the arguments from left to right and stops at the first bad one. --help and --version only
// set a flag, so a mistake after them is still reported. When an option is repeated the last value
// counts, except for --param, whose settings add up.
bool parseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
  Options out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool haveValue = false;
    const size_t eq = arg.find('=');
    // Splits at the first '=' only, so "--param=Dim=0.5" gives the option "--param" and the value
    // "Dim=0.5". Short forms such as -i are not split and take their value from the next argument.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      haveValue = true;
    }
    // Yields the text after '=' if there was one, and otherwise uses up the next argument by
    // moving i, so it may be called once per option at most. The next argument is taken as it is,
    // even when it begins with a dash.
    auto takeValue = [&]() -> bool {
      if (haveValue) return true;
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    // A value that may not be empty: "--plugin needs a path".
    auto takeText = [&](const char* what) -> bool {
      if (!takeValue()) return false;
      // "--plugin=" does have a value as far as takeValue is concerned, an empty one, so it is
      // caught here.
      if (value.empty()) {
        *error = arg + " needs " + what;
        return false;
      }
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--list-params") {
      out.listParams = true;
    } else if (arg == "--quiet" || arg == "-q") {
      out.quiet = true;
    } else if (arg == "--stats") {
      out.stats = true;
    } else if (arg == "--pass-times") {
      out.passTimes = true;
    } else if (arg == "--input" || arg == "-i") {
      if (!takeText("a file")) return false;
      out.input = value;
    } else if (arg == "--no-audio") {
      out.audio = false;
    } else if (arg == "--vf") {
      if (!takeText("a filter graph")) return false;
      out.filterGraph = value;
    } else if (arg == "--key") {
      if (!takeValue()) return false;
      if (value == "plate") {
        out.key = Options::Key::Plate;
      } else if (value == "none") {
        out.key = Options::Key::None;
      } else {
        *error = "bad --key '" + value + "': expected plate (or none)";
        return false;
      }
    } else if (arg == "--contact-sheet") {
      if (!takeValue()) return false;
      const std::string ext = lowerExtension(value);
      if (ext != ".png") {
        *error = "bad --contact-sheet '" + value + "': expected a file name ending in .png";
        return false;
      }
      out.contactSheet = value;
    } else if (arg == "--background") {
      // The order matters: if takeValue fails, its message stands and the value is not parsed.
      if (!takeValue() || !parseBackground(value, &out.background, error)) return false;
      out.backgroundGiven = true;
    } else if (arg == "--bpm") {
      if (!takeValue() || !parseRate(arg, value, &out.bpm, error)) return false;
    } else if (arg == "--plugin") {
      if (!takeText("a path")) return false;
      out.pluginPath = value;
    } else if (arg == "--frames") {
      if (!takeValue()) return false;
      long long n = 0;
      // Checked as long long, so a count too big for int is refused before the cast below.
      if (!parseStrictInt(value, &n) || n < 1 || n > kMaxFrames) {
        *error = "bad --frames '" + value + "': expected a whole number from 1 to " + std::to_string(kMaxFrames);
        return false;
      }
      out.frames = static_cast<int>(n);
      // The flag tells a typed 60 from the default 60, since the default applies to the demo clip
      // and not to an input.
      out.framesGiven = true;
    } else if (arg == "--size") {
      if (!takeValue()) return false;
      if (!parseSize(value, &out.width, &out.height)) {
        *error = "bad --size '" + value + "': expected WxH with both sides from 1 to " + std::to_string(kMaxSide) +
                 ", e.g. 1280x720";
        return false;
      }
      out.sizeGiven = true;
    } else if (arg == "--fps") {
      if (!takeValue() || !parseRate(arg, value, &out.fps, error)) return false;
      out.fpsGiven = true;
    } else if (arg == "--param") {
      if (!takeValue()) return false;
      const size_t sep = value.find('=');
      // The name must not be empty, but the value may be: "NAME=" passes here and is left for
      // resolveParameter to judge.
      if (sep == std::string::npos || sep == 0) {
        *error = "bad --param '" + value + "': expected NAME=VALUE";
        return false;
      }
      // Split at the first '=', so a value may itself contain one. The order typed is kept.
      out.params.push_back({value.substr(0, sep), value.substr(sep + 1)});
    } else if (arg == "--output") {
      if (!takeValue()) return false;
      // Stored without a check; parseOutput is what refuses an empty text.
      out.output = value;
    } else {
      *error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
      return false;
    }
  }
  *options = out;
  return true;
}

// Finds the parameter first and then reads the value according to its type. Names are compared in
// normalised form, and the first match in the plug-in's order wins if two parameters share a name.
bool resolveParameter(const std::vector<vyrhost::ParameterInfo>& parameters, const ParamSetting& setting,
                      ResolvedParam* resolved, std::string* error) {
  const std::string key = normalised(setting.name);
  const vyrhost::ParameterInfo* found = nullptr;
  for (const vyrhost::ParameterInfo& p : parameters) {
    // Without the test for an empty display name, an empty setting name would match a parameter
    // that has none.
    if (normalised(p.name) == key || (!p.displayName.empty() && normalised(p.displayName) == key)) {
      found = &p;
      break;
    }
  }
  if (found == nullptr) {
    *error = "unknown parameter '" + setting.name + "' (--list-params shows the plug-in's parameters)";
    return false;
  }
  if (found->type == ffgl::kTypeText || found->type == ffgl::kTypeFile) {
    *error = "parameter " + found->name + " takes a text; only numbers and options can be set";
    return false;
  }
  ResolvedParam out;
  out.index = found->index;
  const std::string& text = setting.value;
  if (found->type == ffgl::kTypeOption) {
    // Labels are tried before numbers. If an option has the labels "1" and "2" with the values 0
    // and 1, the text "1" picks the first label and so sets 0.
    const std::string label = normalised(text);
    for (size_t k = 0; k < found->optionLabels.size(); ++k) {
      if (normalised(found->optionLabels[k]) == label) {
        // A label without a declared value stands for its position in the list.
        out.value = k < found->optionValues.size() ? found->optionValues[k] : static_cast<float>(k);
        *resolved = out;
        return true;
      }
    }
    double v = 0.0;
    if (parseStrictNumber(text, &v)) {
      for (float optionValue : found->optionValues) {
        // An exact comparison, made in double: a whole number such as "2" meets an option value of
        // 2 exactly, and a number between two options matches neither.
        if (static_cast<double>(optionValue) == v) {
          out.value = optionValue;
          *resolved = out;
          return true;
        }
      }
    }
    std::string labels;
    for (size_t k = 0; k < found->optionLabels.size(); ++k) {
      labels += (k ? ", \"" : "\"") + found->optionLabels[k] + "\"";
    }
    *error = "bad value '" + text + "' for " + found->name + ": expected one of " + labels +
             " or the option's number";
    return false;
  }
  double v = 0.0;
  // The limit lies a little below the largest float, about 3.4e38, so the cast below gives a
  // finite number.
  if (!parseStrictNumber(text, &v) || std::abs(v) > 3.0e38) {
    *error = "bad value '" + text + "' for " + found->name + ": expected a number";
    return false;
  }
  out.value = static_cast<float>(v);
  // Compares the float and not the typed double. A typed 0.1 is slightly smaller as a double than
  // as a float, and would seem to fall below a minimum of 0.1. A value outside the range only sets
  // a warning; the call still succeeds.
  if (out.value < found->min || out.value > found->max) {
    out.warning = found->name + " = " + formatNumber(v) + " is outside its range " + formatNumber(found->min) +
                  " .. " + formatNumber(found->max) + "; passed on as it is";
  }
  *resolved = out;
  return true;
}

std::string describeParameters(const std::vector<vyrhost::ParameterInfo>& parameters) {
  std::ostringstream s;
  for (const vyrhost::ParameterInfo& p : parameters) {
    s << p.index << "  " << p.name;
    // The display name is left out when it would only repeat the name.
    if (!p.displayName.empty() && p.displayName != p.name) s << " (\"" << p.displayName << "\")";
    if (p.type == ffgl::kTypeOption) {
      s << "  option, default " << formatNumber(p.defaultValue) << ":";
      for (size_t k = 0; k < p.optionLabels.size(); ++k) {
        // Uses the same fallback to the position as resolveParameter, so the number printed beside
        // a label is the value that label sets.
        const double value = k < p.optionValues.size() ? p.optionValues[k] : static_cast<double>(k);
        s << (k ? ", " : " ") << formatNumber(value) << " \"" << p.optionLabels[k] << "\"";
      }
    } else if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
      s << (p.type == ffgl::kTypeText ? "  text" : "  file name");
    } else {
      // A standard parameter is the usual slider; other numeric kinds
      // (another plug-in's) say what they are.
      s << "  " << (p.type == ffgl::kTypeBoolean ? "boolean " : p.type == ffgl::kTypeEvent ? "event "
                    : p.type == ffgl::kTypeInteger                                      ? "integer "
                    : p.type == ffgl::kTypeStandard ? "" : "type " + std::to_string(p.type) + " ")
        << formatNumber(p.min) << " .. " << formatNumber(p.max) << ", default " << formatNumber(p.defaultValue);
    }
    s << "\n";
  }
  return s.str();
}

}  // namespace vyrrender
