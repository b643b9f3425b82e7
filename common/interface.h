// Interface identifiers and the reference-counting contract of the objects that
// cross component boundaries.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace common {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

namespace guid_detail {

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `text[at]`; false on any other character.
constexpr bool ReadHex(std::string_view text, size_t at, int digits, uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(text[at + i]);
    if (v < 0) return false;
    value = value * 16 + static_cast<uint32_t>(v);
  }
  return true;
}

// Deliberately not constexpr: reaching it in a constant evaluation stops the build.
inline void InvalidGuidText() {}

}  // namespace guid_detail

// The registry form "{EDC55CD4-613C-43B9-A515-EC5472F5690C}", braces optional.
constexpr bool ParseGuid(std::string_view text, GUID& guid) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  GUID g{};
  uint32_t v = 0;
  if (!guid_detail::ReadHex(text, 0, 8, v)) return false;
  g.Data1 = v;
  if (!guid_detail::ReadHex(text, 9, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!guid_detail::ReadHex(text, 14, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Data4 is the last two groups read as one run of eight bytes.
  constexpr size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!guid_detail::ReadHex(text, kByteAt[i], 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

// For GUID constants; malformed text does not compile.
consteval GUID MakeGuid(std::string_view text) {
  GUID g{};
  if (!ParseGuid(text, g)) guid_detail::InvalidGuidText();
  return g;
}

}  // namespace common

// Base of the shared engine objects. Slot 0 AddRef and slot 1 Release come first
// in every derived interface's table. Users release, never delete.
class IInterface {
 public:
  virtual int32_t AddRef() = 0;
  // The remaining count; 0 once the object has been destroyed.
  virtual int32_t Release() = 0;

 protected:
  ~IInterface() = default;
};

namespace common {

// Releases the object in `p`, if any, and clears the place.
template <class T>
void SafeRelease(T*& p) {
  if (p != nullptr) {
    T* object = p;
    p = nullptr;  // cleared first, so a destructor that looks at the place sees it empty
    object->Release();
  }
}

// Makes `place` hold its own reference to `object` (which may be null), releasing
// what it held before.
template <class T>
void ReplaceRef(T*& place, T* object) {
  if (object != nullptr) object->AddRef();
  SafeRelease(place);
  place = object;
}

// The plain implementation of AddRef/Release for one or more interfaces. A new
// object holds one reference, owned by its creator. The count is atomic, so a
// reference may be dropped on any thread. The virtual destructor comes after the
// interfaces' own slots, so their table order is unchanged.
template <class... Interfaces>
class CRefCounted : public Interfaces... {
 public:
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;

  int32_t AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

  int32_t Release() override {
    const int32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left > 0) return left;
    delete this;
    return 0;
  }

 protected:
  CRefCounted() = default;
  virtual ~CRefCounted() = default;

 private:
  std::atomic<int32_t> refCount_{1};
};

}  // namespace common
