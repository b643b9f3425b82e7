// The engine object, the parts list and the part record: defaults, setter rules,
// inherited values, the parent chain, input states and the system numbers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parts/contents/cg_sprite.h"
#include "tests/parts/parts_test_support.h"

namespace {

using partsengine::CParts;
using partsengine::CPartsList;
using partsengine::RGB;
using partstest::PartsTest;
using Texts = std::vector<std::string>;

// Builds the text expected from ErrorTexts() for a refused part number, with the number in
// decimal. The other bytes are written as escapes, so the comparison is byte for byte whatever
// encoding the source file is saved in.
std::string Invalid(int32_t number) {
  return "\x96\xb3\x8c\xf8\x82\xc8\x83\x70\x81\x5b\x83\x63\x94\xd4\x8d\x86\x81\x79 " +
         std::to_string(number) + " \x81\x7a\x82\xc5\x82\xb7\n";
}

TEST_F(PartsTest, ANewPartHasTheDefaults) {
  CParts& p = Part(4);
  EXPECT_EQ(p.GetX(), 0);
  EXPECT_EQ(p.GetY(), 0);
  EXPECT_EQ(p.GetZ(), 1);
  EXPECT_EQ(p.GetAlpha(), 255);
  EXPECT_EQ(p.GetAddColor(), (RGB{0, 0, 0}));
  EXPECT_EQ(p.GetMultiplyColor(), (RGB{255, 255, 255}));
  EXPECT_EQ(p.GetOriginMode(), 1);
  EXPECT_EQ(p.GetInputState(), 1);
  EXPECT_TRUE(p.GetShow());
  EXPECT_EQ(p.GetSpeedupRate(), 3);
  EXPECT_FALSE(p.GetClickable());
  EXPECT_EQ(p.GetParentPartsNumber(), 0);
  EXPECT_EQ(p.ControllerLayer(), 1);
  EXPECT_EQ(p.GetMagX(), 1.0f);
  EXPECT_EQ(p.GetRotateZ(), 0.0f);
  // States 0 to 3 each have a CG content object from the start, so GetContent() is not null here
  // even though HasContent() is false. State 4 is past the end and answers null.
  for (int32_t s = 0; s <= 3; ++s) {
    EXPECT_EQ(p.GetContent(s)->GetType(), partsengine::kContentCG) << s;
    EXPECT_FALSE(p.GetContent(s)->HasContent()) << s;
    EXPECT_TRUE(p.GetRestartFlag(s)) << s;
    EXPECT_EQ(p.GetSoundNumber(s), 0) << s;
  }
  EXPECT_EQ(p.GetContent(4), nullptr);
  // A new part counts as changed, which is why later tests clear the flag before they look for a
  // change.
  EXPECT_TRUE(p.IsChangedFlag());
  EXPECT_EQ(Engine().ContentSpriteNumberBase(), 8000);
}

// Runs each setter twice on a new part. The first call shows the stored value and whether it
// differs from the default; the second passes the same arguments and must leave the changed flag
// down.
TEST_F(PartsTest, DrawnSettersClampAndMarkOnlyARealChange) {
  struct Case {
    const char* what;
    std::function<void(CParts&)> set;
    std::function<bool(CParts&)> check;
    // Whether the first call, made on a part with default values, raises the changed flag.
    bool marks;
  };
  const Case cases[] = {
      {"alpha 300", [](CParts& p) { p.SetAlpha(300); },
       [](CParts& p) { return p.GetAlpha() == 255; }, false},  // 255 already
      {"alpha -4", [](CParts& p) { p.SetAlpha(-4); }, [](CParts& p) { return p.GetAlpha() == 0; },
       true},
      {"add colour", [](CParts& p) { p.SetAddColor(-1, 300, 7); },
       [](CParts& p) {
         // Each channel is clamped on its own: -1 becomes 0, 300 becomes 255 and 7 stays.
         return p.GetAddColor() == RGB{0, 255, 7};
       },
       true},
      {"multiply colour", [](CParts& p) { p.SetMultiplyColor(300, 255, 255); },
       [](CParts& p) {
         // 300 is clamped to 255 before the comparison with the old value. The result equals the
         // default white, so nothing is marked.
         return p.GetMultiplyColor() == RGB{255, 255, 255};
       },
       false},
      {"position", [](CParts& p) { p.SetPos(0, 3); }, [](CParts& p) { return p.GetY() == 3; },
       true},
      {"origin mode 12", [](CParts& p) { p.SetOriginMode(12); },
       [](CParts& p) { return p.GetOriginMode() == 12; }, true},
      {"magnification", [](CParts& p) { p.SetMagY(1.0f); },
       [](CParts& p) { return p.GetMagY() == 1; }, false},
      {"rotation", [](CParts& p) { p.SetRotateX(0.5f); },
       [](CParts& p) { return p.GetRotateX() == 0.5f; }, true},
      {"clickable", [](CParts& p) { p.SetClickable(true); },
       [](CParts& p) { return p.GetClickable(); }, false},
      {"restart flag 4", [](CParts& p) { p.SetRestartFlag(4, false); },
       [](CParts& p) { return !p.GetRestartFlag(4); }, false},
  };
  for (const Case& c : cases) {
    CParts& p = Part(9);
    p.ClearChangedFlag();
    c.set(p);
    EXPECT_TRUE(c.check(p)) << c.what;
    EXPECT_EQ(p.IsChangedFlag(), c.marks) << c.what;
    p.ClearChangedFlag();
    c.set(p);
    EXPECT_FALSE(p.IsChangedFlag()) << c.what << " twice";
    // The next case takes part 9 again and needs it with its defaults, not with this case's
    // values.
    List().ReleaseParts(9);
  }
}

// Gives parent and child different values for each property, so that every rule of combination
// shows: sums for position, angle and Z, a product for magnification, scaled products for alpha
// and multiply colour, and a capped sum for add colour.
TEST_F(PartsTest, AbsoluteValuesComeDownTheParentChain) {
  CParts& parent = Part(1);
  parent.SetPos(100, 100);
  parent.SetAlpha(128);
  parent.SetAddColor(100, 0, 250);
  parent.SetMultiplyColor(128, 255, 0);
  parent.SetMagX(2.0f);
  parent.SetRotateZ(30.0f);
  parent.SetZ(10);
  CParts& child = Part(2);
  child.SetParentPartsNumber(1);
  child.SetPos(10, 20);
  child.SetMotionOffset(3, 0);
  child.SetAlpha(128);
  child.SetAddColor(200, 5, 10);
  child.SetMultiplyColor(128, 100, 255);
  child.SetMagX(1.5f);
  child.SetRotateZ(15.0f);
  child.SetZ(5);
  // 100 + 10 + 3: the motion offset counts like the position. The parent's magnification of 2 and
  // its rotation do not alter the child's offset.
  EXPECT_EQ(child.GetAbsoluteX(), 113);
  EXPECT_EQ(child.GetAbsoluteY(), 120);
  // 128 * 128 / 255 is 64.25, cut to 64.
  EXPECT_EQ(child.GetAbsoluteAlpha(), 64);
  // Sums are capped per channel: 100 + 200 gives 255, 0 + 5 gives 5 and 250 + 10 gives 255.
  EXPECT_EQ(child.GetAbsoluteAddColor(), (RGB{255, 5, 255}));
  // Per channel a * b / 255: 128 and 128 give 64, 255 and 100 give 100, and 0 with 255 gives 0.
  EXPECT_EQ(child.GetAbsoluteMultiplyColor(), (RGB{64, 100, 0}));
  EXPECT_EQ(child.GetAbsoluteMagX(), 3.0f);
  EXPECT_EQ(child.GetAbsoluteRotateZ(), 45.0f);
  EXPECT_EQ(child.GetAbsoluteZ(), 15);

  // Show: the parent's hides the child; the message-window link needs the window.
  struct ShowCase {
    // window is the argument of GetAbsoluteShow(). It matters only when link is set: the first row
    // is shown without the window, the fourth is hidden for lack of it.
    bool parentShow, childShow, link, window, shown;
  };
  const ShowCase shows[] = {{true, true, false, false, true},
                            {false, true, false, true, false},
                            {true, false, false, true, false},
                            {true, true, true, false, false},
                            {true, true, true, true, true}};
  for (const ShowCase& s : shows) {
    parent.SetShow(s.parentShow);
    child.SetShow(s.childShow);
    child.SetMessageWindowShowLink(s.link);
    EXPECT_EQ(child.GetAbsoluteShow(s.window), s.shown)
        << s.parentShow << s.childShow << s.link << s.window;
  }
  parent.ClearChangedFlag();
  child.ClearChangedFlag();
  EXPECT_FALSE(child.IsAnyChanged());
  // Only the parent is touched here, so the child's answer has to come from asking up the chain.
  parent.SetZ(11);
  EXPECT_TRUE(child.IsAnyChanged());
}

// Each input layer above the first adds 65536 to a part's Z, which puts parts of a higher layer
// above those of a lower one for ordinary Z values.
TEST_F(PartsTest, LayersStepTheAbsoluteZ) {
  Part(1).SetZ(5);
  EXPECT_EQ(Part(1).GetAbsoluteZ(), 5);
  ASSERT_TRUE(Engine().Controllers().PushController());
  ASSERT_TRUE(Engine().Controllers().PushController());
  // The part is made after two pushes on top of the first layer, so it belongs to layer 3.
  Part(3).SetZ(5);
  EXPECT_EQ(Part(3).ControllerLayer(), 3);
  // (3 - 1) * 65536 + 5 = 131077.
  EXPECT_EQ(Part(3).GetAbsoluteZ(), 131077);
  // The layer term counts at every level of the chain.
  Part(4).SetParentPartsNumber(3);
  // Part 4 is on layer 3 too and has the default Z of 1, so its own share is 131073. The parent's
  // 131077 already holds a layer term, and the sum is 262150.
  EXPECT_EQ(Part(4).GetAbsoluteZ(), 2 * 65536 + 1 + 131077);
}

TEST_F(PartsTest, OriginModesShiftByTheGrid) {
  struct Case {
    int32_t mode, x, y;
    float fx, fy;
  };
  // Modes 1 to 9 run row by row through a 3 x 3 grid: the column shifts x by nothing, half or all
  // of the width, the row does the same to y with the height. For a width of 5 the integer form
  // cuts the half to -2 while the float form keeps -2.5. Modes 0 and 10 lie outside the grid and
  // shift nothing.
  const Case cases[] = {{1, 0, 0, 0, 0},      {2, -2, 0, -2.5f, 0},      {3, -5, 0, -5, 0},
                        {4, 0, -3, 0, -3.5f}, {5, -2, -3, -2.5f, -3.5f}, {9, -5, -7, -5, -7},
                        {0, 0, 0, 0, 0},      {10, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(partsengine::OriginOffsetX(c.mode, 5), c.x) << c.mode;
    EXPECT_EQ(partsengine::OriginOffsetY(c.mode, 7), c.y) << c.mode;
    EXPECT_EQ(partsengine::OriginOffsetX(c.mode, 5.0f), c.fx) << c.mode;
    EXPECT_EQ(partsengine::OriginOffsetY(c.mode, 7.0f), c.fy) << c.mode;
  }
  // On a part: the upper left of a 5 x 7 CG placed at (20, 30) by its centre.
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetPos(20, 30);
  p.SetOriginMode(5);
  // 20 - 2 = 18 across and 30 - 3 = 27 down, by the integer halves of 5 and 7.
  EXPECT_EQ(p.GetUpperLeftX(1), 18);
  EXPECT_EQ(p.GetUpperLeftY(1), 27);
  EXPECT_EQ(p.GetPartsWidth(1), 5);
  EXPECT_EQ(p.GetPartsHeight(1), 7);
  EXPECT_EQ(p.GetUpperLeftX(2), 0);  // no content there
}

TEST_F(PartsTest, TheParentChainRefusesCyclesAndNegativeNumbers) {
  const std::string head =
      "\x83\x70\x81\x5b\x83\x63\x82\xcc\x90\x65\x8e\x71\x8a\xd6\x8c\x57\x82\xc9\x8f\x7a\x8a\xc2"
      "\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n";
  const std::string child = "\x8e\x71 ", parent = " \x90\x65";
  Part(7).SetParentPartsNumber(5);
  // Part 7 already hangs from part 5, so this link would close a loop. It is refused and part 5
  // keeps parent 0; the message lists the path from the part back to itself.
  Part(5).SetParentPartsNumber(7);
  EXPECT_EQ(TakeMessages(), Texts{head + child + "5 -> 7 -> 5" + parent});
  EXPECT_EQ(Part(5).GetParentPartsNumber(), 0);
  Part(5).SetParentPartsNumber(5);
  // Only the second message is here because TakeMessages() empties the list it returns. A part as
  // its own parent is the shortest cycle.
  EXPECT_EQ(TakeMessages(), Texts{head + child + "5 -> 5" + parent});

  // A missing parent is made; 0 removes silently; a negative number is reported
  // once and the old parent stays.
  Part(5).SetParentPartsNumber(9);
  EXPECT_TRUE(List().IsExistParts(9));
  EXPECT_EQ(Part(5).GetParentPartsNumber(), 9);
  Part(5).SetParentPartsNumber(-3);
  EXPECT_EQ(Part(5).GetParentPartsNumber(), 9);
  // Walks the chain after the refused call. The walk must use the kept parent 9 and add no second
  // report of -3.
  Part(5).GetAbsoluteX();
  EXPECT_EQ(ErrorTexts(), Texts{Invalid(-3)});
  Part(5).ClearChangedFlag();
  Part(5).SetParentPartsNumber(0);
  EXPECT_EQ(Part(5).GetParentPartsNumber(), 0);
  EXPECT_TRUE(Part(5).IsChangedFlag());
  EXPECT_EQ(TakeMessages(), Texts{});
  EXPECT_EQ(ErrorTexts(), Texts{});
}

TEST_F(PartsTest, ReadingThroughAMissingParentMakesIt) {
  Part(7).SetParentPartsNumber(8);
  // Releasing the parent does not clear the number 8 stored in part 7, so the next walk up the
  // chain meets a number without a part.
  List().ReleaseParts(8);
  EXPECT_FALSE(List().IsExistParts(8));
  // The parent made by this read has the default position, so the sum is 0.
  EXPECT_EQ(Part(7).GetAbsoluteX(), 0);
  EXPECT_TRUE(List().IsExistParts(8));
}

TEST_F(PartsTest, ADeepChainIsCutAtTheGuard) {
  // Longer than the guard: the walks stop there instead of running the stack out.
  const int32_t n = partsengine::kMaxParentDepth + 50;
  for (int32_t i = 1; i <= n; ++i) {
    Part(i).SetPos(1, 0);
    Part(i).SetParentPartsNumber(i + 1);  // the parent is new: a short check each time
  }
  // Part 1's own 1 plus 1 for each of kMaxParentDepth ancestors. The parts beyond the guard also
  // have x = 1, so a walk that went on would give a larger sum.
  EXPECT_EQ(Part(1).GetAbsoluteX(), partsengine::kMaxParentDepth + 1);
}

TEST_F(PartsTest, InputStatesFallBackToStatesWithContent) {
  struct Case {
    std::vector<int32_t> withContent;
    int32_t asked, stored;
  };
  // The search goes downward from the state asked for and ends at 1, even if state 1 is empty: 3
  // with content in 1 and 2 gives 2. It does not look upward, so 2 with content only in 3 gives 1.
  // State 0 is taken as asked when it has content, and numbers outside 0 to 3 end at 1.
  const Case cases[] = {{{1, 2, 3}, 3, 3}, {{1, 2}, 3, 2},    {{1}, 3, 1},
                        {{}, 3, 1},        {{2}, 2, 2},       {{0}, 0, 0},
                        {{3}, 2, 1},       {{1, 2, 3}, 4, 1}, {{1, 2, 3}, -1, 1}};
  for (const Case& c : cases) {
    CParts& p = Part(3);
    for (int32_t s : c.withContent) ASSERT_TRUE(p.GetCGSprite(s)->SetCG("b", 0));
    p.SetInputState(c.asked);
    EXPECT_EQ(p.GetInputState(), c.stored) << c.asked;
    List().ReleaseParts(3);
  }
  // A non-clickable child follows its parent, by its own contents' fallback.
  CParts& button = Part(1);
  button.SetClickable(true);
  for (int32_t s = 1; s <= 3; ++s) ASSERT_TRUE(button.GetCGSprite(s)->SetCG("a", 0));
  CParts& label = Part(2);
  label.SetParentPartsNumber(1);
  ASSERT_TRUE(label.GetCGSprite(2)->SetCG("b", 0));
  button.SetInputState(3);
  EXPECT_EQ(label.GetInputState(), 2);
  ASSERT_TRUE(label.GetCGSprite(3)->SetCG("b", 0));
  // The button's state was not set again. The label's answer changed with its new content, so the
  // fallback is worked out at each read and not stored.
  EXPECT_EQ(label.GetInputState(), 3);
  label.SetClickable(true);
  // Once clickable, the label answers with its own state, which is still the default 1, and
  // ignores the button's 3.
  EXPECT_EQ(label.GetInputState(), 1);
}

TEST_F(PartsTest, TheCGContentIsKeptPerStateAndNamed) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  EXPECT_EQ(Engine().GetPartsCGName(1, 1), "a");
  EXPECT_EQ(Engine().GetPartsCGName(1, 4), "");
  EXPECT_EQ(Engine().GetPartsCGName(0, 1), "");
  // The one report is for part number 0. A state out of range, as in the call before it, gives an
  // empty name without a report.
  EXPECT_EQ(ErrorTexts().size(), 1u);
  partsengine::CCGSprite* cg = p.GetCGSprite(2);
  // Asking again returns the same object, so a pointer from the getter stays good across further
  // calls for that state.
  EXPECT_EQ(p.GetCGSprite(2), cg);
  EXPECT_EQ(p.GetCGSprite(4), nullptr);
  EXPECT_EQ(p.GetCGSprite(-1), nullptr);
}

TEST_F(PartsTest, NumbersBelowOneAreReportedAndMakeNothing) {
  EXPECT_EQ(List().GetParts(0), nullptr);
  EXPECT_EQ(List().GetParts(-5), nullptr);
  EXPECT_FALSE(List().IsExistParts(-5));
  EXPECT_EQ(List().GetCGSprite(0, 1), nullptr);
  // One report for each of the four calls, in call order; the existence check and the CG getter
  // report as GetParts() does.
  EXPECT_EQ(ErrorTexts(), (Texts{Invalid(0), Invalid(-5), Invalid(-5), Invalid(0)}));
  std::vector<int32_t> numbers;
  List().GetPartsNumbers(numbers);
  EXPECT_TRUE(numbers.empty());
}

TEST_F(PartsTest, SystemNumbersAreHandedOutAndReused) {
  CPartsList& list = List();
  EXPECT_EQ(list.GetFreeSystemPartsNumber(), 1000001000);
  EXPECT_EQ(list.GetFreeSystemPartsNumber(), 1000001001);
  EXPECT_EQ(list.GetFreeSystemPartsNumberNotSaved(), 2000000000);
  EXPECT_FALSE(list.IsExistParts(1000001000));  // handed out, not made
  list.ReleaseParts(1000001000);                // frees the slot all the same
  EXPECT_EQ(list.GetFreeSystemPartsNumber(), 1000001000);
  // 1000001001 was handed out and not released, so it is skipped although no part was made with
  // it.
  EXPECT_EQ(list.GetFreeSystemPartsNumber(), 1000001002);
  list.ReleaseParts(2000000000);
  EXPECT_EQ(list.GetFreeSystemPartsNumberNotSaved(), 2000000000);
  Part(1000001001);
  list.ReleaseAllParts();
  // Releasing everything resets both allocators, including numbers that were handed out without a
  // part being made.
  EXPECT_EQ(list.GetFreeSystemPartsNumber(), 1000001000);
  EXPECT_EQ(list.GetFreeSystemPartsNumberNotSaved(), 2000000000);
  EXPECT_EQ(Engine().Controllers().Count(), 1);
}

TEST_F(PartsTest, ReleasingUserPartsKeepsTheSystemOnes) {
  // The values stand on both sides of the border: 999999999 is the last user number and 1000000000
  // the first system one.
  for (int32_t n : {1, 5, 999999999, 1000000000, 1000001000, 2000000000}) {
    ASSERT_TRUE(Part(n).GetCGSprite(1)->SetCG("b", 0));
  }
  // Read before the release, because the content that knows its sprite number goes with the part.
  const int32_t sprite = Part(5).GetContent(1)->GetSpriteNumber();
  List().ReleaseAllPartsWithoutSystem();
  std::vector<int32_t> numbers;
  List().GetPartsNumbers(numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{1000000000, 1000001000, 2000000000}));
  EXPECT_EQ(fenno::FindSprite(sprite, View().current), nullptr);  // its sprite went with it
  // The input layer must forget the released numbers as well, or it would go on listing parts that
  // are gone.
  EXPECT_EQ(Engine().Controllers().Top()->ElementNumbers(),
            (std::set<int32_t>{1000000000, 1000001000, 2000000000}));
}

TEST_F(PartsTest, ASecondInitStartsAgainOnTwoLayers) {
  Part(1);
  Engine().GetGroupSettings(4).decideOnClick = 0;
  ASSERT_TRUE(Engine().Init());
  EXPECT_FALSE(List().IsExistParts(1));
  EXPECT_EQ(Engine().Controllers().Count(), 2);
  EXPECT_EQ(Part(1).ControllerLayer(), 2);
  const partsengine::GroupSettings& group = Engine().GetGroupSettings(4);
  // Group 4 is back at its defaults; the 0 written to decideOnClick before Init() is gone.
  EXPECT_EQ(group.decideOnCursor, 1);
  EXPECT_EQ(group.decideOnClick, 1);
  // Popping the last layer leaves a fresh one.
  Engine().Controllers().PopController();
  Engine().Controllers().PopController();
  EXPECT_EQ(Engine().Controllers().Count(), 1);
}

TEST_F(PartsTest, NothingHappensBeforeInit) {
  // Replaces the engine the fixture had started with one that has had no Init(). It has no parts
  // list, so Update() and BeginMotion() must return without using one.
  ASSERT_TRUE(partsengine::CreatePartsEngine());
  EXPECT_EQ(Engine().PartsList(), nullptr);
  Engine().Update(16, false, true);
  Engine().BeginMotion();
  EXPECT_EQ(Engine().State(), partsengine::kPartsEngineNormal);
  EXPECT_EQ(Engine().Controllers().Count(), 0);
}

TEST_F(PartsTest, MotionStateSwitchesOnlyFromTheRightState) {
  Engine().EndMotion();
  EXPECT_EQ(Engine().State(), partsengine::kPartsEngineNormal);
  Engine().UpdateMotionTime(16, true);
  EXPECT_EQ(Engine().MotionStep(), 16);
  EXPECT_TRUE(Engine().MotionMessageSkip());
  EXPECT_EQ(Engine().SpeedupRate(), 3);
  Engine().BeginMotion();
  // BeginMotion() starts the clock again: the 16 added before it is dropped.
  EXPECT_EQ(Engine().MotionStep(), 0);
  Engine().BeginMotion();
  EXPECT_EQ(Engine().State(), partsengine::kPartsEngineMotion);
  // The state and IsMotion() are separate questions. The engine is in the motion state, but no
  // part here was given a motion.
  EXPECT_FALSE(Engine().IsMotion());
  Engine().EndMotion();
  EXPECT_EQ(Engine().State(), partsengine::kPartsEngineNormal);
}

TEST_F(PartsTest, StateSoundsHoldPoolSlotsOnlyWhileSet) {
  using Pool = partsengine::PartsSoundPool;
  Pool& pool = Engine().SoundPool();
  CParts& p = Part(1);
  p.SetSoundNumber(5, 1);  // states 0 and 1 only keep the number
  EXPECT_EQ(pool.StateOf(0), Pool::kFree);
  p.SetSoundNumber(5, 2);
  // The same number again must not take another slot. With this call and the refused state 4
  // below, slot 2 would no longer be free if either took one.
  p.SetSoundNumber(5, 2);
  p.SetSoundNumber(6, 3);
  p.SetSoundNumber(7, 4);
  EXPECT_EQ(p.GetSoundNumber(1), 5);
  EXPECT_EQ(p.GetSoundNumber(2), 5);
  EXPECT_EQ(p.GetSoundNumber(3), 6);
  EXPECT_EQ(p.GetSoundNumber(4), 0);
  EXPECT_EQ(pool.StateOf(0), Pool::kInUse);
  EXPECT_EQ(pool.StateOf(1), Pool::kInUse);
  EXPECT_EQ(pool.StateOf(2), Pool::kFree);
  // Without a started sound engine the sounds stay silent.
  p.PlayOnCursorSound();
  p.PlayClickSound();
  // Number 0 removes the sound of state 2 and gives back its slot; state 3 keeps slot 1 until the
  // part is released.
  p.SetSoundNumber(0, 2);
  EXPECT_EQ(pool.StateOf(0), Pool::kFree);
  List().ReleaseParts(1);
  EXPECT_EQ(pool.StateOf(1), Pool::kFree);
}

}  // namespace

namespace {

// Stands on the plain game folder fixture, not on PartsTest, because the test has to bring up the
// services one at a time.
class PartsEngineStartTest : public testsupport::GameFolderTest {};

// Init() is tried again after each service is added. Each failing try stops at the first thing it
// lacks and leaves one message, so the three messages also show the order of the checks: surface
// factories, graphics library, flash engine.
TEST_F(PartsEngineStartTest, AMissingServiceIsSaidAndInitAnswersFalse) {
  ASSERT_TRUE(partsengine::CreatePartsEngine());
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  EXPECT_FALSE(engine.Init());
  EXPECT_NE(engine.PartsList(), nullptr);  // the new list stays
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  EXPECT_FALSE(engine.Init());
  ASSERT_TRUE(graph::CreateGraph());
  // The movies and the flat files need the archive factory and a main system.
  EXPECT_FALSE(engine.Init());
  partstest::Services services;
  ASSERT_TRUE(uzofactory::CreateUZOFactory(&services));
  partstest::g_services = &services;
  partsengine::SetMainSystemFinder(&partstest::FindServices);
  EXPECT_TRUE(engine.Init());
  EXPECT_EQ(engine.Controllers().Count(), 2);
  EXPECT_EQ(TakeMessages(),
            (Texts{messages::parts::kSurfaceFactoryFailed, messages::parts::kGraphicsLibraryFailed,
                   messages::parts::kFlashEngineFailed}));
  // The engine goes first, while the services it uses still exist; these then go in the reverse
  // order of their creation. The finder and g_services must be cleared before the function ends,
  // as they lead to the local services object.
  partsengine::DestroyPartsEngine();
  partsengine::SetMainSystemFinder(nullptr);
  partstest::g_services = nullptr;
  uzofactory::DestroyUZOFactory();
  graph::DestroyGraph();
  surfacefactory::DestroySurfaceFactories();
}

}  // namespace
