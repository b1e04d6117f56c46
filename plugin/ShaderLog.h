#pragma once

#include <string>

namespace ffglqs {

// Where shader compile and link failures are reported: standard output and,
// on Windows, the debugger output. `stage` is "Vertex Shader error: " or
// "Fragment Shader error: ".
void ReportShaderError(const char* stage, const std::string& driverLog);

}  // namespace ffglqs
