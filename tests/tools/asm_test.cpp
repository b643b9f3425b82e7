// The assembler, the writer and the dump, mostly as round trips: source ->
// image -> the runtime's loader -> dump, which must give the source back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/asm/program_dump.h"
#include "vm/program/opcodes.h"
#include "vm/program/script_program.h"

namespace asm_test {
namespace {

using tools::AssembleOptions;
using tools::CodeImage;
using trov3vm::CScriptProgram;

// Lines without comments, blanks at either end and blank lines; runs of blanks
// become one, so sources may be laid out freely.
std::string Normalize(std::string_view text) {
  // Works line by line in one pass, tracking whether it is inside a quoted text, where blanks and
  // semicolons are content. For example "  PUSH \t 1 ; x" first becomes "PUSH 1 " and then loses
  // its last blank.
  std::string out;
  size_t start = 0;
  // With <=, a last line without a newline is still handled: end becomes text.size(), and start
  // then moves past it and ends the loop. A text that ends in a newline gives one more, empty
  // line, which is dropped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    bool quoted = false;
    for (size_t i = start; i < end; ++i) {
      const char c = text[i];
      // Copies an escape as a pair, so that the quote in \" does not count as the end of the text.
      if (c == '\\' && quoted && i + 1 < end) {
        line += c;
        line += text[++i];
        continue;
      }
      if (c == '"') quoted = !quoted;
      if (c == ';' && !quoted) break;
      if ((c == ' ' || c == '\t') && !quoted) {
        // A blank is added only after something else, which removes leading blanks and turns a run
        // into one.
        if (!line.empty() && line.back() != ' ') line += ' ';
        continue;
      }
      line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Four ways into the assembler, by how far a test needs to go. Image and Errors stop at the
// assembled CodeImage or its error text; Load goes on through the file bytes and the runtime's
// loader; RoundTrip adds the dump. The checks inside the helpers do not end the test by
// themselves, so a test that reads the loaded program asserts on Load's result.
class AsmTest : public testsupport::GameFolderTest {
 protected:
  // Assembles and loads `source`; any error fails the test.
  bool Load(std::string_view source, CScriptProgram& program) {
    std::vector<uint8_t> file;
    std::string errors;
    AssembleOptions options;
    options.fileName = "test.zasm";
    if (!tools::AssembleFile(source, options, file, errors)) {
      ADD_FAILURE() << errors;
      return false;
    }
    // The loader gives its reasons as messages, which are taken here and attached to the failure.
    if (!program.LoadFromBytes("test.tvb", file.data(), file.size(), nullptr)) {
      for (const auto& m : TakeMessages()) ADD_FAILURE() << "loader: " << m;
      return false;
    }
    return true;
  }

  // The dump of the loaded image, normalized.
  std::string RoundTrip(std::string_view source) {
    CScriptProgram program;
    // An empty result after a failed load also makes the caller's comparison fail, next to the
    // failure already recorded.
    if (!Load(source, program)) return {};
    return Normalize(tools::DumpProgram(program, tools::DumpOptions{false}));
  }

  // The errors of a source that must not assemble.
  static std::string Errors(std::string_view source) {
    // Returns the complete error text, so callers can compare wording, line numbers and the number
    // of errors at once.
    CodeImage image;
    std::string errors;
    AssembleOptions options;
    options.fileName = "t.zasm";
    EXPECT_FALSE(tools::Assemble(source, options, image, errors)) << source;
    return errors;
  }

  // Leaves out the file writer and the loader, so a test sees the tables and code bytes just as
  // the assembler filled them, and a source need not form a program that loads.
  static CodeImage Image(std::string_view source) {
    CodeImage image;
    std::string errors;
    EXPECT_TRUE(tools::Assemble(source, AssembleOptions{}, image, errors)) << errors;
    return image;
  }
};

// Every chunk the assembler writes, in the dump's own layout.
constexpr std::string_view kEveryChunk = R"(
.gver 250
.keyc 4660
.main main
.msgf OnMessage
.ojmp OnJump

.str "hello"
.str "ねこ"
.str "tab\there \"quoted\" a\x80b"

.msg "First message"
.msg "二番目"

.file "main.jaf"

.struct Point ctor=Point@0 dtor=Point@1
.member int x
.member float y
.member array@string@2 names
.member struct@Point next
.member ref int r
.member int r.slot

.struct Empty

.functype Compare int
.arg int a
.arg int b

.delegate OnEvent void
.arg string text

.group Main
.group "Sub group"

.global int counter group=Main
.global float speed
.global string title group="Sub group"
.global array@struct@Point points
.global functype@Compare cmp
.global delegate@OnEvent events
.global bool flag
.gset counter 5
.gset speed 1.5
.gset title "タイトル"
.gset flag 1
.gset cmp -1 type=int

.library Math
.libfunc Sqrt float (float)
.libfunc Max int (int, int)
.libfunc Nothing void ()

.library Files
.libfunc Read bool (string, ref int, array@int, struct)

.switch sw0 int default=L224
.case 1 L128
.case 5 L144

.switch sw1 string
.case "ねこ" L128

.func "0" void
    SH_GLOBAL_ASSIGN_IMM counter, 7
    RETURN

.func Point@0 void
    SH_STRUCT_ASSIGN_IMM x, 1
    RETURN

.func Point@1 void
    RETURN

.func OnMessage void
.arg string text
.arg int count
.arg int number
    RETURN

.func OnJump void
.arg int value
    RETURN

.func Less int
.arg int a
.arg int b
    SH_LOCALREF a
    SH_LOCALREF b
    LT
    RETURN

.func main void crc=0x12345678 scenario
.local int i
.local string s
.local struct@Point p
.local ref int r
.local int r.slot
    SH_LOCALASSIGN i, 0
L56:
    SH_LOCALINC i
    SH_IF_LOCALREF_LT_IMM i, 10, L56
    F_PUSH 1.5
    POP
    S_PUSH "hello"
    CALLSYS system.MsgBox
    S_POP
    CallMessage "First message"
    SH_LOCALREF i
    CMD_SWITCH sw0
    S_PUSH "ねこ"
    CMD_STRSWITCH sw1
L128:
    SH_LOCALCREATE p, Point
    SH_LOCALDELETE p
L144:
    PUSH 2
    PUSH 3
    CALLHLL Math, Max
    POP
    PUSH_LOCALPAGE
    PUSH 4
    PUSH 0
    R_ASSIGN
    PUSH 5
    SR_REF2 Point
    DG_CALLBEGIN OnEvent
    DG_CALL OnEvent, L224
    SH_GLOBALREF counter
    FILE_END_GUARD "main.jaf"
L224:
    PUSH 0
    CALLSYS system.Exit
    FUNC_END_GUARD main
)";

// The labels in the source must be the dump's own, L and the byte offset. An instruction takes 2
// bytes and 4 more per operand: the six functions before main take 12, 12, 2, 2, 2 and 16 bytes,
// 46 together, and SH_LOCALASSIGN adds 10, hence L56. Adding or removing an instruction moves the
// labels after it, which then need new names here. The order of the directives counts as well,
// since the texts are compared whole.
TEST_F(AsmTest, EveryChunkSurvivesAssembleLoadAndDump) {
  EXPECT_EQ(RoundTrip(kEveryChunk), Normalize(kEveryChunk));
}

// A round trip alone would miss an error that assembler and dump make alike, so this looks at the
// loaded numbers themselves.
TEST_F(AsmTest, LoadedTablesHoldWhatTheSourceSays) {
  CScriptProgram p;
  ASSERT_TRUE(Load(kEveryChunk, p));
  EXPECT_EQ(p.formatVersion, 6);
  EXPECT_EQ(p.gameVersion, 250);
  EXPECT_EQ(p.debugKey, 4660);
  // Functions are numbered from 0 in the order of their .func lines: "0", Point@0, Point@1,
  // OnMessage, OnJump, Less, main. That makes main 6, OnMessage 3 and OnJump 4.
  EXPECT_EQ(p.mainFunction, 6);
  EXPECT_EQ(p.messageFunction, 3);
  EXPECT_EQ(p.jumpFunction, 4);
  // Only the three .str lines count: the S_PUSH operands in the code repeat texts already there
  // and add none.
  ASSERT_EQ(p.stringConstants.Count(), 3u);
  EXPECT_STREQ(p.stringConstants.Get(1), "\x82\xcb\x82\xb1");  // ねこ
  // The literal is split because C++ would read the "b" as a further hexadecimal digit of \x80.
  EXPECT_STREQ(p.stringConstants.Get(2),
               "tab\there \"quoted\" a\x80"
               "b");
  ASSERT_EQ(p.structs.size(), 2u);
  EXPECT_EQ(p.structs[0].constructor, 1);
  EXPECT_EQ(p.structs[0].destructor, 2);
  // array@string@2: type 16 is an array of strings and 2 its rank.
  const auto& names = p.structs[0].members[2];
  EXPECT_EQ(names.type, 16);
  EXPECT_EQ(names.arrayRank, 2);
  // Point has a member of its own type, so the name must resolve while the struct is still being
  // declared.
  EXPECT_EQ(p.structs[0].members[3].structType, 0);
  ASSERT_EQ(p.globals.size(), 7u);
  EXPECT_EQ(p.globals[0].groupIndex, 0);
  EXPECT_EQ(p.globals[2].groupIndex, 1);
  EXPECT_EQ(p.globals[4].type, 27);
  // For a functype or delegate, structType is an index into that kind's own table, so both are 0
  // here without meaning the struct Point.
  EXPECT_EQ(p.globals[4].structType, 0);  // functype@Compare
  EXPECT_EQ(p.globals[5].structType, 0);  // delegate@OnEvent
  ASSERT_EQ(p.initialValues.size(), 5u);
  EXPECT_EQ(p.initialValues[1].floatValue, 1.5f);
  // The type= of the .gset line wins over the declared one: cmp is a functype (27), its initial
  // value an int (10).
  EXPECT_EQ(p.initialValues[4].type, 10);
  ASSERT_EQ(p.libraries.size(), 2u);
  // In the order of the declaration: string 12, ref int 18, array@int 14, struct 13.
  EXPECT_EQ(p.libraries[1].functions[0].argumentTypes, (std::vector<int32_t>{12, 18, 14, 13}));
  ASSERT_EQ(p.switchTables.size(), 2u);
  // Case labels are stored as code offsets, so L144 becomes 144.
  EXPECT_EQ(p.switchTables[0].intCases.at(5), 144);
  EXPECT_EQ(p.switchTables[1].stringCases.at("\x82\xcb\x82\xb1"), 128);
  const auto& main = p.functions[6];
  EXPECT_EQ(main.crc, 0x12345678);
  EXPECT_EQ(main.scenarioFlag, 1);
  EXPECT_EQ(main.argumentCount, 0);
  // The slot of a ref int is a variable of its own, declared as r.slot, which makes five: i, s, p,
  // r and r.slot.
  EXPECT_EQ(main.variables.size(), 5u);
  EXPECT_EQ(p.functions[3].argumentCount, 3);
}

TEST_F(AsmTest, FunctionsOutOfCodeOrderAndUndecodableBytes) {
  // Addresses against the function order put every .func first, with at=; an
  // undefined opcode and a lone last byte stay bytes.
  constexpr std::string_view source = R"(
.func late void at=L8
.func early void at=L0
L0:
    PUSH 1
    POP
L8:
    RETURN
    .data16 71
    .data8 5
)";
  // Function 0, late, starts at offset 8, after the 6 bytes of PUSH 1 and the 2 of POP, while
  // function 1 starts at 0. The numbering has to follow the .func lines and not the addresses.
  EXPECT_EQ(RoundTrip(source), Normalize(source));
}

TEST_F(AsmTest, EveryOpcodeSurvivesTheRoundTrip) {
  // Numbers that name nothing stay numbers, so the dump must give each operand
  // back by its kind; code offsets become the label L0.
  std::string source = "L0:\n";
  for (uint32_t op = 0; op < 256; ++op) {
    const auto& info = trov3vm::GetOpcodeInfo(op);
    // Numbers without an opcode have an empty name and are passed over.
    if (info.name.empty()) continue;
    source += "    " + std::string(info.name);
    // Kind 'j' is a code offset. The other operands get 99, and as this source declares nothing,
    // there is no name the dump could put in its place.
    for (size_t k = 0; k < info.kinds.size(); ++k)
      source += (k == 0 ? " " : ", ") + std::string(info.kinds[k] == 'j' ? "L0" : "99");
    source += "\n";
  }
  EXPECT_EQ(RoundTrip(source), Normalize(source));
}

TEST_F(AsmTest, OperandForms) {
  // Where a table has two entries, the cases ask for the second, so that a correct 1 differs from
  // a lookup that just yields 0. The label stands before the first instruction and is offset 0.
  constexpr std::string_view prelude = R"(
.str "first"
.struct Point
.member int x
.member int y
.global int g
.group Grp
.library Math
.libfunc Sqrt float (float)
.libfunc Max int (int, int)
.delegate Ev void
.functype Cmp int
.switch sw int
.func f void
.local int a
.local int b
here:
    RETURN
)";
  // A sum or difference applies to the label's offset: here+4 is 0 + 4, and label:here-2 is 0 - 2.
  // A quoted text not yet in its table is appended: "first" is entry 0, so "new" becomes 1, while
  // the message and file tables are empty and start at 0.
  struct Case {
    const char* operand;
    int32_t word;
  } cases[] = {
      {"42", 42},
      {"-1", -1},
      {"0xFFFFFFFF", -1},
      {"here", 0},
      {"here+4", 4},
      {"label:here-2", -2},
      {"fn:f", 0},
      {"fn:\"f\"", 0},
      {"struct:Point", 0},
      {"member:Point.y", 1},
      {"global:g", 0},
      {"local:b", 1},
      {"group:Grp", 0},
      {"lib:Math", 0},
      {"libfn:Math.Max", 1},
      {"delegate:Ev", 0},
      {"functype:Cmp", 0},
      {"switch:sw", 0},
      {"sys:MsgBox", 7},
      {"sys:system.Exit", 0},
      {"float:1.5", 0x3FC00000},
      {"str:\"first\"", 0},
      {"str:\"new\"", 1},
      {"msg:\"m\"", 0},
      {"file:\"a.jaf\"", 0},
  };
  for (const auto& c : cases) {
    // Assembled afresh for each operand, so a text added by one case cannot shift the numbers of
    // the next.
    const CodeImage image = Image(std::string(prelude) + "    PUSH " + c.operand + "\n");
    // RETURN takes 2 bytes and PUSH 2 + 4, so the operand is the word at offset 4.
    ASSERT_EQ(image.code.size(), 8u) << c.operand;
    int32_t word;
    std::memcpy(&word, image.code.data() + 4, 4);
    EXPECT_EQ(word, c.word) << c.operand;
  }
}

TEST_F(AsmTest, OperandKindsTakeTheirNames) {
  // Here the opcode alone tells what a bare name means. The function is called S@run because a
  // bare member name such as m1 is looked up in the struct its method belongs to.
  const CodeImage image = Image(R"(
.struct S
.member int m0
.member string m1
.library L
.libfunc A void ()
.libfunc B void ()
.delegate D void
.func S@run void
.local int a
.local int b
top:
    F_PUSH -2.5
    F_PUSH 0x7FC00000
    CALLHLL L, B
    CALLSYS system.Peek
    SH_STRUCT_ASSIGN_LOCALREF m1, b
    DG_CALL D, top
    SR_REF S
    CallMessage "hi"
    FILE_END_GUARD "f.jaf"
)");
  // Two bytes of opcode, then four per operand, low byte first. The float -2.5 has the bits
  // 0xC0200000 and is stored as 00 00 20 C0; a hexadecimal operand of F_PUSH is taken as the bits
  // themselves.
  const std::vector<uint8_t> expected = {
      64,  0, 0x00, 0x00, 0x20, 0xC0,              // F_PUSH -2.5
      64,  0, 0x00, 0x00, 0xC0, 0x7F,              // F_PUSH raw bits
      90,  0, 0,    0,    0,    0,    1, 0, 0, 0,  // CALLHLL 0, 1
      99,  0, 20,   0,    0,    0,                 // CALLSYS 20
      178, 0, 1,    0,    0,    0,    1, 0, 0, 0,  // this[1] = local[1]
      244, 0, 0,    0,    0,    0,    0, 0, 0, 0,  // DG_CALL 0, 0
      79,  0, 0,    0,    0,    0,                 // SR_REF 0
      89,  0, 0,    0,    0,    0,                 // CallMessage 0
      98,  0, 0,    0,    0,    0,                 // FILE_END_GUARD 0
  };
  EXPECT_EQ(image.code, expected);
  // The source has no .msg or .file line: the operands themselves filled these tables.
  EXPECT_EQ(image.messages, std::vector<std::string>{"hi"});
  EXPECT_EQ(image.fileNames, std::vector<std::string>{"f.jaf"});
}

TEST_F(AsmTest, TextsBecomeShiftJisAndFillTablesInSourceOrder) {
  const CodeImage image = Image(R"(
    S_PUSH "b"
.str "a"
.str "a"
    S_PUSH "a"
    S_PUSH "あ\x82\xA0\\\"\n\t"
)");
  // A .str line always adds an entry, so "a" is there twice, while an operand reuses an equal one.
  // The character and the escapes \x82\xA0 give the same two bytes.
  EXPECT_EQ(image.stringConstants,
            (std::vector<std::string>{"b", "a", "a", "\x82\xA0\x82\xA0\\\"\n\t"}));
  // The operand "a" names the first equal entry.
  EXPECT_EQ(image.code[8], 1);
}

// Expected texts are complete, so a source must give just the errors listed and no follow-up ones.
// Some faults show only on use: two functions may share a name, and the error is on the line that
// calls it by name.
TEST_F(AsmTest, ErrorsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"\n  PUSHX 1", "t.zasm:2: unknown opcode 'PUSHX'\n"},
      {"push 1", "t.zasm:1: unknown opcode 'push' (opcode names are case-sensitive: PUSH)\n"},
      {"PUSH", "t.zasm:1: 'PUSH' takes 1 operand, 0 given\n"},
      {"SH_LOCALASSIGN 1", "t.zasm:1: 'SH_LOCALASSIGN' takes 2 operands, 1 given\n"},
      {"RETURN 1", "t.zasm:1: 'RETURN' takes 0 operands, 1 given\n"},
      {"JUMP nowhere", "t.zasm:1: undefined label 'nowhere'\n"},
      {"a:\na:", "t.zasm:2: label 'a' is defined twice\n"},
      {".func f intt", "t.zasm:1: unknown type 'intt'\n"},
      {".func f void\n.local ref 10 x", "t.zasm:2: a numeric type cannot follow 'ref'\n"},
      {".func f void\n.local array@void x", "t.zasm:2: 'void' cannot be an array element\n"},
      {".global struct@Nope x", "t.zasm:1: unknown struct 'Nope'\n"},
      {".struct A\n.functype A void\n.global A x",
       "t.zasm:3: type name 'A' is ambiguous; write struct@, functype@ or delegate@ before it\n"},
      {".bogus", "t.zasm:1: unknown directive '.bogus'\n"},
      {"S_PUSH \"abc", "t.zasm:1: unterminated text (a text ends with '\"' on the same line)\n"},
      {"S_PUSH \"\\q\"", "t.zasm:1: unknown escape '\\q'\n"},
      {"S_PUSH \"\\x4\"", "t.zasm:1: '\\x' needs two hexadecimal digits\n"},
      {"S_PUSH \"caf\xC3\xA9\"", "t.zasm:1: '\xC3\xA9' (U+00E9) has no Shift-JIS form\n"},
      {"S_PUSH abc", "t.zasm:1: 'abc' is not a text; write texts in double quotes\n"},
      {"PUSH \"abc\"", "t.zasm:1: a quoted text cannot stand here\n"},
      {"PUSH 4294967296",
       "t.zasm:1: bad integer '4294967296' (32 bits, decimal or 0x hexadecimal)\n"},
      {"F_PUSH one", "t.zasm:1: 'one' is not a float\n"},
      {"CALLFUNC nope", "t.zasm:1: unknown function 'nope'\n"},
      {".func f void\n.func f void\nCALLFUNC f",
       "t.zasm:3: several functions are named 'f'; use its number\n"},
      {"SH_LOCALREF x", "t.zasm:1: local variable 'x' outside any '.func'\n"},
      {".func f void\nSH_LOCALREF x", "t.zasm:2: unknown local variable 'x'\n"},
      {".func f void\nSH_STRUCTREF x",
       "t.zasm:2: member 'x' needs a method (a '.func' named STRUCT@NAME of a declared struct)\n"},
      {"CALLSYS system.Nope", "t.zasm:1: unknown system call 'system.Nope'\n"},
      {"PUSH zz:x", "t.zasm:1: unknown operand prefix 'zz:'\n"},
      {".func f void\n.local int a\n.arg int b",
       "t.zasm:3: '.arg' after '.local': parameters come first\n"},
      {".member int x", "t.zasm:1: '.member' before any '.struct'\n"},
      {".case 1 x", "t.zasm:1: '.case' before any '.switch'\n"},
      {".switch s int\n.case \"k\" 0", "t.zasm:2: a quoted case key needs a string switch\n"},
      {".func f void bogus=1", "t.zasm:1: unknown option 'bogus' of .func\n"},
      {".gset 3 5", "t.zasm:1: global 3 is not declared; give type=\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Errors(c.source), c.error) << c.source;
}

TEST_F(AsmTest, HostileSourcesEndWithAnError) {
  using namespace std::string_view_literals;
  struct Case {
    // A string_view made with the sv suffix keeps its length across the NUL; a plain C string
    // would end there and hide the case.
    std::string_view source;
    const char* error;
  } cases[] = {
      {"PUSH 1\n\0"sv, "t.zasm:2: a NUL byte at column 1 (the source is text)\n"},
      {"PUSH 1\nPUSH\0 1\nRETURN"sv, "t.zasm:2: a NUL byte at column 5 (the source is text)\n"},
      {"S_PUSH \"a\0b\""sv, "t.zasm:1: a NUL byte at column 10 (the source is text)\n"},
      {"x:\0"sv, "t.zasm:1: a NUL byte at column 3 (the source is text)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Errors(c.source), c.error);
}

TEST_F(AsmTest, LongLinesAndManyNamesAssemble) {
  std::string source = ".data8";
  for (int i = 0; i < 200000; ++i) source += " 1";
  source += "\n";
  constexpr int kTexts = 20000;
  // The index runs through 0 to 9999 twice, so 20000 instructions share 10000 texts.
  for (int i = 0; i < kTexts; ++i)
    source += "S_PUSH \"t" + std::to_string(i % (kTexts / 2)) + "\"\n";
  constexpr int kLocals = 20000;
  source += ".func f void\n";
  for (int i = 0; i < kLocals; ++i) source += ".local int v" + std::to_string(i) + "\n";
  for (int i = 0; i < kLocals; ++i) source += "SH_LOCALREF v" + std::to_string(i) + "\n";
  const CodeImage image = Image(source);
  // 200000 data bytes and twice 20000 instructions of 6 bytes: 440000 in all.
  ASSERT_EQ(image.code.size(), 200000u + kTexts * 6u + kLocals * 6u);
  // Each text is stored once, in the order of its first use.
  ASSERT_EQ(image.stringConstants.size(), size_t{kTexts / 2});
  EXPECT_EQ(image.stringConstants.back(), "t" + std::to_string(kTexts / 2 - 1));
  // Each local name finds its own slot.
  EXPECT_EQ(image.code[image.code.size() - 4] | image.code[image.code.size() - 3] << 8,
            kLocals - 1);
  // The dump names them again.
  const std::string dump = RoundTrip(source.substr(source.find('\n') + 1));
  EXPECT_NE(dump.find("SH_LOCALREF v" + std::to_string(kLocals - 1) + "\n"), std::string::npos);
  EXPECT_NE(dump.find("S_PUSH \"t" + std::to_string(kTexts / 2 - 1) + "\"\n"), std::string::npos);
}

TEST_F(AsmTest, ASourceOfErrorsReportsTheFirstFifty) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "push 1\n";
  const std::string errors = Errors(source);
  // Fifty errors and the closing line that says there are too many.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 51);
  EXPECT_EQ(errors.substr(errors.rfind("t.zasm:50:")),
            "t.zasm:50: unknown opcode 'push' (opcode names are case-sensitive: PUSH)\n"
            "t.zasm: too many errors\n");
}

TEST_F(AsmTest, EveryErrorIsReported) {
  // Reported in line order, although an undefined label is certain only at the end of the source,
  // since a jump may go forward.
  EXPECT_EQ(Errors("PUSH\nNOPE\nJUMP x\n"),
            "t.zasm:1: 'PUSH' takes 1 operand, 0 given\n"
            "t.zasm:2: unknown opcode 'NOPE'\n"
            "t.zasm:3: undefined label 'x'\n");
}

// The option wins over the directive. Load leaves it unset, which is how the .keyc 4660 of the
// large source gets through.
TEST_F(AsmTest, DebugKeyOptionReplacesKeyc) {
  CodeImage image;
  std::string errors;
  AssembleOptions options;
  options.debugKey = 99;
  ASSERT_TRUE(tools::Assemble(".keyc 5\n", options, image, errors));
  EXPECT_EQ(image.debugKey, 99);
}

}  // namespace
}  // namespace asm_test
