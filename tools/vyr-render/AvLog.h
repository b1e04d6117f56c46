// FFmpeg's own words for a failure: its libraries explain a bad filter graph
// or an unusable stream through their log, not through the error code, which
// only says "Invalid argument". While a capture is alive, the lines they log
// at error level are kept for the tool's message instead of printed.
#pragma once

#include <string>

namespace vyrrender {

class AvLogCapture {
 public:
  AvLogCapture();
  ~AvLogCapture();
  AvLogCapture(const AvLogCapture&) = delete;
  AvLogCapture& operator=(const AvLogCapture&) = delete;
  // The lines logged so far, joined with "; ", without FFmpeg's context
  // prefix ("[Parsed_chromakey_0 @ 0x...]").
  std::string text() const;
};

}  // namespace vyrrender
