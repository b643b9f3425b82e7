// zorna-tool swf: what the Flash content kind reads of a movie, and the movie
// played frame by frame into pictures.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/compression.h"
#include "common/window_interfaces.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/contents/flash_sprite.h"
#include "parts/contents/sound_pool.h"
#include "parts/swf/swf_movie.h"
#include "platform/backend.h"
#include "platform/host_files.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_engine.h"
#include "sprite/view_drawing.h"
#include "tools/render_scope.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace tools {
namespace {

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
  const char* GameName() const override { return "swf"; }
  const char* RegName() const override { return "swf"; }
  const char* CodeName() const override { return "swf"; }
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

bool WriteFrame(ISurface* target, const std::string& path) {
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

int Render(int argc, char** argv) {
  std::string input, folder;
  int32_t frames = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      if (!ParseInt(argv[++i], frames) || frames < 1) return BadArgument("swf", argv[i]);
    } else if (input.empty() && arg.rfind("--", 0) != 0) {
      input = arg;
    } else {
      return BadArgument("swf", arg);
    }
  }
  if (input.empty() || folder.empty()) return UsageError("swf");
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("swf", input);
  platform::SelectHeadless(true);
  RenderScope scope;
  if (!scope.ready()) return Failure("swf", input, "the image components cannot be made");
  Held<IDecompressor> decompressor(selk::CreateDecompressor());
  partsengine::SwfMovie probe(decompressor.get());
  if (!probe.Parse(bytes.data(), bytes.size())) {
    return Failure("swf", input, Printable(probe.FailureText()));
  }
  const int32_t w = probe.XMax() - probe.XMin(), h = probe.YMax() - probe.YMin();
  if (w <= 0 || h <= 0) return Failure("swf", input, "the movie frame is empty");
  SpriteWorld world(w, h);
  if (!world.ok) return Failure("swf", input, "the sprite engine cannot be started");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int32_t base = 8000;
  ISurfaceFactory* factory = scope.factory();
  IGraph* graph = graph::GetGraph();
  SilentOutput output;
  partsengine::PartsSoundPool pool(output);
  auto* flash = new partsengine::CFlashSprite({&base, &factory, &graph}, pool, nullptr,
                                              decompressor.get(), output);
  int result = 0;
  if (!flash->LoadBytes(input, bytes)) result = Failure("swf", input, "the movie does not load");
  Held<ISurface> target(result == 0 ? factory->CreatePixelOnly(w, h, 32) : nullptr);
  fenno::CSoftwareRenderer renderer;
  renderer.graph = graph;
  fenno::CSpriteViewState& view = *fenno::GetSpriteEngine()->Manager()->View();
  for (int32_t n = 1; result == 0 && n <= frames; ++n) {
    // The first update shows frame 1; each later picture is one frame on.
    if (n == 1) {
      flash->UpdateTime(0);
    } else {
      flash->StepFrame();
    }
    flash->Build(0, 0, 0, 1, 1, 0, 0, 0);
    std::memset(target->GetPixelAddress(0, 0), 0, static_cast<size_t>(target->GetPitch()) * h);
    fenno::DrawSpriteView(renderer, target.get(), 0, 0, view.current);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", n);
    const std::string path = (std::filesystem::path(folder) / name).string();
    if (!WriteFrame(target.get(), path)) result = Failure("swf", path, "cannot be written");
  }
  flash->Release();
  pool.Destroy();
  return result;
}

}  // namespace

int Swf(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return Render(argc, argv);
  if (argc < 3 || std::strcmp(argv[1], "info") != 0) return UsageError("swf");
  if (argc > 3) return BadArgument("swf", argv[3]);
  const std::string input = argv[2];
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("swf", input);
  IDecompressor* decompressor = selk::CreateDecompressor();
  if (decompressor == nullptr) return Failure("swf", input, "the decompressor cannot be created");
  partsengine::SwfMovie movie(decompressor);
  const bool parsed = movie.Parse(bytes.data(), bytes.size());
  decompressor->Release();
  if (!parsed) return Failure("swf", input, Printable(movie.FailureText()));
  int frames = 0;
  for (const partsengine::SwfTagHeader& h : movie.TagHeaders())
    if (h.code == partsengine::CSWFTagShowFrame::kCode) ++frames;
  std::printf("size %d %d\n", movie.XMax() - movie.XMin(), movie.YMax() - movie.YMin());
  std::printf("rate %.2f\n", movie.FrameRate() / 256.0);
  std::printf("frames %d\n", frames);
  for (const partsengine::SwfTagHeader& h : movie.TagHeaders())
    std::printf("tag %d %s %u\n", h.code, partsengine::SwfTagName(h.code).c_str(), h.length);
  // The message text line by line, each made safe for the terminal.
  const std::string& text = movie.MessageText();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::printf("%s\n", Printable(text.substr(start, end - start)).c_str());
    start = end + 1;
  }
  return 0;
}

}  // namespace tools
