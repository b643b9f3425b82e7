// The entry point of every test program. Tests run headless and never touch the
// user's folders: the documents, data, settings and cache folders point into the
// temporary folder, and each test process has its own runtime folder, so
// single-instance locks of tests running side by side never meet.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string home = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/zorna-test-home-" + std::to_string(::getuid());
  ::setenv("ZORNA_HEADLESS", "1", 0);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Mesa's software rasteriser draws on the calling thread: its worker threads,
  // exiting while LeakSanitizer stops the world at the end, crash the leak check.
  ::setenv("LP_NUM_THREADS", "0", 0);
  // Each test process gets folders of its own: tests running side by side write the
  // same games' settings and saves.
  const std::string runtime = home + "/run-" + std::to_string(::getpid());
  ::setenv("XDG_DOCUMENTS_DIR", (runtime + "/Documents").c_str(), 0);
  ::setenv("XDG_DATA_HOME", (runtime + "/data").c_str(), 0);
  ::setenv("XDG_CONFIG_HOME", (runtime + "/config").c_str(), 0);
  // Compiled shaders are cached per test process, so a test that counts compiles
  // never meets another's entries; Mesa's own cache stays where it was, warm.
  if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* user = std::getenv("HOME");
    const std::string mesa =
        cache != nullptr && cache[0] == '/'
            ? std::string(cache)
            : std::string(user != nullptr && user[0] == '/' ? user : home.c_str()) + "/.cache";
    ::setenv("MESA_SHADER_CACHE_DIR", (mesa + "/mesa_shader_cache").c_str(), 1);
  }
  ::setenv("XDG_CACHE_HOME", (runtime + "/cache").c_str(), 1);
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(runtime, ec);
  return result;
}
