// The ".DebugA" file, debug mode and the debugger interfaces, on the real VM.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "debugger/web_api.h"
#include "tests/vm/vm_host.h"
#include "tools/asm/code_image.h"
#include "vm/exec/debug_objects.h"
#include "vm/program/debug_info.h"

namespace {

using trov3vm::DebugInfo;
using vmtest::Sjis;

std::string DebugFile(int32_t key) {
  const std::vector<uint8_t> bytes = tools::MakeDebugInfoFile(key);
  return std::string(bytes.begin(), bytes.end());
}

std::string WithInt32At(std::string bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(DebugInfoFile, ParsesTheSixteenByteLayout) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    int32_t key;
  };
  const std::string good = DebugFile(0x12345678);
  const Case cases[] = {
      {"exact", good, true, 0x12345678},
      {"trailing bytes are not read", good + "junk", true, 0x12345678},
      {"key with the top bit", DebugFile(-1), true, -1},
      {"one byte short", good.substr(0, 15), false, 0},
      {"tag only", good.substr(0, 4), false, 0},
      {"empty", "", false, 0},
      {"other tag", "TDBX" + good.substr(4), false, 0},
      {"tag cut by a NUL", std::string("TDB\0", 4) + good.substr(4), false, 0},
      {"version 2", WithInt32At(good, 4, 2), false, 0},
      {"version 4", WithInt32At(good, 4, 4), false, 0},
      {"second tag", good.substr(0, 8) + "KEYX" + good.substr(12), false, 0},
  };
  for (const Case& c : cases) {
    DebugInfo info;
    info.loaded = true;  // a failed parse must clear it
    const bool ok = trov3vm::ParseDebugInfo(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                            c.bytes.size(), info);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(info.loaded, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(info.key, c.key) << c.name;
    }
  }
}

// ---- Start-up with and without the file ----

class DebugVMTest : public vmtest::VMHostTest {
 protected:
  void WriteDebugBytes(std::string_view bytes) { game_.Write("code.DebugA", bytes); }
  void* Query(const common::GUID& guid) { return vm().QueryInterface(&guid); }
  IVMDebug* Debug() { return static_cast<IVMDebug*>(Query(trov3vm::kVMDebugGuid)); }
  IVMDebugPage3* Pages() { return static_cast<IVMDebugPage3*>(Query(trov3vm::kVMDebugPage3Guid)); }
  IVMDebugTvbFile* Symbols() {
    return static_cast<IVMDebugTvbFile*>(Query(trov3vm::kVMDebugTvbFileGuid));
  }
  IVMSetTraceCallback* TraceSetter() {
    return static_cast<IVMSetTraceCallback*>(Query(trov3vm::kVMSetTraceCallbackGuid));
  }
  // The pump hook gets the number of the pump, from 1.
  void OnPump(std::function<void(int)> hook) {
    host_.onPump = [this, hook] { hook(host_.pumpCalls); };
  }
};

constexpr char kKeyedProgram[] = R"(
.main main
.keyc 7
.func main void
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

TEST_F(DebugVMTest, TheFileDecidesDebugModeAndStartUp) {
  enum class File { kNone, kBytes, kFolder };
  struct Case {
    const char* name;
    File file;
    std::string bytes;
    bool starts;
    bool debugMode;
  };
  const Case cases[] = {
      {"no file", File::kNone, "", true, false},
      {"matching key", File::kBytes, DebugFile(7), true, true},
      {"matching key, longer file", File::kBytes, DebugFile(7) + "xx", true, true},
      {"other key", File::kBytes, DebugFile(8), true, false},
      {"a folder of that name", File::kFolder, "", true, false},
      {"15 bytes", File::kBytes, DebugFile(7).substr(0, 15), false, false},
      {"empty file", File::kBytes, "", false, false},
      {"version 2", File::kBytes, WithInt32At(DebugFile(7), 4, 2), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game_.path() / "code.DebugA");
    WriteProgram(kKeyedProgram);
    if (c.file == File::kBytes) WriteDebugBytes(c.bytes);
    if (c.file == File::kFolder) std::filesystem::create_directory(game_.path() / "code.DebugA");
    Messages();
    ASSERT_EQ(StartVM(), c.starts);
    const std::vector<std::string> messages = Messages();
    if (!c.starts) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.front(), "デバッグファイルの解析に失敗しました");
      continue;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(vm().IsDebugMode(), c.debugMode);
    auto* mode = static_cast<IVMDebugMode*>(Query(trov3vm::kVMDebugModeGuid));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->IsDebugMode(), c.debugMode);
    // The program's KEYC is 7: only the file's key 7 unlocks the debugger faces.
    EXPECT_EQ(Debug() != nullptr, c.debugMode);
    EXPECT_EQ(Pages() != nullptr, c.debugMode);
    EXPECT_EQ(Symbols() != nullptr, c.debugMode);
  }
}

TEST_F(DebugVMTest, KeysAloneHandOutTheDebuggerFaces) {
  // No KEYC (0) and no file (key 0): the faces are handed out, debug mode is off.
  WriteProgram(".main main\n.func main void\n RETURN\n");
  ASSERT_TRUE(StartVM());
  EXPECT_FALSE(vm().IsDebugMode());
  for (const common::GUID& guid :
       {trov3vm::kVMDebugGuid, trov3vm::kVMDebugPageGuid, trov3vm::kVMDebugPage2Guid,
        trov3vm::kVMDebugPage3Guid, trov3vm::kVMDebugTvbFileGuid}) {
    EXPECT_NE(Query(guid), nullptr);
  }
  // The three page names are one object.
  EXPECT_EQ(Query(trov3vm::kVMDebugPageGuid), Query(trov3vm::kVMDebugPage3Guid));
  EXPECT_EQ(Query(trov3vm::kVMDebugPage2Guid), Query(trov3vm::kVMDebugPage3Guid));
  // Outside debug mode Break changes no state and says so.
  EXPECT_FALSE(Debug()->Break());
  EXPECT_EQ(vm().State(), trov3vm::kStateRun);
}

TEST_F(DebugVMTest, FunctionListAndMessagesInEveryMode) {
  WriteProgram(R"(
.main main
.keyc 3
.msg "first"
.msg "二番目"
.func helper void
    RETURN
.func main void
    RETURN
)");
  ASSERT_TRUE(StartVM());
  ASSERT_FALSE(vm().IsDebugMode());
  EXPECT_EQ(Debug(), nullptr);

  auto* list = static_cast<IVMFuncList*>(Query(trov3vm::kVMFuncListGuid));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetNumof(), 2);
  EXPECT_STREQ(list->GetName(1), "main");
  EXPECT_EQ(list->GetName(2), nullptr);
  EXPECT_EQ(list->Find("helper"), 0);
  EXPECT_EQ(list->Find("Helper"), -1);
  EXPECT_EQ(list->Find(nullptr), -1);

  auto* messages = static_cast<IVMGameMsg*>(Query(trov3vm::kVMGameMsgGuid));
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(messages->GetNumof(), 2);
  EXPECT_STREQ(messages->GetMessage(0), "first");
  EXPECT_EQ(messages->GetMessage(1), Sjis("二番目"));
  EXPECT_EQ(messages->GetMessage(2), nullptr);
  EXPECT_EQ(messages->GetMessage(0xFFFFFFFFu), nullptr);
}

// ---- Stepping ----

class RecordingTrace final : public IVMTraceCallback {
 public:
  bool OnTrace(int32_t offset) override {
    offsets.push_back(offset);
    if (hook) hook(offset);
    return true;
  }
  std::vector<int32_t> offsets;
  std::function<void(int32_t)> hook;
};

// Offsets: PUSH_GLOBALPAGE 0, PUSH 2, PUSH 8, ASSIGN 14, POP 16, PUSH 18, CALLSYS 24.
constexpr char kStepProgram[] = R"(
.main main
.keyc 7
.global int g
.func main void
    PUSH_GLOBALPAGE
    PUSH global:g
    PUSH 5
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

TEST_F(DebugVMTest, BreakInfStartsHaltedAndStepRunsOneInstruction) {
  WriteProgram(kStepProgram, 7);
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().IsDebugMode());
  EXPECT_EQ(vm().State(), trov3vm::kStateStep);
  EXPECT_FALSE(vm().GoFlag());

  IVMDebug* debug = Debug();
  ASSERT_NE(debug, nullptr);
  RecordingTrace trace;
  std::vector<int32_t> ipAtPump;
  OnPump([&](int pump) {
    ipAtPump.push_back(debug->GetIP());
    switch (pump) {
      case 1:
        TraceSetter()->Set(&trace);
        debug->Step();
        break;
      case 2:
        debug->Step();
        break;
      case 3:
        debug->Go();
        break;
      default:
        break;
    }
  });
  EXPECT_TRUE(vm().Run());
  ASSERT_GE(ipAtPump.size(), 3u);
  EXPECT_EQ(ipAtPump[0], 0);
  EXPECT_EQ(ipAtPump[1], 2);  // PUSH_GLOBALPAGE alone ran
  EXPECT_EQ(ipAtPump[2], 8);  // then PUSH global:g
  ASSERT_GE(trace.offsets.size(), 2u);
  EXPECT_EQ(trace.offsets[0], 2);
  EXPECT_EQ(trace.offsets[1], 8);
  // Go ran the rest: the assignment and the exit.
  EXPECT_EQ(GlobalInt("g"), 5);
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_EQ(vm().State(), trov3vm::kStateStopped);
  TraceSetter()->Set(nullptr);
}

TEST_F(DebugVMTest, BreakInfWithoutDebugModeChangesNothing) {
  WriteProgram(kStepProgram);  // no debug file
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(StartVM());
  EXPECT_FALSE(vm().IsDebugMode());
  EXPECT_EQ(vm().State(), trov3vm::kStateRun);
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(GlobalInt("g"), 5);
  EXPECT_FALSE(host_.pumpBudgetExhausted);
}

TEST_F(DebugVMTest, BreakStopsARunningScriptAtItsNextInstruction) {
  // Offsets: CALLSYS 0, JUMP 6.
  WriteProgram(R"(
.main main
.keyc 7
.func main void
loop:
    CALLSYS system.Peek
    JUMP loop
)",
               7);
  ASSERT_TRUE(StartVM());
  IVMDebug* debug = Debug();
  ASSERT_NE(debug, nullptr);
  RecordingTrace trace;
  std::vector<int32_t> ipAtPump;
  std::vector<trov3vm::VMState> stateAtPump;
  OnPump([&](int pump) {
    ipAtPump.push_back(debug->GetIP());
    stateAtPump.push_back(vm().State());
    if (pump == 1) {
      EXPECT_TRUE(debug->Break());
    } else if (pump == 2) {
      TraceSetter()->Set(&trace);
      debug->Step();
    } else if (pump == 3) {
      host_.shutdownRequested = true;
    }
  });
  EXPECT_TRUE(vm().Run());
  ASSERT_GE(ipAtPump.size(), 3u);
  EXPECT_EQ(stateAtPump[0], trov3vm::kStateRun);  // inside system.Peek
  EXPECT_EQ(stateAtPump[1], trov3vm::kStateStep);
  EXPECT_EQ(ipAtPump[1], 6);  // halted after the Peek, before the jump
  EXPECT_EQ(ipAtPump[2], 0);  // the step took the jump
  ASSERT_FALSE(trace.offsets.empty());
  EXPECT_EQ(trace.offsets[0], 0);
  TraceSetter()->Set(nullptr);
}

// ---- Pages and symbols while halted inside a call ----

constexpr char kFramesProgram[] = R"(
.main main
.keyc 7
.struct Point
.member int x
.member string label
.global int g
.global struct@Point pt
.global array@int numbers
.func inner int
.arg int n
.local float half
    CALLSYS system.Peek
    PUSH 7
    RETURN
.func main void
    PUSH 1
    CALLFUNC inner
    POP
    CALLSYS system.Peek
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

TEST_F(DebugVMTest, PagesShowTheFramesAndTheGlobals) {
  WriteProgram(kFramesProgram, 7);
  ASSERT_TRUE(StartVM());
  IVMDebugPage3* pages = Pages();
  ASSERT_NE(pages, nullptr);
  const int32_t firstStruct = vm().Program().firstStructLayout;

  int32_t innerPage = -1;
  OnPump([&](int pump) {
    if (pump == 1) {
      // Inside inner, called from main: the initial -1, main's page, inner's page.
      EXPECT_EQ(pages->GetNumofLocalPage(), 3);
      innerPage = pages->GetLocalPage();
      EXPECT_EQ(pages->GetLocalPage2(), innerPage);
      EXPECT_EQ(pages->GetLocalPageAt(0), innerPage);
      const int32_t mainPage = pages->GetLocalPageAt(1);
      EXPECT_EQ(pages->GetLocalPageAt(2), -1);
      EXPECT_EQ(pages->GetLocalPageAt(3), -1);
      EXPECT_EQ(pages->GetLocalPageAt(-1), -1);
      EXPECT_EQ(pages->GetPageKind(innerPage), trov3vm::kLocalPage);
      EXPECT_EQ(pages->GetFrameLayout(innerPage), 0);
      EXPECT_EQ(pages->GetFrameLayout(mainPage), 1);
      EXPECT_EQ(pages->GetStructType(innerPage), 0 - firstStruct);
      EXPECT_EQ(pages->GetThisPage(innerPage), -1);
      EXPECT_EQ(pages->GetRefCount(innerPage), 1);
      // The argument sits in slot 0 of inner's page.
      IMemory* memory = pages->GetPageMemory(innerPage);
      ASSERT_NE(memory, nullptr);
      ASSERT_EQ(memory->GetSize(), 8);
      int32_t n = 0;
      std::memcpy(&n, memory->GetData(), 4);
      EXPECT_EQ(n, 1);
      // No method runs: the struct stack is empty.
      EXPECT_EQ(pages->GetStructPage(), -1);
    } else if (pump == 2) {
      // inner has returned: its page number is freed but still counted.
      EXPECT_EQ(pages->GetNumofLocalPage(), 2);
      EXPECT_GT(pages->GetNumofPage(), innerPage);
      EXPECT_EQ(pages->GetPageKind(innerPage), -1);
      EXPECT_EQ(pages->GetFrameLayout(innerPage), -1);
      EXPECT_EQ(pages->GetRefCount(innerPage), -1);
      EXPECT_EQ(pages->GetPageMemory(innerPage), nullptr);
    }
  });
  EXPECT_TRUE(vm().Run());
  ASSERT_GE(innerPage, 0);

  const int32_t global = pages->GetGlobalPage();
  ASSERT_GE(global, 0);
  EXPECT_EQ(pages->GetPageKind(global), trov3vm::kGlobalPage);
  IMemory* globals = pages->GetPageMemory(global);
  ASSERT_NE(globals, nullptr);
  ASSERT_EQ(globals->GetSize(), 12);
  int32_t slots[3] = {};
  std::memcpy(slots, globals->GetData(), sizeof slots);
  const int32_t point = slots[1];
  EXPECT_EQ(pages->GetPageKind(point), trov3vm::kStructPage);
  EXPECT_EQ(pages->GetStructType(point), 0);
  EXPECT_EQ(pages->GetFrameLayout(point), firstStruct);
  const int32_t numbers = slots[2];
  EXPECT_EQ(pages->GetPageKind(numbers), trov3vm::kArrayPage);
  EXPECT_EQ(pages->GetArrayDimension(numbers), -1);  // never allocated
  EXPECT_EQ(pages->GetArrayType(numbers), 14);
  // A scalar page has no array fields.
  EXPECT_EQ(pages->GetArrayDimension(point), -1);

  for (int32_t missing : {-1, -100, pages->GetNumofPage(), 1 << 30}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(pages->GetPageKind(missing), -1);
    EXPECT_EQ(pages->GetFrameLayout(missing), -1);
    EXPECT_EQ(pages->GetStructType(missing), -1);
    EXPECT_EQ(pages->GetArrayDimension(missing), -1);
    EXPECT_EQ(pages->GetArrayType(missing), -1);
    EXPECT_EQ(pages->GetArrayStructType(missing), -1);
    EXPECT_EQ(pages->GetRefCount(missing), -1);
    EXPECT_EQ(pages->GetThisPage(missing), -1);
    EXPECT_EQ(pages->GetPageMemory(missing), nullptr);
  }
}

TEST_F(DebugVMTest, SymbolTablesAnswerByNumber) {
  WriteProgram(kFramesProgram, 7);
  ASSERT_TRUE(StartVM());
  IVMDebugTvbFile* symbols = Symbols();
  ASSERT_NE(symbols, nullptr);

  EXPECT_STREQ(symbols->GetFuncName(0), "inner");
  EXPECT_STREQ(symbols->GetFuncName(1), "main");
  EXPECT_EQ(symbols->GetFuncName(2), nullptr);
  EXPECT_EQ(symbols->GetFuncName(-1), nullptr);
  EXPECT_EQ(symbols->GetFuncNumofVar(0), 2);
  EXPECT_EQ(symbols->GetFuncNumofVar(1), 0);
  EXPECT_EQ(symbols->GetFuncNumofVar(2), -1);
  EXPECT_EQ(symbols->GetFuncVarType(0, 0), 10);
  EXPECT_EQ(symbols->GetFuncVarType(0, 1), 11);
  EXPECT_EQ(symbols->GetFuncVarType(0, 2), -1);
  EXPECT_EQ(symbols->GetFuncVarType(5, 0), -1);
  EXPECT_STREQ(symbols->GetFuncVarName(0, 1), "half");
  EXPECT_EQ(symbols->GetFuncVarName(0, -1), nullptr);

  EXPECT_EQ(symbols->GetNumofGlobal(), 3);
  EXPECT_EQ(symbols->GetGlobalType(1), 13);
  EXPECT_STREQ(symbols->GetGlobalName(2), "numbers");
  EXPECT_EQ(symbols->GetGlobalType(3), -1);
  EXPECT_EQ(symbols->GetGlobalName(-1), nullptr);

  EXPECT_STREQ(symbols->GetStructName(0), "Point");
  EXPECT_EQ(symbols->GetStructName(1), nullptr);
  EXPECT_EQ(symbols->GetStructNumofMember(0), 2);
  EXPECT_EQ(symbols->GetStructNumofMember(1), 0);  // 0, not -1
  EXPECT_EQ(symbols->GetStructNumofMember(-1), 0);
  EXPECT_EQ(symbols->GetStructMemberType(0, 1), 12);
  EXPECT_STREQ(symbols->GetStructMemberName(0, 0), "x");
  EXPECT_EQ(symbols->GetStructMemberType(0, 2), -1);
  EXPECT_EQ(symbols->GetStructMemberName(1, 0), nullptr);
}

// The debugger's pages are answered while the script is halted in the debugger:
// the step loop keeps pumping the window, and the window's pump answers them.
TEST_F(DebugVMTest, DebuggerPagesAreServedWhileHalted) {
  WriteProgram(kStepProgram, 7);
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(StartVM());
  ASSERT_FALSE(vm().GoFlag());
  ASSERT_TRUE(debugger::StartWebDebugger());
  const std::string url = debugger::WebDebuggerPageUrl("");
  const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  const std::string target = "/api/dpvariable/size?rows=5&" + url.substr(url.find("token="));
  // One request on a plain socket; the answer is all the server sends before closing.
  auto answer = std::async(std::launch::async, [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "POST " + target +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buffer[1024];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
  });
  trov0::CMainWindow window;
  bool served = false;
  bool haltedWhenServed = false;
  OnPump([&](int) {
    window.PumpMessages();
    if (served || answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      return;
    served = true;
    haltedWhenServed = !vm().GoFlag() && GlobalInt("g") == 0;
    Debug()->Go();
  });
  EXPECT_TRUE(vm().Run());
  ASSERT_TRUE(served);
  EXPECT_TRUE(haltedWhenServed);
  const std::string reply = answer.get();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), R"({"ok":true})");
  EXPECT_EQ(GlobalInt("g"), 5);
  debugger::StopWebDebugger();
}

}  // namespace
