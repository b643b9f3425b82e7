#include "common/memory_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/files/host_files.h"

namespace common {

bool ReadBytes::Resize(size_t size, size_t limit) {
  if (size > capacity_) {
    // Doubled, so that bytes grown a step at a time are copied a bounded number of
    // times; exactly the size asked for when the double cannot be had.
    size_t room = std::max(size, std::min(limit, capacity_ * 2));
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[room]);
    if (grown == nullptr && room > size) grown.reset(new (std::nothrow) uint8_t[room = size]);
    if (grown == nullptr) return false;
    if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = room;
  }
  size_ = size;
  return true;
}

void ReadBytes::Clear() {
  bytes_.reset();
  size_ = capacity_ = 0;
}

bool ReadInPieces(ReadBytes& bytes, size_t n, const std::function<bool(uint8_t*, size_t)>& read,
                  const std::function<bool()>& stop) {
  bytes.Clear();
  for (size_t at = 0; at < n;) {
    const size_t piece = std::min(platform::kReadPiece, n - at);
    if ((at > 0 && stop && stop()) || !bytes.Resize(at + piece, n) ||
        !read(bytes.data() + at, piece)) {
      bytes.Clear();
      return false;
    }
    at += piece;
  }
  return true;
}

bool CIMemory::Reset(int32_t size) {
  if (size < 0) return false;
  const auto n = static_cast<size_t>(size);
  if (n > bytes_.capacity()) {
    // Nothing is kept: a fresh buffer of the size, the old one freed once it is had.
    ReadBytes fresh;
    if (!fresh.Resize(n)) return false;
    bytes_ = std::move(fresh);
  } else {
    bytes_.Resize(n);  // within its room: cannot fail
  }
  if (n > 0) std::memset(bytes_.data(), 0, n);
  return true;
}

bool CIMemory::Resize(int32_t size) {
  if (size < 0) return false;
  const size_t old = bytes_.size();
  const auto n = static_cast<size_t>(size);
  if (!bytes_.Resize(n)) return false;
  if (n > old) std::memset(bytes_.data() + old, 0, n - old);
  return true;
}

void CIMemory::Clear() {
  bytes_.Resize(0);
}

int32_t CIMemory::GetSize() const {
  return static_cast<int32_t>(bytes_.size());
}

uint8_t* CIMemory::GetData() {
  return bytes_.empty() ? nullptr : bytes_.data();
}

IMemory* CreateMemory() {
  return new (std::nothrow) CIMemory();
}

}  // namespace common
