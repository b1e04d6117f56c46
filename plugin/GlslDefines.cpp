/*
 * Formats constants as #define lines and splices them into a shader text behind its first line.
 */
#include "plugin/GlslDefines.h"

#include <charconv>

namespace ffglqs {

std::string GlslDefine(std::string_view name, int value) {
  return "#define " + std::string(name) + " " + std::to_string(value) + "\n";
}

std::string GlslDefine(std::string_view name, float value) {
  // The shortest form of a float, such as -1.1754944e-38, fits well within 32 characters.
  char digits[32];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof(digits), value);
  std::string literal(digits, written.ptr);
  // "256" would be an integer to GLSL, "1e-05" is a float already.
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return "#define " + std::string(name) + " " + literal + "\n";
}

std::string WithPrelude(std::string_view text, std::string_view prelude) {
  const std::size_t firstLineEnd = text.find('\n');
  // With no newline there is no place after the first line, so the text comes back unchanged and
  // the prelude is dropped.
  if (firstLineEnd == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, firstLineEnd + 1));
  out += prelude;
  out += "#line 2\n";
  out += text.substr(firstLineEnd + 1);
  return out;
}

}  // namespace ffglqs
