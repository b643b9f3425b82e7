#include "tools/asm/program_dump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/sjis.h"
#include "tools/asm/asm_text.h"
#include "vm/program/opcodes.h"

namespace tools {
namespace {

using trov3vm::CScriptProgram;
using trov3vm::FunctionRecord;
using trov3vm::VariableRecord;

// One decoded unit of the code: an instruction, or a byte pair (.data16) that is
// no opcode, or a trailing byte (.data8).
struct CodeUnit {
  uint32_t offset = 0;
  int opcode = -1;  // -1: data
  int width = 0;    // data: 1 or 2
  uint32_t value = 0;
  int32_t words[3] = {};
  uint32_t Size() const {
    if (opcode < 0) return static_cast<uint32_t>(width);
    return trov3vm::InstructionLength(static_cast<uint32_t>(opcode));
  }
};

int32_t ReadWord(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

std::vector<CodeUnit> Decode(const uint8_t* code, uint32_t size) {
  std::vector<CodeUnit> units;
  for (uint32_t at = 0; at < size;) {
    CodeUnit u;
    u.offset = at;
    if (size - at < 2) {
      u.width = 1;
      u.value = code[at];
    } else {
      const uint32_t opcode = code[at] | (uint32_t{code[at + 1]} << 8);
      const auto& info = trov3vm::GetOpcodeInfo(opcode);
      const uint32_t length = trov3vm::InstructionLength(opcode);
      if (length != 0 && size - at >= length) {
        u.opcode = static_cast<int>(opcode);
        for (int k = 0; k < info.operands; ++k) u.words[k] = ReadWord(code + at + 2 + 4 * k);
      } else {
        u.width = 2;
        u.value = opcode;
      }
    }
    at += u.Size();
    units.push_back(u);
  }
  return units;
}

// Terminal columns of UTF-8 text: wide (two columns) from U+1100 on, but for the
// half-width forms U+FF61 to U+FFDC.
size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      ++width, ++i;
      continue;
    }
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    uint32_t code = c & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    width += code >= 0x1100 && !(code >= 0xFF61 && code <= 0xFFDC) ? 2 : 1;
    i += n;
  }
  return width;
}

std::vector<std::string> TableTexts(const trov3vm::StringTable& table) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < table.Count(); ++i) texts.emplace_back(table.Get(i));
  return texts;
}

template <typename Record>
std::vector<std::string> Names(const std::vector<Record>& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  return names;
}

bool InTable(const std::vector<std::string>& names, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < names.size();
}

// A name or text table with its index: the dump asks about every use, and a scan
// per question made large tables quadratic.
struct IndexedNames {
  explicit IndexedNames(std::vector<std::string> list) : names(std::move(list)), index(names) {}
  std::vector<std::string> names;
  NameIndex index;
};

bool IsUnique(const IndexedNames& t, int32_t i) {
  return InTable(t.names, i) && t.index.Find(t.names[static_cast<size_t>(i)]) == i;
}

// A record in a directive: its bare name, its quoted name, or its number.
std::string DirectiveRef(const IndexedNames& t, int32_t i) {
  std::string word = UniqueBareName(t.names, &t.index, i);
  if (!word.empty()) return word;
  if (IsUnique(t, i)) return QuoteText(t.names[static_cast<size_t>(i)]);
  return std::to_string(i);
}

// A record in an operand: its bare name, PREFIX:"name", or its number.
std::string OperandRef(const IndexedNames& t, int32_t i, const char* prefix) {
  std::string word = UniqueBareName(t.names, &t.index, i);
  if (!word.empty()) return word;
  if (prefix != nullptr && IsUnique(t, i))
    return std::string(prefix) + ":" + QuoteText(t.names[static_cast<size_t>(i)]);
  return std::to_string(i);
}

// A text-table entry by its text when the text finds this entry again.
std::string TextRef(const IndexedNames& t, int32_t i) {
  if (!InTable(t.names, i) || t.index.First(t.names[static_cast<size_t>(i)]) != i)
    return std::to_string(i);
  return QuoteText(t.names[static_cast<size_t>(i)]);
}

class CDumper {
 public:
  CDumper(const CScriptProgram& p, const DumpOptions& o) : p_(p), options_(o) {
    functionNames_ = Names(p.functions);
    structNames_ = Names(p.structs);
    functypeNames_ = Names(p.functypes);
    delegateNames_ = Names(p.delegateTypes);
    globalNames_ = Names(p.globals);
    libraryNames_ = Names(p.libraries);
    strings_ = TableTexts(p.stringConstants);
    messages_ = TableTexts(p.messages);
    files_ = TableTexts(p.fileNames);
    tables_ = TypeNameTables{&structNames_,        &functypeNames_,      &delegateNames_,
                             &List('t', -1).index, &List('F', -1).index, &List('d', -1).index};
    units_ = Decode(p.code.data, p.code.size);
    for (const auto& u : units_) boundaries_.insert(u.offset);
    boundaries_.insert(p.code.size);
  }

  std::string Run();

 private:
  void Line(const std::string& text) { out_ += text + "\n"; }
  void Blank() {
    if (out_.size() >= 2 && out_.compare(out_.size() - 2, 2, "\n\n") != 0) out_ += "\n";
  }
  std::string Type(int32_t type, int32_t structType, int32_t rank) const {
    return FormatTypeWords(TypeSpec{type, structType, rank}, tables_);
  }
  std::string Variable(const VariableRecord& v) const {
    return Type(v.type, v.structType, v.arrayRank) + " " + FormatName(v.name);
  }
  std::string Label(int32_t offset) const {
    if (offset < 0 || !boundaries_.count(static_cast<uint32_t>(offset)))
      return std::to_string(offset);
    return "L" + std::to_string(offset);
  }
  void CollectTargets();
  void Settings();
  void TextTables();
  void Structs();
  void Signatures(const char* directive, const std::vector<FunctionRecord>& records);
  void Variables(const FunctionRecord& f);
  void Globals();
  void Libraries();
  void Switches();
  void FunctionHeader(const FunctionRecord& f, bool withAddress);
  void Code();
  std::string Operand(char kind, int32_t word, int32_t library) const;
  std::string MemberRef(int32_t slot) const;
  // Table `kind` (an operand kind) of `owner` (a library, function or struct; -1 for
  // the image's tables), made on first use.
  const IndexedNames& List(char kind, int32_t owner = -1) const;

  const CScriptProgram& p_;
  const DumpOptions& options_;
  std::string out_;
  std::vector<std::string> functionNames_, structNames_, functypeNames_, delegateNames_,
      globalNames_, libraryNames_, strings_, messages_, files_;
  TypeNameTables tables_;
  mutable std::map<std::pair<char, int32_t>, IndexedNames> lists_;
  std::vector<CodeUnit> units_;
  std::set<uint32_t> boundaries_;  // instruction starts and the code end
  std::set<uint32_t> targets_;     // offsets that get a label
  int current_ = -1;               // the function whose .func was printed last
};

const IndexedNames& CDumper::List(char kind, int32_t owner) const {
  auto it = lists_.find({kind, owner});
  if (it != lists_.end()) return it->second;
  std::vector<std::string> names;
  switch (kind) {
    case 'c':
      names = functionNames_;
      break;
    case 't':
      names = structNames_;
      break;
    case 'F':
      names = functypeNames_;
      break;
    case 'd':
      names = delegateNames_;
      break;
    case 'g':
      names = globalNames_;
      break;
    case 'l':
      names = libraryNames_;
      break;
    case 'o':
      names = p_.groupNames;
      break;
    case 's':
      names = strings_;
      break;
    case 'm':
      names = messages_;
      break;
    case 'n':
      names = files_;
      break;
    case 'h':
      names = Names(p_.libraries[static_cast<size_t>(owner)].functions);
      break;
    case 'v':
      names = Names(p_.functions[static_cast<size_t>(owner)].variables);
      break;
    case 'e':
      names = Names(p_.structs[static_cast<size_t>(owner)].members);
      break;
    default:
      break;
  }
  return lists_.emplace(std::pair{kind, owner}, IndexedNames(std::move(names))).first->second;
}

void CDumper::CollectTargets() {
  for (const auto& u : units_) {
    if (u.opcode < 0) continue;
    const auto& info = trov3vm::GetOpcodeInfo(u.opcode);
    for (int k = 0; k < info.operands; ++k)
      if (info.kinds[k] == 'j') targets_.insert(static_cast<uint32_t>(u.words[k]));
  }
  for (const auto& s : p_.switchTables) {
    targets_.insert(static_cast<uint32_t>(s.defaultTarget));
    for (const auto& [key, target] : s.intCases) targets_.insert(static_cast<uint32_t>(target));
  }
  std::set<uint32_t> kept;
  for (uint32_t t : targets_)
    if (boundaries_.count(t)) kept.insert(t);
  targets_ = std::move(kept);
}

void CDumper::Settings() {
  if (p_.formatVersion == 0) Line(".omit VERS");
  if (p_.formatVersion != 0 && p_.formatVersion != 6)
    Line(".vers " + std::to_string(p_.formatVersion));
  if (p_.gameVersion != 100) Line(".gver " + std::to_string(p_.gameVersion));
  if (p_.debugKey != 0) Line(".keyc " + std::to_string(p_.debugKey));
  if (p_.mainFunction != -1) Line(".main " + DirectiveRef(List('c'), p_.mainFunction));
  if (p_.messageFunction != -1) Line(".msgf " + DirectiveRef(List('c'), p_.messageFunction));
  if (p_.jumpFunction != 0) Line(".ojmp " + DirectiveRef(List('c'), p_.jumpFunction));
}

void CDumper::TextTables() {
  Blank();
  for (const auto& t : strings_) Line(".str " + QuoteText(t));
  Blank();
  for (const auto& t : messages_) Line(".msg " + QuoteText(t));
  Blank();
  for (const auto& t : files_) Line(".file " + QuoteText(t));
}

void CDumper::Structs() {
  for (const auto& s : p_.structs) {
    Blank();
    std::string line = ".struct " + FormatName(s.name);
    if (s.constructor != -1) line += " ctor=" + DirectiveRef(List('c'), s.constructor);
    if (s.destructor != -1) line += " dtor=" + DirectiveRef(List('c'), s.destructor);
    Line(line);
    for (const auto& m : s.members) Line(".member " + Variable(m));
  }
}

void CDumper::Variables(const FunctionRecord& f) {
  for (size_t i = 0; i < f.variables.size(); ++i) {
    const bool argument = static_cast<int64_t>(i) < f.argumentCount;
    Line((argument ? ".arg " : ".local ") + Variable(f.variables[i]));
  }
}

void CDumper::Signatures(const char* directive, const std::vector<FunctionRecord>& records) {
  for (const auto& f : records) {
    Blank();
    Line(std::string(directive) + " " + FormatName(f.name) + " " +
         Type(f.returnType, f.returnStructType, DefaultArrayRank(f.returnType)));
    Variables(f);
  }
}

void CDumper::Globals() {
  Blank();
  for (const auto& g : p_.groupNames) Line(".group " + FormatName(g));
  Blank();
  for (const auto& g : p_.globals) {
    std::string line = ".global " + Variable(g);
    if (g.groupIndex != -1) line += " group=" + DirectiveRef(List('o'), g.groupIndex);
    Line(line);
  }
  for (const auto& v : p_.initialValues) {
    std::string line = ".gset " + DirectiveRef(List('g'), v.globalIndex) + " ";
    if (v.type == 11) {
      int32_t bits;
      std::memcpy(&bits, &v.floatValue, sizeof bits);
      line += FormatFloatBits(bits);
    } else if (v.type == 12) {
      line += QuoteText(v.stringValue);
    } else {
      line += std::to_string(v.intValue);
    }
    const bool declared = InTable(globalNames_, v.globalIndex);
    if (!declared || p_.globals[v.globalIndex].type != v.type)
      line += " type=" + Type(v.type, -1, DefaultArrayRank(v.type));
    Line(line);
  }
}

void CDumper::Libraries() {
  for (const auto& lib : p_.libraries) {
    Blank();
    Line(".library " + FormatName(lib.name));
    for (const auto& f : lib.functions) {
      std::string line = ".libfunc " + FormatName(f.name) + " " +
                         Type(f.returnType, -1, DefaultArrayRank(f.returnType)) + " (";
      for (size_t i = 0; i < f.argumentTypes.size(); ++i) {
        if (i > 0) line += ", ";
        line += Type(f.argumentTypes[i], -1, DefaultArrayRank(f.argumentTypes[i]));
      }
      Line(line + ")");
    }
  }
}

void CDumper::Switches() {
  for (size_t n = 0; n < p_.switchTables.size(); ++n) {
    const auto& s = p_.switchTables[n];
    Blank();
    std::string line = ".switch sw" + std::to_string(n) + " ";
    line += s.type == 2 ? "int" : s.type == 4 ? "string" : std::to_string(s.type);
    if (s.defaultTarget != -1) line += " default=" + Label(s.defaultTarget);
    Line(line);
    for (const auto& [key, target] : s.intCases) {
      const std::string keyWord = s.type == 4 ? TextRef(List('s'), key) : std::to_string(key);
      Line(".case " + keyWord + " " + Label(target));
    }
  }
}

void CDumper::FunctionHeader(const FunctionRecord& f, bool withAddress) {
  Blank();
  std::string line = ".func " + FormatName(f.name) + " " +
                     Type(f.returnType, f.returnStructType, DefaultArrayRank(f.returnType));
  if (f.crc != 0) {
    char crc[24];
    std::snprintf(crc, sizeof crc, " crc=0x%08" PRIX32, static_cast<uint32_t>(f.crc));
    line += crc;
  }
  if (f.scenarioFlag == 1) line += " scenario";
  if (f.scenarioFlag != 0 && f.scenarioFlag != 1)
    line += " scenario=" + std::to_string(f.scenarioFlag);
  if (withAddress) line += " at=" + Label(f.address);
  Line(line);
  Variables(f);
}

std::string CDumper::MemberRef(int32_t slot) const {
  if (current_ < 0) return std::to_string(slot);
  // A method's struct is the part of its name before '@' (read as Shift-JIS).
  const std::string& name = p_.functions[current_].name;
  std::string owner;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '@') {
      owner = name.substr(0, i);
      break;
    }
    if (platform::sjis::IsCodePageLeadByte(c)) ++i;
  }
  const int32_t s = owner.empty() ? -1 : List('t').index.Find(owner);
  if (s < 0) return std::to_string(slot);
  const IndexedNames& members = List('e', s);
  std::string word = UniqueBareName(members.names, &members.index, slot);
  return word.empty() ? std::to_string(slot) : word;
}

std::string CDumper::Operand(char kind, int32_t word, int32_t library) const {
  switch (kind) {
    case 'f':
      return FormatFloatBits(word);
    case 'j':
      return Label(word);
    case 'c':
      return OperandRef(List('c'), word, "fn");
    case 's':
      return TextRef(List('s'), word);
    case 'm':
      return TextRef(List('m'), word);
    case 'n':
      return TextRef(List('n'), word);
    case 'w':
      return word >= 0 && static_cast<size_t>(word) < p_.switchTables.size()
                 ? "sw" + std::to_string(word)
                 : std::to_string(word);
    case 't':
      return OperandRef(List('t'), word, "struct");
    case 'd':
      return OperandRef(List('d'), word, "delegate");
    case 'l':
      return OperandRef(List('l'), word, "lib");
    case 'h':
      if (library >= 0 && static_cast<size_t>(library) < p_.libraries.size())
        return OperandRef(List('h', library), word, nullptr);
      return std::to_string(word);
    case 'y': {
      const char* name = SystemCallName(word);
      return name ? name : std::to_string(word);
    }
    case 'v':
      if (current_ >= 0) return OperandRef(List('v', current_), word, "local");
      return std::to_string(word);
    case 'g':
      return OperandRef(List('g'), word, "global");
    case 'e':
      return MemberRef(word);
    default:
      return std::to_string(word);
  }
}

void CDumper::Code() {
  // Functions are declared where they start when their numbers follow the code;
  // otherwise every .func comes first with its address.
  bool inline_ = true;
  for (size_t i = 0; i < p_.functions.size(); ++i) {
    const int32_t a = p_.functions[i].address;
    if (a < 0 || !boundaries_.count(static_cast<uint32_t>(a)) ||
        (i > 0 && a < p_.functions[i - 1].address))
      inline_ = false;
  }
  if (!inline_) {
    for (const auto& f : p_.functions) {
      if (f.address >= 0 && boundaries_.count(static_cast<uint32_t>(f.address)))
        targets_.insert(static_cast<uint32_t>(f.address));
    }
    for (const auto& f : p_.functions) FunctionHeader(f, true);
  }
  size_t next = inline_ ? 0 : p_.functions.size();
  auto upTo = [&](uint32_t offset) {
    while (next < p_.functions.size() &&
           static_cast<uint32_t>(p_.functions[next].address) == offset) {
      FunctionHeader(p_.functions[next], false);
      current_ = static_cast<int>(next++);
    }
    if (targets_.count(offset)) Line("L" + std::to_string(offset) + ":");
  };
  Blank();
  for (const auto& u : units_) {
    upTo(u.offset);
    std::string line = "    ";
    if (u.opcode < 0) {
      line += (u.width == 1 ? ".data8 " : ".data16 ") + std::to_string(u.value);
    } else {
      const auto& info = trov3vm::GetOpcodeInfo(u.opcode);
      line += std::string(info.name);
      int32_t library = -1;
      for (int k = 0; k < info.operands; ++k) {
        line += k == 0 ? " " : ", ";
        line += Operand(info.kinds[k], u.words[k], library);
        if (info.kinds[k] == 'l') library = u.words[k];
      }
    }
    std::string comment;
    if (options_.offsets) comment = std::to_string(u.offset);
    if (options_.effects && u.opcode >= 0) {
      const std::string_view effect = trov3vm::GetOpcodeInfo(u.opcode).effect;
      if (!effect.empty()) comment += (comment.empty() ? "" : "  ") + std::string(effect);
    }
    if (!comment.empty()) {
      const size_t width = DisplayWidth(line);
      if (width < 48) line.append(48 - width, ' ');
      line += " ; " + comment;
    }
    Line(line);
  }
  upTo(p_.code.size);
}

std::string CDumper::Run() {
  CollectTargets();
  Settings();
  TextTables();
  Structs();
  Signatures(".functype", p_.functypes);
  Signatures(".delegate", p_.delegateTypes);
  Globals();
  Libraries();
  Switches();
  Code();
  while (out_.size() >= 2 && out_.substr(out_.size() - 2) == "\n\n") out_.pop_back();
  return out_;
}

}  // namespace

std::string DumpProgram(const CScriptProgram& program, const DumpOptions& options) {
  CDumper dumper(program, options);
  return dumper.Run();
}

std::string FormatInstructionTable() {
  std::string out = "| no. | name | operands | effect |\n|---|---|---|---|\n";
  for (uint32_t op = 0; op < trov3vm::kOpcodeCount; ++op) {
    const auto& info = trov3vm::GetOpcodeInfo(op);
    if (info.name.empty()) continue;
    std::string kinds;
    for (const char kind : info.kinds)
      kinds += (kinds.empty() ? "`" : " `") + std::string(1, kind) + "`";
    std::string effect;
    for (const char c : info.effect) effect += c == '|' ? std::string("\\|") : std::string(1, c);
    out += "| " + std::to_string(op) + " | `" + std::string(info.name) + "` | " + kinds + " | " +
           effect + " |\n";
  }
  return out;
}

}  // namespace tools
