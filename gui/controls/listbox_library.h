// The list box's item functions of the "GUIEngine" library (see
// base/library_arguments.h for what a number below 1 does).
#pragma once

#include <cstdint>

#include "vm/program/hll.h"

namespace guiengine::library {

bool AddListBoxItem(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool SetListBoxItem(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool GetListBoxItemCount(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool GetListBoxItem(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool EraseListBoxItem(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool ClearListBoxItem(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool SetListBoxSelectIndex(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);

}  // namespace guiengine::library
