// A VM save as it is built and read in memory: a VMBuffer with a cursor. Numbers
// are 32-bit little-endian; strings are Shift-JIS bytes with one NUL after them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vm/program/vm_buffer.h"

namespace trov3vm {

// While writing, `cursor` counts the bytes written and buffer.size is the
// allocated extent (at least `cursor`); while reading, buffer.size is the image
// length and `cursor` the next byte. Owns its buffer.
class SaveImage {
 public:
  // Writes grow the extent this far beyond the need, so many small fields
  // reallocate rarely.
  static constexpr uint32_t kGrowthSlack = 0x40000;

  SaveImage() = default;
  ~SaveImage() { Free(); }
  SaveImage(const SaveImage&) = delete;
  SaveImage& operator=(const SaveImage&) = delete;

  void Free();  // an empty image, cursor 0

  // False only when the buffer cannot grow; nothing is appended then.
  bool WriteBytes(const void* bytes, uint32_t n);
  bool WriteInt32(int32_t value);
  bool WriteString(std::string_view text);                    // with its NUL
  bool WriteIntArray(const int32_t* values, uint32_t count);  // no count in front
  // The first `cursor` bytes (an empty file when the cursor is 0 or negative).
  bool WriteToFile(std::string_view path) const;

  // On false the cursor has not moved.
  bool ReadInt32(int32_t& value);
  bool ReadBytes(uint32_t n, void* destination);
  bool ReadString(std::string& text);  // false without a NUL before the end
  // The same as a view into the image, valid while the image is neither written nor freed.
  bool ReadStringView(std::string_view& text);
  // The image becomes a copy of n bytes (empty for n <= 0), cursor 0. `bytes`
  // must not point into this image.
  bool Assign(const void* bytes, int32_t n);
  // The whole file; an empty file is an empty image. On false, an empty image.
  // `stop`: as for ReadFileToVMBuffer.
  bool ReadFromFile(std::string_view path, const std::function<bool()>& stop = {});

  // Bytes left to read after the cursor.
  uint32_t Remaining() const;

  VMBuffer buffer;
  int32_t cursor = 0;
};

}  // namespace trov3vm
