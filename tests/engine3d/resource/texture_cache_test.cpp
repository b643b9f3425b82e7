/*
 * Drives the texture cache, its entries and the numbered-frame loader against PNG files that each
 * test writes into its own game folder. A test usually writes its files, calls Open for a new
 * resource manager and an empty cache, and holds what it requests in EntryRef, so that the counts
 * it reads are predictable. The pixels of the resulting surfaces are then compared with the
 * picture that was written or with the reference reduction, and TakeMessages shows what was
 * reported to the user. The decoder and the surface factories live outside the fixture, so the
 * fixture makes them before a test and destroys them after the cache and the manager.
 */
#include "engine3d/resource/texture_cache.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/engine3d/resource/texture_test_surfaces.h"
#include "tests/support/png_picture.h"
#include "tools/writers/box_reduce_reference.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/png_writer.h"

namespace {

namespace fs = std::filesystem;
using harroengine::CTextureCache;
using harroengine::CTextureCacheEntry;
using tools::BgraImage;

// Holds one reference of an entry and gives it back at the end of the scope.
struct EntryRef {
  // Takes over a reference the caller already owns and adds none, which suits the cache's Get
  // methods: they return an entry with one reference counted for the caller.
  explicit EntryRef(CTextureCacheEntry* e = nullptr) : entry(e) {}
  ~EntryRef() {
    if (entry != nullptr) entry->Release();
  }
  // A copy would give the same reference back twice, so the count would fall below the number of
  // real holders.
  EntryRef(const EntryRef&) = delete;
  EntryRef& operator=(const EntryRef&) = delete;
  CTextureCacheEntry* operator->() const { return entry; }
  CTextureCacheEntry* entry;
};

// Builds the same bytes for the same size and seed, so a test can call it again for the expected
// picture instead of keeping the first one. With seed 1, byte 0 is 31 and byte 13 is 91 + 1 + 31 =
// 123. The i / 13 term keeps the bytes from simply repeating every 256.
BgraImage Pattern(int32_t w, int32_t h, int seed) {
  BgraImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    image.bytes[i] = static_cast<uint8_t>((i * 7 + i / 13 + static_cast<size_t>(seed) * 31) & 0xFF);
  }
  return image;
}

// The image's pixels as a surface holds them (alpha 255 when the surface has none).
BgraImage Pixels(ISurface* s) {
  // Reads four bytes for each pixel, so the surface must be a 32-bit one.
  BgraImage image{s->GetWidth(), s->GetHeight(),
                  std::vector<uint8_t>(static_cast<size_t>(s->GetWidth()) * s->GetHeight() * 4)};
  // Asks for the address of each row separately, so the surface's rows need not follow one another
  // without gaps.
  for (int32_t y = 0; y < image.height; ++y) {
    std::copy_n(s->GetPixelAddress(0, y), static_cast<size_t>(image.width) * 4, image.Pixel(0, y));
  }
  return image;
}

// Takes the expected hash from zlib itself instead of from stored numbers. The start value 0 makes
// the hash of an empty text 0.
uint32_t ZlibCrc(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

class TextureCacheTest : public resourcetest::ResourceTest {
 protected:
  // The order matters: the decoder is handed the plain and the locked surface factory, so both
  // must exist before it is made. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ResourceTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
  }
  // Takes things down in the reverse order of their making. The two resets are needed here because
  // the members would otherwise live until the fixture's destructor, which runs after the decoder
  // and the factories are gone.
  void TearDown() override {
    cache_.reset();
    manager_.reset();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    ResourceTest::TearDown();
  }

  // The manager (with the decoder and the counting factory) and its cache.
  CTextureCache& Open(bool debugMode) {
    // The old cache goes first because it was given a pointer to the old manager. A second Open in
    // one test therefore starts with an empty cache, and a reference returned by the earlier call
    // must no longer be used.
    cache_.reset();
    manager_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), &factory_,
        debugMode ? &debugOn_ : &debugOff_);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method has
    // to return a reference.
    EXPECT_TRUE(manager_->Init(GameFolder()));
    cache_ = std::make_unique<CTextureCache>();
    // The two are linked both ways by raw pointers: the cache loads through the manager, and the
    // manager is told which cache belongs to it.
    cache_->SetResourceManager(manager_.get());
    manager_->SetTextureCache(cache_.get());
    return *cache_;
  }

  // Returns the bytes of a PNG file and not a path, so the same picture can be stored as a loose
  // file or packed in an archive. It goes through a file in the game folder because the writer
  // takes a path.
  std::string Png(const BgraImage& image, bool alpha) {
    std::vector<uint8_t> rows;
    // Walks over the picture one pixel of four bytes at a time and copies three or four of them.
    // Without alpha, the pixel 10 20 30 40 becomes 10 20 30.
    for (size_t i = 0; i < image.bytes.size(); i += 4) {
      rows.insert(rows.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                  image.bytes.begin() + static_cast<std::ptrdiff_t>(i + (alpha ? 4 : 3)));
    }
    const fs::path path = game_.path() / "written.png";
    EXPECT_TRUE(tools::WritePngFile(path.string(), image.width, image.height, rows.data(), alpha));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed at once, so that the game folder holds just the files a test asked for.
    fs::remove(path);
    return bytes;
  }
  // A loose PNG at `relative` ("/" separated).
  void WriteLoose(const std::string& relative, const BgraImage& image, bool alpha = false) {
    game_.Write(relative, Png(image, alpha));
  }
  // Archived files, packed by the EQX writer.
  void WritePacked(const std::vector<std::pair<std::string, std::string>>& files) {
    // The archive has to be in place before the manager is initialised, so call this before Open.
    std::vector<tools::EqxWriterEntry> entries;
    for (const auto& [name, bytes] : files) {
      entries.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end()), false});
    }
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    // This ASSERT leaves the helper and not the test, so after a failure the test runs on without
    // an archive.
    ASSERT_FALSE(archive.empty());
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }

  // Declared before the manager, which receives its address, so it is destroyed after it. Tests
  // set its refuse flag to make the creation of surfaces fail.
  testsupport::CountingFactory factory_;
  std::unique_ptr<harroengine::CResourceManager> manager_;
  std::unique_ptr<CTextureCache> cache_;
};

// Two requests with one key give one entry, and each request adds a reference that its caller must
// release.
TEST_F(TextureCacheTest, EntriesAreSharedPerKeyAndCarryTheirName) {
  WriteLoose("Tex/a.png", Pattern(8, 4, 1), true);
  CTextureCache& cache = Open(true);
  // The file was written with a slash and is requested with a backslash. The entry keeps the name
  // exactly as it was requested, and the hash is taken over that spelling.
  EntryRef first(cache.GetTexture("Tex\\a.png", true));
  ASSERT_NE(first.entry, nullptr);
  EXPECT_EQ(first->Count(), 2);  // the caller's and the cache's
  EntryRef again(cache.GetTexture("Tex\\a.png", true));
  EXPECT_EQ(again.entry, first.entry);
  EXPECT_EQ(first->Count(), 3);
  EXPECT_EQ(first->Name(), "Tex\\a.png");
  EXPECT_EQ(first->NameHash(), ZlibCrc("Tex\\a.png"));
  EXPECT_TRUE(first->HasAlphaChannel());
  // At resolution level 0 there is no reduced copy, so the surface to draw is the full one.
  EXPECT_EQ(first->GetDrawSurface(), first->GetSurface());
  EXPECT_EQ(Pixels(first->GetSurface()).bytes, Pattern(8, 4, 1).bytes);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureCacheTest, NameHashIsZlibsCrc32) {
  // Covers the empty name, a double-byte character whose second byte is a backslash, and a name of
  // 300 characters. The hash has to run over the raw bytes, without treating the backslash as a
  // separator.
  const std::string names[] = {"", "a", "Tex\\a.png", "\x95\x5c.png", std::string(300, 'x')};
  for (const std::string& name : names) {
    auto* entry = new CTextureCacheEntry();
    testsupport::TestSurface* surface = new testsupport::TestSurface(2, 2, 32, true, false);
    // SetTexture takes a reference of its own beside the test's. That is why the last two releases
    // have to return 0 one after the other: first the entry's, then the surface's.
    ASSERT_TRUE(entry->SetTexture(surface, name));
    EXPECT_EQ(entry->NameHash(), ZlibCrc(name)) << name;
    EXPECT_EQ(entry->Name(), name);
    EXPECT_EQ(entry->Release(), 0);
    EXPECT_EQ(surface->Release(), 0) << "the entry kept its surface reference";
  }
}

// A single file has one key whether it is requested as a plain or as a normal texture, and an
// ordered pair of files has one key for both kinds of pair. The kind requested first therefore
// decides what a later request of the other kind receives.
TEST_F(TextureCacheTest, KindsShareKeySpacesAndSetTheirFlags) {
  WriteLoose("n.png", Pattern(4, 4, 2));
  WriteLoose("h.png", Pattern(4, 4, 3));
  WriteLoose("rgba.png", Pattern(4, 4, 4), true);
  CTextureCache& cache = Open(true);
  struct Case {
    const char* what;
    CTextureCacheEntry* entry;
    bool alpha, height;
  };
  // The order of these requests is part of the test. The plain request loads n.png, and the normal
  // request after it finds that entry instead of loading its own.
  EntryRef plain(cache.GetTexture("n.png", false));
  EntryRef normal(cache.GetNormalTexture("n.png"));
  EntryRef pair(cache.GetTextureWithAlphaMap("n.png", "h.png"));
  // Finds the alpha-map pair made just before, so this entry has an alpha channel and no height.
  EntryRef normalPair(cache.GetNormalTexturePair("n.png", "h.png"));
  EntryRef heightAlone(cache.GetNormalTexture("h.png"));
  EntryRef withAlpha(cache.GetTexture("rgba.png", false));
  // The files are swapped to get a key that is still free. With n.png first, the request would
  // return the alpha-map pair and the height flag could not be seen.
  EntryRef reversed(cache.GetNormalTexturePair("h.png", "n.png"));
  EXPECT_EQ(normal.entry, plain.entry);
  EXPECT_EQ(normalPair.entry, pair.entry);
  const Case cases[] = {
      {"plain without alpha", plain.entry, false, false},
      {"alpha-map pair", pair.entry, true, false},
      {"normal map", heightAlone.entry, false, false},
      {"plain with alpha", withAlpha.entry, true, false},
      {"normal pair", reversed.entry, false, true},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.entry, nullptr) << c.what;
    EXPECT_EQ(c.entry->HasAlphaChannel(), c.alpha) << c.what;
    EXPECT_EQ(c.entry->HasHeightInAlpha(), c.height) << c.what;
    EXPECT_EQ(c.entry->NameHash(), ZlibCrc(c.entry->Name())) << c.what;
  }
  // A pair carries the name of its first file alone, so its name and hash equal those of the plain
  // n.png entry although the two are different entries.
  EXPECT_EQ(pair->Name(), "n.png");
  // Seven requests leave five entries: n.png, the pair n and h, h.png, rgba.png and the pair h and
  // n.
  EXPECT_EQ(cache.EntryCount(), 5u);
}

// The archive finds its file whatever the case of the name, while the cache compares keys byte by
// byte. The same picture is therefore loaded twice, into two entries with equal pixels.
TEST_F(TextureCacheTest, KeysAreCaseSensitiveOverOneArchiveFile) {
  WritePacked({{"Tex\\Wall.png", Png(Pattern(4, 2, 5), false)}});
  // Debug mode is off here, where the picture comes from the archive. The tests that read loose
  // files open with it on.
  CTextureCache& cache = Open(false);
  EntryRef upper(cache.GetTexture("Tex\\Wall.png", true));
  EntryRef lower(cache.GetTexture("tex\\wall.PNG", true));
  ASSERT_NE(upper.entry, nullptr);
  ASSERT_NE(lower.entry, nullptr);
  EXPECT_NE(upper.entry, lower.entry);
  EXPECT_EQ(Pixels(upper->GetSurface()).bytes, Pixels(lower->GetSurface()).bytes);
  EXPECT_EQ(cache.EntryCount(), 2u);
}

TEST_F(TextureCacheTest, AFailedLoadCachesNothingAndTheNextRequestTriesAgain) {
  CTextureCache& cache = Open(true);
  // A failure leaves no trace under the key. If it did, the request after the file is written
  // below would still return null.
  EXPECT_EQ(cache.GetTexture("late.png", true), nullptr);
  EXPECT_EQ(cache.GetTextureWithAlphaMap("late.png", "late.png"), nullptr);
  EXPECT_EQ(cache.EntryCount(), 0u);
  WriteLoose("late.png", Pattern(2, 2, 6));
  EntryRef loaded(cache.GetTexture("late.png", true));
  EXPECT_NE(loaded.entry, nullptr);
  EXPECT_EQ(cache.EntryCount(), 1u);
  // No resource manager: nothing loads.
  CTextureCache orphan;
  // This cache was given no manager, so it returns null even though late.png exists by now and the
  // other cache has loaded it.
  EXPECT_EQ(orphan.GetTexture("late.png", true), nullptr);
  EXPECT_EQ(orphan.EntryCount(), 0u);
  // Covers the failures so far: a missing file and a missing manager are both silent at the level
  // of the cache.
  EXPECT_TRUE(TakeMessages().empty());
  // An alpha map of another size: the size message, and nothing cached.
  WriteLoose("colour.png", Pattern(128, 64, 7));
  WriteLoose("map.png", Pattern(128, 128, 8));
  EXPECT_EQ(cache.GetTextureWithAlphaMap("colour.png", "map.png"), nullptr);
  // The one entry is still late.png. The failed pair left neither itself nor its colour picture
  // behind.
  EXPECT_EQ(cache.EntryCount(), 1u);
  // The colour picture's size comes first and the map's second, so the numbers read 128, 64, 128,
  // 128.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kCombineSizeMismatch, 128, 64, 128, 128)});
}

TEST_F(TextureCacheTest, SizesThatAreNotPowersOfTwoAreReportedAndStillUsed) {
  // One side is enough for a report: 3 x 4 fails by its width and 4 x 6 by its height. In the 3 x
  // 5 picture both sides are wrong, which makes the silence of the numbered CG meaningful.
  WriteLoose("odd.png", Pattern(3, 4, 7));
  WriteLoose("odd_h.png", Pattern(3, 4, 8));
  WriteLoose("CG/CG00003.png", Pattern(3, 5, 9));
  WriteLoose("flat.png", Pattern(4, 6, 10));
  struct Case {
    const char* what;
    std::function<CTextureCacheEntry*(CTextureCache&)> get;
    const char* message;  // null: none
  };
  // The cases keep pointers into these strings, so the strings must outlive the table.
  const std::string plain =
      common::FormatString(messages::engine3d::kTextureNotPowerOfTwo, "odd.png");
  const std::string normal =
      common::FormatString(messages::engine3d::kNormalTextureNotPowerOfTwo, "odd.png");
  const std::string heightOnly =
      common::FormatString(messages::engine3d::kTextureNotPowerOfTwo, "flat.png");
  const Case cases[] = {
      {"checked", [](CTextureCache& c) { return c.GetTexture("odd.png", true); }, plain.c_str()},
      {"unchecked", [](CTextureCache& c) { return c.GetTexture("odd.png", false); }, nullptr},
      {"height not a power of two", [](CTextureCache& c) { return c.GetTexture("flat.png", true); },
       heightOnly.c_str()},
      {"alpha-map pair",
       [](CTextureCache& c) { return c.GetTextureWithAlphaMap("odd.png", "odd_h.png"); },
       plain.c_str()},
      {"normal map", [](CTextureCache& c) { return c.GetNormalTexture("odd.png"); },
       normal.c_str()},
      {"normal pair",
       [](CTextureCache& c) { return c.GetNormalTexturePair("odd.png", "odd_h.png"); },
       normal.c_str()},
      {"numbered CG", [](CTextureCache& c) { return c.GetCGTexture(3); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty cache. The requests for odd.png share a key, so in a common cache
    // the later ones would find the entry already loaded and the loading with its report would not
    // happen.
    CTextureCache& cache = Open(true);
    EntryRef entry(c.get(cache));
    // The report is a warning and not a failure: the entry is returned in every case.
    ASSERT_NE(entry.entry, nullptr);
    const std::vector<std::string> messages = TakeMessages();
    if (c.message == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
  }
}

// Changing the level rebuilds the reduced copies of entries already loaded and applies to later
// loads too. Level 1 halves the sides of a file texture. Numbered CG textures lag one level behind
// through their offset of -1, so they stay whole at level 1 and are halved at level 2.
TEST_F(TextureCacheTest, ResolutionLevelsReduceFileAndNumberedTextures) {
  const BgraImage wide = Pattern(256, 64, 11);
  const BgraImage line = Pattern(1, 8, 12);
  const BgraImage cg = Pattern(64, 32, 13);
  WriteLoose("wide.png", wide, true);
  WriteLoose("line.png", line, true);
  WriteLoose("CG/CG00007.png", cg, true);
  CTextureCache& cache = Open(true);
  EntryRef wideEntry(cache.GetTexture("wide.png", true));
  // Number 7 is read from CG00007.png, the number being padded to five digits.
  EntryRef cgEntry(cache.GetCGTexture(7));
  ASSERT_NE(wideEntry.entry, nullptr);
  ASSERT_NE(cgEntry.entry, nullptr);
  // An entry loaded by number has no name, and its hash is 0. Its key in the cache is a separate
  // text.
  EXPECT_EQ(cgEntry->Name(), "");
  EXPECT_EQ(cgEntry->NameHash(), 0u);
  EXPECT_EQ(cgEntry->LevelOffset(), -1);
  // The temporary EntryRef gives its reference back at the end of the statement, so this extra
  // request leaves the count as it was.
  EXPECT_EQ(cgEntry.entry, EntryRef(cache.GetCGTexture(7)).entry);
  // Its key is "CGTexture/7", in the one key space of plain names.
  EXPECT_EQ(EntryRef(cache.GetTexture("CGTexture/7", false)).entry, cgEntry.entry);
  ASSERT_TRUE(cache.SetResolutionLevel(1));
  // A texture loaded at a level is reduced at once.
  EntryRef lineEntry(cache.GetTexture("line.png", true));
  ASSERT_NE(lineEntry.entry, nullptr);
  // The CG offset of -1 is added to the level, so the smallest int would overflow in 32-bit
  // arithmetic. The sum has to be formed in a wider type.
  constexpr int32_t kMaxLevel = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMinLevel = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t level;
    CTextureCacheEntry* entry;
    BgraImage source;
    int32_t width, height;  // 0: no reduced copy
  };
  // The rows run in order on the same cache, so each level change starts from the state the row
  // before left. For the 1 x 8 picture, level 1 would give a width of 0, which is raised to 1, and
  // a height of 8 / 2 = 4. The rows with level 0 show that going back removes the reduced copy
  // again.
  const Case cases[] = {
      {1, wideEntry.entry, wide, 128, 32},
      {1, cgEntry.entry, cg, 0, 0},
      {1, lineEntry.entry, line, 1, 4},
      {2, wideEntry.entry, wide, 64, 16},
      {2, cgEntry.entry, cg, 32, 16},
      {2, lineEntry.entry, line, 1, 2},
      {0, wideEntry.entry, wide, 0, 0},
      {0, lineEntry.entry, line, 0, 0},
      // Levels at the ends of int: one pixel, or none, never an overflow.
      {kMaxLevel, wideEntry.entry, wide, 1, 1},
      {kMaxLevel, cgEntry.entry, cg, 1, 1},
      {kMinLevel, cgEntry.entry, cg, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " " << c.width << "x" << c.height);
    ASSERT_TRUE(cache.SetResolutionLevel(c.level));
    EXPECT_EQ(cache.ResolutionLevel(), c.level);
    ISurface* reduced = c.entry->GetReducedSurface();
    if (c.width == 0) {
      EXPECT_EQ(reduced, nullptr);
      // Without a reduced copy, drawing falls back to the full surface.
      EXPECT_EQ(c.entry->GetDrawSurface(), c.entry->GetSurface());
      continue;
    }
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(c.entry->GetDrawSurface(), reduced);
    BgraImage source = c.source;
    // The expected copy is computed from the full picture at each level, so a copy made by
    // reducing an earlier reduced copy again could differ by rounding.
    EXPECT_EQ(Pixels(reduced).bytes, tools::ReferenceBoxReduce(source, c.width, c.height).bytes);
  }
}

TEST_F(TextureCacheTest, AFailedReductionFailsTheLoadOrTheLevelChange) {
  WriteLoose("a.png", Pattern(16, 16, 14));
  WriteLoose("b.png", Pattern(16, 16, 15));
  CTextureCache& cache = Open(true);
  EntryRef a(cache.GetTexture("a.png", true));
  EntryRef b(cache.GetTexture("b.png", true));
  // Set after both loads, so that just the creation of the reduced copies fails.
  factory_.refuse = true;
  EXPECT_FALSE(cache.SetResolutionLevel(1));
  // After a failed change the cache still reports the old level, although its first entry has
  // already moved. The cache and its entries can therefore disagree until a later change succeeds.
  EXPECT_EQ(cache.ResolutionLevel(), 0);
  // The walk stopped at the first entry in key order, which kept the new level.
  EXPECT_EQ(a->ResolutionLevel(), 1);
  EXPECT_EQ(b->ResolutionLevel(), 0);
  factory_.refuse = false;
  // The same level can be requested again after the failure, and this time the walk gets as far as
  // b.png.
  ASSERT_TRUE(cache.SetResolutionLevel(1));
  EXPECT_NE(b->GetReducedSurface(), nullptr);
  factory_.refuse = true;
  WriteLoose("c.png", Pattern(16, 16, 16));
  // The cache is at level 1 now, so loading includes making a reduced copy. When that is refused
  // the whole load fails, and the count below stays at the two earlier entries.
  EXPECT_EQ(cache.GetTexture("c.png", true), nullptr);
  EXPECT_EQ(cache.EntryCount(), 2u);
}

// The test for dropping an entry is its reference count: one reference means the cache is the last
// holder.
TEST_F(TextureCacheTest, PurgeDropsWhatOnlyTheCacheHolds) {
  WriteLoose("kept.png", Pattern(4, 4, 17));
  WriteLoose("dropped.png", Pattern(4, 4, 18));
  CTextureCache& cache = Open(true);
  EntryRef kept(cache.GetTexture("kept.png", true));
  // The caller's reference is given back at once, which leaves the entry with the cache's own.
  cache.GetTexture("dropped.png", true)->Release();
  ASSERT_EQ(cache.EntryCount(), 2u);
  cache.Purge();
  EXPECT_EQ(cache.EntryCount(), 1u);
  // The purge takes nothing from an entry that is still held: the caller's reference and the
  // cache's remain, and the next request finds the same entry.
  EXPECT_EQ(kept->Count(), 2);
  EXPECT_EQ(EntryRef(cache.GetTexture("kept.png", true)).entry, kept.entry);
}

// An entry can be used without a cache. Its maker then owns the first reference and has to release
// it.
TEST_F(TextureCacheTest, StandAloneEntriesTakeSurfacesMadeElsewhere) {
  surfacefactory::CSurfaceFactory heap(true);
  ISurface* page = heap.CreateWithAlpha(64, 32, 32);
  auto* entry = new CTextureCacheEntry();
  ASSERT_TRUE(entry->SetTexture(page, "page"));
  EXPECT_EQ(entry->GetSurface(), page);
  EXPECT_TRUE(entry->HasAlphaChannel());
  // Without a resource manager there is no factory for a reduced copy.
  EXPECT_FALSE(entry->SetResolutionLevel(1));
  // Opened here for its manager alone; the entry is not put into the cache.
  Open(true);
  entry->SetResourceManager(manager_.get());
  // The earlier attempt at level 1 failed, so the same level must be tried again here and not
  // skipped as already set.
  ASSERT_TRUE(entry->SetResolutionLevel(1));
  ASSERT_NE(entry->GetReducedSurface(), nullptr);
  EXPECT_EQ(entry->GetReducedSurface()->GetWidth(), 32);
  // Setting a null surface returns false, yet it also drops the surface the entry had.
  EXPECT_FALSE(entry->SetTexture(nullptr, "none"));
  EXPECT_EQ(entry->GetSurface(), nullptr);
  EXPECT_EQ(entry->Release(), 0);
  // The test's reference is the last one, so the entry has given back its own.
  EXPECT_EQ(page->Release(), 0);
  // Loaders need a resource manager.
  auto* loose = new CTextureCacheEntry();
  // A manager exists by now, but this entry was not given one, and that is what makes both loaders
  // fail.
  EXPECT_FALSE(loose->LoadTexture("a.png", true));
  EXPECT_FALSE(loose->LoadCGTexture(1));
  EXPECT_EQ(loose->Release(), 0);
}

// The number goes in brackets before the last dot, and the extension is put in lower case. The
// rest of the name keeps its case, as in Dir. A name without a dot gets one at the end: noext with
// 2 becomes noext[2] and a dot.
TEST(TextureSequenceNameTest, NumberedNames) {
  struct Case {
    const char* name;
    int32_t number;
    const char* expected;
  };
  const Case cases[] = {
      {"tex.PNG", 1, "tex[1].png"},
      {"tex.png", 12, "tex[12].png"},
      {"noext", 2, "noext[2]."},
      {"Dir\\a.b.TGA", 3, "Dir\\a.b[3].tga"},
      {"dot.", 1, "dot[1]."},
      {"\x95\x5c.PNG", 4, "\x95\x5c[4].png"},  // a trail byte 0x5C is no separator
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harroengine::MakeSequenceFrameName(c.name, c.number), c.expected) << c.name;
  }
}

TEST_F(TextureCacheTest, SequencesProbeNumberedFramesUntilOneIsMissing) {
  // tex[3].png is left out on purpose: tex[4].png exists, but the search stops at the gap and does
  // not reach it.
  for (const char* name : {"tex.PNG", "tex[1].png", "tex[2].png", "tex[4].png", "m.png", "m[1].png",
                           "a.png", "a[1].png", "a[2].png", "b.png", "b[1].png"}) {
    WriteLoose(std::string("seq/") + name, Pattern(4, 4, name[0]));
  }
  game_.Write("seq/b[2].png", "not a picture");
  // A good picture after the broken one, which shows that the sequence ends at the broken frame
  // and does not step over it.
  game_.Write("seq/b[3].png", Png(Pattern(4, 4, 1), false));
  CTextureCache& cache = Open(true);
  struct Case {
    const char* name;
    const char* alphaName;
    bool result;
    std::vector<std::string> names;  // of the entries, in list order
    std::string message;
  };
  // The unnumbered file is the first frame, and it alone decides success. If it is missing, the
  // call reports and fails; a missing numbered frame is simply the end. The a sequence has three
  // colour frames, but m has two maps, so the result has two entries. An empty name succeeds with
  // an empty list. The messages show slashes where the names were given with backslashes.
  const Case cases[] = {
      {"seq\\tex.PNG", "", true, {"seq\\tex.PNG", "seq\\tex[1].png", "seq\\tex[2].png"}, ""},
      // The alpha sequence ends where the alpha maps end.
      {"seq\\a.png", "seq\\m.png", true, {"seq\\a.png", "seq\\a[1].png"}, ""},
      // A frame that does not decode ends the sequence without a word.
      {"seq\\b.png", "", true, {"seq\\b.png", "seq\\b[1].png"}, ""},
      {"", "", true, {}, ""},
      {"seq\\none.png",
       "",
       false,
       {},
       common::FormatString(messages::engine3d::kTextureLoadFailed, "seq/none.png")},
      {"seq\\none.png",
       "seq\\m.png",
       false,
       {},
       common::FormatString(messages::engine3d::kTexturePairLoadFailed, "seq/none.png",
                            "seq/m.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts with an old entry, to show that loading replaces the content and does not
    // append to it.
    harroengine::TextureEntryList list{new CTextureCacheEntry()};  // released first
    EXPECT_EQ(harroengine::LoadTextureSequence(list, c.name, c.alphaName, cache), c.result);
    std::vector<std::string> names;
    for (CTextureCacheEntry* e : list) names.push_back(e->Name());
    EXPECT_EQ(names, c.names);
    std::vector<std::string> messages = TakeMessages();
    // A pair's frames may warn about nothing here: every frame is 4 x 4.
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
    // The list holds one reference for each of its entries. Freeing it gives these back and also
    // releases the storage, hence the capacity of 0.
    harroengine::FreeTextureEntryList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 0u);
  }
}

// ---- real icons

// A few RGBA icons of one size from the Adwaita theme, in name order.
std::vector<fs::path> AdwaitaIcons(int side, size_t count) {
  std::vector<fs::path> found;
  const fs::path root =
      fs::path("/usr/share/icons/Adwaita") / (std::to_string(side) + "x" + std::to_string(side));
  // With an error code the walk does not throw, so a machine without the theme gets an empty list
  // and the test is skipped.
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".png" || !it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    // A PNG file starts with 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of width
    // and 4 of height. That makes 24 bytes, so the bit depth is at index 24 and the colour type at
    // index 25.
    char head[26] = {};
    // Colour type 6 (RGBA), 8 bits.
    if (in.read(head, sizeof head) && head[24] == 8 && head[25] == 6) found.push_back(it->path());
  }
  // A directory is walked in no fixed order. Sorting before cutting picks the same icons on each
  // run.
  std::sort(found.begin(), found.end());
  if (found.size() > count) found.resize(count);
  return found;
}

// Compares real pictures, decoded by libpng in the test, with what the cache loads. Both sizes are
// powers of two, so no size report is expected at the end.
TEST_F(TextureCacheTest, AdwaitaIconsLoadPairAndReduceLikeLibpng) {
  for (int side : {256, 512}) {
    const std::vector<fs::path> icons = AdwaitaIcons(side, 2);
    // Skipping leaves the whole test and not just this round of the loop.
    if (icons.size() < 2) GTEST_SKIP() << "no Adwaita icons of " << side << " pixels";
    SCOPED_TRACE(icons[0].string() + " + " + icons[1].string());
    BgraImage colour, map;
    ASSERT_TRUE(testsupport::ReadPngAs(icons[0], PNG_FORMAT_BGRA, colour.width, colour.height,
                                       colour.bytes));
    ASSERT_TRUE(
        testsupport::ReadPngAs(icons[1], PNG_FORMAT_BGRA, map.width, map.height, map.bytes));
    // Both rounds use the same two file names, so the second has to overwrite the files. It also
    // needs the new cache from Open, or it would be given the entries of the first size.
    fs::copy_file(icons[0], game_.path() / "icon.png", fs::copy_options::overwrite_existing);
    fs::copy_file(icons[1], game_.path() / "map.png", fs::copy_options::overwrite_existing);
    CTextureCache& cache = Open(true);
    EntryRef plain(cache.GetTexture("icon.png", true));
    EntryRef pair(cache.GetTextureWithAlphaMap("icon.png", "map.png"));
    ASSERT_NE(plain.entry, nullptr);
    ASSERT_NE(pair.entry, nullptr);
    EXPECT_TRUE(plain->HasAlphaChannel());
    EXPECT_EQ(Pixels(plain->GetSurface()).bytes, colour.bytes);
    BgraImage paired = colour;
    // Steps through the fourth byte of each pixel. The map has an alpha channel, so the pair takes
    // the map's alpha and not its blue.
    for (size_t i = 3; i < paired.bytes.size(); i += 4) paired.bytes[i] = map.bytes[i];
    EXPECT_EQ(Pixels(pair->GetSurface()).bytes, paired.bytes);
    for (int level : {1, 2}) {
      ASSERT_TRUE(cache.SetResolutionLevel(level));
      // A side of 256 becomes 128 at level 1 and 64 at level 2. These sides are too large to reach
      // 0, so no lower limit is needed here.
      const int32_t reducedSide = side >> level;
      EXPECT_EQ(Pixels(plain->GetDrawSurface()).bytes,
                tools::ReferenceBoxReduce(colour, reducedSide, reducedSide).bytes);
      EXPECT_EQ(Pixels(pair->GetDrawSurface()).bytes,
                tools::ReferenceBoxReduce(paired, reducedSide, reducedSide).bytes);
    }
    EXPECT_TRUE(TakeMessages().empty());
  }
}

}  // namespace
