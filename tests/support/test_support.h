// Helpers shared by the test suites.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/message_box.h"
#include "tools/temp_folder.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its contents. One
// that cannot be made throws, failing the test that asked for it.
class TempFolder : public tools::TempFolder {
 public:
  TempFolder();
  // Writes a file (creating its folders); `relative` uses "/".
  std::filesystem::path Write(const std::string& relative, std::string_view bytes) const;
  std::string Read(const std::string& relative) const;
};

// Sets (null: removes) an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The user's cache folder in a fresh temporary folder for the scope, so compiled
// shaders are neither found from nor left to anything else.
class ScopedCacheFolder {
 public:
  ScopedCacheFolder() : env_("XDG_CACHE_HOME", folder_.path().c_str()) {}
  const std::filesystem::path& path() const { return folder_.path(); }
  // Where the shader cache keeps its entries under it.
  std::filesystem::path ShaderFolder() const { return folder_.path() / "zornarun" / "shaders"; }

 private:
  TempFolder folder_;
  ScopedEnv env_;
};

// A test whose process-wide paths point at its own temporary game folder, with a
// clean message-box transcript and no scripted answers left over.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The texts of the message boxes shown since the last call.
  std::vector<std::string> TakeMessages();

  TempFolder game_;
};

// "\x95\x5c"-style bytes from a list of numbers, for Shift-JIS fixtures.
std::string Bytes(std::initializer_list<int> values);

}  // namespace testsupport
