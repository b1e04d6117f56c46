/*
 * Builds the option's label list and turns the option's float value into a row inside
 * kDebrisMaterials.
 */
#include "debris/DebrisPresets.h"

#include <algorithm>
#include <cmath>

namespace vyrfx {

std::vector<std::string> DebrisMaterialOptionLabels() {
  std::vector<std::string> labels = {"None", "Auto"};
  for (const DebrisMaterial& material : kDebrisMaterials) labels.emplace_back(material.label);
  return labels;
}

DebrisChoice ChooseDebris(float material, float amount, int32_t autoPreset) {
  DebrisChoice choice;
  // Option values arrive as floats; the nearest label counts.
  const float index = std::isfinite(material) ? std::round(material) : 0.f;
  // The negated comparison also turns away an amount that is not a number.
  if (!(index >= 1.f) || !(amount > 0.001f)) return choice;
  choice.on = true;
  // With ten rows this is 2 + 10 - 1 = 11; capping before the cast keeps huge values within int.
  constexpr float kLastOption = static_cast<float>(kFirstMaterialOption + kDebrisPresetCount - 1);
  const int row = index < 1.5f ? autoPreset
                               : static_cast<int>(std::min(index, kLastOption)) - kFirstMaterialOption;
  // autoPreset comes in unchecked, so it is clamped here.
  choice.row = std::clamp(row, 0, kDebrisPresetCount - 1);
  return choice;
}

}  // namespace vyrfx
