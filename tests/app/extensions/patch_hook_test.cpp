/*
 * Checks that the patch library runs only when it can be loaded from the exact name
 * ZornaRunPatch.so and, with links followed, lies inside the game folder. Each case builds a new
 * folder, calls RunZornaRunPatch with recognisable arguments, and compares the result, the debug
 * log and the record the library fills in. The test patch answers 42, so that exit code stands for
 * a patch that really ran.
 */
#include "app/patch_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// What the test patch library writes through its first argument.
struct PatchCall {
  // The library writes these fields through a bare pointer, so their order and types must match
  // the struct in test_patch.c.
  void* instance = nullptr;
  void* prevInstance = nullptr;
  const char* commandLine = nullptr;
  int showCommand = 0;
};

TEST(PatchHookTest, RunsOnlyALibraryAtTheExactPath) {
  struct Case {
    const char* what;
    const char* source;  // copied as `name`; null: a folder; "" : not a library
    std::string name;
    bool present;
    int exitCode;
    // `name` is a link to `source` where it lies ("out"), or to a copy inside the
    // game folder ("in").
    const char* link = nullptr;
  };
  // present and exitCode are separate answers: a file that cannot be loaded, or a library without
  // RunPatch, counts as present but gives exit code 0.
  const std::vector<Case> cases = {
      {"patch", ZORNA_TEST_PATCH, "ZornaRunPatch.so", true, 42},
      {"no file", nullptr, "", false, 0},
      {"a folder", nullptr, "ZornaRunPatch.so", false, 0},
      {"other case", ZORNA_TEST_PATCH, "zornarunpatch.so", false, 0},
      {"windows name", ZORNA_TEST_PATCH, "ZornaRunPatch.dll", false, 0},
      {"no RunPatch", ZORNA_TEST_PLAIN, "ZornaRunPatch.so", true, 0},
      {"not loadable", "", "ZornaRunPatch.so", true, 0},
      {"link leaving the folder", ZORNA_TEST_PATCH, "ZornaRunPatch.so", false, 0, "out"},
      {"link inside the folder", ZORNA_TEST_PATCH, "ZornaRunPatch.so", true, 42, "in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder game;
    if (c.link != nullptr) {
      fs::path target = c.source;
      if (std::string(c.link) == "in") {
        fs::create_directory(game.path() / "lib");
        target = game.path() / "lib" / "patch.so";
        fs::copy_file(c.source, target);
      }
      fs::create_symlink(target, game.path() / c.name);
    } else if (c.source == nullptr && !c.name.empty()) {
      fs::create_directory(game.path() / c.name);
    } else if (c.source != nullptr && c.source[0] == '\0') {
      game.Write(c.name, "not a library");
    } else if (c.source != nullptr) {
      fs::copy_file(c.source, game.path() / c.name);
    }
    std::vector<std::string> log;
    platform::SetDebugOutputObserver([&](std::string_view line) { log.emplace_back(line); });
    PatchCall call;
    int prev = 0;
    char commandLine[] = "-D=x";
    const trov0::PatchResult result =
        trov0::RunZornaRunPatch(game.path().string(), &call, &prev, commandLine, 5);
    // The observer refers to the local log, so it is removed before the log goes out of scope.
    platform::SetDebugOutputObserver(nullptr);

    EXPECT_EQ(result.present, c.present);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.ran, c.exitCode == 42);
    // The patch's running leaves one line naming its path.
    const std::string path = (game.path() / "ZornaRunPatch.so").string();
    const auto named = std::count_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.find(path) != std::string::npos && line.find("ZornaRunPatch:") == 0;
    });
    EXPECT_EQ(named, c.present ? 1 : 0);
    if (c.exitCode == 42) {
      // The record's own address is passed as the instance, so after a run it holds a pointer to
      // itself.
      EXPECT_EQ(call.instance, &call);
      EXPECT_EQ(call.prevInstance, &prev);
      EXPECT_EQ(call.commandLine, commandLine);
      EXPECT_EQ(call.showCommand, 5);
    } else {
      EXPECT_EQ(call.instance, nullptr);
    }
  }
}

}  // namespace
