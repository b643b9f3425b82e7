// Branches on start-up values, dropped before SPIR-V is written. Material sources
// choose their variant through statics (`static int nFog = 1;`) rather than the
// preprocessor, so every variant would otherwise carry every branch, and each one
// costs SPIR-V output and SPIRV-Cross time.
#pragma once

namespace glslang {
class TIntermediate;
}

namespace platform {

// A static scalar (int, uint or bool) set by a constant at the top of the shader and
// only read after that takes its value in `if` conditions (comparisons, !, && and
// || of such values and constants). An `if` so decided is replaced by the branch
// taken, statements after a return that became unconditional go, then functions no
// longer called from the entry point and statics no longer read. Anything else is
// left as it is.
void FoldStartupBranches(glslang::TIntermediate& program);

}  // namespace platform
