#include "vm/saves/global_save.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <new>

#include "common/messages.h"
#include "common/path.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

constexpr char kWriteArrayError[] = "WriteArray error";

// Structs hold structs only by value and arrays have a rank, so real data is
// shallow; the cap stops a damaged page graph or file from recursing forever.
constexpr int kMaxDepth = 256;

// Entries and values read or checked between two asks of a load's stop.
constexpr size_t kStopAskEvery = 4096;

bool IsSavedArrayType(int32_t type) {
  switch (type) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
    case VT_ARRAY_DELEGATE:
      return true;
    default:
      return false;
  }
}

bool IsPlainValue(int32_t type) {
  return type == VT_INT || type == VT_FLOAT || type == VT_BOOL;
}

// Types whose value is not kept: saved as 0 or -1, left alone by a load.
bool IsDroppedValue(int32_t type) {
  return type == VT_VOID || type == VT_FUNCTYPE || type == VT_DELEGATE || IsReferenceType(type);
}

// Slots of the pages AllocArray makes for `rank` levels of `dimensions`: what a
// re-allocation costs before anything is made.
int64_t SlotsToAllocate(const std::vector<int32_t>& dimensions, int32_t rank, int64_t limit) {
  int64_t pages = 1;
  int64_t slots = 0;
  for (int32_t k = rank - 1; k >= 0; --k) {
    const int32_t n = dimensions[static_cast<size_t>(k)];
    if (n <= 0) break;
    pages *= n;
    slots += pages;
    if (slots > limit) return limit + 1;
  }
  return slots;
}

}  // namespace

int32_t GlobalSaveElementType(int32_t arrayType) {
  switch (arrayType) {
    case VT_ARRAY_INT:
      return VT_INT;
    case VT_ARRAY_FLOAT:
      return VT_FLOAT;
    case VT_ARRAY_STRING:
      return VT_STRING;
    case VT_ARRAY_STRUCT:
      return VT_STRUCT;
    case VT_ARRAY_FUNCTYPE:
      return VT_FUNCTYPE;
    case VT_ARRAY_BOOL:
      return VT_BOOL;
    case VT_ARRAY_DELEGATE:
      return VT_DELEGATE;
    default:
      return -1;
  }
}

bool GlobalSaveRankDiffers(const VariableRecord& variable, int32_t savedRank) {
  return IsSavedArrayType(variable.type) && variable.arrayRank > 0 && savedRank >= 1 &&
         savedRank != variable.arrayRank;
}

void CGlobalSaveTables::ClearTables() {
  pageTable.clear();
  globalTable.clear();
  stringTable.clear();
  arrayTable.clear();
  intList.clear();
  structRecords.clear();
  structDefs.clear();
}

// ---- Saver ----

bool CGlobalSaver::Save(std::string_view path, std::string_view key, int32_t& count,
                        const CScriptProgram& program, CMemoryFrameManager& memory) {
  count = 0;
  SaveImage image;
  if (!BuildImage(key, program, memory, image)) return false;
  const bool written = compression_.WriteFile(path, image.buffer.data, image.cursor);
  if (!written) return false;
  count = savedCount;
  return true;
}

bool CGlobalSaver::BuildImage(std::string_view key, const CScriptProgram& program,
                              CMemoryFrameManager& memory, SaveImage& image) {
  image.Free();
  bool ok = false;
  try {
    ok = CollectGlobals(program, memory);
    if (ok) {
      CollectStructDefs();
      ok = WriteImage(static_cast<int32_t>(program.globals.size()), key, image);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  const int32_t saved = savedCount;
  ClearTables();
  savedCount = saved;
  memory_ = nullptr;
  return ok;
}

bool CGlobalSaver::CollectGlobals(const CScriptProgram& program, CMemoryFrameManager& memory) {
  savedCount = 0;
  ClearTables();
  memory_ = &memory;
  const VMPage* globals = memory.GetPageOfKind(memory.GlobalPage(), kGlobalPage);
  if (globals == nullptr) return false;
  // An empty or undeclared group name matches no global.
  const int32_t group = groupMode ? program.FindGroup(groupName) : -1;
  globalTable.reserve(program.globals.size() + 1);
  pageTable.emplace_back();
  for (size_t i = 0; i < program.globals.size(); ++i) {
    const GlobalRecord& global = program.globals[i];
    if (groupMode && (global.groupIndex == -1 || global.groupIndex != group)) continue;
    VMValue slot = 0;
    if (!globals->GetSlot(static_cast<uint32_t>(i), slot)) return false;
    int32_t saved = 0;
    if (!SaveValue(global.type, slot, saved, 0)) return false;
    pageTable[0].values.push_back(static_cast<int32_t>(globalTable.size()));
    globalTable.push_back({global.type, saved, global.name});
    ++savedCount;
  }
  return true;
}

bool CGlobalSaver::SaveValue(int32_t type, VMValue slot, int32_t& saved, int depth) {
  if (depth > kMaxDepth) return false;
  if (IsPlainValue(type)) {
    saved = slot;
    return true;
  }
  if (type == VT_VOID || type == VT_FUNCTYPE || type == VT_DELEGATE) {
    saved = 0;
    return true;
  }
  if (IsReferenceType(type)) {
    saved = -1;
    return true;
  }
  if (type == VT_STRING) return SaveString(slot, saved);
  if (type == VT_STRUCT) return SaveStruct(slot, saved, depth);
  if (IsSavedArrayType(type)) return SaveArray(slot, saved, depth);
  return false;
}

bool CGlobalSaver::SaveString(VMValue page, int32_t& saved) {
  saved = -1;
  if (page < 0) return true;
  const VMPage* text = memory_->GetPageOfKind(page, kStringPage);
  if (text == nullptr || text->data.size == 0 || text->data.data == nullptr) return false;
  std::string value = text->GetString();
  if (value.empty()) {
    saved = kGlobalSaveEmptyString;
    return true;
  }
  saved = static_cast<int32_t>(stringTable.size());
  stringTable.push_back(std::move(value));
  return true;
}

bool CGlobalSaver::SaveStruct(VMValue page, int32_t& saved, int depth) {
  saved = -1;
  if (page < 0) return true;
  const VMPage* object = memory_->GetPageOfKind(page, kStructPage);
  const StructRecord* record = object != nullptr ? object->GetStructRecord() : nullptr;
  if (record == nullptr) return false;
  GlobalSavePageEntry entry;
  entry.structRecord = record;
  for (size_t m = 0; m < record->members.size(); ++m) {
    VMValue slot = 0;
    if (!object->GetSlot(static_cast<uint32_t>(m), slot)) return false;
    int32_t value = 0;
    if (!SaveValue(record->members[m].type, slot, value, depth + 1)) return false;
    entry.values.push_back(static_cast<int32_t>(intList.size()));
    intList.push_back(value);
  }
  // Nested structs were added above, so they come before their holder.
  saved = static_cast<int32_t>(pageTable.size());
  pageTable.push_back(std::move(entry));
  return true;
}

bool CGlobalSaver::SaveArray(VMValue page, int32_t& saved, int depth) {
  saved = -1;
  if (page < 0) return true;
  const VMPage* array = memory_->GetPageOfKind(page, kArrayPage);
  if (array == nullptr) return false;
  GlobalSaveArrayEntry entry;
  entry.rank = array->rank;
  if (entry.rank > kMaxDepth) return false;
  if (entry.rank >= 1) {
    entry.dimensions.assign(static_cast<size_t>(entry.rank), 0);
    if (!SaveArrayLevel(*array, entry.rank, entry, depth)) return false;
  }
  saved = static_cast<int32_t>(arrayTable.size());
  arrayTable.push_back(std::move(entry));
  return true;
}

bool CGlobalSaver::SaveArrayLevel(const VMPage& page, int32_t level, GlobalSaveArrayEntry& entry,
                                  int depth) {
  const int32_t count = page.GetElementCount();
  entry.dimensions[static_cast<size_t>(level - 1)] = count;
  if (level > 1) {
    for (int32_t i = 0; i < count; ++i) {
      VMValue number = -1;
      page.GetSlot(static_cast<uint32_t>(i), number);
      const VMPage* sub = memory_->GetPageOfKind(number, kArrayPage);
      if (sub == nullptr || !SaveArrayLevel(*sub, level - 1, entry, depth)) return false;
    }
    return true;
  }
  GlobalSaveArrayLevel record;
  record.count = count;
  record.elementType = GlobalSaveElementType(page.arrayType);
  record.values.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    VMValue slot = 0;
    page.GetSlot(static_cast<uint32_t>(i), slot);
    int32_t value = slot;
    if (!IsPlainValue(record.elementType) &&
        !SaveValue(record.elementType, slot, value, depth + 1)) {
      return false;
    }
    record.values.push_back(value);
  }
  entry.levels.push_back(std::move(record));
  return true;
}

void CGlobalSaver::CollectStructDefs() {
  structRecords.clear();
  for (const GlobalSavePageEntry& entry : pageTable) {
    if (entry.structRecord != nullptr) structRecords.push_back(entry.structRecord);
  }
  // The records live in the program's struct table, so this is struct order.
  std::sort(structRecords.begin(), structRecords.end(), std::less<const StructRecord*>());
  structRecords.erase(std::unique(structRecords.begin(), structRecords.end()), structRecords.end());
}

bool CGlobalSaver::WriteImage(int32_t globalCount, std::string_view key, SaveImage& image) const {
  auto position = [&image] { return image.cursor; };
  auto count = [](size_t n) { return static_cast<int32_t>(n); };
  if (!image.WriteString(key)) return false;
  const int32_t headerAt = position();
  const uint8_t zeros[kGlobalSaveHeaderSize] = {};
  if (!image.WriteBytes(zeros, sizeof zeros) || !image.WriteString(groupName)) return false;

  const int32_t pagesAt = position();
  for (const GlobalSavePageEntry& entry : pageTable) {
    int32_t def = -1;
    if (entry.structRecord != nullptr) {
      const auto found = std::lower_bound(structRecords.begin(), structRecords.end(),
                                          entry.structRecord, std::less<const StructRecord*>());
      def = static_cast<int32_t>(found - structRecords.begin());
    }
    if (!image.WriteInt32(def) || !image.WriteInt32(count(entry.values.size())) ||
        !image.WriteIntArray(entry.values.data(), static_cast<uint32_t>(entry.values.size()))) {
      return false;
    }
  }
  const int32_t globalsAt = position();
  for (const GlobalSaveGlobalEntry& entry : globalTable) {
    if (!image.WriteInt32(entry.type) || !image.WriteInt32(entry.value) ||
        !image.WriteString(entry.name)) {
      return false;
    }
  }
  const int32_t stringsAt = position();
  for (const std::string& text : stringTable) {
    if (!image.WriteString(text)) return false;
  }
  const int32_t arraysAt = position();
  for (const GlobalSaveArrayEntry& entry : arrayTable) {
    if (!image.WriteInt32(entry.rank) ||
        !image.WriteIntArray(entry.dimensions.data(),
                             static_cast<uint32_t>(entry.dimensions.size())) ||
        !image.WriteInt32(count(entry.levels.size()))) {
      return false;
    }
    for (const GlobalSaveArrayLevel& level : entry.levels) {
      if (level.count < 0 || level.values.size() < static_cast<size_t>(level.count)) return false;
      if (!image.WriteInt32(level.count) || !image.WriteInt32(level.elementType) ||
          !image.WriteIntArray(level.values.data(), static_cast<uint32_t>(level.count))) {
        return false;
      }
    }
  }
  const int32_t intsAt = position();
  if (!image.WriteIntArray(intList.data(), static_cast<uint32_t>(intList.size()))) return false;
  if (!image.WriteInt32(count(structRecords.size()))) return false;
  for (const StructRecord* record : structRecords) {
    if (!image.WriteString(record->name) || !image.WriteInt32(count(record->members.size())))
      return false;
    for (const VariableRecord& member : record->members) {
      if (!image.WriteInt32(member.type) || !image.WriteString(member.name)) return false;
    }
  }

  const int32_t header[kGlobalSaveHeaderWords] = {kGlobalSaveMagic,
                                                  kGlobalSaveVersion,
                                                  kGlobalSaveHeaderSize,
                                                  globalCount,
                                                  pagesAt,
                                                  count(pageTable.size()),
                                                  globalsAt,
                                                  count(globalTable.size()),
                                                  stringsAt,
                                                  count(stringTable.size()),
                                                  arraysAt,
                                                  count(arrayTable.size()),
                                                  intsAt,
                                                  count(intList.size())};
  const int32_t end = image.cursor;
  image.cursor = headerAt;
  const bool filled = image.WriteIntArray(header, kGlobalSaveHeaderWords);
  image.cursor = end;
  return filled;
}

// ---- Loader: reading ----

bool CGlobalLoader::Stopped(size_t done) const {
  return done % kStopAskEvery == 0 && stop && stop();
}

bool CGlobalLoader::Load(std::string_view key, std::string_view path, int32_t& count,
                         const CScriptProgram& program, CMemoryFrameManager& memory) {
  count = 0;
  loadedCount = 0;
  Reset();
  // A file of many megabytes reads and checks for seconds, which an end does not wait for.
  stop = [&memory] { return memory.Host().StopIfEnding(); };
  bool ok = false;
  try {
    ok = ReadImage(key, path) && Apply(program, memory);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  Reset();
  if (ok) count = loadedCount;
  return ok;
}

bool CGlobalLoader::LoadImage(std::string_view key, std::string_view path, const uint8_t* bytes,
                              size_t size, int32_t& count, const CScriptProgram& program,
                              CMemoryFrameManager& memory) {
  count = 0;
  loadedCount = 0;
  Reset();
  stop = [&memory] { return memory.Host().StopIfEnding(); };
  bool ok = false;
  try {
    ok = ParseBytes(key, path, bytes, size) && Apply(program, memory);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  Reset();
  if (ok) count = loadedCount;
  return ok;
}

void CGlobalLoader::Reset() {
  ClearTables();
  fileGroupName.clear();
  strings_.clear();
  image_.Free();
}

bool CGlobalLoader::ReadImage(std::string_view key, std::string_view path) {
  Reset();
  // Read into the image itself: a file of many megabytes is not copied once more.
  if (!compression_.ReadFile(path, image_.buffer, stop) || image_.buffer.size == 0 ||
      image_.buffer.size > 0x7FFFFFFF)
    return false;
  return ParseImage(key, path, image_);
}

bool CGlobalLoader::ParseBytes(std::optional<std::string_view> key, std::string_view path,
                               const uint8_t* bytes, size_t size) {
  Reset();
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF) return false;
  if (!image_.Assign(bytes, static_cast<int32_t>(size))) return false;
  return ParseImage(key, path, image_);
}

bool CGlobalLoader::ParseImage(std::optional<std::string_view> key, std::string_view path,
                               const uint8_t* bytes, size_t size) {
  if (!ParseBytes(key, path, bytes, size)) return false;
  // Tools read the strings from the table.
  stringTable.assign(strings_.begin(), strings_.end());
  return true;
}

bool CGlobalLoader::ParseImage(std::optional<std::string_view> key, std::string_view path,
                               SaveImage& image) {
  const auto length = static_cast<int32_t>(image.buffer.size);

  if (!image.ReadString(fileKey)) return false;
  if (key.has_value() && fileKey != *key) {
    const std::string where(path);
    common::ShowMessageBox(kKeyMismatch, common::ShownPath(where).c_str());
    return false;
  }
  for (int32_t& word : header) {
    if (!image.ReadInt32(word)) return false;
  }
  if (header[0] != kGlobalSaveMagic) return false;
  if (header[1] != kGlobalSaveVersion) {
    common::ShowMessageBox(kUnsupportedVersion, header[1]);
    return false;
  }
  if (!image.ReadString(fileGroupName)) return false;

  // A table whose offset lies outside the image is read where the cursor is.
  auto seek = [&image, length](int32_t offset) {
    if (offset >= 0 && offset < length) image.cursor = offset;
  };
  // Every entry takes at least one byte, so a count never outruns the image by
  // more than the bytes left; reservations are bounded the same way.
  auto bounded = [&image](int32_t n, uint32_t entryBytes) {
    return static_cast<size_t>(std::clamp<int64_t>(n, 0, image.Remaining() / entryBytes));
  };
  auto readInts = [&image, this](int32_t n, std::vector<int32_t>& values) {
    if (n < 0) n = 0;
    if (static_cast<uint64_t>(n) * 4 > image.Remaining()) return false;
    values.resize(static_cast<size_t>(n));
    // Little-endian words, read a block at a time between the asks.
    constexpr size_t kBlock = kStopAskEvery * 64;
    for (size_t at = 0; at < values.size(); at += kBlock) {
      if (Stopped(0)) return false;
      const size_t words = std::min(kBlock, values.size() - at);
      if constexpr (std::endian::native == std::endian::little) {
        image.ReadBytes(static_cast<uint32_t>(words * 4), values.data() + at);
      } else {
        for (size_t k = 0; k < words; ++k) image.ReadInt32(values[at + k]);
      }
    }
    return true;
  };
  // Asked once an entry; the lambda's own count keeps the stride.
  size_t entries = 0;
  auto stopped = [this, &entries] { return Stopped(++entries); };

  seek(header[4]);
  pageTable.reserve(bounded(header[5], 8));
  for (int32_t i = 0; i < header[5]; ++i) {
    if (stopped()) return false;
    GlobalSavePageEntry entry;
    int32_t n = 0;
    if (!image.ReadInt32(entry.key) || !image.ReadInt32(n) || !readInts(n, entry.values))
      return false;
    pageTable.push_back(std::move(entry));
  }
  seek(header[6]);
  globalTable.reserve(bounded(header[7], 9));
  for (int32_t i = 0; i < header[7]; ++i) {
    if (stopped()) return false;
    GlobalSaveGlobalEntry entry;
    if (!image.ReadInt32(entry.type) || !image.ReadInt32(entry.value) ||
        !image.ReadString(entry.name)) {
      return false;
    }
    globalTable.push_back(std::move(entry));
  }
  seek(header[8]);
  strings_.reserve(bounded(header[9], 1));
  for (int32_t i = 0; i < header[9]; ++i) {
    if (stopped()) return false;
    std::string_view text;
    if (!image.ReadStringView(text)) return false;
    strings_.push_back(text);
  }
  seek(header[10]);
  arrayTable.reserve(bounded(header[11], 8));
  for (int32_t i = 0; i < header[11]; ++i) {
    if (stopped()) return false;
    GlobalSaveArrayEntry entry;
    int32_t levels = 0;
    if (!image.ReadInt32(entry.rank) || !readInts(entry.rank, entry.dimensions) ||
        !image.ReadInt32(levels)) {
      return false;
    }
    entry.levels.reserve(bounded(levels, 8));
    for (int32_t l = 0; l < levels; ++l) {
      if (stopped()) return false;
      GlobalSaveArrayLevel level;
      if (!image.ReadInt32(level.count) || !image.ReadInt32(level.elementType) ||
          !readInts(level.count, level.values)) {
        return false;
      }
      entry.levels.push_back(std::move(level));
    }
    arrayTable.push_back(std::move(entry));
  }
  seek(header[12]);
  if (!readInts(header[13], intList)) return false;

  int32_t defs = 0;
  if (!image.ReadInt32(defs)) return false;
  structDefs.reserve(bounded(defs, 5));
  for (int32_t i = 0; i < defs; ++i) {
    if (stopped()) return false;
    GlobalSaveStructDef def;
    int32_t members = 0;
    if (!image.ReadString(def.name) || !image.ReadInt32(members)) return false;
    def.members.reserve(bounded(members, 5));
    for (int32_t m = 0; m < members; ++m) {
      if (stopped()) return false;
      GlobalSaveStructDef::Member member;
      if (!image.ReadInt32(member.type) || !image.ReadString(member.name)) return false;
      def.members.push_back(std::move(member));
    }
    structDefs.push_back(std::move(def));
  }
  return true;
}

// ---- Loader: checking the whole image before anything changes ----

// Walks the image exactly as the restore will, against the pages as they are
// now. Pages a restore makes afresh (the elements of re-allocated arrays and
// what they hold) are checked against their declared types instead. Shows the
// same messages the restore would.
class GlobalLoadValidator {
 public:
  GlobalLoadValidator(const CGlobalLoader& loader, const CScriptProgram& program,
                      const CMemoryFrameManager& memory)
      : loader_(loader), program_(program), memory_(memory), budget_(loader.slotBudget) {}

  // `live`: the slot is a live one holding `slot`; otherwise the value lands in
  // a page the restore makes, of `structType` and `arrayType`.
  bool Value(int32_t type, const VariableRecord* declared, bool live, VMValue slot, int32_t saved,
             int depth) {
    if (depth > kMaxDepth || loader_.Stopped(++checked_)) return false;
    if (IsPlainValue(type) || IsDroppedValue(type)) return true;
    if (type == VT_STRING) {
      if (live && memory_.GetPageOfKind(slot, kStringPage) == nullptr) return false;
      return saved == kGlobalSaveEmptyString ||
             (saved >= 0 && static_cast<size_t>(saved) < loader_.strings_.size());
    }
    if (type == VT_STRUCT) {
      const StructRecord* record = nullptr;
      const VMPage* page = nullptr;
      if (live) {
        page = memory_.GetPageOfKind(slot, kStructPage);
        record = page != nullptr ? page->GetStructRecord() : nullptr;
      } else if (declared != nullptr && declared->structType >= 0 &&
                 static_cast<size_t>(declared->structType) < program_.structs.size()) {
        record = &program_.structs[static_cast<size_t>(declared->structType)];
      }
      return record != nullptr && Struct(*record, page, saved, depth);
    }
    if (IsSavedArrayType(type)) return Array(type, declared, live, slot, saved, depth);
    return false;
  }

 private:
  bool Struct(const StructRecord& record, const VMPage* page, int32_t saved, int depth) {
    if (saved < 0 || static_cast<size_t>(saved) >= loader_.pageTable.size()) return false;
    const GlobalSavePageEntry& entry = loader_.pageTable[static_cast<size_t>(saved)];
    if (entry.key < 0 || static_cast<size_t>(entry.key) >= loader_.structDefs.size()) return false;
    const GlobalSaveStructDef& def = loader_.structDefs[static_cast<size_t>(entry.key)];
    if (def.members.size() != entry.values.size()) return false;
    for (size_t k = 0; k < entry.values.size(); ++k) {
      const int32_t at = entry.values[k];
      if (at < 0 || static_cast<size_t>(at) >= loader_.intList.size()) return false;
      const int32_t m = record.FindMember(def.members[k].name);
      if (m < 0) continue;
      const VariableRecord& member = record.members[static_cast<size_t>(m)];
      const int32_t value = loader_.intList[static_cast<size_t>(at)];
      if (member.type != def.members[k].type || RankDiffers(member, value)) continue;
      VMValue slot = 0;
      if (page != nullptr && !page->GetSlot(static_cast<uint32_t>(m), slot)) return false;
      if (!Value(member.type, &member, page != nullptr, slot, value, depth + 1)) return false;
    }
    return true;
  }

  bool Array(int32_t type, const VariableRecord* declared, bool live, VMValue slot, int32_t saved,
             int depth) {
    if (saved < 0) return true;
    if (static_cast<size_t>(saved) >= loader_.arrayTable.size()) {
      common::ShowMessageBox("%s", kWriteArrayError);
      return false;
    }
    int32_t arrayType = type;
    int32_t structType = declared != nullptr ? declared->structType : -1;
    if (live) {
      if (slot < 0) return false;
      const VMPage* page = memory_.GetPageOfKind(slot, kArrayPage);
      if (page == nullptr) {
        common::ShowMessageBox("%s", kArrayPageError);
        return false;
      }
      arrayType = page->arrayType;
      structType = page->arrayStructType;
    }
    const GlobalSaveArrayEntry& entry = loader_.arrayTable[static_cast<size_t>(saved)];
    if (entry.rank > kGlobalSaveMaxRank) return false;
    if (entry.rank < 1) return true;
    budget_ -= SlotsToAllocate(entry.dimensions, entry.rank, budget_);
    if (budget_ < 0) return false;
    VariableRecord element;
    element.type = GlobalSaveElementType(arrayType);
    element.structType = structType;
    size_t nextLevel = 0;
    return Levels(entry, entry.rank - 1, element, nextLevel, depth);
  }

  // One page the re-allocation makes at depth `k` (its count is dimension k).
  bool Levels(const GlobalSaveArrayEntry& entry, int32_t k, const VariableRecord& element,
              size_t& nextLevel, int depth) {
    const int32_t count = std::max(entry.dimensions[static_cast<size_t>(k)], 0);
    if (k > 0) {
      for (int32_t i = 0; i < count; ++i) {
        if (!Levels(entry, k - 1, element, nextLevel, depth)) return false;
      }
      return true;
    }
    if (nextLevel >= entry.levels.size()) return false;
    const GlobalSaveArrayLevel& level = entry.levels[nextLevel++];
    if (level.count > count || level.values.size() < static_cast<size_t>(std::max(level.count, 0)))
      return false;
    for (int32_t i = 0; i < level.count; ++i) {
      if (!Value(element.type, &element, false, 0, level.values[static_cast<size_t>(i)], depth + 1))
        return false;
    }
    return true;
  }

  bool RankDiffers(const VariableRecord& variable, int32_t saved) const {
    if (!IsSavedArrayType(variable.type) || saved < 0 ||
        static_cast<size_t>(saved) >= loader_.arrayTable.size()) {
      return false;
    }
    return GlobalSaveRankDiffers(variable, loader_.arrayTable[static_cast<size_t>(saved)].rank);
  }

 public:
  bool Globals(const VMPage& globals, const std::map<std::string, int32_t>& names) {
    for (size_t i = 0; i < program_.globals.size(); ++i) {
      VMValue slot = 0;
      if (!globals.GetSlot(static_cast<uint32_t>(i), slot)) return false;
      const GlobalRecord& global = program_.globals[i];
      const auto found = names.find(global.name);
      if (found == names.end()) continue;
      const GlobalSaveGlobalEntry& entry = loader_.globalTable[static_cast<size_t>(found->second)];
      if (entry.type != global.type || RankDiffers(global, entry.value)) continue;
      if (!Value(global.type, &global, true, slot, entry.value, 0)) return false;
    }
    return true;
  }

 private:
  const CGlobalLoader& loader_;
  const CScriptProgram& program_;
  const CMemoryFrameManager& memory_;
  int64_t budget_;
  size_t checked_ = 0;  // values checked, for the asks of the loader's stop
};

// ---- Loader: restoring ----

bool CGlobalLoader::Apply(const CScriptProgram& program, CMemoryFrameManager& memory) {
  // A file written for another group restores nothing.
  if (!fileGroupName.empty() && !groupName.empty() && fileGroupName != groupName) return true;
  VMPage* globals = memory.GetPageOfKind(memory.GlobalPage(), kGlobalPage);
  if (globals == nullptr || pageTable.empty()) return false;

  std::map<std::string, int32_t> names;
  for (int32_t index : pageTable[0].values) {
    if (index < 0 || static_cast<size_t>(index) >= globalTable.size()) return false;
    names[globalTable[static_cast<size_t>(index)].name] = index;
  }
  GlobalLoadValidator validator(*this, program, memory);
  if (!validator.Globals(*globals, names)) return false;

  // Checked whole: the restore is finished, whatever comes, so that no global is left
  // half loaded. It costs a copy of what the file holds.
  EndStopsHeld held(memory.Host());
  memory_ = &memory;
  program_ = &program;
  for (size_t i = 0; i < program.globals.size(); ++i) {
    VMValue slot = 0;
    if (!globals->GetSlot(static_cast<uint32_t>(i), slot)) return false;
    const GlobalRecord& global = program.globals[i];
    const auto found = names.find(global.name);
    if (found == names.end()) continue;
    const GlobalSaveGlobalEntry& entry = globalTable[static_cast<size_t>(found->second)];
    if (entry.type == global.type) {
      const bool rankDiffers =
          IsSavedArrayType(global.type) && entry.value >= 0 &&
          static_cast<size_t>(entry.value) < arrayTable.size() &&
          GlobalSaveRankDiffers(global, arrayTable[static_cast<size_t>(entry.value)].rank);
      if (!rankDiffers) {
        if (!RestoreValue(global.type, slot, entry.value, 0)) return false;
        ++loadedCount;
      }
    }
    globals->SetSlot(static_cast<uint32_t>(i), slot);
  }
  return true;
}

bool CGlobalLoader::RestoreValue(int32_t type, VMValue& slot, int32_t saved, int depth) {
  if (depth > kMaxDepth) return false;
  if (IsPlainValue(type)) {
    slot = saved;
    return true;
  }
  if (IsDroppedValue(type)) return true;
  if (type == VT_STRING) return RestoreString(slot, saved);
  if (type == VT_STRUCT) return RestoreStruct(slot, saved, depth);
  if (IsSavedArrayType(type)) return WriteArray(slot, saved, depth);
  return false;
}

bool CGlobalLoader::RestoreString(VMValue slot, int32_t saved) {
  VMPage* page = memory_->GetPageOfKind(slot, kStringPage);
  if (page == nullptr) return false;
  if (saved == kGlobalSaveEmptyString) return page->AssignText({});
  if (saved < 0 || static_cast<size_t>(saved) >= strings_.size()) return false;
  return page->AssignText(strings_[static_cast<size_t>(saved)]);
}

bool CGlobalLoader::RestoreStruct(VMValue slot, int32_t saved, int depth) {
  VMPage* page = memory_->GetPageOfKind(slot, kStructPage);
  const StructRecord* record = page != nullptr ? page->GetStructRecord() : nullptr;
  if (record == nullptr) return false;
  if (saved < 0 || static_cast<size_t>(saved) >= pageTable.size()) return false;
  const GlobalSavePageEntry& entry = pageTable[static_cast<size_t>(saved)];
  if (entry.key < 0 || static_cast<size_t>(entry.key) >= structDefs.size()) return false;
  const GlobalSaveStructDef& def = structDefs[static_cast<size_t>(entry.key)];
  if (def.members.size() != entry.values.size()) return false;
  for (size_t k = 0; k < entry.values.size(); ++k) {
    const int32_t at = entry.values[k];
    if (at < 0 || static_cast<size_t>(at) >= intList.size()) return false;
    const int32_t m = record->FindMember(def.members[k].name);
    if (m < 0) continue;
    const VariableRecord& member = record->members[static_cast<size_t>(m)];
    const int32_t value = intList[static_cast<size_t>(at)];
    if (member.type != def.members[k].type) continue;
    if (IsSavedArrayType(member.type) && value >= 0 &&
        static_cast<size_t>(value) < arrayTable.size() &&
        GlobalSaveRankDiffers(member, arrayTable[static_cast<size_t>(value)].rank)) {
      continue;
    }
    VMValue memberSlot = 0;
    if (!page->GetSlot(static_cast<uint32_t>(m), memberSlot) ||
        !RestoreValue(member.type, memberSlot, value, depth + 1) ||
        !page->SetSlot(static_cast<uint32_t>(m), memberSlot)) {
      return false;
    }
  }
  return true;
}

bool CGlobalLoader::WriteArray(VMValue slot, int32_t saved, int depth) {
  if (saved < 0) return true;
  if (static_cast<size_t>(saved) >= arrayTable.size()) {
    common::ShowMessageBox("%s", kWriteArrayError);
    return false;
  }
  if (slot < 0) return false;
  VMPage* page = memory_->GetPageOfKind(slot, kArrayPage);
  if (page == nullptr) {
    common::ShowMessageBox("%s", kArrayPageError);
    return false;
  }
  const GlobalSaveArrayEntry& entry = arrayTable[static_cast<size_t>(saved)];
  if (entry.rank > kGlobalSaveMaxRank) return false;
  if (page->allocated && !page->FreeArray()) return false;
  if (entry.rank < 1) return true;
  if (!page->AllocArray(entry.rank, entry.dimensions, false)) return false;
  size_t nextLevel = 0;
  return RestoreArrayLevels(*page, 0, entry, nextLevel, depth);
}

bool CGlobalLoader::RestoreArrayLevels(VMPage& page, int32_t level,
                                       const GlobalSaveArrayEntry& entry, size_t& nextLevel,
                                       int depth) {
  const int32_t count = page.GetElementCount();
  if (level < entry.rank - 1) {
    for (int32_t i = 0; i < count; ++i) {
      VMValue number = -1;
      page.GetSlot(static_cast<uint32_t>(i), number);
      VMPage* sub = memory_->GetPageOfKind(number, kArrayPage);
      if (sub == nullptr || !RestoreArrayLevels(*sub, level + 1, entry, nextLevel, depth))
        return false;
    }
    return true;
  }
  if (nextLevel >= entry.levels.size()) return false;
  const GlobalSaveArrayLevel& record = entry.levels[nextLevel++];
  if (count < record.count || record.values.size() < static_cast<size_t>(std::max(record.count, 0)))
    return false;
  const int32_t elementType = GlobalSaveElementType(page.arrayType);
  for (int32_t i = 0; i < record.count; ++i) {
    VMValue element = 0;
    if (!page.GetSlot(static_cast<uint32_t>(i), element) ||
        !RestoreValue(elementType, element, record.values[static_cast<size_t>(i)], depth + 1) ||
        !page.SetSlot(static_cast<uint32_t>(i), element)) {
      return false;
    }
  }
  return true;
}

}  // namespace trov3vm
