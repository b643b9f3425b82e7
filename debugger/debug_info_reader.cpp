/*
 * Checks the header of a debug image, inflates its body and fills a DebugInformation from it,
 * section by section in stored order. One cursor carries the position through the body, so a
 * section can be found only once the one before it has been read to its end. Failures leave
 * through Refuse, which records the reason and gives false. After a good parse the line tables are
 * flattened into CLineIndex, which must give the same answers as ScanSourceLine. The rest are
 * lookups over the filled tables and text helpers that step over two-byte Shift-JIS characters
 * whole.
 */
#include "debugger/debug_info_reader.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"

namespace dpanalysis {

namespace {

constexpr int32_t kVersion = 3;
// One past the highest 32-bit offset, which is why segment ends are held in 64 bits.
constexpr uint64_t kEndOfCode = uint64_t{1} << 32;

// Smallest bytes each record can take, so a count is checked before it sizes
// anything.
constexpr size_t kMinLineTable = 4;
constexpr size_t kMinSourceFile = 1 + 4;
constexpr size_t kMinArgument = 4 + 4 + 1 + 1;
// A string counts as one byte, its closing NUL, and the argument list as its 4-byte count, so an
// empty function record takes 27 bytes.
constexpr size_t kMinFunction = 4 + 1 + 4 + 4 + 4 + 1 + 4 + 1 + 4;
constexpr size_t kMinStruct = 1 + 1 + 4 + 4;
constexpr size_t kMinTokenList = 4;
constexpr size_t kMinToken = 4 + 1 + 4 * 7 + 1 + 4;
constexpr size_t kMinTokenTail = 4 + 4 + 4 + 1;

using common::FileImageCursor;
using common::Refuse;

// Reads a count and refuses it if even the smallest records could not fit in what is left: with
// 100 bytes remaining and a 10-byte minimum, 10 passes and 11 is refused. The product is formed in
// 64 bits so that a large count cannot wrap. Passing bounds the later resize, but the records
// themselves can still be cut short.
bool ReadCount(FileImageCursor& cursor, size_t minRecord, const char* what, size_t& count) {
  int32_t value = 0;
  if (!cursor.ReadInt32(value)) return Refuse(std::string("DebugA: ") + what + " count cut short");
  if (value < 0) return Refuse(std::string("DebugA: negative ") + what + " count");
  if (static_cast<uint64_t>(value) * minRecord > cursor.Remaining())
    return Refuse(std::string("DebugA: more ") + what + " than the data holds");
  count = static_cast<size_t>(value);
  return true;
}

bool Cut(const char* what) {
  return Refuse(std::string("DebugA: ") + what + " cut short");
}

// Serves both free functions and struct methods. The || chain reads the fields in stored order and
// stops at the first failure; the arguments lie between the return type's name and the source
// path.
bool ReadFunction(FileImageCursor& c, FunctionRecord& f) {
  if (!c.ReadInt32(f.first) || !c.ReadCString(f.name) || !c.ReadInt32(f.messageFlag) ||
      !c.ReadInt32(f.returnType) || !c.ReadInt32(f.second) || !c.ReadCString(f.returnTypeName))
    return Cut("function record");
  size_t count = 0;
  if (!ReadCount(c, kMinArgument, "argument", count)) return false;
  f.arguments.resize(count);
  for (FunctionArgument& a : f.arguments) {
    if (!c.ReadInt32(a.type) || !c.ReadInt32(a.dimensions) || !c.ReadCString(a.typeName) ||
        !c.ReadCString(a.name))
      return Cut("argument");
  }
  if (!c.ReadCString(f.sourcePath) || !c.ReadInt32(f.line)) return Cut("function record");
  return true;
}

bool ReadToken(FileImageCursor& c, int32_t version, VariableToken& t) {
  uint32_t kind = 0;
  if (!c.ReadUInt32(kind) || !c.ReadCString(t.name) || !c.ReadInt32(t.firstColumn) ||
      !c.ReadInt32(t.line) || !c.ReadInt32(t.endColumn) || !c.ReadInt32(t.reserved1) ||
      !c.ReadInt32(t.index) || !c.ReadInt32(t.type) || !c.ReadInt32(t.reserved2) ||
      !c.ReadCString(t.structName) || !c.ReadInt32(t.function))
    return Cut("token record");
  t.kind = static_cast<int32_t>(kind);
  // The tail exists from token version 1 on. This test must stay the same as the one that picks
  // minToken in ParseBody, or the count check would assume another record size than the one read
  // here.
  if (version >= 1 && (!c.ReadInt32(t.reserved3) || !c.ReadInt32(t.intValue) ||
                       !c.ReadFloat(t.floatValue) || !c.ReadCString(t.stringValue)))
    return Cut("token record");
  return true;
}

// Reads line tables, sources, functions, structs and variable sources in that order. Every count
// goes through ReadCount before it sizes a vector.
bool ParseBody(FileImageCursor c, DebugInformation& info) {
  size_t count = 0;
  if (!ReadCount(c, kMinLineTable, "line table", count)) return false;
  info.lineTables.resize(count);
  for (LineTable& table : info.lineTables) {
    size_t lines = 0;
    if (!ReadCount(c, 4, "line", lines)) return false;
    table.offsets.assign(lines, kNoCode);
    // Starts at the top so that the first offset replaces it. Lines without code take part too:
    // {kNoCode, 16, 32} gives low 16 and high 0xFFFFFFFF, so for such a table only the low bound
    // rules out offsets.
    table.low = 0xFFFFFFFFu;
    table.high = 0;
    for (uint32_t& offset : table.offsets) {
      c.ReadUInt32(offset);  // counted above
      table.low = std::min(table.low, offset);
      table.high = std::max(table.high, offset);
    }
    if (lines == 0) table.low = 0;
  }

  if (!ReadCount(c, kMinSourceFile, "source file", count)) return false;
  // Only the source list has to hold something; the other lists may be empty.
  if (count == 0) return Refuse("DebugA: no source file");
  info.sources.resize(count);
  for (SourceFile& file : info.sources) {
    uint32_t length = 0;
    std::span<const uint8_t> text;
    if (!c.ReadCString(file.name) || !c.ReadUInt32(length)) return Cut("source file");
    // The span only views the inflated body, which is gone once ParseDebugInformation returns, so
    // Assign has to copy the text.
    if (!c.ReadSpan(length, text)) return Refuse("DebugA: source text runs past the data");
    if (!file.text.Assign({reinterpret_cast<const char*>(text.data()), text.size()}))
      return Refuse("DebugA: source text cannot be held");
  }

  if (!ReadCount(c, kMinFunction, "function", count)) return false;
  info.functions.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    FunctionRecord f;
    if (!ReadFunction(c, f)) return false;
    // size() before the push is the index this record is about to get. A repeated name moves the
    // map entry to the later record while both stay in the vector. An index also survives the
    // vector's growth, and the name has to be used before the record is moved away.
    info.functionsByName[f.name] = info.functions.size();
    info.functions.push_back(std::move(f));
  }

  if (!ReadCount(c, kMinStruct, "struct", count)) return false;
  info.structs.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    StructRecord s;
    if (!c.ReadCString(s.name) || !c.ReadCString(s.sourcePath) || !c.ReadInt32(s.line))
      return Cut("struct record");
    size_t methods = 0;
    if (!ReadCount(c, kMinFunction, "method", methods)) return false;
    s.methods.resize(methods);
    for (FunctionRecord& m : s.methods)
      if (!ReadFunction(c, m)) return false;
    info.structs.push_back(std::move(s));
  }

  std::string tag;
  if (!c.ReadFixedString(4, tag) || tag != "JDG2")
    return Refuse("DebugA: no \"JDG2\" variable sources");
  if (!c.ReadInt32(info.tokenVersion)) return Cut("variable sources");
  if (!ReadCount(c, kMinTokenList, "token list", count)) return false;
  info.variableSources.resize(count);
  // 38 bytes without the tail, 51 with it.
  const size_t minToken = kMinToken + (info.tokenVersion >= 1 ? kMinTokenTail : 0);
  for (auto& list : info.variableSources) {
    size_t tokens = 0;
    if (!ReadCount(c, minToken, "token", tokens)) return false;
    list.resize(tokens);
    for (VariableToken& t : list)
      if (!ReadToken(c, info.tokenVersion, t)) return false;
  }
  return true;
}

}  // namespace

// ---- Source text ----

bool CSourceText::Assign(std::string_view bytes) {
  // Line ends are overwritten in place, so an offset in starts_ fits raw_ and split_ alike.
  // "a\r\nb" becomes a, NUL, NUL, b, NUL with starts 0 and 3. A final LF opens no further empty
  // line.
  raw_.assign(bytes);
  split_.assign(bytes);
  split_.push_back('\0');
  starts_.clear();
  widest_ = 0;
  // Empty text has no lines, though split_ still holds its closing NUL.
  if (bytes.empty()) return true;
  const size_t end = bytes.size();
  size_t i = 0;
  while (i < end) {
    const size_t start = i;
    starts_.push_back(static_cast<uint32_t>(start));
    while (i < end) {
      const auto c = static_cast<uint8_t>(split_[i]);
      if (c == '\n') {
        split_[i++] = '\0';
        break;
      }
      if (c == '\r') {
        split_[i++] = '\0';
      } else if (IsLeadByte(c) && i + 1 < end) {
        // The pair is passed as a whole, so its second byte is never tested as a line end. A lead
        // byte that is the very last byte counts as a single one, which keeps i within the text.
        i += 2;
      } else {
        ++i;
      }
    }
    // The view runs on to the end of the text, but TextColumns stops at the NUL just written, or
    // at the appended one for a last line without LF.
    widest_ = std::max(widest_, TextColumns(std::string_view(split_).substr(start)));
  }
  return true;
}

std::string_view CSourceText::Line(size_t index) const {
  if (index >= starts_.size()) return {};
  // The view's length is found by searching for the NUL, and the one Assign appends bounds that
  // search. The view points into split_, so it lasts only until the text is assigned again or
  // destroyed.
  const char* start = split_.data() + starts_[index];
  return std::string_view(start);
}

// ---- Line index ----

SourcePosition ScanSourceLine(const std::vector<LineTable>& tables, uint32_t ip) {
  for (size_t f = 0; f < tables.size(); ++f) {
    const LineTable& t = tables[f];
    if (t.offsets.empty() || ip < t.low || ip > t.high) continue;
    for (size_t i = 0; i < t.offsets.size(); ++i) {
      if (t.offsets[i] == kNoCode) continue;
      size_t j = i + 1;
      while (j < t.offsets.size() && t.offsets[j] == kNoCode) ++j;
      if (j == t.offsets.size()) continue;
      // A pair whose offsets are equal or fall, such as 32 then 16, can hold no ip and drops out
      // here.
      if (t.offsets[i] <= ip && ip < t.offsets[j])
        return {static_cast<int32_t>(f), static_cast<int32_t>(i)};
    }
  }
  // The last coded line of a file reaches to the next higher line start anywhere.
  for (size_t f = 0; f < tables.size(); ++f) {
    const auto& offsets = tables[f].offsets;
    size_t last = offsets.size();
    while (last > 0 && offsets[last - 1] == kNoCode) --last;
    if (last == 0) continue;
    const uint32_t start = offsets[last - 1];
    uint64_t end = kEndOfCode;
    // The file's own table is searched as well, since an earlier line may have a higher offset.
    // Only strictly higher starts count, so another line at the same offset does not make the
    // range empty.
    for (const LineTable& other : tables)
      for (uint32_t o : other.offsets)
        if (o != kNoCode && o > start) end = std::min<uint64_t>(end, o);
    if (start <= ip && ip < end) return {static_cast<int32_t>(f), static_cast<int32_t>(last - 1)};
  }
  return {};
}

void CLineIndex::Build(const std::vector<LineTable>& tables) {
  struct Interval {
    uint64_t start, end;
    SourcePosition owner;
  };
  std::vector<Interval> intervals;  // in the scan's order of preference
  std::vector<uint32_t> allStarts;
  // Held back until every start is known, since an end may come from any file, and appended last
  // because the scan tries these only after all the pairs have failed.
  std::vector<Interval> lastLines;
  for (size_t f = 0; f < tables.size(); ++f) {
    const auto& offsets = tables[f].offsets;
    // The table's size stands for "no coded line seen yet".
    size_t previous = offsets.size();
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (offsets[i] == kNoCode) continue;
      allStarts.push_back(offsets[i]);
      if (previous != offsets.size() && offsets[previous] < offsets[i])
        intervals.push_back({offsets[previous],
                             offsets[i],
                             {static_cast<int32_t>(f), static_cast<int32_t>(previous)}});
      previous = i;
    }
    if (previous != offsets.size())
      lastLines.push_back(
          {offsets[previous], 0, {static_cast<int32_t>(f), static_cast<int32_t>(previous)}});
  }
  std::sort(allStarts.begin(), allStarts.end());
  for (Interval& last : lastLines) {
    // upper_bound passes over starts equal to this one and lands on the next higher, as the scan's
    // o > start does.
    const auto next =
        std::upper_bound(allStarts.begin(), allStarts.end(), static_cast<uint32_t>(last.start));
    last.end = next == allStarts.end() ? kEndOfCode : *next;
    intervals.push_back(last);
  }

  std::vector<uint64_t> bounds;
  bounds.reserve(intervals.size() * 2);
  for (const Interval& v : intervals) {
    bounds.push_back(v.start);
    bounds.push_back(v.end);
  }
  std::sort(bounds.begin(), bounds.end());
  // With duplicates gone, no interval begins or ends inside a piece, so one owner per piece is
  // enough. N bounds make N - 1 pieces.
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  const size_t pieces = bounds.empty() ? 0 : bounds.size() - 1;
  std::vector<SourcePosition> owner(pieces);
  // next[k]: the first unpainted piece at or after k, so earlier intervals keep
  // their pieces and each piece is painted once.
  std::vector<size_t> next(pieces + 1);
  std::iota(next.begin(), next.end(), size_t{0});
  // The first loop walks to the unpainted piece, the second points every entry passed straight at
  // it, so later walks over painted runs are short.
  auto find = [&](size_t k) {
    size_t root = k;
    while (next[root] != root) root = next[root];
    while (next[k] != root) k = std::exchange(next[k], root);
    return root;
  };
  for (const Interval& v : intervals) {
    // Both edges of v are in bounds, so each search lands exactly on its edge.
    const size_t first = std::lower_bound(bounds.begin(), bounds.end(), v.start) - bounds.begin();
    const size_t stop = std::lower_bound(bounds.begin(), bounds.end(), v.end) - bounds.begin();
    for (size_t k = find(first); k < stop; k = find(k)) {
      owner[k] = v.owner;
      next[k] = k + 1;
    }
  }

  starts_.clear();
  ends_.clear();
  owners_.clear();
  for (size_t k = 0; k < pieces; ++k) {
    // Still at the default file of -1: no interval covers this piece, and it stays a gap.
    if (owner[k].file < 0) continue;
    // Pieces are joined only when they touch as well as share an owner; otherwise a gap between
    // them would be swallowed.
    if (!owners_.empty() && owners_.back() == owner[k] && ends_.back() == bounds[k]) {
      ends_.back() = bounds[k + 1];
      continue;
    }
    // Fits 32 bits, since 2^32 can only be the last bound and that one starts no piece.
    starts_.push_back(static_cast<uint32_t>(bounds[k]));
    ends_.push_back(bounds[k + 1]);
    owners_.push_back(owner[k]);
  }
}

SourcePosition CLineIndex::Find(uint32_t ip) const {
  // The segment before the first start above ip is the only one that can hold it, as segments are
  // sorted and disjoint. Past that segment's end, ip lies in a gap.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), ip);
  if (it == starts_.begin()) return {};
  const size_t k = static_cast<size_t>(it - starts_.begin()) - 1;
  return ip < ends_[k] ? owners_[k] : SourcePosition{};
}

CLineIndex::Segment CLineIndex::FindSegment(uint32_t ip) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), ip);
  const size_t next = static_cast<size_t>(it - starts_.begin());
  const uint64_t nextStart = next < starts_.size() ? starts_[next] : uint64_t{1} << 32;
  // Before the first segment the gap starts at 0; with no segments at all it is the whole range
  // [0, 2^32).
  if (next == 0) return {{}, 0, nextStart};
  const size_t k = next - 1;
  if (ip < ends_[k]) return {owners_[k], starts_[k], ends_[k]};
  // Here ends_[k] <= ip, so it fits 32 bits. With segments [16,32) and [48,64), ip 40 yields the
  // gap [32,48).
  return {{}, static_cast<uint32_t>(ends_[k]), nextStart};
}

// ---- Tables ----

bool DebugInformation::FindLineAddress(int32_t file, int32_t line, uint32_t& address) const {
  if (file < 0 || static_cast<size_t>(file) >= lineTables.size()) return false;
  const auto& offsets = lineTables[static_cast<size_t>(file)].offsets;
  if (line < 0 || static_cast<size_t>(line) >= offsets.size()) return false;
  for (int32_t i = line; i >= 0; --i) {
    if (offsets[static_cast<size_t>(i)] != kNoCode) {
      address = offsets[static_cast<size_t>(i)];
      return true;
    }
  }
  return false;
}

int32_t DebugInformation::FindSourceFile(std::string_view name) const {
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

const char* DebugInformation::SourceFileName(int32_t file) const {
  if (file < 0 || static_cast<size_t>(file) >= sources.size()) return nullptr;
  return sources[static_cast<size_t>(file)].name.c_str();
}

const FunctionRecord* DebugInformation::FindFunction(const std::string& name) const {
  const auto it = functionsByName.find(name);
  // Points into functions, so the result does not outlive a new parse into the same object.
  return it == functionsByName.end() ? nullptr : &functions[it->second];
}

bool ParseDebugInformation(const uint8_t* bytes, size_t size, DebugInformation& info) {
  // ParseBody adds to these three, so entries from an earlier load would otherwise remain. The
  // other lists are sized with resize.
  info.functions.clear();
  info.functionsByName.clear();
  info.structs.clear();
  auto cursor = FileImageCursor::Over(bytes, size);
  std::string tag, keyTag;
  int32_t packed = 0, unpacked = 0;
  if (!cursor.ReadFixedString(4, tag) || tag != "TDBG") return Refuse("DebugA: not a TDBG file");
  if (!cursor.ReadInt32(info.version) || info.version != kVersion)
    return Refuse("DebugA: version is not 3");
  if (!cursor.ReadFixedString(4, keyTag) || keyTag != "KEYC") return Refuse("DebugA: no KEYC");
  if (!cursor.ReadUInt32(info.key)) return Cut("key");
  if (!cursor.ReadInt32(packed) || !cursor.ReadInt32(unpacked)) return Cut("header");
  // The casts to unsigned types below rely on both sizes being positive.
  if (packed <= 0 || unpacked <= 0) return Refuse("DebugA: sizes must be above 0");
  if (unpacked > kMaxUnpackedSize) return Refuse("DebugA: unpacked size above 64 MiB");
  std::span<const uint8_t> stream;
  if (!cursor.ReadSpan(static_cast<size_t>(packed), stream))
    return Refuse("DebugA: packed body runs past the file");
  if (!selk::InflateCanReach(static_cast<uint64_t>(packed), static_cast<uint64_t>(unpacked)))
    return Refuse("DebugA: no stream of that size inflates so far");
  std::vector<uint8_t> body;
  if (!selk::Inflate(stream, static_cast<size_t>(unpacked), selk::InflateLimit::kExact, body))
    return Refuse("DebugA: body does not inflate to its size");
  if (!ParseBody(FileImageCursor::Over(body), info)) return false;
  // Needs the complete line tables. It is reached only on success, so a refused load leaves the
  // earlier index in place.
  info.lines.Build(info.lineTables);
  return true;
}

bool LoadDebugInformation(std::string_view path, DebugInformation& info) {
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(path, bytes)) return Refuse("cannot be read");
  if (bytes.empty()) return Refuse("empty file");
  return ParseDebugInformation(bytes.data(), bytes.size(), info);
}

// ---- Text helpers ----

int32_t TextColumns(std::string_view line) {
  int32_t columns = 0;
  for (size_t i = 0; i < line.size() && line[i] != '\0';) {
    const auto c = static_cast<uint8_t>(line[i]);
    if (c == '\t') {
      // A tab always advances: column 5 goes to 8, and column 4 goes to 8 as well.
      columns = (columns / 4 + 1) * 4;
      ++i;
    } else if (IsLeadByte(c) && i + 1 < line.size() && line[i + 1] != '\0') {
      // A lead byte right before the NUL or the end falls to the one-column branch instead, so the
      // NUL still ends the loop.
      columns += 2;
      i += 2;
    } else {
      ++columns;
      ++i;
    }
  }
  return columns;
}

namespace {

// Positions of the single-byte backslashes.
std::vector<size_t> Backslashes(std::string_view path) {
  // 0x5C may also be the second byte of a character: 83 5C 5C yields only position 2. Positions
  // ascend, so callers take front() and back() as the first and last separator.
  std::vector<size_t> found;
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (c == '\\') found.push_back(i);
    i += IsLeadByte(c) && i + 1 < path.size() ? 2 : 1;
  }
  return found;
}

}  // namespace

// "a\b\c.txt" splits into "a\b\" here and "c.txt" in FileNamePart. Without a backslash this part
// is empty and the file name is the whole path, so the two always join to the input.
std::string DirectoryPart(std::string_view path) {
  const auto marks = Backslashes(path);
  return marks.empty() ? std::string() : std::string(path.substr(0, marks.back() + 1));
}

std::string FileNamePart(std::string_view path) {
  const auto marks = Backslashes(path);
  return std::string(marks.empty() ? path : path.substr(marks.back() + 1));
}

// "a\b\c.txt" gives "b\c.txt", and FirstComponent gives "a". A path without a backslash comes back
// whole here and empty there.
std::string DropFirstComponent(std::string_view path) {
  const auto marks = Backslashes(path);
  return std::string(marks.empty() ? path : path.substr(marks.front() + 1));
}

std::string FirstComponent(std::string_view path) {
  const auto marks = Backslashes(path);
  return marks.empty() ? std::string() : std::string(path.substr(0, marks.front()));
}

std::string DisplayFunctionName(std::string_view stored) {
  std::string out;
  for (size_t i = 0; i < stored.size();) {
    const auto c = static_cast<uint8_t>(stored[i]);
    if (IsLeadByte(c) && i + 1 < stored.size()) {
      out.append(stored.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '@') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Everything written so far, taken before "::" is added, since the digit forms repeat it after
    // the separator. They return at once, so text after the digit is dropped.
    const std::string owner = out;
    out += "::";
    const char kind = i + 1 < stored.size() ? stored[i + 1] : '\0';
    if (kind == '0') return out + owner;
    if (kind == '1') return out + "~" + owner;
    if (kind == '2') return out + "!" + owner;
    // Only the '@' is consumed; the next character goes through the loop as usual, so "A@B@C"
    // becomes "A::B::C".
    ++i;
  }
  return out;
}

std::vector<FileListRow> BuildFileList(const std::vector<SourceFile>& sources) {
  std::vector<FileListRow> rows;
  std::string folder;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string here = DirectoryPart(sources[i].name);
    // Compared with the previous file only, so a folder that comes back after another gets a
    // second heading. Files without a folder at the start get none, because folder begins empty.
    if (here != folder) {
      rows.push_back({true, here, -1});
      folder = std::move(here);
    }
    rows.push_back({false, FileNamePart(sources[i].name), static_cast<int32_t>(i)});
  }
  return rows;
}

}  // namespace dpanalysis
