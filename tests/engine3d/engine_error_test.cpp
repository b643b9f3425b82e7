#include "engine3d/engine_error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/engine_error_fixture.h"

namespace {

using harroengine::FlushEngineErrors;
using harroengine::ReportEngineError;
using harroengine::SetEngineErrorsImmediate;
using Texts = std::vector<std::string>;

using EngineErrorTest = testsupport::EngineErrorTest;

std::string Repeat(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST_F(EngineErrorTest, ImmediateReportsShowTheFormattedTextAsItIs) {
  // A text handed on as a format would lose its per cent signs or read missing values.
  EXPECT_FALSE(ReportEngineError("rate %d%%", 50));
  EXPECT_FALSE(ReportEngineError("%s", "50%d %s %%"));
  EXPECT_FALSE(ReportEngineError(messages::engine3d::kEqxReadFailed, "Model\\a.pol"));
  EXPECT_EQ(TakeMessages(),
            (Texts{"rate 50%", "50%d %s %%",
                   common::FormatString(messages::engine3d::kEqxReadFailed, "Model\\a.pol")}));
}

TEST_F(EngineErrorTest, QueuedReportsShowInOneBoxInReportOrder) {
  SetEngineErrorsImmediate(false);
  EXPECT_FALSE(ReportEngineError("first %d", 1));
  EXPECT_FALSE(ReportEngineError("%s", "second 100%"));
  EXPECT_FALSE(ReportEngineError("third"));
  EXPECT_TRUE(TakeMessages().empty());
  FlushEngineErrors();
  EXPECT_EQ(TakeMessages(), Texts{"first 1\nsecond 100%\nthird\n"});
  FlushEngineErrors();
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(EngineErrorTest, APhaseEndingWithoutAFlushLeavesItsTextsForTheNext) {
  SetEngineErrorsImmediate(false);
  ReportEngineError("from the draw");
  SetEngineErrorsImmediate(true);
  EXPECT_TRUE(TakeMessages().empty());
  ReportEngineError("at once");
  EXPECT_EQ(TakeMessages(), Texts{"at once"});
  SetEngineErrorsImmediate(false);
  ReportEngineError("from the next build");
  FlushEngineErrors();
  EXPECT_EQ(TakeMessages(), Texts{"from the draw\nfrom the next build\n"});
}

TEST_F(EngineErrorTest, LongTextsAreCutOnACharacterBoundary) {
  const std::string hyou = "\x95\x5c";  // 表: its trail byte is a "\"
  constexpr size_t kLimit = common::kFormatLimit;
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      // 20,000 bytes whose byte 16382 starts a character: that character goes.
      {"cut before a character", Repeat(hyou, 10000), Repeat(hyou, (kLimit - 1) / 2)},
      {"cut after a character", "a" + Repeat(hyou, 10000), "a" + Repeat(hyou, kLimit / 2)},
  };
  for (const Case& c : cases) {
    ReportEngineError("%s", c.text.c_str());
    EXPECT_EQ(TakeMessages(), Texts{c.kept}) << c.name;
    SetEngineErrorsImmediate(false);
    ReportEngineError("%s", c.text.c_str());
    SetEngineErrorsImmediate(true);
    FlushEngineErrors();
    const Texts shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u) << c.name;
    // The box itself holds at most the limit: the line feed of a full text is dropped.
    EXPECT_EQ(shown[0], (c.kept + "\n").substr(0, kLimit)) << c.name;
  }
}

}  // namespace
