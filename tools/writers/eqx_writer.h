// Writer of EQX archives (the 3D data archive) for `zorna-tool eqx pack`, fixtures,
// fuzz seeds and benchmarks: the index, then each entry's data in index order,
// stored as it is or as one ZLB chunk (a zlib stream behind a 16-byte header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct EqxWriterEntry {
  std::string name;  // Shift-JIS, stored as given ("\" between folders)
  std::vector<uint8_t> data;
  bool stored = false;  // kind 1; otherwise a ZLB chunk (kind 0)
};

// A well-formed archive of the entries; of two names with one key the reader keeps
// the later. Empty when deflating fails or the archive would reach 4 GiB.
std::vector<uint8_t> WriteEQX(const std::vector<EqxWriterEntry>& entries, int level = 9);

// One ZLB chunk of `data`, as a packed entry's offset points at it; empty when
// deflating fails.
std::vector<uint8_t> MakeZLBChunk(const std::vector<uint8_t>& data, int level = 9);

}  // namespace tools
