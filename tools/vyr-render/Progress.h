// Progress of a render on standard error: a bar redrawn in place on a
// terminal, a plain line every few seconds otherwise (a log, a pipe), and
// nothing with --quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vyrrender {

// "[#####.....]  120/300 frames  24.5 fps  0:07 left" with a bar `barWidth`
// wide, or without a bar for 0; "120 frames  24.5 fps" when the number of
// frames is not known (expected < 0) or already passed. `unit` names what is
// counted.
std::string progressText(int64_t done, int64_t expected, double seconds, int barWidth,
                         const std::string& unit = "frames");

class Progress {
 public:
  enum class Style { Off, Bar, Lines };
  // `expected` is asked at every drawing: a source may learn or drop its
  // count while it reads.
  Progress(Style style, std::function<int64_t()> expected, std::FILE* out = stderr, std::string unit = "frames");
  Progress(Style style, int64_t expected, std::FILE* out = stderr)
      : Progress(style, [expected] { return expected; }, out) {}
  // After each finished frame; draws at most a few times a second.
  void update(int64_t done);
  // Clears the bar, so that the closing message starts on a clean line. As
  // lines, the last count (`done` of the total as it is known now) is
  // written when the last line drawn showed another, so that the log ends
  // where the closing message does.
  void finish(int64_t done);

 private:
  using Clock = std::chrono::steady_clock;
  void draw(int64_t done, int64_t expected, Clock::time_point now);
  Style style_;
  std::function<int64_t()> expected_;
  std::FILE* out_;
  std::string unit_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool drawn_ = false;
  int64_t lastDone_ = -1;
};

}  // namespace vyrrender
