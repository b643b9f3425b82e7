/*
 * Turns one list, the .inc file, into two parallel tables: the function names and the entries that
 * run them. A row's position is the function's dispatcher number, so a name resolved to a number
 * here picks the matching entry on dispatch. Reordering rows therefore renumbers the functions.
 */
#include "engine3d/script/harro_engine_library.h"

#include <iterator>

#include "engine3d/script/collision_path_functions.h"
#include "engine3d/script/harro_function_body.h"
#include "engine3d/script/instance_bone_functions.h"
#include "engine3d/script/instance_colour_functions.h"
#include "engine3d/script/instance_material_functions.h"
#include "engine3d/script/instance_motion_functions.h"
#include "engine3d/script/instance_placement_functions.h"
#include "engine3d/script/instance_value_functions.h"
#include "engine3d/script/library_functions.h"
#include "engine3d/script/line_list_functions.h"
#include "engine3d/script/mesh_statistics_functions.h"
#include "engine3d/script/post_effect_functions.h"
#include "engine3d/script/scene_mode_functions.h"
#include "engine3d/script/view_functions_camera.h"
#include "engine3d/script/view_functions_shadow_fog.h"
#include "engine3d/script/view_state_functions.h"

namespace harroengine {

namespace script {
namespace {

// Drops the name and keeps the address of the body's BodyEntry instance, so the body's parameter
// types alone decide how the argument words are decoded.
#define HARRO_ENTRY_ROW(Name, Body) &BodyEntry<&Body>,

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "engine3d/script/harro_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
// The array takes its length from the rows, so adding or removing one without changing the
// constant in the header stops the build.
static_assert(std::size(kFunctionNames) == kHarroEngineFunctionCount);

constexpr trov3vm::hll::Handler kEntries[] = {
#define ZORNA_HLL_FUNCTION HARRO_ENTRY_ROW
#include "engine3d/script/harro_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kEntries) == kHarroEngineFunctionCount);

#undef HARRO_ENTRY_ROW

}  // namespace
}  // namespace script

std::span<const char* const> HarroEngineFunctionNames() {
  return script::kFunctionNames;
}

int32_t ResolveHarroEngineFunction(std::string_view name) {
  const auto names = HarroEngineFunctionNames();
  // Linear scan from number 0: the third row's name gives 2, and if a name stood twice the lower
  // number would win.
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return static_cast<int32_t>(i);
  return -1;
}

std::span<const trov3vm::hll::Handler> HarroEngineEntries() {
  return script::kEntries;
}

bool DispatchHarroEngineFunction(uint32_t number, trov3vm::HLLArgumentBlock* args,
                                 uintptr_t* result) {
  return trov3vm::hll::DispatchTable<script::kEntries>(number, args, result);
}

}  // namespace harroengine
