// Resume saves through the real VM: save and load on disk and on the memory
// device, CRC checks, an older-version file, comments, and loads that are refused
// before anything of the running VM changes.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/resume_program.h"
#include "tests/vm/vm_host.h"
#include "vm/exec/resume_save_calls.h"
#include "vm/saves/resume_save.h"

namespace vmtest {
namespace {

using resumetest::Program;

using trov3vm::ResumeLoadResult;
using trov3vm::ResumeState;
using trov3vm::SaveImage;

class ResumeSaveTest : public VMHostTest {
 protected:
  std::string SaveFolder() const { return host_.gameFolder + "SaveData\\"; }

  // A second VM in the same game folder (the memory device does not survive it).
  bool RunAgain(std::string_view source) {
    vm_ = nullptr;
    common::SafeRelease(trov3vm::g_vm);
    host_.shutdownRequested = false;
    return RunProgram(source);
  }

  // After a successful load the script ran on from its save call.
  void ExpectResumed(int locks) {
    EXPECT_EQ(GlobalInt("loadFailed"), 0);
    EXPECT_EQ(GlobalInt("phase"), 0);
    EXPECT_EQ(GlobalInt("stacked"), 42);
    EXPECT_EQ(GlobalInt("seenLocal"), 7);
    EXPECT_EQ(GlobalInt("seenText"), 1);
    EXPECT_EQ(GlobalInt("locks"), locks);
    // The entry marker, main and deep(3) .. deep(0).
    EXPECT_EQ(vm().LocalPages().Size(), 6);
  }
};

struct RoundTripCase {
  const char* name;
  bool loadNow;  // else a second VM loads it
  int locks;     // the peek-lock count seen after the load
};

class ResumeRoundTripTest : public ResumeSaveTest,
                            public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ResumeRoundTripTest, SaveAnswersOneAndLoadContinuesThereWithZero) {
  const RoundTripCase& c = GetParam();
  ASSERT_TRUE(RunProgram(Program(c.name, c.loadNow)));
  if (!c.loadNow) {
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(GlobalInt("ok"), 1);
    EXPECT_EQ(GlobalInt("phase"), 1);
    ASSERT_TRUE(RunAgain(Program(c.name, c.loadNow)));
  }
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  ExpectResumed(c.locks);
}

INSTANTIATE_TEST_SUITE_P(Devices, ResumeRoundTripTest,
                         ::testing::Values(RoundTripCase{"slot1.sav", true, 2},
                                           RoundTripCase{"<memory>slot1", true, 2},
                                           RoundTripCase{"sub/slot2.sav", false, 1}));

TEST_F(ResumeSaveTest, DiskSaveIsAGDFileInTheSaveFolder) {
  ASSERT_TRUE(RunProgram(Program("slot.sav", true)));
  const std::string bytes = game_.Read("SaveData/slot.sav");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "GD");
}

TEST_F(ResumeSaveTest, ChangedFunctionOnTheStackRefusesTheLoadAndLeavesTheVM) {
  ASSERT_TRUE(RunProgram(Program("crc.sav", false, 1)));
  ASSERT_TRUE(RunAgain(Program("crc.sav", false, 2)));
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0],
            "セーブファイル【 crc.sav 】\nの関数CRCが一致していないのでロードできません");
  // Still main's frame only: nothing of the save came in.
  EXPECT_EQ(vm().LocalPages().Size(), 2);
  EXPECT_EQ(GlobalInt("seenLocal"), 0);
}

TEST_F(ResumeSaveTest, ChangedFunctionOffTheStackStillLoads) {
  ASSERT_TRUE(RunProgram(Program("other.sav", false, 1, 1)));
  ASSERT_TRUE(RunAgain(Program("other.sav", false, 1, 5)));
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  ExpectResumed(1);
}

TEST_F(ResumeSaveTest, RewritingTheCommentsKeepsTheSaveLoadable) {
  ASSERT_TRUE(RunProgram(Program("notes.sav", false)));
  trov3vm::SaveStore& store = vm().Saves();
  const std::vector<std::string> comments = {"first", Sjis("二番目")};
  ASSERT_TRUE(trov3vm::WriteResumeComments("notes.sav", "key", SaveFolder(), comments, store));
  std::vector<std::string> read;
  ASSERT_TRUE(trov3vm::ReadResumeComments(SaveFolder(), "notes.sav", "key", read, store));
  EXPECT_EQ(read, comments);
  EXPECT_FALSE(trov3vm::ReadResumeComments(SaveFolder(), "notes.sav", "other", read, store));
  ASSERT_TRUE(RunAgain(Program("notes.sav", false)));
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  ExpectResumed(1);
}

TEST_F(ResumeSaveTest, CommentsAloneMakeAFileThatDoesNotLoad) {
  WriteProgram(Program("unused", false));
  ASSERT_TRUE(StartVM());
  trov3vm::SaveStore& store = vm().Saves();
  ASSERT_TRUE(trov3vm::WriteResumeComments("<memory>c", "key", "", {"only"}, store));
  std::vector<std::string> read;
  ASSERT_TRUE(trov3vm::ReadResumeComments("", "<memory>c", "key", read, store));
  EXPECT_EQ(read, std::vector<std::string>{"only"});
  ResumeLoadResult result;
  EXPECT_FALSE(trov3vm::ResumeLoadReader("key", result, "", "<memory>c", vm(), store));
  EXPECT_EQ(vm().LocalPages().Size(), 2);
}

// Damaged saves are refused while the running VM stays as it was (here a second
// run whose main found the file).
struct DamageCase {
  const char* label;
  void (*damage)(std::vector<uint8_t>& image);
  const char* message;
};

class ResumeDamageTest : public ResumeSaveTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ResumeDamageTest, RefusedWithoutTouchingTheVM) {
  ASSERT_TRUE(RunProgram(Program("bad.sav", false)));
  {
    SaveImage image;
    ASSERT_TRUE(vm().Saves().Read("bad.sav", SaveFolder(), image, true));
    std::vector<uint8_t> bytes(image.buffer.data, image.buffer.data + image.buffer.size);
    GetParam().damage(bytes);
    SaveImage out;
    ASSERT_TRUE(out.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(vm().Saves().Write(SaveFolder(), "bad.sav", out, true));
  }
  ASSERT_TRUE(RunAgain(Program("bad.sav", false)));
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], GetParam().message);
  EXPECT_EQ(vm().LocalPages().Size(), 2);
  EXPECT_EQ(vm().StackDepth(), 0);
  EXPECT_EQ(GlobalInt("phase"), 0);
}

constexpr char kLoadFailedText[] =
    "セーブファイル【 bad.sav 】のロードに失敗しました\nプログラムを停止します";

INSTANTIATE_TEST_SUITE_P(
    Images, ResumeDamageTest,
    ::testing::Values(
        DamageCase{"Truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() - 30); },
                   kLoadFailedText},
        // The function-name table comes last; a page count far beyond the image is
        // found among the pages. Cutting the last string's NUL breaks the table.
        DamageCase{"NoFinalNul", [](std::vector<uint8_t>& b) { b.back() = 'x'; }, kLoadFailedText},
        DamageCase{"Version10", [](std::vector<uint8_t>& b) { b[4] = 10; },
                   "このセーブデータバージョン【 10 】は未対応です"},
        DamageCase{"OtherKey", [](std::vector<uint8_t>& b) { b[8] = 'K'; },
                   "セーブファイルのキーコードが一致しません"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.label; });

trov3vm::ResumePage* FirstOfKind(ResumeState& state, int32_t kind) {
  for (auto& page : state.pages) {
    if (page != nullptr && page->kind == kind) return page.get();
  }
  return nullptr;
}

int32_t NumberOf(const ResumeState& state, const trov3vm::ResumePage* page) {
  for (size_t i = 0; i < state.pages.size(); ++i) {
    if (state.pages[i].get() == page) return static_cast<int32_t>(i);
  }
  return -1;
}

// Parsed states changed one field at a time: each must fail validation.
class ResumeValidationTest : public ResumeSaveTest {
 protected:
  // The state of the save written by the first run.
  void LoadState(ResumeState& state) {
    ASSERT_TRUE(RunProgram(Program("v.sav", false)));
    SaveImage image;
    ASSERT_TRUE(vm().Saves().Read("v.sav", SaveFolder(), image, true));
    ResumeLoadResult result;
    ASSERT_TRUE(trov3vm::ParseResumeImage(image, vm().Program(), "key", result, state));
    ASSERT_TRUE(trov3vm::ValidateResumeState(state, vm().Program(), vm().CodeSize()));
  }
};

TEST_F(ResumeValidationTest, EachBrokenFieldIsRefused) {
  using trov3vm::ResumePage;
  struct Case {
    const char* label;
    void (*damage)(int32_t codeSize, ResumeState& state);
  };
  const Case cases[] = {
      {"ip past the code",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) { s.frames.ip = codeSize; }},
      {"return address past the code",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) {
         s.frames.returnAddresses.back() = codeSize + 4;
       }},
      {"unknown call kind", [](int32_t, ResumeState& s) { s.frames.callKinds[0] = 3; }},
      {"local stack names a string",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) {
         s.frames.localPages.back() = NumberOf(s, FirstOfKind(s, trov3vm::kStringPage));
       }},
      {"global page missing", [](int32_t, ResumeState& s) { s.globalPage = -5; }},
      {"string without NUL",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) {
         ResumePage* p = FirstOfKind(s, trov3vm::kStringPage);
         p->data.data[p->data.size - 1] = 'a';
       }},
      {"slot count differs from the layout",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) {
         FirstOfKind(s, trov3vm::kGlobalPage)->slotTypes.pop_back();
       }},
      {"data size differs from the slots",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) {
         FirstOfKind(s, trov3vm::kLocalPage)->data.size -= 4;
       }},
      {"string slot names a local frame",
       []([[maybe_unused]] int32_t codeSize, ResumeState& s) {
         // deep's frames: slot 2 is the string s.
         for (auto& page : s.pages) {
           if (page == nullptr || page->kind != trov3vm::kLocalPage || page->slotTypes.size() != 3)
             continue;
           const int32_t self = NumberOf(s, page.get());
           std::memcpy(page->data.data + 8, &self, 4);
           return;
         }
       }},
      {"delegate data not whole entries",
       [](int32_t, ResumeState& s) {
         auto page = std::make_unique<ResumePage>();
         page->kind = trov3vm::kDelegatePage;
         trov3vm::GrowVMBuffer(page->data, 5);
         s.pages.push_back(std::move(page));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResumeState state;
    LoadState(state);
    c.damage(static_cast<int32_t>(vm().CodeSize()), state);
    EXPECT_FALSE(trov3vm::ValidateResumeState(state, vm().Program(), vm().CodeSize()));
    vm_ = nullptr;
    common::SafeRelease(trov3vm::g_vm);
    host_.shutdownRequested = false;
  }
}

// A version-3 file written by hand: bare positions, function numbers, no serials,
// no comments and no name table.
TEST_F(ResumeSaveTest, OlderVersionFixtureLoads) {
  constexpr char kSource[] = R"(
.main main
.global int result
.func main void
.local int x
    S_PUSH "key"
    S_PUSH "old.sav"
    CALLSYS system.ResumeLoad
    PUSH 0
    CALLSYS system.Exit
    RETURN
    POP
    PUSH_GLOBALPAGE
    PUSH global:result
    PUSH_LOCALPAGE
    PUSH local:x
    REF
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";
  // Three 6-byte instructions and two more, then a 2-byte RETURN: the POP after it.
  constexpr int32_t kResumeAt = 6 * 5 + 2;
  WriteProgram(kSource);
  ASSERT_TRUE(StartVM());
  SaveImage image;
  const auto ints = [&](std::initializer_list<int32_t> values) {
    for (int32_t v : values) ASSERT_TRUE(image.WriteInt32(v));
  };
  ASSERT_TRUE(image.WriteString("RSM"));
  ints({3});
  ASSERT_TRUE(image.WriteString("key"));
  ints({kResumeAt, 0});
  ints({0});                        // operand stack
  ints({1, -1});                    // return addresses (plain, before the local pages)
  ints({2, -1, 1});                 // local pages: the entry marker and main's frame
  ints({1, 0});                     // call kinds
  ints({0});                        // struct pages
  ints({0, 0, 0});                  // global page 0, reserved, no pairs
  ints({2});                        // pages
  ints({0, 1, -1, 1, 10, 4, 0});    // global: kind, count, -1, one int slot, data
  ints({1, 1, 0, 1, 10, 4, 1234});  // main's frame: kind, count, function 0, slots, data
  ASSERT_TRUE(vm().Saves().Write(SaveFolder(), "old.sav", image, true));
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(GlobalInt("result"), 1234);
  // No serials before version 9: the counter starts again at 1.
  EXPECT_EQ(vm().Memory().GetPage(1)->serial, 0);
}

// With ZORNA_RESUME_SEEDS set to a folder, stores the images our writer makes
// there: the seeds of the resume-save fuzz target.
TEST_F(ResumeSaveTest, WriterImagesServeAsFuzzSeeds) {
  const char* folder = std::getenv("ZORNA_RESUME_SEEDS");
  if (folder == nullptr) GTEST_SKIP();
  ASSERT_TRUE(RunProgram(Program("seed.sav", false)));
  const auto store = [&](const char* file) {
    SaveImage image;
    ASSERT_TRUE(vm().Saves().Read("seed.sav", SaveFolder(), image, true));
    std::ofstream(std::string(folder) + "/" + file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.buffer.data), image.buffer.size);
  };
  store("v9.rsm");
  ASSERT_TRUE(
      trov3vm::WriteResumeComments("seed.sav", "key", SaveFolder(), {"a", "b"}, vm().Saves()));
  store("v9_comments.rsm");
}

}  // namespace
}  // namespace vmtest
