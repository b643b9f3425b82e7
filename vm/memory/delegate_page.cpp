#include <cstring>
#include <exception>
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
  if (!SnapshotEntries(source, entries)) return false;
  const uint32_t used = Count() * kEntrySize;
  const uint64_t wanted = uint64_t{used} + uint64_t{entries.size()} * kEntrySize;
  if (wanted > UINT32_MAX) return false;
  if (!page_.ResizeBytes(static_cast<uint32_t>(wanted))) return false;
  page_.data.size = used;
  for (const DelegateEntry& entry : entries) Erase(entry.objectPage, entry.function);
  const uint32_t count = Count();
  page_.data.size = (count + static_cast<uint32_t>(entries.size())) * kEntrySize;
  for (size_t i = 0; i < entries.size(); ++i) {
    WriteEntry(page_, count + static_cast<uint32_t>(i), entries[i]);
  }
  return true;
}

bool DelegatePage::RemoveAll(const VMPage& source) {
  std::vector<DelegateEntry> entries;
  if (!SnapshotEntries(source, entries)) return false;
  for (const DelegateEntry& entry : entries) Erase(entry.objectPage, entry.function);
  return true;
}

}  // namespace trov3vm
