// Runs one fuzz target's entry point once over every file of the given folders:
// zorna_fuzz_replay TARGET FOLDER...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_registry.h"

// Looks the target up by name and feeds it each file in this one process, so a target's statics
// carry over between inputs and an abort ends the replay.
int main(int argc, char** argv) {
  const fuzzreg::Entry target = argc > 1 ? fuzzreg::Find(argv[1]) : nullptr;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: zorna_fuzz_replay TARGET FOLDER...; the targets:\n");
    fuzzreg::List(stderr);
    return 2;
  }
  int files = 0;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      // An empty file still counts as an input, with size 0 and a data pointer that may be null.
      target(bytes.data(), bytes.size());
      ++files;
    }
    // A folder that fails to open yields no entries, so only ec tells it from an empty one.
    if (ec) {
      std::fprintf(stderr, "cannot read corpus %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("replayed %d inputs\n", files);
  // Replaying nothing fails, as when no folder is given.
  return files > 0 ? 0 : 1;
}
