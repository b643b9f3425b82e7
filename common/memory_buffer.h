// The reference-counted byte buffer that loading and compression hand out.
#pragma once

#include <cstdint>
#include <vector>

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

class CIMemory final : public CRefCounted<IMemory> {
 public:
  bool Reset(int32_t size) override;
  bool Resize(int32_t size) override;
  void Clear() override;
  int32_t GetSize() const override;
  uint8_t* GetData() override;

 private:
  std::vector<uint8_t> bytes_;
};

// A new empty buffer holding one reference for the caller; null when it cannot be
// allocated.
IMemory* CreateMemory();

}  // namespace common
