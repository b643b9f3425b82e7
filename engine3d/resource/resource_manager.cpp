#include "engine3d/resource/resource_manager.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "common/files.h"
#include "common/main_system.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/light_param_list.h"
#include "formats/cg/decode_cg.h"

namespace harroengine {
namespace {

constexpr char kArchiveName[] = "Data\\3DData.red";
constexpr std::chrono::milliseconds kEndAskEvery{50};

// name + "\" + the name's last element + extension.
std::string MakeModelFileName(std::string_view name, std::string_view extension) {
  return common::AddTrailingBackslash(name) + common::GetFileNamePart(name) +
         std::string(extension);
}

std::string MakeFolderFileName(std::string_view folder, std::string_view file,
                               std::string_view extension) {
  return common::AddTrailingBackslash(folder) + std::string(file) + std::string(extension);
}

}  // namespace

CResourceData::~CResourceData() {
  common::SafeRelease(archiveData);
}

std::span<const uint8_t> CResourceData::Bytes() const {
  if (archiveData != nullptr) {
    const uint8_t* data = archiveData->GetData();
    return data == nullptr
               ? std::span<const uint8_t>()
               : std::span<const uint8_t>(data, static_cast<size_t>(archiveData->GetSize()));
  }
  return looseData;
}

std::string MakePolFileName(std::string_view modelName) {
  return MakeModelFileName(modelName, ".pol");
}

std::string MakeOprFileName(std::string_view modelName) {
  return MakeModelFileName(modelName, ".opr");
}

std::string MakeEffectFileName(std::string_view name) {
  return MakeModelFileName(name, ".3de");
}

std::string MakeMotionFileName(std::string_view folder, std::string_view motion) {
  return MakeFolderFileName(folder, motion, ".mot");
}

std::string MakeMotionMaterialFileName(std::string_view folder, std::string_view motion) {
  return MakeFolderFileName(folder, motion, ".mpr");
}

CResourceManager::CResourceManager(IGraph* graph, IDecodeCG* decoder, ISurfaceFactory* factory,
                                   IDebugMode* debugMode)
    : graph_(graph), decoder_(decoder), factory_(factory), debugMode_(debugMode) {}

CResourceManager::~CResourceManager() {
  ClearCache();
  archive_.Close();
  common::SafeRelease(decoder_);
}

bool CResourceManager::Init(std::string_view gameFolder) {
  ClearCache();
  archive_.Close();
  looseFilesEnabled_ = debugMode_ != nullptr && debugMode_->IsDebugMode();
  gameFolder_ = common::AddTrailingBackslash(gameFolder);
  // A missing archive opens empty: then only loose files (debug mode) are found.
  return archive_.Open(gameFolder_ + kArchiveName);
}

bool CResourceManager::LooseFileExists(std::string_view name) {
  return looseFilesEnabled_ && common::FileExists(gameFolder_ + std::string(name));
}

bool CResourceManager::Exists(std::string_view name) {
  return LooseFileExists(name) || archive_.Contains(name);
}

CResourceManager::Place CResourceManager::Locate(std::string_view name) {
  if (LooseFileExists(name)) return Place::kLoose;
  return archive_.Contains(name) ? Place::kArchive : Place::kNowhere;
}

bool CResourceManager::ReadFrom(Place place, std::string_view name, IMemory*& archiveData,
                                std::vector<uint8_t>& looseData) {
  switch (place) {
    case Place::kLoose:
      return common::ReadWholeFile(gameFolder_ + std::string(name), looseData,
                                   [] { return LoadStopped(); });
    case Place::kArchive: {
      IMemory* memory = archive_.Read(name);
      if (memory == nullptr)
        return ReportEngineError(messages::engine3d::kEqxReadFailed,
                                 common::ShownPath(name).c_str());
      common::SafeRelease(archiveData);
      archiveData = memory;
      return true;
    }
    case Place::kNowhere:
      break;
  }
  return true;
}

bool CResourceManager::LoadData(std::string_view name, IMemory*& archiveData,
                                std::vector<uint8_t>& looseData) {
  return ReadFrom(Locate(name), name, archiveData, looseData);
}

bool CResourceManager::LoadData(std::string_view name, CResourceData& out) {
  // Starts empty, so a missing resource is true with empty data.
  common::SafeRelease(out.archiveData);
  out.looseData.clear();
  return LoadData(name, out.archiveData, out.looseData);
}

CPolyDataBase* CResourceManager::LoadPolyData(std::string_view modelName) {
  uint64_t purgesAtStart = 0;
  {
    std::unique_lock<std::mutex> guard(loadLock_);
    // Another thread's load of the same model may be stalled on its file: the end
    // must not wait behind it, so the wait asks for the end now and then.
    while (
        !loadEnded_.wait_for(guard, kEndAskEvery, [&] { return !loading_.contains(modelName); })) {
      if (LoadStopped()) return nullptr;
    }
    if (CPolyDataBase* cached = polyDataCache_.Find(modelName)) return cached;
    loading_.emplace(modelName);
    purgesAtStart = purges_;
  }
  CPolyDataBase* polyData = DecodePolyData(modelName);
  {
    std::lock_guard<std::mutex> guard(loadLock_);
    if (polyData != nullptr && purges_ == purgesAtStart) polyDataCache_.Insert(modelName, polyData);
    loading_.erase(loading_.find(modelName));
  }
  loadEnded_.notify_all();
  return polyData;
}

CPolyDataBase* CResourceManager::DecodePolyData(std::string_view modelName) {
  const std::string polName = MakePolFileName(modelName);
  CResourceData pol;
  if (!LoadData(polName, pol) || pol.Empty()) return nullptr;
  CResourceData opr;  // may be empty: the model has no property text
  if (!LoadData(MakeOprFileName(modelName), opr)) return nullptr;
  if (polyDataMaker_ == nullptr) return nullptr;
  CPolyDataBase* polyData = polyDataMaker_(modelName, textureCache_, &polyDataCache_);
  if (polyData == nullptr) return nullptr;
  if (!polyData->Load({pol.Bytes(), opr.Bytes(), polName, factory_, graph_})) {
    polyData->Release();
    return nullptr;
  }
  return polyData;
}

CMotionDataBase* CResourceManager::LoadMotionData(std::string_view folder,
                                                  std::string_view motionName) {
  CResourceData mot;
  if (!LoadData(MakeMotionFileName(folder, motionName), mot) || mot.Empty()) return nullptr;
  CResourceData mpr;  // may be empty: the motion animates no materials
  if (!LoadData(MakeMotionMaterialFileName(folder, motionName), mpr)) return nullptr;
  if (motionDataMaker_ == nullptr) return nullptr;
  CMotionDataBase* motion = motionDataMaker_();
  if (motion == nullptr) return nullptr;
  if (!motion->LoadFromMemory(mot.Bytes(), mpr.Bytes())) {
    motion->Release();
    return nullptr;
  }
  return motion;
}

CLightParamList* CResourceManager::LoadLightParamList(std::string_view name) {
  CResourceData data;
  if (!LoadData(name, data) || data.Empty()) return nullptr;
  auto* list = new CLightParamList();
  const std::span<const uint8_t> bytes = data.Bytes();
  // A light-parameter file is 172 bytes; what lies past 2 GiB is never read anyway.
  const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
  if (!list->Load(size, bytes.data())) {
    list->Release();
    return nullptr;
  }
  return list;
}

void CResourceManager::ClearCache() {
  {
    std::lock_guard<std::mutex> guard(loadLock_);
    ++purges_;
  }
  polyDataCache_.Purge();
}

ISurface* CResourceManager::CreatePixelSurface(int32_t width, int32_t height) {
  return factory_ == nullptr ? nullptr : factory_->CreatePixelOnly(width, height, 32);
}

}  // namespace harroengine
