// The input's sound in an output file: every audio stream of the input goes
// along, copied where the container takes its codec, else encoded to one it
// does (AAC in .mp4, 16-bit PCM in .mov, Opus in .webm). The audio is read
// from the input file on its own, beside the frames, and written into the
// muxer between the video packets, on the input's clock shifted so that the
// first video frame is at 0: picture and sound stay where the input had them.
// It ends with the video.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vyr-render/RenderOptions.h"

struct AVFormatContext;

namespace vyrrender {

class AudioTracks {
 public:
  AudioTracks();
  ~AudioTracks();
  AudioTracks(const AudioTracks&) = delete;
  AudioTracks& operator=(const AudioTracks&) = delete;

  // Adds an output stream to `muxer` for each audio stream of `input`
  // (before the muxer's header is written). False with a message naming the
  // stream and the reason.
  bool open(const std::string& input, AVFormatContext* muxer, OutputKind kind, std::string* error);
  int streams() const;
  // "AAC audio copied", "2 audio streams: MP3 encoded to AAC, ...".
  std::string describe() const;

  // Writes the audio before `untilSeconds` of the output's clock, whose 0
  // is `startSeconds` on the input's; only called with a rising `until`.
  bool writeUntil(double untilSeconds, double startSeconds, std::string* error);
  // The rest before `endSeconds` (the video's end), and the encoders'
  // last packets.
  bool finish(double endSeconds, double startSeconds, std::string* error);

 private:
  struct Track;
  bool pump(double untilSeconds, double startSeconds, bool toEnd, std::string* error);

  std::string input_;
  AVFormatContext* demuxer_ = nullptr;
  AVFormatContext* muxer_ = nullptr;
  std::vector<std::unique_ptr<Track>> tracks_;
  struct Pending;
  std::unique_ptr<Pending> pending_;  // a packet read ahead, not yet due
  bool ended_ = false;
};

}  // namespace vyrrender
