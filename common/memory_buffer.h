// The reference-counted byte buffer that loading and compression hand out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "common/interface.h"

class IMemory : public IInterface {
 public:
  // Empties the buffer, then gives it `size` zero bytes; false (nothing changed)
  // for a negative size or when memory runs out.
  virtual bool Reset(int32_t size) = 0;
  // Keeps the first min(old, size) bytes and pads with zero bytes; false (nothing
  // changed) for a negative size or when memory runs out.
  virtual bool Resize(int32_t size) = 0;
  // Size 0; the capacity stays allocated.
  virtual void Clear() = 0;
  virtual int32_t GetSize() const = 0;
  // Null when the size is 0, even while capacity remains.
  virtual uint8_t* GetData() = 0;
};

namespace common {

// Bytes for a read to fill: grown without a pass of zeros (a gigabyte zeroed is
// seconds in one step, before a read could ask to give up), their room doubling as
// they grow.
class ReadBytes {
 public:
  // Size `size`, the first min(old, size) bytes kept and the rest unset; the room
  // doubles as it grows, never past `limit` (nor short of `size`). False, nothing
  // changed, when it cannot be had.
  bool Resize(size_t size, size_t limit = SIZE_MAX);
  // Empty, its room freed.
  void Clear();
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  operator std::span<const uint8_t>() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// `n` bytes into `bytes` (emptied first), a piece (platform::kReadPiece) at a time
// by `read` (into a place, that many bytes), asking `stop` between pieces. The room
// grows as the bytes come, never past `n`: a read given up early has made and copied
// little. False, `bytes` empty, when `read` fails, the room cannot be had or `stop`
// answers true.
bool ReadInPieces(ReadBytes& bytes, size_t n, const std::function<bool(uint8_t*, size_t)>& read,
                  const std::function<bool()>& stop);

class CIMemory final : public CRefCounted<IMemory> {
 public:
  CIMemory() = default;
  // Holding `bytes`, as they are.
  explicit CIMemory(ReadBytes&& bytes) : bytes_(std::move(bytes)) {}
  bool Reset(int32_t size) override;
  bool Resize(int32_t size) override;
  void Clear() override;
  int32_t GetSize() const override;
  uint8_t* GetData() override;

 private:
  ReadBytes bytes_;
};

// A new empty buffer holding one reference for the caller; null when it cannot be
// allocated.
IMemory* CreateMemory();

}  // namespace common
