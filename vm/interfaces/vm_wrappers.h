// The wrappers that present one VM page through a data interface. A page makes
// each kind once (VMPage::Get...Wrapper) and destroys it with the record, so a
// wrapper never outlives its page; it does not own the page.
#pragma once

#include <cstdint>

#include "common/memory_buffer.h"
#include "common/string_wrapper.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace trov3vm {

class VMPage;

// A string page as IString. Set refuses temporary strings.
class CStringWrapper final : public IString {
 public:
  explicit CStringWrapper(VMPage& page) : page_(page) {}

  // "" when the page holds no text (never null).
  const char* Get() const override;
  void Set(const char* text) override;

 private:
  VMPage& page_;
};

// The byte buffer of any page as IMemory. Its count never destroys it. The page's
// size belongs to the VM (slot count and slot types, array elements), so Reset,
// Resize and Clear accept only the size the page already has; only a string page
// (not a temporary one) takes a Reset to any size of at least 1, its text then
// empty, which is how the variable viewer writes a longer text.
class CRecycleMemoryWrapper final : public IMemory {
 public:
  explicit CRecycleMemoryWrapper(VMPage& page) : page_(page) {}

  int32_t AddRef() override;
  int32_t Release() override;  // not below 0
  bool Reset(int32_t size) override;
  bool Resize(int32_t size) override;
  void Clear() override;
  int32_t GetSize() const override;
  uint8_t* GetData() override;

 private:
  VMPage& page_;
  int32_t refCount_ = 1;
};

class CVMArrayWrapper final : public IVMArray2 {
 public:
  explicit CVMArrayWrapper(VMPage& page) : page_(page) {}

  int32_t GetType() override;
  const char* GetStructName() override;
  int32_t GetNumof() override;
  int32_t GetRank() override;
  void* GetAt(int32_t index) override;
  bool SetAt(int32_t index, const void* value) override;
  bool Alloc(const int32_t* sizes, int32_t count) override;
  bool Realloc(const int32_t* sizes, int32_t count) override;
  bool Free() override;
  IMemory* Save() override;
  bool Load(const void* bytes, int32_t size) override;

 private:
  VMPage& page_;
};

class CVMStructWrapper final : public IVMStruct3 {
 public:
  explicit CVMStructWrapper(VMPage& page) : page_(page) {}

  const char* GetName() override;
  int32_t GetNumof() override;
  int32_t GetType(int32_t member) override;
  void* GetAt(int32_t member) override;
  bool SetAt(int32_t member, const void* value) override;
  void* GetAtByName(const char* member) override;
  bool SetAtByName(const char* member, const void* value) override;
  int32_t GetIndex(const char* member) override;
  bool Copy(IVMStruct3* source) override;
  IMemory* Save() override;
  bool Load(const void* bytes, int32_t size) override;

 private:
  VMPage& page_;
};

class CVMGlobalWrapper final : public IVMGlobal {
 public:
  explicit CVMGlobalWrapper(VMPage& page) : page_(page) {}

  const char* GetName(int32_t index) override;
  int32_t GetNumof() override;
  int32_t GetType(int32_t index) override;
  void* GetAt(int32_t index) override;
  bool SetAt(int32_t index, const void* value) override;

 private:
  VMPage& page_;
};

// The VM's peek-lock count (also changed by two system calls).
class CVMPeekLock final : public IVMPeekLock {
 public:
  int32_t Lock() override { return ++count_; }
  int32_t Unlock() override {
    if (count_ > 0) --count_;
    return count_;
  }

  int32_t Count() const { return count_; }
  void Clear() { count_ = 0; }

 private:
  int32_t count_ = 0;
};

class CVMTraceCallbackDummy final : public IVMTraceCallback {
 public:
  bool OnTrace(int32_t) override { return true; }
};

}  // namespace trov3vm
