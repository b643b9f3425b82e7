// The input layers fed by scripted input: a recording listener hears what the top
// layer raises for overlapping CG parts (part 1 under part 2 by default).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parts/contents/cg_sprite.h"
#include "parts/gui_controller_stack.h"
#include "tests/parts/parts_test_support.h"

namespace {

using partsengine::CGUIController;
using partsengine::GUIControllerStack;

class Recorder final : public partsengine::IEvent {
 public:
  void OnCursorIn(int32_t n, int32_t, int32_t) override { Log("in", n); }
  void OnCursorMove(int32_t n, int32_t, int32_t) override { Log("move", n); }
  void OnCursorOut(int32_t n, int32_t, int32_t) override { Log("out", n); }
  void OnWheel(int32_t n, int32_t f, int32_t b) override { Log("wheel", n, f, b); }
  void OnClick(int32_t n, int32_t, int32_t) override { Log("click", n); }
  void OnCursorStay(int32_t n, int32_t, int32_t, int32_t) override { Log("stay", n); }
  void OnDragBegin(int32_t n) override { Log("dragbegin", n); }
  void OnDrag(int32_t n, int32_t, int32_t) override { Log("drag", n); }
  void OnDragEnd(int32_t n) override { Log("dragend", n); }
  void OnDragEnter(int32_t t, int32_t d) override { Log("enter", t, d); }
  void OnDrop(int32_t t, int32_t d) override { Log("drop", t, d); }
  void OnDragLeave(int32_t t, int32_t d) override { Log("leave", t, d); }
  void OnKeyDown(int32_t n, int32_t k) override { Log("keydown", n, k); }
  void OnKeyHold(int32_t n, int32_t k) override { Log("hold", n, k); }
  void OnKeyRepeat(int32_t n, int32_t k) override { Log("repeat", n, k); }
  void OnKeyUp(int32_t n, int32_t k) override { Log("keyup", n, k); }
  void OnFocusIn(int32_t n) override { Log("focusin", n); }
  void OnFocusOut(int32_t n) override { Log("focusout", n); }
  void OnReserved(int32_t n, int32_t v) override { Log("reserved", n, v); }

  // The events of the given kinds since the last call, in order.
  std::vector<std::string> Take(const std::set<std::string>& kinds) {
    std::vector<std::string> kept;
    for (const std::string& line : log) {
      if (kinds.contains(line.substr(0, line.find(' ')))) kept.push_back(line);
    }
    log.clear();
    return kept;
  }
  std::vector<std::string> log;
  std::function<void(const std::string&)> hook;

 private:
  void Log(const char* kind, int32_t a, int32_t b = -1, int32_t c = -1) {
    std::ostringstream line;
    line << kind << ' ' << a;
    if (b != -1) line << ' ' << b;
    if (c != -1) line << ' ' << c;
    log.push_back(line.str());
    if (hook) hook(log.back());
  }
};

// The mouse, keys and wheel the layers read.
class FakeInput final : public IInputDevice, public IKeyState, public IMouseWheel {
 public:
  void ClearAll() override {}
  bool IsKeyDown(int32_t code) override { return keys.contains(code); }
  bool GetCursorPos(int32_t* px, int32_t* py) override {
    if (!valid) return false;
    *px = x;
    *py = y;
    return true;
  }
  bool SetCursorPos(int32_t, int32_t) override { return false; }
  void Clear(int32_t) override {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  void ClearCount() override {}
  int32_t GetForwardCount() override { return forward; }
  int32_t GetBackwardCount() override { return backward; }

  partsengine::InputSources Sources() { return {this, this, this}; }
  int32_t x = 0, y = 0;
  bool valid = true;
  std::set<int32_t> keys;
  int32_t forward = 0, backward = 0;
};

const std::set<std::string> kCursor{"in", "out"};
const std::set<std::string> kButtons{"click", "focusin", "focusout"};
const std::set<std::string> kDrags{"enter", "drop", "leave"};

class PartsInputTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    // Part 1 covers 10..13 x 10..13, part 2 (above it) 12..15 x 12..15.
    AddPart(1, 10, 10, 1);
    AddPart(2, 12, 12, 2);
    Stack().BeginInput();
    Step(40, 40);  // the cursor becomes valid; nothing is tracked yet
    events.log.clear();
  }
  void AddPart(int32_t n, int32_t x, int32_t y, int32_t z) {
    ASSERT_TRUE(Part(n).GetCGSprite(1)->SetCG("b", 0));
    Part(n).SetPos(x, y);
    Part(n).SetZ(z);
    Part(n).SetClickable(true);
    Stack().AddEventListener(n, &events);
  }
  static GUIControllerStack& Stack() { return Engine().Controllers(); }
  static CGUIController& Top() { return *Stack().Top(); }
  void Step(int32_t x, int32_t y, int32_t ms = 16) {
    input.x = x;
    input.y = y;
    Stack().Update(ms, input.Sources());
  }
  void Press(int32_t x, int32_t y) {
    input.keys.insert(1);
    Step(x, y);
  }
  void Release(int32_t x, int32_t y) {
    input.keys.erase(1);
    Step(x, y);
  }

  FakeInput input;
  Recorder events;
};

// Two overlapping parts: who hears the cursor, who takes the press, who is clicked.
TEST_F(PartsInputTest, OverlappingPartsShareCursorAndPressByPassAndClickable) {
  const struct {
    bool passes, clickable;
    std::vector<std::string> cursor;
    int32_t focus, clicked;
  } kCases[] = {
      {true, true, {"in 2", "in 1"}, 2, 2},
      {true, false, {"in 2", "in 1"}, 1, 1},
      // Not clickable and not passing: it takes focus and press, nobody is clicked.
      {false, false, {"in 2"}, 2, 0},
      {false, true, {"in 2"}, 2, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.passes << c.clickable);
    Step(40, 40);
    Part(2).SetPassCursor(c.passes);
    Part(2).SetClickable(c.clickable);
    events.log.clear();
    Step(13, 13);
    EXPECT_EQ(events.Take(kCursor), c.cursor);
    Press(13, 13);
    EXPECT_EQ(Top().FocusPart(), c.focus);
    EXPECT_EQ(Top().PressedPart(), c.focus);
    Release(13, 13);
    EXPECT_EQ(Top().ClickedPart(), c.clicked);
    std::vector<std::string> expected{"focusin " + std::to_string(c.focus)};
    if (c.clicked != 0) expected.push_back("click " + std::to_string(c.clicked));
    EXPECT_EQ(events.Take(kButtons), expected);
    Top().SetFocusPartsNumber(0);
  }
}

// A click needs the release over the part it was pressed on; the pressed state shows.
TEST_F(PartsInputTest, ClickOnlyWhenReleasedBackOverThePressedPart) {
  const struct {
    std::vector<std::pair<int32_t, int32_t>> whilePressed;
    int32_t clicks;
  } kCases[] = {
      {{}, 1},
      {{{30, 30}}, 0},
      {{{30, 30}, {11, 11}}, 1},
  };
  ASSERT_TRUE(Part(1).GetCGSprite(3)->SetCG("a", 0));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.whilePressed.size());
    Step(11, 11);
    Press(11, 11);
    EXPECT_EQ(Part(1).GetInputState(), 3);
    for (const auto& [x, y] : c.whilePressed) Step(x, y);
    EXPECT_EQ(Part(1).GetInputState(), c.clicks != 0 ? 3 : 1);
    Release(input.x, input.y);
    const std::vector<std::string> clicks = events.Take({"click"});
    EXPECT_EQ(static_cast<int32_t>(clicks.size()), c.clicks);
    EXPECT_EQ(Top().ClickedPart(), c.clicks != 0 ? 1 : 0);
    // The clicked part is only this update's.
    Step(input.x, input.y);
    EXPECT_EQ(Top().ClickedPart(), 0);
  }
}

// A dragged part that passes the cursor keeps its target's drag-over flag, so a
// second drop needs no new enter; one that does not pass loses it in the same update.
TEST_F(PartsInputTest, DropKeepsTheDragOverFlagOnlyUnderAPassingPart) {
  const struct {
    bool passes;
    std::vector<std::string> drags;
  } kCases[] = {
      {false, {"enter 1 2", "leave 1 2", "enter 1 2", "leave 1 2"}},
      {true, {"enter 1 2", "drop 1 2", "drop 1 2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.passes);
    Part(2).SetPos(20, 20);
    Part(2).SetDrag(true);
    Part(2).SetPassCursor(c.passes);
    Step(21, 21);
    events.log.clear();
    for (int round = 0; round < 2; ++round) {
      Press(input.x, input.y);
      Step(11 + round, 11 + round);  // part 2 follows the cursor onto part 1
      EXPECT_EQ(Part(2).GetX(), 10 + round);
      Release(input.x, input.y);
    }
    EXPECT_EQ(events.Take(kDrags), c.drags);
    Step(40, 40);
    Top().SetFocusPartsNumber(0);
  }
}

TEST_F(PartsInputTest, HeldKeyRepeatsAtOnceThenAfterTheDelayThenAtTheInterval) {
  Top().SetFocusPartsNumber(1);
  input.keys.insert(65);
  Step(40, 40, 0);
  EXPECT_EQ(events.Take({"keydown", "repeat"}),
            (std::vector<std::string>{"keydown 1 65", "repeat 1 65"}));
  const struct {
    int32_t ms;
    bool repeats;
  } kSteps[] = {{250, false}, {250, false}, {1, true}, {80, false}, {1, true}, {200, true}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.ms);
    Step(40, 40, s.ms);
    std::vector<std::string> expected{"hold 1 65"};
    if (s.repeats) expected.push_back("repeat 1 65");
    EXPECT_EQ(events.Take({"hold", "repeat", "keydown"}), expected);
  }
  input.keys.clear();
  Step(40, 40);
  EXPECT_EQ(events.Take({"keyup"}), std::vector<std::string>{"keyup 1 65"});
}

TEST_F(PartsInputTest, FocusMovesOutBeforeInAndReleasesHeldKeys) {
  Top().SetFocusPartsNumber(1);
  input.keys.insert(13);
  Step(40, 40);
  Top().SetFocusPartsNumber(2);
  Step(40, 40);
  EXPECT_EQ(events.Take({"focusin", "focusout", "keydown", "keyup"}),
            (std::vector<std::string>{"focusin 1", "keydown 1 13", "focusout 1", "focusin 2",
                                      "keydown 2 13"}));
  // A press elsewhere takes the focus in the update: the old part's keys go up.
  Press(11, 11);
  EXPECT_EQ(events.Take({"focusin", "focusout", "keyup"}),
            (std::vector<std::string>{"focusout 2", "focusin 1", "keyup 2 13"}));
  // The wheel reaches the focus part while its counts are not both 0.
  input.forward = 2;
  Step(11, 11);
  EXPECT_EQ(events.Take({"wheel"}), std::vector<std::string>{"wheel 1 2 0"});
}

// After the cursor was lost the first update back runs no cursor steps and stores
// nothing; the next one measures the move from the position before the loss.
TEST_F(PartsInputTest, UpdateAfterTheCursorReturnsRunsNoCursorSteps) {
  Part(2).SetPos(20, 20);
  Part(2).SetDrag(true);
  Step(21, 21);
  Press(21, 21);
  input.valid = false;
  Step(0, 0);
  input.valid = true;
  events.log.clear();
  Step(11, 11);
  EXPECT_EQ(events.Take({"in", "out", "drag", "enter", "leave", "stay"}),
            std::vector<std::string>{});
  EXPECT_EQ(Part(2).GetX(), 20);
  Step(11, 11);
  EXPECT_EQ(Part(2).GetX(), 10);
  EXPECT_EQ(Part(2).GetY(), 10);
}

TEST_F(PartsInputTest, StackPushStopsAtTheLimitAndPopLeavesOneFreshLayer) {
  while (Stack().Count() < GUIControllerStack::kLimit) ASSERT_TRUE(Stack().PushController());
  EXPECT_FALSE(Stack().PushController());
  EXPECT_EQ(Stack().Count(), GUIControllerStack::kLimit);
  Stack().DestroyAll();
  Stack().PopController();
  ASSERT_EQ(Stack().Count(), 1);
  EXPECT_FALSE(Top().Active());
  EXPECT_TRUE(Top().ElementNumbers().empty());
  // Only the top layer hears the cursor: a new part joins it, the older ones stay inert.
  Stack().PushController();
  Stack().BeginInput();
  AddPart(3, 30, 30, 1);
  Step(31, 31);
  Step(31, 31);
  Step(11, 11);
  EXPECT_EQ(events.Take(kCursor), (std::vector<std::string>{"in 3", "out 3"}));
}

// The layer the old list's release leaves during a second Init works on the new list.
TEST_F(PartsInputTest, LayerLeftBySecondInitFollowsTheNewList) {
  ASSERT_TRUE(Engine().Init());
  Stack().PopController();
  ASSERT_EQ(Stack().Count(), 1);
  AddPart(1, 10, 10, 1);
  Stack().BeginInput();
  Step(11, 11);
  Press(11, 11);
  Release(11, 11);
  EXPECT_EQ(Top().ClickedPart(), 1);
}

// Elements whose parts are gone (a load, or a listener releasing parts mid-update)
// are skipped, and no part is made again by the walk.
TEST_F(PartsInputTest, VanishedPartsAreNeverRecreated) {
  events.hook = [](const std::string& line) {
    if (line == "in 2") List().ReleaseParts(1);
  };
  Step(13, 13);
  Press(13, 13);
  Release(13, 13);
  EXPECT_FALSE(List().IsExistParts(1));

  fileimage::CFileImageMaker maker;
  for (int32_t word : {1, 3, 2, 5, 6, 0}) maker.WriteInt32(word);
  maker.WriteBool(true);
  auto cursor = common::FileImageCursor::Over(maker.bytes);
  ASSERT_TRUE(Stack().Load(cursor));
  EXPECT_EQ(Top().ElementNumbers(), (std::set<int32_t>{2, 5, 6}));
  EXPECT_TRUE(Top().Active());
  input.keys = {1, 13};
  for (int i = 0; i < 3; ++i) Step(13 + i, 13);
  for (int32_t n : {5, 6}) EXPECT_FALSE(List().IsExistParts(n)) << n;
  fileimage::CFileImageMaker saved;
  Stack().Save(saved);
  EXPECT_EQ(saved.bytes, maker.bytes);

  // A count of 0 fails and the next update starts a fresh inactive layer.
  fileimage::CFileImageMaker empty;
  empty.WriteInt32(0);
  cursor = common::FileImageCursor::Over(empty.bytes);
  EXPECT_FALSE(Stack().Load(cursor));
  EXPECT_EQ(Stack().Count(), 0);
  Step(13, 13);
  ASSERT_EQ(Stack().Count(), 1);
  EXPECT_FALSE(Top().Active());
}

// The cursor goes to whatever is on top in this update's drawing order, however the
// order came to change since the last one.
TEST_F(PartsInputTest, TheTopPartFollowsEveryChangeOfTheDrawingOrder) {
  Step(13, 13);
  EXPECT_EQ(events.Take(kCursor), (std::vector<std::string>{"in 2"}));
  const struct {
    const char* change;
    std::function<void()> apply;
    std::vector<std::string> cursor;
  } kSteps[] = {
      {"none", [] {}, {}},
      {"raised", [] { Part(1).SetZ(3); }, {"in 1", "out 2"}},
      {"same depth, lower wins", [] { Part(2).SetZ(3); }, {"in 2", "out 1"}},
      {"moved by a parent",
       [] {
         Part(4).SetPos(0, 5);
         Part(1).SetParentPartsNumber(4);
         Part(1).SetPos(10, 5);
       },
       {"in 1", "out 2"}},
      // Made again at the walk's first look, at 0, 0: part 1 moves off the cursor.
      {"parent released", [] { List().ReleaseParts(4); }, {"out 1", "in 2"}},
      {"moved back", [] { Part(1).SetPos(10, 10); }, {"in 1", "out 2"}},
      {"added", [this] { AddPart(3, 12, 12, 9); }, {"in 3", "out 1"}},
      {"released", [] { List().ReleaseParts(3); }, {"in 1"}},
      {"hidden", [] { Part(1).SetShow(false); }, {"in 2"}},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.change);
    step.apply();
    Step(13, 13);
    EXPECT_EQ(events.Take(kCursor), step.cursor);
  }
  EXPECT_TRUE(Top().HasElement(4));  // the lost parent, made again, joined the layer
}

TEST_F(PartsInputTest, ClickMissSoundKeepsItsNumberWithoutAFreeSlot) {
  Stack().DestroyAll();
  Stack().PushController();
  std::vector<partsengine::PartsSoundHandlePtr> taken;
  while (auto handle = Engine().SoundPool().NewHandle()) taken.push_back(std::move(handle));
  Stack().SetClickMissSoundNumber(7);
  EXPECT_FALSE(Top().HasClickMissSlot());
  EXPECT_EQ(Top().ClickMissSoundNumber(), 7);
  taken.pop_back();
  Stack().SetClickMissSoundNumber(8);
  EXPECT_TRUE(Top().HasClickMissSlot());
  EXPECT_EQ(Top().ClickMissSoundNumber(), 8);
}

}  // namespace
