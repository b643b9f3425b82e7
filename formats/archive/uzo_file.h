// UZO archives: many named entries behind one zlib-packed entry table. One
// CUZOFile is one archive slot; it can merge the tables of several archive files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/interface.h"
#include "common/memory_buffer.h"

// Keep the slot order: callers use the slots.
class IUZOFile : public IInterface {
 public:
  // The entry's bytes in a new buffer (one reference, the caller's); null when the
  // name is not in the archive or its bytes cannot be read.
  virtual IMemory* LoadData(const char* name) = 0;
  virtual bool Exists(const char* name) = 0;
  // Number of keys.
  virtual int32_t GetCount() = 0;
  // The index-th key in key order; null outside 0 to count - 1. Valid until the
  // index changes.
  virtual const char* GetTitle(int32_t index) = 0;
  // Title searches; each replaces the hit list and answers the hit count. An empty
  // text makes every title a hit.
  virtual int32_t Search(const char* text) = 0;
  virtual int32_t PrefixSearch(const char* text) = 0;
  virtual int32_t SuffixSearch(const char* text) = 0;
  virtual int32_t GetSearchCount() = 0;
  // The index-th hit of the last search; "" outside 0 to hits - 1 (never null).
  virtual const char* GetSearchTitle(int32_t index) = 0;

 protected:
  ~IUZOFile() = default;
};

namespace uzofactory {

struct UZOEntry {
  int32_t offset = 0;  // absolute position in its archive file
  int32_t size = 0;
  int32_t valueA = 0;  // kept as read, never used
  int32_t valueB = 0;
  std::string archivePath;  // engine name of the file that supplied the entry
  std::string name;         // as stored in the table
};

// The look-up key of an entry name: cut at its last "." byte, ASCII lower-cased
// (two-byte characters kept whole), "/" made "\". CG/Title.qnt gives cg\title.
std::string MakeUZOKey(std::string_view name);

// The archive file's layout; the writer in tools/ uses the same numbers.
inline constexpr char kUZOMagic[8] = {'Z', 'o', 'r', 'n', 'A', 'r', 'c', 'h'};
inline constexpr int32_t kUZOVersion = 2;
inline constexpr size_t kUZOHeaderSize = 28;  // 8 free bytes, magic, version, rebuilt, data base
inline constexpr size_t kUZOInfoSize = 16;    // free word, info size, unpacked size, count
inline constexpr size_t kUZOMagicPosition = 8;
inline constexpr size_t kUZOVersionPosition = 16;
inline constexpr size_t kUZORebuiltPosition = 20;
inline constexpr size_t kUZODataBasePosition = 24;
inline constexpr size_t kUZOEntryTrailerSize = 16;  // value A, value B, offset, size

class CUZOFile final : public common::CRefCounted<IUZOFile> {
 public:
  IMemory* LoadData(const char* name) override;
  bool Exists(const char* name) override;
  int32_t GetCount() override;
  const char* GetTitle(int32_t index) override;
  int32_t Search(const char* text) override;
  int32_t PrefixSearch(const char* text) override;
  int32_t SuffixSearch(const char* text) override;
  int32_t GetSearchCount() override;
  const char* GetSearchTitle(int32_t index) override;

  // Asked between the pieces of every long read of the archive (an entry, the
  // packed table and its inflating): once it answers true the read gives up as a
  // failed one, the archive as it was. The owner's choice of thread: the game's
  // slots ask the script's call (trov3vm::StopScriptCallIfEnding).
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  // Merges the entry table of the archive file `name` (relative to the game
  // folder; any extension is replaced by ".uzo"). A name that succeeded once is
  // not read again. Outside debug mode a not-rebuilt archive shows a warning box.
  bool Open(const char* name, bool debugMode);
  // The entry's bytes, read from its archive file opened anew a piece at a time;
  // null on failure or when the stop gave the read up.
  IMemory* LoadEntry(const UZOEntry* entry);
  // For inspectors: the entry of a name's key, or the index-th entry in key order
  // (as GetTitle); null when absent. Valid until the index changes.
  const UZOEntry* FindEntry(const char* name) const;
  const UZOEntry* GetEntry(int32_t index);
  // Slots visited by inserts into the look-up index since construction: the work
  // an archive's names cost at open, bounded whatever names it holds.
  uint64_t IndexProbes() const { return indexProbes_; }

 private:
  enum class Match { Anywhere, Start, End };
  int32_t RunSearch(const char* text, Match match);
  const std::pair<const std::string, UZOEntry>* At(int32_t index);
  bool ReadArchive(const std::string& path, bool debugMode);
  using Keyed = std::pair<const std::string, UZOEntry>;
  void IndexKey(const Keyed* keyed);
  // The record of a name's key (at its length), or null; Exists needs no more.
  // A key too long for the stack is made apart, and FindWords looks up a key's
  // words (its length first).
  const uint64_t* FindRecord(const char* name) const;
  [[gnu::noinline]] const uint64_t* FindLongKey(std::string_view cut) const;
  const uint64_t* FindWords(const uint64_t* words, size_t count) const;

  // One slot of the look-up index: a key's hash and where its record's length
  // sits in records_ (0, where no record's can, when free). A record is its map
  // node (stable while the map lives), the key's length, then its bytes as
  // zero-padded words; side by side with the others, so that comparing them
  // stays in cache and takes whole words.
  struct Slot {
    uint64_t hash = 0;
    size_t record = 0;
  };
  // Keys up to this many words, length included, are made on the stack at look-up.
  static constexpr size_t kStackWords = 33;

  std::map<std::string, UZOEntry> entries_;  // by key, byte order
  std::vector<std::string> opened_;
  std::vector<std::string> hits_;
  // The keys in order for GetTitle by index, rebuilt after the index changes.
  std::vector<const std::pair<const std::string, UZOEntry>*> titles_;
  bool titlesStale_ = false;
  // Open addressing over the map's nodes, hashed with a seed of its own so that
  // no archive can pick names that all collide. At most a quarter full: a look-up
  // rarely walks past its first slot, so its branches stay predictable.
  std::vector<Slot> slots_;  // a power of two
  // A key starts at the top bits of its hash: the multiply mixes them best.
  int slotShift_ = 64;
  size_t indexed_ = 0;
  std::vector<uint64_t> records_;
  uint64_t seed_ = NewIndexSeed();
  uint64_t indexProbes_ = 0;
  std::function<bool()> stop_;
  static uint64_t NewIndexSeed();
};

}  // namespace uzofactory
