// The movie player of the Flash content: frame timing, the actions, the display
// list, bitmaps and sounds, on a real sprite engine with a recording sound output.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parts/contents/flash_sprite.h"
#include "tests/parts/parts_test_support.h"
#include "tools/writers/swf_writer.h"

namespace swf_player_test {
namespace {

namespace m = messages::parts;
using namespace partsengine;
using Bytes = std::vector<uint8_t>;
using tools::SwfActions;
using tools::SwfPushValue;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Frames(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out = Join({out, tools::SwfShowFrame()});
  return out;
}

// Closes the tag list with End and leaves the file uncompressed. The rate is 8.8 fixed point:
// 0x1800 is 24.0 frames a second, 0x0C00 is 12.0.
Bytes Movie(const Bytes& tags, uint16_t rate = 0x1800) {
  tools::SwfHeader header;
  header.frameRate = rate;
  return tools::WriteSwf(header, Join({tags, tools::SwfEnd()}), false);
}

// A 2 x 2 bitmap 1 (top-left pixel A, R = 128, 64) on shape 2 over 0..2 x 0..2.
Bytes PictureTags() {
  // Four pixels of A, R, G, B bytes each, so 2 x 2 needs exactly these 16 bytes. Only the first
  // pixel is translucent; its red is stored already multiplied by the alpha.
  const Bytes raw = {128, 64, 0, 0, 255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9};
  return Join({tools::SwfDefineBitsLossless(1, 5, 2, 2, raw, true),
               tools::SwfDefineShape(2, {0, 40, 0, 40}, {{0x41, 1, 0, 0, 0}})});
}

// Takes x and y in pixels and writes twips, 20 to the pixel: x = 5 becomes translateX = 100.
Bytes PlaceAt(uint16_t depth, uint16_t character, int32_t x = 0, int32_t y = 0) {
  tools::SwfPlacement place;
  place.depth = depth;
  place.character = character;
  tools::SwfMatrixFields matrix;
  matrix.translateX = x * 20;
  matrix.translateY = y * 20;
  place.matrix = matrix;
  return tools::SwfPlaceObject2(place);
}

// Keeps the pool numbers in call order, so a test can tell what was prepared from memory, played
// and stopped. Prepare and Unprepare are answered but not recorded, and no sound ever counts as
// playing.
class Output final : public IPartsSoundOutput {
 public:
  bool IsAvailable() override { return true; }
  bool Prepare(int32_t, int32_t) override { return true; }
  // The number and the bytes are recorded before the result is given, so a refused sound still
  // shows up in prepared. wave holds a copy of the latest sound only.
  bool PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size) override {
    prepared.push_back(number);
    wave.assign(bytes, bytes + size);
    return prepareResult;
  }
  bool Play(int32_t number) override {
    played.push_back(number);
    return true;
  }
  bool Unprepare(int32_t) override { return true; }
  bool Stop(int32_t number) override {
    stopped.push_back(number);
    return true;
  }
  bool IsPlaying(int32_t) override { return false; }
  bool prepareResult = true;
  std::vector<int32_t> prepared, played, stopped;
  Bytes wave;
};

class SwfPlayerTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    factory_ = Factory();
    graph_ = graph::GetGraph();
    decompressor_ = selk::CreateDecompressor();
  }
  // Undoes the set-up in reverse: the sprite was built on the pool and the decompressor, so it
  // goes before both, and the engine of the base fixture goes last.
  void TearDown() override {
    if (flash_ != nullptr) flash_->Release();
    flash_ = nullptr;
    pool_.Destroy();
    if (decompressor_ != nullptr) decompressor_->Release();
    PartsTest::TearDown();
  }
  // The sprite is created on the first call and reused afterwards. A test that loads in a loop
  // therefore also checks that a new movie replaces the state the previous one left behind.
  CFlashSprite& Load(const Bytes& movie, bool expected = true) {
    if (flash_ == nullptr) {
      flash_ =
          new CFlashSprite({&base_, &factory_, &graph_}, pool_, nullptr, decompressor_, output_);
    }
    EXPECT_EQ(flash_->LoadBytes("m.swf", movie), expected);
    return *flash_;
  }

  int32_t base_ = 8000;
  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  IDecompressor* decompressor_ = nullptr;
  Output output_;
  // Must stay declared after output_, to which it is bound: members are initialised in declaration
  // order.
  PartsSoundPool pool_{output_};
  CFlashSprite* flash_ = nullptr;
};

// A frame is due when the summed milliseconds times the rate reach 1000. At 24 fps that is about
// 41.7 ms, so updates of 16 ms step at 48, 96 and 128 ms. At 12 fps, 83 ms gives 996 and one more
// millisecond gives 1008.
TEST_F(SwfPlayerTest, UpdatesStepFramesByTheAccumulatedTime) {
  struct Case {
    uint16_t rate;
    std::vector<int32_t> updates;  // after the first update
    std::vector<int32_t> counters;
  };
  const Case cases[] = {
      {0x1800, {16, 16, 16, 16, 16, 16, 16, 16}, {2, 2, 3, 3, 3, 4, 4, 5}},
      {0x0C00, {1000}, {14}},
      {0x0C00, {83, 1}, {2, 3}},  // 83 ms is one tick short of a frame
  };
  for (const Case& c : cases) {
    CFlashSprite& flash = Load(Movie(Frames(30), c.rate));
    EXPECT_EQ(flash.FrameCounter(), 1);
    flash.UpdateTime(5000);  // the first update shows frame 1 and counts no time
    EXPECT_EQ(flash.FrameCounter(), 2);
    std::vector<int32_t> counters;
    for (const int32_t ms : c.updates) {
      flash.UpdateTime(ms);
      counters.push_back(flash.FrameCounter());
    }
    EXPECT_EQ(counters, c.counters) << c.rate;
  }
}

// INT32_MAX ms times a rate of 0xFFFF is about 1.4e14, far past 32 bits. A sum that wrapped could
// turn small or negative and leave the three frames unfinished.
TEST_F(SwfPlayerTest, LongUpdatesAtHighRatesDoNotOverflowTheAccumulator) {
  CFlashSprite& flash = Load(Movie(Frames(3), 0xFFFF));
  flash.UpdateTime(0);
  flash.UpdateTime(INT32_MAX);
  EXPECT_TRUE(flash.IsEnded());
}

// The arguments are pushed first, then their count, then the name. The name must come from the
// constant pool and the one argument must be an integer. Argument 3 leaves the counter at 5, where
// RequestFrame(4) leaves it too, so the script counts frames from 0 and 6 is already past the end
// of six frames.
TEST_F(SwfPlayerTest, CallFunctionRunsGotoAndPlayOnlyByConstantName) {
  struct Case {
    const char* what;
    std::vector<SwfPushValue> pushed;
    int32_t counter;  // after the first update
    bool failed;
  };
  const auto name = SwfPushValue::Constant(0);
  const auto one = SwfPushValue::Integer(1);
  const Case cases[] = {
      {"constant name", {SwfPushValue::Integer(3), one, name}, 5, false},
      {"string name",
       {SwfPushValue::Integer(3), one, SwfPushValue::String("gotoAndPlay")},
       1,
       true},
      {"string argument", {SwfPushValue::String("3"), one, name}, 1, true},
      {"two arguments",
       {SwfPushValue::Integer(3), SwfPushValue::Integer(3), SwfPushValue::Integer(2), name},
       1,
       true},
      {"frame past the end", {SwfPushValue::Integer(6), one, name}, 1, true},
      {"empty stack", {name}, 1, true},
  };
  for (const Case& c : cases) {
    const Bytes action =
        SwfActions().ConstantPool({"gotoAndPlay"}).Push(c.pushed).CallFunction().Tag();
    CFlashSprite& flash = Load(Movie(Join({action, Frames(6)})));
    // Drops whatever was reported up to here, so the comparison below sees only the messages of
    // the update.
    TakeMessages();
    flash.UpdateTime(0);
    // A failed step keeps the tag index behind the failing tag; the next goes on.
    EXPECT_EQ(flash.FrameCounter(), c.counter) << c.what;
    const std::vector<std::string> expected =
        c.failed ? std::vector<std::string>{m::kSwfDoActionFailed} : std::vector<std::string>{};
    EXPECT_EQ(TakeMessages(), expected) << c.what;
  }
  // Another name answers 0 and goes on.
  const Bytes other = SwfActions()
                          .ConstantPool({"stop"})
                          .Push({SwfPushValue::Integer(0), SwfPushValue::Constant(0)})
                          .CallFunction()
                          .Tag();
  CFlashSprite& flash = Load(Movie(Join({other, Frames(3)})));
  flash.UpdateTime(0);
  EXPECT_EQ(flash.FrameCounter(), 2);
  // The call took its count and name off the stack, so the single value left is its answer.
  ASSERT_EQ(flash.ValueStack().size(), 1u);
  EXPECT_EQ(flash.ValueStack()[0].integer, 0);
}

TEST_F(SwfPlayerTest, JumpsThatCallEachOtherStopAtTheLimit) {
  // Frame 1 jumps past frame 3, whose jump rewinds and runs frame 1 again.
  const Bytes tags = Join(
      {SwfActions().GotoFrame(3).Tag(), Frames(2), SwfActions().GotoFrame(0).Tag(), Frames(2)});
  CFlashSprite& flash = Load(Movie(tags));
  TakeMessages();
  flash.UpdateTime(0);
  // One report is expected for the whole chain, not one for each nested jump that is given up.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{m::kSwfDoActionFailed});
}

TEST_F(SwfPlayerTest, StopKeepsTheLastFrameAndEndClearsIt) {
  for (const bool stop : {true, false}) {
    const Bytes stopTag = stop ? SwfActions().Stop().Tag() : Bytes{};
    CFlashSprite& flash = Load(Movie(Join({PictureTags(), PlaceAt(1, 2), stopTag, Frames(1)})));
    flash.UpdateTime(0);
    EXPECT_EQ(flash.DisplayList().size(), 1u);
    // One second is many times the length of the only frame. Without the stop action the player
    // runs on into the End tag, which empties the display list; with it the picture stays, though
    // the movie counts as ended in both cases.
    flash.UpdateTime(1000);
    EXPECT_TRUE(flash.IsEnded());
    EXPECT_EQ(flash.DisplayList().size(), stop ? 1u : 0u) << stop;
  }
}

TEST_F(SwfPlayerTest, PlacementsShareTheDepthSpriteAndUndoPremultipliedAlpha) {
  CFlashSprite& flash =
      Load(Movie(Join({PictureTags(), PlaceAt(3, 2, 5, 6), PlaceAt(3, 2, 7, 8), Frames(1)})));
  flash.UpdateTime(0);
  ASSERT_EQ(flash.DisplayList().size(), 1u);
  const FlashDisplayItem& item = flash.DisplayList().at(3);
  // Still the base number: the second placement at depth 3 took over the sprite of the first and
  // only its offset (7, 8) remains.
  EXPECT_EQ(item.sprite.Number(), 8000);
  EXPECT_EQ(item.offsetX, 7);
  EXPECT_EQ(item.offsetY, 8);
  ISurface* surface = SpriteEngineBridge::GetSpriteSurface(item.sprite.Number());
  ASSERT_NE(surface, nullptr);
  // Surface pixels are stored B, G, R, A, so index 2 is red and index 3 alpha. The exact quotient
  // is 127.5 and the fraction is dropped.
  const uint8_t* pixel = surface->GetPixelAddress(0, 0);
  EXPECT_EQ(pixel[2], 127);  // 64 x 255 / 128
  EXPECT_EQ(pixel[3], 128);
}

// Frames are requested from 1 to the frame count, here 6. Showing frame n leaves the counter at n
// + 1; a refused request (0 or 7) leaves it at 2.
TEST_F(SwfPlayerTest, RequestFrameIsCarriedOutByTheNextUpdate) {
  struct Case {
    int32_t frame;
    bool result;
    int32_t counter;  // after the next update of 0 ms
  };
  const Case cases[] = {{1, true, 2}, {4, true, 5}, {0, false, 2}, {7, false, 2}, {6, true, 7}};
  for (const Case& c : cases) {
    CFlashSprite& flash = Load(Movie(Frames(6)));
    flash.UpdateTime(0);
    flash.Pause();  // a held movie still carries the request out
    EXPECT_EQ(flash.RequestFrame(c.frame), c.result) << c.frame;
    // Accepting a request must not move the movie by itself.
    EXPECT_EQ(flash.FrameCounter(), 2);
    flash.UpdateTime(0);
    EXPECT_EQ(flash.FrameCounter(), c.counter) << c.frame;
    // The sprite is shared by the cases, so the hold is lifted before the next load.
    flash.Resume();
  }
}

TEST_F(SwfPlayerTest, SoundsAreWrappedPreparedAndPlayedThroughThePool) {
  const Bytes samples = {1, 2, 3, 4};
  // The sound is started only behind the first ShowFrame: the first update must stay silent and
  // the next one must play it.
  const Bytes tags = Join({tools::SwfDefineSound(5, 3, 2, true, true, 1, samples), Frames(1),
                           tools::SwfStartSound(5), Frames(1)});
  CFlashSprite& flash = Load(Movie(tags));
  ASSERT_EQ(output_.prepared, std::vector<int32_t>{1000});
  // A 44-byte WAVE header followed by the 4 sample bytes.
  ASSERT_EQ(output_.wave.size(), 48u);
  EXPECT_EQ(std::string(output_.wave.begin(), output_.wave.begin() + 4), "RIFF");
  EXPECT_EQ(Bytes(output_.wave.begin() + 44, output_.wave.end()), samples);
  flash.UpdateTime(0);
  EXPECT_TRUE(output_.played.empty());
  flash.UpdateTime(1000);
  EXPECT_EQ(output_.played, std::vector<int32_t>{1000});
  flash.Pause();
  EXPECT_EQ(output_.stopped, std::vector<int32_t>{1000});
  // Rewinding keeps the sound's pool slot, since the movie can play again; only Reset gives it
  // back.
  EXPECT_TRUE(flash.Rewind());
  EXPECT_EQ(flash.FrameCounter(), 1);
  EXPECT_EQ(pool_.StateOf(0), PartsSoundPool::kInUse);
  flash.Reset();
  EXPECT_EQ(pool_.StateOf(0), PartsSoundPool::kFree);
}

TEST_F(SwfPlayerTest, SoundsThatCannotBePreparedFailTheLoad) {
  const Bytes movie =
      Movie(Join({tools::SwfDefineSound(5, 3, 2, true, true, 1, {1, 2, 3, 4}), Frames(1)}));
  output_.prepareResult = false;
  Load(movie, false);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{m::kSwfSoundLoadFailed});
  output_.prepareResult = true;
  // The handles are kept until the test ends so that their slots stay taken. With the pool
  // drained, the load fails with the same message although the output would accept the sound.
  std::vector<PartsSoundHandlePtr> taken;
  while (PartsSoundHandlePtr handle = pool_.NewHandle()) taken.push_back(std::move(handle));
  CFlashSprite& flash = Load(movie, false);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{m::kSwfSoundLoadFailed});
  // A failed load leaves an ended movie without frames (-1), which cannot be rewound.
  EXPECT_TRUE(flash.IsEnded());
  EXPECT_EQ(flash.FrameCount(), -1);
  EXPECT_FALSE(flash.Rewind());
}

}  // namespace
}  // namespace swf_player_test
