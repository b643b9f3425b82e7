/*
 * Reads and writes the records that tie each global to its source path, and groups the globals by
 * folder for display. Loading hands the whole file to the parser, which yields records in file
 * order; FolderTable::Build then reduces each path to a folder index and keeps a shown flag per
 * folder. Index 1 doubles as the place for paths too shallow to name a folder.
 */
#include "debugger/debugv_file.h"

#include <algorithm>

#include "common/file_image.h"
#include "common/files.h"
#include "common/path.h"
#include "debugger/debug_info_reader.h"
#include "debugger/message_texts.h"

namespace dpvariable {

namespace {

constexpr char kDebugVMagic[] = "JDG3";
constexpr int32_t kDebugVVersion = 1;
constexpr size_t kRecordTail = 16;

}  // namespace

bool ParseDebugVFile(const uint8_t* bytes, size_t size, std::vector<DebugVRecord>& records) {
  records.clear();
  auto in = common::FileImageCursor::Over(bytes, size);
  std::string magic;
  int32_t version = 0, count = 0;
  // The length test comes first, and the reads run left to right, so magic and version are
  // compared only once the whole header is there.
  if (size < 12 || !in.ReadFixedString(4, magic) || !in.ReadInt32(version) || !in.ReadInt32(count))
    return common::Refuse(".DebugV: shorter than its 12-byte header");
  if (magic != kDebugVMagic) return common::Refuse(".DebugV: not a JDG3 file");
  if (version != kDebugVVersion) return common::Refuse(".DebugV: version is not 1");
  // A count past the records is no refusal: the records there are count.
  for (int32_t i = 0; i < count; ++i) {
    DebugVRecord record;
    if (!in.ReadCString(record.name) || !in.ReadCString(record.path)) break;
    records.push_back(std::move(record));
    // The record is already stored, so one whose 16-byte tail is cut short still counts; one with
    // an incomplete name or path does not.
    if (!in.Skip(kRecordTail)) break;
  }
  return true;
}

bool LoadDebugVFile(std::string_view path, std::vector<DebugVRecord>& records) {
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(path, bytes)) return common::Refuse(".DebugV: cannot be read");
  return ParseDebugVFile(bytes.data(), bytes.size(), records);
}

std::vector<uint8_t> WriteDebugVFile(const std::vector<DebugVRecord>& records) {
  fileimage::CFileImageMaker out;
  out.WriteString(kDebugVMagic);
  out.WriteInt32(kDebugVVersion);
  out.WriteInt32(static_cast<int32_t>(records.size()));
  const uint8_t zeros[kRecordTail] = {};
  for (const auto& record : records) {
    out.WriteCString(record.name);
    out.WriteCString(record.path);
    out.WriteBytes(zeros, sizeof zeros);
  }
  // bytes is a member of a local object, so without the move it would be copied.
  return std::move(out.bytes);
}

std::string DebugVPathFor(std::string_view codeName) {
  return common::ChangeExtension(codeName, ".DebugV");
}

std::string FolderOfPath(std::string_view path) {
  size_t first = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (dpanalysis::IsLeadByte(c)) {
      ++i;  // a trail byte 0x5C is no backslash
    } else if (c == '\\') {
      // At the second backslash the text between the two is the answer: in "proj\src\main.cpp"
      // they stand at 4 and 8, giving "src".
      if (first != std::string_view::npos)
        return std::string(path.substr(first + 1, i - first - 1));
      first = i;
    }
  }
  return messages::debugger::kVarRootFolder;
}

FolderTable FolderTable::Build(const std::vector<DebugVRecord>& records) {
  FolderTable table;
  table.names = {messages::debugger::kVarSystemFolder, messages::debugger::kVarRootFolder};
  for (const auto& record : records) {
    const std::string folder = FolderOfPath(record.path);
    const auto known = std::find(table.names.begin(), table.names.end(), folder);
    // Taken before push_back, which may invalidate the iterator. For a new folder it equals the
    // old size, exactly the slot the push fills.
    const auto index = static_cast<int32_t>(known - table.names.begin());
    if (known == table.names.end()) table.names.push_back(folder);
    table.folderOf.insert_or_assign(record.name, index);
  }
  // Sized after the loop so that flags and names run in parallel.
  table.flags.assign(table.names.size(), 1);
  return table;
}

int32_t FolderTable::FolderOf(std::string_view global) const {
  const auto it = folderOf.find(global);
  return it != folderOf.end() ? it->second : -1;
}

bool FolderTable::Shows(std::string_view global) const {
  const int32_t folder = FolderOf(global);
  // flags is a public vector of its own, so the index is checked against its size before use.
  return folder >= 0 && static_cast<size_t>(folder) < flags.size() &&
         flags[static_cast<size_t>(folder)] != 0;
}

}  // namespace dpvariable
