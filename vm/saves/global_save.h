// Global and group saves: the script's globals, with every string, struct and
// array they hold, matched to the program by name and type code. CGlobalSaver
// writes a "GD" file, CGlobalLoader reads one back into the running program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/memory/memory_manager.h"
#include "vm/program/script_program.h"
#include "vm/saves/save_compression.h"
#include "vm/saves/save_image.h"

namespace trov3vm {

// The file's fixed numbers.
inline constexpr int32_t kGlobalSaveMagic = 1000;
inline constexpr int32_t kGlobalSaveVersion = 7;
inline constexpr int32_t kGlobalSaveHeaderSize = 56;
inline constexpr int32_t kGlobalSaveHeaderWords = 14;
// A string global holding the empty text.
inline constexpr int32_t kGlobalSaveEmptyString = 0x7FFFFFFF;
// The loader re-allocates arrays of at most this rank.
inline constexpr int32_t kGlobalSaveMaxRank = 4;

struct GlobalSavePageEntry {
  // Saver: the struct record of a struct page (null for entry 0, the globals).
  const StructRecord* structRecord = nullptr;
  // Loader: the struct-definition index read from the file.
  int32_t key = -1;
  std::vector<int32_t> values;
};

struct GlobalSaveGlobalEntry {
  int32_t type = 0;
  int32_t value = 0;
  std::string name;
};

struct GlobalSaveArrayLevel {
  int32_t count = 0;
  int32_t elementType = -1;
  std::vector<int32_t> values;
};

struct GlobalSaveArrayEntry {
  int32_t rank = 0;
  std::vector<int32_t> dimensions;  // innermost first
  std::vector<GlobalSaveArrayLevel> levels;
};

struct GlobalSaveStructDef {
  struct Member {
    int32_t type = 0;
    std::string name;
  };
  std::string name;
  std::vector<Member> members;
};

// The fields both directions share. The tables hold one request's data only.
class CGlobalSaveTables {
 public:
  explicit CGlobalSaveTables(SaveCompression& compression) : compression_(compression) {}

  void ClearTables();

  std::vector<GlobalSavePageEntry> pageTable;
  std::vector<GlobalSaveGlobalEntry> globalTable;
  std::vector<std::string> stringTable;
  std::vector<GlobalSaveArrayEntry> arrayTable;
  std::vector<int32_t> intList;
  std::vector<const StructRecord*> structRecords;  // saver
  std::vector<GlobalSaveStructDef> structDefs;     // loader
  std::string groupName;
  bool groupMode = false;
  std::string fileGroupName;
  int32_t savedCount = 0;
  int32_t loadedCount = 0;

 protected:
  SaveCompression& compression_;
};

class CGlobalSaver : public CGlobalSaveTables {
 public:
  using CGlobalSaveTables::CGlobalSaveTables;

  // Writes the globals (only `groupName`'s in group mode) as a "GD" file at
  // `path`. `count` is 0 first and the number saved on success.
  bool Save(std::string_view path, std::string_view key, int32_t& count,
            const CScriptProgram& program, CMemoryFrameManager& memory);
  // The same without the file: the uncompressed image in `image` (cursor = length).
  bool BuildImage(std::string_view key, const CScriptProgram& program, CMemoryFrameManager& memory,
                  SaveImage& image);

 private:
  bool CollectGlobals(const CScriptProgram& program, CMemoryFrameManager& memory);
  bool SaveValue(int32_t type, VMValue slot, int32_t& saved, int depth);
  bool SaveString(VMValue page, int32_t& saved);
  bool SaveStruct(VMValue page, int32_t& saved, int depth);
  bool SaveArray(VMValue page, int32_t& saved, int depth);
  bool SaveArrayLevel(const VMPage& page, int32_t level, GlobalSaveArrayEntry& entry, int depth);
  void CollectStructDefs();
  bool WriteImage(int32_t globalCount, std::string_view key, SaveImage& image) const;

  CMemoryFrameManager* memory_ = nullptr;
};

class CGlobalLoader : public CGlobalSaveTables {
 public:
  // What a load may allocate for re-made arrays, in slots: a file cannot make
  // the process run out of memory.
  static constexpr int64_t kDefaultSlotBudget = int64_t{1} << 26;

  using CGlobalSaveTables::CGlobalSaveTables;

  // Reads the "GD" file at `path` and restores every global it names whose type
  // still matches. The whole image is checked against the program first: a
  // false answer (a stop for the process's end included) has changed nothing.
  // `count` is 0 first, then the number loaded.
  bool Load(std::string_view key, std::string_view path, int32_t& count,
            const CScriptProgram& program, CMemoryFrameManager& memory);
  // The same from the uncompressed image; `path` names the file in messages.
  bool LoadImage(std::string_view key, std::string_view path, const uint8_t* bytes, size_t size,
                 int32_t& count, const CScriptProgram& program, CMemoryFrameManager& memory);
  // Fills the tables from an uncompressed image. Without `key` the file's key is
  // only read (tools); with one, a different key shows its message and fails.
  bool ParseImage(std::optional<std::string_view> key, std::string_view path, const uint8_t* bytes,
                  size_t size);

  // Read by ParseImage, for tools.
  std::string fileKey;
  int32_t header[kGlobalSaveHeaderWords] = {};
  int64_t slotBudget = kDefaultSlotBudget;
  // Asked now and then while the file is read, parsed and checked: once it answers
  // true the load gives up, false, before anything has changed. Load and LoadImage
  // ask the page memory's host (IPageHost::StopIfEnding); the restore itself is
  // finished.
  std::function<bool()> stop;

 private:
  friend class GlobalLoadValidator;
  // The tables, the image and its strings emptied.
  void Reset();
  bool ReadImage(std::string_view key, std::string_view path);
  // ParseImage over a copy of `bytes`, its strings left in the image.
  bool ParseBytes(std::optional<std::string_view> key, std::string_view path, const uint8_t* bytes,
                  size_t size);
  // ParseImage over an image read whole (cursor 0), which the parse takes apart.
  bool ParseImage(std::optional<std::string_view> key, std::string_view path, SaveImage& image);
  // Whether `stop` answers true; asked once in kStopAskEvery calls of `done`.
  bool Stopped(size_t done) const;
  bool Apply(const CScriptProgram& program, CMemoryFrameManager& memory);
  bool RestoreValue(int32_t type, VMValue& slot, int32_t saved, int depth);
  bool RestoreString(VMValue slot, int32_t saved);
  bool RestoreStruct(VMValue slot, int32_t saved, int depth);
  bool WriteArray(VMValue slot, int32_t saved, int depth);
  bool RestoreArrayLevels(VMPage& page, int32_t level, const GlobalSaveArrayEntry& entry,
                          size_t& nextLevel, int depth);

  CMemoryFrameManager* memory_ = nullptr;
  const CScriptProgram* program_ = nullptr;
  // The image parsed, kept until its values are restored: the strings are read
  // where they lie, so a long value is copied once, into its page, not twice.
  SaveImage image_;
  std::vector<std::string_view> strings_;
};

// The saved element type of an array type code: 14->10, 15->11, 16->12, 17->13,
// 30->27, 50->47, 66->63; -1 for every other code.
int32_t GlobalSaveElementType(int32_t arrayType);

// Whether a variable's declared array rank rules out a saved array of `savedRank`:
// a program that changed an array's rank keeps it, as for a changed type code.
bool GlobalSaveRankDiffers(const VariableRecord& variable, int32_t savedRank);

}  // namespace trov3vm
