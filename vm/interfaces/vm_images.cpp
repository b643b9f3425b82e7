// The "ARY" and "SCT" images of the array and struct wrappers, and struct Copy.
// Integers are int32 little-endian, strings end with one NUL. A nested struct or
// array is its own image with an int32 length in front.
//
// One array level per image: an array with dimensions below its own (allowed
// only at 1 to 3) writes that count in the second field, where a one-dimensional
// array writes 0, and each element is then the length-prefixed image of its
// sub-array. Every one-dimensional image keeps the plain form.
#include <cstring>
#include <string>

#include "common/messages.h"
#include "vm/interfaces/page_access.h"
#include "vm/interfaces/vm_wrappers.h"
#include "vm/memory/memory_manager.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm::vmdata {

namespace {

using namespace messages::vm;

// CmemoryFrameArray::Load()\nError
constexpr char kArrayLoadError[] = "CmemoryFrameArray::Load()\nError";
// IVMStruct3::Load()\nError
constexpr char kStructLoadError[] = "IVMStruct3::Load()\nError";

constexpr char kArrayTag[] = "ARY";
constexpr char kStructTag[] = "SCT";
// Dimensions below the outermost one: IVMArray allocates at most 4.
constexpr int32_t kMaxDepth = 3;

void Show(const char* text) {
  common::ShowMessageBox("%s", text);
}

// The array types an "ARY" image carries.
bool IsImageArrayType(int32_t type) {
  switch (type) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
      return true;
    default:
      return false;
  }
}

// Member codes whose value an "SCT" image can hold, and therefore skip.
bool IsImageMemberType(int32_t type) {
  return type == VT_VOID || IsValueType(type) || type == VT_STRING || type == VT_STRUCT ||
         (IsArrayType(type) && type != VT_ARRAY_FUNCTYPE);
}

// The name IVMArray::GetStructName answers, "" for none.
std::string_view StructNameOf(VMPage& page) {
  CVMArrayWrapper* wrapper = page.GetArrayWrapper();
  const char* name = wrapper != nullptr ? wrapper->GetStructName() : nullptr;
  return name != nullptr ? name : "";
}

VMPage* ElementPage(const VMPage& owner, uint32_t index, int32_t kind) {
  VMValue number = -1;
  if (!owner.GetSlot(index, number)) return nullptr;
  return ChildPage(owner, number, kind);
}

// A nested image with its length in front, patched in once it is written.
template <class WriteFn>
bool WriteNested(fileimage::CFileImageMaker& out, WriteFn write) {
  const size_t at = out.bytes.size();
  out.WriteInt32(0);
  if (out.failed || !write()) return false;
  const size_t length = out.bytes.size() - at - 4;
  if (length > INT32_MAX) return false;
  for (int i = 0; i < 4; ++i)
    out.bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
  return true;
}

bool ReadNested(common::FileImageCursor& image, common::FileImageCursor& nested) {
  int32_t length = 0;
  return image.ReadInt32(length) && length >= 0 && image.Sub(static_cast<size_t>(length), nested);
}

bool WriteArrayElements(VMPage& page, int32_t depth, fileimage::CFileImageMaker& out, int level) {
  const uint32_t count = static_cast<uint32_t>(page.GetElementCount());
  for (uint32_t i = 0; i < count; ++i) {
    if (depth > 0) {
      VMPage* sub = ElementPage(page, i, kArrayPage);
      if (sub == nullptr) return false;
      if (!WriteNested(out, [&] { return WriteArrayImage(*sub, out, level + 1); })) return false;
      continue;
    }
    switch (page.arrayType) {
      case VT_ARRAY_STRING: {
        const VMPage* string = ElementPage(page, i, kStringPage);
        if (string == nullptr) return false;
        out.WriteCString(PageText(*string));
        break;
      }
      case VT_ARRAY_STRUCT: {
        VMPage* element = ElementPage(page, i, kStructPage);
        if (element == nullptr) return false;
        if (!WriteNested(out, [&] { return WriteStructImage(*element, out, level + 1); })) {
          return false;
        }
        break;
      }
      default: {
        VMValue value = 0;
        if (!page.GetSlot(i, value)) return false;
        out.WriteInt32(value);
        break;
      }
    }
  }
  return !out.failed;
}

bool LoadArray(VMPage& page, common::FileImageCursor& image, int level) {
  if (level > kMaxNesting || page.kind != kArrayPage) return false;
  std::string tag;
  int32_t depth = 0;
  if (!image.ReadCString(tag) || tag != kArrayTag) return false;
  if (!image.ReadInt32(depth) || depth < 0 || depth > kMaxDepth) return false;
  int32_t type = 0;
  if (!image.ReadInt32(type)) return false;
  if (type != page.arrayType) {
    Show(kArrayLoadType);
    return false;
  }
  std::string structName;
  if (!image.ReadCString(structName)) return false;
  if (structName != StructNameOf(page)) {
    Show(kArrayLoadStructName);
    return false;
  }
  int32_t count = 0;
  if (!image.ReadInt32(count) || !IsImageArrayType(type)) return false;
  if (count <= 0) return page.allocated ? page.FreeArray() : true;

  // An array of another rank would read sub-array page numbers as elements.
  if (page.depth >= 0 && page.depth != depth) {
    Show(kArrayLoadType);
    return false;
  }
  // Every element takes at least one byte (a string's NUL) or four: a count the
  // image cannot hold is refused before anything is made for it.
  const size_t smallest = depth == 0 && type == VT_ARRAY_STRING ? 1 : 4;
  if (static_cast<size_t>(count) > image.Remaining() / smallest) return false;
  int32_t sizes[kMaxDepth + 1] = {count};  // inner sizes 0: each sub-array loads its own
  if (!AllocOuterFirst(page, sizes, depth + 1)) return false;

  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    if (depth > 0 || type == VT_ARRAY_STRUCT) {
      common::FileImageCursor nested;
      if (!ReadNested(image, nested)) return false;
      VMPage* element = ElementPage(page, i, depth > 0 ? kArrayPage : kStructPage);
      if (element == nullptr) return false;
      const bool loaded = depth > 0 ? LoadArrayImage(*element, nested, level + 1)
                                    : LoadStructImage(*element, nested, level + 1);
      if (!loaded) return false;
    } else if (type == VT_ARRAY_STRING) {
      std::string text;
      if (!image.ReadCString(text)) return false;
      VMPage* string = ElementPage(page, i, kStringPage);
      if (string == nullptr || !string->AssignText(text)) return false;
    } else {
      VMValue* slot = page.GetSlotAddress(i);
      VMValue value = 0;
      if (slot == nullptr || !image.ReadInt32(value)) return false;
      *slot = value;
    }
  }
  return true;
}

// Consumes the value of a member stored with `type` without storing it.
bool SkipMember(common::FileImageCursor& image, int32_t type) {
  if (type == VT_STRING) {
    std::string text;
    return image.ReadCString(text);
  }
  if (type == VT_STRUCT || IsArrayType(type)) {
    common::FileImageCursor nested;
    return ReadNested(image, nested);
  }
  int32_t value = 0;
  return image.ReadInt32(value);
}

bool LoadStruct(VMPage& page, common::FileImageCursor& image, int level) {
  if (level > kMaxNesting) return false;
  const StructRecord* record = page.GetStructRecord();
  if (record == nullptr) return false;
  std::string tag;
  int32_t zero = -1;
  if (!image.ReadCString(tag) || tag != kStructTag || !image.ReadInt32(zero) || zero != 0) {
    return false;
  }
  std::string name;
  if (!image.ReadCString(name)) return false;
  if (name != record->name) {
    Show(kStructLoadName);
    return false;
  }
  int32_t count = 0;
  if (!image.ReadInt32(count)) return false;
  if (count < 0 || static_cast<size_t>(count) != record->members.size()) {
    Show(kStructLoadCount);
    return false;
  }

  bool skipped = false;
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    int32_t stored = 0;
    if (!image.ReadInt32(stored)) return false;
    if (!IsImageMemberType(stored)) {
      Show(kStructLoadMemberType);
      return false;
    }
    // A value of another type is never stored as this member's: an int's bits as a
    // float, or a text where an array's image belongs. The rest still loads.
    if (stored != page.GetSlotType(i)) {
      Show(kStructLoadMemberMismatch);
      if (!SkipMember(image, stored)) return false;
      skipped = true;
      continue;
    }
    if (stored == VT_STRING) {
      std::string text;
      if (!image.ReadCString(text)) return false;
      VMPage* string = ElementPage(page, i, kStringPage);
      if (string == nullptr || !string->AssignText(text)) return false;
    } else if (stored == VT_STRUCT || IsArrayType(stored)) {
      common::FileImageCursor nested;
      if (!ReadNested(image, nested)) return false;
      VMPage* member = ElementPage(page, i, stored == VT_STRUCT ? kStructPage : kArrayPage);
      if (member == nullptr) return false;
      const bool loaded = stored == VT_STRUCT ? LoadStructImage(*member, nested, level + 1)
                                              : LoadArrayImage(*member, nested, level + 1);
      if (!loaded) return false;
    } else {
      VMValue* slot = page.GetSlotAddress(i);
      VMValue value = 0;
      if (slot == nullptr || !image.ReadInt32(value)) return false;
      *slot = value;
    }
  }
  return !skipped;
}

}  // namespace

IMemory* ToMemory(const fileimage::CFileImageMaker& image) {
  if (image.failed || image.bytes.size() > INT32_MAX) return nullptr;
  IMemory* memory = common::CreateMemory();
  if (memory == nullptr) return nullptr;
  if (!memory->Resize(static_cast<int32_t>(image.bytes.size()))) {
    memory->Release();
    return nullptr;
  }
  if (!image.bytes.empty()) std::memcpy(memory->GetData(), image.bytes.data(), image.bytes.size());
  return memory;
}

bool WriteArrayImage(VMPage& page, fileimage::CFileImageMaker& out, int level) {
  if (level > kMaxNesting) return false;
  if (page.kind != kArrayPage || !IsImageArrayType(page.arrayType)) {
    Show(kArraySaveType);
    return false;
  }
  const int32_t count = page.GetElementCount();
  // Only an array that holds sub-arrays says so: every other image keeps the 0.
  const int32_t depth = count > 0 && page.depth > 0 ? page.depth : 0;
  if (depth > kMaxDepth) return false;
  out.WriteCString(kArrayTag);
  out.WriteInt32(depth);
  out.WriteInt32(page.arrayType);
  out.WriteCString(StructNameOf(page));
  out.WriteInt32(count);
  return WriteArrayElements(page, depth, out, level);
}

bool WriteStructImage(VMPage& page, fileimage::CFileImageMaker& out, int level) {
  if (level > kMaxNesting) return false;
  const StructRecord* record = page.GetStructRecord();
  if (record == nullptr || record->members.size() > INT32_MAX) return false;
  out.WriteCString(kStructTag);
  out.WriteInt32(0);
  out.WriteCString(record->name);
  out.WriteInt32(static_cast<int32_t>(record->members.size()));
  for (uint32_t i = 0; i < record->members.size(); ++i) {
    const int32_t type = page.GetSlotType(i);
    out.WriteInt32(type);
    if (type == VT_STRING) {
      const VMPage* string = ElementPage(page, i, kStringPage);
      if (string == nullptr) return false;
      out.WriteCString(PageText(*string));
    } else if (type == VT_STRUCT) {
      VMPage* member = ElementPage(page, i, kStructPage);
      if (member == nullptr) return false;
      if (!WriteNested(out, [&] { return WriteStructImage(*member, out, level + 1); })) {
        return false;
      }
    } else if (IsArrayType(type) && type != VT_ARRAY_FUNCTYPE) {
      VMPage* member = ElementPage(page, i, kArrayPage);
      if (member == nullptr) return false;
      if (!WriteNested(out, [&] { return WriteArrayImage(*member, out, level + 1); })) {
        return false;
      }
    } else if (IsValueType(type)) {
      VMValue value = 0;
      if (!page.GetSlot(i, value)) return false;
      out.WriteInt32(value);
    } else if (type == VT_VOID) {
      return false;  // a void member has no value to write
    } else {
      Show(kStructSaveMemberType);
      return false;
    }
  }
  return !out.failed;
}

bool LoadArrayImage(VMPage& page, common::FileImageCursor image, int level) {
  if (LoadArray(page, image, level)) return true;
  Show(kArrayLoadError);
  return false;
}

bool LoadStructImage(VMPage& page, common::FileImageCursor image, int level) {
  if (LoadStruct(page, image, level)) return true;
  Show(kStructLoadError);
  return false;
}

bool CopyStruct(VMPage& target, IVMStruct3* source, int level) {
  if (source == nullptr || level > kMaxNesting) return false;
  const StructRecord* record = target.GetStructRecord();
  const char* targetName = record != nullptr ? record->name.c_str() : nullptr;
  const char* sourceName = source->GetName();
  // One struct type has one name storage: comparing the pointers compares types.
  if (targetName != sourceName) {
    common::ShowMessageBox(kStructCopyMismatch, targetName != nullptr ? targetName : "",
                           sourceName != nullptr ? sourceName : "");
    return false;
  }
  if (record == nullptr) return false;
  for (uint32_t i = 0; i < record->members.size(); ++i) {
    const int32_t type = target.GetSlotType(i);
    if (type < 0) return false;  // no slot for this member
    if (!IsValueType(type) && type != VT_STRING && type != VT_STRUCT) {
      Show(kCopyMemberType);
      return false;
    }
    void* from = source->GetAt(static_cast<int32_t>(i));
    if (IsValueType(type)) {
      VMValue* slot = target.GetSlotAddress(i);
      if (slot == nullptr || from == nullptr) return false;
      std::memcpy(slot, from, sizeof(VMValue));
    } else if (type == VT_STRING) {
      VMPage* string = ElementPage(target, i, kStringPage);
      if (string == nullptr || from == nullptr) return false;
      if (!StoreText(*string, static_cast<IString*>(from)->Get())) return false;
    } else {
      VMPage* member = ElementPage(target, i, kStructPage);
      if (member == nullptr || from == nullptr) return false;
      if (!CopyStruct(*member, static_cast<IVMStruct3*>(from), level + 1)) return false;
    }
  }
  return true;
}

}  // namespace trov3vm::vmdata
