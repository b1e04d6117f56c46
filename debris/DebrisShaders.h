// The constant GLSL texts of the debris programs, embedded from debris/glsl/
// at build time. Each is a fragment stage over the passes' full-screen vertex
// stage.
#pragma once

namespace vyrfx {

extern const char* const kDebrisSimFS;
extern const char* const kDebrisAtlasFS;
extern const char* const kDebrisBinFS;
extern const char* const kDebrisRenderFS;

}  // namespace vyrfx
