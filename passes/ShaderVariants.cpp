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

// A pass text with one of its constants set otherwise: the variant a
// second program compiles. A text without the constant fails to compile
// rather than be the other variant.
std::string WithConstant(const char* text, const std::string& constant, const std::string& value) {
  std::string t = text;
  const std::string declaration = constant + " = ";
  const size_t at = t.find(declaration);
  const size_t end = at == std::string::npos ? at : t.find(';', at);
  if (end == std::string::npos)
    return "#version 410 core\n#error the pass text has no " + constant + "\n";
  t.replace(at + declaration.size(), end - at - declaration.size(), value);
  return t;
}

// kStabiliseFS for a target smaller than the input.
const std::string& StabiliseScaledText() {
  static const std::string text =
      WithConstant(kStabiliseFS, "const bool kScaledInput", "true");
  return text;
}

// kMaskFS that writes the motion field too.
const std::string& MaskMotionText() {
  static const std::string text = WithConstant(kMaskFS, "const bool kWithMotion", "true");
  return text;
}

// kBlurFS that smooths the field after its (vertical) pass.
const std::string& BlurSmoothText() {
  static const std::string text = WithConstant(kBlurFS, "const bool kSmoothAfter", "true");
  return text;
}

}  // namespace

const char* const kInertiaReduceFS = StageText(0).c_str();
const char* const kInertiaBlurXFS = StageText(1).c_str();
const char* const kInertiaBlurYFS = StageText(2).c_str();
const char* const kInertiaFinishFS = StageText(3).c_str();
const char* const kStabiliseScaledFS = StabiliseScaledText().c_str();
const char* const kMaskMotionFS = MaskMotionText().c_str();
const char* const kBlurSmoothFS = BlurSmoothText().c_str();

}  // namespace vyrfx
