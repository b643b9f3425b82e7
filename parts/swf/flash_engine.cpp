#include "parts/swf/flash_engine.h"

#include <cstring>

#include "common/files.h"
#include "common/main_system.h"
#include "common/path.h"
#include "formats/archive/uzo_factory.h"
#include "formats/archive/yip.h"
#include "parts/base/parts_host.h"
#include "vm/exec/vm_interfaces.h"

namespace partsengine::swf {
namespace {

FlashEngine* g_current = nullptr;

}  // namespace

FlashEngine::~FlashEngine() {
  Release();
}

void FlashEngine::Release() {
  common::SafeRelease(factory_);
  common::SafeRelease(archive_);
  common::SafeRelease(decoder_);
  if (g_current == this) g_current = nullptr;
}

bool FlashEngine::Init() {
  Release();
  IUZOFactory* factory = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid);
  IDecodeYIP* decoder = decodeyip::CreateDecodeYIP(decodeyip::kDecodeYIPGuid);
  if (factory == nullptr || decoder == nullptr) {
    common::SafeRelease(decoder);
    return false;
  }
  decoder_ = decoder;
  factory->AddRef();
  factory_ = factory;
  g_current = this;
  const bool opened = OpenArchive();
  // The factory's component is destroyed whatever its count: only the archive,
  // which counts, is kept past start-up.
  common::SafeRelease(factory_);
  return opened;
}

bool FlashEngine::OpenArchive() {
  if (FindMainSystem() == nullptr) return false;
  auto* debug = QueryMainSystem<IDebugMode>(common::kDebugModeGuid);
  debugMode_ = debug != nullptr && debug->IsDebugMode();
  auto* ini = QueryMainSystem<startup::ITrov0Ini2>(common::kTrov0Ini2Guid);
  if (ini == nullptr) return false;
  // Names are relative: the path service keeps them inside the game folder.
  const std::string path = MakeFlashArchiveName(ini->CodeName());
  if (common::FileExists(path)) factory_->Load(uzofactory::kYIPSlot, path.c_str());
  archive_ = factory_->Get(uzofactory::kYIPSlot);
  if (archive_ != nullptr) archive_->AddRef();
  return true;
}

bool FlashEngine::LoadMovieBytes(const std::string& name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Read by the script's call: a loose file of a gigabyte gives up as the call does
  // once the game ends, and nothing more is read for it.
  bool stopped = false;
  const auto stop = [&stopped] { return stopped = trov3vm::StopScriptCallIfEnding(); };
  if (debugMode_ && !common::ReadWholeFile(name, bytes, stop)) {
    if (stopped) return false;
    bytes.clear();
  }
  if (bytes.empty() && archive_ != nullptr && decoder_ != nullptr) {
    IMemory* entry = archive_->LoadData(name.c_str());
    if (entry != nullptr) {
      IMemory* unwrapped = decoder_->Decode(entry->GetData(), entry->GetSize());
      if (unwrapped == nullptr) {
        entry->Release();
        return false;
      }
      const auto* data = static_cast<const uint8_t*>(unwrapped->GetData());
      bytes.assign(data, data + unwrapped->GetSize());
      unwrapped->Release();
      entry->Release();
    }
  }
  return !bytes.empty();
}

bool FlashEngine::ExistsFlashFile(const std::string& name) {
  if (archive_ == nullptr) return false;
  std::string asked = name;
  if (debugMode_) {
    asked = common::ToLowerSJIS(common::RemoveExtension(name)) + ".swf";
    if (common::FileExists(asked)) return true;
  }
  return archive_->Exists(asked.c_str());
}

std::string MakeFlashArchiveName(const char* codeName) {
  return common::RemoveExtension(codeName != nullptr ? codeName : "") + "YIP.uzo";
}

FlashEngine* CurrentFlashEngine() {
  return g_current;
}

}  // namespace partsengine::swf
