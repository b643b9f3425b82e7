// The "Clipboard" script library called through CALLHLL: Shift-JIS text round-trips
// byte for byte, and the open flag is closed after every operation.
#include "libs/clipboard_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/window/clipboard.h"
#include "tests/vm/instruction_fixture.h"

namespace vmtest {
namespace {

constexpr char kClipboardLibraryDeclarations[] = R"(
.global string gs
.library Clipboard
.libfunc GetText void (ref string)
.libfunc SetText void (string)
)";

class ClipboardTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_TRUE(libs::CreateClipboardLibrary());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("Clipboard", libs::ClipboardFunctionNames(),
                                             &libs::DispatchClipboard));
  }
  void TearDown() override {
    libs::DestroyClipboardLibrary();
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; no message box is shown.
  void Run(const std::string& body, int results) {
    RunWithLibrary(kClipboardLibraryDeclarations, body, results, &binder_);
  }
  static std::string SetText(const std::string& text) {
    return PushText(text) + "  CALLHLL Clipboard SetText\n";
  }
  // gs = "mark", then Clipboard.GetText(gs).
  static std::string GetText() {
    return "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n" + PushText("mark") +
           "  S_ASSIGN\n  S_POP\n"
           "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n  CALLHLL Clipboard GetText\n";
  }
  // r<k> = (gs == text)
  static std::string TextIs(int k, const std::string& text) {
    return ResultSlot(k) + "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  S_REF\n" + PushText(text) +
           "  S_EQ\n  ASSIGN\n  POP\n";
  }

  libs::CLibraryBinder binder_;
};

TEST_F(ClipboardTest, BinderNamesGetTheDispatcher) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("Clipboard");
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->functionNames.size(), 2u);
  EXPECT_STREQ(library->functionNames[0], "SetText");
  EXPECT_STREQ(library->functionNames[1], "GetText");
  ASSERT_NE(library->dispatcher, nullptr);

  // Null arguments change nothing; neither function stores a result.
  ASSERT_TRUE(platform::SetClipboardText("kept"));
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  EXPECT_TRUE(library->dispatcher(0, &block, &result));
  EXPECT_TRUE(library->dispatcher(1, &block, &result));
  EXPECT_FALSE(library->dispatcher(2, &block, &result));
  EXPECT_EQ(result, 77u);
  std::string text;
  EXPECT_TRUE(platform::GetClipboardText(text));
  EXPECT_EQ(text, "kept");
}

TEST_F(ClipboardTest, TextRoundTripsByteForByte) {
  struct Case {
    const char* name;
    bool set;  // false: the clipboard holds no text when GetText runs
    std::string text;
  };
  // 表 and ソ end in 0x5C, a backslash byte inside a character.
  const Case kCases[] = {
      {"two-byte", true, "表示ソフト、ｶﾅ and ASCII"},
      {"empty", true, ""},
      {"no text", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::SetClipboardText(c.set ? "before" : ""));
    Run((c.set ? SetText(c.text) : std::string()) + GetText() + TextIs(0, c.text), 1);
    EXPECT_EQ(Result(0), 1);
    std::string held;
    platform::GetClipboardText(held);
    EXPECT_EQ(held, Sjis(c.text));
    ASSERT_NE(libs::g_clipboardOpen, nullptr);
    EXPECT_EQ(*libs::g_clipboardOpen, 0);
  }
}

TEST_F(ClipboardTest, CallersOutsideTheScriptUseTheSameTextsAndFlags) {
  const std::string text = Sjis("コピー");
  libs::CopyTextToClipboard(text + std::string("\0hidden", 7));
  EXPECT_EQ(libs::PasteTextFromClipboard(), text);

  // A caller's own flag: opened and closed by the call, or closed when it held it open.
  for (uint8_t flag : {0, 1}) {
    uint8_t own = flag;
    libs::SetClipboardText(std::to_string(flag), &own);
    EXPECT_EQ(own, 0);
    EXPECT_EQ(libs::GetClipboardText(), std::to_string(flag));
  }

  // Before the library exists its functions still work, with a flag of their own.
  libs::DestroyClipboardLibrary();
  libs::CopyTextToClipboard("late");
  EXPECT_EQ(libs::PasteTextFromClipboard(), "late");
}

}  // namespace
}  // namespace vmtest
