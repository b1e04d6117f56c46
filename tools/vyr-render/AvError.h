// FFmpeg's error codes as text, for messages that name the reason.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace vyrrender {

inline std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace vyrrender
