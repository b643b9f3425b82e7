// Array pages: one slot per element of a dimension; above the last dimension each
// slot owns a sub-array page, at the last one string, struct and delegate arrays
// own their element pages.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "vm/memory/memory_manager.h"
#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace trov3vm {

namespace {

// More elements than this do not fit the 32-bit byte size of a page.
constexpr int64_t kMaxElements = 0x3FFFFFFF;

bool IsStringArray(int32_t type) {
  return type == VT_ARRAY_STRING || type == VT_REF_ARRAY_STRING;
}
bool IsStructArray(int32_t type) {
  return type == VT_ARRAY_STRUCT || type == VT_REF_ARRAY_STRUCT;
}
bool IsDelegateArray(int32_t type) {
  return type == VT_ARRAY_DELEGATE || type == VT_REF_ARRAY_DELEGATE;
}
bool HoldsElementPages(int32_t type) {
  return IsStringArray(type) || IsStructArray(type) || IsDelegateArray(type);
}

VMPage* ArrayPageOf(const CMemoryFrameManager& manager, int32_t number) {
  VMPage* page = manager.GetPage(number);
  return page != nullptr && page->kind == kArrayPage ? page : nullptr;
}

// The element page in slot `index`, only when it is a live page of `kind`: a slot
// left at -1 or naming a re-used number must never be written through.
VMPage* ElementPage(const VMPage& array, uint32_t index, int32_t kind) {
  VMValue number = -1;
  if (!array.GetSlot(index, number)) return nullptr;
  VMPage* page = array.manager->GetPage(number);
  return page != nullptr && page->kind == kind ? page : nullptr;
}

// Work element by element (a copy, a fill) asks the host this often whether the
// process is ending: millions of elements never hold the end, and the ask costs the
// plainest copy nothing. Asked at the first element too.
constexpr int64_t kEndAskEvery = 256;

// True once the host has stopped for the end; the work then gives up where it is,
// each element either as it was or as it became.
bool EndStops(const CMemoryFrameManager& manager, int64_t done) {
  return done % kEndAskEvery == 0 && manager.Host().StopIfEnding();
}

// Plain slots are set this many at a time (a quarter of a megabyte), the host asked
// before each block: the first touch of a gigabyte's memory lasts seconds.
constexpr uint32_t kPlainBlock = 65536;

// Slots [from, to) set to 0 or -1 (`pageSlots`), a block at a time. `set` ends where
// the slots set so far end: short of `to` when the host has stopped for the end.
bool SetSlotsInBlocks(VMPage& array, uint32_t from, uint32_t to, bool pageSlots, uint32_t& set) {
  set = from;
  while (set < to) {
    if (array.manager->Host().StopIfEnding()) return false;
    const uint32_t n = std::min(to - set, kPlainBlock);
    std::memset(array.data.data + size_t{set} * 4, pageSlots ? 0xFF : 0, size_t{n} * 4);
    set += n;
  }
  return true;
}

// A new element at the last dimension. Delegate arrays get a delegate page each:
// an element of 0 would make delegate operations write into the global page.
bool NewElement(VMPage& array, bool runConstructors, VMValue& value) {
  CMemoryFrameManager& manager = *array.manager;
  const bool pages = IsStringArray(array.arrayType) || IsStructArray(array.arrayType) ||
                     IsDelegateArray(array.arrayType);
  // Millions of pages (and constructors) take seconds: an end does not wait for them.
  if (pages && manager.Host().StopIfEnding()) return false;
  if (IsStringArray(array.arrayType)) {
    value = manager.NewEmptyStringPage();
  } else if (IsStructArray(array.arrayType)) {
    value = manager.NewStructPage(array.arrayStructType, runConstructors);
  } else if (IsDelegateArray(array.arrayType)) {
    value = manager.NewDelegatePageNumber();
  } else {
    value = 0;
    return true;
  }
  return value >= 0;
}

// Slot i becomes -1 before its page is released, so a release that fails or runs a
// destructor touching this array never sees a released number.
bool ReleaseSlot(VMPage& array, uint32_t index) {
  VMValue number = -1;
  if (!array.GetSlot(index, number) || number == -1) return true;
  array.SetSlot(index, -1);
  return array.manager->ReleasePage(number);
}

bool SetElementCount(VMPage& array, int64_t count) {
  return array.ResizeBytes(static_cast<uint32_t>(count) * 4);
}

// One dimension of `count` elements, keeping the first ones (A_REALLOC and the
// IVMArray side). Delegate arrays grow only for the IVMArray side.
bool ResizeElements(VMPage& array, int32_t count, bool growDelegates) {
  if (array.manager == nullptr || array.kind != kArrayPage) return false;
  // The slots of an upper dimension own sub-arrays: resizing them as elements
  // would store element values where page numbers belong.
  if (array.allocated && array.depth > 0) return false;
  const int32_t old = array.GetElementCount();
  if (count == old) return true;
  // Refused before anything is released, so no slot keeps a released page.
  if (count < 1 || count > kMaxElements) return false;

  if (count < old) {
    if (IsStringArray(array.arrayType) || IsStructArray(array.arrayType)) {
      for (uint32_t i = static_cast<uint32_t>(old); i-- > static_cast<uint32_t>(count);) {
        if (!ReleaseSlot(array, i)) return false;
      }
    }
    return SetElementCount(array, count);
  }

  switch (array.arrayType) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
    case VT_ARRAY_STRING:
    case VT_REF_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_REF_ARRAY_STRUCT:
      break;
    case VT_ARRAY_DELEGATE:
    case VT_REF_ARRAY_DELEGATE:
      if (growDelegates) break;
      return false;
    default:
      return false;
  }
  if (!SetElementCount(array, count)) return false;
  const bool wasAllocated = array.allocated;
  array.allocated = true;
  array.depth = 0;
  array.rank = 1;
  if (!HoldsElementPages(array.arrayType)) {
    uint32_t set = 0;
    if (SetSlotsInBlocks(array, static_cast<uint32_t>(old), static_cast<uint32_t>(count), false,
                         set)) {
      return true;
    }
    SetElementCount(array, set);
    if (set == 0 && !wasAllocated) array.allocated = false;
    return false;
  }
  for (int32_t i = old; i < count; ++i) {
    VMValue value = 0;
    if (!NewElement(array, true, value)) {
      // Keep what was made, and no slot without an element behind it.
      SetElementCount(array, i);
      if (i == 0 && !wasAllocated) array.allocated = false;
      return false;
    }
    array.SetSlot(static_cast<uint32_t>(i), value);
  }
  return true;
}

// Appends one element slot; an unallocated array becomes one dimension.
bool AppendElement(VMPage& array, VMValue value) {
  const int64_t count = array.GetElementCount();
  if (count >= kMaxElements || !SetElementCount(array, count + 1)) return false;
  array.SetSlot(static_cast<uint32_t>(count), value);
  array.allocated = true;
  array.depth = 0;
  array.rank = 1;
  return true;
}

bool SameElements(const VMPage& a, const VMPage& b) {
  return ArrayElementType(a.arrayType) == ArrayElementType(b.arrayType);
}

}  // namespace

int32_t VMPage::GetElementType() const {
  if (depth != 0) return arrayType;
  const int32_t element = ArrayElementType(arrayType);
  return element == VT_VOID ? -1 : element;
}

int32_t VMPage::GetElementCount() const {
  return allocated ? static_cast<int32_t>(SlotCount()) : 0;
}

bool VMPage::GetNumof(int32_t d, int32_t& count) const {
  count = 0;
  if (!allocated) return true;
  if (depth == 0) {
    count = static_cast<int32_t>(SlotCount());
    return true;
  }
  if (d < 1 || d > rank || manager == nullptr) return false;
  const VMPage* page = this;
  for (int32_t level = 1; level < d; ++level) {
    if (page->depth <= 0) return false;
    page = ElementPage(*page, 0, kArrayPage);
    if (page == nullptr) return false;
  }
  count = page->GetElementCount();
  return true;
}

bool VMPage::GetDimensionSizes(std::vector<int32_t>& sizes) const {
  if (depth < 0 || manager == nullptr) return false;
  try {
    sizes.assign(static_cast<size_t>(depth) + 1, 0);
  } catch (const std::exception&) {
    return false;
  }
  const VMPage* page = this;
  for (;;) {
    const int32_t count = page->GetElementCount();
    sizes[static_cast<size_t>(page->depth)] = count;
    if (page->depth == 0) return true;
    if (count == 0) return false;
    const VMPage* next = ElementPage(*page, 0, kArrayPage);
    // Depth goes down on every step, which also bounds the walk.
    if (next == nullptr || next->depth < 0 || next->depth >= page->depth) return false;
    page = next;
  }
}

bool VMPage::AllocArray(int32_t arrayRank, std::span<const int32_t> sizes, bool runConstructors) {
  if (allocated || manager == nullptr) return false;
  if (arrayRank < 0 || static_cast<size_t>(arrayRank) > sizes.size()) return false;
  if (arrayRank == 0 || sizes[static_cast<size_t>(arrayRank) - 1] <= 0) {
    depth = arrayRank - 1;
    return true;
  }
  const int32_t count = sizes[static_cast<size_t>(arrayRank) - 1];
  if (count > kMaxElements || !SetElementCount(*this, count)) return false;
  depth = arrayRank - 1;
  rank = arrayRank;
  // Every slot is safe before the first page is made. A failure part-way (no room, the
  // process's end) keeps the elements made so far, owned as after a smaller allocation,
  // so that a release of the array frees them, and no slot without an element.
  const bool pages = arrayRank > 1 || HoldsElementPages(arrayType);
  auto keepMade = [this](uint32_t made) {
    SetElementCount(*this, made);
    allocated = made > 0;
    return false;
  };
  // Slots of pages are all -1 before the first page is made, or none is kept.
  if (uint32_t set = 0; !SetSlotsInBlocks(*this, 0, static_cast<uint32_t>(count), pages, set))
    return keepMade(pages ? 0 : set);
  if (arrayRank == 1) {
    if (pages) {
      for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
        VMValue value = -1;
        if (!NewElement(*this, runConstructors, value)) return keepMade(i);
        SetSlot(i, value);
      }
    }
  } else {
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
      if (manager->Host().StopIfEnding()) return keepMade(i);
      const int32_t sub = manager->NewArrayPage(arrayType, arrayStructType);
      if (sub < 0) return keepMade(i);
      SetSlot(i, sub);
      VMPage* page = manager->GetPage(sub);
      if (page == nullptr || !page->AllocArray(arrayRank - 1, sizes, runConstructors)) {
        // The sub-array keeps what it made; released with it.
        ReleaseSlot(*this, i);
        return keepMade(i);
      }
    }
  }
  allocated = true;
  return true;
}

bool VMPage::AllocSingle() {
  if (allocated || manager == nullptr) return false;
  VMValue value = 0;
  if (!NewElement(*this, true, value)) return false;
  if (!SetElementCount(*this, 1)) {
    if (HoldsElementPages(arrayType)) manager->ReleasePage(value);
    return false;
  }
  SetSlot(0, value);
  depth = 0;
  rank = 1;
  allocated = true;
  return true;
}

bool VMPage::FreeArray() {
  if (!allocated) return true;
  if (manager == nullptr) return false;
  // Only these own what their slots name; delegate arrays and the reference
  // forms at the last dimension leave their pages alone.
  if (depth > 0 || arrayType == VT_ARRAY_STRING || arrayType == VT_ARRAY_STRUCT) {
    for (uint32_t i = SlotCount(); i-- > 0;) {
      if (!ReleaseSlot(*this, i)) return false;
    }
  }
  ResizeBytes(0);
  allocated = false;
  return true;
}

bool VMPage::ReleaseElement(int32_t index) {
  if (arrayType != VT_ARRAY_STRING && arrayType != VT_ARRAY_STRUCT) return true;
  if (manager == nullptr || index < 0 || index >= GetElementCount()) return false;
  return ReleaseSlot(*this, static_cast<uint32_t>(index));
}

bool VMPage::PushBackString(const VMPage& source) {
  if (manager == nullptr || !IsStringArray(arrayType) || (allocated && depth > 0)) return false;
  const int32_t number = manager->NewEmptyStringPage();
  VMPage* element = manager->GetPage(number);
  if (element == nullptr) return false;
  if (!element->AssignString(source) || !AppendElement(*this, number)) {
    manager->ReleasePage(number);
    return false;
  }
  return true;
}

bool VMPage::PushBackStruct(int32_t sourcePage) {
  if (manager == nullptr || !IsStructArray(arrayType) || (allocated && depth > 0)) return false;
  if (manager->GetPage(sourcePage) == nullptr) return false;
  const int32_t number = manager->NewStructPage(arrayStructType, true);
  if (number < 0) return false;
  if (!AppendElement(*this, number)) {
    manager->ReleasePage(number);
    return false;
  }
  return manager->CopyStructInto(number, sourcePage);
}

bool VMPage::GrowElements(int32_t oldCount, int32_t newCount) {
  if (oldCount != GetElementCount() || newCount < oldCount) return false;
  return ResizeElements(*this, newCount, true);
}

bool VMPage::ShrinkElements(int32_t oldCount, int32_t newCount) {
  if (oldCount != GetElementCount() || newCount > oldCount) return false;
  return ResizeElements(*this, newCount, true);
}

bool VMPage::CopyArrayElements(const VMPage& source) {
  if (manager == nullptr || depth != source.depth || SlotCount() != source.SlotCount()) {
    return false;
  }
  if (!SameElements(*this, source)) return false;
  if (&source == this) return true;
  const uint32_t count = SlotCount();
  if (depth > 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (EndStops(*manager, i)) return false;
      VMPage* target = ElementPage(*this, i, kArrayPage);
      const VMPage* from = ElementPage(source, i, kArrayPage);
      // Depth goes down on every level, which bounds the recursion.
      if (target == nullptr || from == nullptr || target->depth >= depth) return false;
      if (!target->CopyArrayElements(*from)) return false;
    }
    return true;
  }
  switch (source.arrayType) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_BOOL:
    case VT_ARRAY_FUNCTYPE:  // plain values like the others
      if (count != 0) std::memcpy(data.data, source.data.data, size_t{count} * 4);
      return true;
    case VT_ARRAY_STRING:
    case VT_REF_ARRAY_STRING:
      for (uint32_t i = 0; i < count; ++i) {
        if (EndStops(*manager, i)) return false;
        VMPage* target = ElementPage(*this, i, kStringPage);
        const VMPage* from = ElementPage(source, i, kStringPage);
        if (target == nullptr || from == nullptr || !target->AssignString(*from)) return false;
      }
      return true;
    case VT_ARRAY_STRUCT:
    case VT_REF_ARRAY_STRUCT:
      for (uint32_t i = 0; i < count; ++i) {
        if (EndStops(*manager, i)) return false;
        VMValue target = -1;
        VMValue from = -1;
        GetSlot(i, target);
        source.GetSlot(i, from);
        if (target != from && !manager->CopyStructInto(target, from)) return false;
      }
      return true;
    case VT_ARRAY_DELEGATE:
    case VT_REF_ARRAY_DELEGATE:
      // Each array owns its delegate pages, so the entries are copied, never the
      // page numbers: a shared page would be released twice.
      for (uint32_t i = 0; i < count; ++i) {
        if (EndStops(*manager, i)) return false;
        VMPage* target = ElementPage(*this, i, kDelegatePage);
        const VMPage* from = ElementPage(source, i, kDelegatePage);
        if (target == nullptr || from == nullptr) return false;
        if (target != from && !target->CopyBytes(*from)) return false;
      }
      return true;
    default:
      return false;
  }
}

bool CMemoryFrameManager::AllocArrayPage(int32_t page, std::span<const int32_t> sizes,
                                         int32_t arrayRank, bool runConstructors) {
  VMPage* array = ArrayPageOf(*this, page);
  return array != nullptr && array->AllocArray(arrayRank, sizes, runConstructors);
}

bool CMemoryFrameManager::FreeArrayPage(int32_t page) {
  VMPage* array = ArrayPageOf(*this, page);
  return array != nullptr && array->FreeArray();
}

bool CMemoryFrameManager::ReallocArrayPage(int32_t page, int32_t count) {
  VMPage* array = ArrayPageOf(*this, page);
  return array != nullptr && ResizeElements(*array, count, false);
}

bool CMemoryFrameManager::CopyArrayRange(int32_t destination, int32_t destinationIndex,
                                         int32_t source, int32_t sourceIndex, int32_t& count) {
  const int64_t requested = count;
  count = 0;
  VMPage* target = ArrayPageOf(*this, destination);
  VMPage* from = ArrayPageOf(*this, source);
  if (target == nullptr || from == nullptr) return false;

  // 64 bits: an index near INT32_MAX plus a count must not wrap.
  int64_t i = destinationIndex;
  int64_t j = sourceIndex;
  int64_t n = requested;
  if (j < 0) {
    i -= j;
    n += j;
    j = 0;
  }
  if (i < 0) {
    j -= i;
    n += i;
    i = 0;
  }
  if (n > 0) n = std::min({n, from->GetElementCount() - j, target->GetElementCount() - i});
  if (n <= 0) return true;
  // Upper dimensions hold sub-array pages, and elements of another kind would
  // put values where pages belong.
  if (target->depth > 0 || from->depth > 0 || !SameElements(*target, *from)) return false;

  const bool backwards = target == from && j < i && i < j + n;
  for (int64_t k = 0; k < n; ++k) {
    if (EndStops(*this, k)) return false;
    const int64_t step = backwards ? n - 1 - k : k;
    const uint32_t to = static_cast<uint32_t>(i + step);
    const uint32_t at = static_cast<uint32_t>(j + step);
    switch (target->arrayType) {
      case VT_ARRAY_INT:
      case VT_REF_ARRAY_INT:
      case VT_ARRAY_FUNCTYPE:
      case VT_REF_ARRAY_FUNCTYPE:
      case VT_ARRAY_BOOL:
      case VT_REF_ARRAY_BOOL:
      case VT_ARRAY_FLOAT:
      case VT_REF_ARRAY_FLOAT: {
        VMValue value = 0;
        if (!from->GetSlot(at, value) || !target->SetSlot(to, value)) return false;
        break;
      }
      case VT_ARRAY_STRING:
      case VT_REF_ARRAY_STRING: {
        VMPage* text = ElementPage(*target, to, kStringPage);
        const VMPage* origin = ElementPage(*from, at, kStringPage);
        if (text == nullptr || origin == nullptr || !text->AssignString(*origin)) return false;
        break;
      }
      case VT_ARRAY_STRUCT:
      case VT_REF_ARRAY_STRUCT: {
        VMValue to_page = -1;
        VMValue from_page = -1;
        // Re-read every time: an assignment may run script code that edits the arrays.
        if (!target->GetSlot(to, to_page) || !from->GetSlot(at, from_page)) return false;
        if (to_page != from_page && !CopyStructInto(to_page, from_page)) return false;
        break;
      }
      default:
        return false;
    }
    count = static_cast<int32_t>(k + 1);
  }
  return true;
}

bool CMemoryFrameManager::FillArray(int32_t page, int32_t index, int32_t& count, VMValue value) {
  const int64_t requested = count;
  count = 0;
  VMPage* array = ArrayPageOf(*this, page);
  if (array == nullptr) return false;
  int64_t start = index;
  int64_t n = requested;
  if (start < 0) {
    n += start;
    start = 0;
  }
  n = std::min<int64_t>(n, array->GetElementCount() - start);
  if (n <= 0) return true;
  if (array->depth > 0) return false;

  const VMPage* text = nullptr;
  switch (array->arrayType) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
    case VT_ARRAY_FLOAT:  // the value already holds the float's bits
      break;
    case VT_ARRAY_STRING:
    case VT_REF_ARRAY_STRING:
      text = GetPage(value);
      if (text == nullptr || text->kind != kStringPage) return false;
      break;
    case VT_ARRAY_STRUCT:
      if (GetPage(value) == nullptr) return false;
      break;
    default:
      return false;
  }
  for (int64_t k = 0; k < n; ++k) {
    if (EndStops(*this, k)) return false;
    const uint32_t at = static_cast<uint32_t>(start + k);
    if (IsStringArray(array->arrayType)) {
      VMPage* element = ElementPage(*array, at, kStringPage);
      if (element == nullptr || !element->AssignString(*text)) return false;
    } else if (array->arrayType == VT_ARRAY_STRUCT) {
      VMValue element = -1;
      if (!array->GetSlot(at, element)) return false;
      if (element != value && !CopyStructInto(element, value)) return false;
    } else if (!array->SetSlot(at, value)) {
      return false;
    }
    count = static_cast<int32_t>(k + 1);
  }
  return true;
}

int32_t CMemoryFrameManager::CloneArrayPage(int32_t source) {
  const VMPage* from = ArrayPageOf(*this, source);
  if (from == nullptr) return -1;
  std::vector<int32_t> sizes;
  if (from->allocated && !from->GetDimensionSizes(sizes)) return -1;
  const int32_t number = NewArrayPage(from->arrayType, from->arrayStructType);
  VMPage* copy = GetPage(number);
  if (copy == nullptr) return -1;
  copy->depth = from->depth;
  copy->rank = from->rank;
  if (from->allocated) {
    copy->depth = -1;
    copy->rank = -1;
    const int32_t copyRank = static_cast<int32_t>(sizes.size());
    bool ok = copy->AllocArray(copyRank, sizes, false);
    if (ok && copy->allocated) ok = copy->CopyArrayElements(*from);
    if (!ok) {
      ReleasePage(number);
      return -1;
    }
  }
  return number;
}

}  // namespace trov3vm
