// The parts tests' world: a real sprite engine on a headless main surface, a CG
// archive written into the game folder at test time, a recording VM error dialog,
// and the parts engine started on them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/window_interfaces.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/parts_host.h"
#include "parts/message_texts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_record.h"
#include "tests/sprite/sprite_engines.h"
#include "tests/support/test_support.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/headless_main_system.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace partstest {

inline constexpr int32_t kViewW = 64, kViewH = 48;

// The tests' main system: a kViewW x kViewH view, saves under "user".
struct Services : tools::headless::Services {
  Services() : tools::headless::Services(kViewW, kViewH) { ini.saveFolder = "user"; }
};

inline Services* g_services = nullptr;
inline IMainSystem* FindServices() {
  return g_services;
}

// A w x h picture: blue = 200, green = 10 x row, red = 10 x column, opaque.
inline tools::ImagePixels Picture(int32_t w, int32_t h, uint8_t blue = 200) {
  tools::ImagePixels image{w, h, {}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      image.bgra.insert(image.bgra.end(),
                        {blue, static_cast<uint8_t>(10 * y), static_cast<uint8_t>(10 * x), 255});
    }
  }
  return image;
}

class PartsTest : public testsupport::GameFolderTest {
 protected:
  // "a" 5 x 7, "b" 4 x 4, the thumbnail of "a" 2 x 3, and save/user/shot.qnt 3 x 3.
  void SetUp() override {
    GameFolderTest::SetUp();
    spritetest::CreateSpriteEngines(&services_);
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const std::string thumbnail = std::string(messages::parts::kThumbnailPrefix) + "a.qnt";
    const auto archive =
        tools::WriteUZO({{"a.qnt", tools::WriteQNT(Picture(5, 7), withAlpha)},
                         {"b.qnt", tools::WriteQNT(Picture(4, 4, 90), withAlpha)},
                         {thumbnail, tools::WriteQNT(Picture(2, 3, 30), withAlpha)}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    const auto shot = tools::WriteQNT(Picture(3, 3, 60), withAlpha);
    game_.Write("user/shot.qnt", std::string(shot.begin(), shot.end()));
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(cgmanager::CreateCGManager());
    ASSERT_TRUE(cgmanager::GetCGManager()->Init(&services_, graph::GetGraph(), Factory()));
    ASSERT_TRUE(fenno::GetSpriteEngine()->Init(&services_));
    g_services = &services_;
    partsengine::SetMainSystemFinder(&FindServices);
    ASSERT_TRUE(partsengine::CreatePartsEngine());
    ASSERT_TRUE(Engine().Init());
    platform::TakeTranscript();
  }
  void TearDown() override {
    partsengine::DestroyPartsEngine();
    partsengine::SetMainSystemFinder(nullptr);
    g_services = nullptr;
    spritetest::DestroySpriteEngines();
    GameFolderTest::TearDown();
  }
  static ISurfaceFactory* Factory() { return spritetest::LockedSurfaces(); }
  static partsengine::CPartsEngine& Engine() { return *partsengine::GetPartsEngine(); }
  static partsengine::CPartsList& List() { return *Engine().PartsList(); }
  static partsengine::CParts& Part(int32_t number) { return *List().GetParts(number); }
  static fenno::CSpriteViewState& View() { return *fenno::GetSpriteEngine()->Manager()->View(); }
  // The record of the sprite of the part state's content; null without one.
  static fenno::CSpriteRecord* Record(int32_t part, int32_t state = 1) {
    return fenno::FindSprite(Part(part).GetContent(state)->GetSpriteNumber(), View().current);
  }
  std::vector<std::string> ErrorTexts() { return std::exchange(services_.vm.box.shown, {}); }

  Services services_;
};

}  // namespace partstest
