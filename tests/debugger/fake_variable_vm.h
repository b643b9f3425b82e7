// A hand-made page model for the variable viewer's tests: pages with their kind,
// bytes and array/struct facts, the program's functions, structs and globals, and a
// function stack. Answers like the VM: -1 or null for anything out of range.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/memory_buffer.h"
#include "vm/program/debug_info.h"

namespace variabletest {

class CFakePageMemory final : public IMemory {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Reset(int32_t size) override {
    if (size < 0) return false;
    bytes.assign(static_cast<size_t>(size), 0);
    return true;
  }
  bool Resize(int32_t size) override {
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    return true;
  }
  void Clear() override { bytes.clear(); }
  int32_t GetSize() const override { return static_cast<int32_t>(bytes.size()); }
  uint8_t* GetData() override { return bytes.empty() ? nullptr : bytes.data(); }

  std::vector<uint8_t> bytes;
};

struct FakePage {
  int32_t kind = -1;                        // -1: a free entry
  std::unique_ptr<CFakePageMemory> memory;  // null: no memory
  int32_t layout = -1;                      // the frame's function or the struct's number
  int32_t depth = -1;                       // arrays: dimensions - 1
  int32_t arrayType = -1;
  int32_t arrayStruct = -1;
  int32_t refCount = 1;
  int32_t thisPage = -1;
};

struct FakeVariable {
  int32_t type = 0;
  std::string name;  // Shift-JIS
};

struct FakeFunction {
  std::string name;
  std::vector<FakeVariable> variables;
};

struct FakeStruct {
  std::string name;
  std::vector<FakeVariable> members;
};

inline int32_t FloatBits(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

class CFakeVariableVM final : public IVMDebugPage3, public IVMDebugTvbFile {
 public:
  std::vector<FakePage> pages;
  std::vector<FakeFunction> functions;
  std::vector<FakeStruct> structs;
  std::vector<FakeVariable> globals;
  int32_t globalPage = -1;
  std::vector<int32_t> stack;  // frame pages, the current one first

  int32_t AddPage(int32_t kind, const std::vector<int32_t>& words) {
    FakePage page;
    page.kind = kind;
    page.memory = std::make_unique<CFakePageMemory>();
    page.memory->bytes.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(page.memory->bytes.data(), words.data(), words.size() * 4);
    pages.push_back(std::move(page));
    return static_cast<int32_t>(pages.size() - 1);
  }
  int32_t AddString(std::string text) {
    const int32_t page = AddPage(2, {});
    auto& bytes = pages.back().memory->bytes;
    bytes.assign(text.begin(), text.end());
    bytes.push_back(0);
    return page;
  }
  int32_t AddFree() {
    pages.emplace_back();
    return static_cast<int32_t>(pages.size() - 1);
  }
  FakePage& Page(int32_t page) { return pages[static_cast<size_t>(page)]; }
  int32_t Word(int32_t page, int32_t slot) {
    int32_t value;
    std::memcpy(&value, Page(page).memory->bytes.data() + slot * 4, 4);
    return value;
  }
  void SetWord(int32_t page, int32_t slot, int32_t value) {
    std::memcpy(Page(page).memory->bytes.data() + slot * 4, &value, 4);
  }

  // ---- IVMDebugPage3 ----
  int32_t GetNumofPage() override { return static_cast<int32_t>(pages.size()); }
  IMemory* GetPageMemory(int32_t page) override {
    const FakePage* p = Find(page);
    return p != nullptr && p->kind != -1 ? p->memory.get() : nullptr;
  }
  int32_t GetLocalPage() override { return stack.empty() ? -1 : stack.front(); }
  int32_t GetLocalPage2() override { return GetLocalPage(); }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t page) override { return Find(page) ? Find(page)->kind : -1; }
  int32_t GetFrameLayout(int32_t page) override { return Field(page, &FakePage::layout); }
  int32_t GetStructType(int32_t page) override { return Field(page, &FakePage::layout); }
  int32_t GetGlobalPage() override { return globalPage; }
  int32_t GetArrayDimension(int32_t page) override { return Field(page, &FakePage::depth); }
  int32_t GetArrayType(int32_t page) override { return Field(page, &FakePage::arrayType); }
  int32_t GetNumofLocalPage() override { return static_cast<int32_t>(stack.size()); }
  int32_t GetLocalPageAt(int32_t k) override {
    return k >= 0 && static_cast<size_t>(k) < stack.size() ? stack[static_cast<size_t>(k)] : -1;
  }
  int32_t GetArrayStructType(int32_t page) override { return Field(page, &FakePage::arrayStruct); }
  int32_t GetRefCount(int32_t page) override { return Field(page, &FakePage::refCount); }
  int32_t GetThisPage(int32_t page) override { return Field(page, &FakePage::thisPage); }

  // ---- IVMDebugTvbFile ----
  const char* GetFuncName(int32_t f) override {
    return In(functions, f) ? functions[static_cast<size_t>(f)].name.c_str() : nullptr;
  }
  const char* GetStructName(int32_t s) override {
    return In(structs, s) ? structs[static_cast<size_t>(s)].name.c_str() : nullptr;
  }
  int32_t GetFuncNumofVar(int32_t f) override {
    return In(functions, f) ? Count(functions[static_cast<size_t>(f)].variables) : -1;
  }
  int32_t GetFuncVarType(int32_t f, int32_t v) override {
    const FakeVariable* var =
        In(functions, f) ? At(functions[static_cast<size_t>(f)].variables, v) : nullptr;
    return var != nullptr ? var->type : -1;
  }
  const char* GetFuncVarName(int32_t f, int32_t v) override {
    const FakeVariable* var =
        In(functions, f) ? At(functions[static_cast<size_t>(f)].variables, v) : nullptr;
    return var != nullptr ? var->name.c_str() : nullptr;
  }
  int32_t GetNumofGlobal() override { return Count(globals); }
  int32_t GetGlobalType(int32_t g) override {
    const FakeVariable* var = At(globals, g);
    return var != nullptr ? var->type : -1;
  }
  const char* GetGlobalName(int32_t g) override {
    const FakeVariable* var = At(globals, g);
    return var != nullptr ? var->name.c_str() : nullptr;
  }
  int32_t GetStructNumofMember(int32_t s) override {
    return In(structs, s) ? Count(structs[static_cast<size_t>(s)].members) : 0;
  }
  int32_t GetStructMemberType(int32_t s, int32_t m) override {
    const FakeVariable* var =
        In(structs, s) ? At(structs[static_cast<size_t>(s)].members, m) : nullptr;
    return var != nullptr ? var->type : -1;
  }
  const char* GetStructMemberName(int32_t s, int32_t m) override {
    const FakeVariable* var =
        In(structs, s) ? At(structs[static_cast<size_t>(s)].members, m) : nullptr;
    return var != nullptr ? var->name.c_str() : nullptr;
  }

 private:
  FakePage* Find(int32_t page) {
    return page >= 0 && static_cast<size_t>(page) < pages.size() ? &pages[static_cast<size_t>(page)]
                                                                 : nullptr;
  }
  int32_t Field(int32_t page, int32_t FakePage::*field) {
    const FakePage* p = Find(page);
    return p != nullptr && p->kind != -1 ? p->*field : -1;
  }
  template <class T>
  static bool In(const std::vector<T>& items, int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < items.size();
  }
  template <class T>
  static int32_t Count(const std::vector<T>& items) {
    return static_cast<int32_t>(items.size());
  }
  static const FakeVariable* At(const std::vector<FakeVariable>& items, int32_t i) {
    return In(items, i) ? &items[static_cast<size_t>(i)] : nullptr;
  }
};

}  // namespace variabletest
