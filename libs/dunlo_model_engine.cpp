#include "libs/dunlo_model_engine.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "libs/builtin_libraries.h"
#include "vm/program/hll.h"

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

// The binder numbers a function by its place here, whatever the code image's
// declaration order: Update is 0, the dispatcher's only number; GetInterface
// binds, and a script's call of it fails.
constexpr const char* kFunctionNames[] = {"Update", "GetInterface"};

bool Dispatch(uint32_t number, trov3vm::HLLArgumentBlock*, uintptr_t* result) {
  if (number != 0) return false;
  const bool updated = UpdateModels();  // bool Update()
  if (result != nullptr) *result = updated ? 1 : 0;
  return true;
}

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

bool RegisterDunloModelEngineLibrary() {
  return libs::RegisterBuiltinLibrary("DunloModelEngine", kFunctionNames, &Dispatch);
}

}  // namespace dunlo
