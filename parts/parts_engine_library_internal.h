// The "PartsEngine" dispatcher's groups and the argument helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "vm/program/hll_arguments.h"

namespace partsengine::library {

// Null before Init.
inline CPartsList* List() {
  CPartsEngine* engine = GetPartsEngine();
  return engine != nullptr ? engine->PartsList() : nullptr;
}
// Made when missing; a number below 1 is reported by the list: null.
inline CParts* Part(int32_t number) {
  CPartsList* list = List();
  return list != nullptr ? list->GetParts(number) : nullptr;
}

inline int32_t Int(const trov3vm::HLLArgumentBlock& args, int at) {
  return trov3vm::hll::IntArg(&args, at);
}
inline bool Bool(const trov3vm::HLLArgumentBlock& args, int at) {
  return Int(args, at) != 0;
}
inline float Float(const trov3vm::HLLArgumentBlock& args, int at) {
  return trov3vm::hll::FloatArg(&args, at);
}
inline void PutInt(uintptr_t* result, int32_t value) {
  if (result != nullptr) *result = trov3vm::hll::IntResult(value);
}
inline void PutBool(uintptr_t* result, bool value) {
  if (result != nullptr) *result = trov3vm::hll::BoolResult(value);
}

// Functions 0 to 8.
bool CallEngine(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Functions 47 to 58.
bool CallFlash(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Functions 90 to 129.
bool CallPartProperty(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Functions 59 to 69, and SetPartsFlatSurfaceArea (bound by name only).
bool CallFlat(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool CallFlatSurfaceArea(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Null without an engine.
flatfiles::FlatAnimationEngine* FlatEngine();
// Functions 160 to 169.
bool CallTransform(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Functions 2, 43 to 46 and 153 to 159.
bool IsInputFunction(uint32_t number);
bool CallInput(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Functions 11 to 28 (text) and 35 to 42 (numeral); false for any other number.
bool CallText(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// Functions 170 to 172; not there without the engine object.
bool CallSave(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);

// The largest image a script array may claim to unpack to.
inline constexpr int32_t kMaxStateImageBytes = 64 << 20;
// The state image (with or without the hidden parts) as the script array's words:
// the image's byte count, then its zlib stream at the default level, the last word
// padded with zero bytes.
bool PackStateImage(CPartsEngine& engine, bool hiddenToo, std::vector<int32_t>& words);
// The reverse (selk::UnpackImageWords, at most kMaxStateImageBytes), then the image
// loaded into the engine; false for words that do not unpack or an image the
// engine refuses.
bool UnpackStateImage(CPartsEngine& engine, const int32_t* words, size_t count);

}  // namespace partsengine::library
