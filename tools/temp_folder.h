// Folders of a test's or a benchmark's own in the temporary folder. A fixed name there,
// or one from the pid or a random number, can meet a folder another account or run made
// first (one this account cannot write in); mkdtemp only ever answers a folder it made
// itself.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tools {

// zorna-<tag>-XXXXXX under TMPDIR (or /tmp), removed with the object. When it cannot be
// made, one line on stderr says why and ok() is false.
class TempFolder {
 public:
  explicit TempFolder(std::string_view tag) {
    const std::string name = "zorna-" + std::string(tag) + "-XXXXXX";
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
      const char* tmpdir = std::getenv("TMPDIR");
      std::fprintf(stderr, "no temporary folder for %s (TMPDIR=%s): %s\n", name.c_str(),
                   tmpdir != nullptr ? tmpdir : "", ec.message().c_str());
      return;
    }
    const std::string pattern = (base / name).string();
    // mkdtemp fills in the X's even when it fails: the message names the pattern.
    std::string made = pattern;
    if (::mkdtemp(made.data()) == nullptr) {
      const int error = errno;
      std::fprintf(stderr, "cannot make the temporary folder %s: %s\n", pattern.c_str(),
                   std::strerror(error));
      return;
    }
    path_ = made;
  }
  ~TempFolder() {
    std::error_code ec;
    if (ok()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tools
