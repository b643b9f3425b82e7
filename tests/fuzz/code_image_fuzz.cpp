// The code-image loader over arbitrary bytes, twice per input: as a whole file
// (header and zlib stream), and as a body packed into a valid file, because
// random bytes almost never survive the stream's checksum to reach the chunks.
#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/ui/message_box.h"
#include "tests/vm/code_image_builder.h"
#include "vm/program/script_program.h"

namespace code_image_fuzz {

namespace {

// Looks at every table the VM reads after a load, so that a record the loader
// accepted but left inconsistent shows up under the sanitizers.
void Walk(const trov3vm::CScriptProgram& p) {
  for (uint32_t i = 0; i < p.frameLayouts.size(); ++i) p.GetFrameLayout(i);
  for (const auto& f : p.functions) {
    p.FindFunctionAt(f.address);
    for (int32_t a = 0; a < f.argumentCount; ++a) (void)f.variables.at(static_cast<size_t>(a)).type;
  }
  for (const auto& table : p.switchTables) {
    int32_t target;
    for (const auto& [text, to] : table.stringCases) table.FindString(text, target);
  }
  for (uint32_t i = 0; i < p.stringConstants.Count(); ++i) p.stringConstants.Get(i);
  for (uint32_t i = 0; i < static_cast<uint32_t>(p.functionList.GetNumof()); ++i)
    p.functionList.Find(p.functionList.GetName(i));
}

void LoadOnce(const uint8_t* data, size_t size) {
  trov3vm::CScriptProgram program;
  if (program.LoadFromBytes("code.tvb", data, size, nullptr)) Walk(program);
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = (platform::SelectHeadless(true), true);
  (void)headless;
  LoadOnce(data, size);
  const std::vector<uint8_t> file = codeimage::PackImage(std::vector<uint8_t>(data, data + size));
  LoadOnce(file.data(), file.size());
  return 0;
}

}  // namespace code_image_fuzz
