// The Flash engine (where movies come from) and content kind 8 on a part: the
// archive name, loose files against archive entries, placement by origin, and a
// saved movie brought back at its final frame.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parts/contents/flash_sprite.h"
#include "parts/swf/flash_engine.h"
#include "tests/parts/parts_test_support.h"
#include "tools/writers/swf_writer.h"
#include "tools/writers/yip_writer.h"

namespace flash_kind_test {
namespace {

using namespace partsengine;
using Bytes = std::vector<uint8_t>;

// Appends the parts in the order given, which for a movie is the order in which its tags are
// played.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// 550 x 400 at 24 fps; a 2 x 2 bitmap on shape 2 at depth 1 in frame 1, then
// `frames` more frames, the last one ending in Stop when `stop`.
Bytes Movie(int frames, bool stop) {
  // Four pixels of four bytes each, matching the 2 x 2 size passed to the bitmap tag.
  const Bytes raw = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12};
  tools::SwfPlacement place;
  place.character = 2;
  place.matrix = tools::SwfMatrixFields{};
  // Shape bounds are in twips, 20 to a pixel, so 40 covers the bitmap's 2 pixels. The definitions
  // come before the placement that refers to character 2.
  Bytes tags = Join({tools::SwfDefineBitsLossless(1, 5, 2, 2, raw, true),
                     tools::SwfDefineShape(2, {0, 40, 0, 40}, {{0x41, 1, 0, 0, 0}}),
                     tools::SwfPlaceObject2(place), tools::SwfShowFrame()});
  for (int i = 0; i < frames; ++i) {
    // The action goes in ahead of the last ShowFrame, so it belongs to that frame. Movie(2, true)
    // has three frames and stops in the third; with frames at 0 the loop never runs and no Stop is
    // written.
    if (stop && i == frames - 1) tags = Join({tags, tools::SwfActions().Stop().Tag()});
    tags = Join({tags, tools::SwfShowFrame()});
  }
  return tools::WriteSwf({}, Join({tags, tools::SwfEnd()}), false);
}

// A main system that also answers for debug mode and the ini settings, reached through
// QueryInterface. Its code name "Game.ini" is what makes the archive "GameYIP.uzo" in the
// FlashEngineTest cases.
class Main final : public IMainSystem, public IDebugMode, public startup::ITrov0Ini2 {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    // The cast to the exact interface must happen before the pointer becomes void*, because each
    // base sits at its own address inside Main and the caller casts back blindly.
    if (*guid == common::kDebugModeGuid) return static_cast<IDebugMode*>(this);
    if (*guid == common::kTrov0Ini2Guid) return static_cast<startup::ITrov0Ini2*>(this);
    return nullptr;
  }
  bool IsDebugMode() override { return debug; }
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 64; }
  int32_t ViewHeight() const override { return 48; }
  const char* GameName() const override { return "test"; }
  const char* RegName() const override { return "test"; }
  const char* CodeName() const override { return "Game.ini"; }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return "user"; }
  bool debug = false;
};

// The finder is a plain function and cannot carry an object, so the fixture passes its main system
// through this global and clears it again in TearDown.
Main* g_main = nullptr;
IMainSystem* FindMain() {
  return g_main;
}

// Sets up only the archive factory and the main system finder. Init is left to each test, since
// what the engine finds before and after it is part of what is tested.
class FlashEngineTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&main_));
    g_main = &main_;
    SetMainSystemFinder(&FindMain);
  }
  void TearDown() override {
    // The engine goes first, while the factory and the main system it was started on still exist;
    // the rest undoes SetUp in reverse.
    engine_.Release();
    SetMainSystemFinder(nullptr);
    g_main = nullptr;
    uzofactory::DestroyUZOFactory();
    GameFolderTest::TearDown();
  }
  void WriteArchive(const std::string& file, const std::string& entry, const Bytes& movie) {
    // The movie is wrapped twice, as a YIP and then as an archive entry. The path cache is dropped
    // afterwards so that lookups see the new file.
    const Bytes archive = tools::WriteUZO({{entry, tools::WriteYIP(movie)}});
    game_.Write(file, std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
  }

  Main main_;
  swf::FlashEngine engine_;
};

// Only the last extension is cut, so "a.b.ini" keeps "a.b". An empty code name still gives a file
// name.
TEST(FlashArchiveName, IsTheCodeNameWithoutItsExtensionAndYIP) {
  const std::pair<const char*, const char*> cases[] = {{"Game.ini", "GameYIP.uzo"},
                                                       {"Game", "GameYIP.uzo"},
                                                       {"a.b.ini", "a.bYIP.uzo"},
                                                       {"", "YIP.uzo"}};
  for (const auto& [code, file] : cases) EXPECT_EQ(swf::MakeFlashArchiveName(code), file) << code;
}

TEST_F(FlashEngineTest, NothingIsFoundBeforeInit) {
  // Debug mode is on and the loose file is present, so the missing Init is the only reason left
  // for finding nothing.
  main_.debug = true;
  game_.Write("m.swf", "FWS");
  platform::Paths().InvalidateAll();
  Bytes bytes;
  EXPECT_FALSE(engine_.ExistsFlashFile("m.swf"));
  EXPECT_FALSE(engine_.LoadMovieBytes("m.swf", bytes));
  EXPECT_EQ(swf::CurrentFlashEngine(), nullptr);
}

TEST_F(FlashEngineTest, LooseFilesWinInDebugModeOnly) {
  const Bytes archived = {'A', 'R', 'C'};
  WriteArchive("GameYIP.uzo", "m.swf", archived);
  game_.Write("m.swf", "LOOSE");
  game_.Write("only.swf", "ONLY");
  platform::Paths().InvalidateAll();
  struct Case {
    bool debug;
    std::string m;    // what "m.swf" gives
    bool onlyExists;  // the loose-only movie
  };
  // The same engine is initialised again for each case. In debug mode "m.swf" gives the loose
  // bytes, otherwise the archived ones, and the loose-only movie disappears.
  for (const Case& c : {Case{true, "LOOSE", true}, Case{false, "ARC", false}}) {
    main_.debug = c.debug;
    ASSERT_TRUE(engine_.Init());
    EXPECT_EQ(swf::CurrentFlashEngine(), &engine_);
    Bytes bytes;
    EXPECT_TRUE(engine_.LoadMovieBytes("m.swf", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.m);
    // Both copies are stored in lower case, so this also checks that the lookup ignores case.
    EXPECT_TRUE(engine_.ExistsFlashFile("M.SWF"));
    EXPECT_EQ(engine_.ExistsFlashFile("only.swf"), c.onlyExists);
    EXPECT_EQ(engine_.LoadMovieBytes("only.swf", bytes), c.onlyExists);
    EXPECT_FALSE(engine_.ExistsFlashFile("none.swf"));
  }
}

TEST_F(FlashEngineTest, AMissingArchiveIsNoFailureAndAnEntryThatIsNoYIPLoadsNothing) {
  ASSERT_TRUE(engine_.Init());
  Bytes bytes;
  EXPECT_FALSE(engine_.LoadMovieBytes("m.swf", bytes));
  // The entry is stored without the YIP wrapping. It therefore exists by name yet cannot be
  // loaded, so a true ExistsFlashFile does not promise a movie.
  const Bytes plain = tools::WriteUZO({{"m.swf", {1, 2, 3}}});
  game_.Write("GameYIP.uzo", std::string(plain.begin(), plain.end()));
  platform::Paths().InvalidateAll();
  ASSERT_TRUE(engine_.Init());
  EXPECT_TRUE(engine_.ExistsFlashFile("m.swf"));
  EXPECT_FALSE(engine_.LoadMovieBytes("m.swf", bytes));
  EXPECT_TRUE(bytes.empty());
}

class FlashKindTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    // Read only after PartsTest::SetUp, which creates the surfaces and the graph. Make hands out
    // the addresses of these fields, so they must be filled before the first sprite is made.
    factory_ = Factory();
    graph_ = graph::GetGraph();
    decompressor_ = selk::CreateDecompressor();
  }
  void TearDown() override {
    // Sprites are released before the engine, the decompressor and the sound pool they were given;
    // PartsTest::TearDown destroys the parts engine last of these.
    for (CFlashSprite* flash : made_) flash->Release();
    engine_.Release();
    if (decompressor_ != nullptr) decompressor_->Release();
    PartsTest::TearDown();
  }
  CFlashSprite& Make() {
    // The fixture keeps the sprite until TearDown. The vector holds pointers, so earlier
    // references stay valid when a later Make grows it.
    made_.push_back(new CFlashSprite({&base_, &factory_, &graph_}, Engine().SoundPool(), &engine_,
                                     decompressor_));
    return *made_.back();
  }
  fenno::CSpriteRecord* SpriteOf(CFlashSprite& flash, int32_t depth) {
    return fenno::FindSprite(flash.DisplayList().at(depth).sprite.Number(), View().current);
  }

  int32_t base_ = 9000;
  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  IDecompressor* decompressor_ = nullptr;
  swf::FlashEngine engine_;
  std::vector<CFlashSprite*> made_;
};

TEST_F(FlashKindTest, OriginsPlaceTheMovieFrame) {
  const Bytes archive = tools::WriteUZO({{"m.swf", tools::WriteYIP(Movie(1, false))}});
  game_.Write("codeYIP.uzo", std::string(archive.begin(), archive.end()));
  platform::Paths().InvalidateAll();
  ASSERT_TRUE(engine_.Init());
  CFlashSprite& flash = Make();
  ASSERT_TRUE(flash.Load("m.swf"));
  EXPECT_EQ(flash.GetWidth(), 550);
  EXPECT_EQ(flash.GetHeight(), 400);
  flash.UpdateTime(0);
  struct Case {
    int32_t origin, x, y;
  };
  // The origin says which point of the 550 x 400 frame lands on (300, 250). Origin 5 is the
  // centre: 300 - 275 = 25 and 250 - 200 = 50. Origin 9 is the far corner: 300 - 550 = -250 and
  // 250 - 400 = -150. Origin 1 subtracts nothing, and 0 acts like 1.
  for (const Case& c :
       {Case{5, 25, 50}, Case{1, 300, 250}, Case{9, -250, -150}, Case{0, 300, 250}}) {
    flash.Build(300, 250, c.origin, 1, 1, 0, 0, 0);
    const fenno::CSpriteRecord* record = SpriteOf(flash, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->x, c.x) << c.origin;
    EXPECT_EQ(record->y, c.y) << c.origin;
    // The getters get the same arguments as Build and must agree with where the sprite really
    // went.
    EXPECT_EQ(flash.GetOriginX(300, 250, c.origin, 1, 1, 0, 0, 0), c.x) << c.origin;
    EXPECT_EQ(flash.GetOriginY(300, 250, c.origin, 1, 1, 0, 0, 0), c.y) << c.origin;
  }
  // The same name again does not restart; the paused flag survives another load.
  flash.Pause();
  EXPECT_TRUE(flash.Load("m.swf"));
  // A restart would have put the counter back, so 2 shows that the movie kept its place.
  EXPECT_EQ(flash.FrameCounter(), 2);
  EXPECT_FALSE(flash.Load("none.swf"));
  EXPECT_TRUE(flash.Paused());
  EXPECT_FALSE(flash.Rewind());
}

// Both movies have three frames. The one ending in Stop keeps its shape on the display list, one
// item; the one that runs off its end is left with none.
TEST_F(FlashKindTest, ASavedMovieComesBackAtItsFinalFrame) {
  const Bytes archive = tools::WriteUZO({{"stop.swf", tools::WriteYIP(Movie(2, true))},
                                         {"end.swf", tools::WriteYIP(Movie(2, false))}});
  game_.Write("codeYIP.uzo", std::string(archive.begin(), archive.end()));
  platform::Paths().InvalidateAll();
  ASSERT_TRUE(engine_.Init());
  for (const auto& [name, items] : {std::pair<std::string, size_t>{"stop.swf", 1},
                                    std::pair<std::string, size_t>{"end.swf", 0}}) {
    CFlashSprite& saved = Make();
    ASSERT_TRUE(saved.Load(name));
    saved.SetSurfaceArea(1, 2, 3, 4);
    fileimage::CFileImageMaker maker;
    // Saved without a single UpdateTime, so the final frame seen after loading comes from the
    // restore and not from how far the saved movie had played.
    ASSERT_TRUE(saved.Save(maker));
    CFlashSprite& restored = Make();
    // The cursor reads from the maker's bytes, so the maker has to outlive it.
    auto cursor = common::FileImageCursor::Over(maker.bytes.data(), maker.bytes.size());
    ASSERT_TRUE(restored.Load(cursor)) << name;
    EXPECT_TRUE(restored.IsEnded()) << name;
    EXPECT_EQ(restored.FrameCounter(), 4) << name;
    EXPECT_EQ(restored.DisplayList().size(), items) << name;
    EXPECT_EQ(restored.Area(), (SurfaceArea{1, 2, 3, 4}));
    // One byte short must already fail the load, so the saved data has no unread tail. A fresh
    // sprite takes the broken data.
    auto cut = common::FileImageCursor::Over(maker.bytes.data(), maker.bytes.size() - 1);
    EXPECT_FALSE(Make().Load(cut));
  }
}

}  // namespace
}  // namespace flash_kind_test
