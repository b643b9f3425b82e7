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
#include "platform/files/path_resolver.h"
#include "tests/support/test_support.h"
#include "tools/writers/eqx_writer.h"

namespace resourcetest {

struct ArchiveEntry {
  std::string name;  // Shift-JIS, "\" separated
  std::string bytes;
  // Only for the last entry: the archive ends inside its data, so it stays listed
  // but no read succeeds.
  bool unreadable = false;
};

// Packed entries, as the game's archives hold them.
inline std::string MakeArchive(const std::vector<ArchiveEntry>& entries) {
  std::vector<tools::EqxWriterEntry> written;
  for (const ArchiveEntry& e : entries)
    written.push_back({e.name, std::vector<uint8_t>(e.bytes.begin(), e.bytes.end())});
  std::vector<uint8_t> archive = tools::WriteEQX(written);
  EXPECT_FALSE(archive.empty());
  if (!entries.empty() && entries.back().unreadable) archive.pop_back();
  return std::string(archive.begin(), archive.end());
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

  // A manager over the game folder, Init already run (and checked); it takes over
  // the decoder's reference.
  std::unique_ptr<harroengine::CResourceManager> MakeManager(bool debugMode,
                                                             ISurfaceFactory* factory = nullptr,
                                                             IDecodeCG* decoder = nullptr) {
    auto manager = std::make_unique<harroengine::CResourceManager>(
        nullptr, decoder, factory, debugMode ? &debugOn_ : &debugOff_);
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
