// A shader cache entry's key read from its file as the tests see it from outside: 24
// bytes of header, the key's size at byte 8, then the key, whose parts are each a
// 64-bit length and its bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// The key of the entry file `entry`.
inline std::string ShaderCacheEntryKey(const std::filesystem::path& entry) {
  std::ifstream in(entry, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  uint32_t keySize = 0;
  std::memcpy(&keySize, bytes.data() + 8, 4);
  return bytes.substr(24, keySize);
}

// The parts of `key`; a part cut short by the key's end keeps what is there.
inline std::vector<std::string> ShaderCacheKeyParts(const std::string& key) {
  std::vector<std::string> parts;
  for (size_t at = 0; at + 8 <= key.size();) {
    uint64_t length = 0;
    std::memcpy(&length, key.data() + at, 8);
    parts.push_back(key.substr(at + 8, length));
    at += 8 + length;
  }
  return parts;
}

}  // namespace testsupport
