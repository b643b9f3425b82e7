// zorna-tool shaderc IN.hlsl [--entry NAME] --profile PROFILE -o OUT: compiles HLSL
// into the shader container the device creates shaders from; its tables are shown
// when verbose.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine3d/shader/shader_source_compiler.h"
#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "platform/shader/shader_compiler.h"
#include "tools/tool.h"

namespace tools {

// Compiles one HLSL file to a shader container and prints a compiled shader's registers and
// inputs. Shaderc reads the source, compiles it in memory, and writes the container only after
// success, so a failed compile leaves the output path alone. PrintShaderTables writes to stdout
// and keeps no state, which lets the shader3d command use it too.
void PrintShaderTables(const platform::CompiledShader& s) {
  std::printf("%s shader, model %d, %u constant registers\n",
              s.stage == platform::ShaderStage::kVertex ? "vertex" : "pixel", s.shaderModel,
              s.constantRegisters);
  // The last register is inclusive: first register 4 with a count of 4 prints c4-c7.
  for (const auto& c : s.constants)
    std::printf("  c%u-c%u %s\n", c.firstRegister, c.firstRegister + c.registerCount - 1,
                c.name.c_str());
  for (const auto& x : s.samplers) std::printf("  s%u %s\n", x.samplerRegister, x.glslName.c_str());
  for (const auto& in : s.inputs)
    std::printf("  input location %d: usage %d index %d %s\n", in.location, in.usage, in.usageIndex,
                in.glslName.c_str());
}

int Shaderc(int argc, char** argv) {
  std::string input, entry = "main", profile, output;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--entry") == 0 && hasValue) {
      entry = argv[++i];
    } else if (std::strcmp(argv[i], "--profile") == 0 && hasValue) {
      profile = argv[++i];
    } else if (std::strcmp(argv[i], "-o") == 0 && hasValue) {
      output = argv[++i];
    } else if (argv[i][0] != '-' && input.empty()) {
      // The first word without a dash is the input; a second one is refused as a bad argument.
      input = argv[i];
    } else {
      return BadArgument("shaderc", argv[i]);
    }
  }
  if (input.empty() || profile.empty() || output.empty()) return UsageError("shaderc");
  std::vector<uint8_t> source;
  if (!platform::ReadHostFile(input, source)) return ReadFailure("shaderc", input);
  platform::CompiledShader shader;
  std::string error;
  if (!platform::CompileShader(
          std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), entry,
          profile, shader, &error)) {
    // One line a compiler message, each naming the file as compilers do, and its
    // lines by the file's name too.
    const std::string named = harroengine::RemarkMessageLines(
        error, [&](uint64_t line) -> std::optional<harroengine::MessageSource> {
          return harroengine::MessageSource{input, line};
        });
    std::string_view rest = named;
    int rc = 0;
    // The body runs at least once, so even an empty message reports a failure and sets rc. A final
    // newline adds no blank line: "a\nb\n" makes two reports, a and b.
    do {
      const size_t end = rest.find('\n');
      rc = Failure("shaderc", input, rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } while (!rest.empty());
    return rc;
  }
  const std::vector<uint8_t> code = platform::WriteShaderContainer(shader);
  if (!platform::WriteHostFileAtomic(output, code.data(), code.size()))
    return WriteFailure("shaderc", output);
  // The tables come straight from the compile result, with no need to read the container back.
  if (platform::IsVerbose()) PrintShaderTables(shader);
  return 0;
}

}  // namespace tools
