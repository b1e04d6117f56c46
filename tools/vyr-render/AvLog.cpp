/*
 * Collects FFmpeg's error lines in one string shared by the whole process. The first capture
 * empties that string and installs the callback, and the last one to go puts FFmpeg's default
 * callback back. Overlapping captures therefore read the same text. One mutex guards both the
 * string and the count, since FFmpeg may log from its own threads.
 */
#include "tools/vyr-render/AvLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vyrrender {
namespace {

std::mutex gMutex;
std::string gCaptured;
int gCaptures = 0;

extern "C" void captureLine(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  // A line may come in pieces; the newlines say where it ends.
  char piece[1024];
  std::vsnprintf(piece, sizeof piece, format, args);
  std::lock_guard<std::mutex> lock(gMutex);
  gCaptured += piece;
}

}  // namespace

AvLogCapture::AvLogCapture() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gCaptures++ == 0) {
    gCaptured.clear();
    av_log_set_callback(captureLine);
  }
}

AvLogCapture::~AvLogCapture() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (--gCaptures == 0) av_log_set_callback(av_log_default_callback);
}

std::string AvLogCapture::text() const {
  std::lock_guard<std::mutex> lock(gMutex);
  std::string text;
  std::string line;
  // The loop runs one step past the end, so a last line without a newline is still added. Blank
  // lines add nothing, not even a separator.
  for (size_t i = 0; i <= gCaptured.size(); ++i) {
    if (i < gCaptured.size() && gCaptured[i] != '\n') {
      line += gCaptured[i];
      continue;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (!line.empty()) text += (text.empty() ? "" : "; ") + line;
    line.clear();
  }
  return text;
}

}  // namespace vyrrender
