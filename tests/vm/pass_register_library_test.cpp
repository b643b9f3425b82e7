// The "PassRegister" script library, called through CALLHLL from assembled
// programs; its "PSR" files are checked against bytes built by hand, both ways.
#include "libs/pass_register.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/compression.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"
#include "tools/writers/psr_writer.h"

namespace vmtest {
namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

constexpr char kPassRegisterLibraryDeclarations[] = R"(
.library PassRegister
.libfunc SetFileName bool (int, string)
.libfunc RegistNumber bool (int, int)
.libfunc RegistText bool (int, string)
.libfunc UnregistNumber bool (int, int)
.libfunc UnregistText bool (int, string)
.libfunc UnregistAll bool (int)
.libfunc ExistNumber bool (int, int)
.libfunc ExistText bool (int, string)
)";

void Append32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

Bytes Deflate(const Bytes& list, int level) {
  ICompressor* compressor = selk::CreateCompressor(level);
  IMemory* packed = compressor->Compress(list.data(), static_cast<int32_t>(list.size()));
  compressor->Release();
  Bytes out(packed->GetData(), packed->GetData() + packed->GetSize());
  packed->Release();
  return out;
}

// "PSR", NUL, version 0, the sizes, the packed list.
Bytes PsrFile(const Bytes& list, const Bytes& packed) {
  Bytes file = {'P', 'S', 'R', 0};
  Append32(file, 0);
  Append32(file, static_cast<uint32_t>(list.size()));
  Append32(file, static_cast<uint32_t>(packed.size()));
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

Bytes List(const std::vector<int32_t>& numbers, const Texts& texts) {
  Bytes list;
  Append32(list, static_cast<uint32_t>(numbers.size()));
  for (int32_t n : numbers) Append32(list, static_cast<uint32_t>(n));
  Append32(list, static_cast<uint32_t>(texts.size()));
  for (const std::string& t : texts) AppendText(list, t);
  return list;
}

class PassRegisterTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    std::filesystem::create_directories(game_.path() / "SaveData");
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
    ASSERT_TRUE(passregister::CreatePassRegister(&host_));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("PassRegister",
                                             passregister::PassRegisterFunctionNames(),
                                             &passregister::DispatchPassRegister));
  }
  void TearDown() override {
    passregister::DestroyPassRegister();
    platform::SetDebugOutputObserver(nullptr);
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; the VM reports no error.
  void Run(const std::string& body, int results) {
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kPassRegisterLibraryDeclarations, body, results));
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }
  // r<k> = PassRegister.function(register, argument)
  static std::string Store(int k, const std::string& function, int reg,
                           const std::string& argument = "") {
    return ResultSlot(k) + "  PUSH " + std::to_string(reg) + "\n" + argument +
           "  CALLHLL PassRegister " + function + "\n  ASSIGN\n  POP\n";
  }
  static std::string Num(int32_t n) { return "  PUSH " + std::to_string(n) + "\n"; }
  static std::string Name(int reg, const std::string& name) {
    return "  PUSH " + std::to_string(reg) + "\n" + PushText(name) +
           "  CALLHLL PassRegister SetFileName\n  POP\n";
  }

  std::filesystem::path SavePath(const std::string& name) const {
    return game_.path() / "SaveData" / name;
  }
  void Put(const std::string& name, const Bytes& bytes) {
    game_.Write("SaveData/" + name, std::string(bytes.begin(), bytes.end()));
  }
  Bytes Get(const std::string& name) const {
    const std::string text = game_.Read("SaveData/" + name);
    return {text.begin(), text.end()};
  }

  libs::CLibraryBinder binder_;
  std::vector<std::string> log_;
};

TEST_F(PassRegisterTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "PassRegister", {"SetFileName", "RegistNumber", "RegistText", "UnregistNumber",
                       "UnregistText", "UnregistAll", "ExistNumber", "ExistText"});
  ASSERT_NE(library, nullptr);
}

// The writer's file is the hand-built one: sets in order (texts by unsigned bytes),
// the list deflated at level 9.
TEST_F(PassRegisterTest, WritesTheFileByteForByte) {
  Run(Name(1, "a.psr") + Store(0, "RegistNumber", 1, Num(5)) +
          Store(1, "RegistNumber", 1, Num(-3)) + Store(2, "RegistText", 1, PushText("b")) +
          Store(3, "RegistText", 1, PushText("あ")) + Store(4, "RegistText", 1, PushText("a")) +
          Store(5, "RegistText", 1, PushText("ab")) + Store(6, "UnregistText", 1, PushText("b")),
      7);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(Result(k), 1) << k;
  const Bytes list = List({-3, 5}, {"a", "ab", "\x82\xA0"});
  EXPECT_EQ(Get("a.psr"), PsrFile(list, Deflate(list, 9)));
  // The fixtures' writer writes the library's files.
  EXPECT_EQ(Get("a.psr"), tools::WritePassRegister({-3, 5}, {"a", "ab", "\x82\xA0"}));
  EXPECT_EQ(Messages(), Texts{});
}

// Hand-built files (any zlib stream, unsorted, with duplicates) read back.
TEST_F(PassRegisterTest, ReadsHandBuiltFiles) {
  const Bytes list = List({9, -1, 9, 400000}, {"x", "\x82\xA0", "x"});
  Put("stored.psr", PsrFile(list, Deflate(list, 0)));
  Bytes noNumbers;  // a number count with the top bit set reads as no numbers
  Append32(noNumbers, 0x80000000u);
  Append32(noNumbers, 1);
  AppendText(noNumbers, "t");
  Put("top.psr", PsrFile(noNumbers, Deflate(noNumbers, 9)));
  Put("empty.psr", {});
  Bytes zeroSizes = {'P', 'S', 'R', 0};
  for (int i = 0; i < 3; ++i) Append32(zeroSizes, 0);
  Put("zero.psr", zeroSizes);

  Run(Name(1, "STORED.psr") + Name(2, "top.psr") + Name(3, "empty.psr") + Name(4, "zero.psr") +
          Store(0, "ExistNumber", 1, Num(9)) + Store(1, "ExistNumber", 1, Num(-1)) +
          Store(2, "ExistNumber", 1, Num(400000)) + Store(3, "ExistNumber", 1, Num(8)) +
          Store(4, "ExistText", 1, PushText("x")) + Store(5, "ExistText", 1, PushText("あ")) +
          Store(6, "ExistText", 1, PushText("X")) + Store(7, "ExistNumber", 2, Num(0)) +
          Store(8, "ExistText", 2, PushText("t")) + Store(9, "ExistNumber", 3, Num(0)) +
          Store(10, "ExistText", 4, PushText("")) + Store(11, "UnregistNumber", 1, Num(-1)),
      12);
  const int32_t expected[] = {1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  // The change rewrote the file in order, without the duplicates.
  const Bytes rewritten = List({9, 400000}, {"x", "\x82\xA0"});
  EXPECT_EQ(Get("stored.psr"), PsrFile(rewritten, Deflate(rewritten, 9)));
  EXPECT_EQ(Get("empty.psr"), Bytes{});
  EXPECT_EQ(Messages(), Texts{});
}

// A change that finds nothing to change writes nothing: the file replaced behind the
// register's back stays as it is until a real change.
TEST_F(PassRegisterTest, WritesOnlyRealChanges) {
  Run(Name(1, "once.psr") + Store(0, "RegistNumber", 1, Num(5)) +
          Store(1, "ExistNumber", 2, Num(5)) + Name(2, "never.psr") +
          Store(2, "ExistNumber", 2, Num(5)) + Store(3, "UnregistAll", 2),
      4);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);  // no file name yet
  EXPECT_EQ(Result(2), 0);
  EXPECT_EQ(Result(3), 1);
  EXPECT_FALSE(std::filesystem::exists(SavePath("never.psr")));
  EXPECT_EQ(Messages(), Texts{"ファイル名が登録されていない状態で機能が呼び出されました"});

  const Bytes marker = {'k', 'e', 'p', 't'};
  Put("once.psr", marker);
  Run(Store(0, "RegistNumber", 1, Num(5)) + Store(1, "UnregistNumber", 1, Num(6)) +
          Store(2, "UnregistText", 1, PushText("none")) + Store(3, "ExistNumber", 1, Num(5)),
      4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), 1) << k;
  EXPECT_EQ(Get("once.psr"), marker);

  Run(Store(0, "RegistText", 1, PushText("t")) + Store(1, "UnregistAll", 1), 2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  const Bytes empty = List({}, {});
  EXPECT_EQ(Get("once.psr"), PsrFile(empty, Deflate(empty, 9)));
  EXPECT_EQ(Messages(), Texts{});
}

TEST_F(PassRegisterTest, RegistersKeepTheirOwnSets) {
  Run(Name(1, "one.psr") + Name(2, "two.psr") + Store(0, "RegistNumber", 1, Num(1)) +
          Store(1, "RegistNumber", 2, Num(2)) + Store(2, "ExistNumber", 1, Num(2)) +
          Store(3, "ExistNumber", 2, Num(1)) + Name(3, "two.psr") +
          Store(4, "RegistText", 3, PushText("three")),
      5);
  const int32_t expected[] = {1, 1, 0, 0, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  const Bytes one = List({1}, {}), two = List({2}, {});
  EXPECT_EQ(Get("one.psr"), PsrFile(one, Deflate(one, 9)));
  // Register 3 read the file register 2 wrote, then overwrote it with both.
  const Bytes shared = List({2}, {"three"});
  EXPECT_EQ(Get("two.psr"), PsrFile(shared, Deflate(shared, 9)));
}

// A damaged file answers false without a message and is kept; the register stays
// unread, so every call tries again.
TEST_F(PassRegisterTest, DamagedFilesAnswerFalseAndAreKept) {
  const Bytes good = List({5}, {"t"});
  const Bytes packed = Deflate(good, 9);
  auto withHeader = [&](std::string_view tag, uint32_t version, uint32_t unpacked,
                        uint32_t packedSize, const Bytes& body) {
    Bytes file(tag.begin(), tag.end());
    Append32(file, version);
    Append32(file, unpacked);
    Append32(file, packedSize);
    file.insert(file.end(), body.begin(), body.end());
    return file;
  };
  const uint32_t n = static_cast<uint32_t>(good.size()), p = static_cast<uint32_t>(packed.size());
  Bytes truncatedNumber, noTextCount, textWithoutNul, shortList = {1, 0};
  Append32(truncatedNumber, 2);
  Append32(truncatedNumber, 5);
  truncatedNumber.push_back(6);
  Append32(noTextCount, 1);
  Append32(noTextCount, 5);
  noTextCount.push_back(0);
  Append32(textWithoutNul, 0);
  Append32(textWithoutNul, 1);
  textWithoutNul.push_back('t');
  Bytes garbage = packed;
  garbage[garbage.size() / 2] ^= 0x55;
  garbage.back() ^= 0x55;
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"wrong tag", withHeader(std::string_view("PSQ\0", 4), 0, n, p, packed)},
      {"tag without NUL", withHeader("PSRX", 0, n, p, packed)},
      {"version 1", withHeader(std::string_view("PSR\0", 4), 1, n, p, packed)},
      {"header cut", Bytes{'P', 'S', 'R', 0, 0, 0, 0, 0, 1}},
      {"packed bytes missing", withHeader(std::string_view("PSR\0", 4), 0, n, p, {})},
      {"packed bytes short", withHeader(std::string_view("PSR\0", 4), 0, n, p + 1, packed)},
      {"unpacked size too big", withHeader(std::string_view("PSR\0", 4), 0, n + 1, p, packed)},
      {"unpacked size too small", withHeader(std::string_view("PSR\0", 4), 0, n - 1, p, packed)},
      {"huge claimed size", withHeader(std::string_view("PSR\0", 4), 0, 0xFFFFFFF0u, p, packed)},
      {"damaged stream", withHeader(std::string_view("PSR\0", 4), 0, n, p, garbage)},
      {"list under four bytes", PsrFile(shortList, Deflate(shortList, 9))},
      {"number cut", PsrFile(truncatedNumber, Deflate(truncatedNumber, 9))},
      {"text count missing", PsrFile(noTextCount, Deflate(noTextCount, 9))},
      {"text without NUL", PsrFile(textWithoutNul, Deflate(textWithoutNul, 9))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(passregister::CreatePassRegister(&host_));
    Put("bad.psr", c.file);
    Run(Name(1, "bad.psr") + Store(0, "ExistNumber", 1, Num(5)) +
            Store(1, "RegistNumber", 1, Num(7)) + Store(2, "UnregistAll", 1),
        3);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(Result(1), 0);
    EXPECT_EQ(Result(2), 0);
    EXPECT_EQ(Get("bad.psr"), c.file);
    EXPECT_EQ(Messages(), Texts{});
  }
  // Mended, the same register reads it at its next call.
  Put("bad.psr", PsrFile(good, packed));
  Run(Store(0, "ExistNumber", 1, Num(5)) + Store(1, "ExistText", 1, PushText("t")), 2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
}

// Names leading out of the save folder are refused with one log line each and no
// file; a missing subfolder is made, and a file in a folder's place fails the write
// with the save message.
TEST_F(PassRegisterTest, FileNamesStayInsideTheSaveFolder) {
  testsupport::TempFolder outside;
  const std::string escape = "..\\..\\" + outside.path().filename().string() + "\\x.psr";
  const std::string names[] = {escape, "..\\x.psr", "sub\\..\\..\\x.psr"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    log_.clear();
    ASSERT_TRUE(passregister::CreatePassRegister(&host_));
    Run(Name(1, name) + Store(0, "RegistNumber", 1, Num(1)), 1);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(log_.size(), 1u);
    for (const std::string& line : log_) EXPECT_NE(line.find("path refused"), std::string::npos);
    EXPECT_EQ(Messages(), Texts{});
  }
  // A link inside the save folder that leads out is refused as well.
  std::filesystem::create_directory_symlink(outside.path(), SavePath("link"));
  log_.clear();
  ASSERT_TRUE(passregister::CreatePassRegister(&host_));
  Run(Name(1, "link\\x.psr") + Store(0, "RegistNumber", 1, Num(1)), 1);
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "x.psr"));

  Run(Name(1, "missing\\a.psr") + Store(0, "RegistNumber", 1, Num(1)), 1);
  EXPECT_EQ(Result(0), 1);
  const Bytes one = List({1}, {});
  EXPECT_EQ(Get("missing/a.psr"), PsrFile(one, Deflate(one, 9)));

  Put("blocked", {'x'});
  ASSERT_TRUE(passregister::CreatePassRegister(&host_));
  Run(Name(1, "blocked\\a.psr") + Store(0, "RegistNumber", 1, Num(1)) +
          Store(1, "ExistNumber", 1, Num(1)),
      2);
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 1);  // the change stays in memory
  const Texts messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("blocked/a.psr 】\nの保存に失敗しました"), std::string::npos)
      << messages[0];
}

// A fresh account has no save-data folder: the first registration makes it, answers
// true, and a new table reads the text back from the file.
TEST_F(PassRegisterTest, AFreshAccountsFirstRegistrationIsKept) {
  std::filesystem::remove_all(game_.path() / "SaveData");
  Run(Name(1, "first.psr") + Store(0, "RegistText", 1, PushText("seen")), 1);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Messages(), Texts{});
  const Bytes list = List({}, {"seen"});
  EXPECT_EQ(Get("first.psr"), PsrFile(list, Deflate(list, 9)));
  ASSERT_TRUE(passregister::CreatePassRegister(&host_));
  Run(Name(1, "first.psr") + Store(0, "ExistText", 1, PushText("seen")) +
          Store(1, "ExistText", 1, PushText("unseen")),
      2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
}

// A register of 70,000 numbers, read and changed with the end's stop asked: every
// 65,536 entries read or written and every megabyte unpacked or packed. Stopped at
// any of the asks of a first call, the call answers false with the file as it was
// and nothing kept in memory (a load leaves the register unread, a change is taken
// back), and the same call again, never stopped, writes the file whole.
TEST_F(PassRegisterTest, ACallStoppedForTheEndLeavesTheFileAndTheRegisterAsTheyWere) {
  std::vector<int32_t> numbers;
  for (int32_t n = 0; n < 70000; ++n) numbers.push_back(2 * n);
  const Bytes list = List(numbers, {"t"});
  const Bytes file = PsrFile(list, Deflate(list, 9));
  int asks = 0;
  int stopAt = 0;
  const auto stop = [&] { return ++asks == stopAt; };  // stopAt 0: never
  const struct {
    const char* name;
    std::string call;
    std::vector<int32_t> numbers;
    Texts texts;
  } kCases[] = {
      {"RegistNumber",
       Store(0, "RegistNumber", 1, Num(1)),
       [&] {
         std::vector<int32_t> more = numbers;
         more.insert(more.begin() + 1, 1);
         return more;
       }(),
       {"t"}},
      {"UnregistText", Store(0, "UnregistText", 1, PushText("t")), numbers, {}},
      {"UnregistAll", Store(0, "UnregistAll", 1), {}, {}},
  };
  for (const auto& c : kCases) {
    // Asks of the load and of the change, counted on a call never stopped.
    Put("big.psr", file);
    ASSERT_TRUE(passregister::CreatePassRegister(&host_, stop));
    asks = 0;
    stopAt = 0;
    Run(Name(1, "big.psr") + c.call, 1);
    ASSERT_EQ(Result(0), 1) << c.name;
    const int loadAndChange = asks;
    EXPECT_GE(loadAndChange, 3) << c.name;
    const Bytes changed = List(c.numbers, c.texts);
    const Bytes written = PsrFile(changed, Deflate(changed, 9));
    ASSERT_EQ(Get("big.psr"), written) << c.name;
    for (stopAt = 1; stopAt <= loadAndChange; ++stopAt) {
      SCOPED_TRACE(testing::Message() << c.name << " stopped at ask " << stopAt);
      Put("big.psr", file);
      ASSERT_TRUE(passregister::CreatePassRegister(&host_, stop));
      asks = 0;
      Run(Name(1, "big.psr") + c.call, 1);
      EXPECT_EQ(Result(0), 0);
      EXPECT_EQ(Get("big.psr"), file);
      const int stoppedAt = std::exchange(stopAt, 0);
      EXPECT_EQ(asks, stoppedAt);
      Run(Store(0, "ExistNumber", 1, Num(2)) + Store(1, "ExistNumber", 1, Num(1)) +
              Store(2, "ExistText", 1, PushText("t")),
          3);
      EXPECT_EQ(Result(0), 1);
      EXPECT_EQ(Result(1), 0);
      EXPECT_EQ(Result(2), 1);
      Run(c.call, 1);
      EXPECT_EQ(Result(0), 1);
      EXPECT_EQ(Get("big.psr"), written);
      stopAt = stoppedAt;
    }
  }
  EXPECT_EQ(Messages(), Texts{});
}

}  // namespace
}  // namespace vmtest
