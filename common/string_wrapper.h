// The string carrier handed across interfaces: Shift-JIS bytes, NUL-terminated.
#pragma once

#include <string>
#include <string_view>

// Not reference counted: the caller owns the object, usually on its stack.
class IString {
 public:
  // The held text; never null ("" when empty).
  virtual const char* Get() const = 0;
  // Copies the bytes up to the NUL; null empties the text.
  virtual void Set(const char* text) = 0;

 protected:
  ~IString() = default;
};

namespace common {

// The pointer Get returns stays valid until the next Set or the wrapper's end.
class CStringWrapper final : public IString {
 public:
  CStringWrapper() = default;
  explicit CStringWrapper(std::string_view text) : text_(text) {}

  const char* Get() const override { return text_.c_str(); }
  void Set(const char* text) override;

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace common
