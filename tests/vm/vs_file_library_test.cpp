// The "VSFile" script library, called through CALLHLL from assembled programs; its
// "VSF" files are checked against bytes built by hand, both ways.
#include "libs/vs_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"

namespace vmtest {
namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

constexpr char kVsFileLibraryDeclarations[] = R"(
.global int gi
.global float gf
.global string gs
.library VSFile
.libfunc OpenForWrite bool (string)
.libfunc OpenForRead bool (string)
.libfunc Close bool ()
.libfunc WriteByte bool (int)
.libfunc WriteInt bool (int)
.libfunc WriteFloat bool (float)
.libfunc WriteString bool (string)
.libfunc ReadByte bool (ref int)
.libfunc ReadInt bool (ref int)
.libfunc ReadFloat bool (ref float)
.libfunc ReadString bool (ref string)
)";

// "VSF", NUL, version 0, then byte 300 (44), int -2, float 1.5, string "hiあ".
const Bytes kFile = {'V',  'S',  'F', 0, 0, 0,    0,    0, 0,   44,  1,    0xFE, 0xFF,
                     0xFF, 0xFF, 2,   0, 0, 0xC0, 0x3F, 3, 'h', 'i', 0x82, 0xA0, 0};

class VSFileTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
    ASSERT_TRUE(vsfile::CreateVSFile());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("VSFile", vsfile::VSFileFunctionNames(),
                                             &vsfile::DispatchVSFile));
  }
  void TearDown() override {
    vsfile::DestroyVSFile();
    platform::SetDebugOutputObserver(nullptr);
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; no message box is shown.
  void Run(const std::string& body, int results) {
    RunWithLibrary(kVsFileLibraryDeclarations, body, results, &binder_);
  }
  // r<k> = VSFile.function(arguments)
  static std::string Store(int k, const std::string& function, const std::string& args = "") {
    return ResultSlot(k) + args + "  CALLHLL VSFile " + function + "\n  ASSIGN\n  POP\n";
  }
  static std::string Num(int32_t n) { return "  PUSH " + std::to_string(n) + "\n"; }
  static constexpr char kRefInt[] = "  PUSH_GLOBALPAGE\n  PUSH global:gi\n";
  static constexpr char kRefFloat[] = "  PUSH_GLOBALPAGE\n  PUSH global:gf\n";
  static constexpr char kRefString[] = "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n";
  // r<k> = (gs == text)
  static std::string TextIs(int k, const std::string& text) {
    return ResultSlot(k) + "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  S_REF\n" + PushText(text) +
           "  S_EQ\n  ASSIGN\n  POP\n";
  }
  // Sets gi, gf and gs to markers that no read gives.
  static std::string Mark() {
    return "  PUSH_GLOBALPAGE\n  PUSH global:gi\n  PUSH -99\n  ASSIGN\n  POP\n"
           "  PUSH_GLOBALPAGE\n  PUSH global:gf\n  F_PUSH -9.5\n  F_ASSIGN\n  POP\n"
           "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n  S_PUSH \"mark\"\n  S_ASSIGN\n  S_POP\n";
  }

  void Put(const std::string& name, const Bytes& bytes) {
    game_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  Bytes Get(const std::string& name) const {
    const std::string text = game_.Read(name);
    return {text.begin(), text.end()};
  }
  int32_t Global(const char* name) { return GlobalInt(name).value_or(-999); }

  libs::CLibraryBinder binder_;
  std::vector<std::string> log_;
};

TEST_F(VSFileTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "VSFile", {"OpenForWrite", "OpenForRead", "Close", "WriteByte", "WriteInt", "WriteFloat",
                 "WriteString", "ReadByte", "ReadInt", "ReadFloat", "ReadString"});
  ASSERT_NE(library, nullptr);
}

TEST_F(VSFileTest, WritesTheFileByteForByte) {
  Run(Store(0, "OpenForWrite", PushText("out.vsf")) + Store(1, "WriteByte", Num(300)) +
          Store(2, "WriteInt", Num(-2)) + Store(3, "WriteFloat", "  F_PUSH 1.5\n") +
          Store(4, "WriteString", PushText("hiあ")) + Store(5, "ReadInt", kRefInt) +
          Store(6, "Close"),
      7);
  const int32_t expected[] = {1, 1, 1, 1, 1, 0, 1};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Get("out.vsf"), kFile);
}

TEST_F(VSFileTest, ReadsAHandBuiltFile) {
  Put("in.vsf", kFile);
  Run(Mark() + Store(0, "OpenForRead", PushText("IN.VSF")) + Store(1, "ReadByte", kRefInt) +
          Store(2, "ReadInt", kRefInt) + Store(3, "ReadFloat", kRefFloat) +
          Store(4, "ReadString", kRefString) + TextIs(5, "hiあ") + Store(6, "WriteInt", Num(1)) +
          Store(7, "ReadInt", kRefInt) + Store(8, "Close") + Store(9, "ReadByte", kRefInt),
      10);
  const int32_t expected[] = {1, 1, 1, 1, 1, 1, 0, 0, 1, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Global("gi"), -2);  // the failed reads after the last value left it
  EXPECT_EQ(Global("gf"), std::bit_cast<int32_t>(1.5f));
  EXPECT_EQ(Get("in.vsf"), kFile);  // reading never writes
}

// A wrong tag is consumed: the next read starts at the value's first byte.
TEST_F(VSFileTest, TagMismatch) {
  Run(Mark() + Store(0, "OpenForWrite", PushText("t.vsf")) + Store(1, "WriteInt", Num(7)) +
          Store(2, "WriteString", PushText("s")) + Store(3, "OpenForRead", PushText("t.vsf")) +
          Store(4, "ReadFloat", kRefFloat) + Store(5, "ReadInt", kRefInt) +
          Store(6, "ReadByte", kRefInt) + Store(7, "ReadString", kRefString) +
          Store(8, "ReadString", kRefString) + TextIs(9, "s") + Store(10, "ReadInt", kRefInt),
      11);
  // 01 07 00 00 00 03 's' 00: the float read takes 01, the int read takes 07 as its
  // tag, the byte read takes 00 00, the first string read takes 00, the second one
  // finds its tag.
  const int32_t expected[] = {1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Global("gi"), 0);
  EXPECT_EQ(Global("gf"), std::bit_cast<int32_t>(-9.5f));
  EXPECT_EQ(Get("t.vsf"), (Bytes{'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 3, 's', 0}));
}

// A damaged file: OpenForRead answers false, nothing is open, the file is kept. A
// value cut short answers false and leaves the variable.
TEST_F(VSFileTest, DamagedFiles) {
  const struct {
    const char* name;
    Bytes file;
    int32_t open, read;  // OpenForRead, then ReadInt
  } kCases[] = {
      {"empty file", {}, 1, 0},
      {"header only", {'V', 'S', 'F', 0, 0, 0, 0, 0}, 1, 0},
      {"wrong tag", {'V', 'S', 'G', 0, 0, 0, 0, 0, 1, 7, 0, 0, 0}, 0, 0},
      {"tag without NUL", {'V', 'S', 'F', 'X', 0, 0, 0, 0, 1, 7, 0, 0, 0}, 0, 0},
      {"version 1", {'V', 'S', 'F', 0, 1, 0, 0, 0, 1, 7, 0, 0, 0}, 0, 0},
      {"header cut", {'V', 'S', 'F', 0, 0, 0}, 0, 0},
      {"int cut", {'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 7, 0, 0}, 1, 0},
      {"tag alone", {'V', 'S', 'F', 0, 0, 0, 0, 0, 1}, 1, 0},
      {"whole int", {'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 7, 0, 0, 0}, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("d.vsf", c.file);
    Run(Mark() + Store(0, "OpenForRead", PushText("d.vsf")) + Store(1, "ReadInt", kRefInt) +
            Store(2, "ReadByte", kRefInt) + Store(3, "Close"),
        4);
    EXPECT_EQ(Result(0), c.open);
    EXPECT_EQ(Result(1), c.read);
    EXPECT_EQ(Result(2), 0);
    EXPECT_EQ(Result(3), 1);
    EXPECT_EQ(Global("gi"), c.read == 1 ? 7 : -99);
    EXPECT_EQ(Get("d.vsf"), c.file);
  }
  // Cut strings: the bytes up to the end are no value.
  Put("s.vsf", {'V', 'S', 'F', 0, 0, 0, 0, 0, 3, 'a', 'b'});
  Run(Mark() + Store(0, "OpenForRead", PushText("s.vsf")) + Store(1, "ReadString", kRefString) +
          TextIs(2, "mark") + Store(3, "ReadByte", kRefInt),
      4);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(Result(2), 1);
  EXPECT_EQ(Result(3), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(VSFileTest, OpenClosesTheCurrentFileFirst) {
  Run(Store(0, "WriteInt", Num(1)) + Store(1, "ReadInt", kRefInt) +
          Store(2, "OpenForWrite", PushText("a.vsf")) + Store(3, "WriteInt", Num(5)) +
          Store(4, "OpenForWrite", PushText("b.vsf")) + Store(5, "WriteInt", Num(6)) +
          Store(6, "OpenForRead", PushText("a.vsf")) + Store(7, "ReadInt", kRefInt) +
          Store(8, "OpenForRead", PushText("missing.vsf")) + Store(9, "ReadInt", kRefInt),
      10);
  const int32_t expected[] = {0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Global("gi"), 5);
  EXPECT_EQ(Get("b.vsf"), (Bytes{'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 6, 0, 0, 0}));
  // A file still open for writing is written when the state goes.
  Run(Store(0, "OpenForWrite", PushText("c.vsf")) + Store(1, "WriteByte", Num(-1)), 2);
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "c.vsf"));
  vsfile::DestroyVSFile();
  EXPECT_EQ(Get("c.vsf"), (Bytes{'V', 'S', 'F', 0, 0, 0, 0, 0, 0, 0xFF}));
}

// Names leading out of the game folder are refused at the open with one log line
// each; nothing is open afterwards and nothing is written outside.
TEST_F(VSFileTest, PathsStayInsideTheAllowedFolders) {
  testsupport::TempFolder outside;
  outside.Write("secret.vsf", std::string_view("VSF\0\0\0\0\0\1\7\0\0\0", 13));
  const std::string absolute =
      platform::PathResolver::ToEngineForm((outside.path() / "secret.vsf").string());
  const std::string relative = "..\\" + outside.path().filename().string() + "\\secret.vsf";
  for (const std::string& name : {absolute, relative, std::string("C:\\x.vsf")}) {
    SCOPED_TRACE(name);
    for (const char* open : {"OpenForRead", "OpenForWrite"}) {
      log_.clear();
      Run(Store(0, open, PushText(name)) + Store(1, "WriteInt", Num(1)) +
              Store(2, "ReadInt", kRefInt) + Store(3, "Close"),
          4);
      EXPECT_EQ(Result(0), 0) << open;
      EXPECT_EQ(Result(1), 0) << open;
      EXPECT_EQ(Result(2), 0) << open;
      EXPECT_EQ(Result(3), 1) << open;
      ASSERT_EQ(log_.size(), 1u) << open;
      EXPECT_NE(log_[0].find("path refused"), std::string::npos) << log_[0];
    }
  }
  EXPECT_EQ(outside.Read("secret.vsf").size(), 13u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
}

// A failed write at Close keeps the state writing with its image; the next Close
// writes it once the folder exists.
TEST_F(VSFileTest, FailedCloseKeepsTheImage) {
  Run(Store(0, "OpenForWrite", PushText("sub\\w.vsf")) + Store(1, "WriteInt", Num(3)) +
          Store(2, "Close") + Store(3, "OpenForRead", PushText("other.vsf")) +
          Store(4, "WriteInt", Num(4)),
      5);
  const int32_t expected[] = {1, 1, 0, 0, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  std::filesystem::create_directories(game_.path() / "sub");
  platform::Paths().InvalidateAll();
  Run(Store(0, "Close"), 1);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Get("sub/w.vsf"), (Bytes{'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1, 4, 0, 0, 0}));
}

}  // namespace
}  // namespace vmtest
