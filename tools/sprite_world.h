// What the play-into-pictures commands share: a black main surface, the main
// system services the sprite engine asks for, the engine itself, a silent sound
// output and the PNG writer of a drawn frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/window_interfaces.h"
#include "graphics/plugins/draw_plugins.h"
#include "parts/contents/sound_pool.h"
#include "sprite/sprite_engine.h"
#include "tools/writers/png_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace tools {
namespace spriteworld {

// The black main surface the sprite engine draws on, the movie's frame size.
class MainSurface final : public IMainSurface {
 public:
  MainSurface(int32_t w, int32_t h) : w_(w), h_(h), pixels(size_t(w) * h * 4, 0) {}
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override { return &pixels[(y * w_ + x) * 4]; }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return w_; }
  int32_t GetHeight() override { return h_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return w_ * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return false; }
  bool Present(int32_t, int32_t, int32_t, int32_t) override { return true; }

 private:
  int32_t w_, h_;

 public:
  std::vector<uint8_t> pixels;
};

class Ini final : public startup::ITrov0Ini2 {
 public:
  Ini(int32_t w, int32_t h) : w_(w), h_(h) {}
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return w_; }
  int32_t ViewHeight() const override { return h_; }
  const char* GameName() const override { return "tool"; }
  const char* RegName() const override { return "tool"; }
  const char* CodeName() const override { return "tool"; }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return ""; }

 private:
  int32_t w_, h_;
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

// What the sprite engine asks of the main system for one run.
class Services final : public IMainSystem,
                       public ITimer,
                       public IMainWindow,
                       public IZududPath,
                       public ISetCallback {
 public:
  Services(int32_t w, int32_t h) : surface(w, h), ini(w, h), w_(w), h_(h) {}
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
  int32_t GetViewWidth() override { return w_; }
  int32_t GetViewHeight() override { return h_; }
  const char* GetGameFolder() override { return ""; }
  const char* GetGameFolder2() override { return ""; }
  const char* GetSaveFolder() override { return ""; }
  void Add(IExitCallback*) override {}

  MainSurface surface;
  Ini ini;
  VM vm;

 private:
  int32_t w_, h_;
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
