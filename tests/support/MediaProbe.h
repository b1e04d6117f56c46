// What ffprobe says about a media file, for the tests that check what
// vyr-render wrote the way a user's player would see it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vyrtest {

// Where each stream of a file ends, by codec type, as ffprobe reads it: the
// stream's duration where the container keeps one, else the last packet's
// time plus its duration.
struct StreamEnds {
  std::vector<std::string> types;  // in stream order
  std::map<std::string, double> end;
};

StreamEnds probeStreams(const std::string& path);

}  // namespace vyrtest
