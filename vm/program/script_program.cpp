#include "vm/program/script_program.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/messages.h"
#include "common/path.h"
#include "platform/end_signal.h"
#include "vm/message_texts.h"
#include "vm/program/opcodes.h"
#include "vm/program/value_types.h"

namespace trov3vm {

namespace {

using common::FileImageCursor;

using namespace messages::vm;

constexpr size_t kHeaderSize = 16;
constexpr int32_t kSupportedVersion = 6;
constexpr int32_t kGroupIndexVersion = 5;

// zlib cannot expand data by more than about 1032:1, so a larger claim is a lie
// that would only make us allocate; the cap keeps a large honest file sane too.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;
constexpr uint32_t kMaxUnpackedSize = 1u << 30;

// The VM's call frames take at most this many argument words.
constexpr int32_t kMaxArgumentWords = 256;

// Smallest size of each record on disk (empty strings, no sub-records), so that a
// count is checked against the bytes left before anything is reserved for it.
constexpr size_t kMinVariable = 1 + 3 * 4;
constexpr size_t kMinFunction = 4 + 1 + 6 * 4;
constexpr size_t kMinFunctype = 1 + 4 * 4;
constexpr size_t kMinStruct = 1 + 3 * 4;
constexpr size_t kMinInitialValue = 2 * 4 + 1;
constexpr size_t kMinLibrary = 1 + 4;
constexpr size_t kMinLibraryFunction = 1 + 2 * 4;
constexpr size_t kMinLibraryArgument = 1 + 4;
constexpr size_t kMinSwitch = 3 * 4;
constexpr size_t kMinSwitchCase = 2 * 4;
constexpr size_t kMinString = 1;

// Records (or instructions) read between two asks of a load's stop.
constexpr uint32_t kRecordsPerAsk = 1u << 16;

// A load's asks of its stop, once in kRecordsPerAsk records: an image of millions
// of records parses for seconds, which the game's end does not wait for. True from
// the first true answer on.
class CLoadAsk {
 public:
  explicit CLoadAsk(const std::function<bool()>& stop) : stop_(stop) {}
  bool Stopped() {
    if (!stopped_ && stop_ && ++records_ % kRecordsPerAsk == 0) stopped_ = stop_();
    return stopped_;
  }
  // Asks now, for a step that itself counts its records.
  bool StoppedNow() {
    if (!stopped_ && stop_) stopped_ = stop_();
    return stopped_;
  }
  bool WasStopped() const { return stopped_; }

 private:
  const std::function<bool()>& stop_;
  uint32_t records_ = 0;
  bool stopped_ = false;
};

// A signed count: zero or negative means no entries.
size_t EntriesOf(int32_t count) {
  return count > 0 ? static_cast<size_t>(count) : 0;
}

bool Fits(size_t entries, size_t minimum, const FileImageCursor& in) {
  return entries <= in.Remaining() / minimum;
}

bool ReadVariable(FileImageCursor& in, VariableRecord& v) {
  return in.ReadCString(v.name) && in.ReadInt32(v.type) && in.ReadInt32(v.structType) &&
         in.ReadInt32(v.arrayRank);
}

bool ReadVariables(FileImageCursor& in, int32_t count, std::vector<VariableRecord>& out,
                   CLoadAsk& ask) {
  const size_t n = EntriesOf(count);
  if (!Fits(n, kMinVariable, in)) return false;
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (ask.Stopped() || !ReadVariable(in, out.emplace_back())) return false;
  }
  return true;
}

// A count of 0 keeps the table; any other replaces it.
bool ReadStringTable(FileImageCursor& in, StringTable& table, CLoadAsk& ask) {
  uint32_t count;
  if (!in.ReadUInt32(count)) return false;
  if (count == 0) return true;
  if (!Fits(count, kMinString, in)) return false;
  table.Clear();
  table.offsets.reserve(count);
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (ask.Stopped() || !in.ReadCString(text)) return false;
    table.Add(text);
  }
  return true;
}

bool ReadFunctypeTable(FileImageCursor& in, std::vector<FunctionRecord>& table, CLoadAsk& ask) {
  int32_t ignored, count;
  if (!in.ReadInt32(ignored) || !in.ReadInt32(count)) return false;
  const size_t n = EntriesOf(count);
  if (n == 0) return true;
  if (!Fits(n, kMinFunctype, in)) return false;
  table.clear();
  table.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    FunctionRecord& f = table.emplace_back();
    f.number = static_cast<int32_t>(i);
    int32_t variables;
    if (ask.Stopped() || !in.ReadCString(f.name) || !in.ReadInt32(f.returnType) ||
        !in.ReadInt32(f.returnStructType) || !in.ReadInt32(f.argumentCount) ||
        !in.ReadInt32(variables) || !ReadVariables(in, variables, f.variables, ask)) {
      return false;
    }
    // The count of records actually present: a negative count on disk means none.
    f.variableCount = static_cast<int32_t>(f.variables.size());
  }
  return true;
}

bool IsInitialIntType(int32_t type) {
  switch (type) {
    case VT_INT:
    case VT_REF_INT:
    case VT_REF_FLOAT:
    case VT_REF_STRING:
    case VT_REF_STRUCT:
    case VT_REF_ARRAY_INT:
    case VT_REF_ARRAY_FLOAT:
    case VT_REF_ARRAY_STRING:
    case VT_REF_ARRAY_STRUCT:
    case VT_FUNCTYPE:
    case VT_REF_ARRAY_FUNCTYPE:
    case VT_BOOL:
    case VT_REF_BOOL:
    case VT_REF_ARRAY_BOOL:
      return true;
    default:
      return false;
  }
}

class CChunkParser {
 public:
  CChunkParser(CScriptProgram& program, FileImageCursor& in, const std::string& path, CLoadAsk& ask)
      : p_(program), in_(in), path_(path), ask_(ask) {}

  // Every chunk of the body; false after the first failure (its message shown), or
  // once the load's stop answered true (no message).
  bool ParseAll();

 private:
  using Reader = bool (CChunkParser::*)();
  struct Chunk {
    char tag[4];
    Reader read;
  };
  static const Chunk kChunks[];

  bool ReadCode();
  bool ReadMessages() { return ReadStringTable(in_, p_.messages, ask_); }
  bool ReadFunctions();
  bool ReadStructs();
  bool ReadMain() { return in_.ReadInt32(p_.mainFunction); }
  bool ReadMessageFunction() { return in_.ReadInt32(p_.messageFunction); }
  bool ReadGlobals();
  bool ReadInitialValues();
  bool ReadLibraries();
  bool ReadSwitches();
  bool ReadStringConstants() { return ReadStringTable(in_, p_.stringConstants, ask_); }
  bool ReadFileNames() { return ReadStringTable(in_, p_.fileNames, ask_); }
  bool ReadJumpFunction() { return in_.ReadInt32(p_.jumpFunction); }
  bool ReadGameVersion() { return in_.ReadInt32(p_.gameVersion); }
  bool ReadVersion();
  bool ReadFunctypes() { return ReadFunctypeTable(in_, p_.functypes, ask_); }
  bool ReadDelegateTypes() { return ReadFunctypeTable(in_, p_.delegateTypes, ask_); }
  bool ReadDebugKey() { return in_.ReadInt32(p_.debugKey); }
  bool ReadGroups();
  bool CheckLibraryParameters();

  CScriptProgram& p_;
  FileImageCursor& in_;
  const std::string& path_;
  CLoadAsk& ask_;
};

// ORDER: the order in which the engine has always tested the tags.
const CChunkParser::Chunk CChunkParser::kChunks[] = {
    {{'C', 'O', 'D', 'E'}, &CChunkParser::ReadCode},
    {{'M', 'S', 'G', '0'}, &CChunkParser::ReadMessages},
    {{'F', 'U', 'N', 'C'}, &CChunkParser::ReadFunctions},
    {{'S', 'T', 'R', 'T'}, &CChunkParser::ReadStructs},
    {{'M', 'A', 'I', 'N'}, &CChunkParser::ReadMain},
    {{'M', 'S', 'G', 'F'}, &CChunkParser::ReadMessageFunction},
    {{'G', 'L', 'O', 'B'}, &CChunkParser::ReadGlobals},
    {{'G', 'S', 'E', 'T'}, &CChunkParser::ReadInitialValues},
    {{'H', 'L', 'L', '0'}, &CChunkParser::ReadLibraries},
    {{'S', 'W', 'I', '0'}, &CChunkParser::ReadSwitches},
    {{'S', 'T', 'R', '0'}, &CChunkParser::ReadStringConstants},
    {{'F', 'N', 'A', 'M'}, &CChunkParser::ReadFileNames},
    {{'O', 'J', 'M', 'P'}, &CChunkParser::ReadJumpFunction},
    {{'G', 'V', 'E', 'R'}, &CChunkParser::ReadGameVersion},
    {{'V', 'E', 'R', 'S'}, &CChunkParser::ReadVersion},
    {{'F', 'N', 'C', 'T'}, &CChunkParser::ReadFunctypes},
    {{'D', 'E', 'L', 'G'}, &CChunkParser::ReadDelegateTypes},
    {{'K', 'E', 'Y', 'C'}, &CChunkParser::ReadDebugKey},
    {{'O', 'B', 'J', 'G'}, &CChunkParser::ReadGroups},
};

bool CChunkParser::ParseAll() {
  p_.formatVersion = 0;
  while (in_.Remaining() != 0) {
    if (ask_.Stopped()) return false;
    char tag[4];
    if (!in_.ReadBytes(tag, sizeof tag)) {
      common::ShowMessageBox(kChunkFailed, path_.c_str());
      return false;
    }
    const Chunk* chunk = nullptr;
    for (const Chunk& c : kChunks) {
      if (std::memcmp(c.tag, tag, sizeof tag) == 0) {
        chunk = &c;
        break;
      }
    }
    if (chunk == nullptr) {
      const std::string name(tag, strnlen(tag, sizeof tag));
      common::ShowMessageBox(kUnknownChunk, path_.c_str(), name.c_str());
      return false;
    }
    // A reader that runs short has no message of its own; the caller's follows.
    if (!(this->*chunk->read)()) return false;
  }
  return true;
}

bool CChunkParser::ReadCode() {
  uint32_t size;
  if (!in_.ReadUInt32(size)) return false;
  if (size == 0) return true;
  if (size > in_.Remaining() || !GrowVMBuffer(p_.code, size)) return false;
  return in_.ReadBytes(p_.code.data, size);
}

bool CChunkParser::ReadFunctions() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  const size_t n = EntriesOf(count);
  if (n == 0) return true;
  if (!Fits(n, kMinFunction, in_)) return false;
  p_.functions.clear();
  p_.functionNames.clear();
  p_.functionAddresses.clear();
  p_.functions.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    FunctionRecord& f = p_.functions.emplace_back();
    const auto number = static_cast<int32_t>(i);
    f.number = number;
    int32_t variables;
    if (ask_.Stopped() || !in_.ReadInt32(f.address) || !in_.ReadCString(f.name) ||
        !in_.ReadInt32(f.scenarioFlag) || !in_.ReadInt32(f.returnType) ||
        !in_.ReadInt32(f.returnStructType) || !in_.ReadInt32(f.argumentCount) ||
        !in_.ReadInt32(variables) || !in_.ReadInt32(f.crc) ||
        !ReadVariables(in_, variables, f.variables, ask_)) {
      return false;
    }
    f.variableCount = static_cast<int32_t>(f.variables.size());
    p_.functionNames.insert_or_assign(f.name, number);
    p_.functionAddresses.insert_or_assign(f.address, number);
  }
  return true;
}

bool CChunkParser::ReadStructs() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  p_.structs.clear();
  p_.structNames.clear();
  const size_t n = EntriesOf(count);
  if (!Fits(n, kMinStruct, in_)) return false;
  p_.structs.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    StructRecord& s = p_.structs.emplace_back();
    int32_t members;
    if (ask_.Stopped() || !in_.ReadCString(s.name) || !in_.ReadInt32(s.constructor) ||
        !in_.ReadInt32(s.destructor) || !in_.ReadInt32(members) ||
        !ReadVariables(in_, members, s.members, ask_)) {
      return false;
    }
    for (size_t m = 0; m < s.members.size(); ++m)
      s.memberNames.insert_or_assign(s.members[m].name, static_cast<int32_t>(m));
    p_.structNames.insert_or_assign(s.name, static_cast<int32_t>(j));
  }
  return true;
}

bool CChunkParser::ReadGlobals() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  p_.globals.clear();
  // Only a VERS chunk read before this one adds the group index.
  const bool grouped = p_.formatVersion >= kGroupIndexVersion;
  const size_t n = EntriesOf(count);
  if (!Fits(n, kMinVariable + (grouped ? 4 : 0), in_)) return false;
  p_.globals.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    GlobalRecord& g = p_.globals.emplace_back();
    if (ask_.Stopped() || !ReadVariable(in_, g)) return false;
    if (grouped && !in_.ReadInt32(g.groupIndex)) return false;
  }
  return true;
}

bool CChunkParser::ReadInitialValues() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  if (count == 0) return true;
  p_.initialValues.clear();
  const size_t n = EntriesOf(count);
  if (!Fits(n, kMinInitialValue, in_)) return false;
  p_.initialValues.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    InitialValueRecord r;
    if (ask_.Stopped() || !in_.ReadInt32(r.globalIndex) || !in_.ReadInt32(r.type)) return false;
    bool read;
    if (IsInitialIntType(r.type)) {
      read = in_.ReadInt32(r.intValue);
    } else if (r.type == VT_FLOAT) {
      read = in_.ReadFloat(r.floatValue);
    } else if (r.type == VT_STRING) {
      read = in_.ReadCString(r.stringValue);
    } else {
      common::ShowMessageBox(kBadInitialValueType, std::to_string(r.type).c_str());
      return false;
    }
    if (!read) return false;
    p_.initialValues.push_back(std::move(r));
  }
  return true;
}

bool CChunkParser::ReadLibraries() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  const size_t n = EntriesOf(count);
  if (n != 0) {
    if (!Fits(n, kMinLibrary, in_)) return false;
    p_.libraries.clear();
    p_.libraries.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      LibraryRecord& library = p_.libraries.emplace_back();
      int32_t functions;
      if (ask_.Stopped() || !in_.ReadCString(library.name) || !in_.ReadInt32(functions))
        return false;
      const size_t fn = EntriesOf(functions);
      if (!Fits(fn, kMinLibraryFunction, in_)) return false;
      library.functions.reserve(fn);
      for (size_t j = 0; j < fn; ++j) {
        LibraryFunctionRecord& f = library.functions.emplace_back();
        f.number = static_cast<int32_t>(j);
        int32_t arguments;
        if (ask_.Stopped() || !in_.ReadCString(f.name) || !in_.ReadInt32(f.returnType) ||
            !in_.ReadInt32(arguments)) {
          return false;
        }
        const size_t an = EntriesOf(arguments);
        if (!Fits(an, kMinLibraryArgument, in_)) return false;
        // All of them are kept even past the limit: the check below reports the count.
        f.argumentTypes.reserve(an);
        std::string ignoredName;
        for (size_t k = 0; k < an; ++k) {
          if (ask_.Stopped() || !in_.ReadCString(ignoredName) ||
              !in_.ReadInt32(f.argumentTypes.emplace_back()))
            return false;
        }
      }
    }
  }
  return CheckLibraryParameters();
}

bool CChunkParser::CheckLibraryParameters() {
  std::string lines;
  for (const LibraryRecord& library : p_.libraries) {
    for (const LibraryFunctionRecord& f : library.functions) {
      if (f.argumentTypes.size() <= static_cast<size_t>(kMaxLibraryArguments)) continue;
      lines += common::FormatString("HLL [%s] Function [%s] Over NumofParameter [%d]\n",
                                    library.name.c_str(), f.name.c_str(),
                                    static_cast<int>(f.argumentTypes.size()));
    }
  }
  if (lines.empty()) return true;
  // The collected lines are the message itself, never a format.
  common::ShowMessageBox("%s", lines.c_str());
  return false;
}

bool CChunkParser::ReadSwitches() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  const size_t n = EntriesOf(count);
  if (n == 0) return true;
  if (!Fits(n, kMinSwitch, in_)) return false;
  p_.switchTables.clear();
  p_.switchTables.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    SwitchTable& table = p_.switchTables.emplace_back();
    int32_t cases;
    if (ask_.Stopped() || !in_.ReadInt32(table.type) || !in_.ReadInt32(table.defaultTarget) ||
        !in_.ReadInt32(cases)) {
      return false;
    }
    const size_t cn = EntriesOf(cases);
    if (!Fits(cn, kMinSwitchCase, in_)) return false;
    for (size_t k = 0; k < cn; ++k) {
      int32_t key, target;
      if (ask_.Stopped() || !in_.ReadInt32(key) || !in_.ReadInt32(target)) return false;
      table.intCases.insert_or_assign(key, target);
    }
  }
  return true;
}

bool CChunkParser::ReadVersion() {
  if (!in_.ReadInt32(p_.formatVersion)) return false;
  if (p_.formatVersion == kSupportedVersion) return true;
  common::ShowMessageBox(kBadVersion, p_.formatVersion);
  return false;
}

bool CChunkParser::ReadGroups() {
  int32_t count;
  if (!in_.ReadInt32(count)) return false;
  const size_t n = EntriesOf(count);
  if (!Fits(n, kMinString, in_)) return false;
  p_.groupNames.reserve(p_.groupNames.size() + n);
  for (size_t i = 0; i < n; ++i) {
    std::string name;
    if (ask_.Stopped() || !in_.ReadCString(name)) return false;
    p_.groupNames.push_back(std::move(name));
  }
  return true;
}

bool InCode(int32_t offset, uint32_t codeSize) {
  return offset >= 0 && static_cast<uint32_t>(offset) < codeSize;
}

bool SignatureIsSound(const FunctionRecord& f) {
  return f.argumentCount >= 0 && f.argumentCount <= kMaxArgumentWords &&
         static_cast<size_t>(f.argumentCount) <= f.variables.size();
}

// Decodes the code from its start with the opcode table. An undefined opcode ends
// the walk: the VM reports it if it is ever reached, and what follows cannot be
// decoded anyway.
bool JumpsAreInCode(const VMBuffer& code, CLoadAsk& ask) {
  const uint8_t* bytes = code.data;
  const uint32_t size = code.size;
  uint32_t at = 0;
  while (at < size) {
    if (ask.Stopped() || size - at < 2) return false;
    const uint32_t opcode = bytes[at] | (uint32_t{bytes[at + 1]} << 8);
    const OpcodeInfo& info = GetOpcodeInfo(opcode);
    const uint32_t length = InstructionLength(opcode);
    if (length == 0) break;
    if (size - at < length) return false;
    for (int k = 0; k < info.operands; ++k) {
      if (static_cast<size_t>(k) >= info.kinds.size() || info.kinds[k] != 'j') continue;
      const uint8_t* word = bytes + at + 2 + 4 * k;
      const auto target =
          static_cast<int32_t>(word[0] | (uint32_t{word[1]} << 8) | (uint32_t{word[2]} << 16) |
                               (uint32_t{word[3]} << 24));
      if (!InCode(target, size)) return false;
    }
    at += length;
  }
  return true;
}

// Everything the VM later trusts without a check: code offsets and the argument
// counts that size call frames and index the variable lists.
bool ProgramIsSound(const CScriptProgram& p, CLoadAsk& ask) {
  const uint32_t size = p.code.size;
  for (const FunctionRecord& f : p.functions) {
    if (ask.Stopped() || !SignatureIsSound(f)) return false;
    if (size != 0 && !InCode(f.address, size)) return false;
  }
  for (const auto* table : {&p.functypes, &p.delegateTypes}) {
    for (const FunctionRecord& f : *table) {
      if (!SignatureIsSound(f)) return false;
    }
  }
  for (const SwitchTable& table : p.switchTables) {
    if (table.defaultTarget != -1 && !InCode(table.defaultTarget, size)) return false;
    for (const auto& [key, target] : table.intCases) {
      if (!InCode(target, size)) return false;
    }
  }
  return JumpsAreInCode(p.code, ask);
}

template <typename Record>
int32_t FindByName(const std::vector<Record>& records, std::string_view name) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

// --- StringTable ---

const char* StringTable::Get(uint32_t i) const {
  if (i >= offsets.size()) return nullptr;
  return bytes.data() + offsets[i];
}

void StringTable::Clear() {
  bytes.clear();
  offsets.clear();
}

void StringTable::Add(std::string_view text) {
  offsets.push_back(static_cast<int32_t>(bytes.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back('\0');
}

// --- records ---

int32_t StructRecord::FindMember(std::string_view member) const {
  const auto it = memberNames.find(std::string(member));
  return it == memberNames.end() ? -1 : it->second;
}

bool SwitchTable::FindString(std::string_view key, int32_t& target) const {
  if (type != 4) return false;
  const auto it = stringCases.find(std::string(key));
  if (it != stringCases.end()) {
    target = it->second;
    return true;
  }
  if (defaultTarget == -1) return false;
  target = defaultTarget;
  return true;
}

const char* CVMFuncList::GetName(uint32_t i) const {
  return i < names_.size() ? names_[i].c_str() : nullptr;
}

int32_t CVMFuncList::Find(const char* name) const {
  return name == nullptr ? -1 : Find(std::string_view(name));
}

int32_t CVMFuncList::Find(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

bool CVMFuncList::Build(const std::vector<FunctionRecord>& functions,
                        const std::function<bool()>& stop) {
  names_.clear();
  index_.clear();
  names_.reserve(functions.size());
  for (size_t i = 0; i < functions.size(); ++i) {
    if (i > 0 && i % kRecordsPerAsk == 0 && stop && stop()) {
      names_.clear();
      index_.clear();
      return false;
    }
    names_.push_back(functions[i].name);
    index_.insert_or_assign(functions[i].name, static_cast<int32_t>(i));
  }
  return true;
}

int32_t FindVariableByName(const std::vector<VariableRecord>& variables, std::string_view name) {
  return FindByName(variables, name);
}

int32_t FindVariableByName(const std::vector<GlobalRecord>& globals, std::string_view name) {
  return FindByName(globals, name);
}

bool FunctionSignatureEquals(const FunctionRecord& functype, const FunctionRecord& function) {
  if (functype.returnType != function.returnType ||
      functype.returnStructType != function.returnStructType ||
      functype.argumentCount != function.argumentCount) {
    return false;
  }
  if (functype.argumentCount <= 0) return true;
  const auto n = static_cast<size_t>(functype.argumentCount);
  // Records made by hand may claim more parameters than they list.
  if (n > functype.variables.size() || n > function.variables.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    const VariableRecord& a = functype.variables[i];
    const VariableRecord& b = function.variables[i];
    if (a.type != b.type || a.structType != b.structType || a.arrayRank != b.arrayRank)
      return false;
  }
  return true;
}

// --- CScriptProgram ---

CScriptProgram::~CScriptProgram() {
  FreeVMBuffer(code);
}

bool CScriptProgram::Load(std::string_view path, ILibraryBinder* binder) {
  const std::string name = common::ShownPath(path);
  CVMBufferHolder file;
  // Read, unpacked and parsed at the start or a reset, which give up for the game's
  // end.
  const std::function<bool()> stop = [] { return platform::Ending(); };
  if (!ReadFileToVMBuffer(path, file.buffer, stop)) {
    if (!stop()) common::ShowMessageBox(kReadFailed, name.c_str());
    return false;
  }
  return LoadFromBytes(path, file.buffer.data, file.buffer.size, binder, stop);
}

bool CScriptProgram::LoadFromBytes(std::string_view path, const uint8_t* bytes, size_t size,
                                   ILibraryBinder* binder, const std::function<bool()>& stop) {
  try {
    // As the messages show it.
    const std::string name = common::ShownPath(path);
    if (bytes == nullptr) size = 0;

    // Header: "OD2", one free byte, a zero word, the unpacked and the packed size.
    FileImageCursor header = FileImageCursor::Over(bytes, size);
    char magic[3];
    int32_t zero;
    uint32_t unpacked, packed;
    if (size < kHeaderSize || !header.ReadBytes(magic, 3) || std::memcmp(magic, "OD2", 3) != 0 ||
        !header.Skip(1) || !header.ReadInt32(zero) || zero != 0 || !header.ReadUInt32(unpacked) ||
        !header.ReadUInt32(packed)) {
      common::ShowMessageBox(kHeaderFailed, name.c_str());
      return false;
    }

    // The sizes are checked before the body is allocated, so a 16-byte header
    // cannot ask for gigabytes.
    std::vector<uint8_t> body;
    bool stopped = false;
    const bool inflated =
        packed <= size - kHeaderSize && packed <= INT32_MAX && unpacked <= kMaxUnpackedSize &&
        unpacked <= uint64_t{packed} * kMaxInflateRatio + kInflateSlack &&
        selk::Inflate({bytes + kHeaderSize, packed}, unpacked, selk::InflateLimit::kExact, body,
                      // Between steps only: an image of one step never gives up.
                      [first = true, &stop, &stopped]() mutable {
                        return stopped = !std::exchange(first, false) && stop && stop();
                      });
    if (!inflated) {
      if (!stopped) common::ShowMessageBox(kInflateFailed, name.c_str());
      return false;
    }

    FileImageCursor in = FileImageCursor::Over(body);
    CLoadAsk ask(stop);
    CChunkParser parser(*this, in, name, ask);
    if (!parser.ParseAll() || !BuildStringSwitches()) return false;
    if (!ProgramIsSound(*this, ask)) {
      if (!ask.WasStopped()) common::ShowMessageBox(kChunkFailed, name.c_str());
      return false;
    }
    if (binder != nullptr && !binder->BindLibraries(*this)) return false;
    // A name list of millions of functions takes seconds too.
    return BuildFrameLayouts() && BuildFunctionNameList([&ask] { return ask.StoppedNow(); });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CScriptProgram::BuildStringSwitches() {
  try {
    for (SwitchTable& table : switchTables) {
      table.stringCases.clear();
      if (table.type != 4) continue;
      for (const auto& [key, target] : table.intCases) {
        const char* text = stringConstants.Get(static_cast<uint32_t>(key));
        if (text == nullptr) {
          common::ShowMessageBox(kSwitchBuildFailed);
          return false;
        }
        table.stringCases.insert_or_assign(text, target);
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CScriptProgram::BuildFrameLayouts() {
  try {
    frameLayouts.clear();
    structLayouts.clear();
    const auto functionCount = static_cast<int32_t>(functions.size());
    const auto structCount = static_cast<int32_t>(structs.size());
    frameLayouts.reserve(functions.size() + structs.size() + 1);
    for (const FunctionRecord& f : functions) {
      FrameLayout layout;
      layout.kind = FrameLayout::kFunction;
      layout.function = &f;
      frameLayouts.push_back(layout);
    }
    for (int32_t j = 0; j < structCount; ++j) {
      FrameLayout layout;
      layout.kind = FrameLayout::kStruct;
      layout.structRecord = &structs[j];
      frameLayouts.push_back(layout);
      structLayouts.insert_or_assign(structs[j].name, functionCount + j);
    }
    FrameLayout layout;
    layout.kind = FrameLayout::kGlobals;
    layout.globals = &globals;
    frameLayouts.push_back(layout);
    firstStructLayout = functionCount;
    globalLayout = functionCount + structCount;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CScriptProgram::BuildFunctionNameList(const std::function<bool()>& stop) {
  try {
    return functionList.Build(functions, stop);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const FunctionRecord* CScriptProgram::GetFunction(uint32_t number) const {
  return number < functions.size() ? &functions[number] : nullptr;
}

bool CScriptProgram::FindFunction(std::string_view name, int32_t& number) const {
  const auto it = functionNames.find(name);
  if (it == functionNames.end()) return false;
  number = it->second;
  return true;
}

int32_t CScriptProgram::FindFunctionIndex(std::string_view name) const {
  int32_t number;
  return FindFunction(name, number) ? number : -1;
}

const FunctionRecord* CScriptProgram::FindFunctionAt(int32_t offset) const {
  // The first start above the offset; the one before it is the greatest not above.
  auto it = functionAddresses.upper_bound(offset);
  if (it == functionAddresses.begin()) return nullptr;
  --it;
  return GetFunction(static_cast<uint32_t>(it->second));
}

int32_t CScriptProgram::FindStructIndex(std::string_view name) const {
  const auto it = structNames.find(name);
  return it == structNames.end() ? -1 : it->second;
}

const StructRecord* CScriptProgram::FindStruct(std::string_view name) const {
  const int32_t number = FindStructIndex(name);
  if (number < 0 || static_cast<size_t>(number) >= structs.size()) return nullptr;
  return &structs[static_cast<size_t>(number)];
}

int32_t CScriptProgram::FindStructLayout(std::string_view name) const {
  const auto it = structLayouts.find(name);
  return it == structLayouts.end() ? -1 : it->second;
}

int32_t CScriptProgram::FindGroup(std::string_view name) const {
  if (name.empty()) return -1;
  for (size_t i = 0; i < groupNames.size(); ++i) {
    if (groupNames[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const LibraryFunctionRecord* CScriptProgram::GetLibraryFunction(uint32_t library,
                                                                uint32_t function) const {
  if (library >= libraries.size()) return nullptr;
  const auto& list = libraries[library].functions;
  return function < list.size() ? &list[function] : nullptr;
}

const FrameLayout* CScriptProgram::GetFrameLayout(uint32_t index) const {
  return index < frameLayouts.size() ? &frameLayouts[index] : nullptr;
}

bool CScriptProgram::GetFileName(uint32_t number, std::string& text) const {
  const char* name = fileNames.Get(number);
  if (name == nullptr) return false;
  text = name;
  return true;
}

}  // namespace trov3vm
