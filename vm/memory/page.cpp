/*
 * Lays out and fills the slot pages of the script VM, counts their memory against the manager's
 * ceiling and recycles page records through a pool. A record gets its slot types and defaults
 * first, and only then the pages its members own, so a set-up that stops half-way leaves slots
 * that can still be released. Slots name other pages by number, and ownership of those pages goes
 * through the manager's reference counts. For the global page, InitFromVariables has to run before
 * InitGlobalValues, which writes text into string pages that must already exist. Buffers are
 * charged before they grow, and chargedBytes keeps the sum each record gives back when deleted.
 */
#include "vm/memory/page.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vm/memory/memory_manager.h"
#include "vm/program/value_types.h"

namespace trov3vm {

// Nothing is charged here: PagePool::NewPage charges the record's own size and then sets
// chargedBytes.
VMPage::VMPage(CMemoryFrameManager* owner) : manager(owner) {}

// Returns the full charge in one sum, so the manager must still be alive when a record is deleted.
VMPage::~VMPage() {
  FreeVMBuffer(data);
  if (manager != nullptr) manager->ReturnBytes(chargedBytes);
}

namespace {

// Charges `page`'s manager before a growth; false past the ceiling.
bool Charge(VMPage& page, uint64_t bytes) {
  if (page.manager == nullptr || bytes == 0) return true;
  // On refusal chargedBytes stays as it was, so callers have nothing to undo.
  if (!page.manager->ChargeBytes(bytes)) return false;
  page.chargedBytes += bytes;
  return true;
}

void Uncharge(VMPage& page, uint64_t bytes) {
  if (page.manager == nullptr) return;
  // Capped at what the record was charged, as chargedBytes is unsigned and would wrap below zero.
  bytes = std::min(bytes, page.chargedBytes);
  page.manager->ReturnBytes(bytes);
  page.chargedBytes -= bytes;
}

}  // namespace

void VMPage::RecountBytes() {
  if (manager == nullptr) return;
  // Counts capacities, not used sizes: a page shrunk to a few slots still holds its whole buffers.
  const uint64_t held = sizeof(VMPage) + uint64_t{data.capacity} + slotTypes.capacity() * 4;
  if (held < chargedBytes) {
    Uncharge(*this, chargedBytes - held);
  } else if (held > chargedBytes) {
    manager->ForceChargeBytes(held - chargedBytes);
    chargedBytes = held;
  }
}

// Page records and slots

bool VMPage::Reinit(int32_t newKind) {
  // Without a manager the serial is 0, a number NextSerial never hands out.
  return ReinitAs(newKind, manager != nullptr ? manager->NextSerial() : 0);
}

bool VMPage::GrowBytes(uint32_t n) {
  // GrowVMBuffer adds n to the capacity when n is not below it.
  const uint64_t growth = n >= data.capacity ? n : 0;
  // The charge comes before the allocation, so a refused growth leaves the buffer untouched. With
  // capacity 16 and n = 20, 20 bytes are charged and the capacity becomes 36.
  if (!Charge(*this, growth)) return false;
  if (GrowVMBuffer(data, n)) return true;
  Uncharge(*this, growth);
  return false;
}

bool VMPage::GrowSlotCount(uint32_t n) {
  // Keeps n * 4 below within 32 bits.
  if (n > UINT32_MAX / 4) return false;
  if (n >= slotTypes.capacity()) {
    if (!Charge(*this, uint64_t{n} * 4)) return false;
    try {
      // Reserving n more entries matches the n * 4 bytes just charged: from capacity 8, n = 10
      // charges 40 bytes and asks for 18 entries.
      slotTypes.reserve(slotTypes.capacity() + n);
    } catch (const std::exception&) {
      Uncharge(*this, uint64_t{n} * 4);
      return false;
    }
  }
  // If this fails, the reserved type entries stay both held and charged, so the sums still agree;
  // the number of types is unchanged.
  if (!ResizeBytes(n * 4)) return false;
  slotTypes.resize(n);  // fits the reserved capacity: cannot throw
  return true;
}

uint8_t* VMPage::GetData() {
  return data.size == 0 ? nullptr : data.data;
}

const uint8_t* VMPage::GetData() const {
  return data.size == 0 ? nullptr : data.data;
}

void VMPage::ClearBytes() {
  if (data.size != 0) std::memset(data.data, 0, data.size);
}

int32_t VMPage::GetSlotType(uint32_t slot) const {
  return slot < slotTypes.size() ? slotTypes[slot] : -1;
}

// Plain slots become 0 and page-holding slots -1, which the release walks read as "no page". An
// unknown type code fails the call with no slot written.
bool VMPage::SetDefaultSlots() {
  const uint32_t count = std::min<uint32_t>(SlotCount(), static_cast<uint32_t>(slotTypes.size()));
  // Checked before any write: a page left half-set would hold stale page numbers.
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t type = slotTypes[i];
    if (!IsPlainSlot(type) && !IsObjectType(type) && !IsReferenceType(type)) return false;
  }
  for (uint32_t i = 0; i < count; ++i) SetSlot(i, IsPlainSlot(slotTypes[i]) ? 0 : -1);
  return true;
}

namespace {

// Slot types and defaults for a frame or struct; every slot is safe to release
// afterwards, so a failure later in the set-up can be cleaned up.
template <class Record>
bool LayOutSlots(VMPage& page, int32_t layoutIndex, const std::vector<Record>& variables) {
  page.layoutIndex = layoutIndex;
  if (variables.size() > UINT32_MAX / 4) return false;
  if (!page.SetSlotCount(static_cast<uint32_t>(variables.size()))) return false;
  for (size_t i = 0; i < variables.size(); ++i) page.slotTypes[i] = variables[i].type;
  if (page.SetDefaultSlots()) return true;
  // Emptied, so that a later release finds no slots to walk.
  page.SetSlotCount(0);
  return false;
}

}  // namespace

// Struct locals get no page here, unlike in InitStructPage; their slots stay -1. When a member
// page cannot be made, the earlier ones stay in their slots, where a release of this page finds
// them.
bool VMPage::InitFrame(int32_t frameLayout, const std::vector<VariableRecord>& variables) {
  if (!LayOutSlots(*this, frameLayout, variables)) return false;
  plainFrame = std::all_of(slotTypes.begin(), slotTypes.end(), IsPlainSlot);
  for (uint32_t i = 0; i < variables.size(); ++i) {
    const VariableRecord& variable = variables[i];
    int32_t made = -1;
    if (variable.type == VT_STRING) {
      made = manager->NewEmptyStringPage();
    } else if (IsArrayType(variable.type)) {
      made = manager->NewArrayPage(variable.type, variable.structType);
    } else if (variable.type == VT_DELEGATE) {
      made = manager->NewDelegatePageNumber();
    } else {
      continue;  // values, references and structs keep their default
    }
    if (made < 0) return false;
    SetSlot(i, made);
  }
  return true;
}

bool VMPage::StoreArguments(uint32_t count, const VMValue* popped) {
  if (count > SlotCount()) return false;
  for (uint32_t k = 0; k < count; ++k) {
    // Pop order is the reverse of slot order: with count 3, popped[0] goes to slot 2 and popped[2]
    // to slot 0.
    const uint32_t slot = count - 1 - k;
    const VMValue value = popped[k];
    const int32_t type = GetSlotType(slot);
    if (IsPlainSlot(type) || type == VT_STRUCT) {
      // A struct argument hands over the caller's reference.
      SetSlot(slot, value);
    } else if (type == VT_STRING) {
      VMPage* argument = manager->GetPage(value);
      if (argument == nullptr) return false;
      VMValue old = -1;
      GetSlot(slot, old);
      // InitFrame put an empty page in this slot; it is released before being overwritten or it
      // would leak. The test against value keeps the argument itself from being released.
      if (old != -1 && old != value && !manager->ReleasePage(old)) return false;
      SetSlot(slot, value);
      // The frame's slot owns the text from here on, so it no longer counts as a temporary.
      argument->temporary = false;
    } else if (IsArrayType(type) || type == VT_DELEGATE) {
      VMValue old = -1;
      GetSlot(slot, old);
      if (old != -1 && old != value && !manager->ReleasePage(old)) return false;
      SetSlot(slot, value);
    } else if (IsReferenceType(type)) {
      // A reference adds a count of its own, whereas the other kinds take over the one the caller
      // held. A value that names no page, such as -1, is stored uncounted.
      if (manager->GetPage(value) != nullptr) manager->AddRefPage(value);
      SetSlot(slot, value);
    } else {
      return false;
    }
  }
  return true;
}

// Nested structs recurse through NewStructPage, which receives runConstructors unchanged, so a
// whole tree of members is built with or without constructors.
bool VMPage::InitStructPage(int32_t frameLayout, const std::vector<VariableRecord>& variables,
                            bool runConstructors) {
  if (!LayOutSlots(*this, frameLayout, variables)) return false;
  plainFrame = std::all_of(slotTypes.begin(), slotTypes.end(), IsPlainSlot);
  for (uint32_t i = 0; i < variables.size(); ++i) {
    const VariableRecord& variable = variables[i];
    int32_t made = -1;
    if (variable.type == VT_STRING) {
      made = manager->NewEmptyStringPage();
    } else if (variable.type == VT_STRUCT) {
      made = manager->NewStructPage(variable.structType, runConstructors);
    } else if (IsArrayType(variable.type)) {
      made = manager->NewArrayPage(variable.type, variable.structType);
    } else if (variable.type == VT_DELEGATE) {
      made = manager->NewDelegatePageNumber();
    } else {
      continue;
    }
    if (made < 0) return false;
    SetSlot(i, made);
  }
  return true;
}

// Wraps each global as a variable record so that the global page is laid out like a struct, always
// with constructors. Slot numbers therefore equal global indices.
bool VMPage::InitFromVariables(const std::vector<GlobalRecord>& globals,
                               int32_t globalLayoutIndex) {
  std::vector<VariableRecord> variables;
  try {
    variables.reserve(globals.size());
    for (const GlobalRecord& global : globals) {
      VariableRecord variable;
      variable.type = global.type;
      variable.structType = global.structType;
      variables.push_back(std::move(variable));
    }
  } catch (const std::exception&) {
    return false;
  }
  return InitStructPage(globalLayoutIndex, variables, true);
}

bool VMPage::InitGlobalValues(const std::vector<InitialValueRecord>& initialValues) {
  for (const InitialValueRecord& initial : initialValues) {
    if (initial.globalIndex < 0) return false;
    const uint32_t g = static_cast<uint32_t>(initial.globalIndex);
    switch (initial.type) {
      case VT_INT:
      case VT_FUNCTYPE:
      case VT_BOOL:
        if (!SetSlot(g, initial.intValue)) return false;
        break;
      case VT_FLOAT: {
        VMValue bits = 0;
        // Copies the bit pattern rather than converting: 1.0f is stored as 1065353216, not as 1.
        std::memcpy(&bits, &initial.floatValue, 4);
        if (!SetSlot(g, bits)) return false;
        break;
      }
      case VT_STRING: {
        VMValue page = -1;
        if (!GetSlot(g, page)) return false;
        VMPage* text = manager->GetPage(page);
        // The text goes into the page the slot already owns; the slot's page number does not
        // change.
        if (text == nullptr || !text->AssignText(initial.stringValue)) return false;
        break;
      }
      case VT_REF_INT:
      case VT_REF_FLOAT:
      case VT_REF_BOOL: {
        // A reference to another global: {global page, global index}.
        const int32_t global = manager->GlobalPage() >= 0 ? manager->GlobalPage() : 0;
        // A scalar reference fills two slots, so the one after g must exist too. If global 5
        // refers to global 2 and the global page is 0, slot 5 gets 0 and slot 6 gets 2.
        if (g + 1 >= SlotCount()) return false;
        // The global page is counted once more for each such reference, even though the reference
        // lives in that same page.
        if (!manager->AddRefPage(global)) return false;
        SetSlot(g, global);
        SetSlot(g + 1, initial.intValue);
        break;
      }
      case VT_REF_STRING:
      case VT_REF_STRUCT:
      case VT_REF_ARRAY_INT:
      case VT_REF_ARRAY_FLOAT:
      case VT_REF_ARRAY_STRING:
      case VT_REF_ARRAY_STRUCT:
      case VT_REF_ARRAY_FUNCTYPE:
      case VT_REF_ARRAY_BOOL:
      case VT_REF_DELEGATE:
      case VT_REF_ARRAY_DELEGATE: {
        VMValue page = -1;
        if (initial.intValue < 0 || g >= SlotCount()) return false;
        // Here intValue is the index of the global referred to; its page number is copied, so both
        // slots then name one page, which is why it is counted again.
        if (!GetSlot(static_cast<uint32_t>(initial.intValue), page)) return false;
        if (page != -1 && !manager->AddRefPage(page)) return false;
        SetSlot(g, page);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Counts per slot, not per page: two slots naming one page add two. A failure does not stop the
// walk, so the remaining slots are still counted.
bool VMPage::AddRefReferenceSlots() {
  // 67 and 68 count too: release walks free them like any reference.
  bool ok = true;
  const uint32_t count = std::min<uint32_t>(SlotCount(), static_cast<uint32_t>(slotTypes.size()));
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsReferenceType(slotTypes[i])) continue;
    VMValue page = -1;
    GetSlot(i, page);
    if (page != -1 && !manager->AddRefPage(page)) ok = false;
  }
  return ok;
}

bool VMPage::ReleaseReferenceSlots() {
  bool ok = true;
  const uint32_t count = std::min<uint32_t>(SlotCount(), static_cast<uint32_t>(slotTypes.size()));
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsReferenceType(slotTypes[i])) continue;
    VMValue page = -1;
    GetSlot(i, page);
    if (page == -1) continue;
    // Cleared first, so a copy that stops half-way never counts a released page again.
    SetSlot(i, -1);
    if (!manager->ReleasePage(page)) ok = false;
  }
  return ok;
}

bool VMPage::TearDownArrayElements() {
  if (kind != kArrayPage) return false;
  // An array without elements has nothing to tear down and counts as success.
  if (!allocated) return true;
  const uint32_t count = SlotCount();
  // Above depth 0 the slots hold sub-array pages, so the walk recurses until it reaches the
  // elements. A missing sub-array fails the whole teardown.
  if (depth > 0) {
    for (uint32_t i = 0; i < count; ++i) {
      VMValue sub = -1;
      GetSlot(i, sub);
      VMPage* page = manager->GetPage(sub);
      if (page == nullptr || !page->TearDownArrayElements()) return false;
    }
    return true;
  }
  if (arrayType != VT_ARRAY_STRUCT) return true;
  // Elements go from last to first. Each destructor runs before the element's children lose their
  // references, so it still sees its members intact.
  for (uint32_t i = count; i-- > 0;) {
    VMValue element = -1;
    GetSlot(i, element);
    if (element == -1) continue;  // released by the script before the end
    if (!manager->RunDestructorOnce(element)) return false;
    if (!manager->DropChildReferences(element)) return false;
  }
  return true;
}

const StructRecord* VMPage::GetStructRecord() const {
  if (manager == nullptr || layoutIndex < 0) return nullptr;
  const std::vector<FrameLayout>& layouts = manager->Program().frameLayouts;
  // Local frames and the global page use layoutIndex as well, hence both the range test and the
  // kind test below.
  if (static_cast<size_t>(layoutIndex) >= layouts.size()) return nullptr;
  const FrameLayout& layout = layouts[static_cast<size_t>(layoutIndex)];
  return layout.kind == FrameLayout::kStruct ? layout.structRecord : nullptr;
}

// Pool

PagePool::~PagePool() {
  Clear();
}

VMPage* PagePool::NewPage(int32_t kind) {
  VMPage* page = nullptr;
  if (!records_.empty()) {
    page = records_.back();
    records_.pop_back();
  } else {
    // Only a new record is charged for its own size; a pooled one kept its charge, along with its
    // buffers, while it waited.
    if (manager_ != nullptr && !manager_->ChargeBytes(sizeof(VMPage))) return nullptr;
    page = new (std::nothrow) VMPage(manager_);
    if (page == nullptr) {
      if (manager_ != nullptr) manager_->ReturnBytes(sizeof(VMPage));
      return nullptr;
    }
    // Set after the constructor, which leaves it 0, so that deleting the record returns exactly
    // these bytes.
    page->chargedBytes = manager_ != nullptr ? sizeof(VMPage) : 0;
    ++recordsMade_;
  }
  // Reinit fails only for a string page that cannot get its NUL byte; the record itself is still
  // usable and goes back to the pool.
  if (!page->Reinit(kind)) {
    Recycle(page);
    return nullptr;
  }
  return page;
}

void PagePool::Recycle(VMPage* page) {
  if (page == nullptr) return;
  if (records_.size() < kMaxRecords) {
    try {
      // May have to grow the list and so can throw; the record is then deleted, which returns its
      // charge.
      records_.push_back(page);
      return;
    } catch (const std::exception&) {
      // no room to keep it: delete below
    }
  }
  delete page;
}

void PagePool::Clear() {
  for (VMPage* page : records_) delete page;
  records_.clear();
  // With its capacity given up, HasRoom answers false until Recycle has grown the list again.
  records_.shrink_to_fit();
}

}  // namespace trov3vm
