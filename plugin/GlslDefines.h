// Constants that C++ and a GLSL text share, written once on the C++ side and
// handed to the program as a #define prelude.
#pragma once

#include <string>
#include <string_view>

namespace ffglqs {

// "#define NAME value\n". A float is written as a floating-point literal with
// the fewest digits that read back as the same float, whatever the process's
// locale.
std::string GlslDefine(std::string_view name, int value);
std::string GlslDefine(std::string_view name, float value);

// The text with `prelude` after its first line (the #version line, which
// must stay first) and a #line directive after the prelude, so that a
// driver's log still counts the text's own lines as in its file.
std::string WithPrelude(std::string_view text, std::string_view prelude);

}  // namespace ffglqs
