// The main system without a window that tests, benchmarks and the picture-writing
// tool commands start the sprite and parts engines on: 32-bit pixels in memory, the
// start-up settings of a w x h game, and a VM that only answers its error dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "vm/exec/vm_interfaces.h"

namespace tools::headless {

// The count is fixed, as the main system's own surface's is.
class MainSurface final : public IMainSurface {
 public:
  // The pixels member is declared before the sizes and so is initialised first, which is why it is
  // sized from the parameters. The cast makes the product size_t from the start. The fill value
  // goes into all four bytes of a pixel, the fourth included.
  MainSurface(int32_t width, int32_t height, uint8_t fill = 0)
      : pixels(static_cast<size_t>(width) * height * 4, fill), width_(width), height_(height) {}
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  // The caller keeps x and y inside the surface. With a width of 10, pixel (3, 2) starts at byte
  // (2 * 10 + 3) * 4 = 92. The address holds only while the vector is not resized.
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return &pixels[(static_cast<size_t>(y) * width_ + x) * 4];
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 32; }
  // Rows lie without padding, so this must stay in step with the arithmetic in GetPixelAddress.
  int32_t GetPitch() override { return width_ * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return false; }
  bool Present(int32_t, int32_t, int32_t, int32_t) override { return true; }

  std::vector<uint8_t> pixels;

 private:
  int32_t width_;
  int32_t height_;
};

// Start-up settings held in public strings that can be changed after construction. The getters
// return pointers into those strings, so assigning a new value can leave a pointer fetched earlier
// dangling. The game name and the registry name share one string.
class Ini final : public startup::ITrov0Ini2 {
 public:
  Ini(int32_t width, int32_t height) : width_(width), height_(height) {}
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return width_; }
  int32_t ViewHeight() const override { return height_; }
  const char* GameName() const override { return gameName.c_str(); }
  const char* RegName() const override { return gameName.c_str(); }
  const char* CodeName() const override { return codeName.c_str(); }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return saveFolder.c_str(); }

  std::string gameName = "test";
  std::string codeName = "code.tvb";
  std::string saveFolder;

 private:
  int32_t width_;
  int32_t height_;
};

// The VM error dialog's texts, in order.
class ErrorBox final : public IErrorMsgBox {
 public:
  // Copies the text, so the caller may reuse its buffer afterwards. The text must not be null,
  // since a std::string is built from it.
  bool Show(const char* text) override {
    shown.emplace_back(text);
    return true;
  }
  std::vector<std::string> shown;
};

// Runs no program: Init and Run report success without doing anything. Its one working part is the
// error box, which QueryInterface hands out.
class VM final : public IVM {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Init(IMainSystem*, IInitMainSystem*) override { return true; }
  bool Run() override { return true; }
  // Without the dialog, errors are dropped, as they are when a real VM has none:
  // long runs then keep no texts.
  void* QueryInterface(const common::GUID* guid) override {
    // The flag is tested at each query, so clearing it later does not stop a caller that already
    // holds the box from adding texts.
    return keepsErrors && *guid == trov3vm::kErrorMsgBoxGuid ? &box : nullptr;
  }
  int32_t Reserved(int32_t) override { return 0; }

  bool keepsErrors = true;
  ErrorBox box;
};

// One object plays several roles itself and holds the surface, the settings and the VM as members.
// QueryInterface hands out plain pointers into it without counting references, so it must outlive
// whatever was started on it.
class Services : public IMainSystem,
                 public ITimer,
                 public IMainWindow,
                 public IZududPath,
                 public ISetCallback,
                 public IDebugMode {
 public:
  // The size is copied into three places. Changing windowWidth later alters GetViewWidth, but
  // neither the surface nor the settings.
  Services(int32_t width, int32_t height)
      : windowWidth(width), windowHeight(height), surface(width, height), ini(width, height) {}
  void* QueryInterface(const common::GUID* guid) override {
    const common::GUID& id = *guid;
    // Each base class has its own place in the object, and a void* loses the type. The cast to the
    // exact interface picks the right address before that happens; returning a bare this would
    // give the wrong one for most interfaces.
    if (id == common::kMainSurfaceGuid) return static_cast<IMainSurface*>(&surface);
    if (id == common::kTimerGuid) return static_cast<ITimer*>(this);
    if (id == common::kVMGuid) return static_cast<IVM*>(&vm);
    if (id == common::kMainWindow2Guid || id == common::kMainWindowGuid) {
      return static_cast<IMainWindow*>(this);
    }
    if (id == common::kTrov0Ini2Guid) return static_cast<startup::ITrov0Ini2*>(&ini);
    if (id == common::kZududPathGuid) return static_cast<IZududPath*>(this);
    if (id == common::kDebugModeGuid) return static_cast<IDebugMode*>(this);
    if (id == common::kSetCallbackGuid) return static_cast<ISetCallback*>(this);
    // An id not listed above gets null, so code that asks for a further interface needs a new line
    // here.
    return nullptr;
  }
  void Nop() override {}
  // The clock stands still at 0, so code that waits for this timer to advance would wait for ever.
  uint32_t GetTime() override { return 0; }
  common::WindowHandle GetHWND() override { return {}; }
  IRect* GetViewRect() override { return nullptr; }
  bool InitPosAndSize() override { return true; }
  bool IsWindowActive() override { return true; }
  bool Present() override { return true; }
  int32_t GetViewWidth() override { return windowWidth; }
  int32_t GetViewHeight() override { return windowHeight; }
  const char* GetGameFolder() override { return ""; }
  const char* GetGameFolder2() override { return ""; }
  // Independent of ini.saveFolder: setting that one does not change this answer.
  const char* GetSaveFolder() override { return ""; }
  // The callback is dropped, so nothing registered here is called on exit.
  void Add(IExitCallback*) override {}
  bool IsDebugMode() override { return debugMode; }

  int32_t windowWidth;
  int32_t windowHeight;
  bool debugMode = false;
  MainSurface surface;
  Ini ini;
  VM vm;
};

}  // namespace tools::headless
