// A game folder for the ex tool tests, holding definition texts in the game's
// Shift-JIS.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text.h"
#include "tests/support/test_support.h"

namespace tooltest {

class DefinitionTextFolderTest : public testsupport::GameFolderTest {
 protected:
  // Writes a UTF-8 text as Shift-JIS; answers the host path.
  std::string WriteText(const std::string& relative, std::string_view utf8) {
    std::string sjis;
    EXPECT_TRUE(platform::Utf8ToSjis(utf8, sjis)) << utf8;
    return game_.Write(relative, sjis).string();
  }
  std::string Folder(const std::string& relative) { return (game_.path() / relative).string(); }
};

}  // namespace tooltest
