// A hand-built VM memory for the variable viewer's tests: a page table, globals,
// functions, structs and a function stack behind the two debugger faces, with
// small builders so a test states only the pages it needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/memory_buffer.h"
#include "vm/program/debug_info.h"

namespace vartest {

// Stands in for a VM's memory: pages live in a plain vector, a page number is an index into it,
// and CPageModel answers both debugger interfaces from that vector and the declared names. A test
// fills the model with the Add methods, which append a page and return its number. Indexed lookups
// made through the interfaces are guarded, so a bad index or a freed page yields null, -1 or 0;
// the builders' own Free, Word and Text index directly and need a valid page number.
class CModelMemory final : public IMemory {
 public:
  // Release never deletes, since the page's unique_ptr owns the object; a caller may drop its
  // reference without ending the page.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  // Unlike Resize, this discards the old bytes: with {1, 2} stored, Reset(4) leaves four zeros and
  // Resize(4) leaves {1, 2, 0, 0}. The negative check comes before the cast, which would turn -1
  // into a huge size.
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
  // An empty page gives null, so callers must check before reading; Reset, Resize and Clear can
  // invalidate an earlier pointer.
  uint8_t* GetData() override { return bytes.empty() ? nullptr : bytes.data(); }

  std::vector<uint8_t> bytes;
};

// A default-constructed record is a free entry, which Free relies on. The memory sits behind a
// pointer, so a GetPageMemory result stays valid while the table grows.
struct ModelPage {
  int32_t kind = -1;  // -1: a free entry
  std::unique_ptr<CModelMemory> memory;
  int32_t layout = -1;  // a frame's function
  int32_t structType = -1;
  int32_t arrayType = -1;
  int32_t depth = -1;  // array dimensions - 1
  int32_t arrayStruct = -1;
  int32_t refCount = -1;
  int32_t thisPage = -1;
};

struct ModelVariable {
  int32_t type;
  std::string name;
};

struct ModelFunction {
  std::string name;
  std::vector<ModelVariable> variables;
};

struct ModelStruct {
  std::string name;
  std::vector<ModelVariable> members;
};

enum ModelKind : int32_t {
  kGlobal = 0,
  kFrame = 1,
  kString = 2,
  kArray = 3,
  kStruct = 4,
  kDelegate = 5
};

class CPageModel final : public IVMDebugPage3, public IVMDebugTvbFile {
 public:
  std::vector<ModelPage> pages;
  std::vector<ModelVariable> globals;
  std::vector<ModelFunction> functions;
  std::vector<ModelStruct> structs;
  std::vector<int32_t> stack;  // the innermost frame first
  int32_t globalPage = -1;

  // A page holding `words`, each a 32-bit slot.
  int32_t AddPage(int32_t kind, const std::vector<int32_t>& words, int32_t refCount = 1) {
    ModelPage page;
    page.kind = kind;
    page.refCount = refCount;
    page.memory = std::make_unique<CModelMemory>();
    page.memory->bytes.resize(words.size() * 4);
    // Slots are copied in the host's byte order, and Word reads them back the same way. An empty
    // list is skipped because its data pointer may be null.
    if (!words.empty()) std::memcpy(page.memory->bytes.data(), words.data(), words.size() * 4);
    pages.push_back(std::move(page));
    return static_cast<int32_t>(pages.size()) - 1;
  }
  // The terminator counts towards the size: "hi" makes a page of 3 bytes.
  int32_t AddString(const std::string& text, int32_t refCount = 1) {
    const int32_t page = AddPage(kString, {}, refCount);
    pages[page].memory->bytes.assign(text.begin(), text.end());
    pages[page].memory->bytes.push_back(0);
    return page;
  }
  int32_t AddArray(int32_t arrayType, const std::vector<int32_t>& words, int32_t depth = 0,
                   int32_t refCount = 1) {
    const int32_t page = AddPage(kArray, words, refCount);
    pages[page].arrayType = arrayType;
    pages[page].depth = depth;
    return page;
  }
  int32_t AddStruct(int32_t structType, const std::vector<int32_t>& words, int32_t refCount = 1) {
    const int32_t page = AddPage(kStruct, words, refCount);
    pages[page].structType = structType;
    return page;
  }
  // The frame is not on the call stack until the test puts its number in `stack`.
  int32_t AddFrame(int32_t function, const std::vector<int32_t>& words, int32_t refCount = 1) {
    const int32_t page = AddPage(kFrame, words, refCount);
    pages[page].layout = function;
    return page;
  }
  // The declared globals, their values on a new global page.
  int32_t SetGlobals(const std::vector<ModelVariable>& declared,
                     const std::vector<int32_t>& words) {
    // Neither count is checked against the other, which allows a page shorter than its
    // declarations. A second call adds another page and leaves the earlier one in the table.
    globals = declared;
    globalPage = AddPage(kGlobal, words);
    return globalPage;
  }
  // Drops the memory but keeps the entry, so later pages keep their numbers and this one is not
  // handed out again.
  void Free(int32_t page) { pages[page] = ModelPage(); }
  // Slot 2 is bytes 8 to 11. Nothing checks the bounds: the page must be live and long enough.
  int32_t Word(int32_t page, int32_t slot) const {
    int32_t value = 0;
    std::memcpy(&value, pages[page].memory->bytes.data() + slot * 4, 4);
    return value;
  }
  std::string Text(int32_t page) const {
    const std::vector<uint8_t>& bytes = pages[page].memory->bytes;
    return std::string(bytes.begin(), bytes.end());
  }

  // ---- IVMDebugPage3 ----
  int32_t GetNumofPage() override { return static_cast<int32_t>(pages.size()); }
  IMemory* GetPageMemory(int32_t page) override {
    const ModelPage* record = At(page);
    return record != nullptr ? record->memory.get() : nullptr;
  }
  int32_t GetLocalPage() override { return stack.empty() ? -1 : stack.front(); }
  int32_t GetLocalPage2() override { return GetLocalPage(); }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t page) override { return Field(page, &ModelPage::kind); }
  int32_t GetFrameLayout(int32_t page) override { return Field(page, &ModelPage::layout); }
  int32_t GetStructType(int32_t page) override { return Field(page, &ModelPage::structType); }
  int32_t GetGlobalPage() override { return globalPage; }
  int32_t GetArrayDimension(int32_t page) override { return Field(page, &ModelPage::depth); }
  int32_t GetArrayType(int32_t page) override { return Field(page, &ModelPage::arrayType); }
  int32_t GetNumofLocalPage() override { return static_cast<int32_t>(stack.size()); }
  int32_t GetLocalPageAt(int32_t k) override {
    return k >= 0 && k < static_cast<int32_t>(stack.size()) ? stack[k] : -1;
  }
  int32_t GetArrayStructType(int32_t page) override { return Field(page, &ModelPage::arrayStruct); }
  int32_t GetRefCount(int32_t page) override { return Field(page, &ModelPage::refCount); }
  int32_t GetThisPage(int32_t page) override { return Field(page, &ModelPage::thisPage); }

  // ---- IVMDebugTvbFile ----
  const char* GetFuncName(int32_t f) override {
    return InRange(functions, f) ? functions[f].name.c_str() : nullptr;
  }
  const char* GetStructName(int32_t s) override {
    return InRange(structs, s) ? structs[s].name.c_str() : nullptr;
  }
  int32_t GetFuncNumofVar(int32_t f) override {
    return InRange(functions, f) ? static_cast<int32_t>(functions[f].variables.size()) : -1;
  }
  // The function is checked first because the second check already indexes its variable list.
  int32_t GetFuncVarType(int32_t f, int32_t v) override {
    return InRange(functions, f) && InRange(functions[f].variables, v)
               ? functions[f].variables[v].type
               : -1;
  }
  const char* GetFuncVarName(int32_t f, int32_t v) override {
    return InRange(functions, f) && InRange(functions[f].variables, v)
               ? functions[f].variables[v].name.c_str()
               : nullptr;
  }
  int32_t GetNumofGlobal() override { return static_cast<int32_t>(globals.size()); }
  int32_t GetGlobalType(int32_t g) override { return InRange(globals, g) ? globals[g].type : -1; }
  const char* GetGlobalName(int32_t g) override {
    return InRange(globals, g) ? globals[g].name.c_str() : nullptr;
  }
  // An unknown struct has 0 members, whereas an unknown function reports -1 variables.
  int32_t GetStructNumofMember(int32_t s) override {
    return InRange(structs, s) ? static_cast<int32_t>(structs[s].members.size()) : 0;
  }
  int32_t GetStructMemberType(int32_t s, int32_t m) override {
    return InRange(structs, s) && InRange(structs[s].members, m) ? structs[s].members[m].type : -1;
  }
  const char* GetStructMemberName(int32_t s, int32_t m) override {
    return InRange(structs, s) && InRange(structs[s].members, m)
               ? structs[s].members[m].name.c_str()
               : nullptr;
  }

 private:
  template <class T>
  static bool InRange(const std::vector<T>& v, int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(v.size());
  }
  const ModelPage* At(int32_t page) const {
    return InRange(pages, page) && pages[page].kind != -1 ? &pages[page] : nullptr;
  }
  // Takes the field as a pointer to member, so the getters share one check and one -1 fallback.
  int32_t Field(int32_t page, int32_t ModelPage::*field) const {
    const ModelPage* record = At(page);
    return record != nullptr ? record->*field : -1;
  }
};

}  // namespace vartest
