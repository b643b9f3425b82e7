#include "common/file_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace common {

namespace {

thread_local std::string t_refusal;

}  // namespace

bool Refuse(std::string_view reason) {
  t_refusal.assign(reason);
  return false;
}

const std::string& LastRefusal() {
  return t_refusal;
}

void ClearRefusal() {
  t_refusal.clear();
}

FileImageCursor FileImageCursor::Over(const void* data, size_t size) {
  const auto* first = static_cast<const uint8_t*>(data);
  FileImageCursor cursor;
  cursor.current = first;
  cursor.end = first == nullptr ? nullptr : first + size;
  return cursor;
}

FileImageCursor FileImageCursor::Over(const std::vector<uint8_t>& bytes) {
  return Over(bytes.data(), bytes.size());
}

size_t FileImageCursor::Remaining() const {
  if (failed || current == nullptr || end <= current) return 0;
  return static_cast<size_t>(end - current);
}

// Compares counts, never forms a pointer past `end`.
bool FileImageCursor::Take(size_t n, const uint8_t*& at) {
  if (failed || n > Remaining()) return false;
  at = current;
  current += n;
  return true;
}

bool FileImageCursor::ReadBool(bool& value) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  value = p[0] == 1;
  return true;
}

bool FileImageCursor::ReadByte(uint8_t& value) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  value = p[0];
  return true;
}

bool FileImageCursor::ReadInt16(int16_t& value) {
  const uint8_t* p;
  if (!Take(2, p)) return false;
  value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  return true;
}

bool FileImageCursor::ReadUInt24(uint32_t& value) {
  const uint8_t* p;
  if (!Take(3, p)) return false;
  value = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return true;
}

bool FileImageCursor::ReadUInt32(uint32_t& value) {
  const uint8_t* p;
  if (!Take(4, p)) return false;
  value = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  return true;
}

bool FileImageCursor::ReadInt32(int32_t& value) {
  uint32_t bits;
  if (!ReadUInt32(bits)) return false;
  value = static_cast<int32_t>(bits);
  return true;
}

bool FileImageCursor::ReadFloat(float& value) {
  uint32_t bits;
  if (!ReadUInt32(bits)) return false;
  value = std::bit_cast<float>(bits);
  return true;
}

bool FileImageCursor::ReadFixedString(size_t n, std::string& result) {
  if (failed || n > Remaining()) return false;
  const void* nul = n == 0 ? nullptr : std::memchr(current, 0, n);
  const size_t length =
      nul == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(nul) - current);
  result.assign(reinterpret_cast<const char*>(current), length);
  current += n;
  return true;
}

bool FileImageCursor::ReadBytes(void* destination, size_t n) {
  const uint8_t* p;
  if (!Take(n, p)) return false;
  if (n != 0) std::memcpy(destination, p, n);
  return true;
}

bool FileImageCursor::ReadSpan(size_t n, std::span<const uint8_t>& bytes) {
  const uint8_t* p;
  if (!Take(n, p)) return false;
  bytes = std::span<const uint8_t>(p, n);
  return true;
}

bool FileImageCursor::ReadCString(std::string& result) {
  const size_t left = Remaining();
  const void* nul = left == 0 ? nullptr : std::memchr(current, 0, left);
  if (nul == nullptr) {
    current = end;
    failed = true;
    return false;
  }
  const auto* at = static_cast<const uint8_t*>(nul);
  result.assign(reinterpret_cast<const char*>(current), static_cast<size_t>(at - current));
  current = at + 1;
  return true;
}

bool FileImageCursor::Skip(size_t n) {
  const uint8_t* p;
  return Take(n, p);
}

bool FileImageCursor::Sub(size_t n, FileImageCursor& out) {
  const uint8_t* p;
  if (!Take(n, p)) return false;
  out = FileImageCursor();
  out.current = p;
  out.end = p + n;
  return true;
}

}  // namespace common

namespace fileimage {

void CFileImageMaker::WriteBytes(const void* data, size_t n) {
  if (failed || n == 0) return;
  const size_t at = bytes.size();
  try {
    // Grown into a new block at least twice the size, what was written copied over
    // as one block: a vector's own growth and range insert move it with memmove, which
    // the sanitizer build runs a byte at a time (seconds for a value of 64 MiB).
    if (bytes.capacity() - at < n) {
      std::vector<uint8_t> grown;
      grown.reserve(std::max(at + n, 2 * bytes.capacity()));
      grown.resize(at);
      if (at != 0) std::memcpy(grown.data(), bytes.data(), at);
      bytes.swap(grown);
    }
    bytes.resize(at + n);
  } catch (const std::bad_alloc&) {
    failed = true;
    return;
  }
  std::memcpy(bytes.data() + at, data, n);
}

void CFileImageMaker::WriteInt32(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  const uint8_t le[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                         static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  WriteBytes(le, sizeof le);
}

void CFileImageMaker::WriteInt16(int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  const uint8_t le[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
  WriteBytes(le, sizeof le);
}

void CFileImageMaker::WriteFloat(float value) {
  WriteInt32(static_cast<int32_t>(std::bit_cast<uint32_t>(value)));
}

void CFileImageMaker::WriteByte(uint8_t value) {
  WriteBytes(&value, 1);
}

void CFileImageMaker::WriteBool(bool value) {
  WriteByte(value ? 1 : 0);
}

void CFileImageMaker::WriteString(std::string_view text) {
  WriteBytes(text.data(), text.size());
}

void CFileImageMaker::WriteCString(std::string_view text) {
  WriteString(text);
  WriteByte(0);
}

}  // namespace fileimage
