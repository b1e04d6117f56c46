#include "plugin/Param.h"

#include <cmath>

namespace ffglqs {

Param::Param(std::string name, Kind kind, float defaultValue)
    : value_(defaultValue), name_(std::move(name)), kind_(kind), default_(defaultValue) {
  displayName_ = name_;
}

ParamRange::ParamRange(std::string name, float defaultValue, float min, float max)
    : Param(std::move(name), Kind::Range, defaultValue), min_(min), max_(max) {}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex)
    : Param(std::move(name), Kind::Option, static_cast<float>(defaultIndex)),
      labels_(std::move(labels)) {
  elementValues_.reserve(labels_.size());
  for (size_t i = 0; i < labels_.size(); ++i) elementValues_.push_back(static_cast<float>(i));
  if (defaultIndex >= labels_.size()) value_ = 0.f;
}

float ParamOption::GetMax() const {
  return labels_.empty() ? 0.f : static_cast<float>(labels_.size() - 1);
}

void ParamOption::SetValue(float value) {
  // Hosts send an element's value; normally that is its index, but a host may
  // have changed element values, so an exact match wins over the index.
  for (size_t i = 0; i < elementValues_.size(); ++i) {
    if (elementValues_[i] == value) {
      value_ = static_cast<float>(i);
      return;
    }
  }
  if (!std::isfinite(value)) {
    value_ = 0.f;
    return;
  }
  const float index = std::round(value);
  value_ = (index >= 0.f && index < static_cast<float>(labels_.size())) ? index : 0.f;
}

}  // namespace ffglqs
