#include <cstdint>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vm/memory/memory_manager.h"
#include "vm/memory/page.h"

namespace trov3vm {

namespace {

constexpr uint32_t kEntrySize = sizeof(DelegateEntry);

DelegateEntry ReadEntry(const VMPage& page, uint32_t index) {
  DelegateEntry entry;
  std::memcpy(&entry, page.data.data + size_t{index} * kEntrySize, kEntrySize);
  return entry;
}

void WriteEntry(VMPage& page, uint32_t index, const DelegateEntry& entry) {
  std::memcpy(page.data.data + size_t{index} * kEntrySize, &entry, kEntrySize);
}

bool SameTarget(const DelegateEntry& entry, int32_t objectPage, int32_t function) {
  return entry.objectPage == objectPage && entry.function == function;
}

// The source's entries, taken before the target changes: both may be one page.
bool SnapshotEntries(const VMPage& source, std::vector<DelegateEntry>& entries) {
  const uint32_t count = source.data.size / kEntrySize;
  try {
    entries.resize(count);
  } catch (const std::exception&) {
    return false;
  }
  if (count != 0) std::memcpy(entries.data(), source.data.data, size_t{count} * kEntrySize);
  return true;
}

// How many entries of each target a combine takes out of a list: one for each source
// entry with that target. A few source entries are looked up in a short list, more
// in a hash table, so that the whole combine takes time linear in both lists.
class TargetCounts {
 public:
  // False when there is no memory for the table; nothing is counted then.
  bool Count(const std::vector<DelegateEntry>& source) {
    left_ = source.size();
    if (source.size() <= kShortList) {
      for (const DelegateEntry& entry : source) {
        if (uint32_t* count = InShortList(Key(entry))) {
          ++*count;
        } else {
          fewKeys_[fewCount_] = Key(entry);
          fewCounts_[fewCount_++] = 1;
        }
      }
      return true;
    }
    try {
      many_.reserve(source.size());
      for (const DelegateEntry& entry : source) ++many_[Key(entry)];
    } catch (const std::exception&) {
      many_.clear();
      left_ = 0;
      return false;
    }
    return true;
  }
  bool Empty() const { return left_ == 0; }
  // Whether `entry` is taken out: its target still has a count, which goes down.
  bool Take(const DelegateEntry& entry) {
    const uint64_t key = Key(entry);
    uint32_t* count = nullptr;
    if (fewCount_ != 0) {
      count = InShortList(key);
    } else if (const auto found = many_.find(key); found != many_.end()) {
      count = &found->second;
    }
    if (count == nullptr || *count == 0) return false;
    --*count;
    --left_;
    return true;
  }

 private:
  static constexpr size_t kShortList = 16;
  // Serial numbers are not part of a target.
  static uint64_t Key(const DelegateEntry& entry) {
    return uint64_t{static_cast<uint32_t>(entry.objectPage)} << 32 |
           static_cast<uint32_t>(entry.function);
  }
  uint32_t* InShortList(uint64_t key) {
    for (size_t i = 0; i < fewCount_; ++i)
      if (fewKeys_[i] == key) return &fewCounts_[i];
    return nullptr;
  }

  // A few targets need no memory of their own (the common `+=` of one method); only
  // the first fewCount_ are set.
  uint64_t fewKeys_[kShortList];
  uint32_t fewCounts_[kShortList];
  size_t fewCount_ = 0;
  std::unordered_map<uint64_t, uint32_t> many_;
  size_t left_ = 0;
};

// Takes out of the page's list the counted entries, each target's earliest first, the
// rest kept in order: what erasing the source's targets one at a time leaves, in one
// pass.
void RemoveCounted(VMPage& page, TargetCounts& counts) {
  const uint32_t count = page.data.size / kEntrySize;
  uint32_t kept = 0;
  uint32_t i = 0;
  for (; i < count && !counts.Empty(); ++i) {
    const DelegateEntry entry = ReadEntry(page, i);
    if (counts.Take(entry)) continue;
    if (kept != i) WriteEntry(page, kept, entry);
    ++kept;
  }
  // Nothing more goes: the rest moves down as it is, with any bytes past the last
  // whole entry.
  const uint32_t rest = page.data.size - i * kEntrySize;
  if (kept != i && rest != 0) {
    std::memmove(page.data.data + size_t{kept} * kEntrySize,
                 page.data.data + size_t{i} * kEntrySize, rest);
  }
  page.data.size = kept * kEntrySize + rest;
}

// Takes out of the list, for each of `entries`, its target's earliest entry (counted in
// `counts` when there is more than one entry). One entry, the common `+=` or `-=` of
// one method, is one erase.
void RemoveTargets(VMPage& page, const std::vector<DelegateEntry>& entries, TargetCounts& counts) {
  if (entries.size() == 1) {
    DelegatePage(page).Erase(entries[0].objectPage, entries[0].function);
  } else {
    RemoveCounted(page, counts);
  }
}

}  // namespace

bool VMPage::CopyBytes(const VMPage& source) {
  if (&source == this) return true;
  if (!ResizeBytes(source.data.size)) return false;
  if (source.data.size != 0) std::memcpy(data.data, source.data.data, source.data.size);
  return true;
}

uint32_t DelegatePage::Count() const {
  return page_.data.size / kEntrySize;
}

bool DelegatePage::GetEntry(uint32_t index, DelegateEntry& entry) const {
  if (index >= Count()) return false;
  entry = ReadEntry(page_, index);
  return true;
}

bool DelegatePage::Set(int32_t objectPage, int32_t function, int32_t serial) {
  if (!page_.ResizeBytes(kEntrySize)) return false;
  WriteEntry(page_, 0, DelegateEntry{objectPage, function, serial});
  return true;
}

bool DelegatePage::Add(int32_t objectPage, int32_t function, int32_t serial) {
  const uint32_t used = Count() * kEntrySize;
  // Room first, so a failed growth leaves the list as it was.
  if (!page_.ResizeBytes(used + kEntrySize)) return false;
  page_.data.size = used;
  Erase(objectPage, function);
  const uint32_t count = Count();
  page_.data.size = (count + 1) * kEntrySize;
  WriteEntry(page_, count, DelegateEntry{objectPage, function, serial});
  return true;
}

bool DelegatePage::Erase(int32_t objectPage, int32_t function) {
  const uint32_t count = Count();
  for (uint32_t i = 0; i < count; ++i) {
    if (!SameTarget(ReadEntry(page_, i), objectPage, function)) continue;
    uint8_t* at = page_.data.data + size_t{i} * kEntrySize;
    std::memmove(at, at + kEntrySize, page_.data.size - (i + 1) * kEntrySize);
    page_.data.size -= kEntrySize;
    return true;
  }
  return true;
}

bool DelegatePage::Contains(int32_t objectPage, int32_t function) const {
  const uint32_t count = Count();
  for (uint32_t i = 0; i < count; ++i) {
    if (SameTarget(ReadEntry(page_, i), objectPage, function)) return true;
  }
  return false;
}

bool DelegatePage::Compact() {
  const uint32_t count = Count();
  if (count == 0) return true;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const DelegateEntry entry = ReadEntry(page_, i);
    if (entry.function <= 0) continue;
    // A freed page, or its number handed to a new page, has another serial.
    const VMPage* object = page_.manager->GetPage(entry.objectPage);
    if (object == nullptr || object->serial != entry.serial) continue;
    if (kept != i) WriteEntry(page_, kept, entry);
    ++kept;
  }
  page_.data.size = kept * kEntrySize;
  return true;
}

bool DelegatePage::AddAll(const VMPage& source) {
  std::vector<DelegateEntry> entries;
  TargetCounts counts;
  if (!SnapshotEntries(source, entries) || (entries.size() > 1 && !counts.Count(entries)))
    return false;
  const uint32_t used = Count() * kEntrySize;
  const uint64_t wanted = uint64_t{used} + uint64_t{entries.size()} * kEntrySize;
  if (wanted > UINT32_MAX) return false;
  if (!page_.ResizeBytes(static_cast<uint32_t>(wanted))) return false;
  page_.data.size = used;
  RemoveTargets(page_, entries, counts);
  const uint32_t count = Count();
  page_.data.size = (count + static_cast<uint32_t>(entries.size())) * kEntrySize;
  if (!entries.empty()) {
    std::memcpy(page_.data.data + size_t{count} * kEntrySize, entries.data(),
                entries.size() * kEntrySize);
  }
  return true;
}

bool DelegatePage::RemoveAll(const VMPage& source) {
  std::vector<DelegateEntry> entries;
  TargetCounts counts;
  if (!SnapshotEntries(source, entries) || (entries.size() > 1 && !counts.Count(entries)))
    return false;
  RemoveTargets(page_, entries, counts);
  return true;
}

}  // namespace trov3vm
