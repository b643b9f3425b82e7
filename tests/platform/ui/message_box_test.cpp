#include "platform/ui/message_box.h"

#include <stdlib.h>

#include <csignal>
#include <cstdio>

#include <utility>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::Bytes;

class MessageBoxTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    transcript_ = (game_.path() / "transcript.txt").string();
    ::setenv("ZORNA_TRANSCRIPT", transcript_.c_str(), 1);
    ::unsetenv("ZORNA_ANSWERS");
  }
  void TearDown() override {
    ::unsetenv("ZORNA_TRANSCRIPT");
    ::unsetenv("ZORNA_ANSWERS");
    GameFolderTest::TearDown();
  }

  static platform::MessageBoxRequest OkCancel() {
    platform::MessageBoxRequest r;
    r.caption = "Question";
    r.text = "Save?";
    r.buttons = {{1, "OK"}, {2, "Cancel"}};
    r.defaultId = 1;
    r.escapeId = 2;
    return r;
  }

  std::string transcript_;
};

TEST_F(MessageBoxTest, ScriptedAnswers) {
  struct Case {
    const char* env;  // ZORNA_ANSWERS, or nullptr
    std::vector<int> pushed;
    std::vector<int> answers;
  };
  const Case cases[] = {
      {nullptr, {}, {1, 1}},                             // the default answers
      {nullptr, {2, 1}, {2, 1, 1}},                      // ids, in order
      {nullptr, {7}, {1}},                               // not a button: the default
      {"Cancel", {}, {2, 1}},                            // a label, used once
      {"cancel , 2,OK,nope,1", {}, {2, 2, 1, 1, 1, 1}},  // case, ids, an unknown label
      {"Cancel", {1}, {1, 2}},                           // pushed ids come first
  };
  for (const auto& c : cases) {
    if (c.env)
      ::setenv("ZORNA_ANSWERS", c.env, 1);
    else
      ::unsetenv("ZORNA_ANSWERS");
    platform::ClearScriptedAnswers();
    for (int id : c.pushed) platform::PushScriptedAnswer(id);
    std::vector<int> got;
    for (size_t i = 0; i < c.answers.size(); ++i)
      got.push_back(platform::ShowMessageBox(OkCancel()));
    EXPECT_EQ(got, c.answers) << (c.env ? c.env : "(no env)");
  }
}

// An answer may carry a text (a file dialog's path); it reaches the caller and the
// transcript only with the button it came with.
TEST_F(MessageBoxTest, AnswersCarryTexts) {
  struct Case {
    const char* env;  // ZORNA_ANSWERS, or nullptr
    std::vector<std::pair<int, std::string>> pushed;
    std::vector<std::pair<int, std::string>> answers;
  };
  const Case cases[] = {
      {nullptr, {{2, "/tmp/a b.txt"}, {1, ""}}, {{2, "/tmp/a b.txt"}, {1, ""}, {1, ""}}},
      {nullptr, {{7, "lost"}}, {{1, ""}}},  // not a button: the default, without the text
      {"Cancel = x=y.txt ,OK,nope=z,2=w", {}, {{2, "x=y.txt"}, {1, ""}, {1, ""}, {2, "w"}}},
  };
  for (const auto& c : cases) {
    if (c.env)
      ::setenv("ZORNA_ANSWERS", c.env, 1);
    else
      ::unsetenv("ZORNA_ANSWERS");
    platform::ClearScriptedAnswers();
    for (const auto& [id, text] : c.pushed) platform::PushScriptedAnswer(id, text);
    std::vector<std::pair<int, std::string>> got;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      std::string text = "stale";
      const int id = platform::ShowMessageBox(OkCancel(), text);
      got.emplace_back(id, text);
    }
    EXPECT_EQ(got, c.answers) << (c.env ? c.env : "(no env)");
    const auto entries = platform::TakeTranscript();
    ASSERT_EQ(entries.size(), c.answers.size());
    EXPECT_EQ(entries[0].answerText, c.answers[0].second);
  }
  EXPECT_NE(game_.Read("transcript.txt").find("[answer] Cancel\n[answer text] /tmp/a b.txt\n"),
            std::string::npos);
}

TEST_F(MessageBoxTest, ShiftJisLabelsMatchUtf8Answers) {
  platform::MessageBoxRequest r;
  r.caption = Bytes({0x8A, 0x6D, 0x94, 0x46});  // 確認
  r.text = "x";
  r.buttons = {{6, Bytes({0x82, 0xCD, 0x82, 0xA2})},
               {7, Bytes({0x82, 0xA2, 0x82, 0xA2, 0x82, 0xA6})}};  // はい / いいえ
  r.defaultId = 6;
  ::setenv("ZORNA_ANSWERS", "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88", 1);  // いいえ
  platform::ClearScriptedAnswers();
  EXPECT_EQ(platform::ShowMessageBox(r), 7);
  std::string log = game_.Read("transcript.txt");
  EXPECT_NE(log.find("[message box] \xE7\xA2\xBA\xE8\xAA\x8D\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[answer] \xE3\x81\x84\xE3\x81\x84\xE3\x81\x88\n"), std::string::npos) << log;
}

TEST_F(MessageBoxTest, TranscriptRecordsEveryBox) {
  platform::PushScriptedAnswer(2);
  platform::MessageBoxRequest r = OkCancel();
  r.text = "line one\nline two";
  EXPECT_EQ(platform::ShowMessageBox(r), 2);
  auto entries = platform::TakeTranscript();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].caption, "Question");
  EXPECT_EQ(entries[0].text, "line one\nline two");
  EXPECT_EQ(entries[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(entries[0].answerId, 2);
  EXPECT_TRUE(platform::TakeTranscript().empty());
  EXPECT_EQ(game_.Read("transcript.txt"),
            "[message box] Question\nline one\nline two\n[buttons] OK | Cancel\n[answer] Cancel\n");
}

// A caption, text or label from the data reaches the transcript, in its file or on
// stderr, with its control characters escaped; a program that reports in its own
// words keeps boxes off stderr and still takes them.
TEST_F(MessageBoxTest, TranscriptShowsControlCharactersEscaped) {
  platform::MessageBoxRequest r;
  r.caption =
      "a\x1b[31mb\x07"
      "c\x08"
      "d";
  r.text = "one\r\ntwo\x1b]0;t\x07\nthree";
  r.buttons = {{1, "O\x1bK"}};
  r.defaultId = 1;
  platform::PushScriptedAnswer(1,
                               "p\xC2\x9B"
                               "2J");
  const std::string shown =
      "[message box] a\\x1B[31mb\\x07c\\x08d\n"
      "one\ntwo\\x1B]0;t\\x07\nthree\n"
      "[buttons] O\\x1BK\n[answer] O\\x1BK\n[answer text] p\\x9B2J\n";
  EXPECT_EQ(platform::ShowMessageBox(r), 1);
  EXPECT_EQ(game_.Read("transcript.txt"), shown);

  ::unsetenv("ZORNA_TRANSCRIPT");
  platform::PushScriptedAnswer(1,
                               "p\xC2\x9B"
                               "2J");
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(r);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), shown);

  platform::SetTranscriptToStderr(false);
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(r);
  platform::SetTranscriptToStderr(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const auto entries = platform::TakeTranscript();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.back().caption, r.caption);  // as requested
}

TEST_F(MessageBoxTest, TranscriptKeepsTheLastThousand) {
  ::setenv("ZORNA_TRANSCRIPT", "/dev/null", 1);
  for (int i = 0; i < 1005; ++i) {
    platform::MessageBoxRequest r = OkCancel();
    r.text = std::to_string(i);
    platform::ShowMessageBox(r);
  }
  auto entries = platform::TakeTranscript();
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front().text, "5");
  EXPECT_EQ(entries.back().text, "1004");
}

// A transcript file that cannot take a box (a folder, a missing folder, a full device)
// never loses it: the box goes to stderr, after one line naming the file and why.
TEST_F(MessageBoxTest, ATranscriptFileThatCannotTakeABoxSaysSoAndKeepsItOnStderr) {
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder", game_.path().string(), "Is a directory"},
      {"in a missing folder", (game_.path() / "none" / "t.txt").string(), "No such file"},
      {"on a full device", "/dev/full", "No space left"},
  };
  platform::MessageBoxRequest r = OkCancel();
  const std::string block = "[message box] Question\nSave?\n[buttons] OK | Cancel\n[answer] OK\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("ZORNA_TRANSCRIPT", c.file.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(platform::ShowMessageBox(r), 1);
    EXPECT_EQ(platform::ShowMessageBox(r), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string cause = "zornarun: the transcript file " + c.file + ": ";
    ASSERT_EQ(said.rfind(cause, 0), 0u) << said;
    const size_t lineEnd = said.find('\n');
    const std::string line = said.substr(0, lineEnd);
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find("; boxes go to stderr"), std::string::npos) << line;
    EXPECT_EQ(said.substr(lineEnd + 1), block + block);
    EXPECT_EQ(platform::TakeTranscript().size(), 2u);
  }
  // A file that takes them again.
  ::setenv("ZORNA_TRANSCRIPT", transcript_.c_str(), 1);
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(r);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(game_.Read("transcript.txt"), block);
}

// Once the game is ending (an end signal came) nobody answers a box, and the device
// and the loaders refuse new work on purpose: a box then is logged, answered as
// closed, and never reaches the transcript. Run in a process of its own: the end
// cannot be taken back.
TEST_F(MessageBoxTest, ABoxOnceTheGameIsEndingIsLoggedAndAnsweredAsClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto boxAfterTheEnd = [] {
    platform::MessageBoxRequest r = OkCancel();
    r.text = "no texture";
    platform::TakeTranscript();
    platform::CatchEndSignals();
    std::raise(SIGTERM);
    const int answer = platform::ShowMessageBox(r);
    const size_t shown = platform::TakeTranscript().size();
    std::fprintf(stderr, "answer %d shown %zu\n", answer, shown);
    std::_Exit(answer == r.escapeId && shown == 0 ? 0 : 1);
  };
  EXPECT_EXIT(boxAfterTheEnd(), ::testing::ExitedWithCode(0), "no texture\nanswer 2 shown 0");
}

}  // namespace
