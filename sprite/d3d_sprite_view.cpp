#include "sprite/d3d_sprite_view.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "platform/end_signal.h"
#include "sprite/message_texts.h"

namespace fenno {

namespace {

// Render-setting modes of the engine (SetColorOp, SetAlphaOp, SetBlendMode).
constexpr int32_t kOpDisable = 0;
constexpr int32_t kOpDiffuse = 2;
constexpr int32_t kOpAddFactor = 4;
constexpr int32_t kOpSelectCurrentAlpha = 5;
constexpr int32_t kColorTextureDiffuse = 5;
constexpr int32_t kAlphaTextureDiffuse = 6;
constexpr int32_t kColorTowardsWhite = 7;
constexpr int32_t kColorTimesAlpha = 8;
constexpr int32_t kBlendOff = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendOneOne = 2;
constexpr int32_t kBlendAlphaOne = 3;
constexpr int32_t kBlendScreen = 4;
constexpr int32_t kBlendMultiply = 5;
constexpr int32_t kFilterPoint = 0;
constexpr int32_t kFilterLinear = 1;
// Stages 1 and 2 serve the add colour and the mask of a multiply or screen sprite.
constexpr int32_t kSpriteStages = 3;
constexpr int32_t kWhiteSize = 32;
constexpr int32_t kVerticesPerSprite = 6;

bool DrawOrder(const CD3DSpriteRecord* a, const CD3DSpriteRecord* b) {
  if (a->z != b->z) return a->z < b->z;
  if (a->y != b->y) return a->y < b->y;
  return a->x < b->x;
}

bool HasAddColor(const CD3DSpriteRecord& r) {
  return r.addColor[0] != 0 || r.addColor[1] != 0 || r.addColor[2] != 0 || r.addColor[3] != 0;
}

uint32_t Pack(int32_t a, int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

bool SurfaceHasAlpha(const CD3DSpriteRecord& r) {
  return r.surface != nullptr && r.surface->HasAlpha();
}

void DisableStage(IGraphEngine* engine, int32_t stage) {
  engine->SetColorOp(stage, kOpDisable);
  engine->SetAlphaOp(stage, kOpDisable);
}

// What sprites draw over, whatever was drawn before them (a 3D view, a capture): the
// device's defaults, then the 2D states a frame starts with: no depth test or write,
// the sprite stages off, stage 0 clamped. Each run then sets its own.
void SetSpriteBaseStates(IGraphEngine* engine) {
  engine->SetBaseStates();
  engine->SetZEnable(false);
  engine->SetZWriteEnable(false);
  for (int32_t stage = 0; stage < kSpriteStages; ++stage) DisableStage(engine, stage);
  engine->SetTextureClamp(0, true);
}

// The source rectangle by the software path's rule: the area starts at 0 at the
// earliest and ends at the surface's edge; false when it misses the surface.
bool SourceArea(const CD3DSpriteRecord& r, int32_t& sx, int32_t& sy, int32_t& w, int32_t& h) {
  const SpriteRect& area = r.surfaceArea;
  if (area.w <= 0 && area.h <= 0) {
    sx = sy = 0;
    w = r.width;
    h = r.height;
    return true;
  }
  sx = std::max(area.x, 0);
  sy = std::max(area.y, 0);
  const int64_t w64 = std::min<int64_t>(area.w, int64_t{r.width} - sx);
  const int64_t h64 = std::min<int64_t>(area.h, int64_t{r.height} - sy);
  w = static_cast<int32_t>(std::max<int64_t>(w64, 0));
  h = static_cast<int32_t>(std::max<int64_t>(h64, 0));
  if (area.w > 0 && area.h > 0 &&
      (area.x >= int64_t{sx} + w || int64_t{area.x} + area.w <= sx || area.y >= int64_t{sy} + h ||
       int64_t{area.y} + area.h <= sy)) {
    return false;
  }
  return true;
}

bool EnsureWhiteTexture(CD3DSpriteBatch& batch, IGraphEngine* engine, ISurfaceFactory* factory) {
  if (batch.whiteSurface != nullptr || batch.whiteTexture != nullptr) return true;
  if (factory == nullptr) return false;
  ISurface* white = factory->CreateWithAlpha(kWhiteSize, kWhiteSize, 32);
  if (white == nullptr) return false;
  for (int32_t y = 0; y < kWhiteSize; ++y) {
    std::memset(white->GetPixelAddress(0, y), 0xFF, kWhiteSize * 4);
  }
  ITexture* texture = engine->GetCachedTexture(white, false);
  if (texture == nullptr) {
    white->Release();
    return false;
  }
  batch.whiteSurface = white;
  batch.whiteTexture = texture;
  return true;
}

bool EnsureVertexBuffer(CD3DSpriteBatch& batch, IGraphEngine* engine, int32_t vertexCount) {
  if (batch.vertexBuffer == nullptr) {
    batch.vertexBuffer = engine->CreateVertexBuffer();
    if (batch.vertexBuffer == nullptr) return false;
  }
  if (batch.vertexBuffer->GetVertexCount() >= vertexCount) return true;
  static constexpr int32_t kElements[] = {graphengine::kElementPositionRhw,
                                          graphengine::kElementDiffuse,
                                          graphengine::kElementTexCoord0};
  return batch.vertexBuffer->Create(vertexCount, kElements, 3, true);
}

bool DrawRun(IGraphEngine* engine, CD3DSpriteBatch& batch, const CD3DSpriteRecord* first,
             int32_t sprites) {
  if (first == nullptr || sprites == 0) return true;
  if (!SetD3DSpriteStates(engine, *first, batch.whiteTexture)) return true;
  ++batch.drawCalls;
  batch.vertexBuffer->DrawTriangleList(first->firstVertex, 2 * sprites);
  return true;
}

bool CanJoin(const CD3DSpriteRecord& run, const CD3DSpriteRecord& r) {
  return run.texture != nullptr && r.texture != nullptr &&
         run.texture->texture == r.texture->texture && run.transformMode == r.transformMode &&
         run.textureFilter == r.textureFilter &&
         std::equal(std::begin(run.addColor), std::end(run.addColor), std::begin(r.addColor)) &&
         run.drawMethod == r.drawMethod && SurfaceHasAlpha(run) == SurfaceHasAlpha(r) &&
         run.blendRate == r.blendRate;
}

// The plug-ins of a frame of views (IDrawD3DPlugin::BeginFrameOfViews), each once,
// begun at once and ended however the build or draw ends; each is held meanwhile, as
// a view may let its sprite go as it draws.
class CFrameOfViews {
 public:
  template <class Records>
  explicit CFrameOfViews(const Records& records) {
    for (const auto& record : records) {
      IDrawD3DPlugin* plugin = (*record).plugin;
      if (plugin == nullptr ||
          std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) {
        continue;
      }
      plugin->AddRef();
      plugins_.push_back(plugin);
      plugin->BeginFrameOfViews();
    }
  }
  ~CFrameOfViews() {
    for (auto at = plugins_.rbegin(); at != plugins_.rend(); ++at) {
      (*at)->EndFrameOfViews();
      (*at)->Release();
    }
  }
  CFrameOfViews(const CFrameOfViews&) = delete;
  CFrameOfViews& operator=(const CFrameOfViews&) = delete;

 private:
  std::vector<IDrawD3DPlugin*> plugins_;
};

}  // namespace

// ---- records

CD3DSpriteRecord::~CD3DSpriteRecord() {
  ClearD3DSpriteRecord(*this);
}

void ClearD3DSpriteRecord(CD3DSpriteRecord& record) {
  common::SafeRelease(record.plugin);
  common::SafeRelease(record.texture);
  common::SafeRelease(record.surface);
  common::SafeRelease(record.sprite);
  record.x = record.y = record.z = 0;
  record.width = record.height = 0;
  record.blendRate = record.drawMethod = 0;
  std::fill(std::begin(record.multiplyColor), std::end(record.multiplyColor), 255);
  std::fill(std::begin(record.addColor), std::end(record.addColor), 0);
  record.surfaceArea = {};
  record.show = record.custom = false;
  record.transformMode = 0;
  std::fill(std::begin(record.corners), std::end(record.corners), SpriteCorner{});
  std::fill(std::begin(record.texCoords), std::end(record.texCoords), SpriteTexCoord{});
  record.textureFilter = 1;
  record.firstVertex = 0;
}

bool UpdateD3DSpriteRecord(CD3DSpriteRecord& record, CSpriteRecord& sprite, IGraphEngine* engine) {
  common::ReplaceRef(record.sprite, &sprite);
  if (sprite.surface != record.surface) {
    common::ReplaceRef(record.surface, sprite.surface);
    common::SafeRelease(record.texture);
    // Null is no failure: the sprite is kept but draws nothing.
    record.texture = graphengine::CreatePow2SurfaceTexture(record.surface, engine);
  }
  record.x = sprite.x;
  record.y = sprite.y;
  record.z = sprite.z;
  record.show = sprite.show;
  record.custom = sprite.custom;
  record.width = sprite.width;
  record.height = sprite.height;
  record.blendRate = sprite.blendRate;
  const CSpriteLook& look = sprite.Look();
  std::copy(std::begin(look.multiplyColor), std::end(look.multiplyColor), record.multiplyColor);
  std::copy(std::begin(look.addColor), std::end(look.addColor), record.addColor);
  record.drawMethod = sprite.drawMethod;
  record.surfaceArea = look.surfaceArea;
  record.transformMode = sprite.transformMode;
  record.textureFilter = look.textureFilter;
  if (sprite.transformMode == kTransformQuad) {
    std::copy(std::begin(look.corners), std::end(look.corners), record.corners);
    std::copy(std::begin(look.texCoords), std::end(look.texCoords), record.texCoords);
  }
  if (look.plugin != record.plugin) common::ReplaceRef(record.plugin, look.plugin);
  return true;
}

bool DrawsD3DQuad(const CD3DSpriteRecord& record) {
  return record.show && record.blendRate >= 1 && record.texture != nullptr &&
         record.surface != nullptr && record.drawMethod >= kDrawNormal &&
         record.drawMethod <= kDrawScreen;
}

void WriteD3DSpriteVertices(CD3DSpriteRecord& record, D3DSpriteVertex*& write,
                            int32_t& vertexCounter, int32_t offsetX, int32_t offsetY) {
  if (!DrawsD3DQuad(record)) return;
  const uint32_t color = Pack(record.blendRate, record.multiplyColor[0], record.multiplyColor[1],
                              record.multiplyColor[2]);
  const auto W = static_cast<float>(record.texture->textureWidth);
  const auto H = static_cast<float>(record.texture->textureHeight);
  // Pixel centres sit half a pixel in: the position is moved so texels land on pixels.
  auto put = [&](float x, float y, float z, float rhw, float u, float v) {
    *write++ = D3DSpriteVertex{x - 0.5f, y - 0.5f, z, rhw, color, u, v};
  };
  if (record.transformMode == kTransformQuad) {
    for (int32_t i : {0, 1, 2, 2, 1, 3}) {
      const SpriteCorner& c = record.corners[i];
      const SpriteTexCoord& t = record.texCoords[i];
      put(c.x + static_cast<float>(offsetX), c.y + static_cast<float>(offsetY), c.z, 1.0f / c.w,
          t.u / W, t.v / H);
    }
  } else {
    int32_t sx = 0, sy = 0, w = 0, h = 0;
    if (!SourceArea(record, sx, sy, w, h)) w = h = 0;  // written, but covers nothing
    const auto left = static_cast<float>(int64_t{record.x} + offsetX);
    const auto top = static_cast<float>(int64_t{record.y} + offsetY);
    const float right = left + static_cast<float>(w);
    const float bottom = top + static_cast<float>(h);
    const float u0 = static_cast<float>(sx) / W;
    const float v0 = static_cast<float>(sy) / H;
    const float u1 = static_cast<float>(int64_t{sx} + w) / W;
    const float v1 = static_cast<float>(int64_t{sy} + h) / H;
    put(left, top, 0.5f, 1.0f, u0, v0);
    put(right, top, 0.5f, 1.0f, u1, v0);
    put(left, bottom, 0.5f, 1.0f, u0, v1);
    put(left, bottom, 0.5f, 1.0f, u0, v1);
    put(right, top, 0.5f, 1.0f, u1, v0);
    put(right, bottom, 0.5f, 1.0f, u1, v1);
  }
  record.firstVertex = vertexCounter;
  vertexCounter += kVerticesPerSprite;
}

bool SetD3DSpriteStates(IGraphEngine* engine, const CD3DSpriteRecord& record,
                        ITexture* whiteTexture) {
  engine->SetColorOp(0, kColorTextureDiffuse);
  if (record.texture == nullptr || record.texture->texture == nullptr ||
      !record.texture->texture->SetToStage(0)) {
    return false;
  }
  const bool linear = record.transformMode == kTransformQuad && record.textureFilter == 1;
  engine->SetTextureFilter(0, linear ? kFilterLinear : kFilterPoint, false);

  const int32_t method = record.drawMethod;
  const bool add = HasAddColor(record);
  const bool alpha = SurfaceHasAlpha(record);
  const bool opaque = record.blendRate == 255 && !alpha;
  const bool maskStage = (method == kDrawMultiply || method == kDrawScreen) && !opaque;
  const int32_t maskAt = add ? 2 : 1;
  // Stage 2 serves only the mask of a multiply or screen sprite with an add colour;
  // anything it kept from an earlier sprite must not reach this one.
  if (!(maskStage && maskAt == 2)) DisableStage(engine, 2);
  if (method == kDrawNormal || method == kDrawAdditive || !add) DisableStage(engine, 1);
  if (add) {
    engine->SetTextureFactor(
        Pack(record.addColor[3], record.addColor[0], record.addColor[1], record.addColor[2]));
    engine->SetColorOp(1, kOpAddFactor);
    if (record.addColor[3] > 0) engine->SetAlphaOp(1, kOpAddFactor);
  }

  switch (method) {
    case kDrawNormal:
      if (opaque) {
        engine->SetBlendMode(kBlendOff);
      } else {
        engine->SetBlendMode(kBlendAlpha);
        engine->SetAlphaOp(0, kAlphaTextureDiffuse);
      }
      break;
    case kDrawAdditive:
      if (alpha) {
        engine->SetBlendMode(kBlendAlphaOne);
        engine->SetAlphaOp(0, kAlphaTextureDiffuse);
      } else if (record.blendRate == 255) {
        engine->SetBlendMode(kBlendOneOne);
        engine->SetAlphaOp(0, kOpDisable);
      } else {
        engine->SetBlendMode(kBlendAlphaOne);
        engine->SetAlphaOp(0, kOpDiffuse);
      }
      break;
    case kDrawMultiply:
    case kDrawScreen:
      engine->SetBlendMode(method == kDrawMultiply ? kBlendMultiply : kBlendScreen);
      if (!maskStage) break;
      engine->SetAlphaOp(0, kAlphaTextureDiffuse);
      if (method == kDrawMultiply) {
        // Transparent parts multiply by white: the colour fades towards white as
        // its alpha falls.
        if (whiteTexture == nullptr || !whiteTexture->SetToStage(maskAt)) return false;
        engine->SetColorOp(maskAt, kColorTowardsWhite);
        engine->SetAlphaOp(maskAt, kOpSelectCurrentAlpha);
      } else {
        engine->SetColorOp(maskAt, kColorTimesAlpha);
      }
      break;
    default:
      break;
  }
  return true;
}

// ---- batches

void CD3DSpriteBatch::Clear() {
  complete = false;
  drawList.clear();
  records.clear();
  common::SafeRelease(vertexBuffer);
  common::SafeRelease(whiteTexture);
  common::SafeRelease(whiteSurface);
  drawCalls = 0;
}

void ShowD3DFailure(const char* text) {
  // Once the game is ending the device refuses new work, and compiles and loads give
  // up, on purpose: what fails for want of them is the end's, no failure to report.
  if (platform::Ending()) return;
  common::PrintLog("%s\n", text);
  common::ShowMessageBox("%s", text);
}

void LogD3DFailure(const char* text) {
  if (!platform::Ending()) common::PrintLog("%s\n", text);
}

bool BuildD3DSpriteBatch(CD3DSpriteBatch& batch, const CSpriteTable& table, IGraphEngine* engine,
                         ISurfaceFactory* factory) {
  using Step = CD3DFailureNotices::Step;
  CD3DFailureNotices* notices = batch.notices;
  // A step without a message of its own is told by the view build's.
  const auto failed = [notices](Step step) {
    if (notices != nullptr) notices->Tell(step);
    return false;
  };
  const auto passed = [notices](Step step) {
    if (notices != nullptr) notices->Forget(step);
  };
  batch.complete = batch.pluginsDrawn = false;
  if (engine == nullptr) return failed(Step::kBuffers);
  batch.drawList.clear();
  std::vector<int32_t> numbers;
  CollectSpriteNumbersWithSurface(table, numbers);
  std::erase_if(batch.records, [&](const auto& entry) {
    return !std::binary_search(numbers.begin(), numbers.end(), entry.first);
  });
  if (!EnsureWhiteTexture(batch, engine, factory)) return failed(Step::kBuffers);

  for (int32_t number : numbers) {
    CSpriteRecord& sprite = *table.records.at(number);
    auto found = batch.records.find(number);
    if (found != batch.records.end()) {
      if (!UpdateD3DSpriteRecord(*found->second, sprite, engine)) {
        ReportD3DFailure(notices, Step::kRecords, messages::sprite::kD3DSpriteRebuildFailed);
        return false;
      }
      continue;
    }
    auto made = std::unique_ptr<CD3DSpriteRecord>(new (std::nothrow) CD3DSpriteRecord());
    if (made == nullptr || !UpdateD3DSpriteRecord(*made, sprite, engine)) {
      ReportD3DFailure(notices, Step::kRecords, messages::sprite::kD3DSpriteCreateFailed);
      return false;
    }
    batch.records.emplace(number, std::move(made));
  }
  passed(Step::kRecords);

  for (auto& [number, record] : batch.records) {
    if (record->show && record->blendRate > 0) batch.drawList.push_back(record.get());
  }
  // Stable: equal places keep ascending number, as the software path draws them.
  std::stable_sort(batch.drawList.begin(), batch.drawList.end(), DrawOrder);

  if (!batch.drawList.empty()) {
    const auto count = static_cast<int32_t>(batch.drawList.size() * kVerticesPerSprite);
    if (!EnsureVertexBuffer(batch, engine, count)) return failed(Step::kBuffers);
    auto* write = static_cast<D3DSpriteVertex*>(batch.vertexBuffer->Lock());
    if (write == nullptr) return failed(Step::kBuffers);
    int32_t counter = 0;
    for (CD3DSpriteRecord* record : batch.drawList) {
      WriteD3DSpriteVertices(*record, write, counter, batch.offsetX, batch.offsetY);
    }
    if (!batch.vertexBuffer->Unlock()) return failed(Step::kBuffers);
  }
  passed(Step::kBuffers);
  batch.complete = true;

  // Every plug-in builds, whatever another one answered; one that fails told its cause.
  bool built = true;
  bool news = false;
  batch.pluginsDrawn = true;
  std::vector<CD3DSpriteRecord*> records;
  for (auto& entry : batch.records) records.push_back(entry.second.get());
  const CFrameOfViews views(records);
  for (auto& [number, record] : batch.records) {
    IDrawD3DPlugin* plugin = record->plugin;
    if (plugin == nullptr) continue;
    if (plugin->BuildView()) {
      if (notices != nullptr) notices->Forget(plugin);
      continue;
    }
    built = false;
    // Drawn without an effect: the plug-in's own box says which, and nothing failed here.
    if (plugin->ViewDrawnWithoutEffect()) {
      if (notices != nullptr) notices->Forget(plugin);
      continue;
    }
    batch.pluginsDrawn = false;
    if (notices == nullptr || notices->Tell(plugin)) {
      news = true;
      LogD3DFailure(messages::sprite::kD3DPluginBuildFailed);
    }
  }
  if (!built && notices != nullptr) notices->NoteNews(news);
  return built;
}

bool DrawD3DSpriteBatch(CD3DSpriteBatch& batch, IGraphEngine* engine) {
  batch.drawCalls = 0;
  if (batch.drawList.empty() || batch.vertexBuffer == nullptr || !batch.vertexBuffer->IsFilled()) {
    return true;
  }
  if (!batch.vertexBuffer->Bind()) return false;
  SetSpriteBaseStates(engine);
  const CFrameOfViews views(batch.drawList);
  const CD3DSpriteRecord* run = nullptr;
  int32_t sprites = 0;
  for (const CD3DSpriteRecord* record : batch.drawList) {
    if (record->texture == nullptr || record->surface == nullptr) continue;
    if (record->plugin != nullptr) {
      DrawRun(engine, batch, run, sprites);
      run = nullptr;
      sprites = 0;
      // A view that fails to draw told its cause; the sprites over it are drawn still.
      CD3DFailureNotices* notices = batch.notices;
      if (record->plugin->DrawView()) {
        if (notices != nullptr) notices->ForgetDraw(record->plugin);
      } else if (notices == nullptr || notices->TellDraw(record->plugin)) {
        LogD3DFailure(messages::sprite::kD3DViewDrawFailed);
      }
      // Whatever the view left set (shaders, textures, any state) stops here.
      engine->ResetRenderStates();
      if (!batch.vertexBuffer->Bind()) return false;
      SetSpriteBaseStates(engine);
      continue;
    }
    if (!DrawsD3DQuad(*record)) continue;
    if (run != nullptr && CanJoin(*run, *record)) {
      ++sprites;
      continue;
    }
    DrawRun(engine, batch, run, sprites);
    run = record;
    sprites = 1;
  }
  DrawRun(engine, batch, run, sprites);
  engine->ResetRenderStates();
  return true;
}

bool RemovePluginFromBatch(CD3DSpriteBatch& batch, IDrawD3DPlugin* plugin) {
  for (auto& [number, record] : batch.records) {
    if (record->plugin == plugin) common::SafeRelease(record->plugin);
  }
  return true;
}

// ---- the view

// A capture that began is always ended, so its render target is let go.
static bool CaptureBatch(IViewTransitionD3D9* t, IGraphEngine* engine, CD3DSpriteBatch& batch,
                         bool previousView) {
  const bool begun =
      previousView ? t->BeginPreviousViewCapture(engine) : t->BeginCurrentViewCapture(engine);
  if (!begun) return false;
  const bool drawn = DrawD3DSpriteBatch(batch, engine);
  const bool ended = previousView ? t->EndPreviousViewCapture() : t->EndCurrentViewCapture();
  return drawn && ended;
}

void CD3DSpriteView::ReleaseResources() {
  current.Clear();
  previous.Clear();
  common::SafeRelease(transition);
  built = false;
  width = height = 0;
}

std::unique_ptr<CD3DSpriteView> CreateD3DSpriteView(int32_t width, int32_t height) {
  auto view = std::unique_ptr<CD3DSpriteView>(new (std::nothrow) CD3DSpriteView());
  if (view == nullptr) return nullptr;
  view->transition = static_cast<IViewTransitionD3D9*>(
      viewtrans::CreateViewTransition(viewtrans::kViewTransitionD3D9Guid));
  if (view->transition == nullptr) return nullptr;
  view->width = width;
  view->height = height;
  return view;
}

bool BuildD3DSpriteView(CD3DSpriteView& view, IGraphEngine* engine, int32_t offsetX,
                        int32_t offsetY, const CSpriteTable& current, const CSpriteTable& previous,
                        ISurfaceFactory* factory) {
  view.built = view.pluginsDrawn = false;
  if (view.transition == nullptr) return true;
  view.current.offsetX = offsetX;
  view.current.offsetY = offsetY;
  view.current.notices = view.previous.notices = view.notices.get();
  bool ok = BuildD3DSpriteBatch(view.current, current, engine, factory);
  // A batch whose plug-ins failed is drawn all the same: only its own failures keep
  // the view from the screen.
  if (view.transition->IsRunning()) {
    view.previous.offsetX = offsetX;
    view.previous.offsetY = offsetY;
    ok = view.current.complete && BuildD3DSpriteBatch(view.previous, previous, engine, factory) &&
         ok;
    view.built = view.current.complete && view.previous.complete;
    view.pluginsDrawn = view.built && view.current.pluginsDrawn && view.previous.pluginsDrawn;
  } else {
    if (view.current.complete) view.previous.Clear();
    view.built = view.current.complete;
    view.pluginsDrawn = view.built && view.current.pluginsDrawn;
  }
  return ok;
}

bool DrawD3DSpriteView(CD3DSpriteView& view, IGraphEngine* engine) {
  if (view.transition == nullptr) return true;
  if (!view.built) {
    engine->ClearTargetAndZ(0x00000000, 1.0f);
    return true;
  }
  if (view.transition->IsRunning()) {
    return CaptureBatch(view.transition, engine, view.previous, true) &&
           CaptureBatch(view.transition, engine, view.current, false) &&
           view.transition->Draw(engine);
  }
  engine->ClearTargetAndZ(0xFF000000, 1.0f);
  return DrawD3DSpriteBatch(view.current, engine);
}

}  // namespace fenno
