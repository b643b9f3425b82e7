// The gauge contents (a CG cut to value / maximum) and the looping CG content, on
// the sprite engine's records.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/parts_engine_library.h"
#include "tests/parts/parts_test_support.h"

namespace {

using partsengine::CGaugeSprite;
using partsengine::CHGaugeSprite;
using partsengine::CLoopCGSprite;
using partsengine::CVGaugeSprite;

class GaugeTest : public partstest::PartsTest {
 protected:
  // The fixture's archive again with "h" 200 x 4, "v" 4 x 100 and frames "f0".."f2"
  // of 3 x 3 told apart by their blue.
  void SetUp() override {
    // The base SetUp has to come first: it provides the services and the first archive, which is
    // then overwritten under the same name.
    PartsTest::SetUp();
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto archive =
        tools::WriteUZO({{"a.qnt", tools::WriteQNT(partstest::Picture(5, 7), withAlpha)},
                         {"h.qnt", tools::WriteQNT(partstest::Picture(200, 4), withAlpha)},
                         {"v.qnt", tools::WriteQNT(partstest::Picture(4, 100), withAlpha)},
                         {"f0.qnt", tools::WriteQNT(partstest::Picture(3, 3, 10), withAlpha)},
                         {"f1.qnt", tools::WriteQNT(partstest::Picture(3, 3, 11), withAlpha)},
                         {"f2.qnt", tools::WriteQNT(partstest::Picture(3, 3, 12), withAlpha)}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
    // The archive is opened once per factory: both made again over the new file.
    cgmanager::DestroyCGManager();
    // The manager is destroyed before the factory and made again after it. The new archive must be
    // on disk and the path cache cleared before this point.
    uzofactory::DestroyUZOFactory();
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&services_));
    ASSERT_TRUE(cgmanager::CreateCGManager());
    ASSERT_TRUE(cgmanager::GetCGManager()->Init(&services_, graph::GetGraph(), Factory()));
  }
  void TearDown() override {
    // The contents are released before the base takes down the engine that holds their sprites.
    for (partsengine::CSprite* c : made_) c->Release();
    PartsTest::TearDown();
  }
  // The fixture keeps the reference in made_ and releases it in TearDown, so a test may use the
  // result to its end but must not release it.
  template <typename T>
  T& Make() {
    auto* made = new T(Context(), &projection_);
    made_.push_back(made);
    return *made;
  }
  partsengine::SpriteHandleContext Context() { return {&base_, &factory_, &graph_}; }
  // What a sprite's record holds; all zero (and a failure) without one.
  struct Seen {
    // A copy of the values, so a test can keep it while a later Build changes the record.
    int32_t x = 0, y = 0;
    fenno::SpriteRect surfaceArea{};
    bool show = false;
    int32_t transformMode = 0;
  };
  static Seen RecordOf(int32_t sprite) {
    const fenno::CSpriteRecord* record = fenno::FindSprite(sprite, View().current);
    EXPECT_NE(record, nullptr) << sprite;
    // EXPECT does not stop the function, so a missing record has to return here before it is read.
    if (record == nullptr) return {};
    return {record->x, record->y, record->Look().surfaceArea, record->show, record->transformMode};
  }

  int32_t base_ = 8000;
  ISurfaceFactory* factory_ = Factory();
  IGraph* graph_ = graph::GetGraph();
  partsengine::PartsProjection projection_ = partsengine::MakePartsProjection(64, 48);
  std::vector<partsengine::CSprite*> made_;
};

TEST_F(GaugeTest, HorizontalGaugesCutTheirLeftPart) {
  struct Case {
    // The cut is the width of 200 times value / maximum, truncated: 1 / 3 gives 66. It is held
    // between 0 and the full width, and a maximum of 0 or less gives 0 instead of a division.
    float value, maximum;
    int32_t cut;
  };
  const Case cases[] = {{50, 200, 50}, {250, 200, 200}, {-3, 200, 0}, {200, 200, 200},
                        {1, 3, 66},    {10, 0, 0},      {10, -5, 0},  {0, 0, 0}};
  CHGaugeSprite& gauge = Make<CHGaugeSprite>();
  ASSERT_TRUE(gauge.SetCG("h"));
  for (const Case& c : cases) {
    gauge.SetRate(c.value, c.maximum);
    gauge.Build(10, 20, 0, 1, 1, 0, 0, 0);
    const Seen r = RecordOf(gauge.GetSpriteNumber());
    EXPECT_EQ(r.surfaceArea.w, c.cut) << c.value << " / " << c.maximum;
    EXPECT_EQ(r.surfaceArea.h, 4);
    EXPECT_EQ(r.x, 10);
  }
  // Centred on the full width, so a half gauge grows right from a fixed left edge.
  gauge.SetRate(100, 200);
  // Mode 5 puts the left edge at 300 - 200 / 2 = 200. Centring the visible 100 pixels would give
  // 250, and the edge would wander as the value changes.
  gauge.Build(300, 20, 5, 1, 1, 0, 0, 0);
  EXPECT_EQ(RecordOf(gauge.GetSpriteNumber()).x, 200);
  EXPECT_EQ(gauge.GetOriginX(300, 20, 5, 1, 1, 0, 0, 0), 200);
  // A maximum of 0 shows nothing in the corners either.
  gauge.SetRate(5, 0);
  // A last argument other than 0 switches the record to four corners. The next Build with 0 must
  // switch it back, so no state of the turned gauge may remain.
  gauge.Build(0, 0, 0, 1, 1, 0, 0, 45);
  const Seen turned = RecordOf(gauge.GetSpriteNumber());
  EXPECT_EQ(turned.transformMode, fenno::kTransformQuad);
  gauge.Build(0, 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(RecordOf(gauge.GetSpriteNumber()).transformMode, fenno::kTransformRect);
}

TEST_F(GaugeTest, VerticalGaugesKeepTheirBottomRowsInPlace) {
  CVGaugeSprite& gauge = Make<CVGaugeSprite>();
  ASSERT_TRUE(gauge.SetCG("v"));
  gauge.SetRate(30, 100);
  gauge.Build(5, 10, 0, 1, 1, 0, 0, 0);
  // Of 100 rows the lower 30 stay, so the cut starts at row 70. The sprite moves down by the same
  // 70, which leaves those rows where the full image would have them.
  const Seen r = RecordOf(gauge.GetSpriteNumber());
  EXPECT_EQ(
      (std::vector<int32_t>{r.surfaceArea.x, r.surfaceArea.y, r.surfaceArea.w, r.surfaceArea.h}),
      (std::vector<int32_t>{0, 70, 4, 30}));
  EXPECT_EQ(r.y, 10 + 70);
  EXPECT_EQ(gauge.GetType(), partsengine::kContentVGauge);
  gauge.SetRate(30, -1);
  gauge.Build(5, 10, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(RecordOf(gauge.GetSpriteNumber()).surfaceArea.h, 0);
}

TEST_F(GaugeTest, GaugeSettersCompareAndSavedGaugesLoad) {
  CHGaugeSprite& gauge = Make<CHGaugeSprite>();
  EXPECT_TRUE(gauge.SetCG("h"));
  // Clears the mark left by the first SetCG, so that the setters below are judged alone.
  gauge.ClearChanged();
  EXPECT_TRUE(gauge.SetCG("h"));
  // These are the values a new gauge already has, as is the empty area below, so neither call may
  // mark it as changed.
  gauge.SetRate(100, 100);
  gauge.SetSurfaceArea(0, 0, 0, 0);
  EXPECT_FALSE(gauge.IsChanged());
  // A name that cannot be found leaves the gauge with the CG it had.
  EXPECT_FALSE(gauge.SetCG("missing"));
  EXPECT_EQ(gauge.CGName(), "h");
  gauge.SetSurfaceArea(-1, 2, 30, 4);  // stored as given
  gauge.SetRate(7, 9);
  EXPECT_TRUE(gauge.IsChanged());
  fileimage::CFileImageMaker maker;
  ASSERT_TRUE(gauge.Save(maker));
  // Loads the horizontal gauge's bytes into a vertical one: both kinds share one layout, and the
  // bytes do not tell them apart.
  CVGaugeSprite& back = Make<CVGaugeSprite>();
  auto cursor = common::FileImageCursor::Over(maker.bytes);
  ASSERT_TRUE(back.Load(cursor));
  EXPECT_EQ(back.CGName(), "h");
  EXPECT_EQ(back.Value(), 7);
  EXPECT_EQ(back.Maximum(), 9);
  EXPECT_EQ(back.Area(), (partsengine::SurfaceArea{-1, 2, 30, 4}));
  // Tries every shorter length, from no bytes to one missing, so a cut inside any field has to
  // fail the load.
  for (size_t cut = 0; cut < maker.bytes.size(); ++cut) {
    auto shortCursor = common::FileImageCursor::Over(maker.bytes.data(), cut);
    EXPECT_FALSE(Make<CHGaugeSprite>().Load(shortCursor)) << cut;
  }
  // A CG gone since the save fails the load after the area is set.
  fileimage::CFileImageMaker gone;
  // Written by hand in the saved order: name, value, maximum, then the four numbers of the area.
  gone.WriteCString("gone");
  gone.WriteFloat(1);
  gone.WriteFloat(2);
  for (int32_t v : {1, 2, 3, 4}) gone.WriteInt32(v);
  CHGaugeSprite& failed = Make<CHGaugeSprite>();
  auto goneCursor = common::FileImageCursor::Over(gone.bytes);
  EXPECT_FALSE(failed.Load(goneCursor));
  EXPECT_EQ(failed.Area(), (partsengine::SurfaceArea{1, 2, 3, 4}));
}

TEST_F(GaugeTest, LoopFramesMoveWithTheCarriedRemainder) {
  CLoopCGSprite& loop = Make<CLoopCGSprite>();
  ASSERT_TRUE(loop.SetLoopCG("f%d", 0, 3, 100));
  EXPECT_FALSE(loop.SingleSprite());
  ASSERT_EQ(loop.HandleCount(), 3);
  std::vector<int> movedAt;
  for (int update = 1; update <= 11; ++update) {
    const int32_t before = loop.CurrentIndex();
    loop.UpdateTime(30);
    if (loop.CurrentIndex() != before) movedAt.push_back(update);
  }
  // The first update after a set counts for nothing. Updates 2 to 5 add up to 120, which moves one
  // frame and keeps 20. Three more make 110 and keep 10, and the next three make exactly 100,
  // which is enough to move.
  EXPECT_EQ(movedAt, (std::vector<int>{5, 8, 11}));
  EXPECT_EQ(loop.CurrentIndex(), 0);  // three moves round three frames
  // One update may move several frames: 250 ms are two moves, with 50 left over.
  loop.UpdateTime(250);
  EXPECT_EQ(loop.CurrentIndex(), 2);
  // The current frame alone is shown.
  loop.SetShow(true);
  std::vector<int32_t> numbers;
  loop.CollectSpriteNumbers(numbers);
  ASSERT_EQ(numbers.size(), 3u);
  // Every frame has a sprite of its own, so a move changes which one is shown and not the picture
  // inside a sprite.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(RecordOf(numbers[i]).show, i == 2) << i;
  EXPECT_EQ(loop.GetSpriteNumber(), numbers[2]);
  // The same values again do not restart; a restart holds the frame one update.
  ASSERT_TRUE(loop.SetLoopCG("f%d", 0, 3, 100));
  EXPECT_EQ(loop.CurrentIndex(), 2);
  loop.RestartAnimation();
  // The whole 1000 ms are dropped. Counted, they would be ten moves and lead from 2 to 0.
  loop.UpdateTime(1000);
  EXPECT_EQ(loop.CurrentIndex(), 2);
  loop.UpdateTime(100);
  EXPECT_EQ(loop.CurrentIndex(), 0);
}

TEST_F(GaugeTest, LoopFramesThatCannotBeSetAndSavedLoops) {
  CLoopCGSprite& loop = Make<CLoopCGSprite>();
  // The second number is the first index and the third the count, so this asks for f1, f2 and f3.
  EXPECT_FALSE(loop.SetLoopCG("f%d", 1, 3, 50));     // f3 is missing
  EXPECT_EQ(loop.HandleCount(), 2);                  // the frames made before it stay
  EXPECT_FALSE(loop.SetLoopCG("f0", 0, 70000, 50));  // one CG named 70000 times
  // The refused call made no frames and removed none: these are the two left by the call before.
  EXPECT_EQ(loop.HandleCount(), 2);
  ASSERT_TRUE(loop.SetLoopCG("f%d", 0, 2, 40));
  loop.SetSurfaceArea(1, 1, -2, 2);
  loop.Build(4, 6, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(RecordOf(loop.GetSpriteNumber()).x, 4);
  // The width is that of the picture; the area's negative width is stored but does not enter here.
  EXPECT_EQ(loop.GetWidth(), 3);
  fileimage::CFileImageMaker maker;
  ASSERT_TRUE(loop.Save(maker));
  CLoopCGSprite& back = Make<CLoopCGSprite>();
  auto cursor = common::FileImageCursor::Over(maker.bytes);
  ASSERT_TRUE(back.Load(cursor));
  EXPECT_EQ(back.HandleCount(), 2);
  fileimage::CFileImageMaker again;
  back.Save(again);
  // Saving the loaded copy must give the same bytes, which also covers saved values that are not
  // compared one by one.
  EXPECT_EQ(again.bytes, maker.bytes);
  for (size_t cut = 0; cut < maker.bytes.size(); ++cut) {
    auto shortCursor = common::FileImageCursor::Over(maker.bytes.data(), cut);
    EXPECT_FALSE(Make<CLoopCGSprite>().Load(shortCursor)) << cut;
  }
}

}  // namespace

namespace {

// The script functions make the state a gauge or a looping CG and set it.
TEST_F(GaugeTest, ScriptFunctionsSetGaugesAndLoops) {
  common::CStringWrapper h("h"), v("v"), missing("missing"), frames("f%d");
  // A text argument is the address of its wrapper, so the wrappers must live until the calls are
  // done.
  const auto text = [](IString& s) { return reinterpret_cast<uintptr_t>(&s); };
  // A float travels as its 32 bits in the low half of the word, not as a converted number.
  const auto real = [](float f) { return static_cast<uintptr_t>(std::bit_cast<uint32_t>(f)); };
  // Cast through 32 unsigned bits, so on a 64-bit word the upper half is 0 and not filled with
  // ones.
  const uintptr_t minusOne = static_cast<uint32_t>(-1);
  const struct {
    uint32_t number;
    // The first word is the part's number and the last its state, counted from 1. A text word of 0
    // makes the call return 0.
    std::vector<uintptr_t> words;
    int32_t result;
  } kCalls[] = {
      {29, {1, text(h), 1}, 1},  // SetHGaugeCG
      {29, {1, text(missing), 1}, 0},
      {29, {1, 0, 1}, 0},
      {30, {1, real(50), real(200), 1}, 1},  // SetHGaugeRate
      {33, {1, minusOne, 0, 0, 0, 1}, 1},    // SetHGaugeSurfaceArea, stored as given
      {31, {2, text(v), 2}, 1},              // SetVGaugeCG
      {32, {2, real(30), real(100), 2}, 1},
      {34, {2, 0, 0, 4, 100, 2}, 1},
      {9, {3, text(frames), 0, 3, 100, 1}, 1},  // SetLoopCG
      {9, {3, text(frames), 1, 3, 100, 1}, 0},  // f3 is missing
      {10, {3, 1, 1, minusOne, 2, 1}, 1},       // SetLoopCGSurfaceArea
      {30, {1, real(1), real(2), 4}, 0},        // no state 4
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(testing::Message() << c.number << " " << c.words[0]);
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < c.words.size(); ++i) block.words[i] = c.words[i];
    // Filled with a value no call returns, so a function that leaves its result unset is noticed.
    uintptr_t result = 0xA5A5;
    // The dispatcher reports that it knows the function. Whether the call itself worked is in
    // result, so rows that expect 0 pass here too.
    ASSERT_TRUE(partsengine::DispatchPartsEngine(c.number, &block, &result));
    EXPECT_EQ(static_cast<int32_t>(result), c.result);
  }
  auto& horizontal = *static_cast<CGaugeSprite*>(Part(1).GetContent(1));
  EXPECT_EQ(horizontal.GetType(), partsengine::kContentHGauge);
  EXPECT_EQ(horizontal.Value(), 50);
  EXPECT_EQ(horizontal.Maximum(), 200);
  EXPECT_EQ(horizontal.Area(), (partsengine::SurfaceArea{-1, 0, 0, 0}));
  auto& vertical = *static_cast<CGaugeSprite*>(Part(2).GetContent(2));
  EXPECT_EQ(vertical.GetType(), partsengine::kContentVGauge);
  EXPECT_EQ(vertical.CGName(), "v");
  vertical.Build(0, 0, 0, 1, 1, 0, 0, 0);
  // Rate 30 of 100 and the area 4 x 100 came from separate calls and work together here: 100 - 30
  // = 70.
  EXPECT_EQ(RecordOf(vertical.GetSpriteNumber()).surfaceArea.y, 70);
  // The later call with the missing f3 failed, yet the state keeps its looping content.
  EXPECT_EQ(Part(3).GetContent(1)->GetType(), partsengine::kContentLoopCG);
}

}  // namespace
