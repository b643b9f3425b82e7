// Arbitrary bytes as assembly source. The assembler must end with an image or
// with its errors; an image it writes and the loader accepts must dump to a source
// that assembles again into an image that dumps the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/ui/message_box.h"
#include "tools/asm/assembler.h"
#include "tools/asm/program_dump.h"
#include "vm/program/script_program.h"

namespace asm_source_fuzz {

namespace {

// The dump of the image `source` assembles to; empty when it does not assemble or load.
std::string AssembleAndDump(std::string_view source) {
  std::vector<uint8_t> file;
  std::string errors;
  if (!tools::AssembleFile(source, tools::AssembleOptions{}, file, errors)) return {};
  trov3vm::CScriptProgram program;
  if (!program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr)) return {};
  return tools::DumpProgram(program, tools::DumpOptions{false});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = (platform::SelectHeadless(true), true);
  (void)headless;
  if (size > 1 << 16) return 0;
  const std::string dump =
      AssembleAndDump(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!dump.empty() && AssembleAndDump(dump) != dump) std::abort();
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace asm_source_fuzz
