#include "platform/shader/shader_preprocessor.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shader/shader_compiler.h"
#include "tests/support/line_ends.h"

namespace shader_preprocessor_test {
namespace {

using platform::PreprocessHlsl;
using namespace std::string_literals;

// The text, or the error when refused.
std::string Preprocessed(const std::string& source) {
  std::string text, error;
  if (!PreprocessHlsl(source, text, error)) return error;
  EXPECT_TRUE(error.empty());
  return text;
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

struct Case {
  const char* name;
  std::string source;
  std::string text;  // each token on its source line, one space apart
};

TEST(ShaderPreprocessorTest, ExpandsAsTheCPreprocessor) {
  const Case cases[] = {
      {"plain text keeps its lines", "a  b\n\n  c;", "a b\n\nc ;"},
      {"object-like", "#define A 1 + 2\nA*A\n", "\n1 + 2 * 1 + 2"},
      {"a name inside its own expansion stays", "#define x x + 1\nx\n", "\nx + 1"},
      {"mutual references stop", "#define a b\n#define b a\na b\n", "\n\na b"},
      {"function-like", "#define F(x, y) (x * y)\nF(1 + 2, 3)\n", "\n( 1 + 2 * 3 )"},
      {"without brackets a function-like name is a name", "#define F(x) x\nF + F\n", "\nF + F"},
      {"no parameters", "#define F() 7\nF() F ()\n", "\n7 7"},
      {"arguments nest in brackets", "#define F(x) [x]\nF((a, b))\n", "\n[ ( a , b ) ]"},
      {"an empty argument", "#define F(x) [x]\nF()\n", "\n[ ]"},
      {"a call across lines stands on its first line", "#define F(x) [x]\nF(\n1\n)\nz\n",
       "\n[ 1 ]\n\n\nz"},
      {"arguments expand before they are put in", "#define F(x) x\n#define G F(1)\nF(G)\n",
       "\n\n1"},
      {"a body's last name takes what follows as arguments",
       "#define F(x) <x>\n#define G F\nG(2)\n", "\n\n< 2 >"},
      {"a name met while its macro expands never expands",
       "#define f(x) g(x)\n#define g(x) f(x)\nf(1)\n", "\n\nf ( 1 )"},
      {"# makes a string", "#define S(x) #x\nS(a  +  b) S( \"q\" )\n", "\n\"a + b\" \"\\\"q\\\"\""},
      {"## joins", "#define P(a, b) a ## b\nP(x, y) P(, y) P(x, ) P(1, 2) P(<, <=)\n",
       "\nxy y x 12 <<="},
      {"a joined name can be a macro", "#define AB 7\n#define P(a, b) a##b\nP(A, B)\n", "\n\n7"},
      {"arguments next to ## are not expanded", "#define A x\n#define P(a) a##_1 a\nP(A)\n",
       "\n\nA_1 x"},
      {"#if arithmetic", "#if (1 + 2 * 3 == 7) && (-8 >> 1) == -4 && 0x10 % 3 == 1\nyes\n#endif\n",
       "\nyes"},
      {"defined, both ways", "#define X\n#if defined X && defined(X) && !defined(Y)\nok\n#endif\n",
       "\n\nok"},
      {"macros in #if; unknown names are 0",
       "#define N 3\n#if N * 2 == 6 && !UNKNOWN\nok\n#endif\n", "\n\nok"},
      {"#elif and #else take one branch", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n",
       "\n\n\nb"},
      {"#ifdef and #ifndef", "#define A\n#ifdef A\na\n#endif\n#ifndef A\nb\n#endif\n", "\n\na"},
      {"a skipped group checks nothing but its nesting",
       "#if 0\n#bogus\n#if 1/0\n#error no\n#endif\n#endif\nz", "\n\n\n\n\n\nz"},
      {"an operand that is not evaluated may divide by zero", "#if 0 && 1/0\n#else\nok\n#endif\n",
       "\n\nok"},
      {"#undef", "#define A 1\n#undef A\nA\n", "\n\nA"},
      {"a redefinition replaces", "#define A 1\n#define A 2\nA\n", "\n\n2"},
      {"#pragma, #version and #extension stay", "#pragma pack_matrix(row_major)\nx\n#version 450\n",
       "#pragma pack_matrix ( row_major )\nx\n#version 450"},
      {"#line keeps its number", "#define L 40\n#line L\nx\n", "\n#line 40\nx"},
      {"comments and spliced lines", "a /* x\ny */ b // c \\\nd\ne", "a\nb\n\ne"},
      {"a spliced directive", "#define A 1 \\\n + 2\nA\n", "\n\n1 + 2"},
      {"bytes in comments pass", "a // \x83\x65\x83\x58\x83\x67\nb", "a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(Preprocessed(c.source), c.text) << c.name;
}

struct Refusal {
  const char* name;
  std::string source;
  std::string inMessage;
};

void ExpectRefused(const Refusal& r) {
  std::string text = "kept", error;
  EXPECT_FALSE(PreprocessHlsl(r.source, text, error)) << r.name;
  EXPECT_NE(error.find(r.inMessage), std::string::npos) << r.name << ": " << error;
  EXPECT_EQ(error.rfind("ERROR: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(ShaderPreprocessorTest, RefusesBadDirectivesAndBracketsWithTheLine) {
  const Refusal refusals[] = {
      {"an #if left open", "x\n#if 1\n", "0:2: #if without #endif"},
      {"an #endif alone", "#endif\n", "#endif without #if"},
      {"#else twice", "#if 1\n#else\n#else\n#endif\n", "0:3: #else after #else"},
      {"#elif after #else", "#if 1\n#else\n#elif 1\n#endif\n", "#elif after #else"},
      {"too many arguments", "#define F(x) x\nF(1, 2)\n",
       "0:2: macro 'F' takes 1 arguments, not 2"},
      {"arguments that never end", "#define F(x) x\nF(1\n",
       "the arguments of macro 'F' do not end"},
      {"arguments cut by a directive", "#define F(x) x\nF(1\n#define G\n)\n", "do not end"},
      {"#error", "\n#error stop  here\n", "0:2: #error stop here"},
      {"#include", "#include \"other.fx\"\n", "#include is not supported"},
      {"an unknown directive", "#frobnicate\n", "unknown directive '#frobnicate'"},
      {"a '#' made by a macro", "#define H #\nH define X 1\n", "'#' outside a directive"},
      {"a stray backslash", "a \\ b\n", "'\\' outside a directive"},
      {"'...' parameters", "#define F(...) x\n", "'...'"},
      {"a duplicate parameter", "#define F(a, a) a\n", "given twice"},
      {"'defined' as a macro", "#define defined 1\n", "'defined' cannot be a macro"},
      {"## at an edge", "#define F(a) ## a\n", "'##' at the edge"},
      {"## that makes no token", "#define P(a, b) a ## b\nP(+, /)\n", "cannot join '+' and '/'"},
      {"a fraction in #if", "#if 1.5\n#endif\n", "whole numbers"},
      {"an unclosed bracket in #if", "#if (1\n#endif\n", "'(' without ')'"},
      {"division by zero in #if", "#if 1 / 0\n#endif\n", "division by zero"},
      {"a #if with nothing", "#if\n#endif\n", "ends early"},
      {"#undef without a name", "#undef\n", "#undef needs a macro name"},
      {"#line without a number", "#line x\n", "#line needs a line number"},
      {"a bracket closing another", "x = (1\n];", "0:2: ']' closes no '['"},
      {"a bracket closing none", "x = 1);", "')' closes no '('"},
      {"a bracket never closed", "void f(float x\n\n", "0:1: '(' is never closed"},
      {"a parameter's '[' left open", "void f(float x[2) {}", "')' closes no '('"},
  };
  for (const Refusal& r : refusals) ExpectRefused(r);
}

// Each limit is met exactly, then passed by one.
TEST(ShaderPreprocessorTest, LimitsHoldAtTheirEdge) {
  const auto parens = [](size_t n) { return "x = " + Repeat("(", n) + "1" + Repeat(")", n) + ";"; };
  EXPECT_EQ(Preprocessed(parens(platform::kMaxShaderNesting)).find("ERROR"), std::string::npos);
  ExpectRefused({"brackets", parens(platform::kMaxShaderNesting + 1), "brackets nest more than"});

  const auto ifs = [](size_t n) { return Repeat("#if 1\n", n) + Repeat("#endif\n", n); };
  EXPECT_EQ(Preprocessed(ifs(platform::kMaxShaderNesting)).find("ERROR"), std::string::npos);
  ExpectRefused({"#if groups", ifs(platform::kMaxShaderNesting + 1), "#if groups nest more than"});

  const auto statement = [](size_t n) { return "x = a" + Repeat(" + a", (n - 3) / 2) + ";"; };
  EXPECT_EQ(Preprocessed(statement(platform::kMaxShaderStatementTokens)).find("ERROR"),
            std::string::npos);
  ExpectRefused({"a statement", statement(platform::kMaxShaderStatementTokens + 2),
                 "statements hold more than"});

  const auto elses = [](size_t n) { return "{ if (a) b;" + Repeat(" else if (a) b;", n) + " }"; };
  EXPECT_EQ(Preprocessed(elses(platform::kMaxShaderElses)).find("ERROR"), std::string::npos);
  ExpectRefused({"else", elses(platform::kMaxShaderElses + 1), "hold more than 256 'else'"});

  // Chains and statements count along the way to a token: those one after another do
  // not add up, those inside one another do.
  const std::string ifElse = " if (a) b; else if (a) b;";
  EXPECT_EQ(Preprocessed("{" + Repeat(ifElse, 300) + " }").find("ERROR"), std::string::npos);
  ExpectRefused({"else inside else",
                 "{ if (a) b;" + Repeat(" else if (a) b;", 200) + " else { if (a) b;" +
                     Repeat(" else if (a) b;", 60) + " } }",
                 "hold more than 256 'else'"});
  const std::string ifChain = Repeat("if (a) ", 600);
  EXPECT_EQ(Preprocessed("{ " + ifChain + "{ } " + ifChain + "x; }").find("ERROR"),
            std::string::npos);
  ExpectRefused({"statements inside statements",
                 "{ " + ifChain + "{ " + Repeat("if (a) ", 500) + "x; } }",
                 "statements hold more than"});

  // A 'do' body without braces goes on past its ';' up to the 'while'; braces between
  // them do not part them.
  const auto dos = [](size_t n) {
    return "{ " + Repeat("do ", n) + "b;" + Repeat(" while (a);", n) + " }";
  };
  EXPECT_EQ(Preprocessed(dos(platform::kMaxShaderNesting)).find("ERROR"), std::string::npos);
  ExpectRefused(
      {"do", dos(platform::kMaxShaderNesting + 1), "'do' statements nest more than 128 deep"});
  EXPECT_EQ(Preprocessed("{" + Repeat(" do b; while (a);", 300) + " }").find("ERROR"),
            std::string::npos);
  ExpectRefused({"do inside braces inside do",
                 "{ " + Repeat("do ", 30) + "{ " + Repeat("do ", 100) + "b;" +
                     Repeat(" while (a);", 100) + " }" + Repeat(" while (a);", 30) + " }",
                 "'do' statements nest more than 128 deep"});

  const auto chain = [](size_t n) {
    std::string s = "#define M0 x\n";
    for (size_t i = 1; i <= n; ++i)
      s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
    return s + "M" + std::to_string(n) + "\n";
  };
  EXPECT_EQ(Preprocessed(chain(platform::kMaxShaderMacroDepth - 1)).find("ERROR"),
            std::string::npos);
  ExpectRefused({"macro depth", chain(platform::kMaxShaderMacroDepth),
                 "macros nest more than 64 deep (at 'M0') (in the expansion of macro 'M64')"});

  std::string source = "x;\n";
  source += Repeat("/", platform::kMaxShaderSourceBytes - source.size());
  EXPECT_EQ(Preprocessed(source), "x ;");
  ExpectRefused({"source size", source + "/", "the source is larger than 512 KiB"});
}

// Sources whose expansion would take the machine: each refused at a limit, whatever
// the shape of the growth.
TEST(ShaderPreprocessorTest, RefusesRunawayExpansion) {
  std::string doubling = "#define L0 1\n";
  for (int k = 1; k <= 40; ++k)
    doubling += "#define L" + std::to_string(k) + " (L" + std::to_string(k - 1) + "+L" +
                std::to_string(k - 1) + ")\n";
  std::string nestedCalls = "#define D(x) x x\n" + Repeat("D(", 40) + "1" + Repeat(")", 40);
  std::string deepArguments = "#define F(x) x\n" + Repeat("F(", 100) + "1" + Repeat(")", 100);
  // Each level quotes the string before it, doubling its escapes.
  std::string quoting =
      "#define S(x) #x\n#define Q(x) S(x)\n" + Repeat("Q(", 60) + "\"\\\"\"" + Repeat(")", 60);
  // Each level joins a name to itself.
  std::string joining =
      "#define J(x) x##x\n#define K(x) J(x)\n" + Repeat("K(", 60) + "a" + Repeat(")", 60);
  std::string longName = "#define N " + Repeat("n", 400000) + "\nN N N N N N N N\n";
  const Refusal refusals[] = {
      {"doubling object-like macros", doubling + "static float k = L40;\n",
       "0:42: statements hold more than 4096 tokens inside one another (in the expansion of "
       "macro 'L40')"},
      {"doubling object-like macros in #if", doubling + "#if L40\n#endif\n",
       "macro expansion makes more than 262144 tokens"},
      {"doubling arguments", nestedCalls,
       "macro expansion makes more than 262144 tokens (in the expansion of macro 'D')"},
      {"arguments nested in calls", deepArguments, "macros nest more than 64 deep"},
      {"quoting", quoting,
       "'#' and '##' make more than 1024 KiB of text (in the expansion of macro 'Q')"},
      {"joining", joining,
       "'#' and '##' make more than 1024 KiB of text (in the expansion of macro 'K')"},
      {"a long name many times", longName,
       "expands to more than 1024 KiB (in the expansion of macro 'N')"},
  };
  for (const Refusal& r : refusals) ExpectRefused(r);
}

// A failure inside an expansion names the outermost macro, whose line it has; one
// outside any names none.
TEST(ShaderPreprocessorTest, AFailureInAnExpansionNamesItsMacro) {
  const Refusal refusals[] = {
      {"a bracket a macro closes", "#define C )\n#define D C\nx = 1 D;\n",
       "0:3: ')' closes no '(' (in the expansion of macro 'D')"},
      {"an inner call with too many arguments", "#define F(x) x\n#define G F(1, 2)\nG\n",
       "0:3: macro 'F' takes 1 arguments, not 2 (in the expansion of macro 'G')"},
      {"the arguments of a call never end", "#define F(x) x\nF(1\n",
       "0:2: the arguments of macro 'F' do not end"},
      {"after an expansion", "#define A a\nA )\n", "0:2: ')' closes no '('"},
      {"a function-like name without a call", "#define F(x) x\nF )\n", "0:2: ')' closes no '('"},
  };
  for (const Refusal& r : refusals) {
    ExpectRefused(r);
    std::string text, error;
    PreprocessHlsl(r.source, text, error);
    EXPECT_EQ(error.find("expansion") != std::string::npos,
              r.inMessage.find("expansion") != std::string::npos)
        << error;
  }
}

// Sources that crash the parser instead of failing: refused before it sees them,
// and only those.
TEST(ShaderPreprocessorTest, SourcesThatCrashTheParserAreRefused) {
  const char* const kUnnamed = "a parameter of the entry point 'ps' has no name";
  const char* const kTwice = "is declared twice at the file's level";
  const struct {
    const char* text;
    const char* inMessage;  // null: let through
  } cases[] = {
      {"float4 ps(float a : TEXCOORD0, in float2 b[2] : TEXCOORD1) : COLOR0 { }", nullptr},
      {"float4 ps(vector<float, 4> v : TEXCOORD0, uniform row_major float4x4 m) : COLOR0 { }",
       nullptr},
      {"float4 ps() : COLOR0 { } float4 ps(void) : COLOR0 { }", nullptr},
      {"float f(float) { } float4 ps(S s) : COLOR0 { float x = ps(1); }", nullptr},
      {"float4 ps(float) : COLOR0 { }", kUnnamed},
      {"float4 ps(float a, out float) : COLOR0 { }", kUnnamed},
      {"float4 ps(in float : TEXCOORD0) : COLOR0 { }", kUnnamed},
      {"float4 ps(vector<float, 4>) : COLOR0 { }", kUnnamed},
      {"float4 ps(float[2]) : COLOR0 { }", kUnnamed},
      {"float4 ps(float = 1) : COLOR0 { }", kUnnamed},
      {"struct S { float a; };\nfloat4 ps(S) : COLOR0 { }", kUnnamed},
      // A name at the file's level: functions may share one, statics and locals are
      // the parser's to refuse, annotations and templates hold names of their own.
      {"float a(float x) { return x; } float a(float2 x) { return x.x; } float4 b, c;", nullptr},
      {"static int a = 1; float4 f() { int a = 2; return a; } float b = a < 2;", nullptr},
      {"float4 a < string n = \"x\"; > = 1; float4 b < string n = \"y\"; >;", nullptr},
      {"vector<float, 4> a; matrix<float, 4, 4> b; sampler s = sampler_state { t = <a>; };",
       nullptr},
      {"float a; int a;", kTwice},
      {"float a, b; float4 b;", kTwice},
      {"struct a { float x; }; float a;", kTwice},
      {"struct S { float x; } s; float s;", kTwice},
      {"sampler a : register(s0); float a[2] : register(c0);", kTwice},
      // A stray byte or token after the second name.
      {"int a;float a$", kTwice},
      {"int nFog;float nFog\xf8\xf8", kTwice},
      {"float a); int a;", kTwice},
      {"float a 1; int a;", kTwice},
      {"float4 a : COLOR0; static float4 b = a.x; float4 c : packoffset(c0.x);", nullptr},
      // 'in', 'out' and 'inout' on parameters and struct members only.
      {"float4 ps(in float a : TEXCOORD0, out float b, inout float c) : COLOR0 { return a; }",
       nullptr},
      {"struct S { out float x; }; cbuffer B { in float y; }", nullptr},
      {"in", "0:1: 'in' qualifies parameters only"},
      {"in float;", "'in' qualifies parameters only"},
      {"static in float4 x;", "'in' qualifies parameters only"},
      {"out", "'out' qualifies parameters only"},
      {"\ninout float4;", "0:2: 'inout' qualifies parameters only"},
      {"struct S { float x; }; in float y;", "'in' qualifies parameters only"},
      {"void f() { switch (1) { case 1: in float; } }", "'in' qualifies parameters only"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(platform::AvoidsParserFaults(c.text, "ps", error), c.inMessage == nullptr) << c.text;
    if (c.inMessage != nullptr) {
      EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
    }
  }
}

// A sampler at the file's level takes a sampler register, for every profile or for
// one; a constant register, any other kind, is refused with the sampler's line.
TEST(ShaderPreprocessorTest, SamplersTakeSamplerRegistersOnly) {
  const char* const kRefused = "a sampler takes a sampler register (s0 to s15)";
  const struct {
    const char* text;
    const char* inMessage;  // null: let through
  } cases[] = {
      {"sampler a : register(s0); sampler2D b : register(S15); samplerCUBE c : register(s3);",
       nullptr},
      {"sampler a : register(ps, s1); sampler2D b : register(ps_3_0, s2);", nullptr},
      {"sampler a; sampler2D b = sampler_state { Texture = <t>; }; float4 c : register(c2);",
       nullptr},
      {"float4 f(sampler s : register(c0)) { return 0; } float4 c[2] : register(c4);", nullptr},
      {"struct S { sampler s; }; float4 ps() : COLOR0 { return 0; }", nullptr},
      {"sampler a : register(c2);", "0:1: sampler 'a' is bound to register c2"},
      {"\nsampler2D b : register(ps_3_0, c1);", "0:2: sampler 'b' is bound to register c1"},
      {"float4 x : register(c0);\nsampler3D v : register(t0);", "0:2: sampler 'v'"},
      {"sampler2D a : register(s0), b : register(b1);", "sampler 'b' is bound to register b1"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(platform::BindsSamplersToSamplerRegisters(c.text, error), c.inMessage == nullptr)
        << c.text;
    if (c.inMessage != nullptr) {
      EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
      EXPECT_NE(error.find(kRefused), std::string::npos) << error;
    }
  }
}

// Every character of code page 932 whose second byte is 0x5C ("\"): lead bytes
// 0x81-0x9F and 0xE0-0xFC.
std::vector<std::string> CharactersEndingInBackslash() {
  std::vector<std::string> all;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    all.push_back({static_cast<char>(lead), '\\'});
  }
  return all;
}

// How the parser is handed a quoted text: glslang takes C's escapes in it, so a
// second byte 0x5C is written twice and reads back as one.
std::string ForParser(const std::string& character) {
  return character + "\\";
}

// A Shift-JIS character whose second byte is 0x5C is that character wherever it
// stands: ending a comment's line (which then ends there), in a string or a quoted
// character (which ends at its own quote), made a string by '#', and before a real
// backslash, which still joins the next line.
TEST(ShaderPreprocessorTest, AShiftJisCharacterIsNeverABackslash) {
  const std::vector<std::string> characters = CharactersEndingInBackslash();
  ASSERT_EQ(characters.size(), 60u);
  for (const std::string& x : characters) {
    const Case cases[] = {
        {"a comment's last character", "a // " + x + "\r\nb\r\nc", "a\nb\nc"},
        {"a comment's last character, LF", "a // " + x + "\nb", "a\nb"},
        {"a directive's comment", "#define A 1 // " + x + "\n+ 2\nA", "\n+ 2\n1"},
        {"a comment of one character", "//" + x + "\nb", "\nb"},
        {"a block comment's last character", "a /* " + x + "*/ b\nc", "a b\nc"},
        {"a string", "s = \"" + x + "\";\nb", "s = \"" + ForParser(x) + "\" ;\nb"},
        {"a string's last but one", "s = \"" + x + x + "\" b;\nc",
         "s = \"" + ForParser(x) + ForParser(x) + "\" b ;\nc"},
        {"an escape before it", "s = \"\\" + x + "\";\nb", "s = \"\\" + ForParser(x) + "\" ;\nb"},
        {"a quoted character", "c = '" + x + "';\nb", "c = '" + ForParser(x) + "' ;\nb"},
        {"'#' of a string", "#define Q(v) #v\nQ(\"" + x + "\")\n",
         "\n\"\\\"" + ForParser(x) + "\\\"\""},
        {"a directive's string", "#pragma message(\"" + x + "\")\nb",
         "#pragma message ( \"" + ForParser(x) + "\" )\nb"},
        {"then a real backslash", "a // " + x + "\\\nb\nc", "a\n\nc"},
        {"then a real backslash in a directive", "#define A 1 /* " + x + " */ \\\n + 2\nA",
         "\n\n1 + 2"},
    };
    for (const Case& c : cases)
      EXPECT_EQ(Preprocessed(c.source), c.text)
          << c.name << " with 0x" << std::hex << (static_cast<int>(x[0]) & 0xFF) << "5C";
  }
}

// A lead byte with no second byte after it stands alone, at a line's end or the
// text's, and nothing is read past the text.
TEST(ShaderPreprocessorTest, ALoneLeadByteIsOneCharacter) {
  for (int lead : {0x81, 0x9F, 0xE0, 0xFC}) {
    const std::string b(1, static_cast<char>(lead));
    const Case cases[] = {
        {"ending a comment and the text", "a // " + b, "a"},
        {"ending a comment's line", "a // " + b + "\nb", "a\nb"},
        {"ending a comment's line, CR LF", "a // " + b + "\r\nb", "a\nb"},
        {"before a closing quote", "s = \"" + b + "\";\nb", "s = \"" + b + "\" ;\nb"},
        {"ending an unclosed string and the text", "s = \"" + b, "s = \"" + b},
        {"ending the text", "x " + b, "x " + b},
    };
    for (const Case& c : cases) EXPECT_EQ(Preprocessed(c.source), c.text) << c.name << " " << lead;
  }
  // Exactly the text's bytes, so that a sanitizer sees a read past them.
  for (const char* tail : {"\x81", "// \x81", "\"\x81", "'\x81", "\"\\\x81"}) {
    const std::string owned(tail);
    const std::unique_ptr<char[]> exact(new char[owned.size()]);
    std::copy(owned.begin(), owned.end(), exact.get());
    std::string text, error;
    PreprocessHlsl(std::string_view(exact.get(), owned.size()), text, error);
  }
}

// The text of joined files; the error when refused.
std::string Joined(const std::vector<std::string>& files) {
  std::string source;
  std::vector<uint32_t> starts;
  for (const std::string& file : files) {
    if (!source.empty()) starts.push_back(static_cast<uint32_t>(source.size()));
    source += file;
  }
  std::string text, error;
  if (!PreprocessHlsl(source, starts, text, error)) return error;
  return text;
}

// UTF-16 as code units of each byte order, without a mark.
std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

// A UTF-8 file's mark is skipped at the top of the text and of a file joined into
// it; a UTF-16 file, with a mark or without, is refused at its first line with its
// encoding named, wherever it is joined.
TEST(ShaderPreprocessorTest, ByteOrderMarksAndUtf16) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string joined = "x;\r\n// y\r\n\r\n";  // three lines in front
  const Case cases[] = {
      {"a UTF-8 mark at the top", mark + "#define A 1\r\nA", "\n1"},
      {"a UTF-8 mark on a joined file", joined + mark + "#define A 1\r\nA", "x ;\n\n\n\n1"},
      {"a UTF-8 mark, then a comment", mark + "// " + mark + "\nb", "\nb"},
      {"a UTF-8 mark after a joined file's last line", "x;" + mark + "y;", "x ; y ;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Preprocessed(c.source), c.text) << c.name;

  const std::string file = "float4 ps() : COLOR0 { return 1; }\r\n";
  for (const bool bigEndian : {false, true}) {
    const std::string name = bigEndian ? "big" : "little";
    const std::string expected = "the file is UTF-16 " + name + "-endian text";
    const std::string withMark =
        (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + Utf16(file, bigEndian);
    for (const std::string& utf16 : {withMark, Utf16(file, bigEndian)}) {
      SCOPED_TRACE(name + (utf16 == withMark ? " with its mark" : " without a mark"));
      ExpectRefused({"alone", utf16, "0:1: " + expected});
      EXPECT_NE(Joined({joined, utf16}).find("0:4: " + expected), std::string::npos);
      EXPECT_NE(Joined({utf16, joined}).find("0:1: " + expected), std::string::npos);
    }
  }
  ExpectRefused({"a stray NUL", "a;\nb\0;"s, "0:2: a NUL byte, which no Shift-JIS text holds"});
}

using testsupport::WithLineEnds;

// Editors save LF, CR LF or a CR alone, and a file may hold all three: each ends a
// line wherever lines count (between tokens, a comment's end, a splice, a block
// comment, a directive, an unclosed quote), and a refusal names the line so counted.
TEST(ShaderPreprocessorTest, EveryKindOfLineEndEndsALine) {
  const Case cases[] = {
      {"lines of tokens", "a@b@@c", "a\nb\n\nc"},
      {"a comment ends with its line", "a // x@b", "a\nb"},
      {"a comment's splice", "a // x\\@b@c", "a\n\nc"},
      {"a spliced directive", "#define A 1 \\@ + 2@A", "\n\n1 + 2"},
      {"a block comment's lines", "a /* x@@y */ b@c", "a\n\nb\nc"},
      {"an unclosed string ends with its line", "s = \"ab@c", "s = \"ab\nc"},
      {"an unclosed character ends with its line", "s = 'a@c", "s = 'a\nc"},
      {"a backslash in a character joins the next line to it", "s = 'a\\@c", "s = 'ac"},
      {"directives end with their line", "#if 1@x@#else@y@#endif@z", "\nx\n\n\n\nz"},
      {"#line keeps its place", "a@#line 10@b", "a\n#line 10\nb"},
      {"the last line has no end", "a@", "a"},
  };
  const Refusal refusals[] = {
      {"#error", "a@// b@#error stop@", "0:3: #error stop"},
      {"a bracket", "x = (1@\\@@];", "0:4: ']' closes no '['"},
      {"after a block comment", "/*@@*/ x = (1;@", "0:3: '(' is never closed"},
      {"a NUL", "a@b@c\0"s, "0:3: a NUL byte"},
      {"UTF-16", "a@b@" + Utf16("cd;", true), "0:3: the file is UTF-16 big-endian text"},
  };
  for (const char* kind : {"\n", "\r\n", "\r", "mixed"}) {
    SCOPED_TRACE(kind == std::string("mixed") ? "mixed"
                 : kind[0] == '\n'            ? "LF"
                 : kind[1] == '\n'            ? "CR LF"
                                              : "CR");
    for (const Case& c : cases)
      EXPECT_EQ(Preprocessed(WithLineEnds(c.source, kind)), c.text) << c.name;
    for (const Refusal& r : refusals)
      ExpectRefused({r.name, WithLineEnds(r.source, kind), r.inMessage});
  }
}

TEST(ShaderPreprocessorTest, CountsLineEndsOfEveryKind) {
  const struct {
    std::string text;
    uint64_t ends;
  } cases[] = {
      {"", 0},
      {"a", 0},
      {"\n", 1},
      {"\r\n", 1},
      {"\r", 1},
      {"\n\r", 2},
      {"\r\r\n", 2},
      {"\r\n\n", 2},
      {"a\rb\nc\r\nd", 3},
      {"a\\\rb", 1},
      {"\x82\r\x82\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::CountLineEnds(c.text), c.ends) << c.text;
}

// Joined files keep their own lines: a file's last CR ends its line though the next
// file begins with LF, so each file's lines count as in the file alone. Starts out of
// order or past the source are ignored.
TEST(ShaderPreprocessorTest, JoinedFilesEndTheirOwnLines) {
  EXPECT_EQ(Joined({"a;\r", "\nb;"}), "a ;\n\nb ;");
  EXPECT_EQ(Preprocessed("a;\r\nb;"), "a ;\nb ;");
  EXPECT_EQ(Joined({"a;\r", "\n#error here"}), "ERROR: 0:3: #error here");
  EXPECT_EQ(Joined({"a;\r\n", "b;\r", "\r\nc;"}), "a ;\nb ;\n\nc ;");
  // A file's end ends its last line.
  EXPECT_EQ(Joined({"a", "b;\r\nc;"}), "a\nb ;\nc ;");
  // A big-endian UTF-16 file begins with its NUL, also behind a file that does not end
  // its last line.
  EXPECT_NE(Joined({"a;\r", Utf16("b;", true)}).find("0:2: the file is UTF-16 big-endian"),
            std::string::npos);
  EXPECT_NE(Joined({"a;", Utf16("b;", true)}).find("0:2: the file is UTF-16 big-endian"),
            std::string::npos);
  for (const std::vector<uint32_t>& starts :
       {std::vector<uint32_t>{0}, std::vector<uint32_t>{6, 100}, std::vector<uint32_t>{4, 3}}) {
    std::string text, error;
    EXPECT_TRUE(PreprocessHlsl("a;\r\nb;", starts, text, error)) << error;
    EXPECT_EQ(text, "a ;\nb ;");
  }
}

// The same table for each kind of line end, its name traced.
template <class Check>
void ForEachLineEnd(const Check& check) {
  for (const char* kind : {"\n", "\r\n", "\r", "mixed"}) {
    SCOPED_TRACE(kind == std::string("mixed") ? "mixed"
                 : kind[0] == '\n'            ? "LF"
                 : kind[1] == '\n'            ? "CR LF"
                                              : "CR");
    check(kind);
  }
}

// A file whose last line has no end is joined in front of another as if it had one:
// whatever that line holds (a name, a directive, a comment, a comment or a directive
// ending in a backslash, an unclosed quote) ends there, the next file's first line is
// a line of its own ('#' there opens a directive), and lines count on in both files.
TEST(ShaderPreprocessorTest, AFileEndEndsItsLastLine) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string text;
  } cases[] = {
      {"a name, then a name", {"ab", "cd;"}, "ab\ncd ;"},
      {"a statement, then a directive", {"x;", "#define A 1@A"}, "x ;\n\n1"},
      {"a directive, then its use", {"#define A 1", "A"}, "\n1"},
      {"a comment, then a declaration", {"x; // c", "float y;"}, "x ;\nfloat y ;"},
      {"a comment ending in a backslash", {"x; // c \\", "float y;"}, "x ;\nfloat y ;"},
      {"a comment ending in a backslash and a line end",
       {"x; // c \\@", "float y;"},
       "x ;\nfloat y ;"},
      {"a directive ending in a backslash", {"#define A 1 \\", "+ 2@A"}, "\n+ 2\n1"},
      {"a directive ending in a backslash and a line end",
       {"#define A 1 \\@", "+ 2@A"},
       "\n+ 2\n1"},
      {"a backslash alone", {"x;@\\", "y;"}, "x ;\n\ny ;"},
      {"an unclosed quote", {"s = \"ab", "c;"}, "s = \"ab\nc ;"},
      {"a UTF-8 mark alone", {"\xEF\xBB\xBF", "x;"}, "\nx ;"},
      {"an empty file between", {"a;", "", "b;"}, "a ;\nb ;"},
      {"three files", {"a", "b", "c"}, "a\nb\nc"},
      {"a bracket closed in the next file", {"x = (1", "+ 2);"}, "x = ( 1\n+ 2 ) ;"},
  };
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string inMessage;
  } refusals[] = {
      {"an #error on the next file's top", {"a", "#error here"}, "0:2: #error here"},
      {"after a comment ending in a backslash", {"@// c \\", "@#error here"}, "0:4: #error here"},
      {"an #if left open at a file's end", {"#if 1", "x;"}, "0:1: #if without #endif"},
  };
  ForEachLineEnd([&](const std::string& kind) {
    for (const auto& c : cases) {
      std::vector<std::string> files;
      for (const std::string& f : c.files) files.push_back(WithLineEnds(f, kind));
      EXPECT_EQ(Joined(files), c.text) << c.name;
    }
    for (const auto& r : refusals) {
      std::vector<std::string> files;
      for (const std::string& f : r.files) files.push_back(WithLineEnds(f, kind));
      const std::string error = Joined(files);
      EXPECT_NE(error.find(r.inMessage), std::string::npos) << r.name << ": " << error;
    }
  });
  for (const std::string last : {"a", "a\r\nb", "// c\\", "a\n\\"}) {
    SCOPED_TRACE(last);
    EXPECT_EQ(platform::CountLines(last), platform::CountLineEnds(last) + 1);
    EXPECT_EQ(platform::CountLines(last + "\r"), platform::CountLineEnds(last) + 1);
  }
  EXPECT_EQ(platform::CountLines(""), 0u);
  EXPECT_EQ(platform::CountLines("a\r\n"), 1u);
}

// A backslash that ends a line joins the next line to it before anything else is
// read: in a name, a number, a string, a punctuator, a comment's opening or closing, a
// directive's name, several in a row. Each token stands on the line where an editor
// shows it begin, so refusals name those.
TEST(ShaderPreprocessorTest, ASpliceJoinsLinesBeforeTokens) {
  const Case cases[] = {
      {"in a name", "flo\\@at4 x;@y", "float4\nx ;\ny"},
      {"in a number", "x = 1\\@.5;", "x = 1.5\n;"},
      {"in a string", "s = \"ab\\@cd\";@y", "s = \"abcd\"\n;\ny"},
      {"in a punctuator", "x +\\@= 1;", "x +=\n1 ;"},
      {"opening a comment", "a /\\@/ b@c", "a\n\nc"},
      {"closing a comment", "a /* x *\\@/ b", "a\nb"},
      {"in a directive's name", "#def\\@ine A 1@A", "\n\n1"},
      {"before a directive's '#'", "\\@#define A 1@A", "\n\n1"},
      {"in a macro's name", "#define AB 7@A\\@B", "\n7"},
      {"several in a row", "a\\@\\@b;@c", "ab\n\n;\nc"},
      {"a comment's last backslash", "a // c \\@b@c", "a\n\nc"},
      {"in a directive's body", "#define F(x) x +\\@ x@F(a)", "\n\na + a"},
  };
  const Refusal refusals[] = {
      {"a backslash before a splice", "a \\\\@b;", "0:1: '\\' outside a directive"},
      {"a bracket after splices", "x\\@ = (1\\@;@];", "0:4: ']' closes no '['"},
      {"#error after a splice", "a\\@b;@#error stop", "0:3: #error stop"},
  };
  ForEachLineEnd([&](const std::string& kind) {
    for (const Case& c : cases)
      EXPECT_EQ(Preprocessed(WithLineEnds(c.source, kind)), c.text) << c.name;
    for (const Refusal& r : refusals)
      ExpectRefused({r.name, WithLineEnds(r.source, kind), r.inMessage});
  });
}

// __LINE__ is the line of its token in its own file, counting the lines an editor
// shows (those a splice joined too), wherever it is read: in the text, a macro's body
// (the line of the macro's name), #if and #line; #line sets the next line's number,
// in its own file only. __FILE__ is a string: the name #line gave, else empty. Both
// are defined, never by a directive. #error's words are not expanded, as C has it.
TEST(ShaderPreprocessorTest, LineAndFileAreDefinedEverywhere) {
  const Case cases[] = {
      {"__LINE__ in #if", "#if __LINE__ == 1@ok@#endif", "\nok"},
      {"__LINE__ in #if further down", "@@#if __LINE__ > 2 && __LINE__ < 4@ok@#endif", "\n\n\nok"},
      {"__LINE__ after a splice in #if", "#if \\@__LINE__ == 2@ok@#endif", "\n\nok"},
      {"__LINE__ in the text", "@@x = __LINE__;", "\n\nx = 3 ;"},
      {"__LINE__ after a splice", "a\\@b __LINE__;", "ab\n2 ;"},
      {"__LINE__ in a macro", "#define L __LINE__@@x = L;", "\n\nx = 3 ;"},
      {"__LINE__ as an argument", "#define F(a) a@x = F(@__LINE__);", "\nx = 3\n;"},
      {"__LINE__ made a string", "#define S(a) #a@S(__LINE__)", "\n\"__LINE__\""},
      {"#line", "#line 10@x = __LINE__;@#if __LINE__ == 11@ok@#endif", "#line 10\nx = 10 ;\n\nok"},
      {"#line by __LINE__", "@#line __LINE__@x = __LINE__;", "\n#line 2\nx = 2 ;"},
      {"defined", "#if defined(__LINE__) && defined __FILE__@ok@#endif", "\nok"},
      {"__FILE__", "s = __FILE__;", "s = \"\" ;"},
      {"__FILE__ after #line", "#line 5 \"a.fx\"@s = __FILE__;@#line 9@t = __FILE__;",
       "#line 5\ns = \"a.fx\" ;\n#line 9\nt = \"a.fx\" ;"},
      {"in a skipped group", "#if 0@#if __FILE__@#endif@#endif@x", "\n\n\n\nx"},
  };
  const Refusal refusals[] = {
      {"__FILE__ in #if", "@#if __FILE__@#endif", "0:2: '\"\"' in the #if expression"},
      {"#error is not expanded", "@#error at __LINE__", "0:2: #error at __LINE__"},
      {"defining __LINE__", "#define __LINE__ 1", "'__LINE__' cannot be a macro"},
      {"defining __FILE__", "#define __FILE__(x) x", "'__FILE__' cannot be a macro"},
      {"undefining __FILE__", "#undef __FILE__", "'__FILE__' cannot be undefined"},
  };
  ForEachLineEnd([&](const std::string& kind) {
    for (const Case& c : cases)
      EXPECT_EQ(Preprocessed(WithLineEnds(c.source, kind)), c.text) << c.name;
    for (const Refusal& r : refusals)
      ExpectRefused({r.name, WithLineEnds(r.source, kind), r.inMessage});
    // Each joined file counts from its own top; a #line holds in its own file.
    EXPECT_EQ(Joined({WithLineEnds("a;@b", kind), WithLineEnds("x = __LINE__;", kind)}),
              "a ;\nb\nx = 1 ;");
    EXPECT_EQ(Joined({WithLineEnds("#line 40 \"f\"@a = __LINE__;", kind),
                      WithLineEnds("x = __LINE__; s = __FILE__;", kind)}),
              "#line 40\na = 40 ;\nx = 1 ; s = \"\" ;");
  });
}

// The bytes 0xFF 0xFE and 0xFE 0xFF are a UTF-16 mark only at a file's top; elsewhere
// they are bytes of the file's text, Shift-JIS or UTF-8, in which neither makes a
// character: ignored in a comment, kept in a string, and left to the parser in code,
// as any such byte.
TEST(ShaderPreprocessorTest, AUtf16MarkOnlyAtAFilesTop) {
  for (const std::string& bytes : {"\xFF\xFE"s, "\xFE\xFF"s}) {
    for (const std::string& top : {""s, "\xEF\xBB\xBF"s}) {
      SCOPED_TRACE((top.empty() ? "Shift-JIS " : "UTF-8 ") +
                   std::to_string(static_cast<unsigned char>(bytes[0])));
      const Case cases[] = {
          {"in a comment", top + "a; // " + bytes + "\nb;", "a ;\nb ;"},
          {"in a block comment", top + "a; /* " + bytes + " */ b;", "a ; b ;"},
          {"in a string", top + "s = \"" + bytes + "\";", "s = \"" + bytes + "\" ;"},
          {"in code", top + "a;\nb " + bytes + ";",
           "a ;\nb " + bytes.substr(0, 1) + " " + bytes.substr(1) + " ;"},
          {"after a lead byte", top + "// \x81" + bytes + "\nb;", "\nb ;"},
      };
      for (const Case& c : cases) EXPECT_EQ(Preprocessed(c.source), c.text) << c.name;
      // A joined file's own top is a file's top.
      EXPECT_EQ(Joined({"a;\n", top + "b; // " + bytes}), "a ;\nb ;");
      EXPECT_NE(Joined({"a;\n", bytes + Utf16("b;", bytes[0] == '\xFE')})
                    .find("0:2: the file is UTF-16 " +
                          std::string(bytes[0] == '\xFE' ? "big" : "little")),
                std::string::npos);
    }
  }
}

// UTF-8 characters whose last byte is a Shift-JIS lead byte (0x81-0x9F) that a
// Shift-JIS reading pairs with the byte after it: two, three and four bytes long,
// every such last byte among them.
std::vector<std::string> Utf8CharactersEndingInALeadByte() {
  std::vector<std::string> all = {"\xC5\x9B", "\xF0\x9F\xA4\x90"};  // U+015B, U+1F910
  for (int last = 0x81; last <= 0x9F; ++last)
    all.push_back({'\xE3', '\x81', static_cast<char>(last)});
  return all;
}

// A file saved with a UTF-8 mark is UTF-8 in comments, directives, strings and splices:
// a character whose last byte is a Shift-JIS lead byte is that character, and a
// backslash after it is a backslash. The same bytes without the mark are Shift-JIS, as
// before. Joined files are each read by their own encoding.
TEST(ShaderPreprocessorTest, AFileWithAUtf8MarkIsUtf8) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string sjis = "\x83\x5C";  // a Shift-JIS character ending in 0x5C
  for (const std::string& x : Utf8CharactersEndingInALeadByte()) {
    SCOPED_TRACE(std::to_string(static_cast<unsigned char>(x.back())) + " of " +
                 std::to_string(x.size()));
    const struct {
      const char* name;
      std::string source;
      std::string utf8;  // the text with the mark
      std::string sjis;  // without it
    } cases[] = {
        {"a comment's splice", "a // " + x + "\\\r\nb\r\nc", "a\n\nc", "a\nb\nc"},
        {"a directive's splice", "#define A 1 // " + x + "\\\n+ 2\nA", "\n\n1", "\n+ 2\n1"},
        {"a string", "s = \"" + x + "\\\\\";\nb", "s = \"" + x + "\\\\\" ;\nb", ""},
        {"'#' of a string", "#define Q(v) #v\nQ(\"" + x + "\\\\\")\n",
         "\n\"\\\"" + x + "\\\\\\\\\\\"\"", ""},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(Preprocessed(mark + c.source), c.utf8) << c.name;
      if (!c.sjis.empty()) {
        EXPECT_EQ(Preprocessed(c.source), c.sjis) << c.name;
      }
    }
    // Joined, each file by its own encoding, whichever comes first; read as one file
    // the second would take the first's encoding.
    const std::string utf8File = mark + "a // " + x + "\\\nb\n";
    const std::string sjisFile = "c // " + sjis + "\nd\n";
    EXPECT_EQ(Joined({utf8File, sjisFile}), "a\n\nc\nd");
    EXPECT_EQ(Joined({sjisFile, utf8File}), "c\nd\na");
    EXPECT_EQ(Preprocessed(utf8File + sjisFile), "a\n\nc");
    EXPECT_EQ(Preprocessed(sjisFile + utf8File), "c\nd\na\nb");
  }
}

// Whatever the source, the text holds only the directives the parser may keep and
// each token on its own source line.
TEST(ShaderPreprocessorTest, TextKeepsLinesAndNoDirectives) {
  const std::string source =
      "#define F(x) x +\\\n x\n"
      "a F(\nb\n) c\n"
      "#pragma once\n"
      "\n"
      "d /* \n\n */ e\n";
  const std::string text = Preprocessed(source);
  EXPECT_EQ(text, "\n\na b + b\n\nc\n#pragma once\n\nd\n\ne");
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  EXPECT_LE(lines, 1 + static_cast<size_t>(std::count(source.begin(), source.end(), '\n')));
}

}  // namespace
}  // namespace shader_preprocessor_test
