/*
 * Joins stage, bracketed program name and driver log into one message for stdout and, on Windows,
 * the debugger.
 */
#include "plugin/ShaderLog.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ffglqs {

void ReportShaderError(const char* stage, std::string_view program, const std::string& driverLog) {
  const std::string message =
      std::string(stage) + "[" + std::string(program) + "] " + driverLog + "\n";
#if defined(_WIN32)
  OutputDebugStringA(message.c_str());
#endif
  std::fputs(message.c_str(), stdout);
  // Flushed at once, so a later crash cannot lose it.
  std::fflush(stdout);
}

}  // namespace ffglqs
