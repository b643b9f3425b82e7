#include "formats/cg/cg_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "formats/message_texts.h"
#include "platform/end_signal.h"

namespace cgmanager {

namespace {

using namespace messages::formats;

// Relative names start at the game folder.
constexpr const char kCGFolder[] = "CG";
constexpr const char kMaskFolder[] = "CG\\SP";
// ORDER: a loose bmp wins over a jpg, a jpg over a png.
constexpr const char* const kLooseExtensions[] = {"bmp", "jpg", "png"};

CCGManager* g_manager = nullptr;

// A file is read this much at a time, looking whether the game is ending in between.
constexpr uint32_t kReadPiece = uint32_t{1} << 20;

// The file's bytes decoded; null for a missing, empty or undecodable file, or once the
// game is ending (a picture of a hundred megabytes reads for a second or more).
ICGSurface* DecodeWholeFile(IDecodeCG* decoder, const std::string& path) {
  common::CBinaryFile file;
  if (decoder == nullptr || !file.Open(path) || file.size == 0 || file.size > INT32_MAX)
    return nullptr;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[file.size]);
  bool read = bytes != nullptr;
  for (uint32_t at = 0; read && at < file.size; at += kReadPiece) {
    read = !platform::Ending() && file.Read(bytes.get() + at, std::min(kReadPiece, file.size - at));
  }
  file.Close();
  if (!read) return nullptr;
  return decoder->Decode(bytes.get(), static_cast<int32_t>(file.size));
}

void FillNames(const char* folder, std::set<std::string>& names) {
  std::vector<std::string> files;
  common::ListFiles(folder, files);
  for (const auto& file : files) names.insert(common::ToLowerSJIS(file));
}

}  // namespace

// --- CCGCache ---

CCGCache::~CCGCache() {
  for (auto& entry : entries_) entry.second->Release();
}

int64_t CCGCache::SizeOf(ISurface* surface) {
  return (static_cast<int64_t>(surface->GetSecondPlanePitch()) + surface->GetPitch()) *
         surface->GetHeight();
}

ISurface* CCGCache::FindCG(const std::string& name) {
  const auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  ISurface* surface = found->second->second;
  surface->AddRef();
  return surface;
}

void CCGCache::AddCG(const std::string& name, ISurface* surface) {
  if (surface == nullptr) return;
  if (byName_.count(name) != 0) {
    common::ShowMessageBox("%s", kAlreadyCached);
    return;
  }
  surface->AddRef();
  entries_.emplace_front(name, surface);
  byName_[name] = entries_.begin();
  total_ += SizeOf(surface);
  while (total_ > budget_ && entries_.size() > 1) {
    Entry& last = entries_.back();
    total_ -= SizeOf(last.second);
    last.second->Release();
    byName_.erase(last.first);
    entries_.pop_back();
  }
}

std::vector<std::string> CCGCache::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.first);
  return names;
}

// --- CCGManager ---

CCGManager::~CCGManager() {
  common::SafeRelease(cache_);
  common::SafeRelease(decoder_);
  common::SafeRelease(uzoFactory_);
  common::SafeRelease(graph_);
  common::SafeRelease(factory_);
}

int32_t CCGManager::Release() {
  const int32_t left = --refCount_;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return left;
}

bool CCGManager::Init(IMainSystem* mainSystem, IInterface* graph, ISurfaceFactory* lockedFactory) {
  if (mainSystem == nullptr) return false;
  IDecodeCG* decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  auto* ini =
      static_cast<startup::ITrov0Ini2*>(mainSystem->QueryInterface(&common::kTrov0Ini2Guid));
  IUZOFactory* uzoFactory = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid);
  if (decoder == nullptr || graph == nullptr || lockedFactory == nullptr || ini == nullptr ||
      uzoFactory == nullptr) {
    common::SafeRelease(decoder);
    return false;
  }
  // Init runs once per manager; a repeated call rebinds rather than leaking.
  common::SafeRelease(decoder_);
  common::SafeRelease(uzoFactory_);
  common::SafeRelease(graph_);
  common::SafeRelease(factory_);
  common::SafeRelease(cache_);
  decoder_ = decoder;

  auto* debug = static_cast<IDebugMode*>(mainSystem->QueryInterface(&common::kDebugModeGuid));
  debugMode_ = debug != nullptr && debug->IsDebugMode();

  lockedFactory->AddRef();
  factory_ = lockedFactory;
  graph->AddRef();
  graph_ = graph;
  uzoFactory->AddRef();
  uzoFactory_ = uzoFactory;

  const std::string archive = MakeArchiveName(ini->CodeName());
  // A table given up for the game's end is no damage to tell of.
  if (common::FileExists(archive) && !uzoFactory_->Load(uzofactory::kCGSlot, archive.c_str()) &&
      !platform::Ending()) {
    common::ShowMessageBox(kArchiveFailed, common::ShownPath(archive).c_str());
  }

  cache_ = new (std::nothrow) CCGCache(budget_);
  if (cache_ == nullptr) return false;

  indexEnabled_ = debugMode_;
  cgNames_.clear();
  maskNames_.clear();
  if (indexEnabled_) {
    FillNames(kCGFolder, cgNames_);
    FillNames(kMaskFolder, maskNames_);
  }
  return true;
}

IUZOFile* CCGManager::Archive() const {
  return uzoFactory_ != nullptr ? uzoFactory_->Get(uzofactory::kCGSlot) : nullptr;
}

ISurface* CCGManager::GetCG(const char* name) {
  if (cache_ == nullptr || name == nullptr) return nullptr;
  const std::string key = name;
  if (ISurface* hit = cache_->FindCG(key)) return hit;
  ISurface* surface = LoadLoose(name);
  if (surface == nullptr) surface = LoadFromArchive(name);
  if (surface != nullptr) cache_->AddCG(key, surface);
  return surface;
}

ISurface* CCGManager::LoadFromArchive(const char* name) {
  IUZOFile* archive = Archive();
  if (decoder_ == nullptr || archive == nullptr || !archive->Exists(name)) return nullptr;
  IMemory* memory = archive->LoadData(name);
  if (memory == nullptr) return nullptr;
  ICGSurface* surface =
      memory->GetSize() > 0 ? decoder_->Decode(memory->GetData(), memory->GetSize()) : nullptr;
  memory->Release();
  return surface;
}

ISurface* CCGManager::LoadLoose(const char* name) {
  if (!indexEnabled_ || name == nullptr) return nullptr;
  std::string file;
  for (const char* extension : kLooseExtensions) {
    std::string candidate = common::ToLowerSJIS(std::string(name) + "." + extension);
    if (cgNames_.count(candidate) != 0) {
      file = std::move(candidate);
      break;
    }
  }
  if (file.empty()) return nullptr;
  const std::string maskFile = common::ToLowerSJIS(name) + ".bmp";
  const bool hasMask = maskNames_.count(maskFile) != 0;

  ISurface* picture = DecodeWholeFile(decoder_, std::string(kCGFolder) + "\\" + file);
  if (picture == nullptr || !hasMask) return picture;
  ISurface* mask = DecodeWholeFile(decoder_, std::string(kMaskFolder) + "\\" + maskFile);
  if (mask == nullptr) {
    picture->Release();
    return nullptr;
  }
  ISurface* merged = MergeMask(picture, mask);
  picture->Release();
  mask->Release();
  return merged;
}

ISurface* CCGManager::MergeMask(ISurface* picture, ISurface* mask) {
  const int32_t width = picture->GetWidth();
  const int32_t height = picture->GetHeight();
  // A mask of another shape gives no picture rather than the unmasked one.
  if (picture->GetBitsPerPixel() != 32 || mask->GetBitsPerPixel() != 32 || !picture->HasPixel() ||
      !mask->HasAlpha() || mask->GetWidth() != width || mask->GetHeight() != height ||
      factory_ == nullptr) {
    return nullptr;
  }
  ISurface* merged = factory_->CreateWithAlpha(width, height, 32);
  if (merged == nullptr) return nullptr;
  if (merged->GetWidth() != width || merged->GetHeight() != height ||
      merged->GetBitsPerPixel() != 32) {
    merged->Release();
    return nullptr;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = picture->GetPixelAddress(0, y);
    const uint8_t* alpha = mask->GetPixelAddress(0, y);
    uint8_t* to = merged->GetPixelAddress(0, y);
    for (int32_t x = 0; x < width; ++x, from += 4, alpha += 4, to += 4) {
      std::memcpy(to, from, 3);
      to[3] = alpha[3];
    }
  }
  return merged;
}

ICGSurface* CCGManager::DecodeFile(const char* path) {
  if (decoder_ == nullptr || path == nullptr) return nullptr;
  return DecodeWholeFile(decoder_, path);
}

bool CCGManager::Exists(const char* name) {
  if (name == nullptr) return false;
  IUZOFile* archive = Archive();
  if (archive != nullptr && archive->Exists(name)) return true;
  if (!debugMode_) return false;
  for (const char* extension : kLooseExtensions) {
    if (cgNames_.count(common::ToLowerSJIS(std::string(name) + "." + extension)) != 0) return true;
  }
  return false;
}

IMemory* CCGManager::OpenArchiveEntry(const char* name) {
  IUZOFile* archive = Archive();
  if (archive == nullptr || name == nullptr || !archive->Exists(name)) return nullptr;
  return archive->LoadData(name);
}

int32_t CCGManager::GetArchiveFormat(const char* name) {
  if (decoder_ == nullptr) return 0;
  IMemory* memory = OpenArchiveEntry(name);
  if (memory == nullptr) return -1;
  const int32_t format = decoder_->GetFormat(memory->GetData(), memory->GetSize());
  memory->Release();
  return format;
}

std::string MakeArchiveName(const char* codeName) {
  return common::RemoveExtension(codeName != nullptr ? codeName : "") + "CG.uzo";
}

bool CreateCGManager() {
  DestroyCGManager();
  g_manager = new (std::nothrow) CCGManager();
  return g_manager != nullptr;
}

void DestroyCGManager() {
  CCGManager* manager = g_manager;
  g_manager = nullptr;
  if (manager != nullptr) manager->Release();
}

CCGManager* GetCGManager() {
  return g_manager;
}

}  // namespace cgmanager
