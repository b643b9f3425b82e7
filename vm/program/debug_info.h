// The debug-information file that unlocks the VM's debug mode, and the faces the
// debugger plug-ins read the program and drive the VM through. Plug-ins call these
// by slot: keep every declaration order. None of them is reference counted; each
// object lives as long as the VM that hands it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/memory_buffer.h"

namespace trov3vm {

// What the ".DebugA" file gave: the debug mode needs `loaded` and the program's
// KEYC value equal to `key`.
struct DebugInfo {
  int32_t key = 0;
  bool loaded = false;
};

// A missing file (or a folder of that name) is no error: true, nothing loaded.
// False for an unreadable, empty, short or foreign file.
bool LoadDebugInfoFile(std::string_view path, DebugInfo& info);
// The 16-byte layout alone: "TDBG", int32 3, "KEYC", the key. Bytes after it are
// not read.
bool ParseDebugInfo(const uint8_t* bytes, size_t size, DebugInfo& info);

}  // namespace trov3vm

// Stops and steps the script.
class IVMDebug {
 public:
  // The code offset of the next instruction.
  virtual int32_t GetIP() = 0;
  // Halts the step loop; answers whether the VM is in debug mode.
  virtual bool Break() = 0;
  // Runs on until the next Break.
  virtual void Go() = 0;
  // Runs one instruction, then halts again.
  virtual void Step() = 0;
  // True while the debugger holds the script (after Break, until Go or Step); not
  // after an error or the end of the script.
  virtual bool IsHalted() = 0;

 protected:
  // Only the VM destroys the object; the slot still closes the table.
  virtual ~IVMDebug() = default;
};

// Every page of the script's memory. A negative, out-of-range or freed page number
// gives -1 (null for GetPageMemory). IVMDebugPage2 and IVMDebugPage3 are newer
// names of this one table.
class IVMDebugPage {
 public:
  // Entries of the page table, freed ones included.
  virtual int32_t GetNumofPage() = 0;
  // The page's cached wrapper; its Release does not free anything.
  virtual IMemory* GetPageMemory(int32_t page) = 0;
  virtual int32_t GetLocalPage() = 0;
  virtual int32_t GetLocalPage2() = 0;  // the same answer as GetLocalPage
  virtual int32_t GetStructPage() = 0;
  virtual int32_t GetPageKind(int32_t page) = 0;
  virtual int32_t GetFrameLayout(int32_t page) = 0;
  // The frame layout minus the first struct layout: the struct number of a struct
  // page, negative for a local page.
  virtual int32_t GetStructType(int32_t page) = 0;
  virtual int32_t GetGlobalPage() = 0;
  virtual int32_t GetArrayDimension(int32_t page) = 0;
  virtual int32_t GetArrayType(int32_t page) = 0;
  // The call depth.
  virtual int32_t GetNumofLocalPage() = 0;
  // 0 is the current function, 1 its caller, ...
  virtual int32_t GetLocalPageAt(int32_t k) = 0;
  virtual int32_t GetArrayStructType(int32_t page) = 0;
  virtual int32_t GetRefCount(int32_t page) = 0;
  // The struct page of a method's local page.
  virtual int32_t GetThisPage(int32_t page) = 0;

 protected:
  ~IVMDebugPage() = default;
};

class IVMDebugPage2 : public IVMDebugPage {
 protected:
  ~IVMDebugPage2() = default;
};

class IVMDebugPage3 : public IVMDebugPage2 {
 protected:
  virtual ~IVMDebugPage3() = default;
};

// The program's symbol tables. Texts are Shift-JIS, null for a missing item.
class IVMDebugTvbFile {
 public:
  virtual const char* GetFuncName(int32_t function) = 0;
  virtual const char* GetStructName(int32_t structNumber) = 0;
  virtual int32_t GetFuncNumofVar(int32_t function) = 0;
  virtual int32_t GetFuncVarType(int32_t function, int32_t variable) = 0;
  virtual const char* GetFuncVarName(int32_t function, int32_t variable) = 0;
  virtual int32_t GetNumofGlobal() = 0;
  virtual int32_t GetGlobalType(int32_t global) = 0;
  virtual const char* GetGlobalName(int32_t global) = 0;
  // 0, not -1, for a struct that does not exist.
  virtual int32_t GetStructNumofMember(int32_t structNumber) = 0;
  virtual int32_t GetStructMemberType(int32_t structNumber, int32_t member) = 0;
  virtual const char* GetStructMemberName(int32_t structNumber, int32_t member) = 0;

 protected:
  virtual ~IVMDebugTvbFile() = default;
};

// Function names by number; handed out in every mode.
class IVMFuncList {
 public:
  virtual int32_t GetNumof() const = 0;
  virtual const char* GetName(uint32_t i) const = 0;  // null when out of range
  // Exact and case-sensitive; -1 when no function has the name.
  virtual int32_t Find(const char* name) const = 0;

 protected:
  ~IVMFuncList() = default;
};

// The MSG0 texts; handed out in every mode.
class IVMGameMsg {
 public:
  virtual int32_t GetNumof() = 0;
  virtual const char* GetMessage(uint32_t i) = 0;  // null when out of range

 protected:
  ~IVMGameMsg() = default;
};
