/*
 * Binds a list of script functions to the sprite engine. DispatchFennoSpriteEngine picks a handler
 * by its number; the handler decodes its arguments from the HLLArgumentBlock, calls a body and
 * stores the answer through the result pointer. The bodies share one state, reached afresh on each
 * call: the global engine, its manager, the manager's view and the sprite table in view->current,
 * with null tested along the way. Some bodies make a missing sprite record and others act only on
 * an existing one, a difference that scripts can observe. The names and the handler table are
 * expanded from the same .inc list, so a function's number is its place in that list.
 */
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

// The .inc list is expanded three times in this file, each time with another row macro: here for
// declarations, then for the names and last for the handler table. The macro has to be undefined
// after each pass so that the next one can redefine it.
#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "sprite/sprite_engine_library.inc"
#undef ZORNA_HLL_FUNCTION

// Indexed by dispatcher number, so the order of the .inc rows is what ties a name to its handler
// in kHandlers.
constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "sprite/sprite_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
// Stops the build when a row is added to or removed from the .inc list without changing the
// constant in the header. The null-argument path of DispatchFennoSpriteEngine relies on that
// constant being the true count.
static_assert(std::size(kFunctionNames) == kFennoSpriteEngineFunctionCount);

// Looks the sprite up in the current table without making it. Null means either that there is no
// view or that the number has no record; callers treat the two alike.
CSpriteRecord* Current(int32_t sprite) {
  CSpriteViewState* view = CurrentView();
  return view != nullptr ? FindSprite(sprite, view->current) : nullptr;
}

// A checked setter's record: the refusal reported, or the record made when missing.
// The message is formatted only when reported: the parts engine sets every frame.
template <typename Message>
CSpriteRecord* Checked(bool refused, int32_t sprite, Message message) {
  // The view is tested before the refusal, so without a view a bad value is neither reported nor
  // stored: the setter just answers false.
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return nullptr;
  // The refusal has to come before GetOrCreateSprite, otherwise a rejected call such as
  // SetSpriteZ(5, -1) would still leave a new record for sprite 5 behind.
  if (refused) {
    ReportError(message());
    return nullptr;
  }
  return GetOrCreateSprite(sprite, *view);
}

bool SetSpriteX(int32_t sprite, int32_t x) {
  using messages::sprite::kSetXRefused;
  // The lambda may capture by reference because Checked calls it before returning, if at all. Only
  // the sprite number is checked; x may be negative or lie far off the screen.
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

// Brightness runs from 0 to 255 inclusive: 255 is stored, while 256 and -1 are reported and change
// nothing.
bool SetSpriteBrightness(int32_t sprite, int32_t brightness) {
  using messages::sprite::kSetBrightnessRefused;
  CSpriteRecord* record = Checked(sprite < 1 || brightness < 0 || brightness > 255, sprite, [&] {
    return common::FormatString(kSetBrightnessRefused, sprite, brightness);
  });
  // The CSpriteRecord argument selects another overload of the same name, so this is not a
  // recursive call. That overload's answer becomes the result.
  return record != nullptr && SetSpriteBrightness(*record, brightness);
}

// Makes the record if needed and only sets its custom flag; no surface is attached here. The
// number is passed on without the below-1 report that the Checked setters give.
bool CreateCustomSprite(int32_t sprite) {
  CSpriteViewState* view = CurrentView();
  CSpriteRecord* record = view != nullptr ? GetOrCreateSprite(sprite, *view) : nullptr;
  if (record == nullptr) return false;
  record->custom = true;
  return true;
}

// Makes the record when it is missing, so an area can be set before the sprite has a surface. The
// final answer is that of SetSpriteSurfaceArea.
bool SetSurfaceArea(int32_t sprite, const SpriteRect& area) {
  CSpriteViewState* view = CurrentView();
  CSpriteRecord* record = view != nullptr ? GetOrCreateSprite(sprite, *view) : nullptr;
  return record != nullptr && SetSpriteSurfaceArea(*record, area);
}

// Takes the whole argument block because the answer goes back through four reference arguments, 1
// to 4, as x, y, w and h. On failure none of them is written, so the script's variables keep their
// values.
bool GetSurfaceArea(int32_t sprite, const HLLArgumentBlock& args) {
  CSpriteViewState* view = CurrentView();
  SpriteRect area;
  if (view == nullptr || !GetSpriteSurfaceArea(sprite, *view, &area)) return false;
  WriteRef(args, 1, area.x);
  WriteRef(args, 2, area.y);
  WriteRef(args, 3, area.w);
  WriteRef(args, 4, area.h);
  return true;
}

// The mode is stored unchecked, and the record is made when missing. SetTextureFilter and
// SetAlphaClipper below differ: they answer false for a sprite that has no record.
bool SetTransformMode(int32_t sprite, int32_t mode) {
  CSpriteViewState* view = CurrentView();
  CSpriteRecord* record = view != nullptr ? GetOrCreateSprite(sprite, *view) : nullptr;
  if (record == nullptr) return false;
  record->transformMode = mode;
  return true;
}

bool SetTextureFilter(int32_t sprite, int32_t type) {
  CSpriteRecord* record = Current(sprite);
  return record != nullptr && SetSpriteTextureFilter(*record, type);
}

// Stores the clipper's number as it stands, without looking for a sprite of that number. The two
// sprites can therefore be set up in either order.
bool SetAlphaClipper(int32_t sprite, int32_t clipper) {
  CSpriteRecord* record = Current(sprite);
  if (record == nullptr) return false;
  record->alphaClipper = clipper;
  return true;
}

// False covers three cases: no record, a record without a surface, and a surface without alpha.
bool ExistAlpha(int32_t sprite) {
  const CSpriteRecord* record = Current(sprite);
  return record != nullptr && record->surface != nullptr && record->surface->HasAlpha();
}

// The field of an existing record, or the getter's default.
template <typename Field>
int32_t Get(int32_t sprite, Field field, int32_t missing) {
  // The field functor runs only on a found record. Its value is cast to int32_t, so bool and byte
  // fields can share this one path; SP_GetShow turns the number back into a bool.
  const CSpriteRecord* record = Current(sprite);
  return record != nullptr ? static_cast<int32_t>(field(*record)) : missing;
}

// Draws the current sprite table into the surface of one sprite, shifted by the offset that
// VIEW_SetOffsetPos stores. It needs the manager's renderer as well as the view, and answers false
// when the sprite yields no writable surface.
bool RenderView(int32_t sprite) {
  CSpriteManager* manager = CurrentManager();
  CSpriteViewState* view = manager != nullptr ? manager->View() : nullptr;
  // A non-null view implies a non-null manager, so the second test may dereference it; the order
  // of the two tests matters.
  if (view == nullptr || manager->Renderer() == nullptr) return false;
  ISurface* target = GetSpriteSurfaceForWrite(sprite, *view);
  if (target == nullptr) return false;
  // Uncounted: the fill rate describes the frames drawn on the screen.
  return DrawSpriteViewUncounted(*manager->Renderer(), target, view->viewX, view->viewY,
                                 view->current);
}

// Shared by two handlers: SP_IsPtIn passes true for alphaTest and SP_IsPtInRect passes false.
// Without a view no point is inside.
bool IsPointIn(int32_t sprite, int32_t x, int32_t y, bool alphaTest) {
  const CSpriteViewState* view = CurrentView();
  return view != nullptr && IsPointInSprite(sprite, x, y, alphaTest, *view);
}

// Answers 0 to 255, or -1 when there is no alpha to read, so a fully transparent pixel (0) can be
// told from a failure.
int32_t AlphaAt(int32_t sprite, int32_t x, int32_t y) {
  const CSpriteRecord* record = Current(sprite);
  ISurface* surface = record != nullptr ? record->surface : nullptr;
  // The bounds must hold before GetPixelAddress is used: on a 100 x 50 surface x may be 0 to 99
  // and y 0 to 49. The 32-bit test is needed because the alpha is read as byte 3 of a four-byte
  // pixel.
  if (surface == nullptr || !surface->HasAlpha() || surface->GetBitsPerPixel() != 32 || x < 0 ||
      y < 0 || x >= surface->GetWidth() || y >= surface->GetHeight()) {
    return -1;
  }
  return surface->GetPixelAddress(x, y)[3];
}

// Reads one pixel into reference arguments 3 to 5. It asks for HasPixel where AlphaAt asks for
// HasAlpha, so a surface can serve one call and not the other. On failure the references stay
// unwritten.
bool PixelAt(int32_t sprite, int32_t x, int32_t y, const HLLArgumentBlock& args) {
  const CSpriteRecord* record = Current(sprite);
  ISurface* surface = record != nullptr ? record->surface : nullptr;
  if (surface == nullptr || !surface->HasPixel() || surface->GetBitsPerPixel() != 32 || x < 0 ||
      y < 0 || x >= surface->GetWidth() || y >= surface->GetHeight()) {
    return false;
  }
  const uint8_t* pixel = surface->GetPixelAddress(x, y);
  // The bytes go out in reverse of their order in memory: byte 2 to argument 3, byte 1 to argument
  // 4 and byte 0 to argument 5. Byte 3 is not reported here; AlphaAt reads it.
  WriteRef(args, 3, pixel[2]);
  WriteRef(args, 4, pixel[1]);
  WriteRef(args, 5, pixel[0]);
  return true;
}

// Answers true even without a view, since there is then nothing to clear. Only view->current is
// cleared.
bool DeleteAll() {
  if (CSpriteViewState* view = CurrentView()) ClearSpriteTable(view->current);
  return true;
}

// Without a view the start number itself comes back, as if it were free.
int32_t UnusedNumber(int32_t start) {
  const CSpriteViewState* view = CurrentView();
  return view != nullptr ? GetUnusedSpriteNumber(start, view->current) : start;
}

// KiB the last software frame wrote.
int32_t FillRate() {
  // Zero stands for any view mode other than software and for a missing manager or renderer, as
  // well as for a frame that wrote nothing.
  CSpriteManager* manager = CurrentManager();
  if (manager == nullptr || manager->ViewMode() != kViewModeSoftware ||
      manager->Renderer() == nullptr) {
    return 0;
  }
  // Widening the first operand makes the sum at least 64 bits wide, so two large counters cannot
  // overflow an int32_t.
  const int64_t pixels =
      int64_t{manager->Renderer()->copiedPixels} + manager->Renderer()->blendedPixels;
  // Four bytes a pixel, divided by 1024: one full 640 x 480 layer is 307200 pixels and gives 1200.
  // Multiplying before dividing keeps small counts from being lost, and the result is capped at
  // INT32_MAX instead of wrapping in the cast.
  return static_cast<int32_t>(std::min<int64_t>(pixels * 4 / 1024, INT32_MAX));
}

// ---- the handlers, in list order

int32_t Sprite(const HLLArgumentBlock& args) {
  // For handlers whose argument 0 is the sprite number; their other arguments therefore start at
  // 1. Handlers without a sprite, such as the text style setters, read their own values from index
  // 0.
  return IntArg(args, 0);
}

// As in the handlers below, the return value is true whatever happens; success or failure of the
// work itself is told only through the result word.
bool Init(const HLLArgumentBlock& args, uintptr_t* result) {
  CPLOV* engine = GetSpriteEngine();
  // Argument word 0 holds a pointer to the main system rather than a number, hence the cast. With
  // no engine, Init is not called and the answer is false.
  PutBool(result, engine != nullptr && engine->Init(reinterpret_cast<IMainSystem*>(args.words[0])));
  return true;
}
bool Update(const HLLArgumentBlock&, uintptr_t* result) {
  CPLOV* engine = GetSpriteEngine();
  PutBool(result, engine != nullptr && engine->Update());
  return true;
}
bool SP_GetUnuseNum(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, UnusedNumber(IntArg(args, 0)));
  return true;
}
// The fenno:: qualifier is required: inside this unnamed namespace the plain name finds the
// handler itself, whose parameters do not fit. The same holds for the other handlers that share a
// name with their body.
bool SP_SetCG(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::SP_SetCG(Sprite(args), TextArg(args, 1)));
  return true;
}
bool SP_SetCutCG(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::SP_SetCutCG(Sprite(args), TextArg(args, 1), IntArg(args, 2),
                                     IntArg(args, 3), IntArg(args, 4), IntArg(args, 5)));
  return true;
}
bool SP_SetCGFromFile(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::SP_SetCGFromFile(Sprite(args), TextArg(args, 1)));
  return true;
}
// A null string argument is handed to SaveSpriteCG as nullptr, and TextArg is used only when there
// is a string.
bool SP_SaveCG(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result,
          SaveSpriteCG(Sprite(args), StringArg(args, 1) != nullptr ? TextArg(args, 1) : nullptr));
  return true;
}
bool SP_Create(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, CreateSprite(Sprite(args), IntArg(args, 1), IntArg(args, 2), IntArg(args, 3),
                               IntArg(args, 4), IntArg(args, 5), IntArg(args, 6)));
  return true;
}
bool SP_CreatePixelOnly(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, CreatePixelOnlySprite(Sprite(args), IntArg(args, 1), IntArg(args, 2)));
  return true;
}
bool SP_CreateCustom(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, CreateCustomSprite(Sprite(args)));
  return true;
}
// Unlike SP_DeleteAll, this reports failure when there is no view.
bool SP_Delete(const HLLArgumentBlock& args, uintptr_t* result) {
  CSpriteViewState* view = CurrentView();
  PutBool(result, view != nullptr && DeleteSprite(Sprite(args), *view));
  return true;
}
bool SP_DeleteAll(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, DeleteAll());
  return true;
}
bool SP_SetPos(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpritePos(Sprite(args), IntArg(args, 1), IntArg(args, 2)));
  return true;
}
bool SP_SetX(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpriteX(Sprite(args), IntArg(args, 1)));
  return true;
}
bool SP_SetY(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpriteY(Sprite(args), IntArg(args, 1)));
  return true;
}
bool SP_SetZ(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpriteZ(Sprite(args), IntArg(args, 1)));
  return true;
}
bool SP_SetBlendRate(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpriteBlendRate(Sprite(args), IntArg(args, 1)));
  return true;
}
bool SP_SetMultipleColor(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::SP_SetMultipleColor(Sprite(args), IntArg(args, 1), IntArg(args, 2),
                                             IntArg(args, 3)));
  return true;
}
bool SP_SetAddColor(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::SP_SetAddColor(Sprite(args), IntArg(args, 1), IntArg(args, 2),
                                        IntArg(args, 3), IntArg(args, 4)));
  return true;
}
bool SP_SetShow(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ShowSprite(Sprite(args), BoolArg(args, 1)));
  return true;
}
bool SP_SetDrawMethod(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpriteDrawMethod(Sprite(args), IntArg(args, 1)));
  return true;
}
bool SP_SetSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSurfaceArea(Sprite(args), SpriteRect{IntArg(args, 1), IntArg(args, 2),
                                                          IntArg(args, 3), IntArg(args, 4)}));
  return true;
}
bool SP_GetSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, GetSurfaceArea(Sprite(args), args));
  return true;
}
bool SP_SetSpriteTransformMode(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetTransformMode(Sprite(args), IntArg(args, 1)));
  return true;
}
// Arguments 1 to 24 are copied into values[0] to values[23]. With six floats a corner, corner n
// starts at values[6 * n]: the second corner's x is values[6], taken from argument 7.
bool SP_SetSpriteTransformPos(const HLLArgumentBlock& args, uintptr_t* result) {
  float values[24];
  for (int i = 0; i < 24; ++i) values[i] = FloatArg(args, 1 + i);
  PutBool(result, fenno::SP_SetSpriteTransformPos(Sprite(args), values));
  return true;
}
bool Sprite_SetTextureFilerType(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetTextureFilter(Sprite(args), IntArg(args, 1)));
  return true;
}
// A missing sprite answers 1 here, not the 0 that the plain field getters give.
bool Sprite_GetTextureFilterType(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result,
         Get(
             Sprite(args), [](const CSpriteRecord& r) { return r.Look().textureFilter; }, 1));
  return true;
}
// Tests for a record only. A sprite made by a setter such as SP_SetPos, which has no surface yet,
// counts as used.
bool SP_IsUsing(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, Current(Sprite(args)) != nullptr);
  return true;
}
bool SP_ExistAlpha(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ExistAlpha(Sprite(args)));
  return true;
}
bool SP_GetPosX(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.x; }, 0));
  return true;
}
bool SP_GetPosY(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.y; }, 0));
  return true;
}
bool SP_GetWidth(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.width; }, 0));
  return true;
}
bool SP_GetHeight(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.height; }, 0));
  return true;
}
bool SP_GetZ(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.z; }, 0));
  return true;
}
// 0 for a missing sprite although a new one has 255.
bool SP_GetBlendRate(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.blendRate; }, 0));
  return true;
}
bool SP_GetShow(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, Get(
                      Sprite(args), [](const CSpriteRecord& r) { return r.show; }, 0) != 0);
  return true;
}
bool SP_GetDrawMethod(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.drawMethod; }, 0));
  return true;
}
bool SP_RenderView(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, RenderView(Sprite(args)));
  return true;
}
bool SP_IsPtIn(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, IsPointIn(Sprite(args), IntArg(args, 1), IntArg(args, 2), true));
  return true;
}
bool SP_IsPtInRect(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, IsPointIn(Sprite(args), IntArg(args, 1), IntArg(args, 2), false));
  return true;
}
bool SP_SetTextSprite(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::SP_SetTextSprite(Sprite(args), TextArg(args, 1)));
  return true;
}

// The text style setters write no result; without a manager they do nothing.
TextStyle* Style() {
  CSpriteManager* manager = CurrentManager();
  return manager != nullptr ? &manager->Style() : nullptr;
}
// Each colour component keeps its low 8 bits: 300 gives 44.
void SetColour(uint8_t colour[4], const HLLArgumentBlock& args) {
  // The mask wraps rather than clamps, so -1 gives 255 and 256 gives 0. Arguments 0 to 2 fill the
  // first three bytes in order.
  for (int i = 0; i < 3; ++i) colour[i] = static_cast<uint8_t>(IntArg(args, i) & 0xFF);
  colour[3] = 255;
}
// The style belongs to the manager and not to a sprite, so a change here applies to later text
// calls. The value is stored unchecked.
bool SP_SetTextSpriteType(const HLLArgumentBlock& args, uintptr_t*) {
  if (TextStyle* style = Style()) style->type = IntArg(args, 0);
  return true;
}
bool SP_SetTextSpriteSize(const HLLArgumentBlock& args, uintptr_t*) {
  if (TextStyle* style = Style()) style->size = IntArg(args, 0);
  return true;
}
bool SP_SetTextSpriteColor(const HLLArgumentBlock& args, uintptr_t*) {
  if (TextStyle* style = Style()) SetColour(style->color, args);
  return true;
}
bool SP_SetTextSpriteBoldWeight(const HLLArgumentBlock& args, uintptr_t*) {
  if (TextStyle* style = Style()) style->boldWeight = FloatArg(args, 0);
  return true;
}
bool SP_SetTextSpriteEdgeWeight(const HLLArgumentBlock& args, uintptr_t*) {
  if (TextStyle* style = Style()) style->edgeWeight = FloatArg(args, 0);
  return true;
}
bool SP_SetTextSpriteEdgeColor(const HLLArgumentBlock& args, uintptr_t*) {
  if (TextStyle* style = Style()) SetColour(style->edgeColor, args);
  return true;
}

bool SP_GetFontDescent(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, GetFontDescent(RefArg(args, 0)));
  return true;
}
// The width is written even when the answer is false, because SP_GetFontWidth can supply a usable
// width in that case too. Without a manager the script's variable is left alone.
bool SP_GetFontWidth(const HLLArgumentBlock& args, uintptr_t* result) {
  int32_t width = 0;
  const bool found = fenno::SP_GetFontWidth(TextArg(args, 0), &width);
  if (CurrentManager() != nullptr) WriteRef(args, 1, width);
  PutBool(result, found);
  return true;
}
bool SP_SetDashTextSprite(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetDashTextSprite(Sprite(args), IntArg(args, 1), IntArg(args, 2)));
  return true;
}
bool SP_SetAlphaClipperSpriteNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetAlphaClipper(Sprite(args), IntArg(args, 1)));
  return true;
}
// -1 is the answer for a missing sprite; any stored number is returned as it was set.
bool SP_GetAlphaClipperSpriteNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, Get(
                     Sprite(args), [](const CSpriteRecord& r) { return r.alphaClipper; }, -1));
  return true;
}
bool FPS_Get(const HLLArgumentBlock&, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutFloat(result, manager != nullptr ? manager->FramesPerSecond() : 0.0f);
  return true;
}
bool CG_IsExist(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, fenno::CG_IsExist(TextArg(args, 0)));
  return true;
}
// Word 1 is the script's struct, passed as a pointer for GetCGMetrics to use.
bool CG_GetMetrics(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, GetCGMetrics(TextArg(args, 0), reinterpret_cast<IVMStruct*>(args.words[1])));
  return true;
}
bool CG_GetFormat(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, fenno::CG_GetFormat(TextArg(args, 0)));
  return true;
}
bool SP_GetAMapValue(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, AlphaAt(Sprite(args), IntArg(args, 1), IntArg(args, 2)));
  return true;
}
bool SP_GetPixelValue(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, PixelAt(Sprite(args), IntArg(args, 1), IntArg(args, 2), args));
  return true;
}
bool SP_SetBrightness(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetSpriteBrightness(Sprite(args), IntArg(args, 1)));
  return true;
}
// The brightness has no field of its own: the first multiply colour component stands for it. A
// colour of 200, 100, 50 therefore reads as brightness 200.
bool SP_GetBrightness(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result,
         Get(
             Sprite(args), [](const CSpriteRecord& r) { return r.Look().multiplyColor[0]; }, 0));
  return true;
}
bool SP_CreateCopy(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, CreateCopy(IntArg(args, 0), IntArg(args, 1)));
  return true;
}
bool TRANS_Begin(const HLLArgumentBlock& args, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutBool(result, manager != nullptr && manager->TransitionBegin(IntArg(args, 0)));
  return true;
}
// Goes through the engine, whereas TRANS_Begin and TRANS_End go straight to the manager.
bool TRANS_Update(const HLLArgumentBlock& args, uintptr_t* result) {
  CPLOV* engine = GetSpriteEngine();
  PutBool(result, engine != nullptr && engine->TransitionUpdate(FloatArg(args, 0)));
  return true;
}
bool TRANS_End(const HLLArgumentBlock&, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutBool(result, manager != nullptr && manager->TransitionEnd());
  return true;
}
bool VIEW_SetMode(const HLLArgumentBlock& args, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutBool(result, manager != nullptr && manager->SetViewMode(IntArg(args, 0)));
  return true;
}
// Without a manager the software mode is reported, so a script always receives a valid mode
// constant.
bool VIEW_GetMode(const HLLArgumentBlock&, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutInt(result, manager != nullptr ? manager->ViewMode() : kViewModeSoftware);
  return true;
}
// The offset is kept in the view, so it stays in force until it is set again. No result word is
// written.
bool VIEW_SetOffsetPos(const HLLArgumentBlock& args, uintptr_t*) {
  if (CSpriteViewState* view = CurrentView()) {
    view->viewX = IntArg(args, 0);
    view->viewY = IntArg(args, 1);
  }
  return true;
}
bool DX_GetUsePower2Texture(const HLLArgumentBlock&, uintptr_t* result) {
  CSpriteViewState* view = CurrentView();
  PutBool(result, view != nullptr && view->usePower2Texture);
  return true;
}
bool DX_SetUsePower2Texture(const HLLArgumentBlock& args, uintptr_t*) {
  if (CSpriteViewState* view = CurrentView()) view->usePower2Texture = BoolArg(args, 0);
  return true;
}
// The answer is true even when no manager took the setting; KeepPreviousView_GetMode would then
// still say false.
bool KeepPreviousView_SetMode(const HLLArgumentBlock& args, uintptr_t* result) {
  if (CSpriteManager* manager = CurrentManager()) {
    manager->SetKeepPreviousViewMode(BoolArg(args, 0));
  }
  PutBool(result, true);
  return true;
}
bool KeepPreviousView_GetMode(const HLLArgumentBlock&, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutBool(result, manager != nullptr && manager->KeepPreviousViewMode());
  return true;
}
bool KeepPreviousView(const HLLArgumentBlock&, uintptr_t* result) {
  CSpriteManager* manager = CurrentManager();
  PutBool(result, manager != nullptr && manager->KeepPreviousView());
  return true;
}
// Takes no duration from the script: the engine's FrameWait decides how long to wait.
bool Sleep(const HLLArgumentBlock&, uintptr_t*) {
  if (CPLOV* engine = GetSpriteEngine()) engine->FrameWait();
  return true;
}

// The frame pacing settings: a setter writes no result, a getter answers false
// without an engine.
CFramePacing* Pacing() {
  CPLOV* engine = GetSpriteEngine();
  return engine != nullptr ? &engine->Pacing() : nullptr;
}
bool SYSTEM_SetConfigOverFrameRateSleep(const HLLArgumentBlock& args, uintptr_t*) {
  // This setting is changed and read through methods, while the other four pacing settings are
  // plain fields. Keep using the methods here instead of writing to the state directly.
  if (CFramePacing* pacing = Pacing()) pacing->SetOverFrameRateSleep(BoolArg(args, 0));
  return true;
}
bool SYSTEM_GetConfigOverFrameRateSleep(const HLLArgumentBlock&, uintptr_t* result) {
  CFramePacing* pacing = Pacing();
  PutBool(result, pacing != nullptr && pacing->overFrameRateSleep());
  return true;
}
bool SYSTEM_SetConfigSleepByInactiveWindow(const HLLArgumentBlock& args, uintptr_t*) {
  if (CFramePacing* pacing = Pacing()) pacing->sleepWhileInactive = BoolArg(args, 0);
  return true;
}
bool SYSTEM_GetConfigSleepByInactiveWindow(const HLLArgumentBlock&, uintptr_t* result) {
  CFramePacing* pacing = Pacing();
  PutBool(result, pacing != nullptr && pacing->sleepWhileInactive);
  return true;
}
bool SYSTEM_SetReadMessageSkipping(const HLLArgumentBlock& args, uintptr_t*) {
  if (CFramePacing* pacing = Pacing()) pacing->readMessageSkipping = BoolArg(args, 0);
  return true;
}
bool SYSTEM_GetReadMessageSkipping(const HLLArgumentBlock&, uintptr_t* result) {
  CFramePacing* pacing = Pacing();
  PutBool(result, pacing != nullptr && pacing->readMessageSkipping);
  return true;
}
bool SYSTEM_SetConfigFrameSkipWhileMessageSkip(const HLLArgumentBlock& args, uintptr_t*) {
  if (CFramePacing* pacing = Pacing()) pacing->frameSkipWhileSkipping = BoolArg(args, 0);
  return true;
}
bool SYSTEM_GetConfigFrameSkipWhileMessageSkip(const HLLArgumentBlock&, uintptr_t* result) {
  CFramePacing* pacing = Pacing();
  PutBool(result, pacing != nullptr && pacing->frameSkipWhileSkipping);
  return true;
}
// Sets a flag separate from frameSkipWhileSkipping, so the configured choice keeps its value while
// the skip is suspended and need not be restored afterwards.
bool SYSTEM_SetInvalidateFrameSkipWhileMessageSkip(const HLLArgumentBlock& args, uintptr_t*) {
  if (CFramePacing* pacing = Pacing()) pacing->frameSkipSuspended = BoolArg(args, 0);
  return true;
}
bool SYSTEM_GetInvalidateFrameSkipWhileMessageSkip(const HLLArgumentBlock&, uintptr_t* result) {
  CFramePacing* pacing = Pacing();
  PutBool(result, pacing != nullptr && pacing->frameSkipSuspended);
  return true;
}
// The answer is in MiB, as is the peak from Debug_GetMaxAllocatedMemorySize, whereas
// Debug_GetFillRate answers in KiB.
bool Debug_GetCurrentAllocatedMemorySize(const HLLArgumentBlock&, uintptr_t* result) {
  CPLOV* engine = GetSpriteEngine();
  PutInt(result, engine != nullptr ? engine->CurrentMemoryMiB() : 0);
  return true;
}
bool Debug_GetMaxAllocatedMemorySize(const HLLArgumentBlock&, uintptr_t* result) {
  CPLOV* engine = GetSpriteEngine();
  PutInt(result, engine != nullptr ? engine->PeakMemoryMiB() : 0);
  return true;
}
bool Debug_GetFillRate(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, FillRate());
  return true;
}
// CombineTexture and ReleaseCombinedTexture: the software view has no textures
// to combine.
bool NothingToDo(const HLLArgumentBlock&, uintptr_t*) {
  return true;
}

// Built from the same rows as kFunctionNames, so entry n handles the function named at n.
// Reordering the .inc rows renumbers the names, the enum and the handlers together.
constexpr trov3vm::hll::Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "sprite/sprite_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

// ---- shared with the CG and text half

CSpriteManager* CurrentManager() {
  // Nothing is cached: the engine is asked on each call, so a manager that appears or goes away is
  // noticed by the next call. Null means no engine or an engine without a manager.
  CPLOV* engine = GetSpriteEngine();
  return engine != nullptr ? engine->Manager() : nullptr;
}

// The view owns the context the bodies need: the sprite table in current, the surface factory, the
// pixel operations and the offset.
CSpriteViewState* CurrentView() {
  CSpriteManager* manager = CurrentManager();
  return manager != nullptr ? manager->View() : nullptr;
}

// The text is dropped silently when there is no engine or it has no error reporter, so callers
// need no test of their own.
void ReportError(const std::string& text) {
  CPLOV* engine = GetSpriteEngine();
  if (engine != nullptr && engine->Errors() != nullptr) engine->Errors()->Report(text);
}

// Takes over the caller's reference to the surface and releases it on every path, attached or not.
// Callers must not use the surface afterwards unless they hold another reference. A null surface
// is accepted and answers false.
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
  // The steps run in the order size check, allocation, fill, attach. A failure before the attach
  // leaves the sprite with whatever surface it had.
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return false;
  // A size past the limits is refused as one below 1 is, and said: a game that goes on
  // would lose the sprite (and any view it carries) without a word.
  if (!surfacefactory::SpriteSizeAllowed(width, height)) {
    ReportError(common::FormatString(messages::sprite::kCreateSizeRefused, sprite, width, height, r,
                                     g, b, alpha));
    return false;
  }
  // 32 bits a pixel is the depth that AlphaAt and PixelAt insist on, so sprites made here can be
  // read back by them.
  ISurface* surface = view->surfaceFactory->CreateWithAlpha(width, height, 32);
  // The test is needed here because the fills use the surface before AttachSurface could catch a
  // null. A failed allocation, unlike a refused size, is not reported here.
  if (surface == nullptr) return false;
  // Colour and alpha are filled by separate calls, both over the whole surface and before it is
  // attached, so the sprite never shows a half-filled one. The components are passed on without a
  // range check here.
  view->pixelOps->FillRGB(surface, 0, 0, width, height, r, g, b);
  view->pixelOps->FillAlpha(surface, 0, 0, width, height, alpha);
  return AttachSurface(sprite, surface);
}

bool CreatePixelOnlySprite(int32_t sprite, int32_t width, int32_t height) {
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return false;
  if (!surfacefactory::SpriteSizeAllowed(width, height)) {
    ReportError(
        common::FormatString(messages::sprite::kCreatePixelOnlySizeRefused, sprite, width, height));
    return false;
  }
  // Nothing touches the new surface first, so a null from the factory can go straight to
  // AttachSurface, which answers false for it.
  return AttachSurface(sprite, view->surfaceFactory->CreatePixelOnly(width, height, 32));
}

// Sets both coordinates after a single check and record lookup. Any x and y are accepted, negative
// ones included.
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
  // Zero is a valid z; only negative values are refused.
  CSpriteRecord* record = Checked(sprite < 1 || z < 0, sprite,
                                  [&] { return common::FormatString(kSetZRefused, sprite, z); });
  if (record == nullptr) return false;
  record->z = z;
  return true;
}

bool SetSpriteBlendRate(int32_t sprite, int32_t rate) {
  using messages::sprite::kSetBlendRateRefused;
  // Both ends of 0 to 255 are allowed, so 0 and 255 are stored and 256 is reported.
  CSpriteRecord* record = Checked(sprite < 1 || rate < 0 || rate > 255, sprite, [&] {
    return common::FormatString(kSetBlendRateRefused, sprite, rate);
  });
  if (record == nullptr) return false;
  record->blendRate = rate;
  return true;
}

bool ShowSprite(int32_t sprite, bool show) {
  using messages::sprite::kShowRefused;
  // The flag is put into the message as a number, 1 or 0. A missing record is made even when the
  // call hides the sprite.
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

// Passes the sprite number on without a check or report of its own. The array must hold 24 floats,
// since the size in the parameter is not enforced by the language.
bool SP_SetSpriteTransformPos(int32_t sprite, const float values[24]) {
  CSpriteViewState* view = CurrentView();
  return view != nullptr && SetSpriteTransformPos(sprite, values, *view);
}

// Uses Current instead of Checked, so a missing sprite is neither made nor reported.
// SetSpriteBrightness differs in both respects.
bool SP_SetMultipleColor(int32_t sprite, int32_t r, int32_t g, int32_t b) {
  CSpriteRecord* record = Current(sprite);
  return record != nullptr && SetSpriteMultiplyColor(*record, r, g, b);
}

bool SP_SetAddColor(int32_t sprite, int32_t r, int32_t g, int32_t b, int32_t a) {
  CSpriteRecord* record = Current(sprite);
  return record != nullptr && SetSpriteAddColor(*record, r, g, b, a);
}

// ---- the library

std::span<const char* const> FennoSpriteEngineFunctionNames() {
  // The span views a constant array with static storage, so it remains valid for the whole run of
  // the program.
  return kFunctionNames;
}

// Numbers start at 0, so 87 is the last one served and 88 answers false. In the path without an
// argument block the result word is not written, so a caller must not read it then.
bool DispatchFennoSpriteEngine(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  // A call without arguments is answered and does nothing.
  if (args == nullptr) return number < kFennoSpriteEngineFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace fenno
