#include "vm/saves/save_image.h"

#include <cstring>
#include <new>

namespace trov3vm {

void SaveImage::Free() {
  FreeVMBuffer(buffer);
  cursor = 0;
}

bool SaveImage::WriteBytes(const void* bytes, uint32_t n) {
  if (cursor < 0) return false;
  const uint64_t end = static_cast<uint64_t>(cursor) + n;
  // The cursor is a signed 32-bit count.
  if (end > INT32_MAX) return false;
  if (buffer.size < end) {
    const uint64_t extent = uint64_t{buffer.size} + n + kGrowthSlack;
    if (extent > UINT32_MAX || !GrowVMBuffer(buffer, static_cast<uint32_t>(extent))) return false;
  }
  if (n != 0) std::memcpy(buffer.data + cursor, bytes, n);
  cursor = static_cast<int32_t>(end);
  return true;
}

bool SaveImage::WriteInt32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return WriteBytes(b, 4);
}

bool SaveImage::WriteString(std::string_view text) {
  if (text.size() >= INT32_MAX) return false;
  // Rolled back when the NUL cannot follow, so a failure appends nothing.
  const int32_t start = cursor;
  if (!WriteBytes(text.data(), static_cast<uint32_t>(text.size()))) return false;
  if (!WriteBytes("", 1)) {
    cursor = start;
    return false;
  }
  return true;
}

bool SaveImage::WriteIntArray(const int32_t* values, uint32_t count) {
  if (count > INT32_MAX / 4) return false;
  const int32_t start = cursor;
  for (uint32_t i = 0; i < count; ++i) {
    if (!WriteInt32(values[i])) {
      cursor = start;
      return false;
    }
  }
  return true;
}

bool SaveImage::WriteToFile(std::string_view path) const {
  VMBuffer written = buffer;
  if (cursor <= 0) {
    written.size = 0;
  } else {
    // A cursor past the extent would write bytes that are not there.
    if (static_cast<uint32_t>(cursor) > buffer.size) return false;
    written.size = static_cast<uint32_t>(cursor);
  }
  return WriteVMBufferToFile(written, path);
}

uint32_t SaveImage::Remaining() const {
  if (cursor < 0 || static_cast<uint32_t>(cursor) >= buffer.size) return 0;
  return buffer.size - static_cast<uint32_t>(cursor);
}

bool SaveImage::ReadInt32(int32_t& value) {
  uint8_t b[4];
  if (!ReadBytes(4, b)) return false;
  value =
      static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool SaveImage::ReadBytes(uint32_t n, void* destination) {
  if (Remaining() < n) return false;
  if (n != 0) std::memcpy(destination, buffer.data + cursor, n);
  cursor += static_cast<int32_t>(n);
  return true;
}

bool SaveImage::ReadStringView(std::string_view& text) {
  const uint32_t left = Remaining();
  if (left == 0) return false;
  const uint8_t* start = buffer.data + cursor;
  const void* nul = std::memchr(start, 0, left);
  if (nul == nullptr) return false;
  const auto length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
  text = std::string_view(reinterpret_cast<const char*>(start), length);
  cursor += static_cast<int32_t>(length + 1);
  return true;
}

bool SaveImage::ReadString(std::string& text) {
  const int32_t at = cursor;
  std::string_view view;
  if (!ReadStringView(view)) return false;
  try {
    text.assign(view);
  } catch (const std::bad_alloc&) {
    cursor = at;
    return false;
  }
  return true;
}

bool SaveImage::Assign(const void* bytes, int32_t n) {
  const uint32_t size = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (!GrowVMBuffer(buffer, size)) return false;
  if (size != 0) std::memcpy(buffer.data, bytes, size);
  cursor = 0;
  return true;
}

bool SaveImage::ReadFromFile(std::string_view path, const std::function<bool()>& stop) {
  cursor = 0;
  if (ReadFileToVMBuffer(path, buffer, stop)) return true;
  // A short read leaves bytes that were never filled.
  buffer.size = 0;
  return false;
}

}  // namespace trov3vm
