// The "GD" form in which VM saves reach the disk: "G", "D", format major and
// minor (1, 1), the int32 length of the image, then the image as a zlib stream
// deflated at level 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/compression.h"
#include "vm/program/vm_buffer.h"

namespace trov3vm {

class SaveCompression {
 public:
  SaveCompression() = default;
  ~SaveCompression() { Release(); }
  SaveCompression(const SaveCompression&) = delete;
  SaveCompression& operator=(const SaveCompression&) = delete;

  // Releases any held coders, then makes both; false when either cannot be made.
  bool Init();
  void Release();

  // Writes n bytes as a "GD" file (atomically: a failure keeps the old file).
  bool WriteFile(std::string_view path, const void* bytes, int32_t n);
  // Reads a "GD" file; buffer.size becomes the stored length, and the stream
  // must inflate to exactly that many bytes. `stop`, when given, may end the
  // inflate part-way (false).
  bool ReadFile(std::string_view path, VMBuffer& buffer, const std::function<bool()>& stop = {});

  uint8_t formatMajor = 1;
  uint8_t formatMinor = 1;
  IDecompressor* decompressor = nullptr;
  ICompressor* compressor = nullptr;  // zlib level 1
};

}  // namespace trov3vm
