// The loaded script program: the code bytes and every table of the code image,
// filled once by Load and read-only afterwards (except the binding results).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program/debug_info.h"
#include "vm/program/hll.h"
#include "vm/program/vm_buffer.h"

namespace trov3vm {

class CScriptProgram;

struct StringTable {
  std::vector<char> bytes;       // every text with its NUL, one after another
  std::vector<int32_t> offsets;  // first byte of each entry
  size_t Count() const { return offsets.size(); }
  // The text of entry i; nullptr when out of range.
  const char* Get(uint32_t i) const;
  void Clear();
  void Add(std::string_view text);
};

struct VariableRecord {
  std::string name;
  int32_t type = 0;
  int32_t structType = -1;
  int32_t arrayRank = 0;
};

struct GlobalRecord : VariableRecord {
  int32_t groupIndex = -1;
};

struct FunctionRecord {
  int32_t address = 0;
  std::string name;
  int32_t returnType = 0;
  int32_t returnStructType = -1;
  int32_t argumentCount = 0;
  int32_t variableCount = 0;
  int32_t number = 0;
  int32_t scenarioFlag = 0;
  int32_t crc = 0;
  std::vector<VariableRecord> variables;
};

struct StructRecord {
  std::map<std::string, int32_t> memberNames;
  std::string name;
  int32_t constructor = -1;
  int32_t destructor = -1;
  std::vector<VariableRecord> members;
  // Member index; -1 when none.
  int32_t FindMember(std::string_view member) const;
};

struct LibraryFunctionRecord {
  int32_t number = 0;
  std::string name;
  int32_t returnType = 0;
  std::vector<int32_t> argumentTypes;
  // Set by binding: the native export, or for a built-in library only a non-null
  // "found" marker (CALLHLL calls its dispatcher with boundNumber); null when not found.
  void* boundAddress = nullptr;
  // Built-in libraries bind by name: the dispatcher number of the declared name,
  // so a declaration in another order still reaches the right handler. -1: unbound.
  int32_t boundNumber = -1;
  // "Library.Function" for the line that names a call holding the end; made at its
  // first call.
  mutable const char* endLabel = nullptr;
};

struct LibraryRecord {
  std::string name;
  std::vector<LibraryFunctionRecord> functions;
  HLLDispatchFunction dispatcher = nullptr;  // null for a native library
};

struct InitialValueRecord {
  int32_t globalIndex = 0;
  int32_t type = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct SwitchTable {
  std::map<int32_t, int32_t> intCases;
  std::map<std::string, int32_t> stringCases;
  int32_t defaultTarget = -1;
  int32_t type = 2;  // 2 integer switch, 4 string switch
  // The target for a key of a string switch; false when not type 4 or nothing
  // matched and there is no default.
  bool FindString(std::string_view key, int32_t& target) const;
};

struct FrameLayout {
  enum Kind : int32_t { kFunction = 0, kStruct = 1, kGlobals = 2 };
  int32_t kind = kFunction;
  const StructRecord* structRecord = nullptr;
  const FunctionRecord* function = nullptr;
  const std::vector<GlobalRecord>* globals = nullptr;
};

// Every function name by number, and name -> number (a later duplicate wins).
class CVMFuncList final : public IVMFuncList {
 public:
  int32_t GetNumof() const override { return static_cast<int32_t>(names_.size()); }
  const char* GetName(uint32_t i) const override;
  int32_t Find(const char* name) const override;  // -1 for null
  int32_t Find(std::string_view name) const;
  // `stop`, when given, is asked every so many names: answering true leaves the list
  // empty (false).
  bool Build(const std::vector<FunctionRecord>& functions, const std::function<bool()>& stop = {});

 private:
  std::vector<std::string> names_;
  std::map<std::string, int32_t, std::less<>> index_;
};

// Binds the declared libraries of a program (built-in or native). The loader calls
// it once, after the switch tables; false fails the load (the binder has shown its
// message).
class ILibraryBinder {
 public:
  virtual bool BindLibraries(CScriptProgram& program) = 0;

 protected:
  ~ILibraryBinder() = default;
};

class CScriptProgram {
 public:
  CScriptProgram() = default;
  ~CScriptProgram();
  CScriptProgram(const CScriptProgram&) = delete;
  CScriptProgram& operator=(const CScriptProgram&) = delete;

  // Reads, inflates and parses the code image at an engine path, then binds its
  // libraries through `binder` (no binding when null: tools and tests). False after
  // any failure, with that failure's message shown.
  bool Load(std::string_view path, ILibraryBinder* binder);
  // The same from bytes already in memory; `path` only names the file in messages.
  // `stop`, when given, is asked between the steps of the inflate and every so many
  // records or instructions after it: answering true gives the load up (false, no
  // message). Load's is the game's end (platform::Ending).
  bool LoadFromBytes(std::string_view path, const uint8_t* bytes, size_t size,
                     ILibraryBinder* binder, const std::function<bool()>& stop = {});

  // The derived tables Load builds at its end; each empties its previous content.
  // Public for programs put together by hand (tests, tools). False when out of
  // memory or, for the switches, when a string case names no string constant
  // (that message shown).
  bool BuildStringSwitches();
  bool BuildFrameLayouts();
  // `stop`: as for CVMFuncList::Build (a list given up is a load that fails).
  bool BuildFunctionNameList(const std::function<bool()>& stop = {});

  // Lookups.
  const FunctionRecord* GetFunction(uint32_t number) const;
  bool FindFunction(std::string_view name, int32_t& number) const;
  int32_t FindFunctionIndex(std::string_view name) const;
  const FunctionRecord* FindFunctionAt(int32_t offset) const;
  int32_t FindStructIndex(std::string_view name) const;
  const StructRecord* FindStruct(std::string_view name) const;
  int32_t FindStructLayout(std::string_view name) const;
  int32_t FindGroup(std::string_view name) const;
  const LibraryFunctionRecord* GetLibraryFunction(uint32_t library, uint32_t function) const;
  const FrameLayout* GetFrameLayout(uint32_t index) const;
  bool GetFileName(uint32_t number, std::string& text) const;
  int32_t GetMessageCount() const { return static_cast<int32_t>(messages.Count()); }
  const char* GetMessage(uint32_t number) const { return messages.Get(number); }

  // The tables, in the code image's terms.
  VMBuffer code;
  StringTable messages;
  StringTable stringConstants;
  StringTable fileNames;
  std::vector<FunctionRecord> functions;
  std::vector<FunctionRecord> functypes;
  std::vector<FunctionRecord> delegateTypes;
  std::vector<StructRecord> structs;
  std::vector<LibraryRecord> libraries;
  std::vector<GlobalRecord> globals;
  std::vector<InitialValueRecord> initialValues;
  std::vector<FrameLayout> frameLayouts;
  std::vector<SwitchTable> switchTables;
  std::vector<std::string> groupNames;
  std::map<std::string, int32_t, std::less<>> functionNames;
  std::map<std::string, int32_t, std::less<>> structNames;
  std::map<int32_t, int32_t> functionAddresses;
  std::map<std::string, int32_t, std::less<>> structLayouts;
  int32_t debugKey = 0;
  int32_t formatVersion = 0;
  int32_t mainFunction = -1;
  int32_t messageFunction = -1;
  int32_t jumpFunction = 0;
  int32_t gameVersion = 100;
  int32_t firstStructLayout = 0;
  int32_t globalLayout = 0;
  CVMFuncList functionList;
};

// Index of the first record whose name equals `name`; -1 when none.
int32_t FindVariableByName(const std::vector<VariableRecord>& variables, std::string_view name);
int32_t FindVariableByName(const std::vector<GlobalRecord>& globals, std::string_view name);
bool FunctionSignatureEquals(const FunctionRecord& functype, const FunctionRecord& function);

}  // namespace trov3vm
