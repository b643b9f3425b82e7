// A text content of 2000 Shift-JIS characters (40 rows of 50 kana and kanji, size 16,
// edge 1) replaced, laid out and measured every frame, its glyphs coming from the
// sprite engine's glyph cache as they do in a running game, beside FreeType loading
// and rendering the same 2000 characters alone at the 4x size the renderer draws
// them. Goal: the frame within 2x of FreeType alone.
// Measured (Release, shared machine, medians of 5): text replaced, laid out and
// measured 15.6 ms CPU against FreeType's 39.1 ms, 0.40x; the same text only placed
// again (a moved part) 0.83 ms.
// Against FreeType's own glyph cache (the scale rows below; CPU medians of three,
// Release, taskset -c 3, one sitting), 2000 characters replaced and laid out took
// 1408 us before and 684 us now, placed again 550 and 62 us, where FreeType's cache
// looks up and places them in 48 us. Per character at 100 / 1,000 / 10,000:
//   laid out:  before 440 / 564 / 1029 ns, after 316 / 350 / 361 ns
//   placed:    before 76 / 111 / 531 ns,   after 32 / 31 / 42 ns
//   FreeType's cache: 20 / 24 / 26 ns
// Before, each character's sprite was found through an ordered map several times a
// layout; it is one vector load by number now.
// Later (ns per character at 100 / 1,000 / 10,000, Release, taskset -c 0,1, medians of
// 7, old and new binaries in turn, two sittings):
//   laid out: before 346 / 418 / 410 and 392 / 450 / 459,
//             after  149 / 223 / 275 and 237 / 274 / 274
//   placed:   before 39 / 39 / 45 and 45 / 45 / 50, after 11.5 / 11.0 / 14.3 and 12.3 / 14.0 / 19.2
// The glyph cache was an ordered map whose look-up compared whole styles and texts
// about ten times a character; it is hashed now. A segment keeps its handles by value,
// finds the sprite table once a walk, measures in one walk and writes positions into
// the records it found; freed sprite records are kept for the next ones, where malloc
// gave a dropped long text's records back to the system and faulted them in again.
// Then (ns per character at 100 / 1,000 / 10,000, same way, two sittings; the
// machine moved layout figures by up to 1.5x between runs seconds apart):
//   laid out: before 151 / 170 / 175 and 167 / 177 / 196,
//             after  176 / 190 / 200 and 205 / 167 / 220 (no change beyond the noise)
//   placed:   before 8.6 / 11.2 / 14.8 and 9.0 / 11.6 / 14.3,
//             after  3.1 / 3.3 / 4.3 and 2.7 / 4.1 / 4.2
// A build measured every row's records four times; a segment now keeps its summed
// sizes and found records while no record's size and no record of the table changed,
// and places by writing the records it keeps, a line a record. What still grows at
// 10,000 is the 240-byte records (2.4 MB) a layout makes and drops, and the line a
// record each placing writes, past the second-level cache: a smaller record is next.
// Then (ns per character at 100 / 1,000 / 10,000, same way, two sittings, the second
// on a busier machine): the record is one 64-byte line, its corners, colours, filter,
// area and plug-in in a look made only when one is written: 10,000 plain characters'
// records take 640 KB where they took 2.4 MB.
//   laid out: before 150 / 160 / 168 and 235 / 250 / 276,
//             after  150 / 159 / 168 and 233 / 243 / 261
//   placed:   before 2.7 / 3.0 / 3.3 and 4.2 / 4.3 / 4.8,
//             after  2.7 / 3.1 / 3.4 and 3.8 / 4.3 / 4.9
// No change beyond the noise here: 10,000 costs 1.12x the 100 row laid out and 1.27x
// placed. The parts update of 10,000 changed parts went from 146 to 73 ns a part
// (482 to 124 in the second sitting), below its 100 row now.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H

#include <benchmark/benchmark.h>

#include "bench/parts_bench_world.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/warm_up.h"
#include "common/window_interfaces.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/contents/text_sprite.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "platform/font/font_rasterizer.h"
#include "platform/text.h"
#include "sprite/sprite_engine.h"
#include "vm/exec/vm_interfaces.h"

namespace {

constexpr int32_t kRows = 40, kColumns = 50, kSize = 16;

// The shared parts world's sprite engine and the content's pointers into it.
struct World {
  World() : ok(partsbench::TheWorld().ok) {
    factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    graphics = graph::GetGraph();
  }
  bool ok = false;
  int32_t base = 8000;
  ISurfaceFactory* factory = nullptr;
  IGraph* graphics = nullptr;
};

World& TheWorld() {
  static World world;
  return world;
}

// Hiragana and the first kanji of level 1, cycled, rows of kColumns ended by line
// feeds.
std::string SjisText(int32_t count = kRows * kColumns) {
  std::string text;
  const int32_t rows = (count + kColumns - 1) / kColumns;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < kColumns && row * kColumns + column < count; ++column) {
      const int32_t i = row * kColumns + column;
      if (i % 2 == 0) {
        text += static_cast<char>(0x82);
        text += static_cast<char>(0x9F + i / 2 % 83);
      } else {
        text += static_cast<char>(0x88 + i / 2 % 8);
        text += static_cast<char>(0x9F + i % 90);
      }
    }
    if (row + 1 < rows) text += '\n';
  }
  return text;
}

// Code points of UTF-8 text (valid input only).
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (code != U'\n') out.push_back(code);
    i += n;
  }
  return out;
}

void BM_TextLayout2000(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::string text = SjisText();
  auto* content = new partsengine::CTextSprite({&world.base, &world.factory, &world.graphics});
  partsengine::TextFont font;
  font.size = kSize;
  font.edgeWeight = 1;
  content->SetFont(font);
  content->AddText(text);  // fills the glyph cache, as earlier frames would
  for (auto _ : state) {
    content->ClearSegments();
    content->ClearText();
    content->AddText(text);
    content->Build(0, 0, 1, 1, 1, 0, 0, 0);
    benchmark::DoNotOptimize(content->GetWidth() + content->GetHeight());
  }
  content->Release();
}
BENCHMARK(BM_TextLayout2000)->Unit(benchmark::kMicrosecond);

// The same text kept: only the rows measured and placed again, as a moved part does.
void BM_TextPlace2000(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  auto* content = new partsengine::CTextSprite({&world.base, &world.factory, &world.graphics});
  partsengine::TextFont font;
  font.size = kSize;
  font.edgeWeight = 1;
  content->SetFont(font);
  content->AddText(SjisText());
  int32_t x = 0;
  for (auto _ : state) {
    content->Build(++x % 7, 0, 1, 1, 1, 0, 0, 0);
    benchmark::DoNotOptimize(content->GetWidth() + content->GetHeight());
  }
  content->Release();
}
BENCHMARK(BM_TextPlace2000)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeRender2000(benchmark::State& state) {
  const std::vector<char32_t> codes = CodePoints(platform::SjisToUtf8Lossy(SjisText()));
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  const std::string file = platform::FindFaceFile(platform::kGothicFace);
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, 4 * kSize) != 0) {
    state.SkipWithError("no face");
  } else {
    for (auto _ : state) {
      for (char32_t code : codes) {
        FT_Load_Char(face, code, FT_LOAD_TARGET_MONO);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
      }
    }
  }
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRender2000)->Unit(benchmark::kMicrosecond);

// Scale rows: the same work over 100, 1,000 and 10,000 characters, in rows of 50. The
// cost per character must not grow with the count.
void PerCharacter(benchmark::State& state, int64_t count) {
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_char"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

partsengine::CTextSprite* MakeContent(World& world) {
  auto* content = new partsengine::CTextSprite({&world.base, &world.factory, &world.graphics});
  partsengine::TextFont font;
  font.size = kSize;
  font.edgeWeight = 1;
  content->SetFont(font);
  return content;
}

void BM_TextLayoutScale(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::string text = SjisText(static_cast<int32_t>(state.range(0)));
  partsengine::CTextSprite* content = MakeContent(world);
  content->AddText(text);
  for (auto _ : state) {
    content->ClearSegments();
    content->ClearText();
    content->AddText(text);
    content->Build(0, 0, 1, 1, 1, 0, 0, 0);
    benchmark::DoNotOptimize(content->GetWidth() + content->GetHeight());
  }
  content->Release();
  PerCharacter(state, state.range(0));
}
BENCHMARK(BM_TextLayoutScale)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TextPlaceScale(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CTextSprite* content = MakeContent(world);
  content->AddText(SjisText(static_cast<int32_t>(state.range(0))));
  int32_t x = 0;
  for (auto _ : state) {
    content->Build(++x % 7, 0, 1, 1, 1, 0, 0, 0);
    benchmark::DoNotOptimize(content->GetWidth() + content->GetHeight());
  }
  content->Release();
  PerCharacter(state, state.range(0));
}
BENCHMARK(BM_TextPlaceScale)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The reference: FreeType's own cache (character map and small-bitmap caches, warm)
// looking up the same characters at the drawn size, and the same placement: rows
// measured, then each character put on the row's bottom line after the previous one.
// FreeType 2.12's cache compares a field it never sets (valgrind: FTC_CMapCache_Lookup,
// FTC_SBitCache_Lookup): on memory once used by another face every look-up misses and
// loads the glyph again. Zeroed allocations give the answers of a fresh process.
FT_MemoryRec_ g_zeroedMemory{
    nullptr, [](FT_Memory, long size) { return std::calloc(1, static_cast<size_t>(size)); },
    [](FT_Memory, void* block) { std::free(block); },
    [](FT_Memory, long current, long size, void* block) {
      void* grown = std::realloc(block, static_cast<size_t>(size));
      if (grown != nullptr && size > current) {
        std::memset(static_cast<char*>(grown) + current, 0, static_cast<size_t>(size - current));
      }
      return grown;
    }};

void BM_FreeTypeCachePlaceScale(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const std::vector<char32_t> codes = CodePoints(platform::SjisToUtf8Lossy(SjisText(count)));
  static std::string file;
  file = platform::FindFaceFile(platform::kGothicFace);
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  FTC_CMapCache cmaps = nullptr;
  FTC_SBitCache sbits = nullptr;
  auto requester = [](FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face* face) {
    return FT_New_Face(lib, file.c_str(), 0, face);
  };
  if (FT_New_Library(&g_zeroedMemory, &library) != 0) {
    state.SkipWithError("no library");
    return;
  }
  FT_Add_Default_Modules(library);
  if (FTC_Manager_New(library, 0, 0, 0, requester, nullptr, &manager) != 0 ||
      FTC_CMapCache_New(manager, &cmaps) != 0 || FTC_SBitCache_New(manager, &sbits) != 0) {
    state.SkipWithError("no face");
  } else {
    FTC_ImageTypeRec type{};
    type.face_id = reinterpret_cast<FTC_FaceID>(1);
    type.width = static_cast<FT_UInt>(kSize);
    type.height = static_cast<FT_UInt>(kSize);
    type.flags = FT_LOAD_DEFAULT | FT_LOAD_RENDER;
    std::vector<FTC_SBit> row(kColumns);
    std::vector<int32_t> placed(2 * codes.size());
    const auto place = [&] {
      int32_t top = 0;
      for (size_t first = 0; first < codes.size(); first += kColumns) {
        const size_t n = std::min<size_t>(kColumns, codes.size() - first);
        int32_t height = kSize;
        for (size_t i = 0; i < n; ++i) {
          const FT_UInt glyph = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, codes[first + i]);
          if (FTC_SBitCache_Lookup(sbits, &type, glyph, &row[i], nullptr) != 0) row[i] = nullptr;
          if (row[i] != nullptr) height = std::max<int32_t>(height, row[i]->height);
        }
        int32_t pen = 0;
        for (size_t i = 0; i < n; ++i) {
          const int32_t h = row[i] != nullptr ? row[i]->height : 0;
          placed[2 * (first + i)] = pen;
          placed[2 * (first + i) + 1] = top + height - h;
          pen += row[i] != nullptr ? row[i]->xadvance : 0;
        }
        top += height;
      }
      benchmark::DoNotOptimize(placed.data());
    };
    // The first placing loads the face and renders every glyph into the cache: the
    // rows time placing from the cache, as the game's glyph cache rows do.
    benchsupport::WarmUp(place);
    for (auto _ : state) place();
  }
  if (manager != nullptr) FTC_Manager_Done(manager);
  FT_Done_Library(library);  // the memory record is ours, not FreeType's to free
  PerCharacter(state, count);
}
BENCHMARK(BM_FreeTypeCachePlaceScale)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
