// What the soaks share: the looping sample (its headless copy without "AutoEnd") run
// as a user runs it, headless, on a home of its own with no shader cache, and its
// resident size read from /proc.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/temp_folder.h"
#include "tools/process_look.h"

extern char** environ;

namespace soak {

namespace fs = std::filesystem;

constexpr int64_t kDefaultSeconds = 3;

// ZORNA_SOAK_PROGRAM names another zornarun to soak (an older build, to compare).
inline std::string Program() {
  const char* program = std::getenv("ZORNA_SOAK_PROGRAM");
  return program != nullptr && *program != '\0' ? program : ZORNARUN;
}

// ZORNA_SOAK_SECONDS, or the short run the benchmark stage makes.
inline int64_t Seconds(int64_t fallback = kDefaultSeconds) {
  const char* text = std::getenv("ZORNA_SOAK_SECONDS");
  const int64_t seconds = text != nullptr ? std::atoll(text) : 0;
  return seconds > 0 ? seconds : fallback;
}

inline double ResidentMiB(pid_t pid) {
  return static_cast<double>(tools::ResidentBytes(pid)) / (1 << 20);
}

using tools::CountOf;
using tools::ReadAll;

// The game's folder and home under the temporary folder, gone with the object.
class Folders {
 public:
  explicit Folders(const std::string& name) : root_(name) {
    if (!root_.ok()) return;
    std::error_code ec;
    fs::copy(ZORNA_SAMPLE_GAME, Game(), fs::copy_options::recursive, ec);
    if (!ec) fs::remove(Game() / "AutoEnd", ec);
    for (const char* sub : {"Documents", "data", "config", "cache", "run"}) {
      if (!ec) fs::create_directories(Home() / sub, ec);
    }
    if (!ec) fs::permissions(Home() / "run", fs::perms::owner_all, fs::perm_options::replace, ec);
    ok_ = !ec;
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  bool ok() const { return ok_; }
  fs::path Root() const { return root_.path(); }
  fs::path Game() const { return Root() / "game"; }
  fs::path Home() const { return Root() / "home"; }
  fs::path Transcript() const { return Home() / "transcript"; }

 private:
  benchsupport::TempFolder root_;
  bool ok_ = false;
};

// The caller's environment without its own home, library path and zornarun settings,
// then a headless run on `home` with boxes written to its transcript.
inline std::vector<std::string> Environment(const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZORNA_", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
        entry.rfind("HOME=", 0) == 0 || entry.rfind("LD_LIBRARY_PATH=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  const std::string h = home.string();
  for (const std::string& entry :
       std::vector<std::string>{"ZORNA_HEADLESS=1", "SDL_VIDEODRIVER=offscreen",
                                "SDL_AUDIODRIVER=dummy", "ZORNA_TRANSCRIPT=" + h + "/transcript",
                                "HOME=" + h, "XDG_DOCUMENTS_DIR=" + h + "/Documents",
                                "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                                "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h + "/run"})
    env.push_back(entry);
  return env;
}

}  // namespace soak
