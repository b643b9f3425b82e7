// CALLSYS run as assembled programs in the test host. The save calls themselves
// are tested with the saves; here only their common checks.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error_dialog.h"
#include "common/messages.h"
#include "platform/clock.h"
#include "platform/ui/message_box.h"
#include "tests/vm/instruction_fixture.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

// The assembler takes \xNN escapes; everything else is ASCII here.
std::string SyscallQuote(const std::string& bytes) {
  std::string out = "\"";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

std::string PushSyscallArg(const std::string& bytes) {
  return "  S_PUSH " + SyscallQuote(bytes) + "\n";
}

std::string Call(const std::string& name) {
  return "  CALLSYS system." + name + "\n";
}

// One string argument, then the call.
std::string CallWith(const std::string& name, const std::string& argument) {
  return PushSyscallArg(argument) + Call(name);
}

// Answers IOpenWeb on top of the host; everything else goes to the host.
class WebMainSystem final : public IMainSystem, public IOpenWeb {
 public:
  explicit WebMainSystem(IMainSystem& inner) : inner_(inner) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (guid != nullptr && *guid == common::kOpenWebGuid) return static_cast<IOpenWeb*>(this);
    return inner_.QueryInterface(guid);
  }
  int32_t OpenURL(const char* url) override {
    urls.emplace_back(url);
    return 0;
  }
  int32_t OpenHTML(const char*) override { return 0; }

  std::vector<std::string> urls;

 private:
  IMainSystem& inner_;
};

class SystemCallTest : public InstructionTest {
 protected:
  // Each body leaves one word; r<i> receives it. `prepare` runs between Init and
  // Run. Answers the messages shown.
  Texts RunCases(const std::vector<std::string>& bodies, const std::function<void()>& prepare = {},
                 const std::string& declarations = "") {
    std::string program;
    for (size_t i = 0; i < bodies.size(); ++i)
      program += ResultSlot(static_cast<int>(i)) + bodies[i] + "  ASSIGN\n  POP\n";
    WriteProgram(MainProgram(declarations, program, static_cast<int>(bodies.size())));
    EXPECT_TRUE(StartVM());
    if (prepare) prepare();
    EXPECT_TRUE(vm().Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    return Messages();
  }

  std::string TextResult(int k) {
    const trov3vm::VMPage* page = vm().Memory().GetPage(Result(k));
    if (page == nullptr || page->kind != trov3vm::kStringPage) {
      ADD_FAILURE() << "r" << k << " is no string page";
      return {};
    }
    return page->GetString();
  }

  // A program that stops at its first error; answers the messages.
  Texts RunToError(const std::string& body) {
    host_.maxPumps = 3;
    WriteProgram(".main main\n.func main void\n" + body + "  PUSH 0\n" + Call("Exit") +
                 "  RETURN\n");
    EXPECT_TRUE(StartVM());
    EXPECT_TRUE(vm().Run());
    EXPECT_FALSE(host_.shutdownRequested) << "the program went on after the error";
    return Messages();
  }
};

TEST_F(SystemCallTest, HelloWorldShowsItsMessageAndEndsCleanly) {
  ASSERT_TRUE(RunProgram(".main main\n.func main void\n" + CallWith("MsgBox", "Hello, world") +
                         "  S_POP\n  PUSH 0\n" + Call("Exit") + "  RETURN\n"));
  EXPECT_EQ(Messages(), Texts{"Hello, world"});
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_TRUE(vm().Halted());
  EXPECT_EQ(vm().StackDepth(), 0);  // Exit dropped its word
}

TEST_F(SystemCallTest, IntResults) {
  host_.time = 1234;
  game_.Write("sub/a.txt", "x");
  game_.Write("SaveData/a.sav", "GD disk bytes");
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {Call("LockPeek"), 1},
      {Call("LockPeek"), 2},
      {Call("UnlockPeek"), 1},
      {Call("UnlockPeek"), 0},
      {Call("UnlockPeek"), 0},  // never below 0
      {Call("GetTime"), 1234},
      {Call("IsDebugMode"), 0},
      {"  PUSH -1\n" + Call("Sleep") + "  PUSH 7\n", 7},  // returns at once
      {CallWith("ExistFile", "code.tvb"), 1},
      {CallWith("ExistFile", "SUB\\A.TXT"), 1},
      {CallWith("ExistFile", "sub"), 0},  // a folder
      {CallWith("ExistFile", "missing.txt"), 0},
      {CallWith("ExistFunc", "main"), 1},
      {CallWith("ExistFunc", "Main"), 0},
      {CallWith("ExistSaveFile", "a.sav"), 1},
      {CallWith("ExistSaveFile", "<memory>m"), 1},
      {CallWith("ExistSaveFile", "b.sav"), 0},
      {CallWith("ExistSaveFile", "..\\SaveData\\a.sav"), 0},  // leaves the save folder
      {PushSyscallArg("b.sav") + CallWith("CopySaveFile", "a.sav"), 1},
      {CallWith("ExistSaveFile", "b.sav"), 1},
      {PushSyscallArg("..\\b.sav") + CallWith("CopySaveFile", "a.sav"), 0},
      {CallWith("DeleteSaveFile", "a.sav"), 1},
      {CallWith("ExistSaveFile", "a.sav"), 0},
      {CallWith("DeleteSaveFile", "<memory>m"), 1},
      {CallWith("ExistSaveFile", "<memory>m"), 0},
      {CallWith("MsgBoxOkCancel", "ok?"), 1},
      {CallWith("MsgBoxOkCancel", "100%d?"), 0},
  };
  std::vector<std::string> bodies;
  for (const auto& c : cases) bodies.push_back(c.first);
  platform::PushScriptedAnswer(common::kIdOk);
  platform::PushScriptedAnswer(common::kIdCancel);
  const Texts shown = RunCases(bodies, [&] { vm().Saves().memoryFiles["<memory>m"] = {1, 2, 3}; });
  EXPECT_EQ(shown, (Texts{"ok?", "100%d?"}));  // a "%" is shown unchanged
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Result(static_cast<int>(i)), cases[i].second) << "case " << i << cases[i].first;
  EXPECT_EQ(game_.Read("SaveData/b.sav"), "GD disk bytes");
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "SaveData" / "a.sav"));
}

// A sleep goes in pieces, so that the process's end can cut it short; the pieces add up
// to what was asked, never less and never more: the clock between the script's two
// pumps around it moves by exactly that.
TEST_F(SystemCallTest, SleepLastsExactlyAsLongAsAsked) {
  struct VirtualTime {
    platform::VirtualClock clock{1000};
    VirtualTime() { platform::SetClock(&clock); }
    ~VirtualTime() { platform::SetClock(nullptr); }
  } time;
  for (const int32_t ms : {-1, 0, 1, 19, 20, 21, 59, 1000, 60001}) {
    std::vector<uint64_t> pumpedAt;
    host_.onPump = [&] { pumpedAt.push_back(platform::NowMs()); };
    host_.shutdownRequested = false;  // the last run's exit
    ASSERT_TRUE(RunProgram(".main main\n.func main void\n" + Call("Peek") + "  PUSH " +
                           std::to_string(ms) + "\n" + Call("Sleep") + Call("Peek") + "  PUSH 0\n" +
                           Call("Exit") + "  RETURN\n"));
    ASSERT_GE(pumpedAt.size(), 2u) << ms;
    EXPECT_EQ(pumpedAt[1] - pumpedAt[0], static_cast<uint64_t>(std::max(ms, 0))) << ms;
  }
  host_.onPump = {};
}

// On a busy machine every sleep wakes late. The sleep's pieces each sleep to its one
// deadline, so at most the last one's lateness is added: a sleep of 1000 ms lasts
// 1000 ms and that one lateness. Before, each 20 ms piece added its own (1050 ms here).
TEST_F(SystemCallTest, SleepOnALateClockAddsOnlyOneLateness) {
  constexpr uint64_t kLateMs = 1;
  // Each sleep lasts a millisecond more than asked, a sleep of 0 included.
  struct LateClock final : platform::VirtualClock {
    LateClock() : VirtualClock(1000) {}
    void SleepMs(uint32_t ms) override { Advance(ms + kLateMs); }
  };
  struct LateTime {
    LateClock clock;
    LateTime() { platform::SetClock(&clock); }
    ~LateTime() { platform::SetClock(nullptr); }
  } time;
  for (const int32_t ms : {0, 1, 19, 20, 21, 59, 1000, 5000}) {
    std::vector<uint64_t> pumpedAt;
    host_.onPump = [&] { pumpedAt.push_back(platform::NowMs()); };
    host_.shutdownRequested = false;  // the last run's exit
    ASSERT_TRUE(RunProgram(".main main\n.func main void\n" + Call("Peek") + "  PUSH " +
                           std::to_string(ms) + "\n" + Call("Sleep") + Call("Peek") + "  PUSH 0\n" +
                           Call("Exit") + "  RETURN\n"));
    ASSERT_GE(pumpedAt.size(), 2u) << ms;
    // A late piece may end right on the deadline: then the sleep is not late at all.
    EXPECT_GE(pumpedAt[1] - pumpedAt[0], static_cast<uint64_t>(ms)) << ms;
    EXPECT_LE(pumpedAt[1] - pumpedAt[0], static_cast<uint64_t>(ms) + kLateMs) << ms;
  }
  host_.onPump = {};
}

TEST_F(SystemCallTest, StringResults) {
  const std::string folder = host_.gameFolder + "SaveData";
  const Texts shown = RunCases(
      {
          Call("GetGameName"),
          Call("GetSaveFolderName"),
          "  PUSH 0\n" + Call("GetFuncStackName"),
          "  CALLFUNC inner\n",
          "  PUSH 1\n" + Call("GetFuncStackName"),  // beyond main: empty
          "  PUSH -1\n" + Call("GetFuncStackName"),
          CallWith("MsgBox", "50%s"),  // the same page back
          CallWith("Output", "not logged"),
      },
      {}, ".func inner int\n  PUSH 1\n" + Call("GetFuncStackName") + "  RETURN\n");
  EXPECT_EQ(shown, Texts{"50%s"});
  EXPECT_EQ(TextResult(0), "VMTest");
  EXPECT_EQ(TextResult(1), folder);
  EXPECT_TRUE(std::filesystem::is_directory(game_.path() / "SaveData"));
  EXPECT_EQ(TextResult(2), "main");
  EXPECT_EQ(TextResult(3), "main");  // depth 1 from inside inner
  EXPECT_EQ(TextResult(4), "");
  EXPECT_EQ(TextResult(5), "");
  EXPECT_EQ(TextResult(6), "50%s");
  EXPECT_EQ(TextResult(7), "not logged");
}

TEST_F(SystemCallTest, OutputLogsOnlyInDebugMode) {
  std::vector<std::string> logged;
  common::SetLogViewerSink([&](std::string_view text) { logged.emplace_back(text); });
  WriteProgram(".main main\n.keyc 5\n.func main void\n" + CallWith("Output", "a%d\n") +
                   "  S_POP\n" + Call("IsDebugMode") + "  POP\n  PUSH 0\n" + Call("Exit") +
                   "  RETURN\n",
               5);
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().IsDebugMode());
  EXPECT_TRUE(vm().Run());
  common::SetLogViewerSink(nullptr);
  EXPECT_EQ(logged, Texts{"a%d\n"});  // unchanged, no line feed added
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_EQ(vm().StackDepth(), 0);
}

TEST_F(SystemCallTest, ErrorLetsTheUserContinueSkipOrStop) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    Texts shown;
    int32_t passes;  // times the loop got past the call
  };
  const std::vector<Case> cases = {
      {"continue",
       {usernotice::CVMErrorDialog::kIdContinue, usernotice::CVMErrorDialog::kIdContinue},
       {"bad", "bad"},
       2},
      {"skip", {usernotice::CVMErrorDialog::kIdContinueSkip}, {"bad"}, 2},
      {"stop", {usernotice::CVMErrorDialog::kIdStop}, {"bad"}, 0},
  };
  // r0 counts passes; the loop runs the call twice at the same place.
  const std::string body = "  PUSH 2\nloop:\n" + CallWith("Error", "bad") +
                           "  S_POP\n  PUSH_GLOBALPAGE\n  PUSH global:r0\n  INC\n"
                           "  PUSH 1\n  MINUS\n  DUP\n  IFNZ loop\n  POP\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = {};
    host_.gameFolder = game_.path().string() + "\\";
    host_.maxPumps = 3;
    for (int answer : c.answers) platform::PushScriptedAnswer(answer);
    ASSERT_TRUE(RunProgram(MainProgram("", body, 1)));
    EXPECT_EQ(Messages(), c.shown);
    EXPECT_EQ(Result(0), c.passes);
    platform::ClearScriptedAnswers();
  }
}

TEST_F(SystemCallTest, OpenWebAsksTheMainSystemWhenItAnswers) {
  WriteProgram(
      MainProgram("", CallWith("OpenWeb", "http://example.com/") + "  PUSH 1\n" + StoreTop(0), 1));
  // Without IOpenWeb: nothing happens.
  ASSERT_TRUE(StartVM());
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Messages(), Texts{});

  WebMainSystem web(host_);
  host_.shutdownRequested = false;
  trov3vm::CreateVMInstance(nullptr, nullptr);
  vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
  ASSERT_TRUE(vm_->Init(&web, &host_));
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(web.urls, Texts{"http://example.com/"});
  EXPECT_EQ(Messages(), Texts{});
}

TEST_F(SystemCallTest, PeekStopsTheVMWhenThePumpAnswersFalse) {
  host_.maxPumps = 0;
  ASSERT_TRUE(RunProgram(MainProgram("", Call("Peek") + "  PUSH 1\n" + StoreTop(0), 1)));
  EXPECT_EQ(vm().State(), trov3vm::kStateStopped);
  EXPECT_EQ(host_.pumpCalls, 1);
  EXPECT_EQ(Result(0), 0);
}

TEST_F(SystemCallTest, SaveFolderCallsNeedTheStartUpValues) {
  const std::vector<int> numbers = {1, 2, 8, 9, 12, 14, 16, 22, 23, 24, 25, 26, 27, 28};
  for (int number : numbers) {
    SCOPED_TRACE(number);
    host_ = {};
    host_.gameFolder = game_.path().string() + "\\";
    host_.refused = {common::kTrov0Ini2Guid};
    const Texts shown =
        RunToError("  PUSH 11\n  PUSH 22\n  CALLSYS " + std::to_string(number) + "\n");
    EXPECT_EQ(shown, Texts{"ITrov0Ini2インターフェイスがNULLです"});
    EXPECT_EQ(vm().StackDepth(), 2);  // nothing popped
  }
}

TEST_F(SystemCallTest, Failures) {
  const std::vector<std::pair<std::string, Texts>> cases = {
      {"  CALLSYS 29\n", {"【 CALLSYS 】\n番号29は実装されてません"}},
      {"  CALLSYS -1\n", {"【 CALLSYS 】\n番号-1は実装されてません"}},
      {"  PUSH 12345\n" + Call("ExistFile"),
       {"【 system.ExistFile 】命令\n関数ページフレームの取得に失敗12345"}},
      {"  PUSH 12345\n" + Call("MsgBox"),
       {"ページフレームの取得に失敗１:12345：命令コード【 system.MsgBox 】"}},
      {"  PUSH 12345\n" + Call("Error"),
       {"ページフレームの取得に失敗１:12345：命令コード【 system.Error 】"}},
      // One report for a short stack, not a missing page after it.
      {PushSyscallArg("only") + Call("CopySaveFile"),
       {"VMスタックが空なのに値を取り出そうとしました：命令コード【 CALLSYS 】"}},
  };
  for (const auto& [body, shown] : cases) {
    SCOPED_TRACE(body);
    host_ = {};
    host_.gameFolder = game_.path().string() + "\\";
    EXPECT_EQ(RunToError(body), shown);
  }
}

TEST_F(SystemCallTest, OutputReportsAMissingPageInDebugMode) {
  host_.maxPumps = 3;
  WriteProgram(".main main\n.keyc 5\n.func main void\n  PUSH 12345\n" + Call("Output") +
                   "  PUSH 0\n" + Call("Exit") + "  RETURN\n",
               5);
  ASSERT_TRUE(StartVM());
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{"ページフレームの取得に失敗１:12345：命令コード【 system.Output 】"});
}

TEST_F(SystemCallTest, StoreRefIntResultChecksPageAndSlot) {
  WriteProgram(MainProgram("", "", 2));
  ASSERT_TRUE(StartVM());
  const int32_t global = vm().GlobalPageNumber();
  EXPECT_TRUE(vm().StoreRefIntResult(global, 1, 5));
  EXPECT_EQ(Result(1), 5);
  EXPECT_FALSE(vm().StoreRefIntResult(global, 2, 6));
  EXPECT_FALSE(vm().StoreRefIntResult(9999, 0, 7));
  EXPECT_EQ(Messages(),
            (Texts{"【 system.ResumeSave 】命令\n変数設定エラー\nData(Page : " +
                       std::to_string(global) + ", Index : 2) = 6\nPageの最大インデックス = 2",
                   "【 system.ResumeSave 】命令\nページが存在しません (Page : 9999, Index : 0)"}));
}

}  // namespace
}  // namespace vmtest
