#include "formats/archive/uzo_factory.h"

#include <new>
#include <string>
#include <utility>

#include "common/files.h"
#include "common/path.h"

namespace uzofactory {

namespace {

CUZOFactory* g_factory = nullptr;

}  // namespace

CUZOFactory::~CUZOFactory() {
  for (auto& [number, file] : slots_) file->Release();
}

bool CUZOFactory::Exists(const char* name) {
  if (name == nullptr) return false;
  // The name is the script's: the path layer keeps it inside the allowed roots, and
  // a wildcard in it can only match archive files there.
  return common::FileExists(common::RemoveExtension(name) + ".uzo");
}

CUZOFile* CUZOFactory::Slot(int32_t slot) {
  const auto it = slots_.find(slot);
  if (it != slots_.end()) return it->second;
  auto* file = new (std::nothrow) CUZOFile();
  if (file == nullptr) return nullptr;
  file->SetStop(stop_);
  slots_.emplace(slot, file);
  return file;
}

bool CUZOFactory::Load(int32_t slot, const char* name) {
  CUZOFile* file = Slot(slot);
  if (file == nullptr || mainSystem_ == nullptr) return false;
  auto* debug = static_cast<IDebugMode*>(mainSystem_->QueryInterface(&common::kDebugModeGuid));
  const bool debugMode = debug != nullptr && debug->IsDebugMode();
  return file->Open(name, debugMode);
}

IUZOFile* CUZOFactory::Get(int32_t slot) {
  return Slot(slot);
}

bool CreateUZOFactory(IMainSystem* mainSystem, std::function<bool()> stop) {
  DestroyUZOFactory();
  g_factory = new (std::nothrow) CUZOFactory(mainSystem, std::move(stop));
  return g_factory != nullptr;
}

void DestroyUZOFactory() {
  // Holders' references do not keep it: it goes with the component tear-down.
  CUZOFactory* factory = g_factory;
  g_factory = nullptr;
  delete factory;
}

IUZOFactory* QueryUZOFactory(const common::GUID& guid) {
  return guid == kUZOFactoryGuid ? g_factory : nullptr;
}

}  // namespace uzofactory
