// Parts state images over arbitrary bytes, loaded into a started parts engine on a
// sprite engine, so contents build the surfaces they hold; the first byte picks the
// image itself (even) or the script array's words that pack it (odd). A load that
// fails must leave the scene as it was; one that succeeds must save an image that
// loads and saves the same. Every surface asked of the factories is watched: one
// past the requested-surface limits aborts (no size an image gives may reach them),
// and all of them together stay within kSurfaceBudget, so that a scene of many large
// surfaces costs neither the run's memory nor its time. Glyphs are small boxes: what
// rasterizing costs is not this target's subject (an image with a text of size 512
// and weight 512 took over a minute here).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "formats/archive/uzo_factory.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/parts_host.h"
#include "parts/contents/text_layout.h"
#include "parts/parts_engine.h"
#include "parts/parts_engine_library_internal.h"
#include "sprite/sprite_engine.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tools/sprite_world.h"

namespace parts_state_image_fuzz {

namespace {

using partsengine::CPartsEngine;

constexpr int64_t kSurfaceBudget = int64_t{32} << 20;

bool WatchSurface(int32_t width, int32_t height) {
  if (width >= 1 && height >= 1 && !surfacefactory::RequestedSizeAllowed(width, height)) {
    std::fprintf(stderr, "a %d x %d surface was asked for\n", width, height);
    std::abort();
  }
  const int64_t bytes = int64_t{width} * height * 4;
  return surfacefactory::LiveSurfaceBytes() + bytes <= kSurfaceBudget;
}

// Glyphs and bars of at most kMaxSide a side, of the style's size.
class BoxGlyphs final : public partsengine::ITextGlyphSource {
 public:
  void SetStyle(const partsengine::TextFont& font) override {
    side_ = std::clamp(font.size, 1, kMaxSide);
  }
  ISurface* RenderGlyph(const std::string&) override { return Box(side_, side_); }
  int32_t GetTextWidth(const std::string&) override { return side_; }
  ISurface* RenderDash(int32_t width, int32_t height) override {
    return Box(std::clamp(width, 1, kMaxSide), std::clamp(height, 1, kMaxSide));
  }

 private:
  static constexpr int32_t kMaxSide = 16;
  static ISurface* Box(int32_t width, int32_t height) {
    ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    return factory != nullptr ? factory->CreateWithAlpha(width, height, 32) : nullptr;
  }
  int32_t side_ = kMaxSide;
};

struct World;
World* g_world = nullptr;

// The engines, made once for the whole run.
struct World {
  World() {
    g_world = this;
    surfacefactory::SetSurfaceRequestWatchForTesting(&WatchSurface);
    uzofactory::CreateUZOFactory(&services);
    partsengine::SetMainSystemFinder(&Find);
    ok = made && drawpluginmanager::CreateDrawPluginManager() && fenno::CreateSpriteEngine() &&
         fenno::GetSpriteEngine()->Init(&services) && partsengine::CreatePartsEngine() &&
         partsengine::GetPartsEngine()->Init();
    partsengine::SetTextGlyphSource(&glyphs);
  }
  static IMainSystem* Find();

  fuzzsupport::FuzzGameFolder folder{"ges"};
  bool made = surfacefactory::CreateSurfaceFactories() && graph::CreateGraph();
  tools::spriteworld::Services services{64, 48};
  BoxGlyphs glyphs;
  bool ok = false;
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

IMainSystem* World::Find() {
  return &g_world->services;
}

std::vector<uint8_t> Save(CPartsEngine& engine) {
  fileimage::CFileImageMaker maker;
  if (!engine.Save(maker)) std::abort();
  return maker.bytes;
}

bool Load(CPartsEngine& engine, const std::vector<uint8_t>& image) {
  auto cursor = common::FileImageCursor::Over(image);
  return engine.Load(cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  if (!world.ok || size == 0) return 0;
  CPartsEngine& engine = *partsengine::GetPartsEngine();
  // Every input starts from the same scene: one part, a group.
  static const std::vector<uint8_t> start = [&engine] {
    engine.PartsList()->GetParts(3)->SetPos(1, 2);
    engine.GetGroupSettings(4);
    return Save(engine);
  }();
  if (!Load(engine, start)) std::abort();

  bool loaded = false;
  if (data[0] % 2 == 0) {
    auto cursor = common::FileImageCursor::Over(data + 1, size - 1);
    loaded = engine.Load(cursor);
  } else {
    std::vector<int32_t> words((size - 1) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
    loaded = partsengine::library::UnpackStateImage(engine, words.data(), words.size());
  }
  const std::vector<uint8_t> saved = Save(engine);
  if (!loaded) {
    if (saved != start) std::abort();
    return 0;
  }
  if (!Load(engine, saved) || Save(engine) != saved) std::abort();
  return 0;
}

}  // namespace parts_state_image_fuzz
