// Sources built to take the compiler down (nesting the parser recurses on, macros
// that double, calls that fan out): each fails with its reason, in bounded time and
// memory, and the deepest source the limits let through compiles on any thread.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shader/shader_compiler.h"
#include "tests/formats/peak_memory.h"
#include "tests/platform/gpu/hostile_shader_sources.h"
#include "tests/support/waiting.h"

namespace shader_source_limits_test {
namespace {

using platform::CompileShader;

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// A vertex shader whose body holds `statements`.
std::string VertexShader(const std::string& statements, const std::string& before = "") {
  return before + "float4 vs(float4 p : POSITION) : POSITION {\n float a = p.x; bool c = a > 0;\n" +
         statements + "\n return p * a; }\n";
}

// f0 to f<n - 1>, each calling the one before it `calls` times.
std::string CallChain(int n, int calls) {
  std::string s = "float f0(float x) { return x; }\n";
  for (int k = 1; k < n; ++k) {
    s += "float f" + std::to_string(k) + "(float x) { return 0";
    for (int c = 0; c < calls; ++c) s += " + f" + std::to_string(k - 1) + "(x)";
    s += "; }\n";
  }
  return s;
}

struct Hostile {
  const char* name;
  std::string source;
  const char* inMessage;
};

std::vector<Hostile> HostileSources() {
  return {
      {"10,000 nested brackets", VertexShader("", shadertest::NestedBrackets(10000)),
       "brackets nest more than 128 deep"},
      {"40 doubling macros used once", VertexShader("", shadertest::DoublingMacros(40)),
       "statements hold more than 4096 tokens inside one another (in the expansion of macro "
       "'L40')"},
      // Neighbours: every other grammar the parser recurses on, and expansions that
      // multiply.
      {"10,000 nested braces", VertexShader(Repeat("{", 10000) + Repeat("}", 10000)),
       "brackets nest more than 128 deep"},
      {"10,000 nested if blocks", VertexShader(Repeat(" if (c) {", 10000) + Repeat("}", 10000)),
       "brackets nest more than 128 deep"},
      {"10,000 nested subscripts",
       VertexShader(" int i = 0; a = k" + Repeat("[k", 10000) + "[i]" + Repeat("]", 10000) + ";",
                    "static float k[2] = {0, 1};\n"),
       "brackets nest more than 128 deep"},
      {"10,000 nested structs",
       VertexShader("", Repeat("struct S { ", 10000) + "float x;" + Repeat(" };", 10000) + "\n"),
       "brackets nest more than 128 deep"},
      {"100,000 unary minus", VertexShader(" a = " + Repeat("- ", 100000) + "a;"),
       "statements hold more than 4096 tokens"},
      {"100,000 logical nots", VertexShader(" c = " + Repeat("!", 100000) + "c;"),
       "statements hold more than 4096 tokens"},
      {"20,000 casts", VertexShader(" a = " + Repeat("(float)", 20000) + "a;"),
       "statements hold more than 4096 tokens"},
      {"20,000 nested conditionals", VertexShader(" a = " + Repeat("c ? a : ", 20000) + "a;"),
       "statements hold more than 4096 tokens"},
      {"50,000 chained assignments", VertexShader(" " + Repeat("a = ", 50000) + "a;"),
       "statements hold more than 4096 tokens"},
      {"3,000 nested do",
       VertexShader(Repeat("do ", 3000) + "a = 1;" + Repeat(" while (c);", 3000)),
       "'do' statements nest more than 128 deep"},
      {"10,000 nested #if", Repeat("#if 1\n", 10000) + Repeat("#endif\n", 10000) + VertexShader(""),
       "#if groups nest more than 128 deep"},
      {"10,000 brackets in #if",
       "#if " + Repeat("(", 10000) + "1" + Repeat(")", 10000) + "\n#endif\n" + VertexShader(""),
       "the #if expression nests too deep"},
      {"100,000 unary minus in #if",
       "#if " + Repeat("- ", 100000) + "1\n#endif\n" + VertexShader(""),
       "the #if expression nests too deep"},
      {"10,000 nested conditionals in #if",
       "#if " + Repeat("1 ? ", 10000) + "1" + Repeat(" : 0", 10000) + "\n#endif\n" +
           VertexShader(""),
       "the #if expression nests too deep"},
      {"a macro chain 10,000 long",
       [] {
         std::string s = "#define M0 a\n";
         for (int k = 1; k <= 10000; ++k)
           s += "#define M" + std::to_string(k) + " M" + std::to_string(k - 1) + "\n";
         return s;
       }() +
           VertexShader(" a = M10000;"),
       "macros nest more than 64 deep (at 'M9936') (in the expansion of macro 'M10000')"},
      {"an argument doubled 40 times",
       "#define D(x) x x\n" +
           VertexShader(" a = 0 " + Repeat("D(", 40) + "+ a" + Repeat(")", 40) + ";"),
       "macro expansion makes more than 262144 tokens (in the expansion of macro 'D')"},
      {"an argument made four times, twice a level",
       "#define Q(x) x x x x\n#define R(x) Q(Q(x))\n" +
           VertexShader(" a = 0 " + Repeat("R(", 10) + "+ a" + Repeat(")", 10) + ";"),
       "macro expansion makes more than 262144 tokens (in the expansion of macro 'R')"},
      {"an argument nested in 10,000 calls",
       "#define F(x) x\n" +
           VertexShader(" a = " + Repeat("F(", 10000) + "a" + Repeat(")", 10000) + ";"),
       "(in the expansion of macro 'F')"},
      {"a name joined to itself 60 times",
       "#define J(x) x##x\n#define K(x) J(x)\n" +
           VertexShader(" float " + Repeat("K(", 60) + "a" + Repeat(")", 60) + " = 1;"),
       "'#' and '##' make more than 1024 KiB of text (in the expansion of macro 'K')"},
      {"a string quoted 60 times",
       "#define S(x) #x\n#define Q(x) S(x)\n" +
           VertexShader(" a = " + Repeat("Q(", 60) + "\"\\\"\"" + Repeat(")", 60) + ";"),
       "'#' and '##' make more than 1024 KiB of text (in the expansion of macro 'Q')"},
      {"a 4,000-token macro used 200 times",
       "#define W " + Repeat("a + ", 1000) + "a\n" + VertexShader(Repeat(" a = W;", 200)),
       "the source expands to more than 65536 tokens (in the expansion of macro 'W')"},
      {"an if-else chain of 300",
       VertexShader(" if (c) a = 1;" + Repeat(" else if (c) a = 1;", 300)),
       "hold more than 256 'else'"},
      {"1100 ifs in one statement", VertexShader(Repeat(" if (c)", 1100) + " a = 1;"),
       "statements hold more than 4096 tokens"},
      {"calls that double 40 times", VertexShader(" a = f39(a);", CallChain(40, 2)),
       "instructions when inlined"},
      {"a call chain 300 deep", VertexShader(" a = f299(a);", CallChain(300, 1)),
       "calls nest more than 128 deep"},
      {"a local array of 100,000,000 vectors",
       VertexShader(" float4 big[100000000]; big[(int)a] = p; a = big[(int)p.y].x;"),
       "arrays of locals and statics take more than 256 registers"},
      {"a source of 513 KiB", VertexShader("") + Repeat("//\n", 175000), "larger than 512 KiB"},
      // Not limits: faults of the parser's that a game's source must not reach, and a
      // name the container cannot hold.
      {"an entry point parameter with no name",
       "float4 vs(float4 p : POSITION, in float) : POSITION { return p; }",
       "a parameter of the entry point 'vs' has no name"},
      {"a parameter's '[' left open", VertexShader("", "void f(float x[2) {}\n"),
       "')' closes no '('"},
      {"a constant name of 65 bytes",
       VertexShader(" a = g" + Repeat("c", 64) + ".x;", "float4 g" + Repeat("c", 64) + ";\n"),
       "is longer than 64 bytes"},
      {"a constant declared twice", VertexShader("", "float4 g_a; float g_a;\n"),
       "'g_a' is declared twice at the file's level"},
  };
}

// Far above what each takes; what they separate is bounded from runaway.
constexpr int64_t kPeakLimit = int64_t{256} << 20;
// The compile runs in the compiler's own process, under its own limits of processor
// time; the child is bounded by its processor time too, which a busy machine does not
// stretch as it stretches the clock. The clock's bound only ends a child that hangs.
constexpr rlim_t kSecondsLimit = 20;

// In the forked child: ended should the compile run away or hang.
void LimitTheChild() {
  const rlimit cpu{kSecondsLimit, kSecondsLimit};
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::alarm(static_cast<unsigned>(testsupport::kEventLimit.count()));
}

// In a child, which its limits end should the compile run away: true when it fails
// with `inMessage` in time.
int64_t RefusalPeak(const Hostile& h) {
  return testsupport::PeakGrowth([&] {
    LimitTheChild();
    std::string error;
    std::vector<uint8_t> code;
    return !CompileShader(h.source, "vs", "vs_3_0", code, &error) &&
           error.find(h.inMessage) != std::string::npos;
  });
}

TEST(ShaderSourceLimitsTest, HostileSourcesFailWithTheirReasonInBoundedTimeAndMemory) {
  std::vector<uint8_t> warm;
  ASSERT_TRUE(CompileShader(VertexShader(""), "vs", "vs_3_0", warm));  // loads the compiler first
  for (const Hostile& h : HostileSources()) {
    SCOPED_TRACE(h.name);
    const int64_t grown = RefusalPeak(h);
    ASSERT_NE(grown, testsupport::kPeakFailed) << "not refused, or not in time, or not for that";
    EXPECT_LT(grown, kPeakLimit) << grown;
    // Again here, for the message.
    std::string error;
    std::vector<uint8_t> code;
    EXPECT_FALSE(CompileShader(h.source, "vs", "vs_3_0", code, &error));
    EXPECT_NE(error.find(h.inMessage), std::string::npos) << error;
  }
}

// The most the limits let through, in tokens and in depth.
TEST(ShaderSourceLimitsTest, TheLargestSourcesTheLimitsTakeCompileInBoundedMemory) {
  struct Case {
    const char* name;
    std::string source;
  };
  const Case cases[] = {
      {"65,000 tokens of statements", VertexShader(Repeat(" a = a + 1;", 10800))},
      {"4,000 tokens of unary minus", VertexShader(" a = " + Repeat("- ", 4000) + "a;")},
      {"an if-else chain of 250",
       VertexShader(" if (c) a = 1;" + Repeat(" else if (c) a = 1;", 250))},
      {"128 nested do", VertexShader(Repeat("do ", 128) + "a = 1;" + Repeat(" while (c);", 128))},
      {"127 nested braces", VertexShader(Repeat("{", 127) + Repeat("}", 127))},
      {"a local array of 256 vectors",
       VertexShader(" float4 big[256]; big[(int)a] = p; a = big[(int)p.y].x;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t grown = testsupport::PeakGrowth([&] {
      LimitTheChild();
      std::vector<uint8_t> code;
      return CompileShader(c.source, "vs", "vs_3_0", code);
    });
    EXPECT_NE(grown, testsupport::kPeakFailed) << "does not compile";
    EXPECT_LT(grown, kPeakLimit) << grown;
  }
}

// The compile keeps its recursion off the caller's stack: a thread with a stack of
// 256 KiB compiles 400 ifs nested in one another, whose parse alone needs many times that.
TEST(ShaderSourceLimitsTest, ASmallStackedThreadCompilesADeepSource) {
  struct Job {
    std::string source = VertexShader(Repeat(" if (c)", 400) + " a = 1;");
    bool compiled = false;
    std::string error;
  } job;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 << 10), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  std::vector<uint8_t> code;
                  j->compiled = CompileShader(j->source, "vs", "vs_3_0", code, &j->error);
                  return nullptr;
                },
                &job),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_TRUE(job.compiled) << job.error;
}

}  // namespace
}  // namespace shader_source_limits_test
