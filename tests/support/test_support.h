// Helpers shared by the test suites.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_box.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file (creating its folders); `relative` uses "/".
  std::filesystem::path Write(const std::string& relative, std::string_view bytes) const;
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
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
