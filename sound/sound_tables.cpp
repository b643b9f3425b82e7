#include "sound/sound_tables.h"

#include "common/path.h"

namespace pirra {

namespace {

// Holds the loader for the load and releases it on every way out.
class LoaderHold {
 public:
  explicit LoaderHold(IKZTLoader* loader) : loader_(loader) { loader_->AddRef(); }
  ~LoaderHold() { loader_->Release(); }
  LoaderHold(const LoaderHold&) = delete;
  LoaderHold& operator=(const LoaderHold&) = delete;

 private:
  IKZTLoader* loader_;
};

}  // namespace

bool LoadWAITable(CPLOVWAI* table, const char* path, IKZTLoader* kz2Loader) {
  if (table == nullptr || path == nullptr || kz2Loader == nullptr) return false;
  LoaderHold hold(kz2Loader);
  if (!kz2Loader->Load(path)) return false;
  const int32_t columns = kz2Loader->GetNumofDWORD();
  if (kz2Loader->GetVersion() > 1 || (columns != 3 && columns != 4)) return false;
  const int32_t rows = kz2Loader->GetNumofLink();
  for (int32_t i = 0; i < rows; ++i) {
    auto row = std::make_unique<CWAIInfo>();
    row->loopCount = kz2Loader->GetDWORD(i, 0);
    row->secondColumn = kz2Loader->GetDWORD(i, 1);
    row->group = kz2Loader->GetDWORD(i, 2);
    const int32_t volume = columns == 3 ? 100 : kz2Loader->GetDWORD(i, 3);
    row->volume = volume < 1 ? 100 : volume;
    table->Store(i, std::move(row));
  }
  return true;
}

bool LoadBGITable(IKZTLoader* textLoader, CPLOVBGI* table, const char* path) {
  if (table == nullptr || path == nullptr || textLoader == nullptr) return false;
  LoaderHold hold(textLoader);
  if (!textLoader->Load(path) || textLoader->GetVersion() > 1) return false;
  const int32_t rows = textLoader->GetNumofLink();
  for (int32_t i = 0; i < rows; ++i) {
    auto row = std::make_unique<CBGIInfo>();
    row->loopCount = textLoader->GetDWORD(i, 0);
    row->loopStart = textLoader->GetDWORD(i, 1);
    row->loopEnd = textLoader->GetDWORD(i, 2);
    const int32_t group = textLoader->GetDWORD(i, 3);
    row->group = group > 0 ? 1 : group;  // music knows no group above the BGM group
    const int32_t volume = textLoader->GetDWORD(i, 4);
    row->volume = volume <= 0 ? 100 : volume;
    table->Store(i, std::move(row));
  }
  return true;
}

std::string SoundTablePath(ILinkFile* archive, const char* extension) {
  const char* volume = archive != nullptr ? archive->GetVolumePath(0) : nullptr;
  if (volume == nullptr || *volume == '\0') return {};
  return common::RemoveExtension(volume) + extension;
}

bool LoadSoundTables(ILinkFile* soundArchive, ILinkFile* musicArchive, IKZTLoader* kz2Loader,
                     IKZTLoader* textLoader, CPLOVWAI** wai, CPLOVBGI** bgi) {
  if (soundArchive == nullptr || musicArchive == nullptr || wai == nullptr || bgi == nullptr) {
    return false;
  }
  *wai = new CPLOVWAI();
  const std::string waiPath = SoundTablePath(soundArchive, ".wai");
  if (!waiPath.empty()) LoadWAITable(*wai, waiPath.c_str(), kz2Loader);
  *bgi = new CPLOVBGI();
  const std::string bgiPath = SoundTablePath(musicArchive, ".bgi");
  if (!bgiPath.empty()) LoadBGITable(textLoader, *bgi, bgiPath.c_str());
  return true;
}

int32_t GetBGILoopStart(const CPLOVBGI* table, int32_t n) {
  const CBGIInfo* row = table != nullptr ? table->Find(n) : nullptr;
  return row != nullptr ? row->loopStart : 0;
}

int32_t GetBGILoopEnd(const CPLOVBGI* table, int32_t n) {
  const CBGIInfo* row = table != nullptr ? table->Find(n) : nullptr;
  return row != nullptr ? row->loopEnd : 0;
}

int32_t GetBGIVolume(const CPLOVBGI* table, int32_t n) {
  const CBGIInfo* row = table != nullptr ? table->Find(n) : nullptr;
  return row != nullptr ? row->volume : 100;
}

int32_t GetWAIGroup(const CPLOVWAI* table, int32_t n) {
  const CWAIInfo* row = table != nullptr ? table->Find(n) : nullptr;
  return row != nullptr ? row->group : -1;
}

int32_t GetWAIVolume(const CPLOVWAI* table, int32_t n) {
  const CWAIInfo* row = table != nullptr ? table->Find(n) : nullptr;
  return row != nullptr ? row->volume : 100;
}

}  // namespace pirra
