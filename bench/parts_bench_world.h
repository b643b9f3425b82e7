// The world the parts benchmarks run in: a real sprite engine and CG manager over a
// 640 x 480 headless surface, one 16 x 16 CG "tile" in the game's CG archive, and a
// parts engine, made once for the whole program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/window_interfaces.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/parts_engine.h"
#include "parts/parts_host.h"
#include "platform/backend.h"
#include "platform/path_resolver.h"
#include "sprite/sprite_engine.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace partsbench {

constexpr int32_t kW = 640, kH = 480;

class Surface final : public IMainSurface {
 public:
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override { return &pixels[(y * kW + x) * 4]; }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return kW; }
  int32_t GetHeight() override { return kH; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return kW * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return false; }
  bool Present(int32_t, int32_t, int32_t, int32_t) override { return true; }
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH * 4, 0);
};

class Ini final : public startup::ITrov0Ini2 {
 public:
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return kW; }
  int32_t ViewHeight() const override { return kH; }
  const char* GameName() const override { return "bench"; }
  const char* RegName() const override { return "bench"; }
  const char* CodeName() const override { return "code.tvb"; }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return ""; }
};

class VM final : public IVM {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Init(IMainSystem*, IInitMainSystem*) override { return true; }
  bool Run() override { return true; }
  void* QueryInterface(const common::GUID*) override { return nullptr; }
  int32_t Reserved(int32_t) override { return 0; }
};

class Services final : public IMainSystem,
                       public ITimer,
                       public IMainWindow,
                       public IZududPath,
                       public ISetCallback {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    const common::GUID& id = *guid;
    if (id == common::kMainSurfaceGuid) return static_cast<IMainSurface*>(&surface);
    if (id == common::kTimerGuid) return static_cast<ITimer*>(this);
    if (id == common::kVMGuid) return static_cast<IVM*>(&vm);
    if (id == common::kMainWindow2Guid || id == common::kMainWindowGuid) {
      return static_cast<IMainWindow*>(this);
    }
    if (id == common::kTrov0Ini2Guid) return static_cast<startup::ITrov0Ini2*>(&ini);
    if (id == common::kZududPathGuid) return static_cast<IZududPath*>(this);
    if (id == common::kSetCallbackGuid) return static_cast<ISetCallback*>(this);
    return nullptr;
  }
  void Nop() override {}
  uint32_t GetTime() override { return 0; }
  common::WindowHandle GetHWND() override { return {}; }
  IRect* GetViewRect() override { return nullptr; }
  bool InitPosAndSize() override { return true; }
  bool IsWindowActive() override { return true; }
  bool Present() override { return true; }
  int32_t GetViewWidth() override { return kW; }
  int32_t GetViewHeight() override { return kH; }
  const char* GetGameFolder() override { return ""; }
  const char* GetGameFolder2() override { return ""; }
  const char* GetSaveFolder() override { return ""; }
  void Add(IExitCallback*) override {}

  Surface surface;
  Ini ini;
  VM vm;
};

inline Services* g_services = nullptr;
inline IMainSystem* FindServices() {
  return g_services;
}

// The engines, started once for the whole program.
struct World {
  World() {
    folder = std::filesystem::temp_directory_path() / "zorna_parts_bench";
    std::filesystem::create_directories(folder);
    tools::ImagePixels image{16, 16, std::vector<uint8_t>(16 * 16 * 4, 200)};
    tools::QntOptions alpha;
    alpha.alpha = true;
    const auto archive = tools::WriteUZO({{"tile.qnt", tools::WriteQNT(image, alpha)}});
    std::FILE* out = std::fopen((folder / "codeCG.uzo").c_str(), "wb");
    std::fwrite(archive.data(), 1, archive.size(), out);
    std::fclose(out);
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
         fenno::GetSpriteEngine()->Init(&services);
    g_services = &services;
    partsengine::SetMainSystemFinder(&FindServices);
    partsengine::CreatePartsEngine();
  }
  ~World() {
    partsengine::DestroyPartsEngine();
    fenno::DestroySpriteEngine();
    cgmanager::DestroyCGManager();
    drawpluginmanager::DestroyDrawPluginManager();
    uzofactory::DestroyUZOFactory();
    decodecg::DestroyDecodeCG();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
    std::filesystem::remove_all(folder);
  }
  Services services;
  std::filesystem::path folder;
  bool ok = false;
};

// One for the whole program: every parts bench shares it (the engines are process-wide).
// Never torn down: benches that run later replace engines it would release at exit.
inline World& TheWorld() {
  static World* world = new World;
  return *world;
}

}  // namespace partsbench
