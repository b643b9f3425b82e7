// The engine's frame visits only the parts that can have changed. Scripts of random
// settings are run twice, once through the frame and once through the walks over
// every part (what the frame must equal), and every sprite record is compared after
// each frame. Also the number index over its range boundaries, and that an untouched
// part writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "parts/contents/cg_sprite.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "tests/parts/parts_test_support.h"

namespace {

using partsengine::CParts;
using partsengine::CPartsList;
using partstest::PartsTest;

// What a part's frame writes into a record, by sprite number.
using Fields = std::tuple<int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t,
                          std::vector<int32_t>, int32_t>;
using Snapshot = std::map<int32_t, Fields>;

Snapshot Records() {
  Snapshot out;
  const fenno::CSpriteViewState& view = *fenno::GetSpriteEngine()->Manager()->View();
  for (const auto entry : view.current.records) {
    const fenno::CSpriteRecord& r = *entry.second;
    std::vector<int32_t> colors(std::begin(r.Look().addColor), std::end(r.Look().addColor));
    colors.insert(colors.end(), std::begin(r.Look().multiplyColor),
                  std::end(r.Look().multiplyColor));
    out[entry.first] = {
        r.x, r.y, r.z, r.show, r.blendRate, r.drawMethod, r.alphaClipper, colors, r.transformMode};
  }
  return out;
}

enum class Frame {
  kEngine,
  kEveryPart,
  kEngineShownBefore,
  // Three fixed holders' parts drawn ahead of every frame, as GUI views draw theirs:
  // all of them, or only those of holders whose touch mark is set.
  kEngineShownByHolders,
  kEngineShownTouched,
};

partsengine::CSprite* MakeConstruction(const partsengine::SpriteHandleContext& context,
                                       const partsengine::PartsProjection* projection) {
  return new partsengine::CConstructionSprite(context, projection);
}

partsengine::CSprite* MakeLoop(const partsengine::SpriteHandleContext& context,
                               const partsengine::PartsProjection* projection) {
  return new partsengine::CLoopCGSprite(context, projection);
}

class PartsFrameTest : public PartsTest {
 protected:
  // `count` parts drawn from numbers that straddle the index's ranges, driven for
  // `frames` frames by settings drawn from `seed`; the records after every frame.
  // With holders, `between` gets the records after the ahead draws of each frame.
  std::vector<Snapshot> Run(Frame frame, uint32_t seed, int32_t count, int32_t frames,
                            std::vector<Snapshot>* between = nullptr) {
    EXPECT_TRUE(Engine().Init());
    std::mt19937 random(seed);
    std::mt19937 ahead(seed + 1000);
    const auto pick = [&random](int32_t n) {
      return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    };
    const int32_t bases[] = {1, 65500, 1000001000};
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < count; ++i) numbers.push_back(bases[i % 3] + i);
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size(); ++i) {
      CParts& p = Part(numbers[i]);
      p.GetCGSprite(1)->SetCG("a", 0);
      p.SetPos(numbers[i] % 50, numbers[i] % 40);
      // Trees of parts: a parent has a lower number, so no cycle is ever refused.
      if (i > 0 && pick(3) != 0) p.SetParentPartsNumber(numbers[static_cast<size_t>(pick(i))]);
    }
    bool messageWindow = true;
    std::vector<Snapshot> shots;
    // Numbers without part and below 1 among the first holder's.
    std::vector<int32_t> held[3] = {{0, -1, numbers.back() + 1}, {}, {}};
    for (size_t i = 0; i < numbers.size(); ++i) held[i % 3].push_back(numbers[i]);
    partsengine::PartsTouchMark marks[3];
    for (int32_t f = 0; f < frames; ++f) {
      // Some frames set nothing: those are the frames whose walks are left out.
      const int32_t settings = pick(3) == 0 ? 0 : 1 + pick(4);
      for (int32_t s = 0; s < settings; ++s) {
        const int32_t index = pick(count);
        const int32_t number = numbers[static_cast<size_t>(index)];
        CParts& p = Part(number);
        const int32_t lower = index > 0 ? numbers[static_cast<size_t>(pick(index))] : 0;
        switch (pick(16)) {
          case 0:
            p.SetPos(pick(60), pick(40));
            break;
          case 1:
            p.SetZ(pick(5));
            break;
          case 2:
            p.SetAlpha(pick(256));
            break;
          case 3:
            p.SetShow(pick(2) == 0);
            break;
          case 4:
            p.SetParentPartsNumber(pick(2) == 0 ? 0 : lower);
            break;
          case 5:
            p.SetInputState(1 + pick(3));
            break;
          case 6:
            p.SetClickable(pick(2) == 0);
            break;
          case 7:
            p.GetCGSprite(1 + pick(3))->SetCG(pick(3) == 0 ? "" : pick(2) ? "a" : "b", 0);
            break;
          case 8:
            p.SetMessageWindowShowLink(pick(2) == 0);
            break;
          // Links and clippers read other parts, which change without telling them.
          case 9:
            p.SetOnCursorShowLink(pick(2) == 0 ? lower : 0);
            break;
          // A clipper past the parts is made by the walk that reads it.
          case 10:
            p.SetAlphaClipperPartsNumber(pick(3) == 0 ? number + 1 : pick(2) == 0 ? lower : 0);
            break;
          case 11:
            List().ReleaseParts(number);
            break;
          case 12:
            p.SetMotionOffset(pick(4), pick(4));
            break;
          case 13:
            p.SetAddColor(pick(256), 0, pick(256));
            break;
          case 14:
            p.SetMagX(pick(2) == 0 ? 1.0f : 2.0f);
            break;
          case 15:
            p.SetDrawFilter(pick(2));
            break;
        }
      }
      if (pick(8) == 0) messageWindow = !messageWindow;
      if (frame == Frame::kEngineShownBefore) {
        // Some parts drawn ahead of the frame, as a GUI view's; numbers of released
        // parts, of none and below 1 among them.
        // Their own draws: the settings stay those of the frames compared with.
        std::vector<int32_t> shown = {0, -1, numbers.back() + 1};
        for (uint32_t s = ahead() % static_cast<uint32_t>(count + 1); s > 0; --s)
          shown.push_back(numbers[ahead() % numbers.size()]);
        Engine().ShowPartsNow(shown);
      }
      if (frame == Frame::kEngineShownByHolders || frame == Frame::kEngineShownTouched) {
        ShowHolders(frame, ahead, held, marks);
        if (between != nullptr) between->push_back(Records());
      }
      shots.push_back(Step(frame, messageWindow));
    }
    // A holder that goes leaves the list first, as a view does.
    for (size_t h = 0; h < 3; ++h) Engine().DropTouchMark(marks[h], held[h]);
    platform::TakeTranscript();
    ErrorTexts();
    return shots;
  }

  // Every holder's parts drawn ahead. Now and then a holder's last number moves to
  // the next holder, as when a view goes and another takes its numbers: the next
  // holder's mark is made again with it, and the first's is dropped afterwards under
  // its old numbers, the moved one among them.
  static void ShowHolders(Frame frame, std::mt19937& ahead, std::vector<int32_t> (&held)[3],
                          partsengine::PartsTouchMark (&marks)[3]) {
    const bool touched = frame == Frame::kEngineShownTouched;
    const size_t from = ahead() % 3, to = (from + 1) % 3;
    const bool move = ahead() % 6 == 0 && held[from].size() > 1;
    std::vector<int32_t> old = held[from];
    if (move) {
      if (touched) Engine().DropTouchMark(marks[to], held[to]);
      held[to].push_back(held[from].back());
      held[from].pop_back();
    }
    for (size_t h = 0; h < 3; ++h) {
      if (touched) {
        Engine().ShowTouchedPartsNow(marks[h], held[h]);
      } else {
        Engine().ShowPartsNow(held[h]);
      }
    }
    if (move && touched) Engine().DropTouchMark(marks[from], old);
  }

  // One frame; the records after it.
  static Snapshot Step(Frame frame, bool messageWindow) {
    if (frame != Frame::kEveryPart) {
      Engine().Update(16, false, messageWindow);
    } else {
      List().AdvanceTimes(16, false);
      List().UpdateContents(messageWindow);
      List().UpdateShowLinks(messageWindow);
    }
    return Records();
  }

  // `set` before each of `frames` frames, from a new parts list.
  template <typename Set>
  std::vector<Snapshot> Script(Frame frame, int32_t frames, Set set) {
    EXPECT_TRUE(Engine().Init());
    std::vector<Snapshot> shots;
    for (int32_t f = 0; f < frames; ++f) {
      set(f);
      shots.push_back(Step(frame, true));
    }
    return shots;
  }
};

TEST_F(PartsFrameTest, TheFrameWritesWhatAWalkOverEveryPartWrites) {
  // Part counts about the 64 parts of one word of marks.
  for (const int32_t count : {1, 3, 63, 64, 65, 130}) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
      const std::vector<Snapshot> expected = Run(Frame::kEveryPart, seed, count, 40);
      const std::vector<Snapshot> got = Run(Frame::kEngine, seed, count, 40);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t f = 0; f < got.size(); ++f) {
        ASSERT_EQ(got[f], expected[f]) << count << " parts, seed " << seed << ", frame " << f;
      }
    }
  }
}

// Parts drawn ahead of the frame leave the frame as it would have been.
TEST_F(PartsFrameTest, PartsShownBeforeTheFrameLeaveItsRecordsAsTheyWouldBe) {
  for (const int32_t count : {1, 3, 65}) {
    for (const uint32_t seed : {4u, 5u, 6u}) {
      const std::vector<Snapshot> expected = Run(Frame::kEngine, seed, count, 40);
      const std::vector<Snapshot> got = Run(Frame::kEngineShownBefore, seed, count, 40);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t f = 0; f < got.size(); ++f) {
        ASSERT_EQ(got[f], expected[f]) << count << " parts, seed " << seed << ", frame " << f;
      }
    }
  }
}

// Drawing a holder's parts only when something was set on one of them since its last
// draw writes what drawing them all writes, before each frame and after it: parts
// released and made again, numbers handed to another holder, parts reading others.
TEST_F(PartsFrameTest, HoldersDrawnOnlyWhenTouchedWriteWhatDrawingThemAllWrites) {
  for (const int32_t count : {1, 3, 65}) {
    for (const uint32_t seed : {7u, 8u, 9u}) {
      std::vector<Snapshot> allBetween, touchedBetween;
      const std::vector<Snapshot> all =
          Run(Frame::kEngineShownByHolders, seed, count, 40, &allBetween);
      const std::vector<Snapshot> touched =
          Run(Frame::kEngineShownTouched, seed, count, 40, &touchedBetween);
      ASSERT_EQ(touched.size(), all.size());
      ASSERT_EQ(touchedBetween.size(), allBetween.size());
      for (size_t f = 0; f < all.size(); ++f) {
        ASSERT_EQ(touchedBetween[f], allBetween[f])
            << count << " parts, seed " << seed << ", before frame " << f;
        ASSERT_EQ(touched[f], all[f]) << count << " parts, seed " << seed << ", frame " << f;
      }
    }
  }
}

// A holder's mark follows the engine's list and its numbers, not the parts: a part
// made again under a number sets it, a new list takes the holder anew, and a part
// that left the list, or a holder that went, is no longer tied to the other.
TEST_F(PartsFrameTest, AHolderFollowsItsNumbersAndTheEnginesList) {
  auto mark = std::make_unique<partsengine::PartsTouchMark>();
  const std::vector<int32_t> held = {5, 6};
  // Read without handing the content out, which would set the mark.
  const auto record = [] {
    return fenno::FindSprite(List().FindParts(5)->PeekContent(1)->GetSpriteNumber(),
                             View().current);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Part(5).GetCGSprite(1)->SetCG("a", 0);
    Part(5).SetPos(3, 4);
    Engine().ShowTouchedPartsNow(*mark, held);
    EXPECT_TRUE(mark->registered);
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(std::tuple(record()->x, record()->y), std::tuple(3, 4));
    Engine().Update(16, false, true);
    // Made again with the same values: its new sprite is placed by the holder.
    List().ReleaseParts(5);
    Part(5).GetCGSprite(1)->SetCG("b", 0);
    Part(5).SetPos(3, 4);
    Engine().ShowTouchedPartsNow(*mark, held);
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(std::tuple(record()->x, record()->y, record()->show), std::tuple(3, 4, true));
    // And what is set on it later.
    Engine().Update(16, false, true);
    Part(5).SetPos(8, 9);
    Engine().ShowTouchedPartsNow(*mark, held);
    EXPECT_EQ(std::tuple(record()->x, record()->y), std::tuple(8, 9));
    // The old list may live on, held elsewhere.
    CPartsList* old = &List();
    old->AddRef();
    ASSERT_TRUE(Engine().Init());
    EXPECT_TRUE(mark->touched);
    EXPECT_FALSE(mark->registered);
    old->Release();
  }
  // A part kept past its release, and one under the numbers of a holder that went:
  // setting them reaches no mark (AddressSanitizer sees a write to one that went).
  Part(6).GetCGSprite(1)->SetCG("a", 0);
  Engine().ShowTouchedPartsNow(*mark, held);
  CParts& kept = Part(5);
  kept.AddRef();
  List().ReleaseParts(5);
  Engine().ShowTouchedPartsNow(*mark, held);
  Engine().DropTouchMark(*mark, held);
  EXPECT_FALSE(mark->registered);
  mark.reset();
  kept.SetPos(1, 1);
  kept.Release();
  Part(6).SetPos(2, 2);
  Engine().Update(16, false, true);
  EXPECT_TRUE(ErrorTexts().empty());
}

// A part written whole ahead of the frame is not written again by it unless
// something is set on it first; a part whose descendants read its changed flag, or
// that reads another part or the message window, is written by the frame as before.
TEST_F(PartsFrameTest, TheFrameAfterADrawAheadLeavesWhatItWrote) {
  const struct {
    const char* name;
    std::function<void()> setUp;
    bool frameWrites;
  } kCases[] = {
      {"plain", [] {}, false},
      {"with a child", [] { Part(2).SetParentPartsNumber(1); }, true},
      {"with a parent", [] { Part(1).SetParentPartsNumber(2); }, true},
      {"linked to the message window", [] { Part(1).SetMessageWindowShowLink(true); }, true},
      {"with an alpha clipper", [] { Part(1).SetAlphaClipperPartsNumber(2); }, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Engine().Init());
    Part(1).GetCGSprite(1)->SetCG("a", 0);
    Part(2).GetCGSprite(1)->SetCG("b", 0);
    c.setUp();
    Engine().Update(16, false, true);
    Engine().Update(16, false, true);
    Part(1).SetPos(5, 6);
    Engine().ShowPartsNow(std::vector<int32_t>{1});
    fenno::CSpriteRecord* record = Record(1);
    ASSERT_NE(record, nullptr);
    const int32_t x = record->x;
    // Written behind the part's back: only a write of the frame puts it back.
    record->x = 99;
    Engine().Update(16, false, true);
    EXPECT_EQ(record->x, c.frameWrites ? x : 99);
    // Something set after the draw ahead is written by the frame.
    Part(1).SetPos(7, 6);
    Engine().ShowPartsNow(std::vector<int32_t>{1});
    const int32_t z = record->z;
    Part(1).SetZ(4);
    ASSERT_NE(Part(1).GetAbsoluteZ(), z);
    record->x = 99;
    Engine().Update(16, false, true);
    EXPECT_EQ(record->x, x + 2);
    EXPECT_EQ(record->z, Part(1).GetAbsoluteZ());
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

// A show link fades with the frames only: drawn ahead of each frame, the linked part
// neither starts nor steps its fade early, and is not hidden in between.
TEST_F(PartsFrameTest, AShowLinkDrawnAheadFadesWithTheFramesOnly) {
  std::vector<Snapshot> between;
  const auto set = [&between](bool ahead) {
    return [ahead, &between](int32_t f) {
      if (f == 0) {
        Part(1).GetCGSprite(1)->SetCG("a", 0);
        Part(1).GetCGSprite(2)->SetCG("b", 0);
        Part(2).GetCGSprite(1)->SetCG("b", 0);
        Part(2).SetOnCursorShowLink(1);
      }
      if (f == 2) Part(1).SetInputState(2);
      if (f == 9) Part(1).SetInputState(1);
      if (!ahead) return;
      Engine().ShowPartsNow(std::vector<int32_t>{1, 2});
      between.push_back(Records());
    };
  };
  const std::vector<Snapshot> expected = Script(Frame::kEngine, 16, set(false));
  const std::vector<Snapshot> got = Script(Frame::kEngine, 16, set(true));
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_EQ(between.size(), got.size());
  for (size_t f = 0; f < got.size(); ++f) {
    EXPECT_EQ(got[f], expected[f]) << "frame " << f;
    // With nothing set, what is drawn ahead is what the last frame drew.
    if (f > 0 && f != 2 && f != 9) {
      EXPECT_EQ(between[f], got[f - 1]) << "before frame " << f;
    }
  }
  EXPECT_NE(expected[3], expected[4]) << "the fade runs";
}

// Drawn ahead, a part's sprite stands where the part is at once, whether the part
// or only its content changed; its descendants, not named, follow at the next frame,
// which still sees the part changed.
TEST_F(PartsFrameTest, APartDrawnAheadStandsInPlaceAndItsChildFollowsAtTheFrame) {
  Part(1).GetCGSprite(1)->SetCG("a", 0);
  Part(2).GetCGSprite(1)->SetCG("b", 0);
  Part(2).SetParentPartsNumber(1);
  Part(2).SetPos(5, 5);
  Engine().Update(16, false, true);
  fenno::CSpriteRecord* child = Record(2);
  ASSERT_NE(child, nullptr);
  Part(1).SetPos(20, 10);
  Part(1).SetZ(3);
  // A new sprite of a rebuilt content, at a fresh record's place.
  Part(1).GetCGSprite(1)->SetCG("b", 0);
  Engine().ShowPartsNow(std::vector<int32_t>{1, 0, -5, 77});
  fenno::CSpriteRecord* parent = Record(1);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(std::tuple(parent->x, parent->y, parent->z, parent->show), std::tuple(20, 10, 3, true));
  EXPECT_EQ(std::tuple(child->x, child->y), std::tuple(5, 5));
  EXPECT_FALSE(List().IsExistParts(77)) << "no part is made";
  Engine().Update(16, false, true);
  EXPECT_EQ(std::tuple(child->x, child->y, child->z), std::tuple(25, 15, 4));

  // Only the content replayed into a fresh sprite; then nothing new at all.
  auto* built = static_cast<partsengine::CConstructionSprite*>(
      Part(3).GetContentOfKind(1, partsengine::kContentConstruction, &MakeConstruction));
  built->AddCreate(4, 4);
  ASSERT_TRUE(built->Build());
  Part(3).SetPos(30, 20);
  Engine().Update(16, false, true);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(built->Build());
    Engine().ShowPartsNow(std::vector<int32_t>{3});
    fenno::CSpriteRecord* record = Record(3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::tuple(record->x, record->y, record->show), std::tuple(30, 20, true));
    Engine().Update(16, false, true);
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

// The last frame's message-window flag decides a linked part's show.
TEST_F(PartsFrameTest, APartDrawnAheadIsShownAsTheLastFrameShowedIt) {
  Part(1).GetCGSprite(1)->SetCG("a", 0);
  Part(1).SetMessageWindowShowLink(true);
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window);
    Engine().Update(16, false, window);
    Part(1).SetPos(window ? 7 : 3, 1);
    Engine().ShowPartsNow(std::vector<int32_t>{1});
    EXPECT_EQ(Record(1)->show, window);
    EXPECT_EQ(Record(1)->x, window ? 7 : 3);
  }
}

TEST_F(PartsFrameTest, PartsReadingOtherPartsFollowThemWithNothingSetOnThem) {
  const auto set = [](int32_t f) {
    switch (f) {
      case 0:
        for (int32_t n = 1; n <= 3; ++n) Part(n).GetCGSprite(1)->SetCG("a", 0);
        Part(1).GetCGSprite(2)->SetCG("b", 0);
        Part(2).SetOnCursorShowLink(1);
        Part(3).SetAlphaClipperPartsNumber(4);
        break;
      // The linked part's fade runs over the quiet frames after.
      case 2:
        Part(1).SetInputState(2);
        break;
      // The clipper gets its first sprite: no sprite leaves the table.
      case 4:
        Part(4).GetCGSprite(1)->SetCG("b", 0);
        break;
      // A content with a clock: its frames take turns with nothing set.
      case 6: {
        auto* loop = static_cast<partsengine::CLoopCGSprite*>(
            Part(5).GetContentOfKind(1, partsengine::kContentLoopCG, &MakeLoop));
        ASSERT_TRUE(loop->SetLoopCG("a", 0, 2, 40));
        break;
      }
      case 12:
        Part(1).SetInputState(1);
        break;
    }
  };
  const std::vector<Snapshot> expected = Script(Frame::kEveryPart, 20, set);
  const std::vector<Snapshot> got = Script(Frame::kEngine, 20, set);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t f = 0; f < got.size(); ++f) EXPECT_EQ(got[f], expected[f]) << "frame " << f;
  // The fade and the clock were seen running in frames with nothing set.
  const auto moved = [&expected](size_t from, size_t to) {
    for (size_t f = from; f < to; ++f) {
      if (expected[f] != expected[f + 1]) return true;
    }
    return false;
  };
  EXPECT_TRUE(moved(3, 4));
  EXPECT_TRUE(moved(7, 11));
}

TEST_F(PartsFrameTest, AnUntouchedPartWritesNothingUntilSomethingIsSetOnIt) {
  Part(1).GetCGSprite(1)->SetCG("a", 0);
  Part(2).GetCGSprite(1)->SetCG("b", 0);
  Part(2).SetParentPartsNumber(1);
  fenno::CSpriteRecord* child = Record(2);  // hands out the content: visited once more
  ASSERT_NE(child, nullptr);
  Engine().Update(16, false, true);
  ASSERT_TRUE(child->show);
  // Written behind the parts' back: the quiet frames leave it.
  child->show = false;
  child->x = 99;
  Engine().Update(16, false, true);
  Engine().Update(16, false, true);
  EXPECT_FALSE(child->show);
  EXPECT_EQ(child->x, 99);
  // A change on the parent reaches the child.
  Part(1).SetPos(3, 4);
  Engine().Update(16, false, true);
  EXPECT_TRUE(child->show);
  EXPECT_EQ(child->x, 3);
  // So does a change of the message window flag, with nothing set.
  child->show = false;
  Engine().Update(16, false, false);
  EXPECT_TRUE(child->show);
  // A sprite taken away behind the part's back comes back at the next frame, as the
  // part's show flag is written into a new record.
  const int32_t sprite = child->number;
  ASSERT_TRUE(fenno::DeleteSprite(sprite, View()));
  Engine().Update(16, false, false);
  EXPECT_NE(fenno::FindSprite(sprite, View().current), nullptr);
}

TEST_F(PartsFrameTest, NumbersAreFoundAcrossTheIndexRanges) {
  using Index = partsengine::PartsIndex;
  const int32_t first = static_cast<int32_t>(Index::kDirectFirst);
  const int32_t direct = static_cast<int32_t>(Index::kDirectMinimum);
  const int32_t limit = static_cast<int32_t>(Index::kDirectLimit);
  // Near the ends of the direct range as it first stands, as it doubles up to the
  // reach every index has, past that, past its limit, the system ranges and the end
  // of int32.
  const std::vector<int32_t> numbers = {1,
                                        2,
                                        first - 1,
                                        first,
                                        first + 1,
                                        direct - 1,
                                        direct,
                                        direct + 1,
                                        2 * direct,
                                        limit - 1,
                                        limit,
                                        limit + 1,
                                        CPartsList::kSavedSystemBase,
                                        CPartsList::kUnsavedSystemBase,
                                        INT32_MAX};
  std::set<int32_t> model;
  std::map<int32_t, CParts*> made;
  std::mt19937 random(7);
  for (int32_t round = 0; round < 400; ++round) {
    const int32_t number = numbers[random() % numbers.size()];
    if (random() % 3 == 0) {
      List().ReleaseParts(number);
      model.erase(number);
      made.erase(number);
    } else {
      CParts* p = List().GetParts(number);
      ASSERT_NE(p, nullptr);
      if (model.insert(number).second) {
        made[number] = p;
      } else {
        ASSERT_EQ(p, made[number]) << number;
      }
      ASSERT_EQ(p->Number(), number);
    }
    for (const int32_t n : numbers) ASSERT_EQ(List().IsExistParts(n), model.contains(n)) << n;
  }
  std::vector<int32_t> walked;
  List().GetPartsNumbers(walked);
  EXPECT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
  // Many small numbers grow the direct range over numbers found through the map.
  for (int32_t n = 1; n <= 3 * direct; n += 7) List().GetParts(n);
  for (const int32_t n : numbers) {
    EXPECT_EQ(List().IsExistParts(n), model.contains(n) || (n <= 3 * direct && (n - 1) % 7 == 0))
        << n;
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

}  // namespace
