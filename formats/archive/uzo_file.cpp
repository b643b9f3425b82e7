#include "formats/archive/uzo_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "formats/message_texts.h"
#include "platform/clock.h"
#include "platform/sjis.h"

namespace uzofactory {

namespace {

using namespace messages::formats;

// Deflate never expands more than about 1032 to 1, so a table that claims more
// than this per packed byte is corrupt, and is refused before anything is sized
// after it.
constexpr int64_t kMaxInflateRatio = 1032;

constexpr char kGivenUp[] = "UZO: given up, the game is ending";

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

#if defined(__SSE2__)
// Sixteen ASCII bytes of a name as their key bytes.
__m128i FoldAscii(__m128i bytes) {
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                      _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
  const __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'));
  bytes = _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
  return _mm_add_epi8(bytes, _mm_and_si128(slash, _mm_set1_epi8('\\' - '/')));
}
#endif

// Up to 8 bytes of a name as key bytes. `trail` carries a two-byte character
// across words: its trail byte is kept whole. A lead byte at the very end is
// kept as it is either way, so where the name ends does not matter here. Out of
// line: two-byte names are the rare case, and the look-up stays short without it.
[[gnu::noinline]] uint64_t FoldBytes(const unsigned char* bytes, size_t count, bool& trail) {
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

size_t WordCount(size_t size) {
  return (size + 7) / 8;
}

// The key of `cut` (a name already cut at its last ".") as words; `words` has
// room for WordCount(cut.size()). All-ASCII runs, the usual case, fold whole.
[[gnu::always_inline]] inline void MakeKeyWords(std::string_view cut, uint64_t* words) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(cut.data());
  const size_t size = cut.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16, words += 2) {
    const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // A two-byte character: the words below take over, with no trail byte pending.
    if (_mm_movemask_epi8(run) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), FoldAscii(run));
  }
#endif
  bool trail = false;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const bool ascii = !trail && (word & kHighBits) == 0;
    *words++ = ascii ? FoldAscii(word) : FoldBytes(bytes + i, 8, trail);
  }
  if (i == size) return;
  const uint64_t word = LoadTail(bytes, i, size);
  const bool ascii = !trail && (word & kHighBits) == 0;
  *words = ascii ? FoldAscii(word) : FoldBytes(bytes + i, size - i, trail);
}

// A stored key as words, as MakeKeyWords gives them.
void KeyWords(std::string_view key, uint64_t* words) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) std::memcpy(words++, bytes + i, 8);
  if (i < key.size()) *words = LoadTail(bytes, i, key.size());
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
uint64_t HashWords(const uint64_t* words, size_t count, size_t length, uint64_t seed) {
  constexpr uint64_t kSide = 0x9E3779B97F4A7C15u;
  uint64_t state = seed ^ (length * 0xC2B2AE3D27D4EB4Fu);
  size_t i = 0;
  for (; i + 2 <= count; i += 2) state = Mix(words[i] ^ seed, words[i + 1] ^ state ^ kSide);
  if (i < count) state = Mix(words[i] ^ seed, state ^ kSide);
  return state;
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
    return platform::HostMonotonicNs() * 0x9E3779B97F4A7C15u;
  }
}

inline const uint64_t* CUZOFile::FindWords(const uint64_t* words, size_t count) const {
  const uint64_t hash = HashWords(words + 1, count - 1, words[0], seed_);
  const auto mask = static_cast<size_t>(~uint64_t{0} >> slotShift_);
  // Ends: the index is never more than a quarter full.
  for (size_t at = hash >> slotShift_;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.record == 0) return nullptr;
    if (slot.hash != hash) continue;
    // Lengths first: a shorter record stops the compare before its end.
    const uint64_t* record = records_.data() + slot.record;
    size_t i = 0;
    while (i < count && record[i] == words[i]) ++i;
    if (i == count) return record;
  }
}

const uint64_t* CUZOFile::FindRecord(const char* name) const {
  if (name == nullptr || slots_.empty()) return nullptr;
  std::string_view cut(name);
  cut = cut.substr(0, CutPosition(cut));
  // The length leads the key's words, as in a record, so one compare covers both.
  const size_t count = 1 + WordCount(cut.size());
  if (count > kStackWords) return FindLongKey(cut);
  uint64_t words[kStackWords];
  words[0] = cut.size();
  MakeKeyWords(cut, words + 1);
  return FindWords(words, count);
}

const uint64_t* CUZOFile::FindLongKey(std::string_view cut) const {
  std::vector<uint64_t> words(1 + WordCount(cut.size()));
  words[0] = cut.size();
  MakeKeyWords(cut, words.data() + 1);
  return FindWords(words.data(), words.size());
}

void CUZOFile::IndexKey(const Keyed* keyed) {
  auto place = [this](std::vector<Slot>& slots, Slot slot) {
    const size_t mask = slots.size() - 1;
    size_t at = slot.hash >> slotShift_;
    ++indexProbes_;
    while (slots[at].record != 0) {
      at = (at + 1) & mask;
      ++indexProbes_;
    }
    slots[at] = slot;
  };
  if ((indexed_ + 1) * 4 > slots_.size()) {
    std::vector<Slot> grown(std::max<size_t>(16, slots_.size() * 2));
    slotShift_ = 64 - std::countr_zero(grown.size());
    for (const Slot& slot : slots_) {
      if (slot.record != 0) place(grown, slot);
    }
    slots_ = std::move(grown);
  }
  const std::string& key = keyed->first;
  const size_t record = records_.size() + 1;
  records_.resize(record + 1 + WordCount(key.size()));
  records_[record - 1] = std::bit_cast<uint64_t>(keyed);
  records_[record] = key.size();
  KeyWords(key, records_.data() + record + 1);
  const uint64_t hash =
      HashWords(records_.data() + record + 1, WordCount(key.size()), key.size(), seed_);
  place(slots_, {hash, record});
  ++indexed_;
}

const UZOEntry* CUZOFile::FindEntry(const char* name) const {
  const uint64_t* record = FindRecord(name);
  return record == nullptr ? nullptr : &std::bit_cast<const Keyed*>(record[-1])->second;
}

IMemory* CUZOFile::LoadData(const char* name) {
  const UZOEntry* entry = FindEntry(name);
  return entry == nullptr ? nullptr : LoadEntry(entry);
}

bool CUZOFile::Exists(const char* name) {
  return FindRecord(name) != nullptr;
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

  // A table of many megabytes reads and inflates for seconds: both give up at the
  // stop, the archive as it was and nothing logged.
  bool stopped = false;
  const auto stop = [this, &stopped] { return stopped = stop_ && stop_(); };
  common::ReadBytes packed;
  if (!file.Read(packed, static_cast<uint32_t>(packedSize), stop)) {
    if (stopped) return common::Refuse(kGivenUp);
    return headerFailed("UZO: the table ends past the file");
  }
  // A table that does not inflate to exactly its stated size is corrupt; parsing
  // a short one would invent entries.
  std::vector<uint8_t> table;
  if (!selk::Inflate(packed, static_cast<size_t>(unpackedSize), selk::InflateLimit::kExact, table,
                     stop)) {
    if (stopped) return common::Refuse(kGivenUp);
    return headerFailed("UZO: the table does not inflate to its stated size");
  }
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
  // An empty entry may sit at the very end, where no seek is possible. An entry of
  // a gigabyte reads for a second or more: a piece at a time, asking the stop.
  if (entry->size == 0) return common::CreateMemory();
  if (!file.Seek(static_cast<uint32_t>(entry->offset))) return nullptr;
  IMemory* memory = common::ReadMemory(file, static_cast<uint32_t>(entry->size), stop_);
  file.Close();
  return memory;
}

}  // namespace uzofactory
