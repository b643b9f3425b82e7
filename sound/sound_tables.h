// The two tables beside the sound archives: per data number, the loop count,
// the sound group and the data volume of sound effects (.wai, read with the KZ2
// loader) and of music, with its loop points (.bgi, read with the KZT text
// loader). A table that is missing or fails to load stays empty, and every
// lookup then answers its default.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/interface.h"
#include "formats/archive/qrd.h"
#include "formats/table/kzt_loader.h"

namespace pirra {

class CWAIInfo {
 public:
  virtual ~CWAIInfo() = default;
  int32_t loopCount = 1;  // 0: endless
  int32_t secondColumn = 0;
  int32_t group = -1;  // -1: the manager's default group
  int32_t volume = 100;
};

class CBGIInfo {
 public:
  virtual ~CBGIInfo() = default;
  int32_t loopCount = 1;
  int32_t loopStart = 0;  // sample frames
  int32_t loopEnd = 0;
  int32_t group = -1;
  int32_t volume = 100;
};

// Rows keyed by data number (the loader's row index), in order.
template <class Row>
class CSoundTable : public common::CRefCounted<IInterface> {
 public:
  CSoundTable() = default;
  const Row* Find(int32_t n) const {
    const auto it = rows_.find(n);
    return it == rows_.end() ? nullptr : it->second.get();
  }
  void Store(int32_t n, std::unique_ptr<Row> row) { rows_[n] = std::move(row); }
  size_t RowCount() const { return rows_.size(); }

 private:
  std::map<int32_t, std::unique_ptr<Row>> rows_;
};

class CPLOVWAI final : public CSoundTable<CWAIInfo> {};
class CPLOVBGI final : public CSoundTable<CBGIInfo> {};

// Fill the table from the file; false (table untouched) when the file cannot be
// loaded, its version is above 1 or (.wai) it has other than 3 or 4 columns.
bool LoadWAITable(CPLOVWAI* table, const char* path, IKZTLoader* kz2Loader);
bool LoadBGITable(IKZTLoader* textLoader, CPLOVBGI* table, const char* path);

// The table file of an archive kind: volume 0's path with its extension
// replaced by `extension` (".wai", ".bgi"); appended when the path has none.
// Empty when the archive has no volume 0.
std::string SoundTablePath(ILinkFile* archive, const char* extension);

// New tables (count 1 each, the caller's), filled from the archives' table
// files when they have a volume path; false, nothing made, when either archive
// is missing. The reads' results do not matter.
bool LoadSoundTables(ILinkFile* soundArchive, ILinkFile* musicArchive, IKZTLoader* kz2Loader,
                     IKZTLoader* textLoader, CPLOVWAI** wai, CPLOVBGI** bgi);

template <class Row>
bool TableHasRow(const CSoundTable<Row>* table, int32_t n) {
  return table != nullptr && table->Find(n) != nullptr;
}
template <class Row>
int32_t GetTableLoopCount(const CSoundTable<Row>* table, int32_t n) {
  const Row* row = table != nullptr ? table->Find(n) : nullptr;
  return row != nullptr ? row->loopCount : 1;
}

int32_t GetBGILoopStart(const CPLOVBGI* table, int32_t n);
int32_t GetBGILoopEnd(const CPLOVBGI* table, int32_t n);
int32_t GetBGIVolume(const CPLOVBGI* table, int32_t n);
int32_t GetWAIGroup(const CPLOVWAI* table, int32_t n);
int32_t GetWAIVolume(const CPLOVWAI* table, int32_t n);

}  // namespace pirra
