// The shader compiler runs in a program of its own, zornarun-shaderc, never in the
// game's process: glslang's HLSL front end was not written for hostile sources and a
// game folder is outside input. The program is started on the first compile (fork and
// exec, in the root folder, a clean environment, no descriptor but its socket) and
// serves every compile after it; it limits its own address space and its CPU time per
// compile, and the caller limits the time each compile waits, asleep or in the kernel (a
// wait for a busy processor does not count, nor does a stop of the game: an answer that
// is waiting is read first) and the size of each answer. It ends with the game, also
// when it is stopped. A compiler that crashes, is killed by a limit, hangs, stays
// stopped or answers garbage fails that compile with a message saying so, as a syntax
// error does; the next compile starts a new compiler. A hang or a stop is the compiler's
// failure, not the source's (ShaderCompileFailure::kCompiler). One that ended before it
// took a request (while it waited for one, say) fails nothing: the request goes to a new
// compiler, as does one whose compiler was killed from outside while it worked, once. A
// start whose shaders all come from the cache starts none.
//
// CompileShader and ValidateGlslProgram (shader_compiler.h) are this client in every
// program but the compiler itself, which links the real ones.
//
// The protocol and the limits are in shader_compiler_protocol.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shader/shader_compiler_protocol.h"

namespace platform {

// The compiler program's path: beside the running program, else in the build's
// program folder; empty when neither has it.
std::string ShaderCompilerProgramPath();

#ifdef ZORNA_TEST_HOOKS
// Another compiler program (the tests' fake one) and other limits; empty and {} give
// back the real ones. Compilers already running are dropped when the program or their
// own limits (memory, CPU) change; the sleeping and answer limits apply from the
// next compile. The environment can ask the same of a game started by a test:
// ZORNA_TEST_SHADER_COMPILER names the program, ZORNA_TEST_SHADER_COMPILE_SECONDS the
// sleeping and CPU limits of a compile.
void SetShaderCompilerForTesting(const std::string& program, const ShaderCompilerLimits& limits);
// Compiler processes started since the process began.
uint64_t ShaderCompilersStartedForTesting();
#endif

}  // namespace platform
