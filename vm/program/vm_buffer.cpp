#include "vm/program/vm_buffer.h"

#include <cstdlib>

#include "common/files.h"

namespace trov3vm {

bool GrowVMBuffer(VMBuffer& buffer, uint32_t n) {
  if (n >= buffer.capacity) {
    // Grows by the request, not by doubling: save images add their own 256 KiB slack.
    const uint64_t wanted = uint64_t{buffer.capacity} + n;
    if (wanted > UINT32_MAX) return false;
    if (wanted != 0) {
      void* block = std::realloc(buffer.data, static_cast<size_t>(wanted));
      if (block == nullptr) return false;
      buffer.data = static_cast<uint8_t*>(block);
      buffer.capacity = static_cast<uint32_t>(wanted);
    }
  }
  buffer.size = n;
  return true;
}

void FreeVMBuffer(VMBuffer& buffer) {
  std::free(buffer.data);
  buffer = VMBuffer{};
}

bool ReadFileToVMBuffer(std::string_view path, VMBuffer& buffer,
                        const std::function<bool()>& stop) {
  common::CBinaryFile file;
  if (!file.Open(path)) return false;
  bool ok = GrowVMBuffer(buffer, file.size);
  if (ok && buffer.size != 0) ok = file.Read(buffer.data, buffer.size, stop);
  return file.Close() && ok;
}

bool WriteVMBufferToFile(const VMBuffer& buffer, std::string_view path) {
  common::CBinaryFile file;
  if (!file.Create(path)) return false;
  const bool ok = buffer.size == 0 || file.Write(buffer.data, buffer.size);
  // Close drops the new contents after a failed write, so the old file survives.
  return file.Close() && ok;
}

}  // namespace trov3vm
