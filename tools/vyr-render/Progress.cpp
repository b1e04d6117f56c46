/*
 * Formats and prints how far a render has come. Progress holds the start time, the time of the
 * last drawing and the last count drawn; update() throttles by them, draw() prints what
 * progressText() builds, and finish() clears the bar or writes a closing line. In the render
 * pipeline update() runs on the encoder thread, so the expected_ callback is called there too.
 */
#include "tools/vyr-render/Progress.h"

#include <cmath>
#include <utility>

namespace vyrrender {

std::string progressText(int64_t done, int64_t expected, double seconds, int barWidth, const std::string& unit) {
  const double fps = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
  char rate[48];
  std::snprintf(rate, sizeof rate, "%.1f fps", fps);
  if (expected <= 0 || done > expected) return std::to_string(done) + " " + unit + "  " + rate;
  std::string text;
  if (barWidth > 0) {
    // Rounded down, so the bar is full only at the end: 120 of 300 on a width of 30 gives 12 marks
    // and 18 dots.
    const int filled = static_cast<int>(static_cast<double>(barWidth) * static_cast<double>(done) / static_cast<double>(expected));
    text = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(barWidth - filled), '.') + "]  ";
  }
  text += std::to_string(done) + "/" + std::to_string(expected) + " " + unit + "  " + rate;
  if (done > 0 && fps > 0.0) {
    // 180 frames left at 24.5 fps is 7.35 s, shown as 0:07. Minutes are not folded into hours.
    const long left = std::lround(static_cast<double>(expected - done) / fps);
    char eta[48];
    std::snprintf(eta, sizeof eta, "  %ld:%02ld left", left / 60, left % 60);
    text += eta;
  }
  return text;
}

Progress::Progress(Style style, std::function<int64_t()> expected, std::FILE* out, std::string unit)
    : style_(style),
      expected_(std::move(expected)),
      out_(out),
      unit_(std::move(unit)),
      start_(Clock::now()),
      lastDrawn_(start_) {}

void Progress::update(int64_t done) {
  if (style_ == Style::Off) return;
  const Clock::time_point now = Clock::now();
  const auto interval = style_ == Style::Bar ? std::chrono::milliseconds(200) : std::chrono::milliseconds(2000);
  const int64_t expected = expected_();
  const bool last = expected > 0 && done == expected;
  // The last frame of a bar skips the wait; for lines, finish() writes the final count. As
  // lastDrawn_ begins at the start time, other drawings wait one full interval from the start.
  if (now - lastDrawn_ < interval && !(last && style_ == Style::Bar)) return;
  lastDrawn_ = now;
  draw(done, expected, now);
}

void Progress::draw(int64_t done, int64_t expected, Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (style_ == Style::Bar) {
    // \r and "clear to end of line" redraw the bar in place.
    std::fprintf(out_, "\r%s\033[K", progressText(done, expected, seconds, 30, unit_).c_str());
  } else {
    std::fprintf(out_, "vyr-render: %s\n", progressText(done, expected, seconds, 0, unit_).c_str());
  }
  std::fflush(out_);
  drawn_ = true;
  lastDone_ = done;
}

void Progress::finish(int64_t done) {
  if (style_ == Style::Bar && drawn_) {
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  } else if (style_ == Style::Lines && drawn_ && lastDone_ != done) {
    draw(done, expected_(), Clock::now());
  }
}

}  // namespace vyrrender
