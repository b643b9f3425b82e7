// Parts state images over arbitrary bytes, loaded into a started parts engine
// without a sprite engine (contents keep their data but draw nothing, so a stated
// surface size costs no memory); the first byte picks the image itself (even) or the
// script array's words that pack it (odd). A load that fails must leave the scene
// as it was; one that succeeds must save an image that loads and saves the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_image.h"
#include "formats/archive/uzo_factory.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "parts/parts_engine.h"
#include "parts/parts_engine_library_internal.h"
#include "parts/parts_host.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tools/sprite_world.h"

namespace {

using partsengine::CPartsEngine;

struct World;
World* g_world = nullptr;

// The engines, made once for the whole run.
struct World {
  World() {
    g_world = this;
    uzofactory::CreateUZOFactory(&services);
    partsengine::SetMainSystemFinder(&Find);
    partsengine::CreatePartsEngine();
    ok = made && partsengine::GetPartsEngine()->Init();
  }
  static IMainSystem* Find();

  fuzzsupport::FuzzGameFolder folder{"ges"};
  bool made = surfacefactory::CreateSurfaceFactories() && graph::CreateGraph();
  tools::spriteworld::Services services{64, 48};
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
