#include "common/messages.h"

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "tests/support/test_support.h"

namespace messages_test {
namespace {

using testsupport::Bytes;

TEST(MessagesTest, FormatStringCutsAtTheLimit) {
  EXPECT_EQ(common::FormatString("%s=%d", "a", 42), "a=42");
  const std::string longText(20000, 'a');
  EXPECT_EQ(common::FormatString("%s", longText.c_str()), longText.substr(0, 16383));
  // A two-byte character across the limit goes whole, never half.
  const std::string straddling = std::string(16382, 'a') + Bytes({0x82, 0xA0}) + "b";
  EXPECT_EQ(common::FormatString("%s", straddling.c_str()), std::string(16382, 'a'));
  const std::string fitting = std::string(16381, 'a') + Bytes({0x82, 0xA0}) + "b";
  EXPECT_EQ(common::FormatString("%s", fitting.c_str()), fitting.substr(0, 16383));
}

TEST(MessagesTest, ConvertLFToCRLF) {
  const struct {
    std::string input, expected;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      // 0x0A as a trail byte belongs to its character.
      {Bytes({0x81, 0x0A}) + "\n", Bytes({0x81, 0x0A}) + "\r\n"},
      {"a" + Bytes({0x82}), "a"},
      {std::string(5000, '\n'),
       [] {
         std::string s;
         for (int i = 0; i < 2047; ++i) s += "\r\n";
         return s;
       }()},
      {std::string(4094, 'a') + Bytes({0x82, 0xA0}), std::string(4094, 'a')},
      {std::string(5000, 'a'), std::string(4095, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::ConvertLFToCRLF(c.input), c.expected) << c.input.substr(0, 20);
  }
}

TEST(MessagesTest, PrintLogReachesDebugOutputThenTheViewer) {
  std::vector<std::string> seen;
  platform::SetDebugOutputObserver(
      [&](std::string_view s) { seen.push_back("debug:" + std::string(s)); });
  common::PrintLog("line %d", 1);
  common::SetLogViewerSink([&](std::string_view s) { seen.push_back("viewer:" + std::string(s)); });
  common::PrintLog("line %d\n", 2);
  common::SetLogViewerSink(nullptr);
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"debug:line 1", "debug:line 2\n", "viewer:line 2\n"}));
}

class MessageBoxTest : public testsupport::GameFolderTest {
 protected:
  void TearDown() override {
    common::SetGameName("");
    GameFolderTest::TearDown();
  }
};

TEST_F(MessageBoxTest, BoxesCarryTheGameNameAndAnswerOkOrCancel) {
  common::SetGameName("Game");
  common::ShowMessageBox("saved %s", "x");
  EXPECT_EQ(common::ShowMessageBoxOkCancel("sure?"), common::kIdOk);
  platform::PushScriptedAnswer(common::kIdCancel);
  EXPECT_EQ(common::ShowMessageBoxOkCancel("sure?"), common::kIdCancel);

  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "Game");
  EXPECT_EQ(boxes[0].text, "saved x");
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(boxes[1].buttons.size(), 2u);
  EXPECT_EQ(boxes[1].answerId, common::kIdOk);
  EXPECT_EQ(boxes[2].answerId, common::kIdCancel);
}

}  // namespace
}  // namespace messages_test
