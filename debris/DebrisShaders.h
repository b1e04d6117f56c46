// The GLSL texts of the debris programs. Each is a fragment stage over the
// passes' full-screen vertex stage, put together from its file in
// debris/glsl/: the file's #version line, the layer's sizes and shape numbers
// as #defines (so that the programs and the C++ side share one copy), the
// functions all four share (debris_common.glsl), then the rest of the file,
// numbered as in the file for a driver's log.
#pragma once

namespace vyrfx {

extern const char* const kDebrisSimFS;
extern const char* const kDebrisAtlasFS;
extern const char* const kDebrisBinFS;
extern const char* const kDebrisRenderFS;

}  // namespace vyrfx
