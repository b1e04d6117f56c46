// The shader assembly on the CPU: the call redirection that guards the maths,
// and the main text that wraps an effect's source.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fx/ShaderAssembly.h"

namespace {

using vyrfx::AssembleMainText;
using vyrfx::kCommonLibraryGLSL;
using vyrfx::kMainWrapperGLSL;
using vyrfx::kSafeMathGLSL;
using vyrfx::LineDirective;
using vyrfx::MainText;
using vyrfx::ProgramHeader;
using vyrfx::ReplaceCalls;
using vyrfx::RewriteSafeMath;

// Resumes one byte after each hit, not after its end, so overlapping occurrences count separately:
// "aa" in "aaa" gives 2. An empty `what` would match at every position and give the text's length
// plus one.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// ReplaceCalls and RewriteSafeMath

struct RewriteCase {
  // Shown through SCOPED_TRACE when the row fails, so it has to tell the rows apart.
  const char* purpose;
  // With a name, one ReplaceCalls(name -> replacement); without, RewriteSafeMath.
  const char* name;
  // Null in the rows whose name is null, since RewriteSafeMath brings its own replacements.
  const char* replacement;
  std::string text;
  // The whole text after the rewrite, compared exactly. Rows that must leave the text alone repeat
  // `text` here.
  std::string expected;
};

// Has to stay above the table: both are namespace-scope strings built in order of definition, and
// a table row reads this one. Its last byte, 0xB5, is the one right before the name in that row,
// and it is negative where char is signed.
const std::string kMicro = "\xC2\xB5";  // UTF-8 for the micro sign

// Rows are independent and can be added in any order. Near misses matter as much as hits: a looser
// match would turn log2 into fxLog2 during a log pass, or break an identifier such as powder.
const RewriteCase kRewriteCases[] = {
    // Where a match may start.
    {"call after an operator", "pow", "fxPow", "x = a*pow(b, 2.0);", "x = a*fxPow(b, 2.0);"},
    {"call at the very start", "pow", "fxPow", "pow(a, b)", "fxPow(a, b)"},
    {"call inside an argument list", "pow", "fxPow", "f(pow(a, b))", "f(fxPow(a, b))"},
    {"line break before is a separator", "pow", "fxPow", "x\npow(a, b)", "x\nfxPow(a, b)"},
    {"tab before is a separator", "sqrt", "fxSqrt", "\tsqrt(x)", "\tfxSqrt(x)"},
    {"byte of 128 or more before is a separator", "pow", "fxPow", kMicro + "pow(a, b)",
     kMicro + "fxPow(a, b)"},
    {"letter before: not a word start", "pow", "fxPow", "apow(a, b)", "apow(a, b)"},
    {"digit before: not a word start", "pow", "fxPow", "2pow(a, b)", "2pow(a, b)"},
    {"call after a period is left alone", "pow", "fxPow", "v.pow(a, b)", "v.pow(a, b)"},
    {"underscore before: not a word start", "sqrt", "fxSqrt", "my_sqrt(x)", "my_sqrt(x)"},
    {"identifier that ends in the name", "sqrt", "fxSqrt", "mysqrt(x)", "mysqrt(x)"},
    // What may follow the name.
    {"blanks and tabs before the parenthesis stay", "pow", "fxPow", "pow \t (a, b)",
     "fxPow \t (a, b)"},
    {"line break between name and parenthesis blocks", "pow", "fxPow", "pow\n(a, b)",
     "pow\n(a, b)"},
    {"blank then line break blocks", "pow", "fxPow", "pow \n(a, b)", "pow \n(a, b)"},
    {"carriage return blocks", "pow", "fxPow", "pow\r\n(a, b)", "pow\r\n(a, b)"},
    {"name used as a value, not called", "pow", "fxPow", "f(pow, 2)", "f(pow, 2)"},
    {"text ends right after the name", "pow", "fxPow", "y = pow", "y = pow"},
    {"text ends after blanks", "pow", "fxPow", "y = pow \t", "y = pow \t"},
    {"identifier that begins with the name", "pow", "fxPow", "powder(x)", "powder(x)"},
    {"log pass leaves log2 alone", "log", "fxLog", "log2(x) + log(y)", "log2(x) + fxLog(y)"},
    // Repetition and termination.
    {"nested calls", "pow", "fxPow", "pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},
    {"replacement that contains the name is not matched again", "pow", "powf", "pow(pow(a))",
     "powf(powf(a))"},
    {"replacement equal to the name", "pow", "pow", "pow(pow(a))", "pow(pow(a))"},
    {"empty name changes nothing", "", "x", "f(a)", "f(a)"},
    // The full rewrite.
    {"all seven redirected", nullptr, nullptr,
     "smoothstep(a, b, x) + normalize(v) + sqrt(s) + pow(p, q) + atan(y, x) + log2(l) + log(m)",
     "fxSmoothstep(a, b, x) + fxNormalize(v) + fxSqrt(s) + fxPow(p, q) + fxAtan(y, x) + "
     "fxLog2(l) + fxLog(m)"},
    {"log2 redirected by its own pass, untouched by the log pass", nullptr, nullptr,
     "float l = log2(x);", "float l = fxLog2(x);"},
    {"two-argument atan keeps its arguments and blank", nullptr, nullptr, "atan (y, x)",
     "fxAtan (y, x)"},
    {"prefixed names never matched again", nullptr, nullptr,
     "fxSmoothstep(a, b, x) + fxNormalize(v) + fxSqrt(s) + fxPow(p, q) + fxAtan(y) + "
     "fxLog2(l) + fxLog(m)",
     "fxSmoothstep(a, b, x) + fxNormalize(v) + fxSqrt(s) + fxPow(p, q) + fxAtan(y) + "
     "fxLog2(l) + fxLog(m)"},
    {"inversesqrt untouched", nullptr, nullptr, "inversesqrt(x)", "inversesqrt(x)"},
    {"names that begin with a name", nullptr, nullptr,
     "powder(x) + logic(y) + sqrtish(z) + atan2(a) + normalized(v)",
     "powder(x) + logic(y) + sqrtish(z) + atan2(a) + normalized(v)"},
    {"names that end with a name", nullptr, nullptr, "mysqrt(x) + my_pow(y) + catan(z)",
     "mysqrt(x) + my_pow(y) + catan(z)"},
    {"case-sensitive", nullptr, nullptr, "Pow(x) + SQRT(y) + Log(z)", "Pow(x) + SQRT(y) + Log(z)"},
    {"calls in comments are rewritten too", nullptr, nullptr, "// pow(x, 2.0)\n/* sqrt(y) */",
     "// fxPow(x, 2.0)\n/* fxSqrt(y) */"},
    {"call after a period, full rewrite", nullptr, nullptr, "s.normalize(v)", "s.normalize(v)"},
};

TEST(RewriteSafeMath, TableOfCases) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.purpose);
    // ReplaceCalls edits its argument in place and the table is const, so each row works on a
    // copy.
    std::string text = c.text;
    // Tests for a null pointer, not for an empty name: the row with the name "" still goes to
    // ReplaceCalls, which has to return without looping on a match of length zero.
    if (c.name) {
      ReplaceCalls(text, c.name, c.replacement);
    } else {
      text = RewriteSafeMath(text);
    }
    // EXPECT rather than ASSERT, so one failing row doesn't hide the ones after it.
    EXPECT_EQ(text, c.expected);
  }
}

// ---------------------------------------------------------------------------
// The main text

const char kEffect[] =
    "uniform float Glow;\n"
    "vec4 look(vec2 p) { return texture(inputTexture, p); }\n"
    "void main()\n"
    "{\n"
    "    fragColor = look(i_uv) * pow(Glow, 2.0);\n"
    "}\n";

// The part of the header that is the same for both flags. These four lines and the two defines
// before them make up the six.
const char kSixHeaderLines[] =
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D inertiaField;\n"
    "uniform float fxInertiaPre;\n";

TEST(AssembleMainText, HeaderLinesForEachFlagCombination) {
  struct Flags {
    bool genericInertia;
    bool withStudio3D;
    const char* defines;
  };
  // The two mixed rows are the ones that would catch swapped arguments or swapped defines; with
  // equal flags a swap of the values goes unseen.
  const Flags kCombinations[] = {
      {false, false, "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n"},
      {false, true, "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n"},
      {true, false, "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n"},
      {true, true, "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n"},
  };
  for (const Flags& flags : kCombinations) {
    SCOPED_TRACE(flags.defines);
    const std::string header = std::string(flags.defines) + kSixHeaderLines;
    EXPECT_EQ(ProgramHeader(flags.genericInertia, flags.withStudio3D), header);
    const std::string text = AssembleMainText(kEffect, flags.genericInertia, flags.withStudio3D);
    // Compares at offset 0 instead of searching, so the test also fails if anything is put in
    // front of the header.
    EXPECT_EQ(text.compare(0, header.size(), header), 0) << text.substr(0, header.size());
  }
}

// Walks the text with one offset, `at`, that moves past each part once it is compared. Since each
// part must begin exactly where the last one ended, a stray, missing or reordered piece fails
// here, which a plain search would let through.
TEST(AssembleMainText, PartsInOrderSafeMathVerbatimTheRestRewritten) {
  // Decoy: the safe-math text calls the plain built-ins, so a rewrite would show.
  ASSERT_NE(RewriteSafeMath(kSafeMathGLSL), kSafeMathGLSL);

  const std::string text = AssembleMainText(kEffect, true, true);
  size_t at = ProgramHeader(true, true).size();
  // Each part begins with its line directive.
  const auto directive = [&](MainText part) {
    // Takes `at` by reference and moves it on, so the calls below must stay in the order in which
    // the parts appear in the text.
    const std::string line = LineDirective(part);
    EXPECT_EQ(text.compare(at, line.size(), line), 0) << text.substr(at, line.size());
    at += line.size();
  };
  directive(MainText::kSafeMath);
  // A mismatch ends the test here, because the offsets of the later parts would mean nothing.
  ASSERT_EQ(text.compare(at, std::strlen(kSafeMathGLSL), kSafeMathGLSL), 0);
  at += std::strlen(kSafeMathGLSL);

  directive(MainText::kLibrary);
  const std::string library = RewriteSafeMath(kCommonLibraryGLSL);
  ASSERT_NE(library, kCommonLibraryGLSL);  // the library calls guarded maths
  // Equality with the output of RewriteSafeMath alone shows that the library gets the maths
  // rewrite and no other change.
  EXPECT_EQ(text.compare(at, library.size(), library), 0);
  at += library.size();

  directive(MainText::kEffect);
  // Written out by hand instead of computed, so a mistake in the rewriting can't cancel itself
  // out. Three things differ from kEffect: main becomes fxMainVyr, i_uv becomes fxUV and pow
  // becomes fxPow.
  const std::string effect =
      "uniform float Glow;\n"
      "vec4 look(vec2 p) { return texture(inputTexture, p); }\n"
      "void fxMainVyr()\n"
      "{\n"
      "    fragColor = look(fxUV) * fxPow(Glow, 2.0);\n"
      "}\n";
  EXPECT_EQ(text.compare(at, effect.size(), effect), 0) << text.substr(at, effect.size());
  at += effect.size();

  // The wrapper comes last and keeps its own i_uv and main.
  directive(MainText::kWrapper);
  const std::string wrapper = RewriteSafeMath(kMainWrapperGLSL);
  // Takes everything up to the end of the text, so nothing may follow the wrapper.
  EXPECT_EQ(text.substr(at), wrapper);
  EXPECT_NE(wrapper.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
  EXPECT_NE(wrapper.find("\nvoid main()\n"), std::string::npos);
  EXPECT_NE(wrapper.find("fxMainVyr();"), std::string::npos);
  // The search is case-sensitive, so a redirected fxSmoothstep( with its capital S does not count
  // as a hit.
  EXPECT_EQ(wrapper.find("smoothstep("), std::string::npos) << "wrapper not rewritten";
}

TEST(AssembleMainText, OnlyTheFirstExactMainIsRenamed) {
  struct MainCase {
    const char* purpose;
    const char* source;
    const char* renamed;  // must appear in the text
    // The wrapper accounts for one. The comment row expects 2 because the mention uses up the
    // single rename and the source's real main stays. In the last three rows the source's main is
    // spelled differently, so this count doesn't see it and 1 remains.
    size_t plainMains;    // "void main()" left in the whole text, the wrapper's included
  };
  const MainCase kCases[] = {
      {"the one main is renamed", "void main() { fragColor = vec4(1.0); }",
       "void fxMainVyr() { fragColor", 1},
      {"a mention in a comment before takes the rename",
       "// void main() was here\nvoid main() { fragColor = vec4(1.0); }",
       "// void fxMainVyr() was here\nvoid main() {", 2},
      {"a blank before the parentheses keeps it", "void main () { fragColor = vec4(1.0); }",
       "void main () {", 1},
      {"void between the parentheses keeps it", "void main(void) { fragColor = vec4(1.0); }",
       "void main(void) {", 1},
      {"two blanks after void keep it", "void  main() { fragColor = vec4(1.0); }", "void  main() {",
       1},
  };
  for (const MainCase& c : kCases) {
    SCOPED_TRACE(c.purpose);
    const std::string text = AssembleMainText(c.source, false, false);
    EXPECT_NE(text.find(c.renamed), std::string::npos);
    EXPECT_EQ(Count(text, "void main()"), c.plainMains);
  }
}

TEST(AssembleMainText, TexCoordRedirectedTextuallyInTheSourceOnly) {
  const char* source =
      "uniform float i_uvScale;\n"
      "#define AT(o) texture(inputTexture, i_uv + (o))\n"
      "vec2 offsetOf(vec2 q) { return (q - i_uv) * i_uvScale; }\n"
      "void main() { fragColor = AT(offsetOf(i_uv)); }\n";
  const std::string text = AssembleMainText(source, true, false);

  // The replacement has no word boundary: i_uvScale becomes fxUVScale because it begins with i_uv.
  // Declaration and use change alike, so the shader stays consistent.
  EXPECT_NE(text.find("uniform float fxUVScale;"), std::string::npos);
  EXPECT_NE(text.find("texture(inputTexture, fxUV + (o))"), std::string::npos);
  EXPECT_NE(text.find("return (q - fxUV) * fxUVScale;"), std::string::npos);
  EXPECT_NE(text.find("fragColor = AT(offsetOf(fxUV));"), std::string::npos);
  EXPECT_EQ(text.find("i_uvScale"), std::string::npos);

  // Everything after the source is the wrapper, which still reads i_uv.
  const size_t sourceEnd = text.find("fragColor = AT(offsetOf(fxUV)); }\n");
  ASSERT_NE(sourceEnd, std::string::npos);
  EXPECT_EQ(Count(text.substr(0, sourceEnd), "i_uv"), 0u);
  // The tail is that last statement, which has no i_uv left, plus the wrapper, so the count must
  // equal the wrapper's own.
  EXPECT_EQ(Count(text.substr(sourceEnd), "i_uv"), Count(kMainWrapperGLSL, "i_uv"));
  // Without this, the comparison above would also pass as 0 == 0 if the wrapper did not mention
  // i_uv.
  EXPECT_GT(Count(kMainWrapperGLSL, "i_uv"), 0u);
}

TEST(AssembleMainText, SafeMathRewriteReachesTheSource) {
  const char* source =
      "float f(float x) { return pow(x, 2.0) + pow\n(x, 3.0) + inversesqrt(x); }\n"
      "void main() { fragColor = vec4(atan(1.0, f(0.5))); }";
  const std::string text = AssembleMainText(source, false, false);
  // One search covers three rules side by side: the plain call is redirected, the one with a line
  // break before its parenthesis is kept, and inversesqrt is kept although it ends in sqrt.
  EXPECT_NE(text.find("fxPow(x, 2.0) + pow\n(x, 3.0) + inversesqrt(x)"), std::string::npos);
  EXPECT_NE(text.find("vec4(fxAtan(1.0, f(0.5)))"), std::string::npos);
}

TEST(AssembleMainText, WrapperSurvivesASourceEndingInALineComment) {
  // No newline at the end: the wrapper must not start inside the comment.
  const std::string text =
      AssembleMainText("void main() { fragColor = vec4(1.0); } // the end", false, false);
  const size_t comment = text.find("// the end");
  ASSERT_NE(comment, std::string::npos);
  // A newline has to exist after the comment even though the source has none; it must come from
  // the assembly.
  const size_t lineEnd = text.find('\n', comment);
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_EQ(text.substr(comment, lineEnd - comment), "// the end");
  // The search starts at that newline, so it may serve as the one before main. The source's own
  // main can't match, being renamed and followed by a brace on the same line.
  EXPECT_NE(text.find("\nvoid main()\n", lineEnd), std::string::npos);
}

TEST(SourceWantsGenericInertia, SubstringTest) {
  struct InertiaCase {
    const char* source;
    bool generic;
  };
  // The rows expect false as soon as bodyVel or inertia appears anywhere in exactly that case, and
  // true otherwise, the empty source included. The test is purely textual, so even a comment in an
  // effect can switch the generic inertia off.
  const InertiaCase kCases[] = {
      {"", true},
      {"void main() { fragColor = vec4(1.0); }", true},
      {"vec2 v = bodyVel(i_uv);", false},
      {"float bodyVelocity;", false},          // part of a longer name
      {"// inertia is handled below", false},  // comments count
      {"vec2 d = inertiaP(i_uv);", false},
      {"float k = Inertia;", true},  // case-sensitive: the uniform alone
      {"vec2 v = BodyVel(i_uv);", true},
  };
  for (const InertiaCase& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(vyrfx::SourceWantsGenericInertia(c.source), c.generic);
  }
}

}  // namespace
