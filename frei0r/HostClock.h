// What a frame's time means, by who passes it. frei0r asks for seconds, and
// MLT and GStreamer pass seconds; FFmpeg's frei0r filter passes milliseconds
// (the frame's timestamp times 1000). The module tells FFmpeg's filter by the
// object its f0r_update call comes from: libavfilter. Not by whether
// libavfilter is in the process: melt loads it too (its avformat module), and
// its frei0r filter passes seconds.
//
// VYR_FREI0R_TIME_UNIT overrides what the caller says, for builds the module
// cannot recognise (an FFmpeg linked statically, one that passes seconds):
// `s` for seconds, `ms` for milliseconds; unset, empty or `auto` to go by
// the caller.
#pragma once

#include <string>

namespace vyrfrei0r {

enum class TimeUnit { Seconds, Milliseconds };

struct HostClock {
  TimeUnit unit = TimeUnit::Seconds;
  // The caller is FFmpeg's frei0r filter, which may pad the frames' rows.
  bool ffmpegFilter = false;

  double Seconds(double time) const { return unit == TimeUnit::Milliseconds ? time / 1000.0 : time; }
};

// `caller` is a return address in the code that called the module's
// f0r_update; `override` is VYR_FREI0R_TIME_UNIT's value (null when unset).
// An override that is none of the values above is ignored, with a message in
// `*refused`.
HostClock ClockOfCaller(const void* caller, const char* override, std::string* refused);

// FFmpeg's frei0r filter (5.1) draws into a frame whose rows are padded to 16
// bytes, so at a width that is not a multiple of 4 the module reads and writes
// rows of the wrong length. Where the frame it is given has rows of another
// length than that, it copies it, and passes the copy's time, which it has
// not set: AV_NOPTS_VALUE's, some 10^17 before 0. Filters that pad to the
// CPU's alignment would pad up to 16 pixels; the module cannot see which
// FFmpeg it runs in, so it warns of every width that is not a multiple of 16.
// Frames whose width is a multiple of 64 pixels come out of FFmpeg's own
// filters with unpadded rows and are neither padded nor copied.
//
// True when the filter may have padded the rows of a frame this wide (a frei0r
// frame has no stride to say so); conservative: not every FFmpeg pads them.
bool FfmpegMayPadRows(int width);
// True for a time only FFmpeg's copy of a frame passes: one from long before
// any clip's start (no timestamp at all).
bool FfmpegLostTheTime(double time);
// The `-vf` chain that gives the module frames FFmpeg neither pads nor copies,
// for frames `width` pixels wide.
std::string FfmpegUnpaddedChain(int width);

}  // namespace vyrfrei0r
