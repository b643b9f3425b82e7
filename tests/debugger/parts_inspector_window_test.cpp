#include "debugger/parts_inspector_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "debugger/message_texts.h"
#include "debugger/parts_inspector_app.h"
#include "debugger/parts_list.h"
#include "debugger/plugins.h"
#include "debugger/sprite_list.h"
#include "debugger/sprite_view.h"
#include "debugger/web_api.h"
#include "parts/contents/cg_sprite.h"
#include "platform/clock.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"
#include "tests/debugger/sprite_fixture.h"
#include "tests/parts/parts_test_support.h"

namespace {

using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;

std::string Utf8(const char* sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

class PartsInspectorWindowTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    platform::SetClock(&clock_);
    // Values that do not read as numbers: every setting at its default.
    for (const char* name :
         {"CMainWindowWindowPosX", "CMainWindowWindowPosY", "CMainWindowWindowWidth",
          "CMainWindowWindowHeight", "CViewWindowBGColor", "CDPSpriteListWindowIsShowVisibleItem",
          "CThumbnailWindowBGColor"})
      platform::WriteSetting(dpparts::kPartsSettingsKey, name, std::string("-"));
    for (const auto& column : dpparts::ListColumns())
      platform::WriteSetting(dpparts::kPartsSettingsKey, column.settingName, std::string("-"));
    ASSERT_TRUE(dpparts::CreatePlugin(nullptr));
    window_ = dpparts::MakePartsInspectorWindow();
  }
  void TearDown() override {
    window_.reset();
    dpparts::DestroyPlugin();
    platform::SetClock(nullptr);
    PartsTest::TearDown();
  }

  void AddCGPart(int32_t number, int32_t x, bool shown = true) {
    ASSERT_TRUE(Part(number).GetCGSprite(1)->SetCG("a", 0));
    Part(number).SetPos(x, 0);
    Part(number).SetShow(shown);
  }
  bool Open() {
    Json reply;
    return window_->Open(reply);
  }
  bool Close() {
    Json reply;
    return window_->Close(reply);
  }
  bool Command(int32_t id) {
    Json reply;
    return window_->Command(id, reply);
  }
  bool Click(const char* pane, int32_t row, int32_t col) {
    Json reply;
    InputEvent event;
    event.pane = pane;
    event.row = row;
    event.col = col;
    return window_->Input(event, reply);
  }
  // The pointer over `row` of `pane` (-1: it left the list).
  bool Hover(const char* pane, int32_t row) {
    Json reply;
    InputEvent event;
    event.pane = pane;
    event.kind = InputKind::kHover;
    event.row = row;
    return window_->Input(event, reply);
  }
  bool Answer(int32_t button, const std::string& text) {
    Json reply;
    return window_->Dialog({button, text}, reply);
  }
  // One refresh tick, 33 ms on.
  void Tick() {
    clock_.Advance(dpparts::kPartsRefreshMs);
    window_->Tick();
  }
  std::vector<std::string> PartsTexts() {
    std::vector<std::string> texts;
    const Json state = window_->State();
    for (const Json& row : state["panes"]["parts"]["rows"]) texts.push_back(row["text"]);
    return texts;
  }

  platform::VirtualClock clock_{1000};
  std::unique_ptr<debugger::IWebWindow> window_;
};

TEST_F(PartsInspectorWindowTest, OpensWithItsFrameAndFollowsTheEngine) {
  AddCGPart(2, 7);
  AddCGPart(1, 3, false);
  ASSERT_TRUE(Open());
  Json state = window_->State();
  EXPECT_EQ(state["title"], Utf8(messages::debugger::kPartsTitle));
  EXPECT_EQ(state["status"], Json::array({"***** StatusBar *****"}));
  EXPECT_EQ(state["placement"], Json::parse(R"({"x":100,"y":100,"w":800,"h":600})"));
  EXPECT_EQ(state["tab"], dpparts::kTabParts);
  EXPECT_EQ(state["panes"]["tabs"]["rows"],
            Json::array({Utf8(messages::debugger::kPartsTabParts),
                         Utf8(messages::debugger::kPartsTabSprites)}));
  for (const char* pane : {"parts", "listing", "children", "sprites", "view", "thumbnail"})
    EXPECT_TRUE(state["panes"].contains(pane)) << pane;

  Tick();
  EXPECT_TRUE(window_->TakeChange());
  EXPECT_FALSE(window_->TakeChange());
  state = window_->State();
  const Json& parts = state["panes"]["parts"];
  ASSERT_EQ(parts["rows"].size(), 2u);
  // The shown mark leaves the text; a hidden part's row is greyed.
  EXPECT_EQ(parts["rows"][0]["text"].get<std::string>().substr(0, 11), "          1");
  EXPECT_EQ(parts["rows"][0]["greyed"], true);
  EXPECT_EQ(parts["rows"][1]["greyed"], false);
  EXPECT_EQ(parts["rows"][1]["text"].get<std::string>().size(), 79u);
  ASSERT_EQ(parts["header"].size(), 29u);
  EXPECT_FALSE(parts["header"][8].contains("hidden"));
  EXPECT_EQ(parts["header"][9]["hidden"], true);
  EXPECT_EQ(parts["header"][0]["highlighted"], true);
  EXPECT_EQ(parts["header"][1]["highlighted"], false);
  EXPECT_EQ(state["status"][0].get<std::string>().substr(0, 10), "CG:1/1(2) ");

  // A part moved by the script shows at the next rebuild, 31 ticks on.
  Part(2).SetPos(-40, 0);
  for (int i = 0; i < dpparts::CDPPartsList::kRefreshPeriod; ++i) Tick();
  EXPECT_NE(PartsTexts()[1].find("(    7,"), std::string::npos);
  Tick();
  EXPECT_NE(PartsTexts()[1].find("(  -40,"), std::string::npos);
}

TEST_F(PartsInspectorWindowTest, CaptionClicksSortAndRowsSelectParts) {
  AddCGPart(1, 30);
  AddCGPart(2, 10);
  AddCGPart(3, 20);
  ASSERT_TRUE(Open());
  Tick();
  ASSERT_TRUE(Click("parts", -1, 2));  // "   (    X,"
  EXPECT_EQ(window_->State()["sortKey"], 4);
  EXPECT_EQ(PartsTexts()[0].substr(0, 11), "          2");
  ASSERT_TRUE(Click("parts", -1, 2));
  Json state = window_->State();
  EXPECT_EQ(state["sortKey"], 4u | dpparts::kListSortDescending);
  EXPECT_EQ(state["panes"]["parts"]["header"][2]["highlighted"], true);
  EXPECT_EQ(PartsTexts()[0].substr(0, 11), "          1");
  // The selection follows its part through a re-sort.
  ASSERT_TRUE(Click("parts", 2, 0));
  EXPECT_EQ(window_->State()["selectedPart"], 2);
  ASSERT_TRUE(Click("parts", -1, 0));
  EXPECT_EQ(window_->State()["panes"]["parts"]["selected"], 1);
  // Other panes keep the shared rules: a row outside the pane is refused.
  EXPECT_FALSE(Click("nowhere", 0, 0));
}

TEST_F(PartsInspectorWindowTest, TheChosenPartsSpriteShowsInTheView) {
  AddCGPart(1, 4);
  ASSERT_TRUE(Open());
  Tick();
  std::string png;
  EXPECT_FALSE(window_->Image("nothing", png));
  ASSERT_TRUE(Click("parts", 0, 0));
  Tick();
  const Json state = window_->State();
  const int32_t sprite = Part(1).GetContent(1)->GetSpriteNumber();
  EXPECT_EQ(state["panes"]["view"]["sprite"], sprite);
  EXPECT_FALSE(state["panes"]["listing"]["rows"].empty());
  EXPECT_EQ(state["panes"]["listing"]["header"].size(), 3u);
  ASSERT_TRUE(window_->Image("view", png));
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The zoom buttons step the view.
  ASSERT_TRUE(Command(dpparts::kCmdZoomIn));
  EXPECT_EQ(window_->State()["zoom"], 1.25);
}

// The page's pointer over the view's picture (picture pixels) and its wheel notches.
TEST_F(PartsInspectorWindowTest, PointerAndWheelOverTheView) {
  AddCGPart(1, 4);
  ASSERT_TRUE(Open());
  Tick();
  ASSERT_TRUE(Click("parts", 0, 0));
  Tick();
  const auto send = [this](InputKind kind, int32_t row, int32_t x, int32_t y) {
    Json reply;
    InputEvent event;
    event.pane = "view";
    event.kind = kind;
    event.row = row;
    event.x = x;
    event.y = y;
    return window_->Input(event, reply);
  };
  const auto readout = [this] { return window_->State()["panes"]["view"]["rows"]; };
  EXPECT_EQ(window_->State()["panes"]["view"]["hover"], true);
  // "a" is 5 x 7, its pixel (x, y) red 10x, green 10y, blue 200.
  struct Case {
    InputKind kind;
    int32_t row, x, y;
    double zoom;
    const char* colour;
    const char* place;
  };
  const Case cases[] = {
      {InputKind::kHover, 0, 2, 3, 1.0, " [R: 20] [G: 30] [B:200] [A:255]",
       " [X:   3/   5] [Y:   4/   7] [Zoom:1.00]"},
      // A notch towards the top zooms in; the pixel under the pointer moves.
      {InputKind::kWheel, -1, 0, 0, 1.25, " [R: 10] [G: 20] [B:200] [A:255]",
       " [X:   2/   5] [Y:   3/   7] [Zoom:1.25]"},
      {InputKind::kWheel, 0, 0, 0, 1.25, " [R: 10] [G: 20] [B:200] [A:255]",
       " [X:   2/   5] [Y:   3/   7] [Zoom:1.25]"},
      {InputKind::kWheel, 3, 0, 0, 1.0, " [R: 20] [G: 30] [B:200] [A:255]",
       " [X:   3/   5] [Y:   4/   7] [Zoom:1.00]"},
      {InputKind::kHover, 0, 4, 6, 1.0, " [R: 40] [G: 60] [B:200] [A:255]",
       " [X:   5/   5] [Y:   7/   7] [Zoom:1.00]"},
      // Off the sprite, and off the picture: no readout.
      {InputKind::kHover, 0, 5, 0, 1.0, "", ""},
      {InputKind::kHover, 0, 1, 1, 1.0, " [R: 10] [G: 10] [B:200] [A:255]",
       " [X:   2/   5] [Y:   2/   7] [Zoom:1.00]"},
      {InputKind::kHover, -1, 0, 0, 1.0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.x << "," << c.y);
    window_->TakeChange();
    ASSERT_TRUE(send(c.kind, c.row, c.x, c.y));
    EXPECT_EQ(window_->State()["zoom"], c.zoom);
    EXPECT_EQ(readout(), Json::array({c.colour, c.place}));
    if (c.row != 0 || c.kind == InputKind::kHover) {
      EXPECT_TRUE(window_->TakeChange());
    }
  }
  // The page's picture area sets the picture's size.
  const auto pictureSize = [this] {
    std::string png;
    EXPECT_TRUE(window_->Image("view", png));
    const auto at = [&png](size_t i) { return static_cast<uint8_t>(png.at(i)); };
    return std::pair<int, int>{at(18) << 8 | at(19), at(22) << 8 | at(23)};
  };
  EXPECT_EQ(window_->State()["panes"]["view"]["fit"], true);
  for (const auto& [x, y, w, h] : {std::array<int, 4>{120, 80, 120, 80}, {-5, 0, 1, 1}}) {
    ASSERT_TRUE(send(InputKind::kSelect, 0, x, y));
    EXPECT_EQ(pictureSize(), std::make_pair(w, h)) << x << "," << y;
  }
  ASSERT_TRUE(Close());
  EXPECT_FALSE(send(InputKind::kHover, 0, 1, 1));
}

TEST_F(PartsInspectorWindowTest, MenuCommandsAndTheirDialogs) {
  AddCGPart(1, 0);
  AddCGPart(2, 0, false);
  platform::WriteSetting(dpparts::kPartsSettingsKey, "CDPSpriteListWindowIsShowVisibleItem", 1u);
  ASSERT_TRUE(Open());
  Tick();
  const auto checked = [this](int32_t id) {
    const Json state = window_->State();
    for (const Json& item : state["menu"])
      if (item["id"] == id) return item["checked"].get<bool>();
    return false;
  };
  // The sprite list's stored filter shows on its item from the start; the parts
  // list's starts off, and two commands bring it back.
  EXPECT_TRUE(checked(dpparts::kCmdHideInvisibleSprites));
  EXPECT_FALSE(checked(dpparts::kCmdHideInvisibleParts));
  ASSERT_TRUE(Command(dpparts::kCmdHideInvisibleParts));
  EXPECT_TRUE(checked(dpparts::kCmdHideInvisibleParts));
  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabParts));
  Tick();
  EXPECT_EQ(PartsTexts().size(), 1u);
  ASSERT_TRUE(Command(dpparts::kCmdHideInvisibleParts));
  EXPECT_FALSE(checked(dpparts::kCmdHideInvisibleParts));

  // The column dialog: its boxes, Cancel keeping the columns, OK applying them.
  ASSERT_TRUE(Command(dpparts::kCmdColumns));
  Json dialog = window_->State()["dialog"];
  EXPECT_EQ(dialog["kind"], "checks");
  ASSERT_EQ(dialog["checks"].size(), 21u);
  EXPECT_EQ(dialog["checks"][3]["id"], 1001);
  EXPECT_EQ(dialog["checks"][5]["checked"], true);
  EXPECT_EQ(dialog["checks"][6]["checked"], false);
  ASSERT_TRUE(Answer(2, std::string(21, '0')));
  EXPECT_EQ(PartsTexts()[0].size(), 79u);
  ASSERT_TRUE(Command(dpparts::kCmdColumns));
  ASSERT_TRUE(Answer(1, std::string(21, '0')));
  EXPECT_EQ(PartsTexts()[0], "");
  ASSERT_TRUE(Command(dpparts::kCmdColumns));
  ASSERT_TRUE(Answer(1, "1" + std::string(20, '0')));
  EXPECT_EQ(PartsTexts()[0], "          1");

  // Colour dialogs start from the colour and take only an answer with OK.
  ASSERT_TRUE(Command(dpparts::kCmdViewBackground));
  dialog = window_->State()["dialog"];
  EXPECT_EQ(dialog["kind"], "colour");
  EXPECT_EQ(dialog["edit"], "#ff00ff");
  EXPECT_EQ(dialog["custom"], Json(std::vector<std::string>(16, "#ffffff")));
  ASSERT_TRUE(Answer(2, "#102030"));
  EXPECT_EQ(window_->State()["viewBg"], "#ff00ff");
  ASSERT_TRUE(Command(dpparts::kCmdViewBackground));
  ASSERT_TRUE(Answer(1, "#102030"));
  EXPECT_EQ(window_->State()["viewBg"], "#102030");
  ASSERT_TRUE(Command(dpparts::kCmdThumbnailColour));
  ASSERT_TRUE(Answer(1, "not a colour"));
  EXPECT_EQ(window_->State()["thumbnailBg"], "#ff00ff");

  // Closing keeps the placement, the columns and the colour for the next opening.
  ASSERT_TRUE(window_->Resize({40, 120, 30, 40, 640, 480, true}));
  ASSERT_TRUE(Command(dpparts::kCmdExit));
  EXPECT_FALSE(window_->IsOpen());
  EXPECT_EQ(dpparts::LoadViewItemFlags(), dpparts::ViewItemFlags{true});
  ASSERT_TRUE(Open());
  Tick();
  const Json state = window_->State();
  EXPECT_EQ(state["placement"], Json::parse(R"({"x":30,"y":40,"w":640,"h":480})"));
  EXPECT_EQ(state["viewBg"], "#102030");
  EXPECT_EQ(PartsTexts()[0], "          1");
}

// The sprite numbers the page's rows of the sprite list mark, in row order.
std::vector<int32_t> MarkedRows(const Json& state) {
  std::vector<int32_t> numbers;
  for (const Json& row : state["panes"]["sprites"]["rows"]) {
    if (!row.value("marked", false)) continue;
    EXPECT_EQ(row["bg"], "#ff6464");
    numbers.push_back(std::stoi(row["text"].get<std::string>()));
  }
  return numbers;
}

// The part chosen in the parts list marks exactly its sprites, those of input states
// 1 to 3, whichever tab is current; no part chosen, or a part gone, marks none.
TEST_F(PartsInspectorWindowTest, TheChosenPartMarksItsSprites) {
  AddCGPart(1, 0);
  AddCGPart(2, 5);
  ASSERT_TRUE(Part(2).GetCGSprite(3)->SetCG("b", 0));
  AddCGPart(3, 9);
  const auto spritesOf = [](int32_t part) {
    std::vector<int32_t> numbers;
    // Every state has a content; one without a picture draws no sprite (-1).
    for (int32_t state : {1, 2, 3}) {
      const int32_t sprite = Part(part).PeekContent(state)->GetSpriteNumber();
      if (sprite >= 1) numbers.push_back(sprite);
    }
    return numbers;
  };
  const std::vector<int32_t> marks = spritesOf(2);
  ASSERT_EQ(marks.size(), 2u) << testing::PrintToString(marks);
  ASSERT_TRUE(Open());
  Tick();
  EXPECT_EQ(window_->State()["markedSprites"], Json::array());
  ASSERT_TRUE(Click("parts", 1, 0));
  ASSERT_EQ(window_->State()["selectedPart"], 2);
  Tick();
  EXPECT_EQ(window_->State()["markedSprites"], Json(marks));

  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabSprites));
  Tick();
  Json state = window_->State();
  ASSERT_EQ(state["panes"]["sprites"]["rows"].size(), 4u);
  std::vector<int32_t> sorted = marks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(MarkedRows(state), sorted);
  // A marked row stays marked when it is also the selected one.
  const auto row = std::find_if(state["panes"]["sprites"]["rows"].begin(),
                                state["panes"]["sprites"]["rows"].end(),
                                [](const Json& r) { return r.value("marked", false); }) -
                   state["panes"]["sprites"]["rows"].begin();
  ASSERT_TRUE(Click("sprites", static_cast<int32_t>(row), 0));
  EXPECT_EQ(MarkedRows(window_->State()), sorted);

  // Nothing chosen (a click below the rows): no marks, on either tab.
  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabParts));
  Tick();
  ASSERT_TRUE(Click("parts", 40, 0));
  EXPECT_EQ(window_->State()["selectedPart"], 0);
  Tick();
  EXPECT_EQ(window_->State()["markedSprites"], Json::array());
  EXPECT_TRUE(MarkedRows(window_->State()).empty());

  // Another part, then that part gone.
  ASSERT_TRUE(Click("parts", 0, 0));
  Tick();
  EXPECT_EQ(window_->State()["markedSprites"], Json(spritesOf(1)));
  List().ReleaseParts(1);
  Tick();
  EXPECT_EQ(window_->State()["markedSprites"], Json::array());
  EXPECT_FALSE(List().IsExistParts(1));
}

// The thumbnail's picture answers from the first hover on: the sprite at its own size,
// shrunk to the page's area when larger; a sprite gone keeps the last picture.
TEST_F(PartsInspectorWindowTest, ThumbnailPictureAnswersAtTheSpritesSize) {
  AddCGPart(1, 0);
  ASSERT_TRUE(Part(1).GetCGSprite(2)->SetCG("b", 0));
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabSprites));
  Tick();
  Json state = window_->State();
  EXPECT_EQ(state["panes"]["thumbnail"]["fit"], true);
  ASSERT_EQ(state["panes"]["sprites"]["rows"].size(), 2u);
  const auto thumbnail = [this] {
    std::string png;
    return window_->Image("thumbnail", png) ? sprite_test::PngSize(png)
                                            : std::pair<int, int>{-1, -1};
  };
  // Nothing pointed at yet: the grey window.
  EXPECT_EQ(thumbnail(),
            std::make_pair(dpparts::kThumbnailDefaultWidth, dpparts::kThumbnailDefaultHeight));
  const int32_t a = Part(1).PeekContent(1)->GetSpriteNumber();
  const int32_t b = Part(1).PeekContent(2)->GetSpriteNumber();
  ASSERT_LT(a, b);  // "a" 5 x 7 lists first
  const uint64_t version = state["panes"]["thumbnail"]["version"];
  ASSERT_TRUE(Hover("sprites", 0));
  clock_.Advance(1000);
  window_->Tick();
  state = window_->State();
  EXPECT_EQ(state["panes"]["thumbnail"]["sprite"], a);
  EXPECT_GT(state["panes"]["thumbnail"]["version"].get<uint64_t>(), version);
  EXPECT_EQ(thumbnail(), std::make_pair(5, 7));
  ASSERT_TRUE(Hover("sprites", 1));
  Tick();
  EXPECT_EQ(thumbnail(), std::make_pair(4, 4));
  // The page's area: a larger sprite shrinks to it, keeping its shape.
  Json reply;
  InputEvent area;
  area.pane = "thumbnail";
  area.kind = InputKind::kSelect;
  area.x = 2;
  area.y = 3;
  ASSERT_TRUE(window_->Input(area, reply));
  ASSERT_TRUE(Hover("sprites", 0));
  Tick();
  EXPECT_EQ(thumbnail(), std::make_pair(2, 2));  // 5 x 7 at 2 / 5, truncated
  // The sprite gone: the picture stays.
  List().ReleaseParts(1);
  Tick();
  EXPECT_EQ(thumbnail(), std::make_pair(2, 2));
  ASSERT_TRUE(Close());
  std::string png;
  EXPECT_FALSE(window_->Image("thumbnail", png));
}

// Every list asks the page for the pointer, and the row under it shows so. The
// thumbnail follows the sprite under the pointer as the list re-sorts under it, and
// keeps its picture when the row goes; a pointer that left keeps the last row.
TEST_F(PartsInspectorWindowTest, ListsFollowThePointer) {
  AddCGPart(1, 0);
  AddCGPart(2, 30);
  ASSERT_TRUE(Part(1).GetCGSprite(2)->SetCG("b", 0));
  ASSERT_TRUE(Open());
  Tick();
  const auto hoverBg = [this](const char* pane) {
    std::vector<int32_t> rows;
    const Json state = window_->State();
    const Json& list = state["panes"][pane]["rows"];
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].is_object() && list[i].value("bg", "") == "#ffe6e6")
        rows.push_back(static_cast<int32_t>(i));
    return rows;
  };
  Json state = window_->State();
  for (const char* pane : {"parts", "sprites", "listing", "children"})
    EXPECT_EQ(state["panes"][pane]["hover"], true) << pane;

  // The parts list, and the chosen part's listing and parent chains.
  ASSERT_TRUE(Hover("parts", 1));
  EXPECT_EQ(hoverBg("parts"), std::vector<int32_t>{1});
  ASSERT_TRUE(Click("parts", 0, 0));
  Tick();
  ASSERT_GE(window_->State()["panes"]["listing"]["rows"].size(), 2u);
  ASSERT_TRUE(Hover("listing", 1));
  EXPECT_EQ(hoverBg("listing"), std::vector<int32_t>{1});
  ASSERT_TRUE(Hover("children", 0));
  EXPECT_EQ(hoverBg("children"), std::vector<int32_t>{0});
  ASSERT_TRUE(Hover("listing", -1));  // the pointer left: the row stays
  EXPECT_EQ(hoverBg("listing"), std::vector<int32_t>{1});

  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabSprites));
  Tick();
  ASSERT_EQ(window_->State()["panes"]["sprites"]["rows"].size(), 3u);
  // The rows in ascending number: a, b, c.
  std::vector<int32_t> numbers = {Part(1).PeekContent(1)->GetSpriteNumber(),
                                  Part(1).PeekContent(2)->GetSpriteNumber(),
                                  Part(2).PeekContent(1)->GetSpriteNumber()};
  std::sort(numbers.begin(), numbers.end());
  const int32_t a = numbers[0], b = numbers[1], c = numbers[2];
  const auto thumbnailSprite = [this] {
    return window_->State()["panes"]["thumbnail"]["sprite"].get<int32_t>();
  };
  ASSERT_TRUE(Hover("sprites", 1));
  Tick();
  EXPECT_EQ(thumbnailSprite(), b);
  EXPECT_EQ(hoverBg("sprites"), std::vector<int32_t>{1});
  ASSERT_TRUE(Hover("sprites", 0));
  Tick();
  EXPECT_EQ(thumbnailSprite(), a);
  // Sorted the other way under a pointer that stays: the row now under it counts.
  ASSERT_TRUE(Click("sprites", -1, 0));  // the number caption again: descending
  ASSERT_TRUE(Hover("sprites", -1));
  Tick();
  EXPECT_EQ(thumbnailSprite(), c);
  // Below the last row, or rows that vanish: the thumbnail keeps its sprite and
  // picture, and no row shows the pointer.
  ASSERT_TRUE(Hover("sprites", 2));
  Tick();
  EXPECT_EQ(thumbnailSprite(), a);
  std::string png;
  ASSERT_TRUE(window_->Image("thumbnail", png));
  List().ReleaseParts(2);
  List().ReleaseParts(1);
  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabSprites));
  Tick();
  EXPECT_TRUE(window_->State()["panes"]["sprites"]["rows"].empty());
  EXPECT_EQ(thumbnailSprite(), a);
  std::string kept;
  ASSERT_TRUE(window_->Image("thumbnail", kept));
  EXPECT_EQ(kept, png);
  ASSERT_TRUE(Hover("sprites", 7));
  Tick();
  EXPECT_EQ(thumbnailSprite(), a);
  EXPECT_TRUE(hoverBg("sprites").empty());
}

// In every list the row under the pointer is marked so for the page, which draws the
// hover colour over the selection: also on the selected row. A sprite marked for the
// chosen part keeps its red.
TEST_F(PartsInspectorWindowTest, TheSelectedRowUnderThePointerShowsTheHoverColour) {
  AddCGPart(1, 0);
  AddCGPart(2, 30);
  ASSERT_TRUE(Open());
  Tick();
  struct Case {
    int32_t tab;
    const char* pane;
    int32_t row;
  };
  for (const Case& c :
       {Case{dpparts::kTabParts, "parts", 1}, Case{dpparts::kTabParts, "listing", 1},
        Case{dpparts::kTabParts, "children", 1}, Case{dpparts::kTabSprites, "sprites", 1}}) {
    SCOPED_TRACE(c.pane);
    ASSERT_TRUE(Click("tabs", 0, c.tab));
    Tick();
    // The listing and the parent chains are those of the part chosen in the list.
    if (c.tab == dpparts::kTabParts) {
      ASSERT_TRUE(Click("parts", 0, 0));
    }
    Tick();
    ASSERT_GT(window_->State()["panes"][c.pane]["rows"].size(), static_cast<size_t>(c.row));
    const bool list = std::string_view(c.pane) == "parts";
    if (!list) {
      ASSERT_TRUE(Click(c.pane, c.row, 0));
    }
    ASSERT_TRUE(Hover(c.pane, c.row));
    Json state = window_->State();
    if (!list) {
      EXPECT_EQ(state["panes"][c.pane]["selected"], c.row);
    }
    const Json& row = state["panes"][c.pane]["rows"][static_cast<size_t>(c.row)];
    EXPECT_EQ(row.value("hover", false), true) << row;
    EXPECT_EQ(row.value("bg", ""), "#ffe6e6") << row;
    // Only that row.
    const Json& rows = state["panes"][c.pane]["rows"];
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const Json& r) { return r.is_object() && r.value("hover", false); }),
              1);
  }
  // The parts list's selection is the chosen part's row.
  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabParts));
  Tick();
  ASSERT_TRUE(Click("parts", 1, 0));
  ASSERT_TRUE(Hover("parts", 1));
  Json state = window_->State();
  EXPECT_EQ(state["panes"]["parts"]["selected"], 1);
  EXPECT_EQ(state["panes"]["parts"]["rows"][1].value("hover", false), true);
  // The chosen part's sprite is marked: under the pointer it stays red.
  ASSERT_TRUE(Click("tabs", 0, dpparts::kTabSprites));
  Tick();
  const Json rows = window_->State()["panes"]["sprites"]["rows"];
  const auto marked = std::find_if(rows.begin(), rows.end(),
                                   [](const Json& r) { return r.value("marked", false); });
  ASSERT_NE(marked, rows.end());
  const auto index = static_cast<int32_t>(std::distance(rows.begin(), marked));
  ASSERT_TRUE(Hover("sprites", index));
  const Json row = window_->State()["panes"]["sprites"]["rows"][static_cast<size_t>(index)];
  EXPECT_FALSE(row.value("hover", false)) << row;
  EXPECT_EQ(row.value("bg", ""), "#ff6464") << row;
}

TEST_F(PartsInspectorWindowTest, PluginOpensAnewAndCloses) {
  ITolvaDebugPlugin* plugin = dpparts::GetPlugin();
  EXPECT_TRUE(plugin->Initialize(nullptr));
  EXPECT_STREQ(plugin->GetMenuName(), messages::debugger::kPartsMenuName);
  EXPECT_TRUE(plugin->OpenWindow());
  debugger::IWebWindow* page = debugger::WebDebuggerApi()->Find("dpparts");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsOpen());
  // Opening again replaces the frame: the old one stores its placement first.
  ASSERT_TRUE(page->Resize({40, 120, 5, 6, 700, 500, true}));
  EXPECT_TRUE(plugin->OpenWindow());
  EXPECT_TRUE(page->IsOpen());
  EXPECT_EQ(dpparts::LoadPartsPlacement().width, 700);
  EXPECT_TRUE(plugin->CloseWindow());
  EXPECT_FALSE(page->IsOpen());
  EXPECT_TRUE(plugin->CloseWindow());
  debugger::StopWebDebugger();
  // Without the plug-in the page does not open.
  dpparts::DestroyPlugin();
  EXPECT_FALSE(Open());
}

}  // namespace
