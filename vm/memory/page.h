// Script data pages: the page record, the pool of recycled records, and the
// operations that work on one page (slots, strings, arrays, delegate entries).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program/script_program.h"
#include "vm/program/value_types.h"
#include "vm/program/vm_buffer.h"

namespace trov3vm {

class CMemoryFrameManager;
class CRecycleMemoryWrapper;
class CVMStructWrapper;
class CVMGlobalWrapper;
class CStringWrapper;
class CVMArrayWrapper;

// One 32-bit slot; its meaning comes from the slot's type code.
using VMValue = int32_t;

enum PageKind : int32_t {
  kGlobalPage = 0,
  kLocalPage = 1,
  kStringPage = 2,
  kArrayPage = 3,
  kStructPage = 4,
  kDelegatePage = 5,
};

// Slot types that hold no page: the slot is the value (or unused).
constexpr bool IsPlainSlot(int32_t type) {
  return type == VT_VOID || IsValueType(type);
}
// Slot types whose non-negative value names a page owned or referenced by the slot.
constexpr bool HoldsPage(int32_t type) {
  return IsObjectType(type) || IsReferenceType(type);
}

// A scalar reference: two consecutive slots {page number, slot index}.
struct RefPair {
  int32_t page = -1;
  int32_t slot = 0;
};

// Owns one cached wrapper of a page. The wrapper classes live in vm/interfaces/;
// the page only needs to destroy them, so the maker hands over the deleter too.
template <class T>
class PageWrapperSlot {
 public:
  PageWrapperSlot() = default;
  ~PageWrapperSlot() { Reset(nullptr, nullptr); }
  PageWrapperSlot(const PageWrapperSlot&) = delete;
  PageWrapperSlot& operator=(const PageWrapperSlot&) = delete;

  T* Get() const { return object_; }
  void Reset(T* object, void (*destroy)(T*)) {
    if (object_ != nullptr && destroy_ != nullptr) destroy_(object_);
    object_ = object;
    destroy_ = destroy;
  }

 private:
  T* object_ = nullptr;
  void (*destroy_)(T*) = nullptr;
};

struct PageWrappers {
  PageWrapperSlot<CRecycleMemoryWrapper> memory;
  PageWrapperSlot<CVMStructWrapper> structure;
  PageWrapperSlot<CVMGlobalWrapper> global;
  PageWrapperSlot<CStringWrapper> string;
  PageWrapperSlot<CVMArrayWrapper> array;
};

// What every new page of one struct starts as, worked out once from its record.
struct StructShape {
  // A member that needs a page of its own in a new struct page.
  struct OwnedMember {
    uint32_t slot = 0;
    int32_t type = VT_VOID;
    int32_t structType = -1;
  };
  std::vector<int32_t> types;
  std::vector<VMValue> defaults;   // 0 for plain values, -1 for pages
  std::vector<OwnedMember> owned;  // ascending slots: the order pages are made in
  // The members' struct numbers, kept to notice a record changed in place.
  std::vector<int32_t> structTypes;
  bool plain = false;          // every slot a plain value
  bool ownsPages = false;      // some slot owns a page: copies go member by member
  bool hasReferences = false;  // a copy has pages to count
  // Every owned member a string: no member copy can run script code or move pages.
  bool textOnly = false;
};

class VMPage {
 public:
  // A fresh record owes nothing: Reinit gives it its kind and serial number.
  explicit VMPage(CMemoryFrameManager* owner);
  ~VMPage();
  VMPage(const VMPage&) = delete;
  VMPage& operator=(const VMPage&) = delete;

  // Page records and slots
  // Fields back to their defaults for `newKind`; buffers and wrappers stay. False
  // when a string page cannot get its NUL byte.
  bool Reinit(int32_t newKind);
  // Reinit with the serial number already drawn: the manager's inline page path.
  bool ReinitAs(int32_t newKind, int32_t newSerial) {
    kind = newKind;
    data.size = 0;
    refCount = 1;
    serial = newSerial;
    layoutIndex = -1;
    depth = -1;
    arrayType = -1;
    arrayStructType = -1;
    rank = -1;
    thisPage = -1;
    slotTypes.clear();
    destructorCalled = false;
    temporary = false;
    allocated = false;
    plainFrame = false;
    if (newKind == kStringPage) {
      if (!ResizeBytes(1)) return false;
      data.data[0] = 0;
    }
    return true;
  }
  // Reinit of a kept frame record: slots, their types and the layout stay.
  void ReuseAsFrame(int32_t newSerial) {
    kind = kLocalPage;
    refCount = 1;
    serial = newSerial;
    depth = -1;
    arrayType = -1;
    arrayStructType = -1;
    rank = -1;
    thisPage = -1;
    destructorCalled = false;
    temporary = false;
    allocated = false;
    plainFrame = true;
  }
  // Used size = n; capacity grows by n when n is not below it. Never shrinks.
  // False past the manager's page-memory ceiling, as when out of memory.
  bool ResizeBytes(uint32_t n) {
    // Below the capacity nothing is charged and the buffer stays where it is.
    if (n < data.capacity) {
      data.size = n;
      return true;
    }
    return GrowBytes(n);
  }
  // Bytes and slot types for n slots, by the same rule.
  bool SetSlotCount(uint32_t n) {
    if (n < slotTypes.capacity() && n < data.capacity / 4) {
      data.size = n * 4;
      slotTypes.resize(n);  // within the capacity: cannot throw
      return true;
    }
    return GrowSlotCount(n);
  }
  // SetSlotCount(types.size()), the types copied in rather than zeroed first.
  bool SetSlotTypes(std::span<const int32_t> types) {
    const size_t n = types.size();
    if (n < slotTypes.capacity() && n < data.capacity / 4) {
      data.size = static_cast<uint32_t>(n * 4);
      slotTypes.assign(types.begin(), types.end());  // within the capacity: cannot throw
      return true;
    }
    if (n > UINT32_MAX / 4 || !GrowSlotCount(static_cast<uint32_t>(n))) return false;
    std::copy(types.begin(), types.end(), slotTypes.begin());
    return true;
  }
  uint32_t SlotCount() const { return data.size / 4; }
  // Inline: the interpreter loop reads and writes slots through these.
  bool GetSlot(uint32_t slot, VMValue& value) const {
    if (slot >= SlotCount()) return false;
    std::memcpy(&value, data.data + size_t{slot} * 4, 4);
    return true;
  }
  bool SetSlot(uint32_t slot, VMValue value) {
    if (slot >= SlotCount()) return false;
    std::memcpy(data.data + size_t{slot} * 4, &value, 4);
    return true;
  }
  VMValue* GetSlotAddress(uint32_t slot) {  // null when out of range
    if (slot >= SlotCount()) return nullptr;
    return reinterpret_cast<VMValue*>(data.data + size_t{slot} * 4);
  }
  uint8_t* GetData();  // null for an empty page
  const uint8_t* GetData() const;
  void ClearBytes();
  // The type code of a slot; -1 when the page has no type for it.
  int32_t GetSlotType(uint32_t slot) const;
  // Charges the manager for what the record holds now, also past the ceiling:
  // for buffers that came from elsewhere (a resume load).
  void RecountBytes();

  // Local frames, struct pages and the global page.
  bool InitFrame(int32_t layoutIndex, const std::vector<VariableRecord>& variables);
  // `popped` holds `count` values in pop order: the last parameter first.
  bool StoreArguments(uint32_t count, const VMValue* popped);
  bool InitStructPage(int32_t layoutIndex, const std::vector<VariableRecord>& variables,
                      bool runConstructors);
  // The same from the struct's shape, which must describe `layoutIndex`'s members.
  bool InitStructPage(int32_t layoutIndex, const StructShape& shape, bool runConstructors);
  bool SetDefaultSlots();
  bool InitFromVariables(const std::vector<GlobalRecord>& globals, int32_t globalLayoutIndex);
  bool InitGlobalValues(const std::vector<InitialValueRecord>& initialValues);

  // Reference slots (18-25, 31, 32, 51, 52) count the pages they name.
  bool AddRefReferenceSlots();
  bool ReleaseReferenceSlots();

  // End-of-program teardown of an allocated array page.
  bool TearDownArrayElements();

  // The struct record of a struct page's frame layout; null for other layouts.
  const StructRecord* GetStructRecord() const;

  // Wrappers, made on the first request and kept while the record lives.
  CRecycleMemoryWrapper* GetMemoryWrapper();
  CVMStructWrapper* GetStructWrapper();
  CVMGlobalWrapper* GetGlobalWrapper();
  CStringWrapper* GetStringWrapper();
  CVMArrayWrapper* GetArrayWrapper();

  // String pages
  std::string GetString() const;
  bool AssignText(std::string_view text);
  bool AssignString(const VMPage& source);
  bool AppendString(const VMPage& source);
  int32_t GetCharCount() const;
  std::string GetSubstring(int32_t start, int32_t length) const;
  // The same part as the page's own bytes, valid while the text is unchanged.
  std::string_view GetSubstringView(int32_t start, int32_t length) const;
  // The text becomes that part of `source`'s, read once: copied as it is walked.
  bool AssignSubstring(const VMPage& source, int32_t start, int32_t length);
  void EraseChar(int32_t position);
  int32_t GetCharCode(int32_t position) const;
  bool SetCharCode(int32_t position, int32_t code);

  // Array pages
  int32_t GetElementType() const;
  int32_t GetElementCount() const;
  // d: 1 = outermost dimension.
  bool GetNumof(int32_t d, int32_t& count) const;
  // Entry k: the size of the dimension with k dimensions below it.
  bool GetDimensionSizes(std::vector<int32_t>& sizes) const;
  // `sizes` entry rank - 1 is this page's count, entry 0 the last dimension's.
  bool AllocArray(int32_t arrayRank, std::span<const int32_t> sizes, bool runConstructors);
  bool AllocSingle();
  bool FreeArray();
  bool ReleaseElement(int32_t index);
  bool PushBackString(const VMPage& source);
  bool PushBackStruct(int32_t sourcePage);
  bool GrowElements(int32_t oldCount, int32_t newCount);
  bool ShrinkElements(int32_t oldCount, int32_t newCount);
  bool CopyArrayElements(const VMPage& source);

  // Delegate pages
  // The bytes become a copy of the source's (an empty source empties this page).
  bool CopyBytes(const VMPage& source);

  VMBuffer data;
  int32_t kind = kLocalPage;
  int32_t refCount = 1;
  CMemoryFrameManager* manager = nullptr;
  int32_t serial = 0;
  int32_t layoutIndex = -1;
  std::vector<int32_t> slotTypes;
  bool destructorCalled = false;
  bool temporary = false;
  int32_t depth = -1;
  int32_t arrayType = -1;
  int32_t arrayStructType = -1;
  int32_t rank = -1;
  bool allocated = false;
  // A local frame whose slots all hold plain values: its release frees no other
  // page, so a return may skip the release walk.
  bool plainFrame = false;
  int32_t thisPage = -1;
  PageWrappers wrappers;
  // What the manager was charged for this record; given back when it is deleted.
  uint64_t chargedBytes = 0;

 private:
  bool GrowBytes(uint32_t n);
  bool GrowSlotCount(uint32_t n);
};

// Recycled page records, at most kMaxRecords.
class PagePool {
 public:
  static constexpr size_t kMaxRecords = 32;

  explicit PagePool(CMemoryFrameManager* owner) : manager_(owner) {}
  ~PagePool();
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

  // The last pooled record re-initialised, or a new one; null when out of memory.
  VMPage* NewPage(int32_t kind);
  // The record NewPage would re-use next; null when the pool is empty.
  VMPage* Last() const { return records_.empty() ? nullptr : records_.back(); }
  void DropLast() { records_.pop_back(); }
  // Whether Recycle keeps a record without growing anything.
  bool HasRoom() const {
    return records_.size() < kMaxRecords && records_.size() < records_.capacity();
  }
  void Keep(VMPage* page) { records_.push_back(page); }  // only after HasRoom
  VMPage* NewLocalPage() { return NewPage(kLocalPage); }
  VMPage* NewGlobalPage() { return NewPage(kGlobalPage); }
  VMPage* NewStringPage() { return NewPage(kStringPage); }
  VMPage* NewDelegatePage() { return NewPage(kDelegatePage); }
  // Keeps the record when there is room, else deletes it.
  void Recycle(VMPage* page);
  size_t Size() const { return records_.size(); }
  // Records made new rather than taken from the pool, since the start.
  size_t RecordsMade() const { return recordsMade_; }
  // Deletes every pooled record.
  void Clear();

 private:
  CMemoryFrameManager* manager_;
  std::vector<VMPage*> records_;
  size_t recordsMade_ = 0;
};

// String pages
bool StringPagesEqual(const VMPage& page, std::string_view text);
bool StringPagesDiffer(const VMPage& a, const VMPage& b);

// Delegate pages
// One 12-byte entry of a delegate page; equal entries share object page and function.
struct DelegateEntry {
  int32_t objectPage = -1;
  int32_t function = 0;
  int32_t serial = 0;
};
static_assert(sizeof(DelegateEntry) == 12);

// The entry list of a delegate page. It holds no references: an entry whose page
// has been freed or re-used (another serial number) is dropped by Compact.
class DelegatePage {
 public:
  explicit DelegatePage(VMPage& page) : page_(page) {}

  uint32_t Count() const;
  bool GetEntry(uint32_t index, DelegateEntry& entry) const;
  bool Set(int32_t objectPage, int32_t function, int32_t serial);
  bool Add(int32_t objectPage, int32_t function, int32_t serial);
  bool Erase(int32_t objectPage, int32_t function);
  bool Contains(int32_t objectPage, int32_t function) const;
  bool Compact();
  bool AddAll(const VMPage& source);
  bool RemoveAll(const VMPage& source);

 private:
  VMPage& page_;
};

}  // namespace trov3vm
