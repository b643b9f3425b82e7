// The parts state image "GES": its bytes for small scenes written by hand, a scene of
// every content kind saved, loaded into a fresh engine and saved again, damaged
// images that leave the scene exactly as it was, and the script array the rows
// 170 to 172 pack it into.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/compression.h"
#include "common/messages.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/detection_sprite.h"
#include "parts/contents/flash_sprite.h"
#include "parts/contents/flat_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/message_texts.h"
#include "parts/parts_engine_library.h"
#include "parts/parts_engine_library_internal.h"
#include "tests/graphics/surface_support.h"
#include "tests/parts/parts_test_support.h"
#include "tests/parts/text_test_support.h"
#include "tools/writers/flat_writer.h"
#include "tools/writers/swf_writer.h"
#include "tools/writers/yip_writer.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace parts_state_image_test {
namespace {

using namespace partsengine;
using Bytes = std::vector<uint8_t>;

// Little-endian words, as the image holds its int32 fields.
Bytes Words(std::initializer_list<int32_t> words) {
  Bytes out;
  out.reserve(words.size() * 4);
  for (const int32_t word : words) {
    const auto u = static_cast<uint32_t>(word);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(u >> shift));
  }
  return out;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
void PutWord(Bytes& image, size_t at, int32_t word) {
  const Bytes bytes = Words({word});
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// 550 x 400; a 2 x 2 bitmap shape at depth 1, then two more frames.
Bytes Movie() {
  const Bytes raw = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12};
  tools::SwfPlacement place;
  place.character = 2;
  place.matrix = tools::SwfMatrixFields{};
  const Bytes tags = Join({tools::SwfDefineBitsLossless(1, 5, 2, 2, raw, true),
                           tools::SwfDefineShape(2, {0, 40, 0, 40}, {{0x41, 1, 0, 0, 0}}),
                           tools::SwfPlaceObject2(place), tools::SwfShowFrame(),
                           tools::SwfShowFrame(), tools::SwfShowFrame(), tools::SwfEnd()});
  return tools::WriteSwf({}, tags, false);
}

// A 20 x 16 document showing a 6 x 4 image over ten frames, moving right.
Bytes Animation() {
  tools::FlatDocument document;
  document.header = {30, partstest::kViewW, partstest::kViewH, 100.0f, 64.0f, 20, 16};
  tools::FlatLayer layer;
  layer.item = "img";
  for (int32_t i = 0; i < 10; ++i) layer.graphicKeys.push_back({.x = i});
  document.main = tools::FlatTimeLine{{layer}, {}};
  tools::ImagePixels pixels{6, 4, Bytes(6 * 4 * 4, 0xC0)};
  document.library = std::vector<tools::FlatEntry>{{"img", 2, tools::WriteQNT(pixels), {}}};
  return tools::WriteFlat(document);
}

IDecompressor* Decompressor() {
  static IDecompressor* decompressor = selk::CreateDecompressor();
  return decompressor;
}

// A state's content of the kind, made by the kind factory with the engine's services.
template <int32_t Kind>
CSprite* MakeKind(const SpriteHandleContext& context, const PartsProjection* projection) {
  CPartsEngine& engine = *GetPartsEngine();
  return MakeContentOfKind(
      Kind, context, projection,
      {&engine.SoundPool(), swf::CurrentFlashEngine(), Decompressor(), &engine.FlatEngine()});
}

// A one-dimensional int array as CALLHLL hands it to a library.
class IntArray final : public IVMArray2 {
 public:
  int32_t GetType() override { return 10; }
  const char* GetStructName() override { return nullptr; }
  int32_t GetNumof() override { return static_cast<int32_t>(values.size()); }
  int32_t GetRank() override { return values.empty() ? -1 : 1; }
  void* GetAt(int32_t index) override {
    return index >= 0 && index < GetNumof() ? &values[static_cast<size_t>(index)] : nullptr;
  }
  bool SetAt(int32_t index, const void* value) override {
    void* at = GetAt(index);
    if (at != nullptr) std::memcpy(at, value, 4);
    return at != nullptr;
  }
  bool Alloc(const int32_t* sizes, int32_t count) override {
    ++allocations;
    values.assign(count == 1 && sizes[0] > 0 ? static_cast<size_t>(sizes[0]) : 0, 0);
    return count == 1;
  }
  bool Realloc(const int32_t* sizes, int32_t count) override { return Alloc(sizes, count); }
  bool Free() override {
    values.clear();
    return true;
  }
  IMemory* Save() override { return nullptr; }
  bool Load(const void*, int32_t) override { return false; }

  std::vector<int32_t> values;
  int allocations = 0;
};

class StateImageTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    SetTextGlyphSource(&glyphs_);
  }
  void TearDown() override {
    SetTextGlyphSource(nullptr);
    PartsTest::TearDown();
  }

  // A new engine, started as the shell starts it (one input layer).
  static void Restart() {
    ASSERT_TRUE(CreatePartsEngine());
    ASSERT_TRUE(Engine().Init());
  }
  static Bytes Save(bool hiddenToo = true) {
    fileimage::CFileImageMaker maker;
    EXPECT_TRUE(hiddenToo ? Engine().Save(maker) : Engine().SaveWithoutHideParts(maker));
    return maker.bytes;
  }
  static bool Load(const Bytes& image) {
    auto cursor = common::FileImageCursor::Over(image.data(), image.size());
    return Engine().Load(cursor);
  }
  Bytes Draw() {
    Engine().Update(0, false, true);
    std::fill(services_.surface.pixels.begin(), services_.surface.pixels.end(), 0);
    EXPECT_TRUE(fenno::GetSpriteEngine()->Manager()->DrawFrame());
    return services_.surface.pixels;
  }
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    List().GetPartsNumbers(numbers);
    return numbers;
  }
  // The state's content of the kind (made in place of another kind).
  template <typename Kind>
  static Kind& Content(int32_t kind, int32_t part, int32_t state = 1) {
    static constexpr CParts::ContentMaker kMakers[] = {
        nullptr,      &MakeKind<1>, &MakeKind<2>, &MakeKind<3>, &MakeKind<4>,  &MakeKind<5>,
        &MakeKind<6>, &MakeKind<7>, &MakeKind<8>, &MakeKind<9>, &MakeKind<10>, &MakeKind<11>};
    return *static_cast<Kind*>(Part(part).GetContentOfKind(state, kind, kMakers[kind]));
  }
  // The result word of a row through the dispatcher; -1 when it refused the number.
  static int64_t Call(uint32_t number, IntArray* array) {
    trov3vm::HLLArgumentBlock block{};
    block.words[0] = reinterpret_cast<uintptr_t>(static_cast<IVMArray2*>(array));
    uintptr_t result = 0;
    if (!DispatchPartsEngine(number, &block, &result)) return -1;
    return static_cast<int64_t>(result);
  }

  partstest::BoxGlyphs glyphs_;
};

// The header fields of an engine without motions, groups or saved slots.
Bytes Header(std::initializer_list<int32_t> groupsAndList) {
  return Join({{'G', 'E', 'S', 0}, Words({0, 0, 0, 0, 0}), Words(groupsAndList)});
}

TEST_F(StateImageTest, ImagesOfSmallScenesAreTheirFieldsInOrder) {
  // An empty engine: no groups, present, no slots, no parts, then the one input
  // layer without elements, click-miss sound and activity.
  const Bytes empty = Join({Header({0, 1, 0, 0}), Words({1, 0, 0}), {0}});
  EXPECT_EQ(Save(), empty);

  // A group, a saved slot and a part of the unsaved allocator: its number only.
  Engine().GetGroupSettings(7).decideOnClick = 0;
  EXPECT_EQ(List().GetFreeSystemPartsNumber(), 1000001000);
  EXPECT_EQ(List().GetFreeSystemPartsNumberNotSaved(), 2000000000);
  ASSERT_NE(List().GetParts(2000000005), nullptr);
  const Bytes small = Join(
      {Header({1, 7}), {1, 0}, Words({1, 1, 1, 1, 2000000005}), Words({1, 1, 2000000005, 0}), {0}});
  EXPECT_EQ(Save(), small);

  Restart();
  ASSERT_TRUE(Load(small));
  EXPECT_FALSE(List().IsExistParts(2000000005));
  EXPECT_EQ(Numbers(), std::vector<int32_t>{});
  EXPECT_EQ(List().GetFreeSystemPartsNumber(), 1000001001);  // the saved allocator goes on
  EXPECT_EQ(List().GetFreeSystemPartsNumberNotSaved(), 2000000000);
  EXPECT_EQ(Engine().GetGroupSettings(7).decideOnCursor, 1);
  EXPECT_EQ(Engine().GetGroupSettings(7).decideOnClick, 0);
  // The layer keeps the number it listened for.
  EXPECT_TRUE(Engine().Controllers().Top()->HasElement(2000000005));

  // Without the parts list the parts stay; the groups and the layers are the image's.
  Part(3).SetPos(1, 2);
  ASSERT_TRUE(Load(Join({Header({0, 0}), Words({1, 0, 0}), {0}})));
  EXPECT_EQ(Numbers(), std::vector<int32_t>{3});
  EXPECT_FALSE(Engine().Controllers().Top()->HasElement(2000000005));
  // An empty image empties a scene that has parts.
  ASSERT_TRUE(Load(empty));
  EXPECT_EQ(Numbers(), std::vector<int32_t>{});
  EXPECT_EQ(Save(), empty);
}

TEST_F(StateImageTest, ASceneOfEveryKindComesBackWhole) {
  const Bytes movies = tools::WriteUZO({{"m.swf", tools::WriteYIP(Movie())}});
  const Bytes animations = tools::WriteUZO({{"walk.flat", Animation()}});
  game_.Write("codeYIP.uzo", std::string(movies.begin(), movies.end()));
  game_.Write("codeFLA.uzo", std::string(animations.begin(), animations.end()));
  platform::Paths().InvalidateAll();
  Restart();

  // Part 1: a CG with every record field set; its states 2 and 3 other kinds.
  CParts& cg = Part(1);
  ASSERT_TRUE(cg.GetCGSprite(1)->SetCG("a", 0));
  cg.SetPos(2, 3);
  cg.SetZ(4);
  cg.SetAlpha(200);
  cg.SetAddColor(10, 20, 30);
  cg.SetMultiplyColor(200, 210, 220);
  cg.SetDrawFilter(1);
  cg.SetOriginMode(5);
  cg.SetClickable(true);
  cg.SetDrag(true);
  cg.SetGroupNumber(6);
  cg.SetMagX(1.5f);
  cg.SetRotateZ(30.0f);
  cg.SetPixelDecide(true);
  cg.SetAlphaClipperPartsNumber(4);
  cg.SetSoundNumber(77, 3);
  Content<CRectangleDetectionSprite>(kContentRectangleDetection, 1, 2).SetSize(5, 6);
  ASSERT_TRUE(Content<CCGDetectionSprite>(kContentCGDetection, 1, 3).SetCG("b"));
  cg.Motion().AddPos(0, 0, 10, 20, 0, 100, "");
  cg.Motion().AddFloat(PartMotion::kRotateZ, 0.0f, 90.0f, 50, 150, "ease");
  cg.Motion().AddCG("a%d", 1, 3, 0, 30, "");
  Engine().AddWholeMotionVibrationSize(4, 2, 0, 60);
  Engine().UpdateMotionTime(16, false);
  Engine().GetGroupSettings(6).decideOnCursor = 0;

  ASSERT_TRUE(Content<CLoopCGSprite>(kContentLoopCG, 2).SetLoopCG("a", 0, 1, 100));
  Part(2).SetPos(30, 0);
  Content<CTextSprite>(kContentText, 3).AddText("Ti");
  Part(3).SetPos(0, 20);
  CHGaugeSprite& h = Content<CHGaugeSprite>(kContentHGauge, 4);
  ASSERT_TRUE(h.SetCG("b"));
  h.SetRate(1, 2);
  Part(4).SetPos(40, 10);
  CVGaugeSprite& v = Content<CVGaugeSprite>(kContentVGauge, 5);
  ASSERT_TRUE(v.SetCG("b"));
  v.SetRate(3, 4);
  Part(5).SetPos(46, 10);
  CNumeralSprite& numeral = Content<CNumeralSprite>(kContentNumeral, 6);
  numeral.SetLinkedCG("b", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
  numeral.SetNumber(12);
  Part(6).SetPos(50, 30);
  CConstructionSprite& built = Content<CConstructionSprite>(kContentConstruction, 7);
  built.AddCreate(6, 5);
  built.AddFill(1, 1, 3, 3, 250, 0, 0);
  ASSERT_TRUE(built.Build());
  Part(7).SetPos(20, 36);
  CFlashSprite& flash = Content<CFlashSprite>(kContentFlash, 8);
  ASSERT_TRUE(flash.Load("m.swf"));
  ASSERT_TRUE(flash.StepToFinalFrame());  // a loaded movie stands at its end
  Part(8).SetMagX(0.05f);
  Part(8).SetMagY(0.05f);
  Part(8).SetPos(10, 30);
  CFlatSprite& flat = Content<CFlatSprite>(kContentFlat, 10);
  ASSERT_TRUE(flat.LoadName("walk"));
  flat.View().GoFinalFrame();  // a loaded animation stands at its end
  Part(10).SetPos(30, 28);

  // A hidden parent over a shown child; a saved system part on its own input layer.
  Part(11).SetShow(false);
  ASSERT_TRUE(Part(12).GetCGSprite(1)->SetCG("a", 0));
  Part(12).SetParentPartsNumber(11);
  ASSERT_TRUE(Engine().Controllers().PushController());
  const int32_t saved = List().GetFreeSystemPartsNumber();
  ASSERT_TRUE(Part(saved).GetCGSprite(1)->SetCG("b", 0));
  Part(saved).SetPos(56, 40);
  EXPECT_EQ(Part(saved).ControllerLayer(), 2);
  const int32_t released = List().GetFreeSystemPartsNumber();
  EXPECT_EQ(List().GetFreeSystemPartsNumber(), saved + 2);
  List().ReleaseParts(released);

  const Bytes image = Save();
  const Bytes frame = Draw();
  ASSERT_NE(frame, Bytes(frame.size(), 0));
  Restart();
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(Save(), image);
  EXPECT_EQ(Draw(), frame);

  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, saved}));
  for (const int32_t number : Numbers()) EXPECT_EQ(Part(number).ControllerLayer(), 1) << number;
  EXPECT_EQ(Engine().Controllers().Count(), 2);
  EXPECT_EQ(Part(1).GetSoundNumber(3), 77);
  EXPECT_EQ(Part(1).GetAlpha(), 200);
  EXPECT_EQ(Part(1).Motion().EndTime(), 0);  // waits for BeginMotion
  EXPECT_EQ(Engine().MotionStep(), 16);
  EXPECT_EQ(Part(12).GetParentPartsNumber(), 11);
  EXPECT_EQ(Part(2).GetContent(1)->GetType(), kContentLoopCG);
  EXPECT_EQ(Part(10).GetContent(1)->GetType(), kContentFlat);
  EXPECT_TRUE(static_cast<CFlashSprite*>(Part(8).GetContent(1))->IsEnded());
  EXPECT_EQ(List().GetFreeSystemPartsNumber(), released);
  EXPECT_EQ(List().GetFreeSystemPartsNumber(), saved + 3);
  EXPECT_EQ(List().GetFreeSystemPartsNumberNotSaved(), 2000000000);
}

// A looping CG keeps time in any state however it got there, made by its kind's getter
// or by a load, and a CG put in its place takes none.
TEST_F(StateImageTest, TimeReachesLoopingContentsHoweverTheyWereMade) {
  for (int32_t state : {1, 2}) {
    ASSERT_TRUE(Content<CLoopCGSprite>(kContentLoopCG, 1, state).SetLoopCG("a", 0, 2, 100));
  }
  ASSERT_TRUE(Content<CLoopCGSprite>(kContentLoopCG, 2).SetLoopCG("a", 0, 2, 100));
  ASSERT_TRUE(Part(2).GetCGSprite(1)->SetCG("b", 0));
  auto frameAfter = [](int32_t part, int32_t state) {
    Engine().Update(0, false, true);  // a new loop skips its first update
    const int32_t before = Part(part).GetContent(state)->GetSpriteNumber();
    Engine().Update(100, false, true);
    return Part(part).GetContent(state)->GetSpriteNumber() != before;
  };
  EXPECT_TRUE(frameAfter(1, 1));
  EXPECT_TRUE(frameAfter(1, 2));
  EXPECT_EQ(Part(2).GetContent(1)->GetType(), kContentCG);
  const Bytes image = Save();
  Restart();
  ASSERT_TRUE(Load(image));
  ASSERT_EQ(Part(1).GetContent(1)->GetType(), kContentLoopCG);
  EXPECT_TRUE(frameAfter(1, 1));
  EXPECT_TRUE(frameAfter(1, 2));
}

TEST_F(StateImageTest, WithoutHiddenPartsDropsAHiddenParentAndKeepsItsShownChild) {
  Part(11).SetShow(false);
  Part(12).SetParentPartsNumber(11);
  Part(13).SetShow(false);
  const Bytes shown = Save(false);
  Restart();
  ASSERT_TRUE(Load(shown));
  EXPECT_EQ(Numbers(), std::vector<int32_t>{12});
  EXPECT_EQ(Part(12).GetParentPartsNumber(), 11);
  EXPECT_TRUE(Part(12).GetAbsoluteShow(true));  // the parent is made anew, shown
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{11, 12}));
}

// Where part 2 (at 4, 4, depth 1, shown) keeps its parent: 56 bytes after its number.
size_t SecondParent(const Bytes& image) {
  const Bytes key = Join({Words({2, 4, 4, 1}), {1}});
  const auto at = std::search(image.begin(), image.end(), key.begin(), key.end());
  EXPECT_NE(at, image.end());
  return static_cast<size_t>(at - image.begin()) + 56;
}

TEST_F(StateImageTest, ADamagedImageLeavesTheSceneExactlyAsItWas) {
  // The image: part 1 (no motions, a CG content in every state) whose parent is 2.
  ASSERT_TRUE(Part(1).GetCGSprite(1)->SetCG("a", 0));
  Part(1).SetParentPartsNumber(2);
  Part(2).SetPos(4, 4);
  const Bytes good = Save();
  // Offsets of an image without motions, groups or saved slots: the parts start at
  // 40 (number), part 1's parent at 96, its content count at 218, state 0's kind at
  // 222.
  constexpr size_t kPresent = 28, kFirstNumber = 40, kParent = 96, kContentCount = 218, kKind = 222,
                   kVibrationCount = 16;
  const auto wordAt = [&good](size_t at) {
    return Bytes(good.begin() + at, good.begin() + at + 4);
  };
  ASSERT_EQ(wordAt(kFirstNumber), Words({1}));
  ASSERT_EQ(wordAt(kParent), Words({2}));
  ASSERT_EQ(wordAt(kContentCount), Words({4}));
  ASSERT_EQ(wordAt(kKind), Words({kContentCG}));

  // The scene that must survive: other parts, a group, a motion, two layers.
  List().ReleaseAllParts();
  ASSERT_TRUE(Part(9).GetCGSprite(1)->SetCG("b", 0));
  Part(9).SetPos(20, 20);
  Part(9).Motion().AddAlpha(0, 255, 0, 10, "");
  Engine().GetGroupSettings(3);
  ASSERT_TRUE(Engine().Controllers().PushController());
  ASSERT_NE(List().GetParts(2000000001), nullptr);
  const Bytes before = Save();
  const Bytes frame = Draw();

  const auto patched = [&good](size_t at, int32_t word) {
    Bytes image = good;
    PutWord(image, at, word);
    return image;
  };
  Bytes otherTag = good;
  otherTag[2] = 'X';
  // Part 1's CG "a" renamed to one the archive lacks.
  Bytes missingCG = good;
  const Bytes cgName = {'a', 0};
  const auto name = std::search(missingCG.begin(), missingCG.end(), cgName.begin(), cgName.end());
  // After state 0's kind and empty CG (its name's NUL, five words) and state 1's kind.
  ASSERT_EQ(name - missingCG.begin(), static_cast<std::ptrdiff_t>(kKind + 4 + 21 + 4));
  *name = 'z';
  const struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"tag other than GES", otherTag},
      {"version 1", patched(4, 1)},
      {"a negative motion count", patched(kVibrationCount, -1)},
      {"parts present 2", patched(kPresent, 2)},
      {"part number 0", patched(kFirstNumber, 0)},
      {"five contents", patched(kContentCount, 5)},
      {"kind 0", patched(kKind, 0)},
      {"kind 12", patched(kKind, 12)},
      {"a content that cannot load", missingCG},
      {"a part its own parent", patched(kParent, 1)},
      {"a negative parent", patched(kParent, -3)},
      {"a parent cycle", patched(SecondParent(good), 1)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Load(c.image)) << c.what;
    EXPECT_EQ(Save(), before) << c.what;
  }
  for (size_t size = 0; size < good.size(); ++size) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    ASSERT_FALSE(Load(cut)) << size;
    ASSERT_EQ(Save(), before) << size;
  }
  EXPECT_TRUE(List().IsExistParts(2000000001));
  EXPECT_EQ(Draw(), frame);
  EXPECT_TRUE(Load(good));
  EXPECT_EQ(Save(), good);
}

// A construction step of a size no surface takes (16384 x 16384 would be 1 GiB) is
// no damage of the image: the scene loads, and the step fails with its log line
// before any surface is asked for. The fuzz target's seed huge_step.bin is this image
// behind its selector byte 0.
TEST_F(StateImageTest, AStepPastTheSurfaceLimitsFailsWithItsLogLineAndTheSceneLoads) {
  Content<CConstructionSprite>(kContentConstruction, 1).AddCreate(16384, 16384);
  CConstructionSprite& fine = Content<CConstructionSprite>(kContentConstruction, 2);
  fine.AddCreate(6, 5);
  ASSERT_TRUE(fine.Build());
  const Bytes image = Save();
  Restart();
  std::vector<std::string> log;
  common::SetLogViewerSink([&log](std::string_view line) { log.emplace_back(line); });
  graphtest::LargestSurfaceRequest largest;
  EXPECT_TRUE(Load(image));
  common::SetLogViewerSink(nullptr);
  EXPECT_EQ(log, std::vector<std::string>{
                     common::FormatString(messages::parts::kStepCreateFailed, 16384, 16384)});
  EXPECT_TRUE(largest.WithinRequestedLimits());
  EXPECT_FALSE(Part(1).GetContent(1)->HasContent());
  EXPECT_EQ(Part(2).GetContent(1)->GetWidth(), 6);
  EXPECT_EQ(Save(), image);  // the step stays as recorded
}

// The stream bytes of an array's elements 1 onward.
Bytes StreamOf(const std::vector<int32_t>& words) {
  Bytes bytes;
  for (size_t i = 1; i < words.size(); ++i) {
    const Bytes word = Words({words[i]});
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  return bytes;
}

TEST_F(StateImageTest, TheRowsPackTheImageIntoAScriptArrayAndBack) {
  ASSERT_TRUE(Part(1).GetCGSprite(1)->SetCG("a", 0));
  Part(2).SetShow(false);
  // A scene whose stream needs padding.
  Bytes image, stream;
  for (int32_t x = 0; stream.empty() || stream.size() % 4 == 0; ++x) {
    ASSERT_LT(x, 16);
    Part(1).SetPos(x, 0);
    image = Save();
    ICompressor* compressor = selk::CreateCompressor(-1);
    IMemory* packed = compressor->Compress(image.data(), static_cast<int32_t>(image.size()));
    stream.assign(packed->GetData(), packed->GetData() + packed->GetSize());
    packed->Release();
    compressor->Release();
  }
  IntArray array;
  array.values = std::vector<int32_t>(40, 9);
  ASSERT_EQ(Call(170, &array), 1);  // Save: the old contents give way
  EXPECT_EQ(array.allocations, 1);
  ASSERT_EQ(array.values.size(), (stream.size() + 3) / 4 + 1);
  EXPECT_EQ(array.values[0], static_cast<int32_t>(image.size()));
  Bytes padded = stream;
  padded.resize((stream.size() + 3) / 4 * 4, 0);
  EXPECT_EQ(StreamOf(array.values), padded);

  IntArray shown;
  ASSERT_EQ(Call(171, &shown), 1);  // SaveWithoutHideParts
  const Bytes shownImage = Save(false);
  ASSERT_NE(shownImage, image);
  Bytes inflated(static_cast<size_t>(shown.values[0]));
  const Bytes shownStream = StreamOf(shown.values);
  IDecompressor* decompressor = selk::CreateDecompressor();
  EXPECT_TRUE(decompressor->Decompress(inflated.data(), static_cast<int32_t>(inflated.size()),
                                       shownStream.data(),
                                       static_cast<int32_t>(shownStream.size())));
  decompressor->Release();
  EXPECT_EQ(inflated, shownImage);

  // Damaged arrays answer false before the engine is touched.
  Restart();
  ASSERT_TRUE(Part(5).GetCGSprite(1)->SetCG("b", 0));
  const Bytes before = Save();
  const auto with = [&array](size_t at, int32_t word) {
    IntArray damaged;
    damaged.values = array.values;
    damaged.values[at] = word;
    return damaged;
  };
  const int32_t packedBytes = static_cast<int32_t>(array.values.size() - 1) * 4;
  struct Case {
    const char* what;
    IntArray array;
  };
  Case cases[] = {
      {"no elements", IntArray()},
      {"one element",
       [&] {
         IntArray one;
         one.values = {array.values[0]};
         return one;
       }()},
      {"a negative size", with(0, -1)},
      {"size 0", with(0, 0)},
      {"a size above 64 MiB", with(0, (64 << 20) + 1)},
      {"a size no stream of the bytes reaches",
       with(0, packedBytes * static_cast<int32_t>(selk::kMaxInflateRatio + 1))},
      {"a size one short of the image", with(0, array.values[0] - 1)},
      {"a damaged stream", with(array.values.size() / 2, 0x5A5A5A5A)},
  };
  for (Case& c : cases) {
    EXPECT_EQ(Call(172, &c.array), 0) << c.what;
    EXPECT_EQ(Save(), before) << c.what;
  }
  EXPECT_EQ(Call(172, nullptr), 0);
  ASSERT_EQ(Call(172, &array), 1);  // Load
  EXPECT_EQ(Save(), image);
}

}  // namespace
}  // namespace parts_state_image_test
