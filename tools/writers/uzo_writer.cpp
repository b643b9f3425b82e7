/*
 * Builds an archive in layers: entry records make up the table, the table is compressed, and a
 * 44-byte header goes before it and the raw data. Table and data are made separately, so a caller
 * can pair a damaged table with good data. Failure to pack or to write answers an empty vector
 * rather than throwing.
 */
#include "tools/writers/uzo_writer.h"

#include <zlib.h>

#include <algorithm>

#include "common/file_image.h"

namespace tools {

// Both lengths are stored as given and never checked against nameField, so a record can contradict
// itself. It takes 24 bytes plus the field.
std::vector<uint8_t> MakeUZOEntryRecord(int32_t nameLength, int32_t fieldLength,
                                        const std::string& nameField, int32_t valueA,
                                        int32_t valueB, int32_t offset, int32_t size) {
  fileimage::CFileImageMaker out;
  out.WriteInt32(nameLength);
  out.WriteInt32(fieldLength);
  out.WriteString(nameField);
  out.WriteInt32(valueA);
  out.WriteInt32(valueB);
  out.WriteInt32(offset);
  out.WriteInt32(size);
  return out.bytes;
}

std::vector<uint8_t> MakeUZOTable(const std::vector<UzoWriterEntry>& entries) {
  std::vector<uint8_t> table;
  int32_t offset = 0;
  for (const auto& e : entries) {
    std::string field = e.name;
    // A negative padding counts as 0. The name "ab" with padding 2 stores lengths 2 and 4, and a
    // record of 28 bytes.
    field.append(static_cast<size_t>(std::max(e.padding, 0)), '\0');
    const auto record =
        MakeUZOEntryRecord(static_cast<int32_t>(e.name.size()), static_cast<int32_t>(field.size()),
                           field, e.valueA, e.valueB, offset, static_cast<int32_t>(e.data.size()));
    table.insert(table.end(), record.begin(), record.end());
    // Data sizes 10 and 5 get offsets 0 and 10; the archive's data base is not included.
    offset += static_cast<int32_t>(e.data.size());
  }
  return table;
}

std::vector<uint8_t> MakeUZO(const std::vector<uint8_t>& table, int32_t count,
                             const std::vector<uint8_t>& data, const UzoOptions& options) {
  uLongf packedSize = compressBound(static_cast<uLong>(table.size()));
  std::vector<uint8_t> packed(packedSize);
  // A level zlib rejects ends here too, with the empty result.
  if (compress2(packed.data(), &packedSize, table.data(), static_cast<uLong>(table.size()),
                options.level) != Z_OK)
    return {};
  packed.resize(packedSize);

  fileimage::CFileImageMaker out;
  out.WriteString("UZOfixtr");  // free bytes: the reader never looks at them
  std::string magic = options.magic.value_or("ZornArch");
  // Held to exactly 8 bytes, since the fixed header sizes below depend on it: a short one is
  // filled with zeros, a long one cut.
  magic.resize(8, '\0');
  out.WriteString(magic);
  out.WriteInt32(options.version);
  out.WriteInt32(options.rebuilt);
  // 44 is the two 8-byte strings plus seven 4-byte words. A table packed to 100 bytes puts the
  // data at 144 and stores an info size of 116.
  out.WriteInt32(options.dataBase.value_or(static_cast<int32_t>(44 + packed.size())));
  out.WriteInt32(0);  // free word
  out.WriteInt32(options.infoSize.value_or(static_cast<int32_t>(16 + packed.size())));
  out.WriteInt32(options.unpackedSize.value_or(static_cast<int32_t>(table.size())));
  out.WriteInt32(options.count.value_or(count));
  out.WriteBytes(packed.data(), packed.size());
  out.WriteBytes(data.data(), data.size());
  return out.failed ? std::vector<uint8_t>{} : out.bytes;
}

std::vector<uint8_t> WriteUZO(const std::vector<UzoWriterEntry>& entries,
                              const UzoOptions& options) {
  std::vector<uint8_t> data;
  // Must join the data in the same order as MakeUZOTable counts its offsets.
  for (const auto& e : entries) data.insert(data.end(), e.data.begin(), e.data.end());
  return MakeUZO(MakeUZOTable(entries), static_cast<int32_t>(entries.size()), data, options);
}

}  // namespace tools
