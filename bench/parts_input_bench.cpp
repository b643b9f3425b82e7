// The input layer's update of 500 clickable CG parts (10% of them turned) under a
// moving cursor, against a plain IsPointInSprite loop over the same sprites, which
// is the least any hit walk must do. The update adds the element collection, the
// drawing-order sort, the inherited values per part and the events' bookkeeping.
// Both run on a real sprite engine over a 640 x 480 headless surface, every part a
// 16 x 16 CG, the cursor stepping across them; pressed and released every 8 frames.
// Medians of three (Release, taskset -c 3 on a shared machine): update 168 us, plain
// loop 16.0 us: 10.5x, short of the 3x aimed at. Nearly half the update is the sprite
// engine's look-ups: the CG content's own hit test places its sprite again (transform
// mode, position, size) before asking the sprite, four look-ups where the plain loop
// makes one, and the turned tenth projects its corners each time; then come the
// inherited values (the part's hit test takes each through the parent chain) and the
// sort. Before the elements kept their part pointers, every step found its part
// through the list twice (a look-up that must not make the part): 297 us, 18x.
#include <benchmark/benchmark.h>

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
#include "parts/contents/cg_sprite.h"
#include "parts/contents/sprite_handle.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts_engine.h"
#include "parts/parts_host.h"
#include "parts/parts_list.h"
#include "platform/backend.h"
#include "platform/path_resolver.h"
#include "sprite/sprite_engine.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace {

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

Services* g_services = nullptr;
IMainSystem* FindServices() {
  return g_services;
}

// The engines, started once for the whole program.
struct World {
  World() {
    folder = std::filesystem::temp_directory_path() / "zorna_parts_input_bench";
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

World& TheWorld() {
  static World world;
  return world;
}

constexpr int32_t kParts = 500;

// The mouse and left button the layer reads.
class Input final : public IInputDevice, public IKeyState {
 public:
  void ClearAll() override {}
  bool IsKeyDown(int32_t code) override { return code == 1 && down; }
  bool GetCursorPos(int32_t* px, int32_t* py) override {
    *px = x;
    *py = y;
    return true;
  }
  bool SetCursorPos(int32_t, int32_t) override { return false; }
  void Clear(int32_t) override {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t x = 0, y = 0;
  bool down = false;
};

// Parts 1..500 on a 25 x 20 grid 24 pixels apart, every tenth turned by 30 degrees.
bool BuildParts() {
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  if (!engine.Init()) return false;
  partsengine::CPartsList& list = *engine.PartsList();
  for (int32_t n = 1; n <= kParts; ++n) {
    partsengine::CParts* part = list.GetParts(n);
    if (!part->GetCGSprite(1)->SetCG("tile", 0)) return false;
    part->SetPos((n - 1) % 25 * 24 + 8, (n - 1) / 25 * 22 + 8);
    part->SetZ(1 + n % 7);
    part->SetClickable(true);
    if (n % 10 == 0) part->SetRotateZ(30);
  }
  engine.Update(16, false, true);
  engine.Controllers().BeginInput();
  return true;
}

// The cursor of frame f: a diagonal sweep over the grid.
void MoveCursor(Input& input, int32_t frame) {
  input.x = frame * 7 % 600;
  input.y = frame * 5 % 440;
  input.down = frame / 8 % 2 == 1;
}

void InputUpdate(benchmark::State& state) {
  if (!TheWorld().ok || !BuildParts()) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::GUIControllerStack& stack = partsengine::GetPartsEngine()->Controllers();
  Input input;
  const partsengine::InputSources sources{&input, &input, nullptr};
  int32_t frame = 0;
  for (auto _ : state) {
    MoveCursor(input, ++frame);
    stack.Update(16, sources);
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}

void PlainHitLoop(benchmark::State& state) {
  if (!TheWorld().ok || !BuildParts()) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsList& list = *partsengine::GetPartsEngine()->PartsList();
  std::vector<int32_t> sprites;
  for (int32_t n = 1; n <= kParts; ++n) {
    sprites.push_back(list.GetParts(n)->GetContent(1)->GetSpriteNumber());
  }
  Input input;
  int32_t frame = 0;
  for (auto _ : state) {
    MoveCursor(input, ++frame);
    int32_t hits = 0;
    for (int32_t sprite : sprites) {
      hits += partsengine::SpriteEngineBridge::IsPointInSprite(sprite, input.x, input.y, false);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}

BENCHMARK(InputUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainHitLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
