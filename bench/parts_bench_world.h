// The world the parts benchmarks run in: a real sprite engine and CG manager over a
// 640 x 480 headless surface, one 16 x 16 CG "tile" in the game's CG archive, and a
// parts engine, made once for the whole program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "common/window_interfaces.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/parts_host.h"
#include "parts/parts_engine.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "sprite/sprite_engine.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/headless_main_system.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace partsbench {

constexpr int32_t kW = 640, kH = 480;

using Services = tools::headless::Services;

inline Services* g_services = nullptr;
inline IMainSystem* FindServices() {
  return g_services;
}

// The process-wide engines the world makes, as they stand now.
struct Engines {
  static Engines Now() {
    return {surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid),
            graph::GetGraph(),
            Decoder(),
            uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid),
            drawpluginmanager::GetDrawPluginManager(),
            fenno::GetSpriteEngine(),
            cgmanager::GetCGManager(),
            partsengine::GetPartsEngine()};
  }
  // Its address only: the query's reference is given back at once.
  static const void* Decoder() {
    IDecodeCG2* decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
    if (decoder != nullptr) decoder->Release();
    return decoder;
  }
  bool operator==(const Engines&) const = default;
  const void* pointers[8];
};

// The game folder of the world. Removed at exit though the world is kept: nothing
// reads it once the benches have run.
inline const std::filesystem::path& WorldFolder() {
  static const benchsupport::TempFolder folder("parts-bench");
  return folder.path();
}

// The engines, started once for the whole program.
struct World {
  World() {
    // Errors are not read here: a long run keeps none.
    services.vm.keepsErrors = false;
    services.ini.gameName = "bench";
    folder = WorldFolder();
    tools::ImagePixels image{16, 16, std::vector<uint8_t>(16 * 16 * 4, 200)};
    tools::QntOptions alpha;
    alpha.alpha = true;
    const auto archive = tools::WriteUZO({{"tile.qnt", tools::WriteQNT(image, alpha)}});
    const bool written =
        !folder.empty() && benchsupport::WriteFixture(folder / "codeCG.uzo", archive);
    platform::SelectHeadless(true);
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(folder.string());
    surfacefactory::CreateSurfaceFactories();
    graph::CreateGraph();
    ISurfaceFactory* locked = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    decodecg::CreateDecodeCG(surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
                             locked);
    uzofactory::CreateUZOFactory(&services);
    drawpluginmanager::CreateDrawPluginManager();
    fenno::CreateSpriteEngine();
    cgmanager::CreateCGManager();
    ok = cgmanager::GetCGManager()->Init(&services, graph::GetGraph(), locked) &&
         fenno::GetSpriteEngine()->Init(&services) && written;
    g_services = &services;
    partsengine::SetMainSystemFinder(&FindServices);
    partsengine::CreatePartsEngine();
    made = Engines::Now();
  }
  // Whether every engine it made is still the process-wide one.
  bool Intact() const { return Engines::Now() == made; }
  ~World() {
    partsengine::DestroyPartsEngine();
    fenno::DestroySpriteEngine();
    cgmanager::DestroyCGManager();
    drawpluginmanager::DestroyDrawPluginManager();
    uzofactory::DestroyUZOFactory();
    decodecg::DestroyDecodeCG();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }
  Services services{kW, kH};
  std::filesystem::path folder;
  bool ok = false;
  Engines made{};
};

// One for the whole program: every parts bench shares it (the engines are process-wide).
// Never torn down: benches that run later replace engines it would release at exit.
// Benches of other engines keep these alive (bench/base_engines.h); one that replaced
// any would leave the world's engines holding dead ones, so the world then stops
// being ready and its benches report a failed set-up instead of crashing.
inline World& TheWorld() {
  static World* world = new World;
  world->ok = world->ok && world->Intact();
  return *world;
}

}  // namespace partsbench
