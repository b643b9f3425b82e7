// The entry point of every test program. Tests run headless and never touch the
// user's folders: the documents and data folders point into the temporary folder.
#include <cstdlib>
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
  ::setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 0);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
