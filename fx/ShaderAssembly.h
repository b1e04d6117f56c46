// Turns an effect's fragment source into the main program text: the effect's
// main is renamed and its texture coordinate redirected, a generated main runs
// the framework's per-pixel features around it, and the common library and the
// guarded maths are put in front. Plain text work on the CPU; nothing here
// touches GL, and nothing is validated: the driver reports errors when the
// effect base compiles the result.
#pragma once

#include <string>

namespace vyrfx {

// The constant GLSL texts, embedded from fx/glsl/ at build time.
extern const char* const kSafeMathGLSL;       // guarded built-ins, not rewritten
extern const char* const kCommonLibraryGLSL;  // library with the relief functions
extern const char* const kMainWrapperGLSL;    // the generated main()

// Rewrites, in place, every call of `name` into a call of `replacement`. A
// match must start a word (text start, or a byte before it that is not an ASCII
// letter or digit, "." or "_") and be followed, after blanks and tabs only, by
// "(". Only the name is replaced; the blanks stay. Case-sensitive. An empty
// name changes nothing.
void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement);

// Redirects smoothstep, normalize, sqrt, pow, atan, log2 and log, in that
// order, to their fx versions.
std::string RewriteSafeMath(std::string text);

// The six lines that open the main text: the two feature defines and the
// framework's own declarations.
std::string ProgramHeader(bool genericInertia, bool withStudio3D);

// The texts of the main program as a driver's log numbers them. Each text
// counts its own lines from 1, so that an error on line 12 of the effect's
// source names line 12 however long the texts before it are, and carries its
// own source number, which tells the text apart on a driver that prints it
// (Mesa prints 0 for every text: "0:12(5): error: ..."). The generated lines
// in front (the effect base's header, one uniform per parameter, the program
// header) are source 0 from line 1.
enum class MainText { kGenerated = 0, kSafeMath, kLibrary, kEffect, kWrapper };

// "#line 1 <number>\n": the line after it is line 1 of `text`.
std::string LineDirective(MainText text);

// The main text handed to the effect base, which puts its own header and the
// parameter uniforms in front: program header, guarded maths, then library,
// effect source and wrapper, rewritten together; each text after the program
// header begins with its LineDirective.
std::string AssembleMainText(const std::string& effectSource, bool genericInertia,
                             bool withStudio3D);

// True when the source neither reads the body velocity nor handles inertia
// itself ("bodyVel" and "inertia" as plain substrings, comments included), so
// that the generated main should apply the inertial displacement for it.
bool SourceWantsGenericInertia(const std::string& effectSource);

}  // namespace vyrfx
