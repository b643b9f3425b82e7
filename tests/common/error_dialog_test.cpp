#include "common/error_dialog.h"

#include <gtest/gtest.h>

#include "platform/window/clipboard.h"
#include "tests/support/test_support.h"

namespace error_dialog_test {
namespace {

using usernotice::CVMErrorDialog;

// "続行" (continue) appears in both continue labels.
const std::string kContinueLabel = "\x91\xb1\x8d\x73";

class ErrorDialogTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    dialog_.message = "bad index\nat line 3";
    dialog_.callStack = {"main", "sub"};
  }
  CVMErrorDialog dialog_;
};

TEST_F(ErrorDialogTest, WithoutContinueOnlyStopIsPossible) {
  dialog_.canContinue = false;
  platform::PushScriptedAnswer(CVMErrorDialog::kIdContinue);
  EXPECT_EQ(dialog_.Run(), 0);
  EXPECT_FALSE(dialog_.skipNextTime);

  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Trov3VM\xb4\xd7\xb0");
  EXPECT_EQ(boxes[0].buttons.size(), 2u);  // stop and copy
  for (const std::string& label : boxes[0].buttons) {
    EXPECT_EQ(label.find(kContinueLabel), std::string::npos);
  }
  EXPECT_FALSE(dialog_.OnCommand(CVMErrorDialog::kIdContinue, true));
  EXPECT_FALSE(dialog_.skipNextTime);
}

TEST_F(ErrorDialogTest, CopyThenContinueWithSkip) {
  platform::PushScriptedAnswer(CVMErrorDialog::kIdCopy);
  platform::PushScriptedAnswer(CVMErrorDialog::kIdContinueSkip);
  EXPECT_EQ(dialog_.Run(), 1);
  EXPECT_EQ(dialog_.result, 1);
  EXPECT_TRUE(dialog_.skipNextTime);

  std::string clip;
  ASSERT_TRUE(platform::GetClipboardText(clip));
  // "\n\n関数呼び出しスタック:\n"
  EXPECT_EQ(
      clip,
      "bad index\nat line 3\n\n\x8a\xd6\x90\x94\x8c\xc4\x82\xd1\x8f\x6f\x82\xb5\x83\x58\x83\x5e"
      "\x83\x62\x83\x4e:\nmain\nsub\n");
  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].buttons.size(), 4u);
  EXPECT_NE(boxes[1].text.find("at line 3"), std::string::npos);
  EXPECT_NE(boxes[1].text.find("\nsub"), std::string::npos);
}

TEST_F(ErrorDialogTest, CommandsEndWithTheirResults) {
  const struct {
    int answer;
    int result;
    bool skip;
  } cases[] = {
      {CVMErrorDialog::kIdContinue, 1, false},
      {CVMErrorDialog::kIdStop, 0, false},
      {CVMErrorDialog::kIdCancel, 0, false},  // not a button: the default, stop
  };
  for (const auto& c : cases) {
    CVMErrorDialog d = dialog_;
    platform::PushScriptedAnswer(c.answer);
    EXPECT_EQ(d.Run(), c.result) << c.answer;
    EXPECT_EQ(d.skipNextTime, c.skip) << c.answer;
  }
  EXPECT_TRUE(dialog_.OnCommand(CVMErrorDialog::kIdCancel, false));
  EXPECT_TRUE(dialog_.Ended());
  EXPECT_FALSE(dialog_.OnCommand(12345, false));
}

TEST_F(ErrorDialogTest, EndlessCopyingStops) {
  for (int i = 0; i < CVMErrorDialog::kMaxCopies + 10; ++i) {
    platform::PushScriptedAnswer(CVMErrorDialog::kIdCopy);
  }
  EXPECT_EQ(dialog_.Run(), 0);
  EXPECT_EQ(platform::TakeTranscript().size(), static_cast<size_t>(CVMErrorDialog::kMaxCopies));
}

}  // namespace
}  // namespace error_dialog_test
