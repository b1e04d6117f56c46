#include "frei0r/HostClock.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace vyrfrei0r {
namespace {

// The file name of the object that holds `address`; empty when unknown.
std::string ObjectName(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  const char* slash = std::strrchr(info.dli_fname, '/');
  return slash != nullptr ? slash + 1 : info.dli_fname;
}

// libavfilter.so.8 and the like; builds that rename the library
// (libavfilter-ffmpeg.so.8) keep the stem.
bool IsLibavfilter(const std::string& object) {
  return object.rfind("libavfilter", 0) == 0 && object.find(".so") != std::string::npos;
}

}  // namespace

HostClock ClockOfCaller(const void* caller, const char* override, std::string* refused) {
  HostClock clock;
  clock.ffmpegFilter = IsLibavfilter(ObjectName(caller));
  clock.unit = clock.ffmpegFilter ? TimeUnit::Milliseconds : TimeUnit::Seconds;
  const std::string value = override != nullptr ? override : "";
  if (value == "s")
    clock.unit = TimeUnit::Seconds;
  else if (value == "ms")
    clock.unit = TimeUnit::Milliseconds;
  else if (!value.empty() && value != "auto")
    *refused = "VYR_FREI0R_TIME_UNIT=" + value + " is none of s, ms or auto; the host's time is read as " +
               (clock.unit == TimeUnit::Milliseconds ? "milliseconds (FFmpeg's frei0r filter)" : "seconds");
  return clock;
}

bool FfmpegMayPadRows(int width) { return width % 16 != 0; }

// 31 years before 0 in milliseconds; FFmpeg's missing timestamp is at least
// 2^63 units of a time base finer than a nanosecond before it.
bool FfmpegLostTheTime(double time) { return time < -1e12; }

std::string FfmpegUnpaddedChain(int width) {
  // The module's own file name is what FFmpeg's filter is given.
  std::string module = ObjectName(reinterpret_cast<const void*>(&FfmpegUnpaddedChain));
  module = module.substr(0, module.rfind(".so"));
  return "pad=ceil(iw/64)*64:ih,frei0r=" + module + ":...,crop=" + std::to_string(width) + ":ih:0:0";
}

}  // namespace vyrfrei0r
