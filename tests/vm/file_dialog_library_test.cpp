// The "FileDialog" script library, called through CALLHLL from assembled programs,
// headless: each dialog is a box of the transcript answered from scripted answers.
#include "libs/file_dialog_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "common/window_interfaces.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/vm/instruction_fixture.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

constexpr char kFileDialogLibraryDeclarations[] = R"(
.global string gs
.global array@string descs
.global array@string pats
.library FileDialog
.libfunc OpenLoadDialog bool (ref string, string, string, array@string, array@string)
.libfunc OpenSaveDialog bool (ref string, string, string, array@string, array@string)
)";

// Answers the window GUID alone, when it has a window.
class WindowOnlyMainSystem final : public IMainSystem {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    return window != nullptr && *guid == common::kWindowGuid ? window : nullptr;
  }
  IWindow* window = nullptr;
};

IMainSystem* g_mainSystem = nullptr;

IMainSystem* FindMainSystem() {
  return g_mainSystem;
}

class FileDialogTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("FileDialog");
    ASSERT_NE(library, nullptr);
    savedNames_ = library->functionNames;
    savedDispatcher_ = library->dispatcher;
    filedialog::SetFileDialogMainSystemFinder(&FindMainSystem);
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("FileDialog", filedialog::FileDialogFunctionNames(),
                                             &filedialog::DispatchFileDialog));
    main_.window = static_cast<IMainWindow*>(&host_);
    g_mainSystem = &main_;
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    g_mainSystem = nullptr;
    libs::RegisterBuiltinLibrary("FileDialog", savedNames_, savedDispatcher_);
    InstructionTest::TearDown();
  }

  // Sets gs to `proposed` and the two arrays, calls `function` into r0 and exits.
  void Call(const std::string& function, const std::string& title, const std::string& folder,
            const Texts& descriptions, const Texts& patterns, const std::string& proposed = "old") {
    host_.shutdownRequested = false;
    const std::string body =
        "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n" + PushText(proposed) +
        "  S_ASSIGN\n  S_POP\n" + Array("descs", descriptions) + Array("pats", patterns) +
        ResultSlot(0) + "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n" + PushText(title) +
        PushText(folder) + Var("descs") + "  REF\n  A_REF\n" + Var("pats") +
        "  REF\n  A_REF\n  CALLHLL FileDialog " + function + "\n  ASSIGN\n  POP\n";
    WriteProgram(MainProgram(kFileDialogLibraryDeclarations, body, 1));
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }
  static std::string Var(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  // A one-dimensional global string array holding `texts`; none stays unallocated.
  static std::string Array(const std::string& name, const Texts& texts) {
    if (texts.empty()) return "";
    std::string text =
        Var(name) + "  PUSH " + std::to_string(texts.size()) + "\n  PUSH 1\n  A_ALLOC\n";
    for (size_t i = 0; i < texts.size(); ++i) {
      text += Var(name) + "  REF\n  PUSH " + std::to_string(i) + "\n  REF\n" + PushText(texts[i]) +
              "  S_ASSIGN\n  S_POP\n";
    }
    return text;
  }

  std::string GlobalText(std::string_view name) {
    auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
    if (global == nullptr) return "(no globals)";
    for (int32_t i = 0; i < global->GetNumof(); ++i) {
      const char* n = global->GetName(i);
      if (n == nullptr || name != n) continue;
      const auto* text = static_cast<const IString*>(global->GetAt(i));
      return text != nullptr ? text->Get() : "(null)";
    }
    return "(missing)";
  }

  static std::string Resolved(const std::string& engineName) {
    std::string host;
    EXPECT_TRUE(platform::Paths().Resolve(engineName, host)) << engineName;
    return host;
  }

  WindowOnlyMainSystem main_;
  libs::CLibraryBinder binder_;
  std::span<const char* const> savedNames_;
  trov3vm::HLLDispatchFunction savedDispatcher_ = nullptr;
  Texts log_;
};

TEST_F(FileDialogTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("FileDialog");
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->functionNames.size(), 2u);
  EXPECT_STREQ(library->functionNames[0], "OpenLoadDialog");
  EXPECT_STREQ(library->functionNames[1], "OpenSaveDialog");
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  EXPECT_FALSE(library->dispatcher(2, &block, &result));
  EXPECT_EQ(result, 77u);
}

// A chosen file: the path in engine form and true. The box shows the starting
// folder and the proposed name, one button per filter (or "OK") and cancel.
TEST_F(FileDialogTest, ChosenFileSetsThePath) {
  std::filesystem::create_directories(game_.path() / "sub");
  platform::Paths().InvalidateAll();
  const std::string sub = Resolved("sub");
  const std::string current = platform::HostCurrentFolder();
  const std::string outside = (game_.path().parent_path() / "elsewhere.txt").string();
  const struct {
    const char* name;
    const char* function;
    std::string folder;
    Texts descriptions, patterns;
    int answer;
    std::string answerText;
    std::string hostFolder;  // shown in the box
    Texts buttons;
    std::string chosen;  // host path
  } kCases[] = {
      {"a folder with a final backslash opens there",
       "OpenLoadDialog",
       "sub\\",
       {"Text"},
       {"*.txt"},
       1,
       "picked.txt",
       sub,
       {"Text", "キャンセル"},
       sub + "/picked.txt"},
      {"two empty arrays: no filters",
       "OpenLoadDialog",
       "sub",
       {},
       {},
       1,
       "a.dat",
       sub,
       {"OK", "キャンセル"},
       sub + "/a.dat"},
      {"the second filter, an absolute path",
       "OpenSaveDialog",
       "sub",
       {"Text", "All"},
       {"*.txt", "*.*"},
       2,
       outside,
       sub,
       {"Text", "All", "キャンセル"},
       outside},
      {"the default answer takes the proposed name",
       "OpenSaveDialog",
       "sub",
       {"Data"},
       {"*.dat"},
       -1,
       "",
       sub,
       {"Data", "キャンセル"},
       sub + "/old"},
      {"a refused folder: no starting folder",
       "OpenSaveDialog",
       "..\\elsewhere",
       {},
       {},
       1,
       "x.txt",
       "",
       {"OK", "キャンセル"},
       current + "/x.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::ClearScriptedAnswers();
    log_.clear();
    if (c.answer >= 0) platform::PushScriptedAnswer(c.answer, c.answerText);
    Call(c.function, "Title", c.folder, c.descriptions, c.patterns);
    EXPECT_EQ(Result(0), 1);
    EXPECT_EQ(GlobalText("gs"), platform::PathResolver::ToEngineForm(c.chosen));
    const auto boxes = platform::TakeTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Title");
    EXPECT_EQ(boxes[0].text, platform::Utf8ToSjisLossy(c.hostFolder) + "\nold");
    Texts labels;
    for (const std::string& label : boxes[0].buttons)
      labels.push_back(platform::SjisToUtf8Lossy(label));
    EXPECT_EQ(labels, c.buttons);
    EXPECT_EQ(log_.size(), c.hostFolder.empty() ? 1u : 0u);  // the resolver's refusal
  }
}

TEST_F(FileDialogTest, CancelKeepsTheOldText) {
  for (const char* function : {"OpenLoadDialog", "OpenSaveDialog"}) {
    SCOPED_TRACE(function);
    platform::PushScriptedAnswer(0, "ignored.txt");
    Call(function, "", "", {"Text"}, {"*.txt"});
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(GlobalText("gs"), "old");
    EXPECT_EQ(platform::TakeTranscript().size(), 1u);
  }
}

// Every refusal answers false before any dialog; the texts that just fit the
// record's buffers still reach it (and are cancelled there).
TEST_F(FileDialogTest, RefusalsShowNoDialog) {
  const std::string folder259(259, 'f');
  const std::string name511(511, 'n');
  const std::string description1016(1016, 'd');  // + NUL, "*.txt", NUL and the final NUL: 1024
  enum Owner { kWindow, kNoWindow, kNoMainSystem };
  const struct {
    const char* name;
    Owner owner;
    std::string proposed, folder;
    Texts descriptions, patterns;
    bool dialog;
  } kCases[] = {
      {"arrays of different lengths", kWindow, "old", "", {"A", "B"}, {"*.a"}, false},
      {"no main window", kNoWindow, "old", "", {}, {}, false},
      {"no main system", kNoMainSystem, "old", "", {}, {}, false},
      {"a proposed name of 512 bytes", kWindow, name511 + "n", "", {}, {}, false},
      {"a proposed name of 511 bytes", kWindow, name511, "", {}, {}, true},
      {"a folder of 260 bytes", kWindow, "old", folder259 + "f", {}, {}, false},
      {"a folder of 259 bytes", kWindow, "old", folder259, {}, {}, true},
      {"260 bytes with a final backslash", kWindow, "old", folder259 + "\\", {}, {}, true},
      {"filters of 1025 bytes", kWindow, "old", "", {description1016 + "d"}, {"*.txt"}, false},
      {"filters of 1024 bytes", kWindow, "old", "", {description1016}, {"*.txt"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    main_.window = c.owner == kNoWindow ? nullptr : static_cast<IMainWindow*>(&host_);
    g_mainSystem = c.owner == kNoMainSystem ? nullptr : &main_;
    platform::ClearScriptedAnswers();
    platform::PushScriptedAnswer(0);
    Call("OpenSaveDialog", "", c.folder, c.descriptions, c.patterns, c.proposed);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(GlobalText("gs"), c.proposed);
    EXPECT_EQ(platform::TakeTranscript().size(), c.dialog ? 1u : 0u);
  }
}

// The record the log viewers fill: flags, filter bytes, and texts refused whole.
TEST_F(FileDialogTest, RecordKeepsItsBufferLimits) {
  filedialog::FileDialogRecord record;
  filedialog::InitOpenFileNameForLoad(record);
  EXPECT_EQ(record.flags, 0x0Cu);
  filedialog::InitOpenFileName(record);
  EXPECT_EQ(record.flags, 0x0Eu);
  ASSERT_TRUE(filedialog::AddFileDialogFilter(record, "Log", "*.txt"));
  EXPECT_EQ(record.filterBuffer, std::string("Log\0*.txt\0", 10));
  EXPECT_EQ(record.filterLength, 10);
  EXPECT_FALSE(filedialog::AddFileDialogFilter(record, std::string(1011, 'x'), "*"));
  EXPECT_TRUE(filedialog::AddFileDialogFilter(record, std::string(1010, 'x'), "*"));
  EXPECT_EQ(record.filterLength, 1023);
  EXPECT_FALSE(filedialog::AddFileDialogFilter(record, "", ""));
  EXPECT_EQ(record.filterLength, 1023);
  EXPECT_TRUE(filedialog::SetFileDialogFolder(record, "Save\\"));
  EXPECT_EQ(record.initialDir, "Save");
  EXPECT_FALSE(filedialog::SetFileDialogFileName(record, std::string(512, 'n')));
  EXPECT_EQ(record.fileName, "");
  filedialog::InitOpenFileNameForLoad(record);
  EXPECT_EQ(record.filterLength, 0);
  EXPECT_EQ(record.initialDir, "");
}

}  // namespace
}  // namespace vmtest
