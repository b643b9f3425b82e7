// zornarun-shaderc: the shader compiler's own process (shader_compiler_process.h).
//   zornarun-shaderc --serve [--memory-mb=N] [--cpu-seconds=N] [--parent=PID]
// answers requests on its standard input and output until the input ends, or until
// the process PID ends. It limits itself before it reads the first request: nothing
// of a source reaches glslang before the limits hold.
#include <cstdio>
#include <string_view>

#include "platform/shaderc/serve.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--serve")
    return platform::ServeShaderCompiles(argc, argv, &platform::AnswerShaderCompilerRequest);
  if (argc >= 2 && std::string_view(argv[1]) == "--help") {
    std::printf(
        "usage: %s --serve [--memory-mb=N] [--cpu-seconds=N] [--parent=PID]\n"
        "Compiles shaders for zornarun: requests on standard input, answers on "
        "standard output.\n",
        argv[0]);
    return 0;
  }
  std::fprintf(stderr, "usage: %s --serve [--memory-mb=N] [--cpu-seconds=N] [--parent=PID]\n",
               argv[0]);
  return 2;
}
