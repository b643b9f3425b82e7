// Text crossing the platform edge over arbitrary bytes: Shift-JIS from data and
// scripts on its way to window titles, file names and the terminal, and UTF-8 from
// the host (IME, clipboard, file names) on its way in. What one direction makes,
// the other must take back, and a second trip must change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/path.h"
#include "platform/text.h"

namespace sjis_text_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string utf8;
  const bool converted = platform::SjisToUtf8(bytes, utf8);
  const std::string shown = platform::SjisToUtf8Lossy(bytes);
  if (converted) Check(shown == utf8);
  std::string back;
  Check(platform::Utf8ToSjis(shown, back) || !converted);

  // The host's text, taken in.
  const std::string sjis = platform::Utf8ToSjisLossy(bytes);
  std::string out;
  Check(platform::SjisToUtf8(sjis, out));
  std::string again;
  Check(platform::Utf8ToSjis(out, again) && again == sjis);

  Check(common::ToLowerSJIS(bytes).size() == size);
  return 0;
}

}  // namespace sjis_text_fuzz
