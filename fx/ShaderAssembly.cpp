#include "fx/ShaderAssembly.h"

#include <cstddef>

namespace vyrfx {

namespace {

// A byte that may continue an identifier or a member access. Bytes of 128 and
// above are separators: GLSL identifiers are ASCII.
bool ContinuesWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement) {
  if (name.empty()) return;
  std::size_t at = text.find(name);
  while (at != std::string::npos) {
    std::size_t next = at + 1;
    if (at == 0 || !ContinuesWord(text[at - 1])) {
      std::size_t after = at + name.size();
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      if (after < text.size() && text[after] == '(') {
        text.replace(at, name.size(), replacement);
        next = at + replacement.size();
      }
    }
    at = text.find(name, next);
  }
}

std::string RewriteSafeMath(std::string text) {
  // log2 goes before log; the log pass could not take a log2 call anyway,
  // since a digit follows its three letters.
  static const char* const kRedirects[][2] = {
      {"smoothstep", "fxSmoothstep"},
      {"normalize", "fxNormalize"},
      {"sqrt", "fxSqrt"},
      {"pow", "fxPow"},
      {"atan", "fxAtan"},
      {"log2", "fxLog2"},
      {"log", "fxLog"},
  };
  for (const auto& redirect : kRedirects) ReplaceCalls(text, redirect[0], redirect[1]);
  return text;
}

std::string ProgramHeader(bool genericInertia, bool withStudio3D) {
  std::string header = "#define FX_GENERIC_INERTIA ";
  header += genericInertia ? "1\n" : "0\n";
  header += "#define FX_MAKE_3D ";
  header += withStudio3D ? "1\n" : "0\n";
  header +=
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n";
  return header;
}

std::string LineDirective(MainText text) {
  return "#line 1 " + std::to_string(static_cast<int>(text)) + "\n";
}

std::string AssembleMainText(const std::string& effectSource, bool genericInertia,
                             bool withStudio3D) {
  std::string source = effectSource;

  // Only this exact text, and only its first occurrence. A source that spells
  // its main otherwise keeps it, and the program then fails to compile with
  // two mains: a clear error rather than a silent guess.
  static const std::string kMain = "void main()";
  const std::size_t mainAt = source.find(kMain);
  if (mainAt != std::string::npos) source.replace(mainAt, kMain.size(), "void fxMainVyr()");

  // Textual, with no word test, so that the effect's helper functions and
  // macros read the displaced coordinate as well.
  ReplaceAll(source, "i_uv", "fxUV");
  // The directive after it must begin a line of its own.
  if (!source.empty() && source.back() != '\n') source += '\n';

  return ProgramHeader(genericInertia, withStudio3D) + LineDirective(MainText::kSafeMath) +
         kSafeMathGLSL +
         RewriteSafeMath(LineDirective(MainText::kLibrary) + kCommonLibraryGLSL +
                         LineDirective(MainText::kEffect) + source +
                         LineDirective(MainText::kWrapper) + kMainWrapperGLSL);
}

bool SourceWantsGenericInertia(const std::string& effectSource) {
  if (effectSource.find("bodyVel") != std::string::npos) return false;
  return effectSource.find("inertia") == std::string::npos;
}

}  // namespace vyrfx
