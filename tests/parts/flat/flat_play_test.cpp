// Flat documents played on a real sprite engine: the frame steps of the root view,
// script jumps and stops, sounds, nested time lines, and the four-corner quads of
// the images with the looks their key chains combine to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// First: the engine headers must see the parts engine before the flat files.
#include "tests/parts/parts_test_support.h"

#include "common/file_image.h"
#include "parts/contents/flat_sprite.h"
#include "parts/flat/flat_engine.h"
#include "parts/flat/flat_placement.h"
#include "parts/flat/flat_player.h"
#include "tools/writers/flat_writer.h"
#include "tools/writers/uzo_writer.h"

namespace {

using partsengine::CFlatData;
using partsengine::CFlatKeyDataGraphic;
using partsengine::CFlatView;
using partsengine::FlatKeyChain;
using Bytes = std::vector<uint8_t>;

// Stands in for the sound device: it accepts every request and counts the Play calls. IsPlaying
// stays false, so a sound never looks busy to the pool.
class SoundRecorder final : public partsengine::IPartsSoundOutput {
 public:
  bool IsAvailable() override { return true; }
  bool Prepare(int32_t, int32_t) override { return true; }
  bool PrepareFromMemory(int32_t, const uint8_t*, int32_t) override { return true; }
  bool Play(int32_t) override { return ++plays > 0; }
  bool Unprepare(int32_t) override { return true; }
  bool Stop(int32_t) override { return true; }
  bool IsPlaying(int32_t) override { return false; }
  int32_t plays = 0;
};

// Four bytes a pixel, all 0x80. The tests look at sizes and places, so the picture itself does not
// matter.
tools::FlatEntry FlatImage(const std::string& name, int32_t w, int32_t h) {
  tools::ImagePixels pixels{w, h, Bytes(static_cast<size_t>(w * h * 4), 0x80)};
  return {name, 2, tools::WriteQNT(pixels), {}};
}

// A graphic layer showing `item` on frames start .. start + count - 1, key i at x = 4 i.
tools::FlatLayer Shown(const std::string& item, int32_t start, int32_t count) {
  tools::FlatLayer layer;
  layer.name = "g";
  layer.item = item;
  layer.start = start;
  for (int32_t i = 0; i < count; ++i) layer.graphicKeys.push_back({.x = 4 * i});
  return layer;
}

// Puts script keys on a layer of their own. Their frames are those of the time line and may lie
// beyond this layer's frameCount of 1, as Jump(16, 5) does.
tools::FlatLayer Scripts(std::vector<tools::FlatScriptKey> keys) {
  tools::FlatLayer layer;
  layer.kind = 5;
  layer.frameCount = 1;
  layer.scriptKeys = std::move(keys);
  return layer;
}
// The code words are 1 and the target frame; Stop below is the single word 2.
tools::FlatScriptKey Jump(int32_t frame, int32_t target) {
  return {frame, {1, target}, false};
}
tools::FlatScriptKey Stop(int32_t frame) {
  return {frame, {2}, false};
}

class FlatPlayTest : public partstest::PartsTest {
 protected:
  // The view goes first because it is bound to the document and uses the sound pool, then the
  // document, and last the engine underneath them.
  void TearDown() override {
    view_.reset();
    if (doc_ != nullptr) doc_->Release();
    PartsTest::TearDown();
  }
  // The fixture keeps the reference, so callers must not release the result. A second call
  // releases the previous document, which makes earlier pointers from here invalid.
  CFlatData* Parse(const tools::FlatDocument& document) {
    const Bytes bytes = tools::WriteFlat(document);
    if (doc_ != nullptr) doc_->Release();
    doc_ = new CFlatData();
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(CFlatData::Parse(*doc_, bytes.data(), static_cast<int64_t>(bytes.size())));
    return doc_;
  }
  // The main time line, the image "img" 6 x 4 and the time line "inner".
  CFlatView& Play(std::vector<tools::FlatLayer> layers, int32_t fps = 1000,
                  std::vector<tools::FlatLayer> inner = {}) {
    tools::FlatDocument document;
    // At the default 1000 frames a second one millisecond is one frame, which lets the tests write
    // steps in frames. The last two numbers are the document's width and height.
    document.header = {fps, partstest::kViewW, partstest::kViewH, 100.0f, 64.0f, 64, 48};
    document.main = tools::FlatTimeLine{std::move(layers), {}};
    document.library = std::vector<tools::FlatEntry>{
        FlatImage("img", 6, 4),
        {"snd", 4, {1, 2, 3}, {}},
        {"inner", 5, tools::FlatTimeLineBody({std::move(inner), {}}), {}}};
    // Assigning the new view destroys the old one before Parse releases the old document, so no
    // view is left bound to a released document when a test calls Play in a loop.
    view_ = std::make_unique<CFlatView>(Context(), &pool_);
    view_->Bind(Parse(document));
    return *view_;
  }
  partsengine::SpriteHandleContext Context() { return {&base_, &factory_, &graph_}; }
  // One step of `ms` milliseconds.
  int32_t Step(int32_t ms = 1) {
    // Time is first added and then used up by Update. After Play or Restart the tests call Step(0)
    // first, because that first update shows frame 0 and does not advance.
    view_->AddElapsed(ms);
    view_->Update();
    return view_->GetCurrentFrame();
  }
  // Looks the record up anew on each call, in the order in which the view collects its sprites.
  // The result is null when there are fewer than i + 1 sprites or the number has no record.
  fenno::CSpriteRecord* Sprite(size_t i = 0) {
    std::vector<int32_t> numbers;
    view_->CollectSpriteNumbers(numbers);
    return i < numbers.size() ? fenno::FindSprite(numbers[i], View().current) : nullptr;
  }

  int32_t base_ = 9000;
  ISurfaceFactory* factory_ = Factory();
  IGraph* graph_ = graph::GetGraph();
  SoundRecorder output_;
  partsengine::PartsSoundPool pool_{output_};
  CFlatData* doc_ = nullptr;
  std::unique_ptr<CFlatView> view_;
};

TEST_F(FlatPlayTest, HeadMovesByClockScriptsAndSounds) {
  const struct {
    const char* name;
    int32_t fps;
    // A jump onto its own frame holds the head there for one more step and then lets it pass, as
    // in 5, 5, 6. In the loop, frame 10 is never where a step ends: the step from 9 lands on 2.
    std::vector<tools::FlatScriptKey> keys;
    // A sound key must start its sound once on arrival. In the "end" row the head rests on frame
    // 19 for two more updates and the count still is 1.
    std::vector<int32_t> soundFrames;
    std::vector<int32_t> steps;   // milliseconds of each update
    // In the "clock" row a frame lasts 33.3 ms, so 100 ms make three frames and another 34 ms make
    // the fourth.
    std::vector<int32_t> frames;  // the head after each
    int32_t plays;
  } cases[] = {
      // 100 ms at 30 fps: three advances; the restart step itself is frame 0.
      {"clock", 30, {}, {}, {0, 100, 34}, {0, 3, 4}, 0},
      {"self jump", 1000, {Jump(5, 5)}, {}, {0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 5, 6}, 0},
      {"loop",
       1000,
       {Jump(10, 2)},
       {},
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6, 7, 8, 9, 2},
       0},
      // Frame 2 jumps to 10, which jumps back to 2, already reached: the head rests on 2.
      {"pair", 1000, {Jump(2, 10), Jump(10, 2)}, {}, {0, 1, 1, 1, 1}, {0, 1, 2, 2, 2}, 0},
      {"stop", 1000, {Stop(8)}, {}, {0, 7, 1, 1, 5}, {0, 7, 8, 8, 8}, 0},
      {"end", 1000, {}, {19}, {0, 18, 1, 1, 4}, {0, 18, 19, 19, 19}, 1},
      {"sounds", 1000, {}, {1, 2, 4}, {0, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::FlatLayer sounds;
    sounds.kind = 4;
    sounds.item = "snd";
    sounds.frameCount = 1;
    sounds.soundFrames = c.soundFrames;
    Play({Shown("img", 0, 20), Scripts(c.keys), sounds}, c.fps);
    // The recorder lives as long as the fixture, so the count of the previous row has to be
    // cleared before this row's first step.
    output_.plays = 0;
    std::vector<int32_t> frames;
    for (int32_t ms : c.steps) frames.push_back(Step(ms));
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(output_.plays, c.plays);
    // Frame 19 is the last of the 20. A head held by a stop or a jump pair is not at the end, even
    // though it no longer moves.
    EXPECT_EQ(view_->IsEnd(), c.frames.back() == 19);
  }
}

TEST_F(FlatPlayTest, AJumpPairEndsTheStepWithoutDrawing) {
  Play({Shown("img", 0, 20), Scripts({Jump(2, 10), Jump(10, 2)})});
  // Uses up the restart step, so that the next one advances to frame 1 and draws it.
  Step(0);
  ASSERT_EQ(Step(), 1);
  ASSERT_TRUE(Sprite()->show);
  // A step that drew would take the hidden flag.
  view_->settings.show = false;
  // The step goes from 1 to 2, by the jump to 10 and by the second jump back to 2, where it ends.
  EXPECT_EQ(Step(), 2);
  EXPECT_TRUE(Sprite()->show);
  // Key 1 sits at x = 4 and key 2 at x = 8, so 4 proves that the picture of frame 1 is still there
  // although the head is on 2.
  EXPECT_NEAR(Sprite()->Look().corners[0].x, 4.0f, 1e-3);
}

TEST_F(FlatPlayTest, PausingRedrawsAndDoesNotCatchUp) {
  CFlatView& view = Play({Shown("img", 0, 20)});
  Step(0);
  Step(3);
  // While paused an update still draws but drops its time. Frame 3 has its key at x = 12, and the
  // new offset of 1 makes 13.
  view.SetPaused(true);
  view.settings.x = 1;
  EXPECT_EQ(Step(5), 3);
  EXPECT_NEAR(Sprite()->Look().corners[0].x, 13.0f, 1e-3);  // redrawn at the new place
  view.SetPaused(false);
  // One millisecond after the pause gives frame 4. Had the 5 ms of the pause been kept, the head
  // would be on 9.
  EXPECT_EQ(Step(1), 4);
  // A target past the end is accepted and held to the last frame, 19.
  EXPECT_TRUE(view.GoFrame(50));
  EXPECT_EQ(Step(0), 19);
  view.Restart();
  EXPECT_EQ(Step(0), 0);
  view.GoFinalFrame();
  // GoFinalFrame moves the head at once, without an update. The end frame is the index of the last
  // frame, not the count of 20.
  EXPECT_EQ(view.GetCurrentFrame(), 19);
  EXPECT_EQ(view.GetEndFrame(), 19);
}

TEST_F(FlatPlayTest, NestedTimeLineRestartsWhenItsLayerShowsAgain) {
  // Outer frames 10 to 14 show the inner time line; frame 16 jumps back to 5.
  Play({Shown("inner", 10, 5), Scripts({Jump(16, 5)}), Shown("img", 0, 20)}, 1000,
       {Shown("img", 0, 20)});
  Step(0);
  std::vector<int32_t> inner;
  // The first 15 steps reach frames 1 to 15, the 16th meets the jump and lands on 5, and the last
  // nine run from 6 to 14. That is just enough to pass through frames 10 to 14 twice.
  for (int32_t i = 0; i < 25; ++i) {
    const int32_t outer = Step();
    // The nested layer comes first in Play, so its image is sprite 0 while it shows. Outside
    // frames 10 to 14 the number may belong to something else, hence the check of the outer frame.
    fenno::CSpriteRecord* sprite = Sprite(0);
    if (outer >= 10 && outer <= 14 && sprite != nullptr) {
      // Inner key i sits at x = 4 i; the outer key of frame 10 + k adds 4 k.
      inner.push_back(static_cast<int32_t>(std::lround(
          (sprite->Look().corners[0].x - 4.0f * static_cast<float>(outer - 10)) / 4.0f)));
    }
  }
  // The second pass starts at 0 again. An inner time line that kept its head would go on with 5.
  EXPECT_EQ(inner, (std::vector<int32_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
}

TEST(FlatPlacementTest, StopMotionIndex) {
  const struct {
    // The step is frame / hold, and the mode says how it maps to an image. Mode 1 wraps: 15 / 3 =
    // 5 becomes 0 of 5. Mode 2 runs back and forth without repeating the ends, so 4 images give 0
    // 1 2 3 2 1 0. Mode 0 stays on the first image, and the 7 in the table stops at the last one.
    int32_t frame, hold, mode, count, index;
  } cases[] = {
      {0, 3, 1, 5, 0}, {2, 3, 1, 5, 0}, {14, 3, 1, 5, 4}, {15, 3, 1, 5, 0}, {4, 1, 2, 4, 2},
      {5, 1, 2, 4, 1}, {6, 1, 2, 4, 0}, {7, 1, 2, 4, 1},  {3, 1, 2, 4, 3},  {3, 1, 2, 2, 1},
      {9, 1, 0, 4, 0}, {9, 1, 1, 1, 0}, {1, 1, 7, 3, 1},  {9, 1, 7, 3, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partsengine::FlatStopMotionIndex(c.frame, c.hold, c.mode, c.count), c.index)
        << c.frame << " " << c.hold << " " << c.mode << " " << c.count;
  }
}

TEST(FlatPlacementTest, ChainsCombineInnermostFirst) {
  // Builds a key with defaults except for what the given function sets, so a row shows just the
  // fields it is about.
  const auto key = [](auto set) {
    CFlatKeyDataGraphic k;
    set(k);
    return k;
  };
  const struct {
    const char* name;
    // Element 0 is the innermost key and its parents follow. A default key, written {}, changes
    // nothing in the result.
    FlatKeyChain chain;
    // Alpha and multiply colours combine as a * b / 255, so 128 and 128 give 64. Add colours are
    // summed and held to 255, as 200 + 100 shows. The innermost draw method that is not 0 wins.
    int32_t alpha, mul, add, method;
    // Flips toggle, so two of them along a chain cancel out.
    bool flipH;
  } cases[] = {
      {"alpha",
       {key([](auto& k) { k.alpha = 128; }), key([](auto& k) { k.alpha = 128; }), {}},
       64,
       255,
       0,
       0,
       false},
      {"colours",
       {key([](auto& k) { k.mulR = 128, k.addR = 200; }),
        key([](auto& k) { k.mulR = 128, k.addR = 100; })},
       255,
       64,
       255,
       0,
       false},
      {"method from parent", {{}, key([](auto& k) { k.drawMethod = 1; })}, 255, 255, 0, 1, false},
      {"inner method wins",
       {key([](auto& k) { k.drawMethod = 2; }), key([](auto& k) { k.drawMethod = 1; })},
       255,
       255,
       0,
       2,
       false},
      {"double flip",
       {key([](auto& k) { k.flipHorizontal = true; }),
        key([](auto& k) { k.flipHorizontal = true; })},
       255,
       255,
       0,
       0,
       false},
      {"one flip", {key([](auto& k) { k.flipHorizontal = true; }), {}}, 255, 255, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const partsengine::FlatLook look = partsengine::CombineFlatKeys(nullptr, c.chain);
    EXPECT_EQ(look.alpha, c.alpha);
    // Comparing the first channel is enough here, because the rows set red alone.
    EXPECT_EQ(look.mul[0], c.mul);
    EXPECT_EQ(look.add[0], c.add);
    EXPECT_EQ(look.drawMethod, c.method);
    EXPECT_EQ(look.flipHorizontal, c.flipH);
  }
}

// A layer of a hand-made chain: its key (or none) and its parent.
class FakeLayer final : public partsengine::IFlatGraphicLayer {
 public:
  // The frame is ignored. Clearing hasKey makes this layer a gap in the chain without taking it
  // out.
  const CFlatKeyDataGraphic* GetKey(int32_t) override { return hasKey ? &key : nullptr; }
  IFlatGraphicLayer* GetParent() override { return parent; }
  int32_t GetFrame() override { return 0; }
  int32_t GetStartFrame() override { return 0; }
  int32_t GetFrameCount() override { return 0; }
  CFlatKeyDataGraphic key;
  bool hasKey = true;
  // Not owned: the parent must outlive this layer, which holds for two locals of one test.
  IFlatGraphicLayer* parent = nullptr;
};

TEST_F(FlatPlayTest, QuadsFollowKeysAndFlips) {
  tools::FlatDocument document;
  document.header = {30, partstest::kViewW, partstest::kViewH, 100.0f, 64.0f, 64, 48};
  document.library =
      std::vector<tools::FlatEntry>{FlatImage("walk.PNG", 6, 4), FlatImage("walk_01.png", 6, 4),
                                    FlatImage("walk_02.png", 6, 4), FlatImage("walk_03.PNG", 6, 4)};
  CFlatData* doc = Parse(document);
  const partsengine::PartsProjection camera = partsengine::MakeFlatCamera(64, 48, 30.0f);
  partsengine::CFlatSpriteView image({Context(), &camera, nullptr});
  // Besides the named image this load collects walk_01.png and walk_02.png, numbered from 01
  // upwards, and ends at the first number it does not find.
  image.Load("walk.PNG", doc, 1, 1);
  ASSERT_EQ(image.ImageCount(), 3u);  // walk_03.PNG: the looked-for extension is lower case
  // The second load replaces the images of the first. With 0 as its last argument it takes the
  // named image alone.
  image.Load("walk.PNG", doc, 1, 0);
  ASSERT_EQ(image.ImageCount(), 1u);
  std::vector<int32_t> numbers;
  image.CollectSpriteNumbers(numbers);
  // Fetched after the last Load, since that made the sprite anew. The pointer is then used for
  // every draw below.
  fenno::CSpriteRecord* sprite = fenno::FindSprite(numbers.at(0), View().current);
  ASSERT_NE(sprite, nullptr);

  FakeLayer root, layer;
  layer.parent = &root;
  // Places the layer, draws it and returns 16 floats: x, y, u and v for the top left, top right,
  // bottom left and bottom right corner.
  const auto corners = [&](int32_t x, int32_t y, bool flipH, bool flipV) {
    layer.key.x = x, layer.key.y = y;
    layer.key.flipHorizontal = flipH, layer.key.flipVertical = flipV;
    int32_t z = 7;
    partsengine::DrawFlatLayerImage(&layer, image, 0, z, true);
    // The sprite takes the incoming z and the counter moves on by one, so the next thing drawn
    // gets a z of its own.
    EXPECT_EQ(z, 8);
    EXPECT_EQ(sprite->z, 7);
    EXPECT_EQ(sprite->transformMode, fenno::kTransformQuad);
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) {
      out.insert(out.end(), {sprite->Look().corners[i].x, sprite->Look().corners[i].y,
                             sprite->Look().texCoords[i].u, sprite->Look().texCoords[i].v});
    }
    return out;
  };
  const struct {
    int32_t x, y;
    bool flipH, flipV;
    // A flip mirrors about the layer's origin, not the image's middle: the 6 wide image moves from
    // 0..6 to -6..0. The corners keep their order on the screen and the texture coordinates swap
    // instead.
    std::vector<float> expected;  // per corner x, y, u, v
  } cases[] = {
      {0, 0, false, false, {0, 0, 0, 0, 6, 0, 6, 0, 0, 4, 0, 4, 6, 4, 6, 4}},
      {10, -5, false, false, {10, -5, 0, 0, 16, -5, 6, 0, 10, -1, 0, 4, 16, -1, 6, 4}},
      {0, 0, true, false, {-6, 0, 6, 0, 0, 0, 0, 0, -6, 4, 6, 4, 0, 4, 0, 4}},
      {0, 0, true, true, {-6, -4, 6, 4, 0, -4, 0, 4, -6, 0, 6, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.flipH << c.flipV);
    const std::vector<float> got = corners(c.x, c.y, c.flipH, c.flipV);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-3) << i;
  }
  // A missing key up the chain leaves the sprite as last placed.
  const std::vector<float> before = corners(3, 3, false, false);
  root.hasKey = false;
  layer.key.x = 20;
  int32_t z = 0;
  // The call asks for hiding and for x = 20, and neither may happen: with the root's key gone the
  // draw gives up before it touches the sprite or z.
  partsengine::DrawFlatLayerImage(&layer, image, 0, z, false);
  EXPECT_EQ(z, 0);
  EXPECT_NEAR(sprite->Look().corners[0].x, before[0], 1e-3);
  EXPECT_TRUE(sprite->show);
}

// A 301 x 120 document of 20 frames showing "img" 6 x 4 at the layer's key.
Bytes Document301() {
  tools::FlatDocument document;
  // The odd width differs from the other sizes in use, so a width of 301 identifies this document,
  // and half of it shows how the division rounds.
  document.header = {1000, partstest::kViewW, partstest::kViewH, 100.0f, 64.0f, 301, 120};
  tools::FlatLayer layer;
  layer.item = "img";
  // Twenty default keys sit at the same place, so a sprite's position does not depend on the
  // frame.
  layer.graphicKeys.resize(20);
  document.main = tools::FlatTimeLine{{layer}, {}};
  document.library = std::vector<tools::FlatEntry>{FlatImage("img", 6, 4)};
  return tools::WriteFlat(document);
}

TEST_F(FlatPlayTest, FilesByLooseNameAndFromTheArchive) {
  const Bytes flat = Document301();
  game_.Write("Data/Flat/Title.flat", std::string(flat.begin(), flat.end()));
  // Only the first four bytes of a document: the file is found but cannot be parsed.
  game_.Write("Data/Flat/Bad.flat", "FLAT");
  const Bytes archive = tools::WriteUZO({{"Anim.flat", flat}});
  game_.Write("codeFLA.uzo", std::string(archive.begin(), archive.end()));
  platform::Paths().InvalidateAll();

  partsengine::flatfiles::FlatAnimationEngine engine;
  ASSERT_TRUE(engine.Init());  // not in debug mode: the archive only
  // Load hands its caller a reference, so a document that did load is released here. The width
  // shows that it is the expected one.
  const auto loads = [&engine](const char* name) {
    CFlatData* document = engine.Load(name);
    if (document == nullptr) return false;
    EXPECT_EQ(document->DocumentWidth(), 301);
    document->Release();
    return true;
  };
  EXPECT_TRUE(loads("Anim.flat"));
  EXPECT_FALSE(loads("Title"));
  EXPECT_TRUE(engine.Exists("Anim.flat"));
  EXPECT_FALSE(engine.Exists("Title"));

  // From here names are looked up in the loose folder. The backslash path must find the files
  // written with forward slashes.
  engine.Configure(true, "Data\\Flat");
  const struct {
    const char* name;
    // The two answers can differ, because Exists does not parse and also counts the archive. A
    // name's case and extension do not matter: "TITLE.png" finds Title.flat.
    bool loads, exists;
  } cases[] = {
      {"Title", true, true},
      {"Title.flat", true, true},
      {"TITLE.png", true, true},
      {"Bad", false, true},
      {"Anim.flat", false, true},  // debug mode never loads from the
                                   // archive
      {"Missing", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loads(c.name), c.loads) << c.name;
    EXPECT_EQ(engine.Exists(c.name), c.exists) << c.name;
  }
}

TEST_F(FlatPlayTest, ContentKindHoldsOneAnimation) {
  const Bytes flat = Document301();
  game_.Write("Data/Flat/Title.flat", std::string(flat.begin(), flat.end()));
  platform::Paths().InvalidateAll();
  partsengine::flatfiles::FlatAnimationEngine engine;
  engine.Configure(true, "Data\\Flat");
  auto* content = new partsengine::CFlatSprite(Context(), &engine, &pool_);
  EXPECT_EQ(content->GetType(), partsengine::kContentFlat);
  EXPECT_EQ(content->GetWidth(), 0);
  ASSERT_TRUE(content->LoadName("Title"));
  EXPECT_EQ(content->GetWidth(), 301);
  // Mode 5 centres: 301 / 2 is 150 in whole numbers, so x starts at -50. Mode 9 puts the full
  // height of 120 above the point.
  EXPECT_EQ(content->GetOriginX(100, 50, 5, 1, 1, 0, 0, 0), 100 - 150);
  EXPECT_EQ(content->GetOriginY(100, 50, 9, 1, 1, 0, 0, 0), 50 - 120);

  // The document's top-left goes where the origin is reported.
  content->Build(100, 50, 5, 1, 1, 0, 0, 0);
  content->ClearChanged();
  EXPECT_FALSE(content->IsChanged());
  std::vector<int32_t> numbers;
  content->CollectSpriteNumbers(numbers);
  ASSERT_EQ(numbers.size(), 1u);
  const fenno::CSpriteRecord* sprite = fenno::FindSprite(numbers[0], View().current);
  ASSERT_NE(sprite, nullptr);
  EXPECT_NEAR(sprite->Look().corners[0].x, -50.0f, 1e-3);
  // Mode 5 centres the height as well: 50 - 120 / 2 = -10.
  EXPECT_NEAR(sprite->Look().corners[0].y, -10.0f, 1e-3);

  content->UpdateTime(5);
  content->ClearChanged();
  ASSERT_EQ(content->View().GetCurrentFrame(), 5);
  EXPECT_TRUE(content->LoadName("Title"));  // the same name: no reload, no restart
  content->ClearChanged();
  EXPECT_EQ(content->View().GetCurrentFrame(), 5);
  // A failed load keeps the old document and its name.
  EXPECT_FALSE(content->LoadName("Missing"));
  EXPECT_EQ(content->Name(), "Title");

  fileimage::CFileImageMaker never;
  ASSERT_TRUE(content->Save(never));
  // The saved form is the name with its closing zero and then the area as four 32-bit numbers,
  // here still 0. The current frame is not part of it.
  Bytes expected = {'T', 'i', 't', 'l', 'e', 0};
  expected.resize(expected.size() + 16, 0);
  EXPECT_EQ(never.bytes, expected);
  // A negative width is refused and the area stays as it was, unlike in the gauges, which store
  // what they are given.
  content->SetSurfaceArea(1, 2, -3, 4);
  EXPECT_EQ(content->Area(), (partsengine::SurfaceArea{}));
  content->SetSurfaceArea(1, 2, 3, 4);
  fileimage::CFileImageMaker saved;
  content->Save(saved);

  auto* restored = new partsengine::CFlatSprite(Context(), &engine, &pool_);
  auto cursor = common::FileImageCursor::Over(saved.bytes.data(), saved.bytes.size());
  ASSERT_TRUE(restored->Load(cursor));
  EXPECT_EQ(restored->Area(), (partsengine::SurfaceArea{1, 2, 3, 4}));
  // A loaded animation stands on its last frame, although the saved one was on 5.
  EXPECT_EQ(restored->View().GetCurrentFrame(), 19);
  // One byte less cuts into the last number of the area, and the load must report that.
  auto cut = common::FileImageCursor::Over(saved.bytes.data(), saved.bytes.size() - 1);
  EXPECT_FALSE(restored->Load(cut));

  // An empty name drops the document; the content stays usable.
  EXPECT_TRUE(content->LoadName(""));
  EXPECT_EQ(content->GetWidth(), 0);
  content->ClearChanged();
  EXPECT_TRUE(content->LoadName("Title"));
  content->ClearChanged();
  // Dropping the document also ended the "same name" case, so this load starts from frame 0 again.
  EXPECT_EQ(content->View().GetCurrentFrame(), 0);
  // Both contents hold pointers to the engine and the fixture's members, so they are released
  // while those still exist.
  restored->Release();
  content->Release();
}

}  // namespace
