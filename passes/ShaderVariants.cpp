#include <array>
#include <string>

#include "passes/PassShaders.h"
#include "passes/Passes.h"
#include "plugin/GlslDefines.h"

namespace vyrfx {
namespace {

// A pass text with one declaration replaced: the variant that a program of
// its own compiles, with a value the compiler knows, so that it drops the
// code the variant does not run (a software renderer would run it, masked,
// for every texel). A text without the declaration fails to compile rather
// than be another variant.
std::string Replaced(const char* text, const std::string& declaration,
                     const std::string& replacement) {
  std::string t = text;
  const size_t at = t.find(declaration);
  if (at == std::string::npos)
    return "#version 410 core\n#error the pass text has no " + declaration + "\n";
  t.replace(at, declaration.size(), replacement);
  return t;
}

// The inertia texts' constants that the C++ side shares (passes/Passes.h).
std::string WithInertiaPrelude(const std::string& text) {
  return ffglqs::WithPrelude(text, ffglqs::GlslDefine("INERTIA_CAP", kInertiaShiftLimit) +
                                       ffglqs::GlslDefine("INERTIA_PEAK", kInertiaPeak) +
                                       ffglqs::GlslDefine("INERTIA_FLAT", kInertiaFlat) +
                                       ffglqs::GlslDefine("INERTIA_RAMP_SLOPE", kInertiaRampSlope));
}

// kInertiaFS with its `stage` uniform made a constant.
const std::string& StageText(int stage) {
  static const std::array<std::string, 3> texts = [] {
    std::array<std::string, 3> all;
    for (int k = 0; k < 3; ++k)
      all[static_cast<size_t>(k)] = WithInertiaPrelude(Replaced(
          kInertiaFS, "uniform float stage;", "const float stage = " + std::to_string(k) + ".0;"));
    return all;
  }();
  return texts[static_cast<size_t>(stage)];
}

// The reduction that also writes the figure's mean into the grid's corners.
const std::string& ReduceFigureText() {
  static const std::string text =
      Replaced(StageText(0).c_str(), "const bool kFigure = false;", "const bool kFigure = true;");
  return text;
}

// kStabiliseFS for a target smaller than the input.
const std::string& StabiliseScaledText() {
  static const std::string text =
      Replaced(kStabiliseFS, "const bool kScaledInput = false;", "const bool kScaledInput = true;");
  return text;
}

// kMaskFS that writes the motion field too.
const std::string& MaskMotionText() {
  static const std::string text =
      Replaced(kMaskFS, "const bool kWithMotion = false;", "const bool kWithMotion = true;");
  return text;
}

// kBlurFS that smooths the field after its (vertical) pass.
const std::string& BlurSmoothText() {
  static const std::string text =
      Replaced(kBlurFS, "const bool kSmoothAfter = false;", "const bool kSmoothAfter = true;");
  return text;
}

// kInertiaLimitFS taking `taps` taps either side.
const std::string& LimitText(int taps) {
  static const std::array<std::string, kInertiaLimitVariants> texts = [] {
    std::array<std::string, kInertiaLimitVariants> all;
    for (int k = 0; k < kInertiaLimitVariants; ++k)
      all[static_cast<size_t>(k)] = WithInertiaPrelude(
          Replaced(kInertiaLimitFS, "const int kReach = 7;",
                   "const int kReach = " + std::to_string(kInertiaLimitFewestTaps + k) + ";"));
    return all;
  }();
  return texts[static_cast<size_t>(taps - kInertiaLimitFewestTaps)];
}

// kInertiaLimitFS finishing an axis as `finish` says, with its taps a uniform.
std::string LimitFinishText(int finish) {
  return WithInertiaPrelude(
      Replaced(Replaced(kInertiaLimitFS, "const int kReach = 7;",
                        "uniform int taps;\n#define kReach taps")
                   .c_str(),
               "const int kFinish = 0;", "const int kFinish = " + std::to_string(finish) + ";"));
}

const std::string& LimitSignedText() {
  static const std::string text = LimitFinishText(1);
  return text;
}

const std::string& LimitFinalText() {
  static const std::string text = LimitFinishText(2);
  return text;
}

}  // namespace

const char* const kInertiaLimitSignedFS = LimitSignedText().c_str();
const char* const kInertiaLimitFinalFS = LimitFinalText().c_str();
const char* const kInertiaLimitTapsFS[kInertiaLimitVariants] = {
    LimitText(3).c_str(), LimitText(4).c_str(), LimitText(5).c_str(), LimitText(6).c_str(),
    LimitText(7).c_str()};
static_assert(kInertiaLimitFewestTaps == 3 && kInertiaLimitVariants == 5,
              "kInertiaLimitTapsFS lists every variant");
const char* const kInertiaReduceFS = StageText(0).c_str();
const char* const kInertiaReduceFigureFS = ReduceFigureText().c_str();
const char* const kInertiaBlurXFS = StageText(1).c_str();
const char* const kInertiaBlurYFS = StageText(2).c_str();
const char* const kStabiliseScaledFS = StabiliseScaledText().c_str();
const char* const kMaskMotionFS = MaskMotionText().c_str();
const char* const kBlurSmoothFS = BlurSmoothText().c_str();

}  // namespace vyrfx
