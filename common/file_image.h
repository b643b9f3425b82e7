// The bounded reader and the growable writer of every byte format. Numbers are
// little-endian, assembled and split byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Why a reader refused, in one line ("BMP: pixel data ends past the file"), for
// zorna-tool and the tests. Refuse records it and answers false, so a refusal is
// one line: `return Refuse("...");`. Like SDL_SetError the text is kept per thread
// (one reader may serve every thread) and the last one stands, so a caller whose
// step has refused passes the false on without a word of its own.
bool Refuse(std::string_view reason);
const std::string& LastRefusal();
void ClearRefusal();

// A read position over bytes the caller owns; copied freely. Every reader answers
// false without reading at or past `end`. A failed fixed-size read leaves the
// cursor and the result untouched. A failed ReadCString consumes the rest and
// fails every later read, as a truncated file must.
struct FileImageCursor {
  const uint8_t* current = nullptr;
  const uint8_t* end = nullptr;
  bool failed = false;  // set by a failed ReadCString

  static FileImageCursor Over(const void* data, size_t size);
  static FileImageCursor Over(const std::vector<uint8_t>& bytes);
  static FileImageCursor Over(std::vector<uint8_t>&&) = delete;  // would outlive its bytes

  size_t Remaining() const;

  bool ReadBool(bool& value);  // true only for a byte 1
  bool ReadByte(uint8_t& value);
  bool ReadInt16(int16_t& value);
  bool ReadUInt24(uint32_t& value);  // QRD's sector numbers
  bool ReadInt32(int32_t& value);
  bool ReadUInt32(uint32_t& value);
  bool ReadFloat(float& value);
  // n bytes; the result stops at the first NUL among them.
  bool ReadFixedString(size_t n, std::string& result);
  bool ReadBytes(void* destination, size_t n);
  // The next n bytes where they lie, for a step that works on them in place (a
  // decompressor, a pixel row).
  bool ReadSpan(size_t n, std::span<const uint8_t>& bytes);
  // The bytes up to the next NUL; the cursor moves past it.
  bool ReadCString(std::string& result);
  bool Skip(size_t n);
  // Carves the next n bytes into `out` (a chunk or member read on its own) and
  // moves past them.
  bool Sub(size_t n, FileImageCursor& out);

 private:
  bool Take(size_t n, const uint8_t*& at);
};

}  // namespace common

namespace fileimage {

// Appends never fail short of memory; then `failed` is set and later appends are
// dropped, so a writer checks it once before using `bytes`.
class CFileImageMaker {
 public:
  void WriteInt32(int32_t value);  // also uint32 values
  void WriteInt16(int16_t value);
  void WriteFloat(float value);
  void WriteByte(uint8_t value);
  void WriteBool(bool value);  // 0 or 1
  void WriteString(std::string_view text);
  void WriteCString(std::string_view text);  // then one NUL
  void WriteBytes(const void* data, size_t n);

  std::vector<uint8_t> bytes;
  bool failed = false;
};

}  // namespace fileimage
