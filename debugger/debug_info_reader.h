// The source debugger's view of the ".DebugA" file: line tables, source texts,
// functions, structs and the name occurrences of every source file, plus the
// address-to-line index built from the line tables at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dpanalysis {

inline constexpr uint32_t kNoCode = 0xFFFFFFFFu;
// An unpacked body above this is refused before anything is sized.
inline constexpr int32_t kMaxUnpackedSize = 64 << 20;

struct FunctionArgument {
  int32_t type = 0;
  int32_t dimensions = 0;
  std::string typeName;
  std::string name;
};

struct FunctionRecord {
  int32_t first = 0;
  std::string name;  // "Struct@Method"; "@0" constructor, "@1" destructor
  int32_t messageFlag = 0;
  int32_t returnType = 0;
  int32_t second = 0;
  std::string returnTypeName;
  std::vector<FunctionArgument> arguments;
  std::string sourcePath;  // one folder above the source-file names
  int32_t line = 0;
};

struct StructRecord {
  std::string name;
  std::string sourcePath;
  int32_t line = 0;
  std::vector<FunctionRecord> methods;
};

// One occurrence of a name in a source file.
struct VariableToken {
  enum Kind : int32_t { kGlobal = 0, kLocal = 1, kConstant = 2, kMember = 3 };
  int32_t kind = 0;
  std::string name;
  int32_t firstColumn = 0;
  int32_t line = 0;
  int32_t endColumn = 0;
  int32_t reserved1 = 0;
  int32_t index = 0;
  int32_t type = 0;
  int32_t reserved2 = 0;
  std::string structName;
  int32_t function = 0;
  int32_t reserved3 = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct LineTable {
  std::vector<uint32_t> offsets;  // kNoCode for a line without code
  uint32_t low = 0;               // unsigned extremes of the stored values
  uint32_t high = 0;
};

// One file's text, kept as loaded and split into NUL-ended lines.
class CSourceText {
 public:
  // False only when the text cannot be held.
  bool Assign(std::string_view bytes);
  const std::string& Raw() const { return raw_; }  // without the appended NUL
  size_t LineCount() const { return starts_.size(); }
  // The line without its end; empty for an index out of range.
  std::string_view Line(size_t index) const;
  // Byte offset of the line in Split(); the text's size for an index out of range.
  uint32_t LineStart(size_t index) const {
    return index < starts_.size() ? starts_[index] : static_cast<uint32_t>(raw_.size());
  }
  // The text with CR and LF made NUL and one closing NUL.
  const std::string& Split() const { return split_; }
  int32_t WidestColumns() const { return widest_; }

 private:
  std::string raw_;
  std::string split_;  // CR and LF made NUL, plus one closing NUL
  std::vector<uint32_t> starts_;
  int32_t widest_ = 0;
};

struct SourceFile {
  std::string name;  // relative path, backslashes
  CSourceText text;
  bool shown = true;
};

struct SourcePosition {
  int32_t file = -1;
  int32_t line = -1;
  bool operator==(const SourcePosition&) const = default;
};

// Code offset to (file, line) as the plain scan over the line tables answers it,
// with the last coded line of each file reaching up to the next higher line start
// of any file. Built once; lookups are a binary search.
class CLineIndex {
 public:
  void Build(const std::vector<LineTable>& tables);
  SourcePosition Find(uint32_t ip) const;
  // The segment holding `ip`: the position and the offsets [start, end) that share
  // it; a gap gives no position and the bounds of the gap.
  struct Segment {
    SourcePosition at;
    uint32_t start = 0;
    uint64_t end = 0;
  };
  Segment FindSegment(uint32_t ip) const;
  size_t Segments() const { return starts_.size(); }

 private:
  std::vector<uint32_t> starts_;  // sorted, disjoint segments
  std::vector<uint64_t> ends_;    // exclusive; 2^32 runs to the end of the code
  std::vector<SourcePosition> owners_;
};

struct DebugInformation {
  int32_t version = 0;
  uint32_t key = 0;
  std::vector<LineTable> lineTables;
  std::vector<SourceFile> sources;
  std::vector<FunctionRecord> functions;
  std::map<std::string, size_t> functionsByName;  // index into functions; later wins
  std::vector<StructRecord> structs;
  int32_t tokenVersion = 0;
  std::vector<std::vector<VariableToken>> variableSources;
  CLineIndex lines;

  SourcePosition FindSourceLine(uint32_t ip) const { return lines.Find(ip); }
  // The line's own offset or that of the nearest coded line above it.
  bool FindLineAddress(int32_t file, int32_t line, uint32_t& address) const;
  int32_t FindSourceFile(std::string_view name) const;
  const char* SourceFileName(int32_t file) const;
  const FunctionRecord* FindFunction(const std::string& name) const;
};

// Fills `info` from a whole file's bytes; false with common::LastRefusal set.
// A failed load keeps what was filled before the failure.
bool ParseDebugInformation(const uint8_t* bytes, size_t size, DebugInformation& info);
bool LoadDebugInformation(std::string_view path, DebugInformation& info);

// The plain scan that CLineIndex stands in for (tests and the tool's cross-check).
SourcePosition ScanSourceLine(const std::vector<LineTable>& tables, uint32_t ip);

// ---- Text helpers over Shift-JIS ----

inline bool IsLeadByte(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || c >= 0xE0;
}
// Half-width columns up to the first NUL: a two-byte character 2, a tab to the
// next multiple of 4, any other byte 1.
int32_t TextColumns(std::string_view line);
std::string DirectoryPart(std::string_view path);  // through the last backslash
std::string FileNamePart(std::string_view path);   // after the last backslash
std::string DropFirstComponent(std::string_view path);
std::string FirstComponent(std::string_view path);
// "A@B" -> "A::B", "A@0" -> "A::A", "A@1" -> "A::~A", "A@2" -> "A::!A".
std::string DisplayFunctionName(std::string_view stored);

struct FileListRow {
  bool heading = false;
  std::string text;
  int32_t file = -1;
};
// Headings before each change of folder, file names below them.
std::vector<FileListRow> BuildFileList(const std::vector<SourceFile>& sources);

}  // namespace dpanalysis
