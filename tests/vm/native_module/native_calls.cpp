// A native extension library for the library-call tests: its functions are entered
// through libffi with the script's argument words.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/string_wrapper.h"

#define ZORNA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class StaticString final : public IString {
 public:
  const char* Get() const override { return text_.c_str(); }
  void Set(const char* text) override { text_ = text != nullptr ? text : ""; }

 private:
  std::string text_;
};

StaticString g_greeting;
int g_functypeCalls = 0;

bool TextIs(const IString* text, const std::string& expected) {
  return text != nullptr && text->Get() != nullptr && expected == text->Get();
}

}  // namespace

// Parameter i is an int -(i + 1) * 1000 when i % 3 == 0, a float i + 0.5 when
// i % 3 == 1, a string "s<i>" when i % 3 == 2. Answers -1 when every argument
// arrived, else the first index that did not.
ZORNA_EXPORT int NativeCheck26(int a0, float a1, IString* a2, int a3, float a4, IString* a5, int a6,
                               float a7, IString* a8, int a9, float a10, IString* a11, int a12,
                               float a13, IString* a14, int a15, float a16, IString* a17, int a18,
                               float a19, IString* a20, int a21, float a22, IString* a23, int a24,
                               float a25) {
  const int ints[] = {a0, a3, a6, a9, a12, a15, a18, a21, a24};
  const float floats[] = {a1, a4, a7, a10, a13, a16, a19, a22, a25};
  const IString* strings[] = {a2, a5, a8, a11, a14, a17, a20, a23};
  for (int i = 0; i < 26; ++i) {
    bool ok = false;
    if (i % 3 == 0) ok = ints[i / 3] == -(i + 1) * 1000;
    if (i % 3 == 1) ok = floats[i / 3] == static_cast<float>(i) + 0.5f;
    if (i % 3 == 2) ok = TextIs(strings[i / 3], "s" + std::to_string(i));
    if (!ok) return i;
  }
  return -1;
}

ZORNA_EXPORT float NativeScale(float x, int n) {
  return x * static_cast<float>(n);
}

ZORNA_EXPORT int NativeNegate(int x) {
  return -x;
}

// The text stays the module's; the caller copies it.
ZORNA_EXPORT IString* NativeGreet(IString* name) {
  g_greeting.Set(("Hello, " + std::string(name != nullptr ? name->Get() : "?")).c_str());
  return &g_greeting;
}

ZORNA_EXPORT IString* NativeNull() {
  return nullptr;
}

ZORNA_EXPORT void NativeStore(int32_t* slot, float* floatSlot, int value) {
  *slot = value;
  *floatSlot = static_cast<float>(value) / 4.0f;
}

// Only bit 8 set: a bool result keeps the low byte, 0.
ZORNA_EXPORT int NativeWideBool() {
  return 0x100;
}

// Declared with a functype result, which cannot be received: never entered.
ZORNA_EXPORT int NativeFunctype() {
  return ++g_functypeCalls;
}

ZORNA_EXPORT int NativeFunctypeCalls() {
  return g_functypeCalls;
}
