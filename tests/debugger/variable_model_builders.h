// Builders over the variable viewer's fake VM for tests that state page graphs:
// each returns the new page's number; `refCount` is what the VM would hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/debugger/fake_variable_vm.h"
#include "vm/memory/page.h"

namespace variabletest {

inline int32_t AddCounted(CFakeVariableVM& vm, int32_t kind, const std::vector<int32_t>& words,
                          int32_t refCount) {
  const int32_t page = vm.AddPage(kind, words);
  vm.Page(page).refCount = refCount;
  return page;
}
inline int32_t AddArray(CFakeVariableVM& vm, int32_t arrayType, const std::vector<int32_t>& words,
                        int32_t depth = 0) {
  const int32_t page = vm.AddPage(trov3vm::kArrayPage, words);
  vm.Page(page).arrayType = arrayType;
  vm.Page(page).depth = depth;
  return page;
}
// A struct or frame page: `layout` is the struct's or the function's number.
inline int32_t AddLaidOut(CFakeVariableVM& vm, int32_t kind, int32_t layout,
                          const std::vector<int32_t>& words, int32_t refCount = 1) {
  const int32_t page = AddCounted(vm, kind, words, refCount);
  vm.Page(page).layout = layout;
  return page;
}
inline void SetGlobals(CFakeVariableVM& vm, const std::vector<FakeVariable>& declared,
                       const std::vector<int32_t>& words) {
  vm.globals = declared;
  vm.globalPage = vm.AddPage(trov3vm::kGlobalPage, words);
}
inline void FreePage(CFakeVariableVM& vm, int32_t page) {
  vm.Page(page) = FakePage();
}
inline std::string PageBytes(CFakeVariableVM& vm, int32_t page) {
  const std::vector<uint8_t>& bytes = vm.Page(page).memory->bytes;
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace variabletest
