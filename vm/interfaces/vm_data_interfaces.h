// The faces through which script libraries, extension libraries and debuggers
// reach script data. Libraries call these by slot: keep every declaration order.
// No interface here is reference counted; a wrapper lives as long as its page and
// is kept no longer than the call that handed it out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/memory_buffer.h"

// A script array. The last dimension's elements are reached as for struct members:
// int, float, functype and bool as a pointer to the 32-bit word in the page; a
// string as its IString; a struct as its IVMStruct3. Above the last dimension every
// element is the IVMArray2 of a sub-array.
class IVMArray {
 public:
  // The element type at the last dimension (10, 11, 12, 13, 27, 47, 63; -1 for
  // others), else the array type.
  virtual int32_t GetType() = 0;
  // The element struct's name for a struct array, else null.
  virtual const char* GetStructName() = 0;
  virtual int32_t GetNumof() = 0;  // 0 while not allocated
  virtual int32_t GetRank() = 0;   // -1 before the first allocation
  virtual void* GetAt(int32_t index) = 0;
  // `value` points to a 32-bit word, or is a text for a string array.
  virtual bool SetAt(int32_t index, const void* value) = 0;
  // sizes[0] is the outermost dimension; at most 4 dimensions.
  virtual bool Alloc(const int32_t* sizes, int32_t count) = 0;
  // This page's new element count is sizes[count - 1].
  virtual bool Realloc(const int32_t* sizes, int32_t count) = 0;
  virtual bool Free() = 0;

 protected:
  ~IVMArray() = default;
};

class IVMArray2 : public IVMArray {
 public:
  // The "ARY" image in a new IMemory the caller releases; null on failure.
  virtual IMemory* Save() = 0;
  virtual bool Load(const void* bytes, int32_t size) = 0;

 protected:
  ~IVMArray2() = default;
};

// A script struct; members by index in member order.
class IVMStruct {
 public:
  virtual const char* GetName() = 0;
  virtual int32_t GetNumof() = 0;
  virtual int32_t GetType(int32_t member) = 0;  // -1 outside the members
  // Scalars: pointer to the 32-bit word; string: IString; struct: IVMStruct3;
  // array: IVMArray2; null for every other type.
  virtual void* GetAt(int32_t member) = 0;
  // `value` points to a 32-bit word, or is a text for a string member.
  virtual bool SetAt(int32_t member, const void* value) = 0;

 protected:
  ~IVMStruct() = default;
};

class IVMStruct2 : public IVMStruct {
 public:
  virtual void* GetAtByName(const char* member) = 0;
  virtual bool SetAtByName(const char* member, const void* value) = 0;
  virtual int32_t GetIndex(const char* member) = 0;  // -1 when absent

 protected:
  ~IVMStruct2() = default;
};

class IVMStruct3 : public IVMStruct2 {
 public:
  // Copies every member of a struct of the same type.
  virtual bool Copy(IVMStruct3* source) = 0;
  // The "SCT" image in a new IMemory the caller releases; null on failure.
  virtual IMemory* Save() = 0;
  virtual bool Load(const void* bytes, int32_t size) = 0;

 protected:
  ~IVMStruct3() = default;
};

// The script's globals, by global index; slots as for IVMStruct.
class IVMGlobal {
 public:
  virtual const char* GetName(int32_t index) = 0;
  virtual int32_t GetNumof() = 0;
  virtual int32_t GetType(int32_t index) = 0;
  virtual void* GetAt(int32_t index) = 0;
  virtual bool SetAt(int32_t index, const void* value) = 0;

 protected:
  ~IVMGlobal() = default;
};

// While the count is above 0 the VM's step loop pumps no window messages.
class IVMPeekLock {
 public:
  virtual int32_t Lock() = 0;
  virtual int32_t Unlock() = 0;  // never below 0

 protected:
  ~IVMPeekLock() = default;
};

class IVMTraceCallback {
 public:
  // After each stepped instruction, with the next instruction's code offset. The
  // answer is ignored.
  virtual bool OnTrace(int32_t offset) = 0;

 protected:
  ~IVMTraceCallback() = default;
};

class IVMSetTraceCallback {
 public:
  // Null puts the built-in callback back.
  virtual bool Set(IVMTraceCallback* callback) = 0;

 protected:
  ~IVMSetTraceCallback() = default;
};

// A callback that needs only some offsets (its breakpoints) lets the VM run its
// fast path between them.
class IVMTraceAddresses {
 public:
  // From now on the callback is called before the instructions at these offsets
  // only; after a halt the VM traces every instruction until it goes on again.
  virtual void TraceOnlyAt(const uint32_t* offsets, size_t count) = 0;
  // Back to a call after every instruction (the VM's own way).
  virtual void TraceEverything() = 0;

 protected:
  ~IVMTraceAddresses() = default;
};
