// The "PartsEngine" library's handlers and what their groups share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "vm/program/hll_arguments.h"
#include "vm/program/hll_library.h"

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

// Every function of the list, by its script name (the list's handler column).
#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#define ZORNA_HLL_NAME_ONLY_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "parts/parts_engine_library.inc"
#undef ZORNA_HLL_NAME_ONLY_FUNCTION
#undef ZORNA_HLL_FUNCTION

// Null without an engine.
flatfiles::FlatAnimationEngine* FlatEngine();

// The largest image a script array may claim to unpack to.
inline constexpr int32_t kMaxStateImageBytes = 64 << 20;
// The state image (with or without the hidden parts) as the script array's words:
// the image's byte count, then its zlib stream at the default level, the last word
// padded with zero bytes. `stop` (may be empty) as for selk::PackImageWords.
bool PackStateImage(CPartsEngine& engine, bool hiddenToo, std::vector<int32_t>& words,
                    const std::function<bool()>& stop = {});
// The reverse (selk::UnpackImageWords, at most kMaxStateImageBytes), then the image
// loaded into the engine; false for words that do not unpack or an image the
// engine refuses, and, with the engine unchanged, once `stop` answers true while the
// words unpack.
bool UnpackStateImage(CPartsEngine& engine, const int32_t* words, size_t count,
                      const std::function<bool()>& stop = {});

}  // namespace partsengine::library
