// A recursive Fibonacci program in the assembly language, shared by the VM tests and
// the benchmark: it stores fib(n) in the global "result" and exits.
#pragma once

#include <string>

namespace vmprograms {

// int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
inline std::string FibonacciProgram(int n) {
  return R"(
.main main
.global int result

.func fib int
.arg int n
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    PUSH 2
    LT
    IFZ recurse
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    RETURN
recurse:
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    PUSH 1
    MINUS
    CALLFUNC fib
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    PUSH 2
    MINUS
    CALLFUNC fib
    PLUS
    RETURN

.func main void
    PUSH_GLOBALPAGE
    PUSH global:result
    PUSH )" +
         std::to_string(n) +
         R"(
    CALLFUNC fib
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";
}

}  // namespace vmprograms
