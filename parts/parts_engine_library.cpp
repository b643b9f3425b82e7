/*
 * Expands one list of rows three times with different macros into a name table and two handler
 * tables, so a function keeps the same index in each table that holds it. A call arrives with an
 * index, is refused without an argument block, and goes through DispatchTable to the handler
 * there, which reads its own arguments. The two dispatchers differ only in their table.
 */
#include "parts/parts_engine_library.h"

#include <iterator>

#include "parts/parts_engine.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine {

using trov3vm::HLLArgumentBlock;

namespace library {
namespace {

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#define ZORNA_HLL_NAME_ONLY_FUNCTION ZORNA_HLL_NAME_ROW
#include "parts/parts_engine_library.inc"
#undef ZORNA_HLL_NAME_ONLY_FUNCTION
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kPartsEngineFunctionCount);

// The numbered functions only: the dispatcher's own table.
constexpr trov3vm::hll::Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#define ZORNA_HLL_NAME_ONLY_FUNCTION(Name, Handler)
#include "parts/parts_engine_library.inc"
#undef ZORNA_HLL_NAME_ONLY_FUNCTION
#undef ZORNA_HLL_FUNCTION
};
// The numbered table must end exactly at the name-only function's number: that number is then the
// first one DispatchPartsEngine refuses, while the bound table still reaches it.
static_assert(std::size(kHandlers) ==
              static_cast<size_t>(PartsEngineFunction::SetPartsFlatSurfaceArea));

constexpr trov3vm::hll::Handler kBoundHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#define ZORNA_HLL_NAME_ONLY_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "parts/parts_engine_library.inc"
#undef ZORNA_HLL_NAME_ONLY_FUNCTION
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kBoundHandlers) == kPartsEngineFunctionCount);

}  // namespace

// The pointer is to a member of the engine, so it must not be kept past DestroyPartsEngine or a
// new CreatePartsEngine.
flatfiles::FlatAnimationEngine* FlatEngine() {
  CPartsEngine* engine = GetPartsEngine();
  return engine != nullptr ? &engine->FlatEngine() : nullptr;
}

}  // namespace library

std::span<const char* const> PartsEngineFunctionNames() {
  return library::kFunctionNames;
}

bool DispatchPartsEngine(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (args == nullptr) return false;
  return trov3vm::hll::DispatchTable<library::kHandlers>(number, args, result);
}

bool DispatchPartsEngineBound(uint32_t index, HLLArgumentBlock* args, uintptr_t* result) {
  if (args == nullptr) return false;
  return trov3vm::hll::DispatchTable<library::kBoundHandlers>(index, args, result);
}

}  // namespace partsengine
