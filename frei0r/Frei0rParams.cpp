/*
 * Maps effect parameters to and from the two frei0r value forms and builds the text that describes
 * them. Frei0rType settles the form by kind, and the setters hold to it: SetFromDouble refuses
 * whatever is not a Range, SetFromText whatever is not a ParamOption. Nothing is kept between
 * calls; the value lives in the parameter itself.
 */
#include "frei0r/Frei0rParams.h"

#include "frei0r/Frei0rApi.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyrfrei0r {
namespace {

bool SameLabel(const std::string& label, const char* text) {
  if (label.size() != std::strlen(text)) return false;
  for (size_t i = 0; i < label.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can be.
    const auto a = static_cast<unsigned char>(label[i]);
    const auto b = static_cast<unsigned char>(text[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// The whole text as a finite number, blanks around it allowed.
bool ParseNumber(const char* text, double* number) {
  char* end = nullptr;
  *number = std::strtod(text, &end);
  // Nothing was converted, so empty or blank text is refused instead of counting as 0.
  if (end == text) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Trailing characters fail here, as do inf and nan, which strtod itself accepts.
  return *end == '\0' && std::isfinite(*number);
}

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

int Frei0rType(const ffglqs::Param& param) {
  return param.GetKind() == ffglqs::Param::Kind::Option ? F0R_PARAM_STRING : F0R_PARAM_DOUBLE;
}

std::string Explanation(const ffglqs::Param& param) {
  std::string text = param.GetDisplayName();
  if (const auto* option = dynamic_cast<const ffglqs::ParamOption*>(&param)) {
    text += ": ";
    for (size_t i = 0; i < option->GetElementCount(); ++i) {
      if (i > 0) text += ", ";
      text += option->GetLabel(i);
    }
  } else {
    text += ", " + Number(param.GetMin()) + " to " + Number(param.GetMax()) + " over 0..1";
  }
  return text;
}

SetResult SetFromDouble(ffglqs::Param& param, double value) {
  if (param.GetKind() != ffglqs::Param::Kind::Range || !std::isfinite(value))
    return SetResult::Refused;
  // Over a range of 0 to 2, 0.25 stores 0.5, while 1.5 is held to 1, stores 2 and reports Clamped.
  const double clamped = std::clamp(value, 0.0, 1.0);
  const double min = param.GetMin();
  const double max = param.GetMax();
  // The ends come out exactly, so 1 is the maximum to the bit.
  const double scaled = clamped >= 1.0 ? max : min + clamped * (max - min);
  param.SetValue(static_cast<float>(scaled));
  return clamped == value ? SetResult::Stored : SetResult::Clamped;
}

double ToDouble(const ffglqs::Param& param) {
  const double min = param.GetMin();
  const double max = param.GetMax();
  // An empty range would divide by zero; written negated, the test catches a NaN bound too.
  if (!(max > min)) return 0.0;
  return std::clamp((static_cast<double>(param.GetValue()) - min) / (max - min), 0.0, 1.0);
}

SetResult SetFromText(ffglqs::Param& param, const char* text) {
  auto* option = dynamic_cast<ffglqs::ParamOption*>(&param);
  if (option == nullptr || text == nullptr) return SetResult::Refused;
  // Labels are tried before numbers, so an element labelled "2" wins over the number 2.
  for (size_t i = 0; i < option->GetElementCount(); ++i) {
    if (SameLabel(option->GetLabel(i), text)) {
      option->SetValue(option->GetElementValue(i));
      return SetResult::Stored;
    }
  }
  double number = 0.0;
  if (!ParseNumber(text, &number)) return SetResult::Refused;
  option->SetValue(static_cast<float>(number));
  return SetResult::Stored;
}

const std::string& CurrentLabel(const ffglqs::ParamOption& option) {
  return option.GetLabel(static_cast<size_t>(option.GetValue()));
}

}  // namespace vyrfrei0r
