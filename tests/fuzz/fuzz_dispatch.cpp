// libFuzzer's entry points for the program that holds every fuzz target: the target is
// the name the program was started under (a link named after it), or ZORNA_FUZZ_TARGET.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_registry.h"

namespace {

fuzzreg::Entry g_target = nullptr;

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string_view name = *argc > 0 ? BaseName((*argv)[0]) : std::string_view();
  if (const char* chosen = std::getenv("ZORNA_FUZZ_TARGET"); chosen != nullptr && *chosen != '\0')
    name = chosen;
  g_target = fuzzreg::Find(name);
  if (g_target == nullptr) {
    std::fprintf(stderr,
                 "zorna_fuzz: no fuzz target named \"%.*s\"; start it through a link named "
                 "after one, or set ZORNA_FUZZ_TARGET. The targets:\n",
                 static_cast<int>(name.size()), name.data());
    fuzzreg::List(stderr);
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return g_target(data, size);
}
