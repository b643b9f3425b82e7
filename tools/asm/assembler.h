// The text assembly of code images (the language is documented in docs/asm.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asm/code_image.h"

namespace tools {

struct AssembleOptions {
  std::string fileName = "input.zasm";  // names the source in messages
  std::optional<int32_t> debugKey;      // replaces the .keyc value
};

// Assembles UTF-8 source text into image tables. On failure `errors` holds one
// "FILE:LINE: message\n" per error found (the whole text is checked) and the
// result is false; `image` is then unspecified.
bool Assemble(std::string_view text, const AssembleOptions& options, CodeImage& image,
              std::string& errors);
// The same, through to the bytes of the code-image file.
bool AssembleFile(std::string_view text, const AssembleOptions& options, std::vector<uint8_t>& file,
                  std::string& errors);

}  // namespace tools
