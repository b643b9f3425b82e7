// Writer of UZO archives for fixtures, fuzz seeds and benchmarks. It codes the
// layout from its description and can write the odd fields a test needs (other
// versions, a not-rebuilt flag, sizes that lie, a raw entry table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct UzoWriterEntry {
  std::string name;  // Shift-JIS, stored as given
  std::vector<uint8_t> data;
  int32_t valueA = 0;
  int32_t valueB = 0;
  int32_t padding = 0;  // extra bytes in the name field after the name
};

struct UzoOptions {
  int32_t version = 2;
  int32_t rebuilt = 1;
  int level = 9;
  // Written instead of the true values when set.
  std::optional<int32_t> infoSize;
  std::optional<int32_t> unpackedSize;
  std::optional<int32_t> count;
  std::optional<int32_t> dataBase;
  std::optional<std::string> magic;  // 8 bytes
};

// One entry record of the unpacked table, as stored.
std::vector<uint8_t> MakeUZOEntryRecord(int32_t nameLength, int32_t fieldLength,
                                        const std::string& nameField, int32_t valueA,
                                        int32_t valueB, int32_t offset, int32_t size);

// The unpacked entry table of `entries`, their data laid back to back from
// relative offset 0 in the same order.
std::vector<uint8_t> MakeUZOTable(const std::vector<UzoWriterEntry>& entries);

// A whole archive around an unpacked table (packed here at options.level) and the
// data block that follows it; `count` is the entry count written unless
// options.count is set.
std::vector<uint8_t> MakeUZO(const std::vector<uint8_t>& table, int32_t count,
                             const std::vector<uint8_t>& data, const UzoOptions& options = {});

// A well-formed archive of the entries, the later ones of one key winning on read.
std::vector<uint8_t> WriteUZO(const std::vector<UzoWriterEntry>& entries,
                              const UzoOptions& options = {});

}  // namespace tools
