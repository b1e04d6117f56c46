// The effect's parameters as frei0r shows them. frei0r has doubles in 0..1
// and strings: a range parameter is a double that spans its range (0 is the
// minimum, 1 the maximum), an option parameter a string holding its label.
// Names are the host names of the FFGL module (`Blob_Source`), in its order.
#pragma once

#include <string>

#include "plugin/Param.h"

namespace vyrfrei0r {

// F0R_PARAM_DOUBLE for a range, F0R_PARAM_STRING for an option.
int Frei0rType(const ffglqs::Param& param);

// What a host shows beside the name: the display name and, for a range, its
// own span; for an option, the labels it takes.
std::string Explanation(const ffglqs::Param& param);

enum class SetResult { Stored, Clamped, Refused };

// A range parameter from a frei0r double. A value outside 0..1 is clamped
// into it; one that is no number is refused and the parameter keeps its value.
SetResult SetFromDouble(ffglqs::Param& param, double value);

// The parameter's value as a frei0r double: 0..1 over its range.
double ToDouble(const ffglqs::Param& param);

// An option from its label (in any case) or from the number of an element, as
// hosts that only send numbers give it; a number that names no element
// selects the first, as an FFGL host's would. Text that is neither, and text
// that is no text, is refused.
SetResult SetFromText(ffglqs::Param& param, const char* text);

// The label of the option's element in use.
const std::string& CurrentLabel(const ffglqs::ParamOption& option);

}  // namespace vyrfrei0r
