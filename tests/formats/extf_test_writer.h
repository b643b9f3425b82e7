// A writer of EXTF files for the reader's tests, written from the format alone (not
// the tool's writer): every field is the caller's, so a test can build the files
// no well-behaved writer makes (arbitrary tags, a wrong version, lying sizes, a
// stream that ends early, records of any kind).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/definition/extf_key.h"

namespace extftest {

// Little-endian words and string fields, appended in order.
struct Fields {
  std::vector<uint8_t> bytes;

  Fields& I32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    bytes.insert(bytes.end(), le, le + 4);
    return *this;
  }
  Fields& F32(float value) { return I32(static_cast<int32_t>(std::bit_cast<uint32_t>(value))); }
  Fields& Raw(std::string_view raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  Fields& Raw(const Fields& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    return *this;
  }
  // `unit` `times` over, copied in doubling runs: the deepest files repeat a unit a
  // million times.
  Fields& Repeat(const Fields& unit, size_t times) {
    const size_t start = bytes.size(), total = unit.bytes.size() * times;
    if (total == 0) return *this;
    bytes.resize(start + total);
    std::copy(unit.bytes.begin(), unit.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(start));
    for (size_t done = unit.bytes.size(); done < total;) {
      const size_t step = std::min(done, total - done);
      std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(start), step,
                  bytes.begin() + static_cast<ptrdiff_t>(start + done));
      done += step;
    }
    return *this;
  }
  // A string field: its byte count, then the bytes.
  Fields& Str(std::string_view text) {
    I32(static_cast<int32_t>(text.size()));
    return Raw(text);
  }
  // A record: kind, body length, body.
  Fields& Record(int32_t kind, const Fields& body) {
    I32(kind).I32(static_cast<int32_t>(body.bytes.size()));
    return Raw(body);
  }
};

struct FileLayout {
  std::string headerTag = "ABCD";  // any four bytes
  std::string magic = "EXTF";
  int32_t version = 1;
  std::string headerExtra;  // bytes after the 12 the reader reads
  std::string dataTag = "WXYZ";
  std::optional<int32_t> packedSize;           // default: the stream's size
  std::optional<int32_t> unpackedSize;         // default: the records' size
  std::optional<std::vector<uint8_t>> stream;  // default: the records deflated
  std::string trailer;                         // bytes after the packed body

  FileLayout& Tags(std::string header, std::string data) {
    headerTag = std::move(header);
    dataTag = std::move(data);
    return *this;
  }
  FileLayout& Magic(std::string value) {
    magic = std::move(value);
    return *this;
  }
  FileLayout& Version(int32_t value) {
    version = value;
    return *this;
  }
  FileLayout& HeaderExtra(std::string bytes) {
    headerExtra = std::move(bytes);
    return *this;
  }
  FileLayout& Packed(int32_t size) {
    packedSize = size;
    return *this;
  }
  FileLayout& Unpacked(int32_t size) {
    unpackedSize = size;
    return *this;
  }
  FileLayout& Stream(std::vector<uint8_t> bytes) {
    stream = std::move(bytes);
    return *this;
  }
  FileLayout& Trailer(std::string bytes) {
    trailer = std::move(bytes);
    return *this;
  }
};

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// A whole file of `count` records whose bytes are `records`.
inline std::vector<uint8_t> File(int32_t count, const Fields& records,
                                 const FileLayout& layout = {}) {
  std::vector<uint8_t> stream = layout.stream ? *layout.stream : Deflate(records.bytes);
  exfile::ApplyEXTFTable(exfile::kEXTFScramble, stream.data(), stream.size());
  Fields file;
  file.Raw(layout.headerTag)
      .I32(static_cast<int32_t>(12 + layout.headerExtra.size()))
      .Raw(layout.magic)
      .I32(layout.version)
      .I32(count)
      .Raw(layout.headerExtra)
      .Raw(layout.dataTag)
      .I32(layout.packedSize.value_or(static_cast<int32_t>(stream.size())))
      .I32(layout.unpackedSize.value_or(static_cast<int32_t>(records.bytes.size())));
  file.bytes.insert(file.bytes.end(), stream.begin(), stream.end());
  file.Raw(layout.trailer);
  return file.bytes;
}

}  // namespace extftest
