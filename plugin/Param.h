// Host-visible parameters of an effect: a ranged float or an option list.
// The name doubles as the GLSL uniform name; the display name is what hosts show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffglqs {

class Param {
 public:
  enum class Kind : uint32_t { Range = 10, Option = 11 };

  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& GetName() const { return name_; }
  const std::string& GetDisplayName() const { return displayName_; }
  void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
  Kind GetKind() const { return kind_; }
  float GetDefault() const { return default_; }
  float GetValue() const { return value_; }
  // Stores what the host sent; an option maps it to a valid index first.
  virtual void SetValue(float value) { value_ = value; }
  virtual float GetMin() const = 0;
  virtual float GetMax() const = 0;

 protected:
  Param(std::string name, Kind kind, float defaultValue);
  float value_;

 private:
  std::string name_;
  std::string displayName_;
  Kind kind_;
  float default_;
};

class ParamRange : public Param {
 public:
  ParamRange(std::string name, float defaultValue, float min, float max);
  float GetMin() const override { return min_; }
  float GetMax() const override { return max_; }

 private:
  float min_;
  float max_;
};

class ParamOption : public Param {
 public:
  ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex);
  float GetMin() const override { return 0.f; }
  float GetMax() const override;
  // Any value that selects no element (out of the list, NaN) selects element 0.
  void SetValue(float value) override;

  size_t GetElementCount() const { return labels_.size(); }
  const std::string& GetLabel(size_t element) const { return labels_[element]; }
  float GetElementValue(size_t element) const { return elementValues_[element]; }
  void SetElementValue(size_t element, float value) { elementValues_[element] = value; }

 private:
  std::vector<std::string> labels_;
  std::vector<float> elementValues_;
};

}  // namespace ffglqs
