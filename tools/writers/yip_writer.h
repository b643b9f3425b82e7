// Writer of YIP-wrapped files for fixtures: the 16-byte header, then the payload
// with its first 64 bytes scrambled by the shared table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tools {

struct YipOptions {
  int32_t version = 1;
  int32_t check = 1234;
  std::optional<int32_t> totalSize;  // written instead of the true size when set
  bool scramble = true;
};

std::vector<uint8_t> WriteYIP(const std::vector<uint8_t>& payload, const YipOptions& options = {});

}  // namespace tools
