// A game folder with loose 3D files and a small EQX archive written here, and
// resource managers over it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/main_system.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/path_resolver.h"
#include "tests/support/test_support.h"

namespace resourcetest {

struct ArchiveEntry {
  std::string name;  // Shift-JIS, "\" separated
  std::string bytes;
  // The index points at the end of the file: listed, but no read succeeds.
  bool unreadable = false;
};

inline void AppendLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// An archive of stored entries, in the layout the engine reads.
inline std::string MakeArchive(const std::vector<ArchiveEntry>& entries) {
  size_t indexSize = 12;
  for (const ArchiveEntry& e : entries) indexSize += 12 + e.name.size() + 1;
  size_t fileSize = indexSize;
  for (const ArchiveEntry& e : entries) fileSize += e.bytes.size();
  std::string index("EQX\0", 4);
  AppendLittleEndian32(index, 0);
  AppendLittleEndian32(index, static_cast<uint32_t>(entries.size()));
  std::string data;
  for (const ArchiveEntry& e : entries) {
    const size_t offset = e.unreadable ? fileSize : indexSize + data.size();
    AppendLittleEndian32(index, static_cast<uint32_t>(offset));
    AppendLittleEndian32(index, static_cast<uint32_t>(e.bytes.size()));
    AppendLittleEndian32(index, 1);
    index += e.name;
    index.push_back('\0');
    data += e.bytes;
  }
  return index + data;
}

class CFakeDebugMode final : public IDebugMode {
 public:
  explicit CFakeDebugMode(bool on) : on_(on) {}
  bool IsDebugMode() override { return on_; }

 private:
  bool on_;
};

class ResourceTest : public testsupport::GameFolderTest {
 protected:
  void WriteArchive(const std::vector<ArchiveEntry>& entries) {
    game_.Write("Data/3DData.red", MakeArchive(entries));
  }

  // The game folder as the engine names it: Shift-JIS, "\" separated.
  std::string GameFolder() const {
    return platform::PathResolver::ToEngineForm(game_.path().string());
  }

  // A manager over the game folder, Init already run (and checked).
  std::unique_ptr<harroengine::CResourceManager> MakeManager(bool debugMode,
                                                             ISurfaceFactory* factory = nullptr) {
    auto manager = std::make_unique<harroengine::CResourceManager>(
        nullptr, nullptr, factory, debugMode ? &debugOn_ : &debugOff_);
    EXPECT_TRUE(manager->Init(GameFolder()));
    return manager;
  }

  CFakeDebugMode debugOn_{true};
  CFakeDebugMode debugOff_{false};
};

inline std::string AsString(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace resourcetest
