#include "sprite/sprite_engine_library.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/messages.h"
#include "graphics/surface/surface_factory.h"
#include "sprite/message_texts.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library_internal.h"
#include "sprite/sprite_record.h"
#include "sprite/view_drawing.h"
#include "vm/program/hll_arguments.h"

namespace fenno {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

namespace {

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "Init",
    "Update",
    "SP_GetUnuseNum",
    "SP_SetCG",
    "SP_SetCutCG",
    "SP_SetCGFromFile",
    "SP_SaveCG",
    "SP_Create",
    "SP_CreatePixelOnly",
    "SP_CreateCustom",
    "SP_Delete",
    "SP_DeleteAll",
    "SP_SetPos",
    "SP_SetX",
    "SP_SetY",
    "SP_SetZ",
    "SP_SetBlendRate",
    "SP_SetMultipleColor",
    "SP_SetAddColor",
    "SP_SetShow",
    "SP_SetDrawMethod",
    "SP_SetSurfaceArea",
    "SP_GetSurfaceArea",
    "SP_SetSpriteTransformMode",
    "SP_SetSpriteTransformPos",
    "Sprite_SetTextureFilerType",
    "Sprite_GetTextureFilterType",
    "SP_IsUsing",
    "SP_ExistAlpha",
    "SP_GetPosX",
    "SP_GetPosY",
    "SP_GetWidth",
    "SP_GetHeight",
    "SP_GetZ",
    "SP_GetBlendRate",
    "SP_GetShow",
    "SP_GetDrawMethod",
    "SP_RenderView",
    "SP_IsPtIn",
    "SP_IsPtInRect",
    "SP_SetTextSprite",
    "SP_SetTextSpriteType",
    "SP_SetTextSpriteSize",
    "SP_SetTextSpriteColor",
    "SP_SetTextSpriteBoldWeight",
    "SP_SetTextSpriteEdgeWeight",
    "SP_SetTextSpriteEdgeColor",
    "SP_GetFontDescent",
    "SP_GetFontWidth",
    "SP_SetDashTextSprite",
    "SP_SetAlphaClipperSpriteNumber",
    "SP_GetAlphaClipperSpriteNumber",
    "FPS_Get",
    "CG_IsExist",
    "CG_GetMetrics",
    "CG_GetFormat",
    "SP_GetAMapValue",
    "SP_GetPixelValue",
    "SP_SetBrightness",
    "SP_GetBrightness",
    "SP_CreateCopy",
    "TRANS_Begin",
    "TRANS_Update",
    "TRANS_End",
    "VIEW_SetMode",
    "VIEW_GetMode",
    "VIEW_SetOffsetPos",
    "DX_GetUsePower2Texture",
    "DX_SetUsePower2Texture",
    "KeepPreviousView_SetMode",
    "KeepPreviousView_GetMode",
    "KeepPreviousView",
    "Sleep",
    "SYSTEM_SetConfigOverFrameRateSleep",
    "SYSTEM_GetConfigOverFrameRateSleep",
    "SYSTEM_SetConfigSleepByInactiveWindow",
    "SYSTEM_GetConfigSleepByInactiveWindow",
    "SYSTEM_SetReadMessageSkipping",
    "SYSTEM_GetReadMessageSkipping",
    "SYSTEM_SetConfigFrameSkipWhileMessageSkip",
    "SYSTEM_GetConfigFrameSkipWhileMessageSkip",
    "SYSTEM_SetInvalidateFrameSkipWhileMessageSkip",
    "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip",
    "Debug_GetCurrentAllocatedMemorySize",
    "Debug_GetMaxAllocatedMemorySize",
    "Debug_GetFillRate",
    "CombineTexture",
    "ReleaseCombinedTexture",
};
static_assert(std::size(kFunctionNames) == 88);

CSpriteRecord* Current(int32_t sprite) {
  CSpriteViewState* view = CurrentView();
  return view != nullptr ? FindSprite(sprite, view->current) : nullptr;
}

// A checked setter's record: the refusal reported, or the record made when missing.
// The message is formatted only when reported: the parts engine sets every frame.
template <typename Message>
CSpriteRecord* Checked(bool refused, int32_t sprite, Message message) {
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return nullptr;
  if (refused) {
    ReportError(message());
    return nullptr;
  }
  return GetOrCreateSprite(sprite, *view);
}

bool SetSpriteX(int32_t sprite, int32_t x) {
  using messages::sprite::kSetXRefused;
  CSpriteRecord* record =
      Checked(sprite < 1, sprite, [&] { return common::FormatString(kSetXRefused, sprite, x); });
  if (record == nullptr) return false;
  record->x = x;
  return true;
}

bool SetSpriteY(int32_t sprite, int32_t y) {
  using messages::sprite::kSetYRefused;
  CSpriteRecord* record =
      Checked(sprite < 1, sprite, [&] { return common::FormatString(kSetYRefused, sprite, y); });
  if (record == nullptr) return false;
  record->y = y;
  return true;
}

bool SetSpriteBrightness(int32_t sprite, int32_t brightness) {
  using messages::sprite::kSetBrightnessRefused;
  CSpriteRecord* record = Checked(sprite < 1 || brightness < 0 || brightness > 255, sprite, [&] {
    return common::FormatString(kSetBrightnessRefused, sprite, brightness);
  });
  if (record == nullptr) return false;
  SetSpriteBrightness(*record, brightness);
  return true;
}

bool CreateCustomSprite(int32_t sprite) {
  CSpriteViewState* view = CurrentView();
  CSpriteRecord* record = view != nullptr ? GetOrCreateSprite(sprite, *view) : nullptr;
  if (record == nullptr) return false;
  record->custom = true;
  return true;
}

bool SetSurfaceArea(int32_t sprite, const SpriteRect& area) {
  CSpriteViewState* view = CurrentView();
  CSpriteRecord* record = view != nullptr ? GetOrCreateSprite(sprite, *view) : nullptr;
  if (record == nullptr) return false;
  record->surfaceArea = area;
  return true;
}

bool GetSurfaceArea(int32_t sprite, const HLLArgumentBlock* args) {
  CSpriteViewState* view = CurrentView();
  SpriteRect area;
  if (view == nullptr || !GetSpriteSurfaceArea(sprite, *view, &area)) return false;
  WriteRef(args, 1, area.x);
  WriteRef(args, 2, area.y);
  WriteRef(args, 3, area.w);
  WriteRef(args, 4, area.h);
  return true;
}

bool SetTransformMode(int32_t sprite, int32_t mode) {
  CSpriteViewState* view = CurrentView();
  CSpriteRecord* record = view != nullptr ? GetOrCreateSprite(sprite, *view) : nullptr;
  if (record == nullptr) return false;
  record->transformMode = mode;
  return true;
}

bool SetTextureFilter(int32_t sprite, int32_t type) {
  CSpriteRecord* record = Current(sprite);
  if (record == nullptr) return false;
  record->textureFilter = type;
  return true;
}

bool SetAlphaClipper(int32_t sprite, int32_t clipper) {
  CSpriteRecord* record = Current(sprite);
  if (record == nullptr) return false;
  record->alphaClipper = clipper;
  return true;
}

bool ExistAlpha(int32_t sprite) {
  const CSpriteRecord* record = Current(sprite);
  return record != nullptr && record->surface != nullptr && record->surface->HasAlpha();
}

// The field of an existing record, or the getter's default.
template <typename Field>
int32_t Get(int32_t sprite, Field field, int32_t missing) {
  const CSpriteRecord* record = Current(sprite);
  return record != nullptr ? static_cast<int32_t>(field(*record)) : missing;
}

bool RenderView(int32_t sprite) {
  CSpriteManager* manager = CurrentManager();
  CSpriteViewState* view = manager != nullptr ? manager->View() : nullptr;
  if (view == nullptr || manager->Renderer() == nullptr) return false;
  ISurface* target = GetSpriteSurfaceForWrite(sprite, *view);
  if (target == nullptr) return false;
  // Uncounted: the fill rate describes the frames drawn on the screen.
  return DrawSpriteViewUncounted(*manager->Renderer(), target, view->viewX, view->viewY,
                                 view->current);
}

bool IsPointIn(int32_t sprite, int32_t x, int32_t y, bool alphaTest) {
  const CSpriteViewState* view = CurrentView();
  return view != nullptr && IsPointInSprite(sprite, x, y, alphaTest, *view);
}

int32_t AlphaAt(int32_t sprite, int32_t x, int32_t y) {
  const CSpriteRecord* record = Current(sprite);
  ISurface* surface = record != nullptr ? record->surface : nullptr;
  if (surface == nullptr || !surface->HasAlpha() || surface->GetBitsPerPixel() != 32 || x < 0 ||
      y < 0 || x >= surface->GetWidth() || y >= surface->GetHeight()) {
    return -1;
  }
  return surface->GetPixelAddress(x, y)[3];
}

bool PixelAt(int32_t sprite, int32_t x, int32_t y, const HLLArgumentBlock* args) {
  const CSpriteRecord* record = Current(sprite);
  ISurface* surface = record != nullptr ? record->surface : nullptr;
  if (surface == nullptr || !surface->HasPixel() || surface->GetBitsPerPixel() != 32 || x < 0 ||
      y < 0 || x >= surface->GetWidth() || y >= surface->GetHeight()) {
    return false;
  }
  const uint8_t* pixel = surface->GetPixelAddress(x, y);
  WriteRef(args, 3, pixel[2]);
  WriteRef(args, 4, pixel[1]);
  WriteRef(args, 5, pixel[0]);
  return true;
}

bool DeleteAll() {
  if (CSpriteViewState* view = CurrentView()) ClearSpriteTable(view->current);
  return true;
}

int32_t UnusedNumber(int32_t start) {
  const CSpriteViewState* view = CurrentView();
  return view != nullptr ? GetUnusedSpriteNumber(start, view->current) : start;
}

// KiB the last software frame wrote.
int32_t FillRate() {
  CSpriteManager* manager = CurrentManager();
  if (manager == nullptr || manager->ViewMode() != kViewModeSoftware ||
      manager->Renderer() == nullptr) {
    return 0;
  }
  const int64_t pixels =
      int64_t{manager->Renderer()->copiedPixels} + manager->Renderer()->blendedPixels;
  return static_cast<int32_t>(std::min<int64_t>(pixels * 4 / 1024, INT32_MAX));
}

// The functions that write no result word; false for the others.
bool CallVoid(uint32_t number, const HLLArgumentBlock* args) {
  CPLOV* engine = GetSpriteEngine();
  CSpriteViewState* view = CurrentView();
  const int32_t a0 = IntArg(args, 0);
  const bool on = a0 != 0;
  CFramePacing* pacing = engine != nullptr ? &engine->Pacing() : nullptr;
  switch (number) {
    case 41:  // SP_SetTextSpriteType(int type)
    case 42:  // SP_SetTextSpriteSize(int size)
    case 43:  // SP_SetTextSpriteColor(int r, int g, int b)
    case 44:  // SP_SetTextSpriteBoldWeight(float)
    case 45:  // SP_SetTextSpriteEdgeWeight(float)
    case 46:  // SP_SetTextSpriteEdgeColor(int r, int g, int b)
      SetTextStyle(number, args);
      return true;
    case 66:  // VIEW_SetOffsetPos(int x, int y)
      if (view != nullptr) {
        view->viewX = a0;
        view->viewY = IntArg(args, 1);
      }
      return true;
    case 68:  // DX_SetUsePower2Texture(bool)
      if (view != nullptr) view->usePower2Texture = on;
      return true;
    case 72:  // Sleep()
      if (engine != nullptr) engine->FrameWait();
      return true;
    case 73:  // SYSTEM_SetConfigOverFrameRateSleep(bool)
      if (pacing != nullptr) pacing->SetOverFrameRateSleep(on);
      return true;
    case 75:  // SYSTEM_SetConfigSleepByInactiveWindow(bool)
      if (pacing != nullptr) pacing->sleepWhileInactive = on;
      return true;
    case 77:  // SYSTEM_SetReadMessageSkipping(bool)
      if (pacing != nullptr) pacing->readMessageSkipping = on;
      return true;
    case 79:  // SYSTEM_SetConfigFrameSkipWhileMessageSkip(bool)
      if (pacing != nullptr) pacing->frameSkipWhileSkipping = on;
      return true;
    case 81:  // SYSTEM_SetInvalidateFrameSkipWhileMessageSkip(bool)
      if (pacing != nullptr) pacing->frameSkipSuspended = on;
      return true;
    case 86:  // CombineTexture()
    case 87:  // ReleaseCombinedTexture()
      return true;
    default:
      return false;
  }
}

uintptr_t Call(uint32_t number, HLLArgumentBlock* args) {
  CPLOV* engine = GetSpriteEngine();
  CSpriteManager* manager = CurrentManager();
  CSpriteViewState* view = CurrentView();
  const int32_t a0 = IntArg(args, 0);
  const int32_t a1 = IntArg(args, 1);
  const int32_t a2 = IntArg(args, 2);
  const int32_t a3 = IntArg(args, 3);
  const int32_t a4 = IntArg(args, 4);
  switch (number) {
    case 0:  // Init(main system)
      return BoolResult(engine != nullptr &&
                        engine->Init(reinterpret_cast<IMainSystem*>(args->words[0])));
    case 1:  // Update()
      return BoolResult(engine != nullptr && engine->Update());
    case 2:  // SP_GetUnuseNum(int start)
      return IntResult(UnusedNumber(a0));
    case 3:  // SP_SetCG(int nSP, string name)
      return BoolResult(SP_SetCG(a0, TextArg(args, 1)));
    case 4:  // SP_SetCutCG(int nSP, string name, int x, int y, int w, int h)
      return BoolResult(SP_SetCutCG(a0, TextArg(args, 1), a2, a3, a4, IntArg(args, 5)));
    case 5:  // SP_SetCGFromFile(int nSP, string path)
      return BoolResult(SP_SetCGFromFile(a0, TextArg(args, 1)));
    case 6:  // SP_SaveCG(int nSP, string path)
      return BoolResult(
          SaveSpriteCG(a0, StringArg(args, 1) != nullptr ? TextArg(args, 1) : nullptr));
    case 7:  // SP_Create(int nSP, int width, int height, int r, int g, int b, int alpha)
      return BoolResult(CreateSprite(a0, a1, a2, a3, a4, IntArg(args, 5), IntArg(args, 6)));
    case 8:  // SP_CreatePixelOnly(int nSP, int width, int height)
      return BoolResult(CreatePixelOnlySprite(a0, a1, a2));
    case 9:  // SP_CreateCustom(int nSP)
      return BoolResult(CreateCustomSprite(a0));
    case 10:  // SP_Delete(int nSP)
      return BoolResult(view != nullptr && DeleteSprite(a0, *view));
    case 11:  // SP_DeleteAll()
      return BoolResult(DeleteAll());
    case 12:  // SP_SetPos(int nSP, int x, int y)
      return BoolResult(SetSpritePos(a0, a1, a2));
    case 13:  // SP_SetX(int nSP, int x)
      return BoolResult(SetSpriteX(a0, a1));
    case 14:  // SP_SetY(int nSP, int y)
      return BoolResult(SetSpriteY(a0, a1));
    case 15:  // SP_SetZ(int nSP, int z)
      return BoolResult(SetSpriteZ(a0, a1));
    case 16:  // SP_SetBlendRate(int nSP, int rate)
      return BoolResult(SetSpriteBlendRate(a0, a1));
    case 17:  // SP_SetMultipleColor(int nSP, int r, int g, int b)
      return BoolResult(SP_SetMultipleColor(a0, a1, a2, a3));
    case 18:  // SP_SetAddColor(int nSP, int r, int g, int b, int a)
      return BoolResult(SP_SetAddColor(a0, a1, a2, a3, a4));
    case 19:  // SP_SetShow(int nSP, bool show)
      return BoolResult(ShowSprite(a0, a1 != 0));
    case 20:  // SP_SetDrawMethod(int nSP, int method)
      return BoolResult(SetSpriteDrawMethod(a0, a1));
    case 21:  // SP_SetSurfaceArea(int nSP, int x, int y, int w, int h)
      return BoolResult(SetSurfaceArea(a0, SpriteRect{a1, a2, a3, a4}));
    case 22:  // SP_GetSurfaceArea(int nSP, ref int x, ref int y, ref int w, ref int h)
      return BoolResult(GetSurfaceArea(a0, args));
    case 23:  // SP_SetSpriteTransformMode(int nSP, int mode)
      return BoolResult(SetTransformMode(a0, a1));
    case 24: {  // SP_SetSpriteTransformPos(int nSP, 24 floats)
      float values[24];
      for (int i = 0; i < 24; ++i) values[i] = FloatArg(args, 1 + i);
      return BoolResult(SP_SetSpriteTransformPos(a0, values));
    }
    case 25:  // Sprite_SetTextureFilerType(int nSP, int type)
      return BoolResult(SetTextureFilter(a0, a1));
    case 26:  // Sprite_GetTextureFilterType(int nSP)
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.textureFilter; }, 1));
    case 27:  // SP_IsUsing(int nSP)
      return BoolResult(Current(a0) != nullptr);
    case 28:  // SP_ExistAlpha(int nSP)
      return BoolResult(ExistAlpha(a0));
    case 29:  // SP_GetPosX(int nSP)
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.x; }, 0));
    case 30:
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.y; }, 0));
    case 31:
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.width; }, 0));
    case 32:
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.height; }, 0));
    case 33:
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.z; }, 0));
    case 34:  // 0 for a missing sprite although a new one has 255
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.blendRate; }, 0));
    case 35:
      return BoolResult(Get(
                            a0, [](const CSpriteRecord& r) { return r.show; }, 0) != 0);
    case 36:
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.drawMethod; }, 0));
    case 37:  // SP_RenderView(int nSP)
      return BoolResult(RenderView(a0));
    case 38:  // SP_IsPtIn(int nSP, int x, int y)
      return BoolResult(IsPointIn(a0, a1, a2, true));
    case 39:  // SP_IsPtInRect(int nSP, int x, int y)
      return BoolResult(IsPointIn(a0, a1, a2, false));
    case 40:  // SP_SetTextSprite(int nSP, string text)
      return BoolResult(SP_SetTextSprite(a0, TextArg(args, 1)));
    case 47:  // SP_GetFontDescent(ref int descent)
      return BoolResult(GetFontDescent(RefArg(args, 0)));
    case 48: {  // SP_GetFontWidth(string text, ref int width)
      int32_t width = 0;
      const bool found = SP_GetFontWidth(TextArg(args, 0), &width);
      if (manager != nullptr) WriteRef(args, 1, width);
      return BoolResult(found);
    }
    case 49:  // SP_SetDashTextSprite(int nSP, int width, int height)
      return BoolResult(SetDashTextSprite(a0, a1, a2));
    case 50:  // SP_SetAlphaClipperSpriteNumber(int nSP, int clipper)
      return BoolResult(SetAlphaClipper(a0, a1));
    case 51:
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.alphaClipper; }, -1));
    case 52:  // FPS_Get()
      return FloatResult(manager != nullptr ? manager->FramesPerSecond() : 0.0f);
    case 53:  // CG_IsExist(string name)
      return BoolResult(CG_IsExist(TextArg(args, 0)));
    case 54:  // CG_GetMetrics(string name, struct out)
      return BoolResult(
          GetCGMetrics(TextArg(args, 0), reinterpret_cast<IVMStruct*>(args->words[1])));
    case 55:  // CG_GetFormat(string name)
      return IntResult(CG_GetFormat(TextArg(args, 0)));
    case 56:  // SP_GetAMapValue(int nSP, int x, int y)
      return IntResult(AlphaAt(a0, a1, a2));
    case 57:  // SP_GetPixelValue(int nSP, int x, int y, ref int r, ref int g, ref int b)
      return BoolResult(PixelAt(a0, a1, a2, args));
    case 58:  // SP_SetBrightness(int nSP, int brightness)
      return BoolResult(SetSpriteBrightness(a0, a1));
    case 59:  // SP_GetBrightness(int nSP)
      return IntResult(Get(
          a0, [](const CSpriteRecord& r) { return r.multiplyColor[0]; }, 0));
    case 60:  // SP_CreateCopy(int nDst, int nSrc)
      return BoolResult(CreateCopy(a0, a1));
    case 61:  // TRANS_Begin(int type)
      return BoolResult(manager != nullptr && manager->TransitionBegin(a0));
    case 62:  // TRANS_Update(float progress)
      return BoolResult(engine != nullptr && engine->TransitionUpdate(FloatArg(args, 0)));
    case 63:  // TRANS_End()
      return BoolResult(manager != nullptr && manager->TransitionEnd());
    case 64:  // VIEW_SetMode(int mode)
      return BoolResult(manager != nullptr && manager->SetViewMode(a0));
    case 65:  // VIEW_GetMode()
      return IntResult(manager != nullptr ? manager->ViewMode() : kViewModeSoftware);
    case 67:  // DX_GetUsePower2Texture()
      return BoolResult(view != nullptr && view->usePower2Texture);
    case 69:  // KeepPreviousView_SetMode(bool)
      if (manager != nullptr) manager->SetKeepPreviousViewMode(a0 != 0);
      return BoolResult(true);
    case 70:  // KeepPreviousView_GetMode()
      return BoolResult(manager != nullptr && manager->KeepPreviousViewMode());
    case 71:  // KeepPreviousView()
      return BoolResult(manager != nullptr && manager->KeepPreviousView());
    case 74:  // SYSTEM_GetConfigOverFrameRateSleep()
      return BoolResult(engine != nullptr && engine->Pacing().overFrameRateSleep());
    case 76:
      return BoolResult(engine != nullptr && engine->Pacing().sleepWhileInactive);
    case 78:
      return BoolResult(engine != nullptr && engine->Pacing().readMessageSkipping);
    case 80:
      return BoolResult(engine != nullptr && engine->Pacing().frameSkipWhileSkipping);
    case 82:
      return BoolResult(engine != nullptr && engine->Pacing().frameSkipSuspended);
    case 83:  // Debug_GetCurrentAllocatedMemorySize()
      return IntResult(engine != nullptr ? engine->CurrentMemoryMiB() : 0);
    case 84:  // Debug_GetMaxAllocatedMemorySize()
      return IntResult(engine != nullptr ? engine->PeakMemoryMiB() : 0);
    default:  // 85: Debug_GetFillRate()
      return IntResult(FillRate());
  }
}

}  // namespace

// ---- shared with the CG and text half

CSpriteManager* CurrentManager() {
  CPLOV* engine = GetSpriteEngine();
  return engine != nullptr ? engine->Manager() : nullptr;
}

CSpriteViewState* CurrentView() {
  CSpriteManager* manager = CurrentManager();
  return manager != nullptr ? manager->View() : nullptr;
}

void ReportError(const std::string& text) {
  CPLOV* engine = GetSpriteEngine();
  if (engine != nullptr && engine->Errors() != nullptr) engine->Errors()->Report(text);
}

bool AttachSurface(int32_t sprite, ISurface* surface) {
  CSpriteViewState* view = CurrentView();
  const bool attached =
      view != nullptr && surface != nullptr && SetSpriteSurfaceByNumber(sprite, surface, *view);
  common::SafeRelease(surface);
  return attached;
}

// ---- the bodies other engines call

bool CreateSprite(int32_t sprite, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                  int32_t alpha) {
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return false;
  if (width < 1 || height < 1) {
    ReportError(common::FormatString(messages::sprite::kCreateSizeRefused, sprite, width, height, r,
                                     g, b, alpha));
    return false;
  }
  // Past the limit the answer is the one of memory that cannot be had: false, unreported.
  if (!surfacefactory::RequestedSizeAllowed(width, height)) return false;
  ISurface* surface = view->surfaceFactory->CreateWithAlpha(width, height, 32);
  if (surface == nullptr) return false;
  view->pixelOps->FillRGB(surface, 0, 0, width, height, r, g, b);
  view->pixelOps->FillAlpha(surface, 0, 0, width, height, alpha);
  return AttachSurface(sprite, surface);
}

bool CreatePixelOnlySprite(int32_t sprite, int32_t width, int32_t height) {
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return false;
  if (width < 1 || height < 1) {
    ReportError(
        common::FormatString(messages::sprite::kCreatePixelOnlySizeRefused, sprite, width, height));
    return false;
  }
  if (!surfacefactory::RequestedSizeAllowed(width, height)) return false;
  return AttachSurface(sprite, view->surfaceFactory->CreatePixelOnly(width, height, 32));
}

bool SetSpritePos(int32_t sprite, int32_t x, int32_t y) {
  using messages::sprite::kSetPosRefused;
  CSpriteRecord* record = Checked(
      sprite < 1, sprite, [&] { return common::FormatString(kSetPosRefused, sprite, x, y); });
  if (record == nullptr) return false;
  record->x = x;
  record->y = y;
  return true;
}

bool SetSpriteZ(int32_t sprite, int32_t z) {
  using messages::sprite::kSetZRefused;
  CSpriteRecord* record = Checked(sprite < 1 || z < 0, sprite,
                                  [&] { return common::FormatString(kSetZRefused, sprite, z); });
  if (record == nullptr) return false;
  record->z = z;
  return true;
}

bool SetSpriteBlendRate(int32_t sprite, int32_t rate) {
  using messages::sprite::kSetBlendRateRefused;
  CSpriteRecord* record = Checked(sprite < 1 || rate < 0 || rate > 255, sprite, [&] {
    return common::FormatString(kSetBlendRateRefused, sprite, rate);
  });
  if (record == nullptr) return false;
  record->blendRate = rate;
  return true;
}

bool ShowSprite(int32_t sprite, bool show) {
  using messages::sprite::kShowRefused;
  CSpriteRecord* record = Checked(
      sprite < 1, sprite, [&] { return common::FormatString(kShowRefused, sprite, show ? 1 : 0); });
  if (record == nullptr) return false;
  record->show = show;
  return true;
}

bool SetSpriteDrawMethod(int32_t sprite, int32_t method) {
  using messages::sprite::kSetDrawMethodRefused;
  CSpriteRecord* record = Checked(sprite < 1, sprite, [&] {
    return common::FormatString(kSetDrawMethodRefused, sprite, method);
  });
  if (record == nullptr) return false;
  record->drawMethod = method;
  return true;
}

bool SP_SetSpriteTransformPos(int32_t sprite, const float values[24]) {
  CSpriteViewState* view = CurrentView();
  return view != nullptr && SetSpriteTransformPos(sprite, values, *view);
}

bool SP_SetMultipleColor(int32_t sprite, int32_t r, int32_t g, int32_t b) {
  CSpriteRecord* record = Current(sprite);
  if (record == nullptr) return false;
  SetSpriteMultiplyColor(*record, r, g, b);
  return true;
}

bool SP_SetAddColor(int32_t sprite, int32_t r, int32_t g, int32_t b, int32_t a) {
  CSpriteRecord* record = Current(sprite);
  if (record == nullptr) return false;
  SetSpriteAddColor(*record, r, g, b, a);
  return true;
}

// ---- the library

std::span<const char* const> FennoSpriteEngineFunctionNames() {
  return kFunctionNames;
}

bool DispatchFennoSpriteEngine(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr) return true;
  if (CallVoid(number, args)) return true;
  const uintptr_t value = Call(number, args);
  if (result != nullptr) *result = value;
  return true;
}

}  // namespace fenno
