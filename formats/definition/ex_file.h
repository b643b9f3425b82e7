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

// ORDER: the slot order is the interface (slots 0 and 1 are IInterface's); the four
// cell families of getters (27 to 46) follow the two key lookups.
class IEXFile : public IInterface {
 public:
  virtual bool LoadBinaryFile(const char* path) = 0;                // 2
  virtual bool LoadTextFolder(const char* folder) = 0;              // 3
  virtual bool LoadTextFile(const char* path) = 0;                  // 4
  virtual bool LoadTextMemory(const void* data, int32_t size) = 0;  // 5
  virtual bool Reload() = 0;                                        // 6

  virtual int32_t Handle(IString* name) = 0;                                           // 7
  virtual int32_t AHandle(int32_t h, int32_t index) = 0;                               // 8
  virtual int32_t A2Handle(int32_t h, int32_t row, int32_t column) = 0;                // 9
  virtual int32_t IA2Handle(int32_t h, int32_t key, IString* column) = 0;              // 10
  virtual int32_t SA2Handle(int32_t h, IString* key, IString* column) = 0;             // 11
  virtual int32_t RA2Handle(int32_t h, int32_t row, IString* column) = 0;              // 12
  virtual int32_t Row(int32_t h) = 0;                                                  // 13
  virtual int32_t Col(int32_t h) = 0;                                                  // 14
  virtual int32_t Type(int32_t h) = 0;                                                 // 15
  virtual int32_t AType(int32_t h, int32_t index) = 0;                                 // 16
  virtual int32_t A2Type(int32_t h, int32_t row, int32_t column) = 0;                  // 17
  virtual int32_t IA2Type(int32_t h, int32_t key, IString* column) = 0;                // 18
  virtual int32_t SA2Type(int32_t h, IString* key, IString* column) = 0;               // 19
  virtual int32_t RA2Type(int32_t h, int32_t row, IString* column) = 0;                // 20
  virtual bool Exists(int32_t h) = 0;                                                  // 21
  virtual bool AExists(int32_t h, int32_t index) = 0;                                  // 22
  virtual bool A2Exists(int32_t h, int32_t row, int32_t column) = 0;                   // 23
  virtual bool IA2Exists(int32_t h, int32_t key, IString* column) = 0;                 // 24
  virtual bool SA2Exists(int32_t h, IString* key, IString* column) = 0;                // 25
  virtual bool RA2Exists(int32_t h, int32_t row, IString* column) = 0;                 // 26
  virtual int32_t Int(int32_t h) = 0;                                                  // 27
  virtual float Float(int32_t h) = 0;                                                  // 28
  virtual void String(int32_t h, IString* out) = 0;                                    // 29
  virtual int32_t AInt(int32_t h, int32_t index) = 0;                                  // 30
  virtual float AFloat(int32_t h, int32_t index) = 0;                                  // 31
  virtual void AString(int32_t h, int32_t index, IString* out) = 0;                    // 32
  virtual int32_t GetRowAtIntKey(int32_t h, int32_t key) = 0;                          // 33
  virtual int32_t GetRowAtStringKey(int32_t h, IString* key) = 0;                      // 34
  virtual int32_t A2Int(int32_t h, int32_t row, int32_t column) = 0;                   // 35
  virtual float A2Float(int32_t h, int32_t row, int32_t column) = 0;                   // 36
  virtual void A2String(int32_t h, int32_t row, int32_t column, IString* out) = 0;     // 37
  virtual int32_t IA2Int(int32_t h, int32_t key, IString* column) = 0;                 // 38
  virtual float IA2Float(int32_t h, int32_t key, IString* column) = 0;                 // 39
  virtual void IA2String(int32_t h, int32_t key, IString* column, IString* out) = 0;   // 40
  virtual int32_t SA2Int(int32_t h, IString* key, IString* column) = 0;                // 41
  virtual float SA2Float(int32_t h, IString* key, IString* column) = 0;                // 42
  virtual void SA2String(int32_t h, IString* key, IString* column, IString* out) = 0;  // 43
  virtual int32_t RA2Int(int32_t h, int32_t row, IString* column) = 0;                 // 44
  virtual float RA2Float(int32_t h, int32_t row, IString* column) = 0;                 // 45
  virtual void RA2String(int32_t h, int32_t row, IString* column, IString* out) = 0;   // 46
  // Children of the tree node at the dotted path: those without a value (Node) or
  // with one (EX), by their own names. 0 / false when the path is not found.
  virtual int32_t GetNodeNameCount(IString* path) = 0;                       // 47
  virtual int32_t GetEXNameCount(IString* path) = 0;                         // 48
  virtual bool GetNodeName(IString* path, int32_t index, IString* out) = 0;  // 49
  virtual bool GetEXName(IString* path, int32_t index, IString* out) = 0;    // 50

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

  int32_t Handle(IString* name) override;
  int32_t AHandle(int32_t h, int32_t index) override;
  int32_t A2Handle(int32_t h, int32_t row, int32_t column) override;
  int32_t IA2Handle(int32_t h, int32_t key, IString* column) override;
  int32_t SA2Handle(int32_t h, IString* key, IString* column) override;
  int32_t RA2Handle(int32_t h, int32_t row, IString* column) override;
  int32_t Row(int32_t h) override;
  int32_t Col(int32_t h) override;
  int32_t Type(int32_t h) override;
  int32_t AType(int32_t h, int32_t index) override;
  int32_t A2Type(int32_t h, int32_t row, int32_t column) override;
  int32_t IA2Type(int32_t h, int32_t key, IString* column) override;
  int32_t SA2Type(int32_t h, IString* key, IString* column) override;
  int32_t RA2Type(int32_t h, int32_t row, IString* column) override;
  bool Exists(int32_t h) override;
  bool AExists(int32_t h, int32_t index) override;
  bool A2Exists(int32_t h, int32_t row, int32_t column) override;
  bool IA2Exists(int32_t h, int32_t key, IString* column) override;
  bool SA2Exists(int32_t h, IString* key, IString* column) override;
  bool RA2Exists(int32_t h, int32_t row, IString* column) override;
  int32_t Int(int32_t h) override;
  float Float(int32_t h) override;
  void String(int32_t h, IString* out) override;
  int32_t AInt(int32_t h, int32_t index) override;
  float AFloat(int32_t h, int32_t index) override;
  void AString(int32_t h, int32_t index, IString* out) override;
  int32_t GetRowAtIntKey(int32_t h, int32_t key) override;
  int32_t GetRowAtStringKey(int32_t h, IString* key) override;
  int32_t A2Int(int32_t h, int32_t row, int32_t column) override;
  float A2Float(int32_t h, int32_t row, int32_t column) override;
  void A2String(int32_t h, int32_t row, int32_t column, IString* out) override;
  int32_t IA2Int(int32_t h, int32_t key, IString* column) override;
  float IA2Float(int32_t h, int32_t key, IString* column) override;
  void IA2String(int32_t h, int32_t key, IString* column, IString* out) override;
  int32_t SA2Int(int32_t h, IString* key, IString* column) override;
  float SA2Float(int32_t h, IString* key, IString* column) override;
  void SA2String(int32_t h, IString* key, IString* column, IString* out) override;
  int32_t RA2Int(int32_t h, int32_t row, IString* column) override;
  float RA2Float(int32_t h, int32_t row, IString* column) override;
  void RA2String(int32_t h, int32_t row, IString* column, IString* out) override;
  int32_t GetNodeNameCount(IString* path) override;
  int32_t GetEXNameCount(IString* path) override;
  bool GetNodeName(IString* path, int32_t index, IString* out) override;
  bool GetEXName(IString* path, int32_t index, IString* out) override;

  const CEXStore& Store() const { return store_; }

 private:
  ~CEXFile() override = default;

  // Clears the store and makes `path` the one recorded source of its kind.
  void StartLoad(std::string* source, const char* path);
  // A folder or file of texts through `parse`, its failure shown with the load log.
  bool LoadText(std::string* source, const char* path,
                bool (CEXStore::*parse)(std::string_view, std::string*));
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
