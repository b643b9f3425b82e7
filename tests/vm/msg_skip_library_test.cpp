// The "MsgSkip" library called through CALLHLL on the real VM: its read flags, the
// "MSK" file both ways, and what happens to a file that does not load.
#include "libs/msg_skip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/vm/library_functions.h"
#include "tests/vm/vm_host.h"

namespace {

using testsupport::Bytes;
using Flags = std::vector<int>;

// Given in dispatcher order, SetFlag being 0 and GetNumofFlag 3.
constexpr char kMsgSkipLibraryDeclarations[] = R"(
.library MsgSkip
.libfunc SetFlag void (int)
.libfunc GetFlag bool (int)
.libfunc GetNumofMsg int ()
.libfunc GetNumofFlag int ()
)";

// The expected boxes are compared character by character, line break included. The file name is
// part of the text, so both constants fit only a start with "MsgSkip.msk".
constexpr char kReadFailed[] =
    "\u30bb\u30fc\u30d6\u30d5\u30a1\u30a4\u30eb\u3010 MsgSkip.msk \u3011\n"
    "\u306e\u8aad\u307f\u8fbc\u307f\u306b\u5931\u6557\u3057\u307e\u3057\u305f";
constexpr char kWriteFailed[] =
    "\u30bb\u30fc\u30d6\u30d5\u30a1\u30a4\u30eb\u3010 MsgSkip.msk \u3011\n"
    "\u306e\u4fdd\u5b58\u306b\u5931\u6557\u3057\u307e\u3057\u305f";

// Writes the low byte first whatever the host's byte order: 10 becomes 0A 00 00 00.
std::string Le32(uint32_t v) {
  return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// An "MSK" image put together field by field.
std::string Msk(std::string_view kept, int32_t count, uint32_t byteCount, const std::string& bits) {
  // The explicit length 4 keeps the zero after MSK, which a plain literal would lose. Then come a
  // 32-bit version 0, the text with its ending zero, both counts and the bits. The counts are not
  // checked against each other, so a test can build a file that contradicts itself.
  return std::string("MSK\0", 4) + Le32(0) + std::string(kept) + std::string(1, '\0') +
         Le32(static_cast<uint32_t>(count)) + Le32(byteCount) + bits;
}

class MsgSkipTest : public vmtest::VMHostTest {
 protected:
  void SetUp() override {
    VMHostTest::SetUp();
    ASSERT_TRUE(libs::CreateMsgSkip());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("MsgSkip", libs::MsgSkipFunctionNames(),
                                             &libs::DispatchMsgSkip));
  }
  void TearDown() override {
    libs::DestroyMsgSkip();
    VMHostTest::TearDown();
  }

  // One start: a code image of `messages` messages, InitMsgSkip with `fileName`,
  // then `body`; its k-th stored result is Result(k). Answers the message boxes.
  std::vector<std::string> Run(int messages, const std::string& body, int results,
                               const std::string& fileName = "MsgSkip.msk") {
    // The number of .msg lines decides how many flags the library keeps.
    std::string text = ".main main\n";
    for (int i = 0; i < messages; ++i) text += ".msg \"m" + std::to_string(i) + "\"\n";
    for (int i = 0; i < results; ++i) text += ".global int r" + std::to_string(i) + "\n";
    text += std::string(kMsgSkipLibraryDeclarations) + "\n.func main void\n" + body +
            "\n  PUSH 0\n  CALLSYS system.Exit\n  RETURN\n";
    WriteProgram(text);
    EXPECT_TRUE(StartVM(&binder_));
    // The position is fixed: InitMsgSkip needs a started VM, and the flags must be loaded before
    // the script asks for them.
    EXPECT_TRUE(libs::InitMsgSkip(fileName));
    EXPECT_TRUE(vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    return Messages();
  }
  static std::string Store(int k, const std::string& call) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:r" + std::to_string(k) + "\n" + call +
           "  ASSIGN\n  POP\n";
  }
  static std::string Call(const std::string& function, const std::string& pushes = "") {
    return pushes + "  CALLHLL MsgSkip " + function + "\n";
  }
  static std::string With(int n) { return "  PUSH " + std::to_string(n) + "\n"; }
  // -999 stands for a global that could not be read; no test expects it as a result.
  int32_t Result(int k) { return GlobalInt("r" + std::to_string(k)).value_or(-999); }

  // Runs a code image of `messages` messages that reads every flag: the flags set,
  // and GetNumofFlag, which must agree.
  Flags ReadFlags(int messages, std::vector<std::string>* boxes = nullptr) {
    // Slots r0 up to r(messages - 1) take the flags and the slot after them the count, hence
    // messages + 1 results.
    std::string body;
    for (int i = 0; i < messages; ++i) body += Store(i, Call("GetFlag", With(i)));
    body += Store(messages, Call("GetNumofFlag"));
    const std::vector<std::string> shown = Run(messages, body, messages + 1);
    if (boxes != nullptr) *boxes = shown;
    Flags set;
    for (int i = 0; i < messages; ++i)
      if (Result(i) == 1) set.push_back(i);
    EXPECT_EQ(Result(messages), static_cast<int32_t>(set.size()));
    return set;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(game_.path() / name); }

  libs::CLibraryBinder binder_;
};

// Calls the dispatcher on a library that was created but not initialised. Saving in that state
// succeeds and writes no file.
TEST_F(MsgSkipTest, FunctionsInDispatcherOrderAndNothingBeforeInit) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "MsgSkip", {"SetFlag", "GetFlag", "GetNumofMsg", "GetNumofFlag"});
  ASSERT_NE(library, nullptr);
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  // Not initialised: SetFlag is ignored, every answer is false or 0.
  for (uint32_t number : {0u, 1u, 2u, 3u}) {
    result = 77;
    EXPECT_TRUE(library->dispatcher(number, &block, &result));
    // SetFlag returns nothing, so its result word is not checked.
    if (number != 0) {
      EXPECT_EQ(result, 0u) << number;
    }
  }
  EXPECT_TRUE(libs::SaveMsgSkip());
  EXPECT_FALSE(Exists("MsgSkip.msk"));
}

// With ten messages the valid numbers are 0 to 9. Setting -1 and 10 must change nothing, and
// reading them gives false, so the count stays 2.
TEST_F(MsgSkipTest, FlagsAreWrittenTopBitFirst) {
  const std::string body =
      Call("SetFlag", With(0)) + Call("SetFlag", With(9)) + Call("SetFlag", With(-1)) +
      Call("SetFlag", With(10)) + Store(0, Call("GetFlag", With(0))) +
      Store(1, Call("GetFlag", With(1))) + Store(2, Call("GetFlag", With(9))) +
      Store(3, Call("GetFlag", With(-1))) + Store(4, Call("GetFlag", With(10))) +
      Store(5, Call("GetNumofMsg")) + Store(6, Call("GetNumofFlag"));
  EXPECT_EQ(Run(10, body, 7), std::vector<std::string>{});
  const int32_t expected[] = {1, 0, 1, 0, 0, 10, 2};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(libs::GetMsgSkipFileName(), "MsgSkip.msk");

  ASSERT_TRUE(libs::SaveMsgSkip());
  // Message m is in byte m / 8 under the mask 0x80 >> (m % 8). Message 0 gives 0x80 in the first
  // byte, and message 9 gives 0x40 in the second. Ten messages take two bytes, so the file has 4 +
  // 4 + 1 + 4 + 4 + 2 = 19.
  EXPECT_EQ(game_.Read("MsgSkip.msk"),
            Bytes({'M', 'S', 'K', 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0, 0x80, 0x40}));
  // There was no earlier file, so nothing had to be kept aside.
  EXPECT_FALSE(Exists("MsgSkip.msk.bak"));
}

// The file was stored for 10 messages and is read by an image of 12. Saving writes the new count
// but carries the text "note" over; both counts need two bytes of bits.
TEST_F(MsgSkipTest, HandBuiltFileLoadsAndKeepsItsText) {
  game_.Write("MsgSkip.msk", Msk("note", 10, 2, Bytes({0x80, 0x40})));
  EXPECT_EQ(ReadFlags(12), (Flags{0, 9}));
  ASSERT_TRUE(libs::SaveMsgSkip());
  EXPECT_EQ(game_.Read("MsgSkip.msk"), Msk("note", 12, 2, Bytes({0x80, 0x40})));
  EXPECT_FALSE(Exists("MsgSkip.msk.bak"));

  // The next start (a reset) reads what was saved.
  ASSERT_TRUE(libs::CreateMsgSkip());
  // CreateMsgSkip starts from an empty state, so these flags can only have come from the saved
  // file.
  EXPECT_EQ(ReadFlags(12), (Flags{0, 9}));
}

// Each file is loaded by a code image of 12 messages and then saved over.
TEST_F(MsgSkipTest, FilesThatDoNotLoadWholeAreKeptAside) {
  // restored lists the flags expected after loading, readMessage says whether the failure box
  // appears, and keptAside whether the first save leaves the old file as .bak.
  struct Case {
    const char* name;
    std::string file;
    Flags restored;
    bool readMessage;
    bool keptAside;
  };
  // A longer file restores its first 12 flags: 0x80, 0x4F sets 0, 9 and 12 to 15, of which 0 and 9
  // remain. Saving would lose the rest, so that file is kept aside. A shorter file loses nothing,
  // and bits past its count are ignored: 0xFF with count 3 gives 0, 1 and 2. Twelve messages need
  // exactly two bytes, so a byte count of 3 is refused. The empty file is the one case that shows
  // a box.
  const Case cases[] = {
      {"same size", Msk("", 12, 2, Bytes({0x80, 0x10})), {0, 11}, false, false},
      {"fewer messages", Msk("", 3, 1, Bytes({0xE0})), {0, 1, 2}, false, false},
      {"bits past the stored count", Msk("", 3, 1, Bytes({0xFF})), {0, 1, 2}, false, false},
      {"more messages: the prefix", Msk("", 20, 3, Bytes({0x80, 0x4F, 0xFF})), {0, 9}, false, true},
      {"wrong tag", "MSX" + Msk("", 12, 2, Bytes({0x80, 0})).substr(3), {}, false, true},
      {"version 1",
       "MSK" + Bytes({0, 1, 0, 0, 0, 0}) + Le32(12) + Le32(2) + Bytes({1, 1}),
       {},
       false,
       true},
      {"bits cut short", Msk("", 12, 2, Bytes({0x80})), {}, false, true},
      {"no messages stored", Msk("", 0, 0, ""), {}, false, true},
      {"byte count against count", Msk("", 12, 3, Bytes({0x80, 0, 0})), {}, false, true},
      {"text without its end", std::string("MSK\0", 4) + Le32(0) + "abc", {}, false, true},
      {"empty file", "", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the copy left by the case before, which would otherwise answer for this one.
    std::filesystem::remove(game_.path() / "MsgSkip.msk.bak");
    game_.Write("MsgSkip.msk", c.file);
    ASSERT_TRUE(libs::CreateMsgSkip());
    std::vector<std::string> boxes;
    EXPECT_EQ(ReadFlags(12, &boxes), c.restored);
    EXPECT_EQ(boxes,
              c.readMessage ? std::vector<std::string>{kReadFailed} : std::vector<std::string>{});
    ASSERT_TRUE(libs::SaveMsgSkip());
    // Rebuilds the bits a save must write from the flags alone: message 11 sets 0x80 >> 3 = 0x10
    // in the second byte. A file that was refused thus gives two zero bytes.
    std::string bits(2, '\0');
    for (int m : c.restored) bits[m / 8] = char(bits[m / 8] | (0x80 >> (m % 8)));
    EXPECT_EQ(game_.Read("MsgSkip.msk"), Msk("", 12, 2, bits));
    EXPECT_EQ(Exists("MsgSkip.msk.bak"), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(game_.Read("MsgSkip.msk.bak"), c.file);
    }
    // Only the first save keeps the old file aside.
    std::filesystem::remove(game_.path() / "MsgSkip.msk.bak");
    ASSERT_TRUE(libs::SaveMsgSkip());
    EXPECT_FALSE(Exists("MsgSkip.msk.bak"));
  }
}

// Having nothing to save, or no name to save under, counts as success and not as a failed save.
TEST_F(MsgSkipTest, NothingIsWrittenWithoutMessagesOrName) {
  Run(0, Call("SetFlag", With(0)) + Store(0, Call("GetNumofMsg")), 1);
  EXPECT_EQ(Result(0), 0);
  EXPECT_TRUE(libs::SaveMsgSkip());
  EXPECT_FALSE(Exists("MsgSkip.msk"));

  ASSERT_TRUE(libs::CreateMsgSkip());
  // With an empty file name the flags still work in memory, as the count of 1 shows.
  Run(10, Call("SetFlag", With(0)) + Store(0, Call("GetNumofFlag")), 1, "");
  EXPECT_EQ(Result(0), 1);
  EXPECT_TRUE(libs::SaveMsgSkip());
  EXPECT_FALSE(Exists("MsgSkip.msk"));
}

// The folder takes the file's name. The start treats this as no file and shows no box, while the
// save cannot write there, answers false and shows its message.
TEST_F(MsgSkipTest, UnwritableFileShowsTheSaveMessage) {
  std::filesystem::create_directory(game_.path() / "MsgSkip.msk");  // a folder: no file
  EXPECT_EQ(Run(10, Call("SetFlag", With(3)), 0), std::vector<std::string>{});
  EXPECT_FALSE(libs::SaveMsgSkip());
  EXPECT_EQ(Messages(), std::vector<std::string>{kWriteFailed});
}

TEST_F(MsgSkipTest, StartFailsWithoutTheVM) {
  // The test means something only while no VM exists; the fixture's SetUp does not start one, Run
  // does.
  ASSERT_EQ(trov3vm::g_vm, nullptr);
  EXPECT_FALSE(libs::InitMsgSkip("MsgSkip.msk"));
}

}  // namespace
