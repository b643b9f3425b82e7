#include "parts/flat/flat_engine.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/main_system.h"
#include "common/path.h"
#include "formats/archive/uzo_factory.h"
#include "formats/archive/uzo_file.h"
#include "parts/base/parts_host.h"
#include "vm/exec/vm_interfaces.h"

namespace partsengine {
inline namespace flatfiles {
namespace {

CFlatData* ParseDocument(const uint8_t* data, int64_t size) {
  auto* document = new CFlatData();
  if (CFlatData::Parse(*document, data, size)) return document;
  document->Release();
  return nullptr;
}

// The archive of the flat slot; null without a factory.
IUZOFile* FlatArchive() {
  IUZOFactory* factory = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid);
  return factory != nullptr ? factory->Get(uzofactory::kFLASlot) : nullptr;
}

}  // namespace

void FlatAnimationEngine::Configure(bool debug, std::string looseFolder) {
  debug_ = debug;
  looseFolder_ = std::move(looseFolder);
}

bool FlatAnimationEngine::Init() {
  IUZOFactory* factory = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid);
  if (factory == nullptr || FindMainSystem() == nullptr) return false;
  auto* debugMode = QueryMainSystem<IDebugMode>(common::kDebugModeGuid);
  auto* ini = QueryMainSystem<startup::ITrov0Ini2>(common::kTrov0Ini2Guid);
  if (ini == nullptr) return false;
  auto* paths = QueryMainSystem<IZududPath>(common::kZududPathGuid);
  const char* folder = paths != nullptr ? paths->GetGameFolder() : "";
  const std::string game = *folder != '\0' ? common::AddTrailingBackslash(folder) : "";
  const std::string archive = game + common::RemoveExtension(ini->CodeName()) + "FLA.uzo";
  if (common::PathExists(archive)) factory->Load(uzofactory::kFLASlot, archive.c_str());
  Configure(debugMode != nullptr && debugMode->IsDebugMode(),
            common::AddTrailingBackslash(game + "Data") + "Flat");
  return true;
}

std::string FlatAnimationEngine::LoosePath(std::string_view name) const {
  return looseFolder_ + "\\" + common::RemoveExtension(name) + ".flat";
}

CFlatData* FlatAnimationEngine::Load(std::string_view name) {
  if (debug_) {
    // Read by the script's call: a file of a gigabyte gives up as the call does once
    // the game ends.
    std::vector<uint8_t> bytes;
    if (!common::ReadWholeFile(LoosePath(name), bytes,
                               [] { return trov3vm::StopScriptCallIfEnding(); }))
      return nullptr;
    return ParseDocument(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  IUZOFile* archive = FlatArchive();
  IMemory* entry = archive != nullptr ? archive->LoadData(std::string(name).c_str()) : nullptr;
  if (entry == nullptr) return nullptr;
  CFlatData* document = ParseDocument(entry->GetData(), entry->GetSize());
  entry->Release();
  return document;
}

bool FlatAnimationEngine::Exists(std::string_view name) {
  // The resolver matches the folder and file names without regard to case, so a
  // loose file is found however its name is spelt, without bending the game folder.
  if (debug_ && common::FileExists(LoosePath(name))) return true;
  IUZOFile* archive = FlatArchive();
  return archive != nullptr && archive->Exists(std::string(name).c_str());
}

}  // namespace flatfiles
}  // namespace partsengine
