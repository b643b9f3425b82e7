// zorna-tool savedump FILE: a VM save file decoded. A "GD" file is inflated
// first; the image is then read as a global save or a resume save
// (tools/writers/savedump.h).
#include <cstdio>
#include <string>
#include <vector>

#include "common/compression.h"
#include "platform/files/host_files.h"
#include "tools/tool.h"
#include "tools/writers/savedump.h"

namespace tools {

namespace {

constexpr size_t kGDHeader = 8;

// Inflates a "GD" file; false (with a message naming `path`) when it does not decode.
bool Inflate(const std::string& path, const std::vector<uint8_t>& file,
             std::vector<uint8_t>& image) {
  const uint32_t length = static_cast<uint32_t>(file[4]) | static_cast<uint32_t>(file[5]) << 8 |
                          static_cast<uint32_t>(file[6]) << 16 |
                          static_cast<uint32_t>(file[7]) << 24;
  std::printf("GD file: format %u.%u, image %u bytes, stream %zu bytes\n", file[2], file[3], length,
              file.size() - kGDHeader);
  if (length > 0x7FFFFFFF || !selk::InflateCanReach(file.size() - kGDHeader, length)) {
    Failure("savedump", path, "stored length " + std::to_string(length) + " is impossible");
    return false;
  }
  const bool ok = selk::Inflate({file.data() + kGDHeader, file.size() - kGDHeader}, length,
                                selk::InflateLimit::kExact, image);
  if (!ok) Failure("savedump", path, "the zlib stream does not decode");
  return ok;
}

}  // namespace

int SaveDump(int argc, char** argv) {
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0') return BadArgument("savedump", argv[1]);
  if (argc != 2) return UsageError("savedump");
  const std::string path = argv[1];
  std::vector<uint8_t> file;
  if (!platform::ReadHostFile(path, file)) return ReadFailure("savedump", path);
  std::vector<uint8_t> image;
  if (file.size() >= kGDHeader && file[0] == 'G' && file[1] == 'D') {
    if (!Inflate(path, file, image)) return kFailureExitCode;
  } else {
    // The memory device's images, copied out, have no "GD" wrapping.
    image = std::move(file);
  }
  if (image.empty()) return Failure("savedump", path, "empty image");
  std::string damage;
  if (DumpGlobalSave(image.data(), image.size(), stdout, &damage) ||
      DumpResumeSave(image.data(), image.size(), stdout, &damage))
    return damage.empty() ? 0 : Failure("savedump", path, damage);
  return Failure("savedump", path, "neither a global nor a resume save");
}

}  // namespace tools
