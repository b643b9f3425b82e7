// The definition-file interface: one load (a binary "EXTF" file, a folder or file of
// definition texts, or text in memory) into a definition store, then typed queries
// by integer handle. Handles are the store's: 0 and anything outside 1 to the node
// count name no node, and every query then answers its failure value (0, 0.0,
// false, -1 for the key lookups, an out text left untouched). A null IString
// argument does the same. Typed getters do not say whether they failed: callers ask
// the matching Exists slot first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/interface.h"
#include "common/string_wrapper.h"
#include "formats/definition/ex_store.h"

// ORDER: the slot order is the interface (slots 0 and 1 are IInterface's); the
// queries follow the loads in the order of ex_file_queries.inc.
class IEXFile : public IInterface {
 public:
  virtual bool LoadBinaryFile(const char* path) = 0;                // 2
  virtual bool LoadTextFolder(const char* folder) = 0;              // 3
  virtual bool LoadTextFile(const char* path) = 0;                  // 4
  virtual bool LoadTextMemory(const void* data, int32_t size) = 0;  // 5
  virtual bool Reload() = 0;                                        // 6

#define ZORNA_EX_QUERY(result, name, parameters) virtual result name parameters = 0;
#include "formats/definition/ex_file_queries.inc"
#undef ZORNA_EX_QUERY

 protected:
  ~IEXFile() = default;
};

namespace exfile {

// One store filled by one load. Every load clears the store first and records its
// source, so Reload repeats it; a failed load keeps what it read and its path.
// Load failures show their message box and answer false.
class CEXFile final : public common::CRefCounted<IEXFile> {
 public:
  CEXFile() = default;

  // A path that names no file (nothing there, or a folder) loads nothing: true.
  bool LoadBinaryFile(const char* path) override;
  bool LoadTextFolder(const char* folder) override;
  bool LoadTextFile(const char* path) override;
  bool LoadTextMemory(const void* data, int32_t size) override;
  // Repeats the last load by path; true without one (never loaded, or from memory).
  bool Reload() override;

#define ZORNA_EX_QUERY(result, name, parameters) result name parameters override;
#include "formats/definition/ex_file_queries.inc"
#undef ZORNA_EX_QUERY

  const CEXStore& Store() const {
    return store_;
  }

 private:
  ~CEXFile() override = default;

  // Clears the store and makes `path` the one recorded source of its kind.
  void StartLoad(std::string* source, const char* path);
  // A folder or file of texts through `parse`, its failure shown with the load log.
  bool LoadText(std::string* source, const char* path,
                bool (CEXStore::*parse)(std::string_view, std::string*,
                                        const std::function<bool()>&));
  // The cell answers of one addressing; `at` is null when an argument was.
  int32_t CellHandle(int32_t h, const CEXCellAddress* at) const;
  int32_t CellType(int32_t h, const CEXCellAddress* at) const;
  bool CellExists(int32_t h, const CEXCellAddress* at) const;
  int32_t CellInt(int32_t h, const CEXCellAddress* at) const;
  float CellFloat(int32_t h, const CEXCellAddress* at) const;
  void CellString(int32_t h, const CEXCellAddress* at, IString* out) const;
  int32_t NameCount(IString* path, bool withValues) const;
  bool NameAt(IString* path, int32_t index, bool withValues, IString* out) const;

  CEXStore store_;
  std::string binaryFilePath_;
  std::string textFolderPath_;
  std::string textFilePath_;
};

}  // namespace exfile
