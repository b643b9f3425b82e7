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

// A view's story outside a frame of views is one box at once, naming the view first
// (no line for a view without a number). Inside a frame (begun by each view, nested)
// nothing shows until the last view ends it: then one box per story, naming the views
// that told it in ascending order, or every view when each of two or more views of the
// frame told it; a view that took part without a number counts for none. The next frame
// starts afresh.
TEST_F(EngineErrorTest, ViewStoriesAreOneBoxACauseNamingTheirViews) {
  using harroengine::BeginViewFrame;
  using harroengine::EndViewFrame;
  using harroengine::TellViewStory;
  const auto named = [](const char* views, const std::string& story) {
    return common::FormatString(messages::engine3d::kViewsOfPlugins, views) + "\n" + story;
  };
  const std::string every = std::string(messages::engine3d::kEveryView) + "\n";

  TellViewStory(3, {"a", "b"});
  TellViewStory(-1, {"c"});
  TellViewStory(0, {});
  EXPECT_EQ(TakeMessages(), (Texts{named("3", "a\nb\n"), "c\n"}));

  struct Told {
    int32_t view;
    Texts story;
  };
  struct Case {
    const char* name;
    std::vector<int32_t> views;  // the views of the frame, each begun in turn
    std::vector<Told> told;
    Texts boxes;
  };
  const Case cases[] = {
      {"one view", {0}, {{0, {"a"}}}, {named("0", "a\n")}},
      {"one view, two stories",
       {0},
       {{0, {"a"}}, {0, {"b"}}},
       {named("0", "a\n"), named("0", "b\n")}},
      {"two views, one cause", {0, 1}, {{1, {"a", "b"}}, {0, {"a", "b"}}}, {every + "a\nb\n"}},
      {"two views, a cause each",
       {0, 1},
       {{0, {"a"}}, {1, {"b"}}},
       {named("0", "a\n"), named("1", "b\n")}},
      {"a story that is part of another is another",
       {0, 1},
       {{0, {"a"}}, {1, {"a", "b"}}},
       {named("0", "a\n"), named("1", "a\nb\n")}},
      {"two views of three, one cause",
       {4, 0, 2},
       {{4, {"a"}}, {0, {"a"}}, {4, {"a"}}},
       {named("0, 4", "a\n")}},
      {"three views of three", {4, 0, 2}, {{2, {"a"}}, {4, {"a"}}, {0, {"a"}}}, {every + "a\n"}},
      {"a view without a number beside one",
       {-1, 5},
       {{-1, {"a"}}, {5, {"a"}}, {5, {"b"}}},
       {named("5", "a\n"), named("5", "b\n")}},
      {"nothing told", {0, 1}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int32_t view : c.views) BeginViewFrame(view);
    for (const Told& told : c.told) TellViewStory(told.view, told.story);
    for (size_t end = 1; end < c.views.size(); ++end) {
      EndViewFrame();
      EXPECT_TRUE(TakeMessages().empty()) << "shown before the last view ended";
    }
    EndViewFrame();
    EXPECT_EQ(TakeMessages(), c.boxes);
  }
  // An end without a begin changes nothing, and stories after the frame show at once.
  EndViewFrame();
  TellViewStory(1, {"a"});
  EXPECT_EQ(TakeMessages(), Texts{named("1", "a\n")});
}

}  // namespace
