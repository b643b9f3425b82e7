#include "formats/archive/uzo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "formats/message_texts.h"
#include "platform/sjis.h"

namespace uzofactory {

namespace {

using namespace messages::formats;

// Deflate never expands more than about 1032 to 1, so a table that claims more
// than this per packed byte is corrupt, and is refused before anything is sized
// after it.
constexpr int64_t kMaxInflateRatio = 1032;

// A missing word reads as 0 and leaves the cursor where it was, as the table's
// readers always did; the size checks around it catch a record cut short.
int32_t WordOrZero(common::FileImageCursor& cursor) {
  int32_t value = 0;
  if (!cursor.ReadInt32(value)) return 0;
  return value;
}

}  // namespace

std::string MakeUZOKey(std::string_view name) {
  // A plain byte search: a trail byte 0x2E cuts too, as it always did.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string key;
  key.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (platform::sjis::IsLeadByte(c) && i + 1 < name.size()) {
      key += name[i];
      key += name[++i];
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if (c == '/') {
      key += '\\';
    } else {
      key += name[i];
    }
  }
  return key;
}

const UZOEntry* CUZOFile::FindEntry(const char* name) const {
  if (name == nullptr) return nullptr;
  const auto it = entries_.find(MakeUZOKey(name));
  return it == entries_.end() ? nullptr : &it->second;
}

IMemory* CUZOFile::LoadData(const char* name) {
  const UZOEntry* entry = FindEntry(name);
  return entry == nullptr ? nullptr : LoadEntry(entry);
}

bool CUZOFile::Exists(const char* name) {
  return FindEntry(name) != nullptr;
}

int32_t CUZOFile::GetCount() {
  return static_cast<int32_t>(entries_.size());
}

const std::pair<const std::string, UZOEntry>* CUZOFile::At(int32_t index) {
  if (titlesStale_) {
    titles_.clear();
    titles_.reserve(entries_.size());
    for (const auto& keyed : entries_) titles_.push_back(&keyed);
    titlesStale_ = false;
  }
  if (index < 0 || static_cast<size_t>(index) >= titles_.size()) return nullptr;
  return titles_[static_cast<size_t>(index)];
}

const char* CUZOFile::GetTitle(int32_t index) {
  const auto* keyed = At(index);
  return keyed != nullptr ? keyed->first.c_str() : nullptr;
}

const UZOEntry* CUZOFile::GetEntry(int32_t index) {
  const auto* keyed = At(index);
  return keyed != nullptr ? &keyed->second : nullptr;
}

int32_t CUZOFile::RunSearch(const char* text, Match match) {
  hits_.clear();
  const std::string wanted = MakeUZOKey(text != nullptr ? text : "");
  const bool all = text == nullptr || *text == '\0';
  for (const auto& [key, entry] : entries_) {
    if (all) {
      hits_.push_back(key);
      continue;
    }
    // A title is a key already; normalising it again cuts a second "." part.
    const std::string title = MakeUZOKey(key);
    if (title.size() < wanted.size()) continue;
    bool hit = false;
    switch (match) {
      case Match::Anywhere:
        hit = title.find(wanted) != std::string::npos;
        break;
      case Match::Start:
        hit = title.compare(0, wanted.size(), wanted) == 0;
        break;
      case Match::End:
        hit = title.compare(title.size() - wanted.size(), wanted.size(), wanted) == 0;
        break;
    }
    if (hit) hits_.push_back(key);
  }
  return static_cast<int32_t>(hits_.size());
}

int32_t CUZOFile::Search(const char* text) {
  return RunSearch(text, Match::Anywhere);
}

int32_t CUZOFile::PrefixSearch(const char* text) {
  return RunSearch(text, Match::Start);
}

int32_t CUZOFile::SuffixSearch(const char* text) {
  return RunSearch(text, Match::End);
}

int32_t CUZOFile::GetSearchCount() {
  return static_cast<int32_t>(hits_.size());
}

const char* CUZOFile::GetSearchTitle(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= hits_.size()) return "";
  return hits_[static_cast<size_t>(index)].c_str();
}

bool CUZOFile::Open(const char* name, bool debugMode) {
  if (name == nullptr) return false;
  if (std::find(opened_.begin(), opened_.end(), name) != opened_.end()) return true;
  // Relative names start at the game folder (the path resolver's base).
  const std::string path = common::RemoveExtension(name) + ".uzo";
  if (!ReadArchive(path, debugMode)) return false;
  opened_.emplace_back(name);
  return true;
}

bool CUZOFile::ReadArchive(const std::string& path, bool debugMode) {
  common::CBinaryFile file;
  if (!file.Open(path)) {
    common::PrintLog(kOpenFailed, path.c_str());
    return common::Refuse("UZO: the file cannot be opened");
  }
  // The engine's message goes to the log, the reason to common::LastRefusal.
  auto headerFailed = [&path](const char* reason) {
    common::PrintLog(kHeaderFailed, path.c_str());
    return common::Refuse(reason);
  };

  uint8_t header[kUZOHeaderSize] = {};
  char magic[sizeof kUZOMagic];
  int32_t version = 0, rebuilt = 0, dataBase = 0;
  auto in = common::FileImageCursor::Over(header, sizeof header);
  if (!file.Read(header, sizeof header) || !in.Skip(kUZOMagicPosition) ||
      !in.ReadBytes(magic, sizeof magic) || !in.ReadInt32(version) || !in.ReadInt32(rebuilt) ||
      !in.ReadInt32(dataBase)) {
    return headerFailed("UZO: the header ends past the file");
  }
  if (std::memcmp(magic, kUZOMagic, sizeof kUZOMagic) != 0) {
    return headerFailed("UZO: no ZornArch signature");
  }
  if (version != kUZOVersion) return headerFailed("UZO: version not 2");
  if (rebuilt != 1 && !debugMode) common::ShowMessageBox("%s", kNotRebuilt);

  uint8_t info[kUZOInfoSize] = {};
  int32_t infoSize = 0, unpackedSize = 0, count = 0;
  in = common::FileImageCursor::Over(info, sizeof info);
  if (!file.Read(info, sizeof info) || !in.Skip(4) || !in.ReadInt32(infoSize) ||
      !in.ReadInt32(unpackedSize) || !in.ReadInt32(count)) {
    return headerFailed("UZO: the table header ends past the file");
  }
  const int64_t packedSize = int64_t{infoSize} - static_cast<int64_t>(kUZOInfoSize);
  // Every size is checked against what the file can hold before a buffer is made.
  const int64_t available = static_cast<int64_t>(file.size) - static_cast<int64_t>(file.position);
  if (packedSize < 0 || unpackedSize < 0 || count < 0) {
    return headerFailed("UZO: a negative table size or entry count");
  }
  if (packedSize > available) return headerFailed("UZO: the table ends past the file");
  if (unpackedSize > packedSize * kMaxInflateRatio) {
    return headerFailed("UZO: the table claims more than its packed size can hold");
  }

  std::vector<uint8_t> packed(static_cast<size_t>(packedSize));
  if (!file.Read(packed.data(), static_cast<uint32_t>(packed.size()))) {
    return headerFailed("UZO: the table ends past the file");
  }
  // A table that does not inflate to exactly its stated size is corrupt; parsing
  // a short one would invent entries.
  std::vector<uint8_t> table;
  if (!selk::Inflate(packed, static_cast<size_t>(unpackedSize), selk::InflateLimit::kExact, table))
    return headerFailed("UZO: the table does not inflate to its stated size");
  file.Close();

  auto cursor = common::FileImageCursor::Over(table);
  int32_t i = 0;
  for (; i < count; ++i) {
    if (cursor.Remaining() == 0) break;
    const int32_t nameLength = WordOrZero(cursor);
    const int32_t fieldLength = WordOrZero(cursor);
    // A name longer than its field would run into the next record.
    common::FileImageCursor field;
    std::span<const uint8_t> name;
    if (nameLength < 0 || fieldLength < 0 || nameLength > fieldLength ||
        static_cast<uint64_t>(fieldLength) + kUZOEntryTrailerSize > cursor.Remaining() ||
        !cursor.Sub(static_cast<size_t>(fieldLength), field) ||
        !field.ReadSpan(static_cast<size_t>(nameLength), name))
      break;
    UZOEntry entry;
    entry.name.assign(name.begin(), name.end());
    entry.valueA = WordOrZero(cursor);
    entry.valueB = WordOrZero(cursor);
    const int64_t offset = static_cast<int64_t>(dataBase) + WordOrZero(cursor);
    entry.size = WordOrZero(cursor);
    if (entry.size < 0 || offset < 0 || offset > std::numeric_limits<int32_t>::max()) break;
    entry.offset = static_cast<int32_t>(offset);
    entry.archivePath = path;
    // Later entries win, within one table and across archive files.
    entries_[MakeUZOKey(entry.name)] = std::move(entry);
    titlesStale_ = true;
    if (i + 1 == count) return true;
  }
  if (count == 0) return true;
  common::PrintLog(kEntryFailed, path.c_str());
  return common::Refuse("UZO: entry " + std::to_string(i + 1) + " of " + std::to_string(count) +
                        " is cut short or out of range");
}

IMemory* CUZOFile::LoadEntry(const UZOEntry* entry) {
  if (entry == nullptr || entry->offset < 0 || entry->size < 0) return nullptr;
  common::CBinaryFile file;
  if (!file.Open(entry->archivePath)) return nullptr;
  if (static_cast<uint64_t>(file.size) <
      static_cast<uint64_t>(entry->offset) + static_cast<uint64_t>(entry->size))
    return nullptr;
  IMemory* memory = common::CreateMemory();
  if (memory == nullptr) return nullptr;
  // An empty entry may sit at the very end, where no seek is possible.
  if (!memory->Reset(entry->size) ||
      (entry->size > 0 && (!file.Seek(static_cast<uint32_t>(entry->offset)) ||
                           !file.Read(memory->GetData(), static_cast<uint32_t>(entry->size))))) {
    memory->Release();
    return nullptr;
  }
  file.Close();
  return memory;
}

}  // namespace uzofactory
