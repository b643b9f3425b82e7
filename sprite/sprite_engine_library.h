// The "FennoSpriteEngine" script library: 88 functions on the one sprite engine and
// its current sprite table, and the bodies the parts engine, its content kinds and
// the GUI engine call directly. Every body works on the global engine
// (GetSpriteEngine) and answers false (or its getter default) while the engine has
// no sprite manager. Parameter errors go through the engine's error reporter.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace fenno {

// The library's functions by dispatcher number (sprite/sprite_engine_library.inc).
enum class FennoSpriteEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "sprite/sprite_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kFennoSpriteEngineFunctionCount = 88;

// The library's functions, in dispatcher order (the binder's resolver).
std::span<const char* const> FennoSpriteEngineFunctionNames();
// False past the last function. Otherwise runs the function and writes its result
// word (nothing for the void functions); without an argument block it runs nothing.
bool DispatchFennoSpriteEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

// SP_Create: a width x height surface with alpha, filled; sizes below 1 and past the
// sprite limits (graphics/surface) are reported and answer false.
bool CreateSprite(int32_t sprite, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                  int32_t alpha);
// SP_CreatePixelOnly: an unfilled colour-only surface; sizes as SP_Create's.
bool CreatePixelOnlySprite(int32_t sprite, int32_t width, int32_t height);

// The checked setters: a number below 1 (or a value out of range) is reported and
// nothing changes; otherwise the record is made when missing.
bool SetSpritePos(int32_t sprite, int32_t x, int32_t y);
bool SetSpriteZ(int32_t sprite, int32_t z);
bool SetSpriteBlendRate(int32_t sprite, int32_t rate);
bool ShowSprite(int32_t sprite, bool show);
// Any method is stored; the software renderer skips those it does not know.
bool SetSpriteDrawMethod(int32_t sprite, int32_t method);

// The CG manager's surface (shared with its cache). A number below 1 is reported; a
// missing CG answers false silently and leaves the sprite as it was.
bool SP_SetCG(int32_t sprite, const char* name);
// A copy of the rectangle of the CG clipped to the CG; false when nothing is left.
bool SP_SetCutCG(int32_t sprite, const char* name, int32_t x, int32_t y, int32_t w, int32_t h);
// An image file decoded; the path must lie inside the game or save folders.
bool SP_SetCGFromFile(int32_t sprite, const char* path);
// Corner by corner x, y, z, w, u, v.
bool SP_SetSpriteTransformPos(int32_t sprite, const float values[24]);
// Existing sprites only: false, and nothing made, for a number without record.
bool SP_SetMultipleColor(int32_t sprite, int32_t r, int32_t g, int32_t b);
bool SP_SetAddColor(int32_t sprite, int32_t r, int32_t g, int32_t b, int32_t a);
// The text rendered in the current text style (or the glyph cache's copy).
bool SP_SetTextSprite(int32_t sprite, const char* text);
// The width the text would get in the current style; false when the bitmap font
// has no glyph for it (the system face's width is written then).
bool SP_GetFontWidth(const char* text, int32_t* width);
bool CG_IsExist(const char* name);
// The format code of the CG archive's entry; -1 when there is none.
int32_t CG_GetFormat(const char* name);
// Of a CG by name; 0 when it is missing.
int32_t GetCGWidth(const char* name);
int32_t GetCGHeight(const char* name);

}  // namespace fenno
