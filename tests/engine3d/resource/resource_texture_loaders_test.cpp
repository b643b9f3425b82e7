// The manager's texture-surface loaders over real image files, loose and archived.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tools/writers/image_writers.h"

namespace {

namespace texts = messages::engine3d;
using common::FormatString;
using Messages = std::vector<std::string>;

// One pixel's four bytes, blue first.
using Pixel = std::vector<uint8_t>;

// The height follows from the byte count: eight bytes at width 2 make 8 / 4 / 2 = 1 row. The
// braces evaluate from left to right, so the size is read before the move empties the vector;
// putting the pixels ahead of the height would break that.
std::string Bmp(int32_t width, std::vector<uint8_t> bgra) {
  tools::ImagePixels image{width, static_cast<int32_t>(bgra.size() / 4 / width), std::move(bgra)};
  const std::vector<uint8_t> file = tools::WriteBMP(image);
  return std::string(file.begin(), file.end());
}

// The same row arithmetic as in Bmp, but the loaders see this file as one with alpha, where the
// BMP files count as having none.
std::string Tga(int32_t width, std::vector<uint8_t> bgra) {
  tools::ImagePixels image{width, static_cast<int32_t>(bgra.size() / 4 / width), std::move(bgra)};
  const std::vector<uint8_t> file = tools::WriteTGA(image);
  return std::string(file.begin(), file.end());
}

// Colour pixels (10, 20, 30) and (40, 50, 60); a grey whose blue byte is 200 (the
// alpha map and the height image); a picture of another size; no picture at all.
const std::string kColour = Bmp(2, {10, 20, 30, 255, 40, 50, 60, 255});
// As an alpha map 200 stays 200, and inverted for a normal map it becomes 255 - 200 = 55, so a
// test can tell the two results apart.
const std::string kGrey = Bmp(2, {200, 200, 200, 255, 200, 200, 200, 255});
// One pixel wide against the two of kColour, so the width alone tells which picture was decoded,
// and combining the two is a size mismatch.
const std::string kSmall = Bmp(1, {1, 2, 3, 255});
const std::string kJunk = "no picture";

// Reads row 0 only, which is enough for pictures one row high. The four bytes are copied, so the
// result stays valid after the surface is released, but the surface must hold four bytes a pixel.
Pixel PixelAt(ISurface* surface, int32_t x) {
  const uint8_t* p = surface->GetPixelAddress(x, 0);
  return Pixel(p, p + 4);
}

// Surrounds each test with the global surface factories and the image decoder. The decoder is
// created from the factories, so they are set up first and destroyed last, and managers borrow
// both and have to be gone before TearDown.
class TextureLoadersTest : public resourcetest::ResourceTest {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so tests can use factory_ and the decoder
  // without checking them.
  void SetUp() override {
    ResourceTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), factory_));
  }

  // Runs in the reverse order of SetUp: the decoder was handed both factories, so it goes before
  // them.
  void TearDown() override {
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    ResourceTest::TearDown();
  }

  // Call it only from a test body, after SetUp has filled factory_ and created the decoder.
  std::unique_ptr<harroengine::CResourceManager> Manager(bool debugMode = true) {
    return MakeManager(debugMode, factory_, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid));
  }

  // Borrowed from the global factories and valid from SetUp until TearDown destroys them, so it is
  // never released here.
  ISurfaceFactory* factory_ = nullptr;
};

// The names differ from the written files in case and slashes and must still be found. A missing
// file and an undecodable one both give null silently; only an archive entry that cannot be read
// is reported, and its name is shown with forward slashes.
TEST_F(TextureLoadersTest, OneImageDecodesFromWhereItIs) {
  game_.Write("Tex/loose.bmp", kColour);
  game_.Write("Tex/junk.bmp", kJunk);
  WriteArchive({{"Tex\\packed.bmp", kSmall}, {"Tex\\lost.bmp", kColour, /*unreadable=*/true}});
  auto manager = Manager();
  struct Case {
    const char* name;
    int32_t width;  // 0: nothing
    Messages messages;
  };
  const Case cases[] = {
      {"tex\\LOOSE.bmp", 2, {}},
      {"Tex\\packed.bmp", 1, {}},
      {"Tex\\missing.bmp", 0, {}},
      {"Tex\\junk.bmp", 0, {}},
      {"Tex\\lost.bmp", 0, {FormatString(texts::kEqxReadFailed, "Tex/lost.bmp")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ISurface* surface = manager->DecodeCGFile(c.name);
    EXPECT_EQ(surface != nullptr ? surface->GetWidth() : 0, c.width);
    if (surface != nullptr) surface->Release();
    // Taking the messages also empties the list, so every case starts without those of the one
    // before.
    EXPECT_EQ(TakeMessages(), c.messages);
  }
}

// The file's alpha only decides whether alpha is made; its values are not used. The TGA pixels
// carry 99 and 0, yet the results are 255 - 10 = 245 and 255 - 40 = 215, both from blue.
TEST_F(TextureLoadersTest, ANormalMapTakesItsAlphaFromItsOwnAlpha) {
  game_.Write("n24.bmp", kColour);
  game_.Write("n32.tga", Tga(2, {10, 20, 30, 99, 40, 50, 60, 0}));
  auto manager = Manager();
  struct Case {
    const char* name;
    Pixel first, second;
  };
  // Without alpha the alpha is 0; with it, 255 minus the blue byte.
  for (const Case& c : {Case{"n24.bmp", {10, 20, 30, 0}, {40, 50, 60, 0}},
                        Case{"n32.tga", {10, 20, 30, 245}, {40, 50, 60, 215}}}) {
    ISurface* surface = manager->LoadNormalSurface(c.name);
    ASSERT_NE(surface, nullptr) << c.name;
    EXPECT_EQ(PixelAt(surface, 0), c.first) << c.name;
    EXPECT_EQ(PixelAt(surface, 1), c.second) << c.name;
    surface->Release();
  }
  // A missing normal map gives null without a message, just as DecodeCGFile does.
  EXPECT_EQ(manager->LoadNormalSurface("none.bmp"), nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

// Where a pair's files lie and what each holds.
enum class Where { kLoose, kArchive, kUnreadable, kNowhere };

// An unreadable file still has bytes, which go into an archive entry marked as unreadable; for
// kNowhere the bytes are ignored.
struct PairFile {
  Where where;
  std::string bytes;
};

constexpr char kFirst[] = "Tex\\stone.bmp";
constexpr char kSecond[] = "Tex\\stone_a.bmp";
// As the boxes name them.
constexpr char kFirstShown[] = "Tex/stone.bmp";
constexpr char kSecondShown[] = "Tex/stone_a.bmp";

// The place of the first file settles where the second is sought, with no fallback to the other
// place. A loose first file with an archived second reports the missing alpha map, while an
// archived first with a loose second fails without a message.
TEST_F(TextureLoadersTest, PairsLookForTheSecondFileWhereTheFirstWasFound) {
  const std::string eqxFirst = FormatString(texts::kEqxReadFailed, kFirstShown);
  const std::string eqxSecond = FormatString(texts::kEqxReadFailed, kSecondShown);
  // Width and height of the first picture, then of the second: kColour is 2 x 1 and kSmall 1 x 1.
  const std::string sizes = FormatString(texts::kCombineSizeMismatch, 2, 1, 1, 1);
  struct Case {
    const char* what;
    PairFile first, second;
    // Kept apart because the two loaders report some failures differently: an archived file that
    // is no picture is silent for the alpha map but named for the normal pair.
    Messages alphaMessages, normalMessages;
    bool made;
  };
  const Case cases[] = {
      {"both loose", {Where::kLoose, kColour}, {Where::kLoose, kGrey}, {}, {}, true},
      {"both archived", {Where::kArchive, kColour}, {Where::kArchive, kGrey}, {}, {}, true},
      {"second not loose",
       {Where::kLoose, kColour},
       {Where::kArchive, kGrey},
       {FormatString(texts::kAlphaMapMissing, kSecondShown)},
       {FormatString(texts::kAlphaMapMissing, kSecondShown)},
       false},
      {"second not archived", {Where::kArchive, kColour}, {Where::kLoose, kGrey}, {}, {}, false},
      {"first nowhere", {Where::kNowhere, ""}, {Where::kLoose, kGrey}, {}, {}, false},
      {"first unreadable",
       {Where::kUnreadable, kColour},
       {Where::kArchive, kGrey},
       {eqxFirst},
       {eqxFirst},
       false},
      {"second unreadable",
       {Where::kArchive, kColour},
       {Where::kUnreadable, kGrey},
       {eqxSecond},
       {eqxSecond},
       false},
      {"first archived, no picture",
       {Where::kArchive, kJunk},
       {Where::kArchive, kGrey},
       {},
       {FormatString(texts::kCgDecodeFailed, kFirstShown)},
       false},
      {"second archived, no picture",
       {Where::kArchive, kColour},
       {Where::kArchive, kJunk},
       {},
       {FormatString(texts::kCgDecodeFailed, kSecondShown)},
       false},
      {"archived, sizes differ",
       {Where::kArchive, kColour},
       {Where::kArchive, kSmall},
       {sizes},
       {FormatString(texts::kSurfaceCombineFailed, kFirstShown, kSecondShown)},
       false},
      {"loose, no picture", {Where::kLoose, kColour}, {Where::kLoose, kJunk}, {}, {}, false},
      // The alpha-map combination names the sizes wherever the files came from.
      {"loose, sizes differ",
       {Where::kLoose, kColour},
       {Where::kLoose, kSmall},
       {sizes},
       {},
       false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case, so no file is left from the one before.
    const std::string folder = "Game" + std::to_string(round++);
    std::vector<resourcetest::ArchiveEntry> archived;
    for (const auto& [name, file] : {std::pair{kFirst, c.first}, std::pair{kSecond, c.second}}) {
      std::string path = folder + "/" + name;
      // Only the path on disk gets forward slashes; the archive entry keeps the name with
      // backslashes, as the loaders are given it.
      std::replace(path.begin(), path.end(), '\\', '/');
      if (file.where == Where::kLoose) game_.Write(path, file.bytes);
      // Readable entries go to the front and unreadable ones to the back, so an unreadable entry
      // comes last in the archive whichever half of the pair it is.
      if (file.where == Where::kArchive) archived.insert(archived.begin(), {name, file.bytes});
      if (file.where == Where::kUnreadable) archived.push_back({name, file.bytes, true});
    }
    // Written for every case, even when both files are loose and the archive has no entries.
    game_.Write(folder + "/Data/3DData.red", resourcetest::MakeArchive(archived));
    harroengine::CResourceManager manager(nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid),
                                          factory_, &debugOn_);
    ASSERT_TRUE(manager.Init(GameFolder() + "\\" + folder));

    ISurface* alpha = manager.LoadAlphaMapSurface(kFirst, kSecond);
    EXPECT_EQ(TakeMessages(), c.alphaMessages);
    ISurface* normal = manager.LoadNormalPairSurface(kFirst, kSecond);
    // Taken after each loader separately, so that neither list holds the other's messages.
    EXPECT_EQ(TakeMessages(), c.normalMessages);
    // Both loaders succeed or fail together in every case. These are ASSERTs because the pixel
    // checks below would otherwise read through a null surface.
    ASSERT_EQ(alpha != nullptr, c.made);
    ASSERT_EQ(normal != nullptr, c.made);
    if (!c.made) continue;
    // Colour from the first file; alpha the second's blue byte, or 255 minus it.
    EXPECT_EQ(PixelAt(alpha, 1), (Pixel{40, 50, 60, 200}));
    EXPECT_TRUE(alpha->HasAlpha());
    EXPECT_EQ(PixelAt(normal, 1), (Pixel{40, 50, 60, 55}));
    alpha->Release();
    normal->Release();
  }
}

}  // namespace
