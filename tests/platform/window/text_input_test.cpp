// The input method's composition as the window's text events leave it: in Shift-JIS,
// one character for each the input method gave, the cursor and the converted segment
// kept within it, and the start and end of a composition queued as Windows sends them.
#include "platform/window/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/window/window.h"

namespace {

using platform::Composition;
using platform::WindowMessage;
namespace wm = platform::wm;

class CompositionTest : public ::testing::Test {
 protected:
  // A scripted window takes the messages.
  void SetUp() override {
    platform::SelectHeadless(true);
    platform::SetClock(&clock_);
    platform::ResetHeadlessWindows();
    window_ = platform::CreateNativeWindow({.title = "composing"});
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    platform::CancelComposition(nullptr);
    platform::ResetHeadlessWindows();
    platform::SetClock(nullptr);
  }
  // The queued messages as "message:wParam".
  static std::vector<std::string> Drain() {
    std::vector<std::string> out;
    WindowMessage m;
    while (platform::PeekWindowMessage(m))
      out.push_back(std::to_string(m.message) + ":" + std::to_string(m.wParam));
    return out;
  }
  static std::string Start() { return std::to_string(wm::kImeStartComposition) + ":0"; }
  static std::string End() { return std::to_string(wm::kImeEndComposition) + ":0"; }

  platform::VirtualClock clock_{1000};
  platform::NativeWindow* window_ = nullptr;
};

TEST_F(CompositionTest, StartEditCommitAndCancel) {
  EXPECT_EQ(platform::CurrentComposition(), Composition());
  platform::TextEditing(window_, "にほ", -1, -1);
  EXPECT_EQ(Drain(), std::vector<std::string>{Start()});
  Composition now = platform::CurrentComposition();
  EXPECT_EQ(now.text, "\x82\xC9\x82\xD9");
  EXPECT_EQ(now.characters, 2);
  EXPECT_EQ(now.cursor, 2) << "no cursor given: at the end";
  platform::TextEditing(window_, "にほん", 1, -1);
  EXPECT_EQ(Drain(), std::vector<std::string>{}) << "still the same composition";
  EXPECT_EQ(platform::CurrentComposition().cursor, 1);

  // The commit: the characters, then the end.
  platform::TextCommitted(window_, "日");
  EXPECT_EQ(Drain(), (std::vector<std::string>{std::to_string(wm::kChar) + ":147",
                                               std::to_string(wm::kChar) + ":250", End()}));
  EXPECT_EQ(platform::CurrentComposition(), Composition());
  platform::TextCommitted(window_, "a");
  EXPECT_EQ(Drain(), std::vector<std::string>{std::to_string(wm::kChar) + ":97"}) << "no end again";

  // An empty text and a stop of the text input both end one.
  platform::TextEditing(window_, "a", 0, -1);
  platform::TextEditing(window_, "", 0, 0);
  platform::TextEditing(window_, "b", 0, -1);
  platform::CancelComposition(window_);
  platform::CancelComposition(window_);
  EXPECT_EQ(Drain(), (std::vector<std::string>{Start(), End(), Start(), End()}));
  EXPECT_EQ(platform::CurrentComposition(), Composition());
}

TEST_F(CompositionTest, CursorAndSegmentStayWithinTheText) {
  const struct {
    int32_t start, length;
    int32_t cursor, first, segment;
  } kCases[] = {
      {-1, -1, 3, 0, 0},
      {0, -1, 0, 0, 0},
      {2, -1, 2, 0, 0},
      {9, -1, 3, 0, 0},
      {INT32_MIN, -5, 3, 0, 0},
      {0, 2, 2, 0, 2},
      {1, 1, 2, 1, 1},
      {2, 9, 3, 2, 1},
      {5, 1, 3, 3, 0},
      {-4, 2, 2, 0, 2},
      {1, 0, 1, 1, 0},
      {0, INT32_MAX, 3, 0, 3},
      {INT32_MAX, INT32_MAX, 3, 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.start << ", " << c.length);
    platform::TextEditing(nullptr, "日本語", c.start, c.length);
    const Composition now = platform::CurrentComposition();
    EXPECT_EQ(now.characters, 3);
    EXPECT_EQ(now.cursor, c.cursor);
    EXPECT_EQ(now.segmentFirst, c.first);
    EXPECT_EQ(now.segmentLength, c.segment);
  }
}

// Every byte that starts no UTF-8 character, every character Shift-JIS lacks and every
// control character is one "?"; texts past the limit keep their first characters.
TEST_F(CompositionTest, AnyTextBecomesShiftJisCharacters) {
  const struct {
    std::string utf8;
    std::string sjis;
  } kCases[] = {
      {"abc", "abc"},
      {"\xEF\xBD\xB1", "\xB1"},  // a half-width katakana: one byte
      {"\xFF\xFE", "??"},
      {"\x80", "?"},
      {"a\xE3\x81", "a??"},  // cut off
      {"\xC0\x80", "??"},    // overlong NUL
      {"\xE0\x80\xAF", "???"},
      {"\xED\xB0\x80", "???"},       // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "?"},     // no Shift-JIS form
      {"\x01\x1F\x7F\xC2\x80\xC2\x9F", "?????"},
      {std::string("a\0b", 3), "a?b"},
  };
  for (const auto& c : kCases) {
    platform::TextEditing(nullptr, c.utf8, -1, -1);
    const Composition now = platform::CurrentComposition();
    EXPECT_EQ(now.text, c.sjis) << c.utf8;
    EXPECT_EQ(now.cursor, now.characters);
  }
  std::string many;
  for (int i = 0; i < Composition::kMaxCharacters + 5; ++i) many += "語";
  platform::TextEditing(nullptr, many, INT32_MAX, -1);
  const Composition now = platform::CurrentComposition();
  EXPECT_EQ(now.characters, Composition::kMaxCharacters);
  EXPECT_EQ(now.text.size(), 2u * Composition::kMaxCharacters);
  EXPECT_EQ(now.cursor, Composition::kMaxCharacters);
}

}  // namespace
