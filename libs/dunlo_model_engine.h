// The model engine list: a process-wide list of models that the script updates
// once per frame through the "DunloModelEngine" library. Engines that own models
// reach the list through the component supplier and register them; the list
// borrows the models (it neither adds nor drops references).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/interface.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace dunlo {

inline constexpr common::GUID kDunloModelEngineGuid =
    common::MakeGuid("{2B63D887-EBF3-41F7-BCF9-70B88E6651CD}");

class IDunloModel {
 public:
  virtual bool Update() = 0;  // slot 0

 protected:
  ~IDunloModel() = default;
};

// ORDER: the slots.
class IDunloModelEngine {
 public:
  // Moves the model to the end of the list (adding it when new). Always true for
  // a model; a null model is refused with false.
  virtual bool Register(IDunloModel* model) = 0;
  // Removes the first occurrence; false when the model is not in the list.
  virtual bool Unregister(IDunloModel* model) = 0;

 protected:
  ~IDunloModelEngine() = default;
};

// Makes the list afresh, empty; the previous list goes without touching its models.
bool CreateDunloModelEngine();
void DestroyDunloModelEngine();
// The component when `guid` is kDunloModelEngineGuid and the list exists, else null.
IDunloModelEngine* GetInterface(const common::GUID* guid);
// Updates every registered model in list order; stops at the first that answers
// false and then answers false. True for an empty or missing list.
bool UpdateModels();
// The number of models in the list (0 without a list).
int CountModels();

// The library's functions by dispatcher number (libs/dunlo_model_engine.inc).
enum class DunloModelEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/dunlo_model_engine.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kDunloModelEngineFunctionCount = 2;

// The function names in dispatcher order, and the dispatcher, which answers Update
// only.
std::span<const char* const> DunloModelEngineFunctionNames();
bool DispatchDunloModelEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace dunlo
