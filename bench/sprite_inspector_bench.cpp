// The parts inspector's sprites tab on 10k sprites: one refresh tick (rows read from
// the sprite table, sorted, every row formatted, the memory summary) against reading
// the same records and formatting the same rows with snprintf; the zoomed view's
// redraw of a 1024 x 1024 sprite into an 800 x 600 picture at zoom 2; and the
// thumbnail of a 4096 x 4096 sprite beside the whole-surface copy it is spared.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/warm_up.h"
#include "common/surface.h"
#include "debugger/sprite_list.h"
#include "debugger/sprite_view.h"
#include "sprite/sprite_record.h"

namespace {

constexpr int32_t kSprites = 10000;
constexpr int32_t kLargeSprite = kSprites + 1;

// One picture every sprite shares; never freed by the table.
class CBenchSurface final : public ISurface {
 public:
  CBenchSurface(int32_t width, int32_t height)
      : width_(width), height_(height), bytes_(static_cast<size_t>(width) * height * 4, 0x80) {}
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return bytes_.data() + (static_cast<size_t>(y) * width_ + x) * 4;
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return width_ * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return true; }

 private:
  int32_t width_, height_;
  std::vector<uint8_t> bytes_;
};

struct SpriteWorld {
  CBenchSurface surface{64, 64};
  CBenchSurface large{1024, 1024};
  fenno::CSpriteViewState view{nullptr, nullptr};
  SpriteWorld() {
    fenno::SetSpriteSurface(*fenno::GetOrCreateSprite(kLargeSprite, view), &large);
    for (int32_t i = 1; i <= kSprites; ++i) {
      fenno::CSpriteRecord* record = fenno::GetOrCreateSprite(i, view);
      fenno::SetSpriteSurface(*record, &surface);
      record->x = (i * 37) % 800;
      record->y = (i * 53) % 600;
      record->z = i % 7;
      record->show = i % 5 != 0;
      record->drawMethod = i % 4;
    }
  }
};

SpriteWorld& World() {
  static SpriteWorld world;
  return world;
}

void BM_SpritePaneRefreshTick(benchmark::State& state) {
  SpriteWorld& world = World();
  dpparts::CSpritePane pane;
  pane.ClickCaption(6);  // by z: a real sort
  size_t bytes = 0;
  for (auto _ : state) {
    pane.RequestRefresh();
    pane.Tick(&world.view.current, kLargeSprite);
    for (const std::string& text : pane.RowTexts(0, kSprites + 1)) bytes += text.size();
    bytes += dpparts::BuildSpriteMemorySummary(&world.view.current, 1).size();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * (kSprites + 1));
}
BENCHMARK(BM_SpritePaneRefreshTick)->Unit(benchmark::kMillisecond);

// The tick as the page runs it: the rows that fit the window (50) and the summary;
// the rows are read from the table on one tick in 31.
void BM_SpritePaneTick(benchmark::State& state) {
  SpriteWorld& world = World();
  dpparts::CSpritePane pane;
  pane.ClickCaption(6);
  const bool refresh = state.range(0) != 0;
  size_t bytes = 0;
  const auto tick = [&] {
    if (refresh) pane.RequestRefresh();
    pane.Tick(&world.view.current, kLargeSprite);
    for (const std::string& text : pane.RowTexts(0, 50)) bytes += text.size();
    bytes += dpparts::BuildSpriteMemorySummary(&world.view.current, 1).size();
  };
  // The pane's first tick reads every sprite and makes the thumbnail of the one
  // pointed at, whichever row this is.
  benchsupport::WarmUp(tick);
  for (auto _ : state) tick();
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SpritePaneTick)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SpriteRowsSnprintf(benchmark::State& state) {
  SpriteWorld& world = World();
  for (auto _ : state) {
    std::vector<std::string> texts;
    texts.reserve(kSprites);
    for (const auto entry : world.view.current.records) {
      const fenno::CSpriteRecord& r = *entry.second;
      char line[128];
      const int n = std::snprintf(
          line, sizeof line, "  %10d (%5d,%5d) [%5dx%5d] %3d %10d %5s %4s %4s%d", entry.first, r.x,
          r.y, r.width, r.height, r.blendRate, r.z, "abcd", "xx", "oo", r.show ? 1 : 0);
      texts.emplace_back(line, static_cast<size_t>(n));
    }
    benchmark::DoNotOptimize(texts.data());
  }
  state.SetItemsProcessed(state.iterations() * (kSprites + 1));
}
BENCHMARK(BM_SpriteRowsSnprintf)->Unit(benchmark::kMillisecond);

void BM_SpriteViewRedraw(benchmark::State& state) {
  SpriteWorld& world = World();
  dpparts::CSpriteView view;
  view.SetZoom(2.0f);
  view.Resize(800, 600);
  view.Tick(kLargeSprite, {&world.view.current, 800, 600});
  int32_t step = 0;
  for (auto _ : state) {
    view.ScrollTo(0, ++step & 1);  // a changed scroll: the picture is drawn again
    view.Redraw({&world.view.current, 800, 600});
    benchmark::DoNotOptimize(view.Picture().Pixel(0, 0));
  }
}
BENCHMARK(BM_SpriteViewRedraw)->Unit(benchmark::kMicrosecond);

// The thumbnail of a huge sprite in its window: only the pixels it shows are read.
void BM_ThumbnailOfHugeSprite(benchmark::State& state) {
  static CBenchSurface huge(4096, 4096);
  fenno::CSpriteViewState view{nullptr, nullptr};
  fenno::SetSpriteSurface(*fenno::GetOrCreateSprite(1, view), &huge);
  dpparts::CSpriteThumbnail thumbnail;
  for (auto _ : state) {
    thumbnail.Build(1, &view.current);
    benchmark::DoNotOptimize(thumbnail.Picture().Pixel(0, 0));
  }
  const dpparts::PixelBuffer& held = thumbnail.Pixels();
  state.counters["held_bytes"] = static_cast<double>(held.bytes.size());
}
BENCHMARK(BM_ThumbnailOfHugeSprite)->Unit(benchmark::kMillisecond);

// The same picture from a copy of the whole surface, blended at its size and then
// shrunk into the window.
void BM_ThumbnailFromWholeCopy(benchmark::State& state) {
  static CBenchSurface huge(4096, 4096);
  dpparts::PixelBuffer pixels;
  debugger::CDibSurface canvas;
  debugger::CDibSurface window;
  window.Create(dpparts::kThumbnailDefaultWidth, dpparts::kThumbnailDefaultHeight);
  const int32_t side = dpparts::kThumbnailDefaultHeight;
  for (auto _ : state) {
    dpparts::CopySurfacePixels(&huge, pixels);
    dpparts::ResizePicture(canvas, pixels.width, pixels.height);
    debugger::FillRect24(canvas, 0, 0, pixels.width, pixels.height, 0xFF00FF);
    dpparts::BlendColourOverBackground(pixels, canvas);
    dpparts::StretchPicture(canvas, 0, 0, pixels.width, pixels.height, window,
                            (dpparts::kThumbnailDefaultWidth - side) / 2, 0, side, side);
    benchmark::DoNotOptimize(window.Pixel(0, 0));
  }
  state.counters["held_bytes"] = static_cast<double>(
      pixels.bytes.size() + static_cast<size_t>(canvas.Pitch()) * canvas.Height());
}
BENCHMARK(BM_ThumbnailFromWholeCopy)->Unit(benchmark::kMillisecond);

}  // namespace
