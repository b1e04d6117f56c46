#pragma once

#include <string>
#include <string_view>

namespace ffglqs {

// Where shader compile and link failures are reported: standard output and,
// on Windows, the debugger output, as one line that begins with `stage`
// ("Vertex Shader error: " or "Fragment Shader error: "), then names the
// program in brackets, then the driver's log.
void ReportShaderError(const char* stage, std::string_view program, const std::string& driverLog);

}  // namespace ffglqs
