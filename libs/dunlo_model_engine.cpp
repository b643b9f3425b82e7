#include "libs/dunlo_model_engine.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "vm/program/hll_arguments.h"

namespace dunlo {

namespace {

class CDunloModelEngine final : public IDunloModelEngine {
 public:
  bool Register(IDunloModel* model) override {
    if (model == nullptr) return false;
    const auto at = std::find(models_.begin(), models_.end(), model);
    if (at != models_.end()) models_.erase(at);
    models_.push_back(model);
    return true;
  }
  bool Unregister(IDunloModel* model) override {
    const auto at = std::find(models_.begin(), models_.end(), model);
    if (at == models_.end()) return false;
    models_.erase(at);
    return true;
  }
  bool UpdateAll() {
    // A model may register or unregister models while it updates: the pass walks
    // the list as it was and skips every model that has left it meanwhile, so no
    // model that went away (and may be gone) is called.
    const std::vector<IDunloModel*> pass = models_;
    for (IDunloModel* model : pass) {
      if (std::find(models_.begin(), models_.end(), model) == models_.end()) continue;
      if (!model->Update()) return false;
    }
    return true;
  }
  int Count() const { return static_cast<int>(models_.size()); }

 private:
  std::vector<IDunloModel*> models_;  // borrowed, in registration order
};

std::unique_ptr<CDunloModelEngine> g_engine;

using trov3vm::HLLArgumentBlock;
using namespace trov3vm::hll;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/dunlo_model_engine.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/dunlo_model_engine.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kDunloModelEngineFunctionCount);

bool Update(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, UpdateModels());
  return true;
}
// Binds, so a code image declaring it loads, but a script's call of it fails: the
// component is reached through the supplier, not through the script.
bool GetInterfaceUnanswered(const HLLArgumentBlock&, uintptr_t*) {
  return false;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/dunlo_model_engine.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreateDunloModelEngine() {
  g_engine.reset();
  g_engine.reset(new (std::nothrow) CDunloModelEngine());
  return g_engine != nullptr;
}

void DestroyDunloModelEngine() {
  g_engine.reset();
}

IDunloModelEngine* GetInterface(const common::GUID* guid) {
  if (guid == nullptr || !(*guid == kDunloModelEngineGuid)) return nullptr;
  return g_engine.get();
}

bool UpdateModels() {
  return g_engine == nullptr || g_engine->UpdateAll();
}

int CountModels() {
  return g_engine != nullptr ? g_engine->Count() : 0;
}

std::span<const char* const> DunloModelEngineFunctionNames() {
  return kFunctionNames;
}

bool DispatchDunloModelEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace dunlo
