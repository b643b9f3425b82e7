// The objects behind the debugger interfaces and the message-text interface. Each
// debugger object reads everything through the holder on every call, so none of
// them caches VM state; the VM refreshes the holder before it hands one out.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "vm/program/debug_info.h"

namespace trov3vm {

class CMemoryFrameManager;
class CScriptProgram;
class CTolvaVM;
class CVMDebug;
class CVMDebugPage;
class CVMDebugTvbFile;

struct DebugObjectHolder {
  CMemoryFrameManager* pages = nullptr;
  CTolvaVM* vm = nullptr;
  CVMDebugPage* page = nullptr;
  CVMDebug* control = nullptr;
  CVMDebugTvbFile* symbols = nullptr;
};

class CVMDebug final : public IVMDebug {
 public:
  explicit CVMDebug(const DebugObjectHolder& holder) : holder_(holder) {}
  ~CVMDebug() override = default;

  int32_t GetIP() override;
  bool Break() override;
  void Go() override;
  void Step() override;
  bool IsHalted() override;

 private:
  const DebugObjectHolder& holder_;
};

class CVMDebugPage final : public IVMDebugPage3 {
 public:
  explicit CVMDebugPage(const DebugObjectHolder& holder) : holder_(holder) {}
  ~CVMDebugPage() override = default;

  int32_t GetNumofPage() override;
  IMemory* GetPageMemory(int32_t page) override;
  int32_t GetLocalPage() override;
  int32_t GetLocalPage2() override;
  int32_t GetStructPage() override;
  int32_t GetPageKind(int32_t page) override;
  int32_t GetFrameLayout(int32_t page) override;
  int32_t GetStructType(int32_t page) override;
  int32_t GetGlobalPage() override;
  int32_t GetArrayDimension(int32_t page) override;
  int32_t GetArrayType(int32_t page) override;
  int32_t GetNumofLocalPage() override;
  int32_t GetLocalPageAt(int32_t k) override;
  int32_t GetArrayStructType(int32_t page) override;
  int32_t GetRefCount(int32_t page) override;
  int32_t GetThisPage(int32_t page) override;

 private:
  const DebugObjectHolder& holder_;
};

class CVMDebugTvbFile final : public IVMDebugTvbFile {
 public:
  explicit CVMDebugTvbFile(const DebugObjectHolder& holder) : holder_(holder) {}
  ~CVMDebugTvbFile() override = default;

  const char* GetFuncName(int32_t function) override;
  const char* GetStructName(int32_t structNumber) override;
  int32_t GetFuncNumofVar(int32_t function) override;
  int32_t GetFuncVarType(int32_t function, int32_t variable) override;
  const char* GetFuncVarName(int32_t function, int32_t variable) override;
  int32_t GetNumofGlobal() override;
  int32_t GetGlobalType(int32_t global) override;
  const char* GetGlobalName(int32_t global) override;
  int32_t GetStructNumofMember(int32_t structNumber) override;
  int32_t GetStructMemberType(int32_t structNumber, int32_t member) override;
  const char* GetStructMemberName(int32_t structNumber, int32_t member) override;

 private:
  const DebugObjectHolder& holder_;
};

// The program's MSG0 texts.
class CVMGameMsg final : public IVMGameMsg {
 public:
  explicit CVMGameMsg(const CScriptProgram& program) : program_(program) {}
  int32_t GetNumof() override;
  const char* GetMessage(uint32_t i) override;

 private:
  const CScriptProgram& program_;
};

// Makes the three debugger objects over `holder`; false (none made) when out of
// memory.
bool CreateVMDebugObjects(DebugObjectHolder& holder);
// ORDER: symbol tables, control, pages.
void DestroyVMDebugObjects(DebugObjectHolder& holder);
// The object for IVMDebug, the three IVMDebugPage names and IVMDebugTvbFile; null
// for any other GUID. The caller has checked the key condition.
void* QueryVMDebugInterface(const common::GUID& guid, DebugObjectHolder& holder);

// What the VM keeps for these interfaces (CTolvaVM::debugState).
struct VMDebugState {
  explicit VMDebugState(const CScriptProgram& program) : gameMsg(program) {}
  DebugObjectHolder holder;
  CVMGameMsg gameMsg;
};

}  // namespace trov3vm
