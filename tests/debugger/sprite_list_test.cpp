// The sprites tab: row texts and captions (byte widths in Shift-JIS), sorting, the
// hide-invisible filter, the refresh cadence, the memory summary and the thumbnail,
// over a real sprite table.
#include "debugger/sprite_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/settings_store.h"
#include "platform/text.h"
#include "tests/debugger/sprite_fixture.h"

namespace {

using dpparts::SpriteListRow;
using sprite_test::CSpriteTableFixture;
using sprite_test::SurfaceShape;

std::string Utf8(const std::string& sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

std::vector<int32_t> Numbers(const std::vector<SpriteListRow>& rows) {
  std::vector<int32_t> numbers;
  for (const SpriteListRow& row : rows) numbers.push_back(row.number);
  return numbers;
}

TEST(SpriteList, RowsAndCaptionsLineUpInBytes) {
  struct Case {
    SpriteListRow row;
    const char* text;  // UTF-8 of the Shift-JIS row
  };
  const Case cases[] = {
      {{12, -10, 0, 100, 100, 255, 3, 1, 0, false, true},
       "          12 (  -10,    0) [  100x  100] 255          3  通常   ×   ○1"},
      {{7, 1, 2, 3, 4, 0, -2147483647 - 1, 0, 3, false, false},
       "           7 (    1,    2) [    3x    4]   0 -2147483648 ｽｸﾘｰﾝ   ×   ×0"},
      {{-5, 0, 0, 0, 0, 128, 0, 1, 4, false, false},
       "          -5 (    0,    0) [    0x    0] 128          0   ???   ×   ×1"},
      {{1, 0, 0, 0, 0, 0, 0, 1, 1, false, false},
       "           1 (    0,    0) [    0x    0]   0          0  加算   ×   ×1"},
  };
  for (const Case& c : cases) {
    const std::string sjis = dpparts::FormatSpriteRow(c.row);
    EXPECT_EQ(Utf8(sjis), c.text);
    if (c.row.z != INT32_MIN) {
      EXPECT_EQ(sjis.size(), 72u) << c.text;
    }
  }
  const std::vector<size_t> widths = {12, 8, 6, 8, 6, 4, 11, 6, 5, 5};
  size_t total = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    EXPECT_EQ(dpparts::SpriteListCaptions()[i].size(), widths[i]) << i;
    total += dpparts::SpriteListCaptions()[i].size();
  }
  EXPECT_EQ(total, 71u);
  EXPECT_EQ(Utf8(dpparts::SpriteListCaptions()[3]), " [  幅 x");
  EXPECT_EQ(Utf8(dpparts::SpriteListCaptions()[7]), "  ﾌｨﾙﾀ");
}

TEST(SpriteList, CollectsRowsFromTheTableWithoutMakingSprites) {
  CSpriteTableFixture sprites;
  const SurfaceShape opaque{4, 2, 24, 0, true, false};
  const SurfaceShape alpha{8, 6, 32, 0, true, true};
  sprites.Add(30, &opaque, 5, 6).show = false;
  fenno::CSpriteRecord& shown = sprites.Add(2, &alpha, -1, -2);
  shown.z = 9;
  shown.blendRate = 77;
  shown.drawMethod = fenno::kDrawMultiply;
  sprites.Add(-4, nullptr);
  sprites.Add(70000, nullptr);  // past the table's direct range

  EXPECT_EQ(Numbers(dpparts::CollectSpriteRows(sprites.Table(), false)),
            (std::vector<int32_t>{-4, 2, 30, 70000}));
  EXPECT_EQ(Numbers(dpparts::CollectSpriteRows(sprites.Table(), true)),
            (std::vector<int32_t>{-4, 2, 70000}));
  EXPECT_TRUE(dpparts::CollectSpriteRows(nullptr, false).empty());

  const SpriteListRow row = dpparts::CollectSpriteRow(sprites.Table(), 2);
  EXPECT_EQ(Utf8(dpparts::FormatSpriteRow(row)),
            "           2 (   -1,   -2) [    8x    6]  77          9  乗算   ×   ○1");
  const SpriteListRow hidden = dpparts::CollectSpriteRow(sprites.Table(), 30);
  EXPECT_EQ(hidden.shown, 0);
  EXPECT_FALSE(hidden.alphaMap);
  // A missing number: zeros and false flags.
  const SpriteListRow missing = dpparts::CollectSpriteRow(sprites.Table(), 31);
  EXPECT_EQ(Utf8(dpparts::FormatSpriteRow(missing)),
            "           0 (    0,    0) [    0x    0]   0          0  通常   ×   ×0");
  EXPECT_EQ(sprites.Table()->records.size(), 4u);
}

TEST(SpriteList, SortsByTheCaptionWithTiesByNumber) {
  std::vector<SpriteListRow> rows(4);
  const int32_t numbers[] = {4, 1, 3, 2};
  const int32_t xs[] = {10, 30, 10, -5};
  const int32_t methods[] = {1, 1, 0, 3};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].number = numbers[i];
    rows[i].x = xs[i];
    rows[i].drawMethod = methods[i];
    rows[i].alphaMap = numbers[i] % 2 == 1;
  }
  struct Case {
    std::vector<int32_t> clicks;  // caption indices
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {{}, {1, 2, 3, 4}},
      {{0}, {4, 3, 2, 1}},     // the number column clicked again: descending
      {{1}, {2, 3, 4, 1}},     // x, ties by number
      {{1, 1}, {1, 4, 3, 2}},  // descending: ties by descending number
      {{1, 1, 1}, {2, 3, 4, 1}},
      {{7}, {3, 1, 4, 2}},      // draw method
      {{8}, {1, 2, 3, 4}},      // combined is always false: by number
      {{9}, {2, 4, 1, 3}},      // false before true
      {{1, -1}, {2, 3, 4, 1}},  // a click on no caption keeps the key
      {{1, 10}, {2, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    int32_t key = 1;
    for (int32_t click : c.clicks) key = dpparts::SortKeyAfterCaptionClick(key, click);
    std::vector<SpriteListRow> sorted = rows;
    dpparts::SortSpriteRows(sorted, key);
    EXPECT_EQ(Numbers(sorted), c.order) << "key " << key;
  }
}

TEST(SpriteList, MemorySummaryCountsSurfacesAndTextures) {
  const auto summary = [](const CSpriteTableFixture& sprites, int32_t mode) {
    return Utf8(dpparts::BuildSpriteMemorySummary(sprites.Table(), mode));
  };
  CSpriteTableFixture sprites;
  EXPECT_EQ(summary(sprites, 1), "");
  EXPECT_EQ(dpparts::BuildSpriteMemorySummary(nullptr, 1), "");

  const SurfaceShape square{100, 100, 32, 0};
  sprites.Add(1, &square);
  EXPECT_EQ(summary(sprites, 1),
            " 表示数/総数 = 1 / 1 SurfaceMem : 39.062500 KB DXPartsMem + DXCombineMem = DXMem : "
            "64.000000 + 0.000000 = 64.000000 KB");
  EXPECT_EQ(summary(sprites, 0),
            " 表示数/総数 = 1 / 1 SurfaceMem : 39.062500 KB DXPartsMem + DXCombineMem = DXMem : "
            "0.000000 + 0.000000 = 0.000000 KB");

  // 640 rounds to 1024; a hidden sprite counts its surface but no texture; an empty
  // sprite counts nothing.
  const SurfaceShape wide{640, 1, 24, 0};
  sprites.Add(2, &wide);
  sprites.Add(3, &square).show = false;
  sprites.Add(4, nullptr);
  EXPECT_EQ(summary(sprites, 1),
            " 表示数/総数 = 3 / 4 SurfaceMem : 80.625000 KB DXPartsMem + DXCombineMem = DXMem : "
            "68.000000 + 0.000000 = 68.000000 KB");
}

TEST(SpritePane, RefreshesOnTheFirstTickAndEveryThirtyFirst) {
  CSpriteTableFixture sprites;
  sprites.Add(1, nullptr);
  dpparts::CSpritePane pane;
  std::vector<int32_t> refreshedAt;
  for (int32_t tick = 0; tick < 70; ++tick) {
    if (tick == 5) sprites.Add(2, nullptr);
    pane.Tick(sprites.Table(), 0);
    if (pane.Refreshed()) refreshedAt.push_back(tick);
    if (tick == 5) {
      EXPECT_EQ(pane.Rows().size(), 1u);  // not yet
    }
  }
  EXPECT_EQ(refreshedAt, (std::vector<int32_t>{0, 31, 62}));
  EXPECT_EQ(pane.Rows().size(), 2u);

  // A chosen tab refreshes at once; the sort key applies on the next tick.
  fenno::DeleteSprite(1, sprites.view);
  fenno::DeleteSprite(2, sprites.view);
  sprites.Add(9, nullptr).show = false;
  sprites.Add(8, nullptr);
  pane.SetHideInvisible(true);
  pane.RequestRefresh();
  pane.ClickCaption(0);
  pane.Tick(sprites.Table(), 0);
  EXPECT_EQ(Numbers(pane.Rows()), (std::vector<int32_t>{8}));
  ASSERT_EQ(pane.RowTexts(0, 5).size(), 1u);
  EXPECT_EQ(Utf8(pane.RowTexts(0, 5)[0]).substr(0, 12), "           8");
  EXPECT_TRUE(pane.RowTexts(1, 5).empty());
  EXPECT_TRUE(pane.RowTexts(-3, -1).empty());

  // Every sprite removed: the list empties at the next refresh.
  fenno::ClearSpriteTable(sprites.view.current);
  pane.RequestRefresh();
  pane.Tick(sprites.Table(), 0);
  EXPECT_TRUE(pane.Rows().empty());
}

TEST(SpritePane, KeepsItsFilterAndThumbnailColour) {
  const std::string key(dpparts::kPartsSettingsKey);
  struct Case {
    std::optional<uint32_t> stored;
    bool hide;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{1, true}, Case{0, false}, Case{2, false}}) {
    if (c.stored) {
      platform::WriteSetting(key, "CDPSpriteListWindowIsShowVisibleItem", *c.stored);
    } else {
      platform::WriteSetting(key, "CDPSpriteListWindowIsShowVisibleItem", std::string("x"));
    }
    dpparts::CSpritePane pane;
    pane.LoadSettings();
    EXPECT_EQ(pane.HideInvisible(), c.hide) << (c.stored ? *c.stored : 99);
  }
  dpparts::CSpritePane pane;
  pane.LoadSettings();
  EXPECT_EQ(pane.Thumbnail().Background(), 0xFF00FFu);
  pane.SetHideInvisible(true);
  pane.Thumbnail().SetBackground(0x00FF80, nullptr);
  ASSERT_TRUE(pane.SaveSettings());
  dpparts::CSpritePane again;
  again.LoadSettings();
  EXPECT_TRUE(again.HideInvisible());
  EXPECT_EQ(again.Thumbnail().Background(), 0x00FF80u);
}

// The picture's pixel as 0xRRGGBB.
debugger::Rgb Colour(const debugger::CDibSurface& picture, int32_t x, int32_t y) {
  const uint8_t* p = picture.Pixel(x, y);
  return p == nullptr ? 0xFFFFFFFF : (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

TEST(SpriteThumbnail, ShrinksToFitAndCentres) {
  CSpriteTableFixture sprites;
  const SurfaceShape big{1024, 1024, 24, 0};
  const SurfaceShape small{16, 16, 24, 0};
  sprites.Add(1, &big);
  sprites.Add(2, &small);
  dpparts::CSpriteThumbnail thumbnail;
  thumbnail.Resize(256, 300);
  EXPECT_EQ(Colour(thumbnail.Picture(), 128, 150), 0xC8C8C8u);  // nothing built yet

  struct Case {
    int32_t sprite;
    int32_t left, top, size;  // where the picture lands
  };
  for (const Case& c : {Case{1, 0, 22, 256}, Case{2, 120, 142, 16}}) {
    ASSERT_TRUE(thumbnail.Build(c.sprite, sprites.Table()));
    const auto& picture = thumbnail.Picture();
    EXPECT_EQ(Colour(picture, c.left, c.top - 1), 0xC8C8C8u) << c.sprite;
    EXPECT_NE(Colour(picture, c.left, c.top), 0xC8C8C8u) << c.sprite;
    EXPECT_NE(Colour(picture, c.left + c.size - 1, c.top + c.size - 1), 0xC8C8C8u) << c.sprite;
    if (c.left + c.size < 256) {
      EXPECT_EQ(Colour(picture, c.left + c.size, c.top + c.size - 1), 0xC8C8C8u) << c.sprite;
    }
    EXPECT_EQ(Colour(picture, c.left + c.size - 1, c.top + c.size), 0xC8C8C8u) << c.sprite;
  }
  // Opaque 24-bit pixels blend to within one of their own value; the big sprite's
  // pixel (4, 0) lands at column 1 at a quarter size.
  ASSERT_TRUE(thumbnail.Build(1, sprites.Table()));
  const debugger::Rgb got = Colour(thumbnail.Picture(), 1, 22);
  const int32_t want[3] = {sprite_test::PatternRed(4, 0), sprite_test::PatternGreen(4, 0),
                           sprite_test::PatternBlue(4, 0)};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(static_cast<int32_t>((got >> (16 - 8 * i)) & 0xFF), want[i], 1) << i;
  }
}

TEST(SpriteThumbnail, BlendsOverItsBackgroundAndKeepsItsPictureOnFailure) {
  CSpriteTableFixture sprites;
  // The pattern's alpha of pixel (0, 0) is 0: only the background shows there.
  const SurfaceShape shape{2, 1, 32, 12};
  sprites.Add(3, &shape);
  sprites.Add(4, nullptr);
  const SurfaceShape odd{2, 1, 16, 0};
  sprites.Add(5, &odd);
  dpparts::CSpriteThumbnail thumbnail;
  thumbnail.Resize(2, 1);
  ASSERT_TRUE(thumbnail.Build(3, sprites.Table()));
  thumbnail.SetSprite(3);
  EXPECT_EQ(Colour(thumbnail.Picture(), 0, 0), 0xFF00FFu);
  const debugger::Rgb second = Colour(thumbnail.Picture(), 1, 0);
  for (int32_t number : {-1, 4, 5, 6}) {
    EXPECT_FALSE(thumbnail.Build(number, sprites.Table())) << number;
    EXPECT_EQ(Colour(thumbnail.Picture(), 1, 0), second) << number;
  }
  thumbnail.SetBackground(0x000000, sprites.Table());
  EXPECT_EQ(Colour(thumbnail.Picture(), 0, 0), 0x000000u);
  // The sprite gone, a new colour still re-blends the kept copy.
  fenno::DeleteSprite(3, sprites.view);
  thumbnail.SetBackground(0x00FF00, sprites.Table());
  EXPECT_EQ(Colour(thumbnail.Picture(), 0, 0), 0x00FF00u);
}

// What the page gets for each sprite a thumbnail is asked for: its picture at the
// sprite's size inside the window; a sprite that cannot be read keeps the last one.
// A huge sprite reads only what it shows (its surface is never touched whole).
TEST(SpriteThumbnail, PictureOfEverySpriteSize) {
  sprite_test::CZeroSurface huge(8192, 8192);
  ASSERT_TRUE(huge.Allocated());
  CSpriteTableFixture sprites;
  const SurfaceShape one{1, 1, 32, 0};
  const SurfaceShape wide{3000, 2, 24, 0};
  const SurfaceShape odd{4, 4, 16, 0};
  sprites.Add(1, &one);
  sprites.AddWith(2, &huge);
  sprites.Add(3, &wide);
  sprites.Add(4, nullptr);
  sprites.Add(5, &odd);
  dpparts::CSpriteThumbnail thumbnail;
  // Before any sprite: the grey window at its first size.
  EXPECT_EQ(sprite_test::PngSize(thumbnail.Png()),
            std::make_pair(dpparts::kThumbnailDefaultWidth, dpparts::kThumbnailDefaultHeight));
  thumbnail.Resize(300, 200);
  struct Case {
    int32_t sprite;
    bool built;
    std::pair<int, int> png;
  };
  const Case cases[] = {
      {1, true, {1, 1}},     {2, true, {200, 200}}, {3, true, {300, 1}},  // a sliver, never nothing
      {4, false, {300, 1}},   // no surface: the last picture
      {5, false, {300, 1}},   // 16 bits
      {9, false, {300, 1}},   // no such sprite
      {-1, false, {300, 1}},  // negative
      {1, true, {1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnail.Build(c.sprite, sprites.Table()), c.built) << c.sprite;
    EXPECT_EQ(sprite_test::PngSize(thumbnail.Png()), c.png) << c.sprite;
  }
  ASSERT_TRUE(thumbnail.Build(2, sprites.Table()));
  // The huge sprite's zero pixels are clear: its picture is the background.
  EXPECT_EQ(Colour(thumbnail.Picture(), 150, 100), 0xFF00FFu);
  // A smaller window wants the sprite read again; until then the picture is stretched.
  thumbnail.Resize(100, 50);
  EXPECT_TRUE(thumbnail.NeedsRebuild());
  EXPECT_EQ(sprite_test::PngSize(thumbnail.Png()), std::make_pair(50, 50));
  EXPECT_EQ(thumbnail.Pixels().width, 200);
  ASSERT_TRUE(thumbnail.Build(2, sprites.Table()));
  EXPECT_FALSE(thumbnail.NeedsRebuild());
  EXPECT_EQ(thumbnail.Pixels().width, 50);
  // No window: no picture at all.
  thumbnail.Resize(0, 10);
  EXPECT_TRUE(thumbnail.Png().empty());
}

TEST(SpritePane, ThumbnailFollowsTheCurrentRow) {
  CSpriteTableFixture sprites;
  const SurfaceShape shape{2, 2, 32, 0};
  sprites.Add(1, &shape);
  sprites.Add(2, &shape);
  dpparts::CSpritePane pane;
  pane.Thumbnail().Resize(4, 4);
  pane.Tick(sprites.Table(), 1);
  EXPECT_EQ(pane.Thumbnail().Sprite(), 1);
  const uint64_t built = pane.Thumbnail().PictureGeneration();
  pane.Tick(sprites.Table(), 1);  // the same row: no rebuild
  EXPECT_EQ(pane.Thumbnail().PictureGeneration(), built);
  pane.Tick(sprites.Table(), 2);
  EXPECT_GT(pane.Thumbnail().PictureGeneration(), built);
  pane.Tick(sprites.Table(), 7);  // a number without sprite: the picture stays
  EXPECT_EQ(pane.Thumbnail().Sprite(), 7);
  EXPECT_TRUE(pane.Thumbnail().Pixels().valid);
  // A new window size reads the current sprite again at the next tick.
  pane.Tick(sprites.Table(), 2);
  pane.Thumbnail().Resize(1, 1);
  EXPECT_TRUE(pane.Thumbnail().NeedsRebuild());
  pane.Tick(sprites.Table(), 2);
  EXPECT_FALSE(pane.Thumbnail().NeedsRebuild());
  EXPECT_EQ(pane.Thumbnail().Pixels().width, 1);
  // A row under the pointer wins over the number; none there keeps the number.
  pane.Tick(sprites.Table(), 2, 0);
  EXPECT_EQ(pane.Thumbnail().Sprite(), 1);
  pane.Tick(sprites.Table(), 1, 2);
  EXPECT_EQ(pane.Thumbnail().Sprite(), 1);
  pane.Tick(sprites.Table(), 1, 1);
  EXPECT_EQ(pane.Thumbnail().Sprite(), 2);
}

}  // namespace
