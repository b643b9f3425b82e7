// The "DrawPluginManager" library as a script calls it through CALLHLL on the
// real VM: loads and load queries by exact name, and a "DrawGraph" the script
// loaded itself drawing through the sprite-number service registered before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/graphics/surface_support.h"
#include "tests/vm/instruction_fixture.h"

namespace draw_plugin_manager_library_test {
namespace {

// Load and IsLoad return an int, so a call to them leaves a value to store. Fill is void and
// leaves nothing, which is why its call in the script has no ASSIGN or POP after it.
constexpr char kDrawPluginManagerLibraryDeclarations[] = R"(
.library DrawPluginManager
.libfunc Load int (string)
.libfunc IsLoad int (string)
.library DrawGraph
.libfunc Fill void (int, int, int, int, int, int, int, int)
)";

constexpr int32_t kSprite = 4;

class OneSurface final : public IChangeNumToISurface, public IChangeNumToISurface2 {
 public:
  // A sprite number other than 4 answers null, so Fill reaches the test surface only if its first
  // argument arrives intact.
  ISurface* Change(int32_t sprite) override { return sprite == kSprite ? surface : nullptr; }
  ISurface* ChangeForRead(int32_t sprite) override { return Change(sprite); }
  ISurface* surface = nullptr;
};

class DrawPluginManagerLibraryTest : public vmtest::InstructionTest {
 protected:
  // Services come up from the surface factories to the manager and then the two libraries;
  // TearDown takes them down in reverse. A failed ASSERT stops the setup at that step.
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(drawgraph::CreateDrawGraph());
    ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("DrawGraph", drawgraph::DrawGraphFunctionNames(),
                                             &drawgraph::DispatchDrawGraph));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("DrawPluginManager",
                                             drawpluginmanager::DrawPluginManagerFunctionNames(),
                                             &drawpluginmanager::DispatchDrawPluginManager));
  }
  void TearDown() override {
    drawpluginmanager::DestroyDrawPluginManager();
    drawgraph::DestroyDrawGraph();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
    InstructionTest::TearDown();
  }

  libs::CLibraryBinder binder_;
};

TEST_F(DrawPluginManagerLibraryTest, LoadAndIsLoadFromAScript) {
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  graphtest::Surface surface(factory->CreateWithAlpha(2, 2, 32));
  ASSERT_NE(surface, nullptr);
  OneSurface sprites;
  sprites.surface = surface.get();
  // The sprite engine registered before the script loads anything: the plug-in
  // the script loads is handed the service during its Load.
  drawpluginmanager::CApp* manager = drawpluginmanager::GetDrawPluginManager();
  // OneSurface has two interface bases at different addresses. The pointer is registered untyped
  // under a GUID, so the cast must pick the base which that GUID names.
  manager->RegisterInterface(&drawplugin::kChangeNumToISurfaceGuid,
                             static_cast<IChangeNumToISurface*>(&sprites));
  manager->RegisterInterface(&drawplugin::kChangeNumToISurface2Guid,
                             static_cast<IChangeNumToISurface2*>(&sprites));

  struct Step {
    const char* function;
    const char* name;
    int32_t result;
  };
  // The rows share one manager, so their order matters: query 0, load 1, second load 0, query 1. A
  // trailing space, another case or an empty name finds nothing even though "DrawGraph" is loaded
  // by then.
  const Step steps[] = {
      {"IsLoad", "DrawGraph", 0},  {"Load", "DrawGraph", 1},
      {"Load", "DrawGraph", 0},    {"IsLoad", "DrawGraph", 1},
      {"IsLoad", "DrawGraph ", 0}, {"Load", "drawgraph", 0},
      {"IsLoad", "drawgraph", 0},  {"Load", "", 0},
      {"Load", "描画", 0},
  };
  std::string body;
  int k = 0;
  for (const Step& step : steps) {
    // The result slot goes on the stack before the argument, so that after the call ASSIGN finds
    // the slot beneath the returned value. POP then clears what ASSIGN leaves.
    body += ResultSlot(k++) + PushText(step.name) + "  CALLHLL DrawPluginManager " + step.function +
            "\n  ASSIGN\n  POP\n";
  }
  // Sprite 4, rectangle 0, 0, 2, 2, then red 9, green 8, blue 7. The pixel holds blue first, so
  // the bytes read back are 7, 8, 9.
  body += PushWords({kSprite, 0, 0, 2, 2, 9, 8, 7}) + "  CALLHLL DrawGraph Fill\n";
  RunWithLibrary(kDrawPluginManagerLibraryDeclarations, body, k, &binder_);
  for (int i = 0; i < k; ++i) {
    SCOPED_TRACE(std::string(steps[i].function) + " \"" + steps[i].name + "\"");
    EXPECT_EQ(Result(i), steps[i].result);
  }
  // Five of the steps are loads, and one of them succeeded.
  EXPECT_EQ(manager->LoadedCount(), 1u);
  // The far corner of the 2 x 2 surface shows that the fill covered the full width and height.
  const uint8_t* pixel = surface->GetPixelAddress(1, 1);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{7, 8, 9}));
}

}  // namespace
}  // namespace draw_plugin_manager_library_test
