// Helpers the data wrappers share: typed lookups of the pages a slot names, the
// array allocation of IVMArray, and the "ARY"/"SCT" images.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/memory/page.h"

namespace trov3vm::vmdata {

// Images and copies follow pages into pages; a page graph is a tree unless it has
// been damaged, and this bounds the walk when it has.
inline constexpr int kMaxNesting = 64;

// The page `number` names when it is of `kind`; null otherwise.
VMPage* ChildPage(const VMPage& owner, int32_t number, int32_t kind);
// The text of a string page, up to its NUL and never past its bytes.
std::string_view PageText(const VMPage& page);
// IString::Set's rules: refused for a temporary page, the page keeps its size
// when the text fits. False (message shown) when nothing was stored.
bool StoreText(VMPage& page, const char* text);
// The page's text becomes a copy of `text` (not null); false when out of memory.
bool AssignTextCopy(VMPage& page, const char* text);

// IVMArray::Alloc: sizes[0] outermost; frees an allocated array first.
bool AllocOuterFirst(VMPage& page, const int32_t* sizes, int32_t count);

// A new IMemory holding the bytes; null when it cannot be made.
IMemory* ToMemory(const fileimage::CFileImageMaker& image);

// Append the page's image; false (message shown where the failure has one) on
// failure, with the maker's bytes then unusable.
bool WriteArrayImage(VMPage& page, fileimage::CFileImageMaker& out, int level);
bool WriteStructImage(VMPage& page, fileimage::CFileImageMaker& out, int level);
// Read an image into the page; on failure the wrapper's "...Load()\nError" is shown
// after the failure's own message.
bool LoadArrayImage(VMPage& page, common::FileImageCursor image, int level);
bool LoadStructImage(VMPage& page, common::FileImageCursor image, int level);

bool CopyStruct(VMPage& target, IVMStruct3* source, int level);

}  // namespace trov3vm::vmdata
