// The text assembly of code images (the language is documented in docs/asm.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asm/code_image.h"

namespace tools {

// Where the code came from, for the debug-information file. Lines are 1-based.
struct AsmListing {
  struct Instruction {
    int line = 0;
    uint32_t offset = 0;
  };
  // A global (kind 'g') or local (kind 'v') named in an operand.
  struct Use {
    char kind = 'g';
    int line = 0;
    std::string word;  // as written (UTF-8)
    int32_t slot = 0;
    int32_t function = -1;
  };
  std::vector<Instruction> instructions;  // in code order
  std::vector<int> functionLines;         // per .func
  std::vector<int> structLines;           // per .struct
  std::vector<Use> uses;
  int lineCount = 0;
};

struct AssembleOptions {
  std::string fileName = "input.zasm";  // names the source in messages
  std::optional<int32_t> debugKey;      // replaces the .keyc value
  AsmListing* listing = nullptr;        // filled when given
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
