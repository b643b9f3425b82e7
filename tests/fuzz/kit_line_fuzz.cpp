// A debugger page's line over arbitrary bytes, as game texts reach it: the tokens
// cover the line in order, the columns hold every character, and the row's runs
// count exactly the characters of its UTF-8 text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "debugger/kit_layout.h"

namespace kit_line_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t CodePoints(const std::string& utf8) {
  int32_t n = 0;
  for (char c : utf8)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  size_t next = 0;
  size_t characters = 0;
  for (const debugger::TextToken& token : debugger::SplitTokens(line)) {
    Check(token.begin == next && token.size > 0);
    next = token.begin + token.size;
    characters += token.size;
  }
  Check(next == line.size() && characters == line.size());
  Check(debugger::LineColumns(line) >= 0);
  Check(line.find('\t') != std::string_view::npos ||
        debugger::LineColumns(line) == static_cast<int32_t>(line.size()));

  uint32_t colour = 0;
  const nlohmann::json row =
      debugger::ColouredRow(line, [&colour](std::string_view) { return colour++ % 3; });
  int64_t counted = 0;
  for (const nlohmann::json& run : row["runs"]) {
    Check(run["n"].get<int32_t>() > 0);
    counted += run["n"].get<int32_t>();
  }
  const std::string text = row["text"].get<std::string>();
  Check(counted == CodePoints(text));
  (void)row.dump();  // valid UTF-8, or this throws
  return 0;
}

}  // namespace kit_line_fuzz
