// The driver's shader cache before the first context, over every state the user's
// cache folder can be in: made with the folders above it and named to the driver
// where it can be, the driver's own cache off where it cannot.
#include "platform/gpu/driver_cache.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "(unset)";
}

TEST(DriverCacheTest, TheCacheFolderIsMadeAndNamedOrTheDriversCacheIsOff) {
  testsupport::TempFolder root;
  const std::string r = root.path().string();
  fs::create_directory(root.path() / "home");
  root.Write("file", "x");
  fs::create_directory(root.path() / "closed");
  fs::permissions(root.path() / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  const bool closedHolds = ::geteuid() != 0;  // root writes in any folder
  const struct {
    const char* what;
    std::string home, xdg, mesa;  // empty: unset
    std::string made;             // the folder that must be there afterwards
    std::string xdgAfter;         // (unset) when unset
    bool cacheOff;
  } cases[] = {
      {"a home with no cache folder yet", r + "/home", "", "", r + "/home/.cache",
       r + "/home/.cache", false},
      {"a cache folder whose parents are missing", r + "/home", r + "/x/y/cache", "",
       r + "/x/y/cache", r + "/x/y/cache", false},
      {"a relative cache folder", r + "/home", "relative", "", r + "/home/.cache",
       r + "/home/.cache", false},
      {"the driver's own folder, its parents missing", r + "/home", "", r + "/m/n/driver",
       r + "/m/n/driver", "(unset)", false},
      {"a cache folder below a file", r + "/home", r + "/file/cache", "", "", r + "/file/cache",
       true},
      {"a home that cannot be written", r + "/closed", "", "", "",
       closedHolds ? "(unset)" : r + "/closed/.cache", closedHolds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto set = [](const std::string& value) {
      return value.empty() ? nullptr : value.c_str();
    };
    testsupport::ScopedEnv home("HOME", set(c.home));
    testsupport::ScopedEnv xdg("XDG_CACHE_HOME", set(c.xdg));
    testsupport::ScopedEnv mesa("MESA_SHADER_CACHE_DIR", set(c.mesa));
    testsupport::ScopedEnv glsl("MESA_GLSL_CACHE_DIR", nullptr);
    testsupport::ScopedEnv off("MESA_SHADER_CACHE_DISABLE", nullptr);
    platform::gpu::PrepareDriverShaderCache();
    if (!c.made.empty()) {
      EXPECT_TRUE(fs::is_directory(c.made)) << c.made;
    }
    EXPECT_EQ(Env("XDG_CACHE_HOME"), c.xdgAfter);
    EXPECT_EQ(Env("MESA_SHADER_CACHE_DISABLE"), c.cacheOff ? "true" : "(unset)");
  }
  fs::permissions(root.path() / "closed", fs::perms::owner_all);
}

}  // namespace
