// Arbitrary bytes as a resume-save image for the resume tests' program. An image
// that parses and validates is installed into a fresh page memory; that memory
// must write an image that parses and validates again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/ui/message_box.h"
#include "tests/vm/resume_program.h"
#include "tools/asm/assembler.h"
#include "vm/memory/memory_manager.h"
#include "vm/saves/resume_save.h"

namespace resume_save_fuzz {

namespace {

using namespace trov3vm;

class Host final : public IPageHost {
 public:
  Host() {
    std::vector<uint8_t> bytes;
    std::string errors;
    tools::AssembleOptions options;
    options.fileName = "resume.zasm";
    built = tools::AssembleFile(resumetest::Program("seed.sav", false), options, bytes, errors) &&
            program.LoadFromBytes("code.tvb", bytes.data(), bytes.size(), nullptr);
  }
  const CScriptProgram& Program() const override { return program; }
  bool RunMethod(int32_t, int32_t) override { return false; }

  CScriptProgram program;
  bool built = false;
};

bool ParseAndCheck(SaveImage& image, const CScriptProgram& program, ResumeState& state,
                   ResumeLoadResult& result) {
  return ParseResumeImage(image, program, "key", result, state) &&
         ValidateResumeState(state, program, program.code.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = (platform::SelectHeadless(true), true);
  (void)headless;
  static Host host;
  if (!host.built || size > 1 << 20) return 0;
  SaveImage image;
  if (!image.Assign(data, static_cast<int32_t>(size))) return 0;
  ResumeState state;
  ResumeLoadResult result;
  if (ParseAndCheck(image, host.program, state, result)) {
    if (state.version >= 6) RemapFunctionReferences(state, host.program, result.names);
    CMemoryFrameManager memory(host);
    if (!InstallResumePages(state, memory)) std::abort();
    SaveImage again;
    if (WriteResumeImage(again, host.program, memory, state.frames, "key", {})) {
      again.buffer.size = static_cast<uint32_t>(again.cursor);
      again.cursor = 0;
      ResumeState reread;
      ResumeLoadResult rereadResult;
      if (!ParseAndCheck(again, host.program, reread, rereadResult)) std::abort();
    }
  }
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace resume_save_fuzz
