// A glyph-cache miss (size 64, edge 3: a 256-pixel character, a 25 x 25 disc around
// every inked pixel, the 4:1 reduction and the colouring) beside FreeType's own load
// and one-bit render of the same character at 256 pixels, which the miss contains.
// Goal: the miss within 4x of FreeType alone. Measured (Release, shared machine):
// callgrind 1.79 M instructions per miss against 0.59 M for FreeType's load and
// render, 3.0x; wall medians 118-138 us against 37-45 us. Before the eight-byte
// canvas and layer passes and the reuse of equal rows' widenings: 255 us, 6.6x.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "bench/warm_up.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "platform/font/font_rasterizer.h"
#include "sprite/glyph_cache.h"

namespace {

constexpr int32_t kSize = 64;
const std::string kKan = "\x8A\xBF";  // 漢 in Shift-JIS

void BM_GlyphMissSize64Edge3(benchmark::State& state) {
  const benchsupport::BaseEngines engines;
  graph::GetGraph()->Init();
  {
    fenno::CGlyphCache cache;
    cache.SetInterfaces(surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid),
                        graph::GetGraph());
    fenno::TextStyle style;
    style.size = kSize;
    style.edgeWeight = 3;
    const auto miss = [&] {
      ISurface* glyph = cache.GetGlyph(style, kKan);
      if (glyph == nullptr) return false;
      glyph->Release();
      cache.Clear();  // the next call misses again
      return true;
    };
    // The first miss finds and opens the font (tens of milliseconds), which a running
    // game has done long before.
    if (!benchsupport::WarmUp(miss)) state.SkipWithError("the glyph does not render");
    for (auto _ : state) {
      if (!miss()) {
        state.SkipWithError("the glyph does not render");
        break;
      }
    }
    cache.Renderer().ResetRenderer();
  }
}
BENCHMARK(BM_GlyphMissSize64Edge3)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeLoadAndRender256(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  const std::string file = platform::FindFaceFile(platform::kGothicFace);
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, 4 * kSize) != 0) {
    state.SkipWithError("no face");
  } else {
    const auto render = [face] {
      FT_Load_Char(face, U'漢', FT_LOAD_TARGET_MONO);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    };
    benchsupport::WarmUp(render);  // as the glyph cache's row
    for (auto _ : state) render();
  }
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadAndRender256)->Unit(benchmark::kMicrosecond);

}  // namespace
