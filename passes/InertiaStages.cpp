#include <array>
#include <string>

#include "passes/PassShaders.h"

namespace vyrfx {
namespace {

// kInertiaFS with its `stage` uniform made a constant: the compiler then
// drops the other stages' code, which a software renderer would otherwise
// run, masked, for every texel of every stage.
std::string WithStage(int stage) {
  std::string text = kInertiaFS;
  const std::string uniform = "uniform float stage;";
  const size_t at = text.find(uniform);
  // A text without the uniform cannot be made into a stage; it fails to
  // compile rather than run every stage at once.
  if (at == std::string::npos) return "#version 410 core\n#error the inertia text has no stage\n";
  text.replace(at, uniform.size(), "const float stage = " + std::to_string(stage) + ".0;");
  return text;
}

const std::string& StageText(int stage) {
  static const std::array<std::string, 4> texts = {WithStage(0), WithStage(1), WithStage(2),
                                                   WithStage(3)};
  return texts[static_cast<size_t>(stage)];
}

// kStabiliseFS for a target smaller than the input.
const std::string& StabiliseScaledText() {
  static const std::string text = [] {
    std::string t = kStabiliseFS;
    const std::string constant = "const bool kScaledInput = false;";
    const size_t at = t.find(constant);
    if (at == std::string::npos)
      return std::string("#version 410 core\n#error the stabilise text has no kScaledInput\n");
    t.replace(at, constant.size(), "const bool kScaledInput = true;");
    return t;
  }();
  return text;
}

}  // namespace

const char* const kInertiaReduceFS = StageText(0).c_str();
const char* const kInertiaBlurXFS = StageText(1).c_str();
const char* const kInertiaBlurYFS = StageText(2).c_str();
const char* const kInertiaFinishFS = StageText(3).c_str();
const char* const kStabiliseScaledFS = StabiliseScaledText().c_str();

}  // namespace vyrfx
