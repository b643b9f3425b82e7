// zorna-tool shaderc over files as their authors save them: Shift-JIS text whose
// characters may end in the byte 0x5C, a UTF-8 mark at the top of a file or of one
// joined to it, UTF-16 text, every kind of line end, and files that write no position
// or no colour.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/ui/message_box.h"
#include "tests/support/line_ends.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace shaderc_author_files_test {
namespace {

using tooltest::Outcome;
using tooltest::RunTool;

// Every character of code page 932 whose second byte is 0x5C: lead bytes 0x81-0x9F
// and 0xE0-0xFC.
std::vector<std::string> CharactersEndingInBackslash() {
  std::vector<std::string> all;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    all.push_back({static_cast<char>(lead), '\\'});
  }
  return all;
}

using testsupport::WithLineEnds;

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class ShadercAuthorFilesTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
  }
  void TearDown() override {
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }

  // `text` saved as `name` and compiled; the container is `name`.bin.
  Outcome Compile(const std::string& name, const std::string& text, const char* profile) {
    game_.Write(name, text);
    return RunTool(tools::Shaderc,
                   {"shaderc", Path(name), "--entry", profile[0] == 'v' ? "vs" : "ps", "--profile",
                    profile, "-o", Path(name + ".bin")});
  }
  std::string Path(const std::string& name) const { return (game_.path() / name).string(); }
  std::string Code(const std::string& name) const { return game_.Read(name + ".bin"); }
};

// Each character ends a comment's line, and the next line is code; stands in a
// string; and stands before a real backslash, which joins the next line to the
// comment. The file compiles to what the same file with the character written "ab"
// compiles to; an error after such lines is named on its own line.
TEST_F(ShadercAuthorFilesTest, AShiftJisCharacterIsThatCharacter) {
  const std::vector<std::string> characters = CharactersEndingInBackslash();
  ASSERT_EQ(characters.size(), 60u);
  const std::string mark = "\x01";  // stands for the character until written
  std::string strings, body;
  for (size_t i = 0; i < characters.size(); ++i) {
    strings += "string s" + std::to_string(i) + " = \"" + mark + "\"; ";
    body += "  // " + mark + "\r\n  c += 1;\r\n  // " + mark + "\\\r\n  c += 1000;\r\n";
  }
  const std::string file = "float4 k < " + strings + "> = 1;\r\nfloat4 ps() : COLOR0 {\r\n" +
                           "  float c = 0;\r\n" + body + "  return k * c / 64;\r\n}\r\n";
  const std::string broken = Replaced(file, "  return k", "  return undeclared * k");
  // Three lines, four a character, then the return.
  const std::string returnLine = std::to_string(3 + 4 * characters.size() + 1);
  const Outcome reference = Compile("ab.fx", Replaced(file, mark, "ab"), "ps_2_0");
  ASSERT_EQ(reference.rc, 0) << reference.err;
  for (const std::string& x : characters) {
    SCOPED_TRACE(std::to_string(static_cast<unsigned char>(x[0])));
    const Outcome run = Compile("x.fx", Replaced(file, mark, x), "ps_2_0");
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(Code("x.fx"), Code("ab.fx"));
    const Outcome error = Compile("x.fx", Replaced(broken, mark, x), "ps_2_0");
    EXPECT_EQ(error.rc, tools::kFailureExitCode);
    EXPECT_EQ(error.err.rfind("zorna-tool shaderc: " + Path("x.fx") + ": ERROR: " + Path("x.fx") +
                                  ":" + returnLine + ": 'undeclared'",
                              0),
              0u)
        << error.err;
  }
}

// A UTF-8 file's mark is skipped, at the top of the text and at the top of a file
// joined behind another; UTF-16, of either byte order, with its mark or without, is
// refused naming the encoding, the file and line 1.
TEST_F(ShadercAuthorFilesTest, MarksAndUtf16) {
  const std::string front = "struct VS_OUTPUT { float4 pos : POSITION; float4 c : COLOR0; };\r\n";
  const std::string main = "float4 ps(VS_OUTPUT i) : COLOR0 { return i.c; }\r\n";
  const std::string mark = "\xEF\xBB\xBF";
  ASSERT_EQ(Compile("plain.fx", front + main, "ps_2_0").rc, 0);
  for (const std::string& text :
       {mark + front + main, front + mark + main, mark + front + mark + main}) {
    const Outcome run = Compile("marked.fx", text, "ps_2_0");
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(Code("marked.fx"), Code("plain.fx"));
  }
  for (const bool big : {false, true}) {
    for (const bool marked : {true, false}) {
      std::string utf16 = marked ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
      for (char c : front + main) utf16 += big ? std::string{'\0', c} : std::string{c, '\0'};
      const Outcome run = Compile("utf16.fx", utf16, "ps_2_0");
      EXPECT_EQ(run.rc, tools::kFailureExitCode);
      EXPECT_EQ(run.err, "zorna-tool shaderc: " + Path("utf16.fx") +
                             ": ERROR: " + Path("utf16.fx") + ":1: the file is UTF-16 " +
                             (big ? "big" : "little") + "-endian text: save it as Shift-JIS\n");
    }
  }
}

constexpr char kNoPosition[] =
    "writes no POSITION: its result or an out parameter needs the semantic POSITION (or "
    "SV_Position)";

// A vertex shader writes its position through its result, a struct it returns, or an
// out parameter (a struct too), by the semantic POSITION or SV_Position in any case;
// one that has none, or never gives it a value on any path, is refused at the entry
// point's line, for either profile. A value given on one path, through a whole struct,
// by a function or by the result itself counts.
TEST_F(ShadercAuthorFilesTest, AVertexFileMustWriteItsPosition) {
  const char* const kStruct = "struct O { float4 p : POSITION; float4 c : COLOR0; };\r\n";
  const struct {
    const char* name;
    std::string text;
    int refusedAt;  // the entry point's line; 0: compiles
    std::string message = kNoPosition;
  } cases[] = {
      {"a struct returned",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; o.p = p; o.c = p; return o; }", 0},
      {"a struct as out parameter",
       std::string(kStruct) + "void vs(float4 p : POSITION, out O o) { o.p = p; o.c = p; }", 0},
      {"a struct in the struct returned",
       "struct P { float4 p : Position0; };\r\nstruct O { P at; float4 c : COLOR0; };\r\n"
       "O vs(float4 p : POSITION) { O o; o.at.p = p; o.c = p; return o; }",
       0},
      {"the result", "float4 vs(float4 p : POSITION) : position { return p; }", 0},
      {"the result as SV_Position", "float4 vs(float4 p : POSITION) : SV_Position { return p; }",
       0},
      {"an out parameter",
       "void vs(float4 p : POSITION, out float4 c : COLOR0, out float4 o : POSITION0) {\r\n"
       "  o = p; c = p; }",
       0},
      {"an out parameter as sv_position",
       "void vs(float4 p : POSITION, out float4 o : sv_position) { o = p.x > 0 ? p : -p; }", 0},
      {"no position at all",
       "struct O { float4 c : COLOR0; float2 t : TEXCOORD0; };\r\n\r\n"
       "O vs(float4 p : POSITION) { O o; o.c = p; o.t = p.xy; return o; }",
       3},
      {"a colour returned", "float4 vs(float4 p : POSITION) : COLOR0 { return p; }", 1},
      {"only POSITION1", "// POSITION\r\nfloat4 vs(float4 p : POSITION) : POSITION1 { return p; }",
       2},
      {"only out parameters of other semantics",
       "void vs(float4 p : POSITION,\r\n  out float4 c : COLOR0) { c = p; }", 1},
      {"a struct's position never written",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; o.c = p; return o; }", 2,
       "never gives its POSITION output 'p' a value"},
      {"an out parameter never written",
       "void vs(float4 p : POSITION, out float4 c : COLOR0,\r\n"
       "  out float4 o : POSITION) { c = p; }",
       1, "never gives its POSITION output 'o' a value"},
      {"a struct as out parameter never written",
       std::string(kStruct) + "\r\nvoid vs(float4 p : POSITION, out O o) { o.c = p; }", 3,
       "never gives its POSITION output 'o.p' a value"},
      {"given only what was never written",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; float4 q; o.p = q; o.c = p;\r\n"
                              "  return o; }",
       2, "never gives its POSITION output 'p' a value"},
      {"written on one path only",
       std::string(kStruct) +
           "O vs(float4 p : POSITION) { O o; o.c = p; if (p.x > 0) o.p = p; return o; }",
       0},
      {"written in a loop",
       std::string(kStruct) +
           "O vs(float4 p : POSITION) { O o; o.c = p;\r\n"
           "  for (int i = 0; i < 2; i++) { if (p.y > i) o.p = p * i; } return o; }",
       0},
      {"written through a whole struct",
       std::string(kStruct) +
           "O vs(float4 p : POSITION) { O o; O q; q.p = p; q.c = p; o = q; return o; }",
       0},
      {"written as a whole struct",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o = (O)0; o.c = p; return o; }", 0},
      {"written by a function's out parameter",
       std::string(kStruct) + "void f(out float4 x, float4 p) { x = p; }\r\n"
                              "O vs(float4 p : POSITION) { O o; f(o.p, p); o.c = p; return o; }",
       0},
      {"written by a function's result",
       std::string(kStruct) + "O f(float4 p) { O o; o.p = p; o.c = p; return o; }\r\n"
                              "void vs(float4 p : POSITION, out O o) { o = f(p); }",
       0},
      {"a result with no value of its own",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; return q; }", 1,
       "never gives its POSITION result a value"},
      {"a static, which starts at zero",
       "static float4 g;\r\nfloat4 vs(float4 p : POSITION) : POSITION { g.xy = p.xy; return g; }",
       0},
  };
  for (const char* profile : {"vs_2_0", "vs_3_0"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(profile) + ": " + c.name);
      const Outcome run = Compile("vs.fx", c.text + "\r\n", profile);
      if (c.refusedAt == 0) {
        EXPECT_EQ(run.rc, 0) << run.err;
        continue;
      }
      EXPECT_EQ(run.rc, tools::kFailureExitCode);
      EXPECT_EQ(run.err, "zorna-tool shaderc: " + Path("vs.fx") + ": ERROR: " + Path("vs.fx") +
                             ":" + std::to_string(c.refusedAt) + ": the vertex shader 'vs' " +
                             c.message + "\n");
    }
  }
}

// A file saved with LF, CR LF or CR alone, or all three mixed, compiles as the same
// file saved with LF (a CR alone was a blank, so a first comment swallowed the file).
// Each kind of refusal names the line the file's own lines count to, after a comment,
// a splice and a block comment: the preprocessor's, a rule of ours before the parser,
// the parser's, the entry point's and a NUL's.
TEST_F(ShadercAuthorFilesTest, EveryLineEndAnEditorSavesEndsALine) {
  const std::string file =
      "// a pixel file@"                      // 1
      "#define K float4(1, \\@  0.5, 0, 1)@"  // 2, 3
      "/* a block@   comment */@"             // 4, 5
      "static float k = 1;@"                  // 6
      "float4 ps() : COLOR0 {@"               // 7
      "  return K * k;@"                      // 8
      "}@";
  const struct {
    const char* name;
    std::string from, to;
    int line;
    std::string message;
  } broken[] = {
      {"the parser's", "K * k;", "K * undeclared;", 8, "'undeclared'"},
      {"#error", "  return K * k;", "#error stop here", 8, "#error stop here"},
      {"a bracket", "K * k;", "K * k);", 8, "')' closes no '('"},
      {"a sampler's register", "static float k = 1;", "sampler s : register(c2); float k;", 6,
       "sampler 's' is bound to register c2"},
      {"no colour", ": COLOR0 {", ": TEXCOORD0 {", 7, "the pixel shader 'ps' writes no COLOR"},
      {"a NUL", "static float k", std::string("static float\0 k", 15), 6, "a NUL byte"},
  };
  ASSERT_EQ(Compile("lf.fx", WithLineEnds(file, "\n"), "ps_2_0").rc, 0);
  for (const char* kind : {"\n", "\r\n", "\r", "mixed"}) {
    SCOPED_TRACE(kind == std::string("mixed") ? "mixed"
                 : kind[0] == '\n'            ? "LF"
                 : kind[1] == '\n'            ? "CR LF"
                                              : "CR");
    const Outcome run = Compile("x.fx", WithLineEnds(file, kind), "ps_2_0");
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(Code("x.fx"), Code("lf.fx"));
    for (const auto& b : broken) {
      SCOPED_TRACE(b.name);
      const Outcome error =
          Compile("x.fx", WithLineEnds(Replaced(file, b.from, b.to), kind), "ps_2_0");
      EXPECT_EQ(error.rc, tools::kFailureExitCode);
      const std::string place = "zorna-tool shaderc: " + Path("x.fx") + ": ERROR: " + Path("x.fx") +
                                ":" + std::to_string(b.line) + ": ";
      EXPECT_EQ(error.err.rfind(place + b.message, 0), 0u) << error.err;
    }
  }
}

// Every UTF-8 character whose last byte a Shift-JIS reading pairs with a backslash
// after it (three bytes long, each such last byte; and two and four bytes long) ends a
// comment's line before a real backslash. In a file saved with the UTF-8 mark the
// backslash joins the next line to the comment, as the author wrote it; the same bytes
// without the mark are Shift-JIS, as before, and the next line is code. Lines count
// alike either way.
TEST_F(ShadercAuthorFilesTest, AFileWithAUtf8MarkIsUtf8Throughout) {
  std::vector<std::string> characters = {"\xC5\x9B", "\xF0\x9F\xA4\x90"};
  for (int last = 0x81; last <= 0x9F; ++last)
    characters.push_back({'\xE3', '\x81', static_cast<char>(last)});
  const std::string mark = "\xEF\xBB\xBF", x = "\x01";  // stands for each character
  std::string body;
  for (size_t i = 0; i < characters.size(); ++i) body += "  // " + x + "\\\r\n  c += 1;\r\n";
  const std::string file =
      "float4 ps() : COLOR0 {\r\n  float c = 1;\r\n" + body + "  return c / 64;\r\n}\r\n";
  std::string withAll = file;
  for (const std::string& character : characters)
    withAll.replace(withAll.find(x), x.size(), character);
  // A backslash after "ab" always joins; without one the next line is code.
  ASSERT_EQ(Compile("joined.fx", Replaced(file, x, "ab"), "ps_2_0").rc, 0);
  ASSERT_EQ(Compile("code.fx", Replaced(file, x + "\\", "ab"), "ps_2_0").rc, 0);
  ASSERT_NE(Code("joined.fx"), Code("code.fx"));
  const Outcome marked = Compile("marked.fx", mark + withAll, "ps_2_0");
  ASSERT_EQ(marked.rc, 0) << marked.err;
  EXPECT_EQ(Code("marked.fx"), Code("joined.fx"));
  const Outcome unmarked = Compile("unmarked.fx", withAll, "ps_2_0");
  ASSERT_EQ(unmarked.rc, 0) << unmarked.err;
  EXPECT_EQ(Code("unmarked.fx"), Code("code.fx"));
  const std::string returnLine = std::to_string(3 + 2 * characters.size());
  for (const std::string& text : {mark + withAll, withAll}) {
    const Outcome error =
        Compile("x.fx", Replaced(text, "return c", "return undeclared"), "ps_2_0");
    EXPECT_EQ(error.err.rfind("zorna-tool shaderc: " + Path("x.fx") + ": ERROR: " + Path("x.fx") +
                                  ":" + returnLine + ": 'undeclared'",
                              0),
              0u)
        << error.err;
  }
}

// A pixel shader writes its colour through its result, a struct it returns or an out
// parameter, by the semantic COLOR, COLOR0 or SV_Target in any case. One with no such
// output (it would be drawn as if it wrote COLOR0) or one that never gives it a value
// is refused at the entry point's line, for either profile.
TEST_F(ShadercAuthorFilesTest, APixelFileMustWriteItsColour) {
  const std::string kNoColour =
      "writes no COLOR: its result or an out parameter needs the semantic COLOR (or SV_Target)";
  const struct {
    const char* name;
    std::string text;
    int refusedAt;  // the entry point's line; 0: compiles
    std::string message;
  } cases[] = {
      {"the result", "float4 ps(float4 t : TEXCOORD0) : COLOR { return t; }", 0, ""},
      {"the result as color0", "float4 ps(float4 t : TEXCOORD0) : color0 { return t; }", 0, ""},
      {"the result as SV_Target", "float4 ps(float4 t : TEXCOORD0) : SV_Target { return t; }", 0,
       ""},
      {"a struct",
       "struct O { float4 c : COLOR0; float d : DEPTH; };\r\n"
       "O ps(float4 t : TEXCOORD0) { O o; o.c = t; o.d = t.z; return o; }",
       0, ""},
      {"an out parameter", "void ps(float4 t : TEXCOORD0, out float4 c : COLOR) { c = t; }", 0, ""},
      {"a texture coordinate returned", "float4 ps(float4 t : TEXCOORD0) : TEXCOORD0 { return t; }",
       1, kNoColour},
      {"a struct with no COLOR0",
       "struct O { float4 c : COLOR1; float d : DEPTH; };\r\n"
       "O ps(float4 t : TEXCOORD0) { O o; o.c = t; o.d = t.z; return o; }",
       2, kNoColour},
      {"an out parameter of another semantic",
       "void ps(float4 t : TEXCOORD0,\r\n  out float4 c : TEXCOORD1) { c = t; }", 1, kNoColour},
      {"a struct's colour never written",
       "struct O { float4 c : COLOR0; float d : DEPTH; };\r\n\r\n"
       "O ps(float4 t : TEXCOORD0) { O o; o.d = t.z; return o; }",
       3, "never gives its COLOR output 'c' a value"},
  };
  for (const char* profile : {"ps_2_0", "ps_3_0"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(profile) + ": " + c.name);
      const Outcome run = Compile("ps.fx", c.text + "\r\n", profile);
      if (c.refusedAt == 0) {
        EXPECT_EQ(run.rc, 0) << run.err;
        continue;
      }
      EXPECT_EQ(run.rc, tools::kFailureExitCode);
      EXPECT_EQ(run.err, "zorna-tool shaderc: " + Path("ps.fx") + ": ERROR: " + Path("ps.fx") +
                             ":" + std::to_string(c.refusedAt) + ": the pixel shader 'ps' " +
                             c.message + "\n");
    }
  }
}

// A file read as the C rules read it, with each kind of line end: a backslash at a
// line's end joins the next line before tokens are read (in a name, a number, a
// string, a comment's line, a directive), __LINE__ and __FILE__ are defined in #if
// and #line, and 0xFF 0xFE past the file's top is no mark. Each compiles to what the
// plain file compiles to, or is refused naming the line an editor shows.
TEST_F(ShadercAuthorFilesTest, AFileIsReadAsTheCRulesReadIt) {
  const std::string plain =
      "static float k = 0.5;@float4 ps(float4 t : TEXCOORD0) : COLOR0 {@  return t * k;@}@";
  const struct {
    const char* name;
    std::string text;
    int refusedAt;  // 0: compiles as the plain file
    std::string message = "";
  } cases[] = {
      {"splices in a name and a number",
       "static flo\\@at k = 0.\\@5;@float4 ps(float4 t : TEXCOORD0) : COL\\@OR0 {@  return t * "
       "k;@}@",
       0},
      {"a splice in a string",
       "static float k < string s = \"a\\@b\"; > = 0.5;@float4 ps(float4 t : TEXCOORD0) : COLOR0 "
       "{@  return t * k;@}@",
       0},
      {"a comment's line goes on", "// k is 2 from here \\@static float k = 2;@" + plain, 0},
      {"a directive's name",
       "#def\\@ine K 0.5@static float k = K;@float4 ps(float4 t : "
       "TEXCOORD0) : COLOR0 {@  return t * k;@}@",
       0},
      {"__LINE__ and __FILE__ in #if",
       "#if __LINE__ == 1 && defined __FILE__@static float k = 0.5;@#else@static float k = 2;@"
       "#endif@float4 ps(float4 t : TEXCOORD0) : COLOR0 {@  return t * k;@}@",
       0},
      {"__LINE__ after a splice",
       "#if \\@__LINE__ == 2@static float k = 0.5;@#endif@float4 ps(float4 t : TEXCOORD0) : "
       "COLOR0 {@  return t * k;@}@",
       0},
      {"0xFF 0xFE in a comment", "// \xFF\xFE@" + plain, 0},
      {"a line after splices",
       "static flo\\@at k = 0.\\@5;@float4 ps(float4 t : TEXCOORD0) : "
       "COLOR0 {@  return t * q;@}@",
       5, "'q'"},
      {"__FILE__ in #if", "@#if __FILE__@#endif@" + plain, 2, "'\"\"' in the #if expression"},
      {"a backslash before a splice", "static float k = 0.5; \\\\@" + plain, 1,
       "'\\' outside a directive"},
      {"0xFE 0xFF in code",
       "static float k = 0.5;@float4 ps(float4 t : TEXCOORD0) : COLOR0 {@"
       "  return t * k \xFE\xFF;@}@",
       3, ""},
      {"0xFF 0xFE at the top", "\xFF\xFE" + plain, 1,
       "the file is UTF-16 little-endian text: save it as Shift-JIS"},
  };
  ASSERT_EQ(Compile("plain.fx", WithLineEnds(plain, "\n"), "ps_2_0").rc, 0);
  for (const char* kind : {"\n", "\r\n", "\r", "mixed"}) {
    SCOPED_TRACE(kind == std::string("mixed") ? "mixed"
                 : kind[0] == '\n'            ? "LF"
                 : kind[1] == '\n'            ? "CR LF"
                                              : "CR");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Outcome run = Compile("x.fx", WithLineEnds(c.text, kind), "ps_2_0");
      if (c.refusedAt == 0) {
        ASSERT_EQ(run.rc, 0) << run.err;
        EXPECT_EQ(Code("x.fx"), Code("plain.fx"));
        continue;
      }
      EXPECT_EQ(run.rc, tools::kFailureExitCode);
      const std::string place = "zorna-tool shaderc: " + Path("x.fx") + ": ERROR: " + Path("x.fx") +
                                ":" + std::to_string(c.refusedAt) + ": ";
      EXPECT_EQ(run.err.rfind(place + c.message, 0), 0u) << run.err;
    }
  }
}

// A position is written in all four components and a colour in all of its own,
// each given a value on some path: through a struct's member, an out parameter or the
// result, by swizzles over several statements or in branches, through a function's
// out parameter or result, a whole struct, a swizzle or a vector built of parts. One
// written only in part is refused at the entry point's line naming what it writes,
// for either profile of its stage.
TEST_F(ShadercAuthorFilesTest, AnOutputIsWrittenInEveryComponent) {
  const char* const kStruct = "struct O { float4 p : POSITION; float4 c : COLOR0; };\n";
  const char* const kColour = "struct C { float4 c : COLOR0; float4 d : COLOR1; };\n";
  const std::string all = ": all four components need a value";
  struct OutputCase {
    const char* name;
    std::string text;
    int refusedAt;  // the entry point's line; 0: compiles
    std::string message = "";
  };
  const OutputCase vertex[] = {
      {"a member's .xy",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; o.c = p;\n"
                              "  o.p.xy = p.xy; return o; }",
       2, "writes only .xy of its POSITION output 'p'" + all},
      {"a member's .xyw",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; o.c = p;\n"
                              "  o.p.xyw = p.xyw; return o; }",
       2, "writes only .xyw of its POSITION output 'p'" + all},
      {"a member's .xy then .zw",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o;\n"
                              "  o.c = p; o.p.xy = p.xy;\n"
                              "  o.p.zw = p.zw; return o; }",
       0},
      {"a member one component a statement",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; o.c = p; o.p.w = 1;\n"
                              "  o.p.x = p.x; o.p.z = p.z; o.p.y = p.y; return o; }",
       0},
      {"a member of a member's .xz",
       "struct P { float4 at : POSITION; };\nstruct O { P p; float4 c : COLOR0; };\n"
       "O vs(float4 p : POSITION) { O o; o.c = p; o.p.at.xz = p.xz; return o; }",
       3, "writes only .xz of its POSITION output 'p.at'" + all},
      {"an out parameter's .xyz",
       "void vs(float4 p : POSITION,\n  out float4 o : POSITION) { o.xyz = p.xyz; }", 1,
       "writes only .xyz of its POSITION output 'o'" + all},
      {"an out parameter as SV_Position, .y alone",
       "void vs(float4 p : POSITION, out float4 o : SV_Position) { o.y = p.y; }", 1,
       "writes only .y of its POSITION output 'o'" + all},
      {"an out parameter's .xy and .zw",
       "void vs(float4 p : POSITION, out float4 o : POSITION) { o.zw = p.zw; o.xy = p.xy; }", 0},
      {"a struct out parameter's .x",
       std::string(kStruct) + "void vs(float4 p : POSITION, out O o) { o.c = p;\n"
                              "  o.p.x = p.x; }",
       2, "writes only .x of its POSITION output 'o.p'" + all},
      {"the result's .xy",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; q.xy = p.xy; return q; }", 1,
       "writes only .xy of its POSITION result" + all},
      {"the result's .xy, then .zw",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; q.xy = p.xy;\n"
       "  q.zw = p.zw; return q; }",
       0},
      {"each component on one branch or another",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q;\n"
       "  if (p.x > 0) q.xy = p.xy; else q.zw = p.zw; return q; }",
       0},
      {".xy on both branches, .zw on none",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q;\n"
       "  if (p.x > 0) q.xy = p.xy; else q.xy = -p.xy; return q; }",
       1, "writes only .xy of its POSITION result" + all},
      {".zw in a loop",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; q.xy = p.xy;\n"
       "  for (int i = 0; i < 2; i++) { if (p.z > i) q.zw = p.zw * i; } return q; }",
       0},
      {"every component by a computed index",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q;\n"
       "  for (int i = 0; i < 4; i++) q[i] = p[i]; return q; }",
       0},
      {"a choice of a whole vector and a part",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; q.xy = p.xy;\n"
       "  return p.x > 0 ? q : p; }",
       0},
      {"a function's out parameter's .xy",
       std::string(kStruct) + "void f(out float4 x, float4 p) { x.xy = p.xy; }\n"
                              "O vs(float4 p : POSITION) { O o; f(o.p, p); o.c = p; return o; }",
       3, "writes only .xy of its POSITION output 'p'" + all},
      {"a function's result's .xyz",
       "float4 f(float4 p) { float4 r; r.xyz = p.xyz; return r; }\n"
       "float4 vs(float4 p : POSITION) : POSITION { return f(p); }",
       2, "writes only .xyz of its POSITION result" + all},
      {"a whole struct whose .xy was written",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o; O q; q.c = p; q.p.xy = p.xy;\n"
                              "  o = q; return o; }",
       2, "writes only .xy of its POSITION output 'p'" + all},
      {"a struct made zero, then .xy",
       std::string(kStruct) + "O vs(float4 p : POSITION) { O o = (O)0; o.p.xy = p.xy; return o; }",
       0},
      {"a swizzle of the components written",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; q.xy = p.xy; return q.xyxy; }", 0},
      {"a swizzle of one unwritten",
       "float4 vs(float4 p : POSITION) : POSITION { float4 q; q.xy = p.xy;\n"
       "  return q.xyzx; }",
       1, "writes only .xyw of its POSITION result" + all},
      {"a vector built of a part",
       "float4 vs(float4 p : POSITION) : POSITION { float2 h; h.x = p.x;\n"
       "  return float4(h, 0, 1); }",
       1, "writes only .xzw of its POSITION result" + all},
      {"a vector built of whole parts",
       "float4 vs(float4 p : POSITION) : POSITION { float2 h; h.x = p.x; h.y = p.y;\n"
       "  return float4(h, p.z, 1); }",
       0},
      {"a float3 position", "float3 vs(float4 p : POSITION) : POSITION { return p.xyz; }", 1,
       "gives its POSITION result only 3 components: a position needs all four (a float4)"},
      {"a float position", "void vs(float4 p : POSITION, out float o : POSITION) { o = p.x; }", 1,
       "gives its POSITION output 'o' only 1 component: a position needs all four (a float4)"},
  };
  const OutputCase pixel[] = {
      {"the result's .rgb",
       "float4 ps(float4 t : TEXCOORD0) : COLOR0 { float4 c; c.rgb = t.rgb; return c; }", 1,
       "writes only .xyz of its COLOR result" + all},
      {"the result's .rgb, then .a",
       "float4 ps(float4 t : TEXCOORD0) : COLOR0 { float4 c; c.rgb = t.rgb;\n"
       "  c.a = 1; return c; }",
       0},
      {"a member's .a alone",
       std::string(kColour) + "C ps(float4 t : TEXCOORD0) { C o;\n"
                              "  o.d = t; o.c.a = t.a; return o; }",
       2, "writes only .w of its COLOR output 'c'" + all},
      {"a member whole, the second colour in part",
       std::string(kColour) + "C ps(float4 t : TEXCOORD0) { C o; o.c = t; o.d.x = t.x;\n"
                              "  return o; }",
       0},
      {"an out parameter's .rg",
       "void ps(float4 t : TEXCOORD0,\n  out float4 c : COLOR) { c.rg = t.rg; }", 1,
       "writes only .xy of its COLOR output 'c'" + all},
      {"an out parameter as SV_Target in branches",
       "void ps(float4 t : TEXCOORD0, out float4 c : SV_Target) {\n"
       "  if (t.x > 0) { c.rgb = t.rgb; c.a = 1; } else c.rgb = 0; }",
       0},
      {"a float3 colour in all three", "float3 ps(float4 t : TEXCOORD0) : COLOR { return t.rgb; }",
       0},
      {"a float3 colour in two",
       "float3 ps(float4 t : TEXCOORD0) : COLOR { float3 c; c.rg = t.rg; return c; }", 1,
       "writes only .xy of its COLOR result: all three components need a value"},
      {"a float colour", "float ps(float4 t : TEXCOORD0) : COLOR { return t.x; }", 0},
  };
  for (const char* profile : {"vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"}) {
    const bool isVertex = profile[0] == 'v';
    for (const OutputCase& c :
         isVertex ? std::span<const OutputCase>(vertex) : std::span<const OutputCase>(pixel)) {
      SCOPED_TRACE(std::string(profile) + ": " + c.name);
      const Outcome run = Compile("x.fx", c.text + "\n", profile);
      if (c.refusedAt == 0) {
        EXPECT_EQ(run.rc, 0) << run.err;
        continue;
      }
      EXPECT_EQ(run.rc, tools::kFailureExitCode);
      EXPECT_EQ(run.err, "zorna-tool shaderc: " + Path("x.fx") + ": ERROR: " + Path("x.fx") + ":" +
                             std::to_string(c.refusedAt) + ": the " +
                             (isVertex ? "vertex shader 'vs' " : "pixel shader 'ps' ") + c.message +
                             "\n");
    }
  }
}

}  // namespace
}  // namespace shaderc_author_files_test
