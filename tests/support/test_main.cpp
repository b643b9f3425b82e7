// The entry point of every test program. Tests run headless and neither touch nor
// count on the user's folders: the documents, data, settings and cache folders point
// into a folder of the tests' own under the temporary folder, made here, and each test
// process has its own runtime folder, so single-instance locks of tests running side
// by side never meet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Makes `folder` with every folder above it; false, with a line that says which and
// why, when it cannot be made.
bool Made(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && fs::is_directory(folder, ec)) return true;
  std::fprintf(stderr, "the tests' folder %s cannot be made: %s\n", folder.c_str(),
               ec ? ec.message().c_str() : "something else has its name");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // TMPDIR may name a folder not made yet, or one relative to the folder the program
  // starts in: the tests and the programs they start read it as the same folder.
  const char* tmp = std::getenv("TMPDIR");
  std::error_code ec;
  const fs::path temp = fs::absolute(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", ec);
  if (tmp != nullptr && *tmp != '\0') ::setenv("TMPDIR", temp.c_str(), 1);
  const fs::path home = temp / ("zorna-test-home-" + std::to_string(::getuid()));
  ::setenv("ZORNA_HEADLESS", "1", 0);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Mesa's software rasteriser draws on the calling thread: its worker threads,
  // exiting while LeakSanitizer stops the world at the end, crash the leak check.
  ::setenv("LP_NUM_THREADS", "0", 0);
  // Each test process gets folders of its own: tests running side by side write the
  // same games' settings and saves.
  const fs::path runtime = home / ("run-" + std::to_string(::getpid()));
  ::setenv("XDG_DOCUMENTS_DIR", (runtime / "Documents").c_str(), 0);
  ::setenv("XDG_DATA_HOME", (runtime / "data").c_str(), 0);
  ::setenv("XDG_CONFIG_HOME", (runtime / "config").c_str(), 0);
  // Compiled shaders are cached per test process, so a test that counts compiles
  // never meets another's entries. Mesa's own cache is shared by the tests and stays
  // warm from run to run, in the tests' folder; Mesa makes only the last folder of
  // the path it is given, and says on stderr when it cannot cache there.
  if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr)
    ::setenv("MESA_SHADER_CACHE_DIR", (home / "mesa_shader_cache").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (runtime / "cache").c_str(), 1);
  if (!Made(std::getenv("MESA_SHADER_CACHE_DIR")) || !Made(runtime)) return 1;
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  fs::remove_all(runtime, ec);
  return result;
}
