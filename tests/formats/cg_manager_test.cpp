// The CG manager on a fixture game folder: its CG archive, loose files in debug
// mode, the budgeted cache and the mask merge.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/main_system.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "platform/text.h"
#include "tests/formats/image_reader_support.h"
#include "tests/support/test_support.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/uzo_writer.h"

namespace cg_manager_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Releaser {
  void operator()(IInterface* object) const { object->Release(); }
};
using SurfaceHolder = std::unique_ptr<ISurface, Releaser>;

class FakeIni final : public startup::ITrov0Ini2 {
 public:
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 640; }
  int32_t ViewHeight() const override { return 480; }
  const char* GameName() const override { return "game"; }
  const char* RegName() const override { return "game"; }
  const char* CodeName() const override { return "code.tvb"; }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return ""; }
};

class FakeDebugMode final : public IDebugMode {
 public:
  bool IsDebugMode() override { return on; }
  bool on = false;
};

class FakeMainSystem final : public IMainSystem {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kTrov0Ini2Guid)
      return withIni ? static_cast<startup::ITrov0Ini2*>(&ini) : nullptr;
    if (*guid == common::kDebugModeGuid) return static_cast<IDebugMode*>(&debug);
    return nullptr;
  }
  FakeIni ini;
  FakeDebugMode debug;
  bool withIni = true;
};

// A picture of one colour, as a file of the given kind.
tools::ImagePixels Solid(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r,
                         uint8_t a = 255) {
  tools::ImagePixels image{width, height, {}};
  for (int32_t i = 0; i < width * height; ++i) image.bgra.insert(image.bgra.end(), {b, g, r, a});
  return image;
}

Bytes Png(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r) {
  readertest::PngSpec shape;
  shape.width = width;
  shape.height = height;
  shape.colourType = 2;  // RGB
  // Filled in place: an insert per pixel made the big pictures slow to build.
  const uint8_t rgb[3] = {r, g, b};
  shape.samples.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < shape.samples.size(); ++i) shape.samples[i] = rgb[i % 3];
  return readertest::WritePng(shape);
}

Bytes Bmp(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r) {
  return tools::WriteBMP(Solid(width, height, b, g, r));
}

// Colour of pixel (0, 0) as blue, green, red, alpha.
std::vector<int> PixelOf(ISurface* surface, int32_t x = 0, int32_t y = 0) {
  const uint8_t* p = surface->GetPixelAddress(x, y);
  return {p[0], p[1], p[2], p[3]};
}

class CGManagerTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    locked_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), locked_));
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&main_));
  }
  void TearDown() override {
    cgmanager::DestroyCGManager();
    uzofactory::DestroyUZOFactory();
    graph::DestroyGraph();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    GameFolderTest::TearDown();
  }

  void WriteArchive(const std::vector<tools::UzoWriterEntry>& entries) {
    const Bytes bytes = tools::WriteUZO(entries);
    game_.Write("codeCG.uzo", std::string(bytes.begin(), bytes.end()));
  }
  void WriteFile(const std::string& relative, const Bytes& bytes) {
    game_.Write(relative, std::string(bytes.begin(), bytes.end()));
  }
  cgmanager::CCGManager* Start(bool debugMode) {
    main_.debug.on = debugMode;
    EXPECT_TRUE(cgmanager::CreateCGManager());
    cgmanager::CCGManager* manager = cgmanager::GetCGManager();
    EXPECT_TRUE(manager->Init(&main_, graph::GetGraph(), locked_));
    return manager;
  }
  SurfaceHolder Get(const char* name) {
    return SurfaceHolder(cgmanager::GetCGManager()->GetCG(name));
  }
  std::vector<std::string> CachedNames() { return cgmanager::GetCGManager()->Cache()->Names(); }

  FakeMainSystem main_;
  ISurfaceFactory* locked_ = nullptr;
};

TEST(CGManagerName, ArchiveNameComesFromTheCodeName) {
  EXPECT_EQ(cgmanager::MakeArchiveName("code.tvb"), "codeCG.uzo");
  EXPECT_EQ(cgmanager::MakeArchiveName("Game.v1.tvb"), "Game.v1CG.uzo");
  EXPECT_EQ(cgmanager::MakeArchiveName("noext"), "noextCG.uzo");
}

TEST_F(CGManagerTest, RepeatedRequestHitsTheCache) {
  WriteArchive({{"Title.png", Png(4, 3, 10, 20, 30)}});
  auto* manager = Start(false);
  SurfaceHolder first = Get("title");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PixelOf(first.get()), (std::vector<int>{10, 20, 30, 255}));
  SurfaceHolder second = Get("title");
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"title"});
  // Another spelling is another cache entry over the same archive entry.
  SurfaceHolder other = Get("TITLE");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"TITLE", "title"}));
  EXPECT_EQ(manager->Cache()->Total(), 2 * 16 * 3);
  EXPECT_EQ(Get("missing"), nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(CGManagerTest, EvictsTheLeastRecentlyUsedAtTheBudget) {
  std::vector<tools::UzoWriterEntry> entries;
  for (int i = 0; i < 14; ++i) {
    entries.push_back(
        {"p" + std::to_string(i) + ".png", Png(640, 480, static_cast<uint8_t>(i), 0, 0)});
  }
  WriteArchive(entries);
  Start(false);
  std::vector<SurfaceHolder> held;
  for (int i = 0; i < 13; ++i) held.push_back(Get(("p" + std::to_string(i)).c_str()));
  ASSERT_EQ(CachedNames().size(), 13u);  // 13 x 2560 x 480 stays within 16 MiB
  // A hit moves p0 to the front, so p1 is now the least recently used.
  SurfaceHolder again = Get("p0");
  EXPECT_EQ(again.get(), held[0].get());
  SurfaceHolder last = Get("p13");
  std::vector<std::string> expected = {"p13", "p0"};
  for (int i = 12; i >= 2; --i) expected.push_back("p" + std::to_string(i));
  EXPECT_EQ(CachedNames(), expected);
  // The evicted picture lives on through the caller's reference, and comes back
  // as a new surface.
  EXPECT_EQ(PixelOf(held[1].get())[0], 1);
  SurfaceHolder reloaded = Get("p1");
  EXPECT_NE(reloaded.get(), held[1].get());
  EXPECT_EQ(CachedNames().back(), "p3");
}

TEST_F(CGManagerTest, APictureOverTheBudgetStaysUntilTheNextOne) {
  WriteArchive({{"big.png", Png(2560, 2048, 1, 2, 3)}, {"small.png", Png(2, 2, 1, 2, 3)}});
  Start(false);
  ASSERT_NE(Get("big"), nullptr);
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"big"});
  ASSERT_NE(Get("small"), nullptr);
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"small"});
}

TEST_F(CGManagerTest, LooseFilesOnlyInDebugMode) {
  WriteArchive({{"pic.png", Png(2, 2, 0, 0, 255)}, {"other.png", Png(2, 2, 0, 0, 255)}});
  WriteFile("CG/pic.png", Png(2, 2, 0, 255, 0));
  WriteFile("CG/Other.png", Png(2, 2, 0, 255, 0));
  WriteFile("CG/Other.BMP", Bmp(2, 2, 255, 0, 0));
  WriteFile("CG/loose.png", Png(2, 2, 9, 9, 9));
  struct Case {
    const char* name;
    bool debugMode;
    std::vector<int> pixel;
  };
  const Case cases[] = {
      {"pic", false, {0, 0, 255, 255}},    // the archive: loose files are not read
      {"other", false, {0, 0, 255, 255}},  //
      {"pic", true, {0, 255, 0, 255}},     // a loose png beats the archive
      {"other", true, {255, 0, 0, 255}},   // a loose bmp beats a png
      {"OTHER", true, {255, 0, 0, 255}},   // loose names match without case
  };
  for (const auto& c : cases) {
    Start(c.debugMode);
    SurfaceHolder surface = Get(c.name);
    ASSERT_NE(surface, nullptr) << c.name << " debug " << c.debugMode;
    EXPECT_EQ(PixelOf(surface.get()), c.pixel) << c.name << " debug " << c.debugMode;
  }
  auto* plain = Start(false);
  EXPECT_EQ(Get("loose"), nullptr);
  EXPECT_FALSE(plain->Exists("loose"));
  EXPECT_TRUE(plain->Exists("pic"));
  auto* debug = Start(true);
  EXPECT_TRUE(debug->Exists("loose"));
  EXPECT_EQ(debug->GetArchiveFormat("loose"), -1);
  EXPECT_EQ(debug->GetArchiveFormat("pic"), decodecg::kFormatPNG);
  ASSERT_NE(Get("loose"), nullptr);
}

TEST_F(CGManagerTest, LooseMaskGivesAlphaOrNothing) {
  WriteFile("CG/good.png", Png(3, 2, 10, 20, 30));
  WriteFile("CG/SP/good.bmp", tools::WriteBMP(Solid(3, 2, 0, 0, 0, 77), {.bitsPerPixel = 8}));
  WriteFile("CG/wide.png", Png(3, 2, 10, 20, 30));
  WriteFile("CG/SP/wide.bmp", tools::WriteBMP(Solid(4, 2, 0, 0, 0, 77), {.bitsPerPixel = 8}));
  WriteFile("CG/broken.png", Png(3, 2, 10, 20, 30));
  WriteFile("CG/SP/broken.bmp", {'B', 'M', 0, 0});
  // The archive's picture of the same name does not stand in for a refused merge.
  WriteArchive({{"wide.png", Png(3, 2, 1, 1, 1)}});
  auto* manager = Start(true);
  SurfaceHolder good = Get("good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(PixelOf(good.get(), 2, 1), (std::vector<int>{10, 20, 30, 77}));
  EXPECT_TRUE(good->HasAlpha());
  SurfaceHolder direct(manager->LoadLoose("wide"));
  EXPECT_EQ(direct, nullptr);
  EXPECT_EQ(SurfaceHolder(manager->LoadLoose("broken")), nullptr);
}

TEST_F(CGManagerTest, ArchiveEntriesAndFiles) {
  const Bytes png = Png(2, 2, 1, 2, 3);
  WriteArchive({{"a.png", png}, {"b.bmp", Bmp(1, 1, 1, 2, 3)}});
  WriteFile("elsewhere/x.bmp", Bmp(5, 4, 1, 2, 3));
  auto* manager = Start(false);
  std::unique_ptr<IMemory, Releaser> entry(manager->OpenArchiveEntry("a"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Bytes(entry->GetData(), entry->GetData() + entry->GetSize()), png);
  EXPECT_EQ(manager->OpenArchiveEntry("c"), nullptr);
  EXPECT_EQ(manager->GetArchiveFormat("b"), decodecg::kFormatBMP);
  EXPECT_EQ(manager->GetArchiveFormat("c"), -1);
  std::unique_ptr<ICGSurface, Releaser> file(manager->DecodeFile("Elsewhere\\X.bmp"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetWidth(), 5);
  EXPECT_EQ(manager->DecodeFile("elsewhere\\none.bmp"), nullptr);
  EXPECT_TRUE(manager->Cache()->Names().empty());
}

TEST_F(CGManagerTest, WorksWithoutAnArchive) {
  auto* manager = Start(false);
  EXPECT_EQ(Get("a"), nullptr);
  EXPECT_FALSE(manager->Exists("a"));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(CGManagerTest, ABrokenArchiveIsReportedAndSkipped) {
  game_.Write("codeCG.uzo", "not an archive at all, %s%n");
  WriteFile("CG/a.png", Png(1, 1, 1, 2, 3));
  auto* manager = Start(true);
  const auto messages = TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            platform::Utf8ToSjisLossy("CGUZOファイル【 codeCG.uzo 】の読み込みに失敗しました"));
  EXPECT_NE(Get("a"), nullptr);
  EXPECT_FALSE(manager->Exists("b"));
}

TEST_F(CGManagerTest, InitNeedsItsComponents) {
  ASSERT_TRUE(cgmanager::CreateCGManager());
  auto* manager = cgmanager::GetCGManager();
  EXPECT_EQ(manager->GetCG("a"), nullptr);  // no cache before Init
  EXPECT_FALSE(manager->Init(nullptr, graph::GetGraph(), locked_));
  EXPECT_FALSE(manager->Init(&main_, nullptr, locked_));
  EXPECT_FALSE(manager->Init(&main_, graph::GetGraph(), nullptr));
  main_.withIni = false;
  EXPECT_FALSE(manager->Init(&main_, graph::GetGraph(), locked_));
  main_.withIni = true;
  uzofactory::DestroyUZOFactory();
  EXPECT_FALSE(manager->Init(&main_, graph::GetGraph(), locked_));
}

TEST_F(CGManagerTest, DuplicateRegistrationIsRefused) {
  auto* cache = new cgmanager::CCGCache(cgmanager::kDefaultBudget);
  SurfaceHolder a(locked_->CreateWithAlpha(2, 2, 32));
  SurfaceHolder b(locked_->CreateWithAlpha(2, 2, 32));
  cache->AddCG("x", a.get());
  cache->AddCG("x", b.get());
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{platform::Utf8ToSjisLossy(
                "ＣＧキャッシュへのサーフェス登録で、すでにＣＧが登録されていました")});
  SurfaceHolder found(cache->FindCG("x"));
  EXPECT_EQ(found.get(), a.get());
  EXPECT_EQ(cache->Total(), cgmanager::CCGCache::SizeOf(a.get()));
  cache->Release();
}

}  // namespace
}  // namespace cg_manager_test
