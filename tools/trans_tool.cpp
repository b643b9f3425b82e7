// zorna-tool trans render|sheet: screen transitions drawn from two pictures, in
// software as the sprite engine's frame draws them, or with --gl through the
// Direct3D driver on the offscreen device.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/file_image.h"
#include "formats/cg/decode_cg.h"
#include "graphics/device/graph_engine.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/transition.h"
#include "platform/files/host_files.h"
#include "tools/render_scope.h"
#include "tools/tool.h"
#include "tools/writers/device_reason.h"
#include "tools/writers/png_writer.h"

namespace tools {
namespace {

// Turns two pictures of equal size into frames of a screen transition and writes the result as a
// PNG. Arguments are parsed first, then both pictures become opaque BGRA rows, and a renderer is
// chosen that draws either with the processor or on a device. One action draws a single type at
// one progress; the other walks the range of types and lays their frames out as a contact sheet. A
// renderer needs a successful Setup before Begin, a successful Begin before Frame, and End to
// close the type. Both renderers refer to the loaded pictures without copying them, so the
// pictures must outlive the renderer.
constexpr const char* kCommand = "trans";
// One sheet column per value; the sheet's width follows from the length of this array.
constexpr float kSheetProgress[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
// An upper bound: a narrower picture keeps its own width and is not enlarged.
constexpr int32_t kSheetCellWidth = 160;
// After this many rows the sheet goes on in a new block to the right.
constexpr int32_t kSheetTypesPerColumn = 20;
constexpr int32_t kSheetGap = 4;

// Blue, green, red, alpha rows, top first.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
};

// A picture file as BGRA rows; `reason` says why it cannot be.
bool Load(const RenderScope& scope, const std::string& path, Picture& picture,
          std::string& reason) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) {
    reason = "cannot be read";
    return false;
  }
  // Decode takes its length as an int32, so a larger size would not survive the cast below.
  if (bytes.size() > INT32_MAX) {
    reason = "too large";
    return false;
  }
  Held<ISurface> surface(scope.decoder()->Decode(bytes.data(), static_cast<int32_t>(bytes.size())));
  if (surface == nullptr) {
    reason = common::LastRefusal();
    return false;
  }
  // 24 bits give 3 and 32 bits give 4, the two layouts the copy below can step through; an 8-bit
  // surface gives 1 and is refused.
  const int32_t bytesPerPixel = surface->GetBitsPerPixel() / 8;
  if (!surface->HasPixel() || (bytesPerPixel != 3 && bytesPerPixel != 4)) {
    reason = "has no colour to show";
    return false;
  }
  picture.width = surface->GetWidth();
  picture.height = surface->GetHeight();
  // Filling with 255 sets the alpha of the result, because the loop writes just the three colour
  // bytes. Alpha in a 32-bit source is therefore dropped.
  picture.bgra.assign(static_cast<size_t>(picture.width) * picture.height * 4, 255);
  uint8_t* to = picture.bgra.data();
  for (int32_t y = 0; y < picture.height; ++y) {
    // The address is asked for again on each row, so the copy does not depend on how the surface
    // spaces or orders its rows.
    const uint8_t* from = surface->GetPixelAddress(0, y);
    for (int32_t x = 0; x < picture.width; ++x, from += bytesPerPixel, to += 4) {
      std::memcpy(to, from, 3);
    }
  }
  return true;
}

// Expects a surface with 32 bits per pixel that is at least as large as the picture; the picture's
// size alone sets how much is written.
void CopyIn(const Picture& picture, ISurface* surface) {
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(surface->GetPixelAddress(0, y),
                &picture.bgra[static_cast<size_t>(y) * picture.width * 4],
                static_cast<size_t>(picture.width) * 4);
  }
}

// Takes the size from the surface, which must have 32 bits per pixel, and resizes the picture to
// match. A Picture passed again for the next frame of the same size needs no new allocation.
void CopyOut(ISurface* surface, Picture& picture) {
  picture.width = surface->GetWidth();
  picture.height = surface->GetHeight();
  picture.bgra.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(&picture.bgra[static_cast<size_t>(y) * picture.width * 4],
                surface->GetPixelAddress(0, y), static_cast<size_t>(picture.width) * 4);
  }
}

// One family's driver with the two pictures; a type is begun, drawn at any
// progress and ended.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // False means the type is refused; callers then call neither Frame nor End for it.
  virtual bool Begin(int32_t type) = 0;
  // `out` holds the new frame only when this answers true; on false it may still hold an earlier
  // one.
  virtual bool Frame(float progress, Picture& out) = 0;
  virtual void End() = 0;
};

// Draws on the processor: the pictures are copied into the driver's two view surfaces, the driver
// mixes them into target_, and target_ is copied out.
class SoftwareRenderer final : public Renderer {
 public:
  SoftwareRenderer(ISurfaceFactory* factory, const Picture& prev, const Picture& cur)
      : prev_(prev), cur_(cur) {
    driver_.reset(static_cast<IViewTransition*>(
        viewtrans::CreateViewTransition(viewtrans::kViewTransitionGuid)));
    target_.reset(factory->CreatePixelOnly(cur.width, cur.height, 32));
  }
  // Must succeed before Begin. It also reports a target the constructor could not create, since a
  // constructor has no result to return.
  bool Setup() { return target_ != nullptr && driver_->Init(cur_.width, cur_.height); }

  bool Begin(int32_t type) override { return driver_->Begin(type); }
  bool Frame(float progress, Picture& out) override {
    // As the sprite engine does before every frame: both views drawn afresh.
    CopyIn(prev_, driver_->GetPreviousViewSurface());
    CopyIn(cur_, driver_->GetCurrentViewSurface());
    // Opaque black first, so pixels the transition leaves alone do not show the frame drawn
    // before.
    graph::GetGraph()->FillRGBA(target_.get(), 0, 0, cur_.width, cur_.height, 0, 0, 0, 255);
    if (!driver_->Draw(target_.get(), progress)) return false;
    CopyOut(target_.get(), out);
    return true;
  }
  void End() override { driver_->End(); }

 private:
  const Picture& prev_;
  const Picture& cur_;
  Held<IViewTransition> driver_;
  Held<ISurface> target_;
};

// The option store handed to the graphics engine: two integers, both starting at 0, reached by
// index 0 or 1. Another index answers false and changes nothing.
class COptions final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t value) override {
    if (option < 0 || option > 1) return false;
    values_[option] = value;
    return true;
  }
  bool Get(int32_t option, int32_t* value) override {
    if (option < 0 || option > 1) return false;
    *value = values_[option];
    return true;
  }

 private:
  int32_t values_[2] = {0, 0};
};

// A vertex already in screen coordinates. The field order and sizes (16 bytes of position, 4 of
// colour, 8 of texture coordinates) must agree with kRhwElements, because MakeQuad copies these
// structs into the buffer as raw bytes.
struct RhwVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
// Describes RhwVertex to the vertex buffer, in the order of its fields.
constexpr int32_t kRhwElements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                                    graphengine::kElementTexCoord0};

// Draws on the offscreen device. Each frame captures both pictures into the driver, lets it draw
// into target_, and brings the result back through readBack_ to ordinary memory.
class GLRenderer final : public Renderer {
 public:
  GLRenderer(ISurfaceFactory* factory, const Picture& prev, const Picture& cur)
      : factory_(factory), width_(cur.width), height_(cur.height), prev_(prev), cur_(cur) {}
  ~GLRenderer() override {
    // What was made on the device goes before the device itself. Left to the members' own
    // destruction, these would be released after the engine. readBack_ comes from the surface
    // factory, so it can wait.
    driver_.reset();
    prevTexture_.reset();
    curTexture_.reset();
    quad_.reset();
    target_.reset();
    // Null when Setup was never called.
    if (engine_ != nullptr) {
      engine_->ReleaseDXPlugins();
      engine_->ReleaseDirect3D();
      engine_->Release();
    }
  }

  // Builds everything that needs a device. After a failure the object can simply be destroyed, as
  // the destructor copes with members that were not yet filled.
  bool Setup(std::string& reason) {
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    // options_ is a member, so this pointer stays valid until the destructor has released the
    // engine.
    engine_->SetDXOption(&options_);
    if (!engine_->CreateDevice()) {
      reason = NoDeviceReason();
      return false;
    }
    driver_.reset(static_cast<IViewTransitionD3D9*>(
        viewtrans::CreateViewTransition(viewtrans::kViewTransitionD3D9Guid)));
    target_.reset(engine_->CreateRenderTexture());
    readBack_.reset(factory_->CreatePixelOnly(width_, height_, 32));
    prevTexture_.reset(MakeTexture(prev_));
    curTexture_.reset(MakeTexture(cur_));
    // The order matters: MakeQuad reads the size of curTexture_, so it comes last, after the null
    // checks have passed.
    if (!driver_->Init(engine_, width_, height_, 0) || readBack_ == nullptr ||
        !target_->Create(width_, height_, 1, graphengine::kFormatKindA8R8G8B8, 0, false) ||
        prevTexture_ == nullptr || curTexture_ == nullptr || !MakeQuad()) {
      reason = "the device cannot hold the pictures";
      return false;
    }
    return true;
  }

  bool Begin(int32_t type) override { return driver_->Begin(type); }
  bool Frame(float progress, Picture& out) override {
    // The captures open and close scenes of their own, so both are finished before the target's
    // rendering begins.
    const bool captured = Capture(true) && Capture(false);
    if (!captured || !target_->BeginRender()) return false;
    // The captures changed texture and blend settings; the driver starts from the plain states
    // again.
    StartStates();
    bool ok = engine_->BeginScene();
    if (ok) {
      driver_->SetProgress(progress);
      ok = driver_->Draw(engine_);
      // EndScene stands on the left of `&&` so that a begun scene is closed even when Draw failed.
      // EndRender below follows the same pattern.
      ok = engine_->EndScene() && ok;
    }
    ok = target_->EndRender() && ok;
    // The frame lives in a render texture, and CopyOut needs a surface with row addresses, hence
    // this step in between.
    if (!ok || !target_->CopyToSurface(readBack_.get())) return false;
    CopyOut(readBack_.get(), out);
    return true;
  }
  void End() override { driver_->End(); }

 private:
  // Passes the picture through a temporary 32-bit surface. The caller owns the texture returned;
  // null means that the surface or the texture could not be made.
  ITexture* MakeTexture(const Picture& picture) {
    Held<ISurface> surface(factory_->CreatePixelOnly(picture.width, picture.height, 32));
    if (surface == nullptr) return nullptr;
    CopyIn(picture, surface.get());
    ITexture* texture = engine_->CreateTexture();
    if (!texture->CreateFromSurface(surface.get(), false)) {
      // The texture is still a raw pointer here, so the failure path has to release it by hand.
      texture->Release();
      return nullptr;
    }
    return texture;
  }

  // A whole-target quad putting texel (x, y) on pixel (x, y).
  bool MakeQuad() {
    const int32_t tw = curTexture_->GetTextureWidth(), th = curTexture_->GetTextureHeight();
    // Both sizes are divisors below.
    if (tw < 1 || th < 1) return false;
    // Direct3D 9 puts pixel centres on whole coordinates, so the edges lie half a pixel out: a
    // width of 800 runs from -0.5 to 799.5.
    const float x1 = static_cast<float>(width_) - 0.5f, y1 = static_cast<float>(height_) - 0.5f;
    // A texture may be larger than its picture. With 800 pixels in a 1024 texel texture u1 is
    // 0.78125, which stops the quad at the picture's edge.
    const float u1 = static_cast<float>(width_) / static_cast<float>(tw);
    const float v1 = static_cast<float>(height_) / static_cast<float>(th);
    const RhwVertex tl{-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    const RhwVertex tr{x1, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, u1, 0.0f};
    const RhwVertex bl{-0.5f, y1, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, v1};
    const RhwVertex br{x1, y1, 0.5f, 1.0f, 0xFFFFFFFFu, u1, v1};
    // Two triangles sharing the diagonal from bl to tr, written out as six vertices because no
    // index buffer is used. The same quad serves both textures, as the pictures have one size.
    const RhwVertex vertices[] = {tl, tr, bl, bl, tr, br};
    quad_.reset(engine_->CreateVertexBuffer());
    if (!quad_->Create(6, kRhwElements, 3, false)) return false;
    void* bytes = quad_->Lock();
    if (bytes == nullptr) return false;
    std::memcpy(bytes, vertices, sizeof vertices);
    return quad_->Unlock();
  }

  // Puts the engine in a known state for flat drawing. It runs before each capture and before the
  // driver draws, so settings from one pass do not reach the next.
  void StartStates() {
    engine_->ResetRenderStates();
    engine_->SetCullMode(0);
    engine_->SetZEnable(false);
    engine_->SetZWriteEnable(false);
    engine_->SetLighting(false);
  }

  // One view drawn into its render texture between the capture calls.
  bool Capture(bool previous) {
    const bool begun = previous ? driver_->BeginPreviousViewCapture(engine_)
                                : driver_->BeginCurrentViewCapture(engine_);
    if (!begun) return false;
    StartStates();
    // Set after StartStates, which would otherwise reset them.
    engine_->SetColorOp(0, 1);
    engine_->SetAlphaOp(0, 1);
    engine_->SetTextureFilter(0, 0, false);
    engine_->SetTextureClamp(0, true);
    engine_->SetBlendMode(0);
    bool ok = engine_->BeginScene();
    if (ok) {
      // Stops at the first step that fails; the scene is still closed below.
      ok = (previous ? prevTexture_ : curTexture_)->SetToStage(0) && quad_->Bind() &&
           quad_->DrawTriangleList(0, 2);
      ok = engine_->EndScene() && ok;
    }
    // Kept apart from `ok` so that a begun capture is ended even when its drawing failed.
    const bool ended =
        previous ? driver_->EndPreviousViewCapture() : driver_->EndCurrentViewCapture();
    return ok && ended;
  }

  ISurfaceFactory* factory_;
  int32_t width_, height_;
  const Picture& prev_;
  const Picture& cur_;
  COptions options_;
  // Owned as a raw pointer and released in the destructor.
  graphengine::CGraphEngine* engine_ = nullptr;
  Held<IViewTransitionD3D9> driver_;
  Held<IRenderTexture> target_;
  Held<ISurface> readBack_;
  Held<ITexture> prevTexture_;
  Held<ITexture> curTexture_;
  Held<IVertexBuffer> quad_;
};

// Packs the picture to three bytes per pixel, leaving out alpha and keeping blue, green, red
// order. Pixel 2, for example, moves from bytes 8 to 10 to bytes 6 to 8.
bool WritePicture(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> rows(static_cast<size_t>(picture.width) * picture.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n; ++i) {
    std::memcpy(&rows[i * 3], &picture.bgra[i * 4], 3);
  }
  return WritePngFile(path, picture.width, picture.height, rows.data(), false);
}

// The two `has` flags are needed because 0 is a legal type and a legal progress; for the paths, an
// empty string means not given.
struct Arguments {
  std::string action;
  int32_t type = 0;
  bool hasType = false;
  float progress = 0.0f;
  bool hasProgress = false;
  std::string prev, cur, out;
  bool gl = false;
};

// Answers 0 when the arguments are good, else the exit code already reported.
int Parse(int argc, char** argv, Arguments& args) {
  if (argc < 2) return UsageError(kCommand);
  args.action = argv[1];
  if (args.action != "render" && args.action != "sheet") {
    return UsageError(kCommand, "unknown action '" + args.action + "'");
  }
  // --type and --progress belong to render; with sheet they end in BadArgument.
  const bool render = args.action == "render";
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option at the end of the line without its value matches no branch and is reported by name
    // as a bad argument.
    const bool hasValue = i + 1 < argc;
    if (arg == "--gl") {
      args.gl = true;
    } else if (arg == "--prev" && hasValue) {
      args.prev = argv[++i];
    } else if (arg == "--cur" && hasValue) {
      args.cur = argv[++i];
    } else if (arg == "-o" && hasValue) {
      args.out = argv[++i];
    } else if (render && arg == "--type" && hasValue) {
      if (!ParseInt(argv[++i], args.type)) {
        return UsageError(kCommand, "--type takes a whole number");
      }
      args.hasType = true;
    } else if (render && arg == "--progress" && hasValue) {
      if (!ParseFloat(argv[++i], args.progress)) {
        return UsageError(kCommand, "--progress takes a number");
      }
      args.hasProgress = true;
    } else {
      return BadArgument(kCommand, arg);
    }
  }
  if (args.prev.empty() || args.cur.empty() || args.out.empty() ||
      (render && (!args.hasType || !args.hasProgress))) {
    return UsageError(kCommand);
  }
  return 0;
}

// Nearest-pixel copy of a frame into a cell of the sheet.
void PutCell(Picture& sheet, int32_t left, int32_t top, int32_t cellWidth, int32_t cellHeight,
             const Picture* frame) {
  // The cell must lie wholly inside the sheet; nothing is clipped here.
  for (int32_t y = 0; y < cellHeight; ++y) {
    uint8_t* to = &sheet.bgra[(static_cast<size_t>(top + y) * sheet.width + left) * 4];
    for (int32_t x = 0; x < cellWidth; ++x, to += 4) {
      if (frame == nullptr) {
        // A refused type: a dark red cell.
        const uint8_t refused[4] = {0, 0, 96, 255};
        std::memcpy(to, refused, 4);
        continue;
      }
      // With a frame 800 wide and a cell 160 wide, x = 80 reads column 400 and the last x, 159,
      // reads 795, so the index stays inside the frame. The product is taken in 64 bits to avoid
      // overflow.
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * frame->width / cellWidth);
      const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * frame->height / cellHeight);
      std::memcpy(to, &frame->bgra[(static_cast<size_t>(sy) * frame->width + sx) * 4], 4);
    }
  }
}

int Sheet(Renderer& renderer, const Picture& cur, const std::string& out) {
  const int32_t cellWidth = std::min(kSheetCellWidth, cur.width);
  // Keeps the picture's proportions: 800 x 600 gives a cell of 160 x 120. A very flat picture such
  // as 1000 x 5 would round down to 0, hence the minimum of 1.
  const int32_t cellHeight = std::max<int32_t>(
      1, static_cast<int32_t>(static_cast<int64_t>(cur.height) * cellWidth / cur.width));
  constexpr int32_t kSteps = static_cast<int32_t>(std::size(kSheetProgress));
  const int32_t types = viewtrans::kLastType - viewtrans::kFirstType + 1;
  // Rounds up: 20 types fill one block, 21 need two.
  const int32_t blocks = (types + kSheetTypesPerColumn - 1) / kSheetTypesPerColumn;
  // For cells 160 wide this is 5 * 164 + 12 = 832; the three extra gaps set neighbouring blocks
  // apart.
  const int32_t blockWidth = kSteps * (cellWidth + kSheetGap) + kSheetGap * 3;
  Picture sheet;
  sheet.width = blocks * blockWidth;
  sheet.height = kSheetTypesPerColumn * (cellHeight + kSheetGap) + kSheetGap;
  // Dark grey shows between the cells. The alpha bytes get 48 too, which has no effect because
  // WritePicture drops them.
  sheet.bgra.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 48);
  int32_t refused = 0;
  Picture frame;
  for (int32_t type = viewtrans::kFirstType; type <= viewtrans::kLastType; ++type) {
    const int32_t index = type - viewtrans::kFirstType;
    // Types run down a block before moving right. With 160 x 120 cells, index 23 is block 1, row
    // 3: left 836, top 376.
    const int32_t left = (index / kSheetTypesPerColumn) * blockWidth + kSheetGap;
    const int32_t top = (index % kSheetTypesPerColumn) * (cellHeight + kSheetGap) + kSheetGap;
    const bool begun = renderer.Begin(type);
    if (!begun) ++refused;
    for (int32_t step = 0; step < kSteps; ++step) {
      // A refused type or a failed frame becomes a red cell and the sheet goes on; the printed
      // count covers types refused by Begin.
      const bool drawn = begun && renderer.Frame(kSheetProgress[step], frame);
      PutCell(sheet, left + step * (cellWidth + kSheetGap), top, cellWidth, cellHeight,
              drawn ? &frame : nullptr);
    }
    if (begun) renderer.End();
  }
  if (!WritePicture(out, sheet)) return WriteFailure(kCommand, out);
  std::printf("%d x %d, %d types refused\n", sheet.width, sheet.height, refused);
  return 0;
}

}  // namespace

int Trans(int argc, char** argv) {
  Arguments args;
  if (const int status = Parse(argc, argv, args); status != 0) return status;
  // Declared before the pictures and the renderer, so it is destroyed after them.
  RenderScope scope;
  if (!scope.ready()) return Failure(kCommand, "", "the image components cannot be made");
  Picture prev, cur;
  std::string reason;
  if (!Load(scope, args.prev, prev, reason)) return Failure(kCommand, args.prev, reason);
  if (!Load(scope, args.cur, cur, reason)) return Failure(kCommand, args.cur, reason);
  // The renderers size their surfaces from `cur` and copy `prev` by its own size, so unequal
  // pictures would not fit.
  if (prev.width != cur.width || prev.height != cur.height) {
    return Failure(kCommand, "", "the two pictures differ in size");
  }

  std::unique_ptr<Renderer> renderer;
  if (args.gl) {
    // Held by its own type until Setup has passed, because Setup is not part of Renderer.
    auto gl = std::make_unique<GLRenderer>(scope.factory(), prev, cur);
    if (!gl->Setup(reason)) return Failure(kCommand, "", reason);
    renderer = std::move(gl);
  } else {
    auto software = std::make_unique<SoftwareRenderer>(scope.factory(), prev, cur);
    if (!software->Setup()) return Failure(kCommand, "", "the view surfaces cannot be made");
    renderer = std::move(software);
  }

  if (args.action == "sheet") return Sheet(*renderer, cur, args.out);
  if (!renderer->Begin(args.type)) {
    return Failure(kCommand, "", "type " + std::to_string(args.type) + " is refused");
  }
  Picture frame;
  const bool drawn = renderer->Frame(args.progress, frame);
  // Ends the begun type before the result is looked at, so a failed frame takes the same path.
  renderer->End();
  if (!drawn) return Failure(kCommand, "", "the frame cannot be drawn");
  if (!WritePicture(args.out, frame)) return WriteFailure(kCommand, args.out);
  return 0;
}

}  // namespace tools
