// What the play-into-pictures commands share: a black main surface, the main
// system services the sprite engine asks for, the engine itself, a silent sound
// output and the PNG writer of a drawn frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/plugins/draw_plugins.h"
#include "parts/base/sound_pool.h"
#include "sprite/sprite_engine.h"
#include "tools/writers/headless_main_system.h"
#include "tools/writers/png_writer.h"

namespace tools {
namespace spriteworld {

// The black main surface of the frame size and the services the sprite engine asks for.
struct Services : headless::Services {
  Services(int32_t w, int32_t h) : headless::Services(w, h) {
    ini.gameName = "tool";
    ini.codeName = "tool";
    vm.keepsErrors = false;
  }
};

// The sprite engine for one run over the render scope's factories and graph.
struct SpriteWorld {
  explicit SpriteWorld(int32_t w, int32_t h) : services(w, h) {
    ok = drawpluginmanager::CreateDrawPluginManager() && fenno::CreateSpriteEngine() &&
         fenno::GetSpriteEngine()->Init(&services);
  }
  ~SpriteWorld() {
    fenno::DestroySpriteEngine();
    drawpluginmanager::DestroyDrawPluginManager();
  }
  Services services;
  bool ok = false;
};

// A sound pool that plays nothing: pictures only.
class SilentOutput final : public partsengine::IPartsSoundOutput {
 public:
  bool IsAvailable() override { return true; }
  bool Prepare(int32_t, int32_t) override { return true; }
  bool PrepareFromMemory(int32_t, const uint8_t*, int32_t) override { return true; }
  bool Play(int32_t) override { return true; }
  bool Unprepare(int32_t) override { return true; }
  bool Stop(int32_t) override { return true; }
  bool IsPlaying(int32_t) override { return false; }
};

inline bool WriteFrame(ISurface* target, const std::string& path) {
  const int32_t w = target->GetWidth();
  const int32_t h = target->GetHeight();
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 3);
  uint8_t* to = rows.data();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* from = target->GetPixelAddress(0, y);
    for (int32_t x = 0; x < w; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
  }
  return WritePngFile(path, w, h, rows.data(), false);
}

}  // namespace spriteworld
}  // namespace tools
