// The input layer's update of 500 clickable CG parts (10% of them turned) under a
// moving cursor, against a plain IsPointInSprite loop over the same sprites, which
// is the least any hit walk must do. The update adds the element collection, the
// drawing-order sort, the inherited values per part and the events' bookkeeping.
// Both run on a real sprite engine over a 640 x 480 headless surface, every part a
// 16 x 16 CG, the cursor stepping across them; pressed and released every 8 frames.
// Medians of five (Release, taskset -c 3 on a shared machine): update 47.6 us, plain
// loop 17.1 us: 2.8x, inside the 3x aimed at. Half the update is now the one sprite
// look-up each hit test makes, dearer than in the plain loop because the walk between
// two look-ups pushes the table out of the cache; then the placement written into the
// record, the inherited values (taken twice a part: for the order and for the test)
// and the element walk. Before the CG content placed its sprite on the record it found
// once (it made five look-ups a test), kept the turned tenth's corners while nothing
// they depend on changed, the part took its inherited values in one walk instead of
// seven and the layer kept its last drawing order for an unchanged collection:
// 173 us against 17.0 us, 10.2x. Before the elements kept their part pointers, every
// step found its part through the list twice (a look-up that must not make the part):
// 297 us, 18x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/parts_bench_world.h"
#include "common/window_interfaces.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/parts_host.h"
#include "parts/base/sprite_handle.h"
#include "parts/contents/cg_sprite.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "sprite/sprite_engine.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace {

using namespace partsbench;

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
