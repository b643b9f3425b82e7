#include "formats/archive/uzo_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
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

// The index hashes a key as 8-byte words, little-endian, the last one
// zero-padded; a name is hashed through the key it makes, word by word, so that
// a look-up builds no string.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

constexpr std::array<unsigned char, 256> kFold = [] {
  std::array<unsigned char, 256> fold{};
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<unsigned char>(c - 'A' + 'a');
  fold['/'] = '\\';
  return fold;
}();

// Eight ASCII bytes of a name as their key bytes, all at once.
uint64_t FoldAscii(uint64_t word) {
  // Each byte is below 0x80, so no sum carries into the next byte.
  const uint64_t upper = (word + kOnes * (0x80 - 'A')) & ~(word + kOnes * (0x80 - 'Z' - 1));
  const uint64_t slash = ~((word ^ (kOnes * '/')) + kOnes * 0x7F);
  return word + ((upper & kHighBits) >> 2) + ((slash & kHighBits) >> 7) * ('\\' - '/');
}

// Up to 8 bytes of a name as key bytes. `trail` carries a two-byte character
// across words: its trail byte is kept whole. A lead byte at the very end is
// kept as it is either way, so where the name ends does not matter here.
uint64_t FoldBytes(const unsigned char* bytes, size_t count, bool& trail) {
  uint64_t word = 0;
  for (size_t j = 0; j < count; ++j) {
    unsigned char c = bytes[j];
    if (trail) {
      trail = false;
    } else if (platform::sjis::IsLeadByte(c)) {
      trail = true;
    } else {
      c = kFold[c];
    }
    word |= uint64_t{c} << (8 * j);
  }
  return word;
}

// Bytes `at` to `size` (fewer than 8) as one zero-padded word; a long enough
// text gives them by one load that ends at its last byte.
uint64_t LoadTail(const unsigned char* bytes, size_t at, size_t size) {
  const size_t count = size - at;
  uint64_t word = 0;
  if (size >= 8) {
    std::memcpy(&word, bytes + size - 8, 8);
    return word >> (8 * (8 - count));
  }
  std::memcpy(&word, bytes + at, count);
  return word;
}

// Calls visit(word, position) for each word of the key of `cut` (a name already
// cut at its last "."), while visit answers true.
template <typename Visit>
bool ForEachKeyWord(std::string_view cut, Visit visit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(cut.data());
  bool trail = false;
  size_t i = 0;
  for (; i + 8 <= cut.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (trail || (word & kHighBits) != 0) {
      word = FoldBytes(bytes + i, 8, trail);
    } else {
      word = FoldAscii(word);
    }
    if (!visit(word, i)) return false;
  }
  if (i == cut.size()) return true;
  uint64_t word = LoadTail(bytes, i, cut.size());
  if (trail || (word & kHighBits) != 0) {
    word = FoldBytes(bytes + i, cut.size() - i, trail);
  } else {
    word = FoldAscii(word);
  }
  return visit(word, i);
}

// Where the key's cut falls: the last "." byte, or the end; eight bytes a step
// from the end, since the extension is short.
size_t CutPosition(std::string_view name) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  size_t end = name.size();
  for (; end >= 8; end -= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + end - 8, 8);
    const uint64_t other = word ^ (kOnes * '.');
    // The high bit of each byte that was a "." (exact, without carries).
    const uint64_t dots = ~(((other & ~kHighBits) + ~kHighBits) | other | ~kHighBits);
    if (dots != 0) return end - 8 + static_cast<size_t>(63 - std::countl_zero(dots)) / 8;
  }
  while (end > 0) {
    if (bytes[--end] == '.') return end;
  }
  return name.size();
}

uint64_t Mix(uint64_t a, uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Two words per multiply, each side seeded: no word can zero the state without
// knowing the seed. The length goes in first, so the last multiply ends it.
uint64_t MixPair(uint64_t state, uint64_t first, uint64_t second, uint64_t seed) {
  return Mix(first ^ seed, second ^ state ^ 0x9E3779B97F4A7C15u);
}

// Hashes the words a source gives, in pairs (an odd last word pairs with 0).
template <typename ForWords>
uint64_t HashWords(ForWords forWords, size_t length, uint64_t seed) {
  uint64_t state = seed ^ (length * 0xC2B2AE3D27D4EB4Fu), first = 0;
  bool odd = false;
  forWords([&](uint64_t word, size_t) {
    if (odd) state = MixPair(state, first, word, seed);
    first = word;
    odd = !odd;
    return true;
  });
  if (odd) state = MixPair(state, first, 0, seed);
  return state;
}

// The hash of the key of `cut`; its bytes also go to `key` when that is not null
// (room for cut.size() rounded up to 8).
uint64_t HashKeyOf(std::string_view cut, uint64_t seed, uint64_t* key) {
  auto forWords = [cut, key](auto visit) {
    ForEachKeyWord(cut, [&](uint64_t word, size_t at) {
      if (key != nullptr) key[at / 8] = word;
      return visit(word, at);
    });
  };
  return HashWords(forWords, cut.size(), seed);
}

uint64_t HashStoredKey(std::string_view key, uint64_t seed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  auto forWords = [&](auto visit) {
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      visit(word, i);
    }
    if (i < key.size()) visit(LoadTail(bytes, i, key.size()), i);
  };
  return HashWords(forWords, key.size(), seed);
}

// Whether the words of a made key hold `key`, compared a word at a time: a
// byte compare would read the words back before their stores complete.
bool SameWords(const uint64_t* words, std::string_view key) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t stored;
    std::memcpy(&stored, bytes + i, 8);
    if (stored != words[i / 8]) return false;
  }
  return i == key.size() || LoadTail(bytes, i, key.size()) == words[i / 8];
}

// Whether `key` is the key of `cut`; a key is as long as the name it comes from.
bool IsKeyOf(std::string_view cut, std::string_view key) {
  if (cut.size() != key.size()) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  return ForEachKeyWord(cut, [&](uint64_t word, size_t at) {
    if (key.size() - at < 8) return LoadTail(bytes, at, key.size()) == word;
    uint64_t stored;
    std::memcpy(&stored, bytes + at, 8);
    return stored == word;
  });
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

uint64_t CUZOFile::NewIndexSeed() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock still differs from run to run.
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
           0x9E3779B97F4A7C15u;
  }
}

const UZOEntry* CUZOFile::FindEntry(const char* name) const {
  if (name == nullptr || slots_.empty()) return nullptr;
  std::string_view cut(name);
  cut = cut.substr(0, CutPosition(cut));
  // The key of a name of usual length is made on the stack once and compared
  // whole; a longer one is made again word by word against each candidate.
  uint64_t key[8];
  const bool shortKey = cut.size() <= sizeof key;
  const uint64_t hash = HashKeyOf(cut, seed_, shortKey ? key : nullptr);
  const size_t mask = slots_.size() - 1;
  // Ends: the index is never more than half full.
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.keyed == nullptr) return nullptr;
    if (slot.hash != hash || slot.keySize != cut.size()) continue;
    const std::string_view stored(keyBytes_.data() + slot.keyAt, slot.keySize);
    if (shortKey ? SameWords(key, stored) : IsKeyOf(cut, stored)) return &slot.keyed->second;
  }
}

void CUZOFile::IndexKey(const Keyed* keyed) {
  auto place = [this](std::vector<Slot>& slots, Slot slot) {
    const size_t mask = slots.size() - 1;
    size_t at = slot.hash & mask;
    ++indexProbes_;
    while (slots[at].keyed != nullptr) {
      at = (at + 1) & mask;
      ++indexProbes_;
    }
    slots[at] = slot;
  };
  if ((indexed_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> grown(std::max<size_t>(16, slots_.size() * 2));
    for (const Slot& slot : slots_) {
      if (slot.keyed != nullptr) place(grown, slot);
    }
    slots_ = std::move(grown);
  }
  const std::string& key = keyed->first;
  place(slots_, {HashStoredKey(key, seed_), keyBytes_.size(), key.size(), keyed});
  keyBytes_.insert(keyBytes_.end(), key.begin(), key.end());
  ++indexed_;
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
    auto [keyed, added] = entries_.insert_or_assign(MakeUZOKey(entry.name), std::move(entry));
    if (added) IndexKey(&*keyed);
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
