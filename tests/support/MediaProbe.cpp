/*
 * Runs ffprobe twice and parses its comma-separated lines: first for types and stream durations,
 * then for packets, which fill in the ends the first pass lacked. Ends are keyed by type, so
 * streams of one type share an entry.
 */
#include "tests/support/MediaProbe.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/support/Subprocess.h"

namespace vyrtest {

StreamEnds probeStreams(const std::string& path) {
  StreamEnds ends;
  RunResult r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of",
                                                "csv=p=0", path});
  std::istringstream types(r.output);
  for (std::string line; std::getline(types, line);) {
    const size_t comma = line.find(',');
    if (line.empty()) continue;
    ends.types.push_back(line.substr(0, comma));
    if (comma != std::string::npos && line.substr(comma + 1) != "N/A") {
      ends.end[line.substr(0, comma)] = std::atof(line.substr(comma + 1).c_str());
    }
  }
  r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time", "-of",
                                      "csv=p=0", path});
  std::istringstream packets(r.output);
  std::map<std::string, double> packetEnds;
  for (std::string line; std::getline(packets, line);) {
    const size_t a = line.find(',');
    const size_t b = line.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const double end = std::atof(line.substr(a + 1, b - a - 1).c_str()) + std::atof(line.substr(b + 1).c_str());
    // Packets count only for a type without a stream duration; the second test keeps later packets
    // coming once the first has set `ends.end`. The maximum is kept because packets may come out
    // of time order: ends of 0.12 and then 0.08 leave 0.12.
    if (ends.end.count(line.substr(0, a)) == 0 || packetEnds.count(line.substr(0, a)) != 0) {
      double& known = packetEnds[line.substr(0, a)];
      known = std::max(known, end);
      ends.end[line.substr(0, a)] = known;
    }
  }
  return ends;
}

}  // namespace vyrtest
