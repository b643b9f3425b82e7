// The 3D engine's text tokenizer over arbitrary bytes. The first byte picks the
// order of the four reads (two bits each: token, expect "=", int, float), the rest
// is the text. The cursor never leaves the text, tokens keep to the size limit, and
// every step that does not fail moves forward.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine3d/resource/text_tokenizer.h"

namespace text_tokenizer_fuzz {

namespace {

using harroengine::CTextTokenizer;
using harroengine::TokenKind;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned order = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CTextTokenizer tokenizer(text);
  std::string token;
  TokenKind kind;
  int32_t integer;
  float real;
  // Every read that succeeds takes at least one byte; failures may stand still.
  for (size_t step = 0, stalls = 0; step <= text.size() && stalls < 4; ++step) {
    const size_t before = tokenizer.Position();
    bool read = false;
    switch ((order >> (2 * (step % 4))) & 3) {
      case 0: {
        read = tokenizer.NextToken(token, kind);
        Check(read == (kind != TokenKind::kError && kind != TokenKind::kEnd));
        Check(read ? !token.empty() || kind == TokenKind::kString : token.empty());
        Check(token.size() <= CTextTokenizer::kTokenLimit);
        // The token is the text just before the cursor (a string's inside its quotes).
        const size_t after = tokenizer.Position();
        const size_t quotes = kind == TokenKind::kString ? 1 : 0;
        if (read) {
          Check(after >= before + token.size() + 2 * quotes);
          Check(text.substr(after - quotes - token.size(), token.size()) == token);
          if (quotes) Check(text[after - 1] == '"' && text[after - 2 - token.size()] == '"');
        }
        if (kind == TokenKind::kEnd) Check(after == text.size());
        break;
      }
      case 1:
        // A failed expectation goes back to where it began, or past a ";" comment.
        read = tokenizer.Expect("=");
        Check(tokenizer.Position() >= before);
        break;
      case 2:
        read = tokenizer.ReadInt(integer);
        break;
      default:
        read = tokenizer.ReadFloat(real);
        break;
    }
    Check(tokenizer.Position() <= text.size());
    if (read) Check(tokenizer.Position() > before);
    stalls = tokenizer.Position() == before ? stalls + 1 : 0;
  }
  return 0;
}

}  // namespace text_tokenizer_fuzz
