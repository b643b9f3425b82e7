/*
 * Turns interface calls from libraries into checked reads and writes on a single VMPage. The page
 * getters make a wrapper once and leave it in the page's own slot, so page and wrapper live and
 * die together. A slot holding a string, struct or array stores a page number; ChildPage resolves
 * it, and the caller receives that page's wrapper and descends from there. Structs and globals
 * share SlotGetAt and SlotSetAt and differ only in their messages, while arrays have their own
 * rules for dimensions. Save, Load and Copy hand the page to the image functions, starting at
 * nesting level 0.
 */
#include "vm/interfaces/vm_wrappers.h"

#include <cstring>
#include <new>
#include <string>

#include "common/messages.h"
#include "vm/interfaces/page_access.h"
#include "vm/memory/memory_manager.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm {

namespace {

using namespace messages::vm;

// The text goes in as an argument, so a percent sign in it is not read as a format.
void Show(const char* text) {
  common::ShowMessageBox("%s", text);
}

// The messages of one slot-addressed wrapper (struct or globals).
struct SlotMessages {
  const char* getOuterRange;  // index outside the slot types
  const char* getInnerRange;  // object slot outside the page's slots
  const char* setRange;
  const char* cannotSet;
};

constexpr SlotMessages kStructMessages = {kStructOuterRange, kStructInnerRange, kStructOuterRange,
                                          kStructCannotSet};
// Unlike structs, globals report a bad index on a write with the inner-range text.
constexpr SlotMessages kGlobalMessages = {kGlobalOuterRange, kGlobalInnerRange, kGlobalInnerRange,
                                          kGlobalCannotSet};

// A negative index, such as the -1 of a failed name lookup, counts as out of range.
bool InSlotTypes(const VMPage& page, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < page.slotTypes.size();
}

// The bound here is the page's slot count, which is separate from the slotTypes list that
// InSlotTypes tests.
bool InSlots(const VMPage& page, int32_t index) {
  return index >= 0 && static_cast<uint32_t>(index) < page.SlotCount();
}

// The wrapper of the page an object slot names; null when there is none.
void* ObjectAt(VMPage& owner, VMValue number, int32_t type) {
  if (type == VT_STRING) {
    VMPage* page = vmdata::ChildPage(owner, number, kStringPage);
    // The caller gets a void pointer and casts it back to the interface, as CopyStruct does, so
    // the cast here must name exactly that interface. Another base could have a different address.
    return page != nullptr ? static_cast<IString*>(page->GetStringWrapper()) : nullptr;
  }
  if (type == VT_STRUCT) {
    VMPage* page = vmdata::ChildPage(owner, number, kStructPage);
    return page != nullptr ? static_cast<IVMStruct3*>(page->GetStructWrapper()) : nullptr;
  }
  // Whatever is neither string nor struct is looked up as an array, so callers must filter out
  // other types first.
  VMPage* page = vmdata::ChildPage(owner, number, kArrayPage);
  return page != nullptr ? static_cast<IVMArray2*>(page->GetArrayWrapper()) : nullptr;
}

void* SlotGetAt(VMPage& page, int32_t index, const SlotMessages& messages) {
  if (!InSlotTypes(page, index)) {
    Show(messages.getOuterRange);
    return nullptr;
  }
  const int32_t type = page.slotTypes[static_cast<size_t>(index)];
  // A value slot is answered with the address of its word in the page, so a write through the
  // pointer changes the script's variable directly.
  if (IsValueType(type)) return page.GetSlotAddress(static_cast<uint32_t>(index));
  // The remaining types give null without a message; only a bad index shows one.
  if (type != VT_STRING && type != VT_STRUCT && !IsArrayType(type)) return nullptr;
  // This must come before GetSlot, whose result is not tested below.
  if (!InSlots(page, index)) {
    Show(messages.getInnerRange);
    return nullptr;
  }
  VMValue number = -1;
  page.GetSlot(static_cast<uint32_t>(index), number);
  return ObjectAt(page, number, type);
}

// Only value slots and string texts are written. Object slots would lose their
// page; reference and delegate slots would take a library's word as a page number.
bool SlotSetAt(VMPage& page, int32_t index, const void* value, const SlotMessages& messages) {
  if (!InSlotTypes(page, index)) {
    Show(messages.setRange);
    return false;
  }
  const int32_t type = page.slotTypes[static_cast<size_t>(index)];
  if (type == VT_STRING) {
    // A null text is refused here and the old text stays, whereas StoreText turns null into an
    // empty text.
    if (value == nullptr) return false;
    VMValue number = -1;
    if (!page.GetSlot(static_cast<uint32_t>(index), number)) return false;
    // The text goes into the string's own page; the slot keeps its page number.
    VMPage* string = vmdata::ChildPage(page, number, kStringPage);
    return string != nullptr && vmdata::AssignTextCopy(*string, static_cast<const char*>(value));
  }
  if (type != VT_VOID && !IsValueType(type)) {
    Show(messages.cannotSet);
    return false;
  }
  VMValue* slot = page.GetSlotAddress(static_cast<uint32_t>(index));
  if (slot == nullptr || value == nullptr) return false;
  // The caller's pointer is untyped, so the bytes are copied: a float's bits arrive unchanged and
  // no alignment is assumed.
  std::memcpy(slot, value, sizeof(VMValue));
  return true;
}

// Null for a page without a manager; the name lookups then have no program to search and answer
// null.
const CScriptProgram* ProgramOf(const VMPage& page) {
  return page.manager != nullptr ? &page.manager->Program() : nullptr;
}

// The data interfaces have protected, non-virtual destructors, so a wrapper has to be deleted as
// its concrete type. The slot keeps this function's address for that purpose.
template <class T>
void Destroy(T* wrapper) {
  delete wrapper;
}

// The page's wrapper of one kind, made on the first request.
template <class T>
T* CachedWrapper(VMPage& page, PageWrapperSlot<T>& slot) {
  if (slot.Get() == nullptr) {
    // If memory runs out the slot stays empty, so the caller gets null and a later request tries
    // again.
    T* made = new (std::nothrow) T(page);
    if (made == nullptr) return nullptr;
    slot.Reset(made, &Destroy<T>);
  }
  return slot.Get();
}

}  // namespace

// Wrappers

CRecycleMemoryWrapper* VMPage::GetMemoryWrapper() {
  // None of these getters looks at the page's kind. ObjectAt settles it beforehand through
  // ChildPage, and several wrapper methods test it themselves.
  return CachedWrapper(*this, wrappers.memory);
}

CVMStructWrapper* VMPage::GetStructWrapper() {
  return CachedWrapper(*this, wrappers.structure);
}

CVMGlobalWrapper* VMPage::GetGlobalWrapper() {
  return CachedWrapper(*this, wrappers.global);
}

CStringWrapper* VMPage::GetStringWrapper() {
  return CachedWrapper(*this, wrappers.string);
}

CVMArrayWrapper* VMPage::GetArrayWrapper() {
  return CachedWrapper(*this, wrappers.array);
}

namespace vmdata {

// A page of another kind is treated like a missing one, so a wrong number cannot make a string
// page pass for a struct or array.
VMPage* ChildPage(const VMPage& owner, int32_t number, int32_t kind) {
  if (owner.manager == nullptr) return nullptr;
  VMPage* page = owner.manager->GetPage(number);
  return page != nullptr && page->kind == kind ? page : nullptr;
}

// The view points into the page's bytes and is good only until they change or move. Six bytes
// holding "ab" and zeros give length 2; six bytes with no NUL give length 6.
std::string_view PageText(const VMPage& page) {
  const uint8_t* bytes = page.GetData();
  if (bytes == nullptr) return {};
  const void* nul = std::memchr(bytes, 0, page.data.size);
  const size_t length = nul != nullptr
                            ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes)
                            : page.data.size;
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

// The variant that tells the user why it failed, used by CStringWrapper::Set and CopyStruct. A
// page of another kind is refused without a message.
bool StoreText(VMPage& page, const char* text) {
  if (page.kind != kStringPage) return false;
  if (page.temporary) {
    Show(kTemporaryString);
    return false;
  }
  if (!AssignTextCopy(page, text != nullptr ? text : "")) {
    Show(kStringAlloc);
    return false;
  }
  return true;
}

// The text must not be null; callers test or replace it first.
bool AssignTextCopy(VMPage& page, const char* text) {
  // A copy first: the text may lie in the page's own bytes, which may move.
  std::string copy;
  // When the copy cannot be made the page is still untouched, and the caller sees false instead of
  // an exception.
  try {
    copy = text;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return page.AssignText(copy);
}

bool AllocOuterFirst(VMPage& page, const int32_t* sizes, int32_t count) {
  constexpr int32_t kMaxRank = 4;
  // The limit also protects lastFirst below, which has room for four sizes.
  if (page.kind != kArrayPage || count > kMaxRank) return false;
  if (count >= 1 && sizes == nullptr) return false;
  // The old elements go before the new ones are made, so a failed allocation does not bring them
  // back.
  if (page.allocated && !page.FreeArray()) return false;
  // With no sizes the call only frees the array, and that counts as success.
  if (count < 1) return true;
  // The page takes the last dimension first.
  int32_t lastFirst[kMaxRank] = {};
  // Sizes {2, 3, 5} with count 3 become {5, 3, 2}.
  for (int32_t i = 0; i < count; ++i) lastFirst[count - 1 - i] = sizes[i];
  return page.AllocArray(count, std::span<const int32_t>(lastFirst, static_cast<size_t>(count)),
                         true);
}

}  // namespace vmdata

// CStringWrapper

const char* CStringWrapper::Get() const {
  if (page_.kind != kStringPage) return "";
  const std::string_view text = vmdata::PageText(page_);
  // A text with no NUL in its bytes is not handed out.
  if (text.size() >= page_.data.size) return "";
  return text.data();
}

// Nothing is returned, so a library learns of a refused text only from the message box.
void CStringWrapper::Set(const char* text) {
  vmdata::StoreText(page_, text);
}

// CRecycleMemoryWrapper

int32_t CRecycleMemoryWrapper::AddRef() {
  return ++refCount_;
}

int32_t CRecycleMemoryWrapper::Release() {
  // Reaching 0 deletes nothing: the page's wrapper slot owns this object, and the count is only
  // reported back.
  if (refCount_ > 0) --refCount_;
  return refCount_;
}

bool CRecycleMemoryWrapper::Reset(int32_t size) {
  // A string's size is its own: the text runs to the first NUL, which the zero
  // bytes always give. A temporary string belongs to the instruction using it.
  if (page_.kind == kStringPage && !page_.temporary && size >= 1) {
    if (!page_.ResizeBytes(static_cast<uint32_t>(size))) return false;
    std::memset(page_.data.data, 0, static_cast<size_t>(size));
    return true;
  }
  // Emptying and regrowing to the same size keeps every byte, as the buffer does.
  return size >= 0 && static_cast<uint32_t>(size) == page_.data.size;
}

// The size is never changed; the answer only says whether the page already has the size asked for.
bool CRecycleMemoryWrapper::Resize(int32_t size) {
  return size >= 0 && static_cast<uint32_t>(size) == page_.data.size;
}

// The bytes stay, so a Clear followed by a Resize to the present size succeeds with the contents
// intact.
void CRecycleMemoryWrapper::Clear() {}

int32_t CRecycleMemoryWrapper::GetSize() const {
  return static_cast<int32_t>(page_.data.size);
}

uint8_t* CRecycleMemoryWrapper::GetData() {
  return page_.GetData();
}

// CVMArrayWrapper

int32_t CVMArrayWrapper::GetType() {
  return page_.GetElementType();
}

const char* CVMArrayWrapper::GetStructName() {
  if (page_.arrayType != VT_ARRAY_STRUCT && page_.arrayType != VT_REF_ARRAY_STRUCT) return nullptr;
  const CScriptProgram* program = ProgramOf(page_);
  // The struct index is checked against the program's list before use. The returned name is the
  // record's own storage, not a copy.
  if (program == nullptr || page_.arrayStructType < 0 ||
      static_cast<size_t>(page_.arrayStructType) >= program->structs.size()) {
    return nullptr;
  }
  return program->structs[static_cast<size_t>(page_.arrayStructType)].name.c_str();
}

int32_t CVMArrayWrapper::GetNumof() {
  return page_.GetElementCount();
}

int32_t CVMArrayWrapper::GetRank() {
  return page_.rank;
}

void* CVMArrayWrapper::GetAt(int32_t index) {
  // Fewer than four bytes cannot hold even one element word.
  if (page_.kind != kArrayPage || page_.data.size < 4) {
    Show(kArrayRange);
    return nullptr;
  }
  // Kept as a flag because the cases below differ: value arrays answer a bad index with a silent
  // null, the others show a message.
  const bool inRange = InSlots(page_, index);
  VMValue number = -1;
  if (inRange) page_.GetSlot(static_cast<uint32_t>(index), number);
  if (page_.depth != 0) {
    if (!inRange) {
      Show(kArrayRange);
      return nullptr;
    }
    // Above the last dimension a slot holds a sub-array's page number. Passing the array type, not
    // the element type, sends ObjectAt to its array branch.
    return ObjectAt(page_, number, page_.arrayType);
  }
  switch (page_.arrayType) {
    // An array reached through a reference holds the same words.
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
    case VT_REF_ARRAY_INT:
    case VT_REF_ARRAY_FLOAT:
    case VT_REF_ARRAY_FUNCTYPE:
    case VT_REF_ARRAY_BOOL:
      return inRange ? page_.GetSlotAddress(static_cast<uint32_t>(index)) : nullptr;
    case VT_ARRAY_STRING:
    case VT_REF_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_REF_ARRAY_STRUCT:
      if (!inRange) {
        Show(kArrayRange);
        return nullptr;
      }
      return ObjectAt(page_, number, ArrayElementType(page_.arrayType));
    default:
      return nullptr;
  }
}

bool CVMArrayWrapper::SetAt(int32_t index, const void* value) {
  if (page_.kind != kArrayPage || page_.data.size < 4) {
    Show(kArrayRange);
    return false;
  }
  const int32_t type = page_.arrayType;
  // Delegate elements name pages too: a library's word must not become one.
  if (page_.depth != 0 || type == VT_ARRAY_STRUCT || type == VT_REF_ARRAY_STRUCT ||
      type == VT_ARRAY_DELEGATE || type == VT_REF_ARRAY_DELEGATE) {
    Show(kArrayCannotSet);
    return false;
  }
  // A null value or a bad index fails without a message here.
  if (value == nullptr || !InSlots(page_, index)) return false;
  switch (type) {
    case VT_ARRAY_STRING:
    case VT_REF_ARRAY_STRING: {
      VMValue number = -1;
      page_.GetSlot(static_cast<uint32_t>(index), number);
      VMPage* string = vmdata::ChildPage(page_, number, kStringPage);
      return string != nullptr && vmdata::AssignTextCopy(*string, static_cast<const char*>(value));
    }
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
    case VT_REF_ARRAY_INT:
    case VT_REF_ARRAY_FLOAT:
    case VT_REF_ARRAY_FUNCTYPE:
    case VT_REF_ARRAY_BOOL:
      // The InSlots test above is what allows the address to be used without a null check.
      std::memcpy(page_.GetSlotAddress(static_cast<uint32_t>(index)), value, sizeof(VMValue));
      return true;
    default:
      return false;
  }
}

bool CVMArrayWrapper::Alloc(const int32_t* sizes, int32_t count) {
  return vmdata::AllocOuterFirst(page_, sizes, count);
}

bool CVMArrayWrapper::Realloc(const int32_t* sizes, int32_t count) {
  if (page_.kind != kArrayPage || count < 1 || sizes == nullptr) return false;
  // For an allocated array only this last size counts. On a sub-array of 3 elements, sizes {2, 5}
  // with count 2 ask for growth from 3 to 5.
  const int32_t wanted = sizes[count - 1];
  // A first allocation uses all the sizes; asking for 0 or fewer elements then succeeds and does
  // nothing.
  if (!page_.allocated) return wanted > 0 ? vmdata::AllocOuterFirst(page_, sizes, count) : true;
  if (wanted <= 0) return page_.FreeArray();
  const int32_t current = page_.GetElementCount();
  // Tested before the depth, so an unchanged count succeeds even for an array of sub-arrays.
  if (wanted == current) return true;
  // New elements are made as the last dimension's; above it they would be words
  // where sub-array page numbers belong.
  if (page_.depth != 0) return false;
  return wanted > current ? page_.GrowElements(current, wanted)
                          : page_.ShrinkElements(current, wanted);
}

bool CVMArrayWrapper::Free() {
  if (page_.kind != kArrayPage) return false;
  // Freeing an array that is not allocated succeeds.
  return page_.allocated ? page_.FreeArray() : true;
}

IMemory* CVMArrayWrapper::Save() {
  fileimage::CFileImageMaker image;
  // When writing fails part way, the unfinished image is dropped with the local maker.
  if (!vmdata::WriteArrayImage(page_, image, 0)) return nullptr;
  return vmdata::ToMemory(image);
}

bool CVMArrayWrapper::Load(const void* bytes, int32_t size) {
  // Null bytes or a size of 0 or less become an empty image, which fails at its tag and shows the
  // load error. A load that fails later keeps the elements already stored.
  const size_t n = bytes != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
  return vmdata::LoadArrayImage(page_, common::FileImageCursor::Over(bytes, n), 0);
}

// CVMStructWrapper

const char* CVMStructWrapper::GetName() {
  const StructRecord* record = page_.GetStructRecord();
  // CopyStruct compares this pointer to tell struct types apart, so it must stay the record's own
  // storage and never a copy.
  return record != nullptr ? record->name.c_str() : nullptr;
}

int32_t CVMStructWrapper::GetNumof() {
  return static_cast<int32_t>(page_.SlotCount());
}

int32_t CVMStructWrapper::GetType(int32_t member) {
  if (!InSlotTypes(page_, member)) {
    Show(kStructOuterRange);
    return -1;
  }
  return page_.slotTypes[static_cast<size_t>(member)];
}

void* CVMStructWrapper::GetAt(int32_t member) {
  return SlotGetAt(page_, member, kStructMessages);
}

bool CVMStructWrapper::SetAt(int32_t member, const void* value) {
  return SlotSetAt(page_, member, value, kStructMessages);
}

void* CVMStructWrapper::GetAtByName(const char* member) {
  const StructRecord* record = page_.GetStructRecord();
  if (record == nullptr || member == nullptr) return nullptr;
  // An unknown name arrives in GetAt as -1, which shows the range message and gives null.
  return GetAt(record->FindMember(member));
}

bool CVMStructWrapper::SetAtByName(const char* member, const void* value) {
  const StructRecord* record = page_.GetStructRecord();
  if (record == nullptr || member == nullptr) return false;
  return SetAt(record->FindMember(member), value);
}

int32_t CVMStructWrapper::GetIndex(const char* member) {
  const StructRecord* record = page_.GetStructRecord();
  // Here an unknown name is a plain -1 with no message, so a library can probe for a member
  // quietly.
  if (record == nullptr || member == nullptr) return -1;
  return record->FindMember(member);
}

bool CVMStructWrapper::Copy(IVMStruct3* source) {
  // Members are copied in order and a failure stops there, leaving the earlier ones already
  // changed.
  return vmdata::CopyStruct(page_, source, 0);
}

IMemory* CVMStructWrapper::Save() {
  fileimage::CFileImageMaker image;
  if (!vmdata::WriteStructImage(page_, image, 0)) return nullptr;
  return vmdata::ToMemory(image);
}

bool CVMStructWrapper::Load(const void* bytes, int32_t size) {
  const size_t n = bytes != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
  // False does not mean the struct is unchanged: members read before the failure keep their new
  // values.
  return vmdata::LoadStructImage(page_, common::FileImageCursor::Over(bytes, n), 0);
}

// CVMGlobalWrapper

const char* CVMGlobalWrapper::GetName(int32_t index) {
  const CScriptProgram* program = ProgramOf(page_);
  // Names come from the program's list of globals, so the index is checked against that list and
  // not the page's slots.
  if (program == nullptr || index < 0 || static_cast<size_t>(index) >= program->globals.size()) {
    Show(kGlobalInnerRange);
    return nullptr;
  }
  return program->globals[static_cast<size_t>(index)].name.c_str();
}

int32_t CVMGlobalWrapper::GetNumof() {
  return static_cast<int32_t>(page_.SlotCount());
}

int32_t CVMGlobalWrapper::GetType(int32_t index) {
  // A bad index gives -1 silently, while CVMStructWrapper::GetType also shows a message.
  return InSlotTypes(page_, index) ? page_.slotTypes[static_cast<size_t>(index)] : -1;
}

void* CVMGlobalWrapper::GetAt(int32_t index) {
  return SlotGetAt(page_, index, kGlobalMessages);
}

bool CVMGlobalWrapper::SetAt(int32_t index, const void* value) {
  return SlotSetAt(page_, index, value, kGlobalMessages);
}

}  // namespace trov3vm
