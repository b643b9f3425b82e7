#include "common/path.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files/path_resolver.h"
#include "tests/support/test_support.h"

namespace path_test {
namespace {

using testsupport::Bytes;

// "表": its trail byte is "\".
const std::string kHyo = Bytes({0x95, 0x5C});

struct Case {
  const char* what;
  std::string (*op)(std::string_view);
  std::string input;
  std::string expected;
};

TEST(PathTest, StringOperations) {
  const Case cases[] = {
      {"dir part keeps a 0x5C trail byte", common::GetDirectoryPart, "dir\\" + kHyo, "dir\\"},
      {"dir part", common::GetDirectoryPart, "a\\b\\c.txt", "a\\b\\"},
      {"dir part without separator", common::GetDirectoryPart, kHyo, ""},
      {"dir of", common::GetDirectoryOf, "a\\b\\c", "a\\b"},
      {"dir of without separator", common::GetDirectoryOf, "abc", ""},
      {"file name", common::GetFileNamePart, "dir\\" + kHyo, kHyo},
      {"file name without separator", common::GetFileNamePart, "abc", "abc"},
      {"extension lowered", common::GetExtensionLower, "A.TXT", "txt"},
      {"no extension", common::GetExtensionLower, "README", ""},
      {"last dot, even in a folder", common::GetExtensionLower, "a.B\\file", "b\\file"},
      {"remove extension", common::RemoveExtension, "a.b.c", "a.b"},
      {"remove missing extension", common::RemoveExtension, "abc", "abc"},
      {"first element", common::GetFirstPathElement, kHyo + "\\x", kHyo},
      {"first element without separator", common::GetFirstPathElement, "abc", ""},
      {"remove first element", common::RemoveFirstPathElement, "a\\b\\c", "b\\c"},
      {"remove first element without separator", common::RemoveFirstPathElement, "abc", "abc"},
      {"add to empty", common::AddTrailingBackslash, "", "\\"},
      {"add when present", common::AddTrailingBackslash, "a\\", "a\\"},
      {"add after a 0x5C trail byte", common::AddTrailingBackslash, kHyo, kHyo + "\\"},
      {"remove", common::RemoveTrailingBackslash, "a\\", "a"},
      {"remove keeps a 0x5C trail byte", common::RemoveTrailingBackslash, kHyo, kHyo},
      {"lower keeps trail bytes", common::ToLowerSJIS, "AB" + Bytes({0x82, 0x41}) + "Z",
       "ab" + Bytes({0x82, 0x41}) + "z"},
      {"lower with a lone lead byte", common::ToLowerSJIS, "A" + Bytes({0x82}),
       "a" + Bytes({0x82})},
      {"shown host path", common::ShownPath, "\\home\\p\\SaveData\\a.sav",
       "/home/p/SaveData/a.sav"},
      {"shown keeps a 0x5C trail byte", common::ShownPath, "\\" + kHyo + "\\" + kHyo,
       "/" + kHyo + "/" + kHyo},
      {"shown relative name", common::ShownPath, "SaveData\\x", "SaveData/x"},
      {"shown with a lone lead byte last", common::ShownPath, "a\\" + Bytes({0x95}),
       "a/" + Bytes({0x95})},
      {"shown empty", common::ShownPath, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(c.input), c.expected) << c.what;

  EXPECT_EQ(common::ChangeExtension("save.dat", ".bak"), "save.bak");
  EXPECT_EQ(common::FindLastBackslash(""), -1);
  EXPECT_EQ(common::FindLastBackslash("a\\b"), 1);
  EXPECT_EQ(common::FindLastBackslash(kHyo), -1);
}

TEST(PathTest, InPlaceSeparators) {
  const struct {
    void (*op)(std::string&);
    std::string input;
    std::string expected;
  } cases[] = {
      {common::EnsureTrailingBackslash, "", ""},
      {common::EnsureTrailingBackslash, "a", "a\\"},
      {common::EnsureTrailingBackslash, kHyo, kHyo + "\\"},
      {common::TrimTrailingBackslash, "C:\\", "C:\\"},
      {common::TrimTrailingBackslash, "z:\\", "z:\\"},
      {common::TrimTrailingBackslash, "1:\\", "1:"},
      {common::TrimTrailingBackslash, "C:\\a\\", "C:\\a"},
      {common::TrimTrailingBackslash, kHyo, kHyo},
  };
  for (const auto& c : cases) {
    std::string s = c.input;
    c.op(s);
    EXPECT_EQ(s, c.expected) << c.input;
  }
}

class KnownFolderTest : public testsupport::GameFolderTest {};

TEST_F(KnownFolderTest, UserFoldersAreCreatedOrFallBackToTheGameFolder) {
  const std::string gameFolder =
      platform::PathResolver::ToEngineForm(platform::Paths().BaseFolder());
  const auto blocker = game_.Write("blocker", "x");
  const struct {
    const char* variable;
    std::string (*op)();
  } cases[] = {{"XDG_DOCUMENTS_DIR", common::GetMyDocumentsPath},
               {"XDG_DATA_HOME", common::GetAppDataPath}};
  for (const auto& c : cases) {
    const char* saved = std::getenv(c.variable);
    const std::string savedValue = saved ? saved : "";

    const auto missing = game_.path() / c.variable / "deep";
    setenv(c.variable, missing.c_str(), 1);
    EXPECT_EQ(c.op(), platform::PathResolver::ToEngineForm(missing.string())) << c.variable;
    EXPECT_TRUE(std::filesystem::is_directory(missing)) << c.variable;

    setenv(c.variable, (blocker / "sub").c_str(), 1);
    EXPECT_EQ(c.op(), gameFolder) << c.variable;

    if (saved) {
      setenv(c.variable, savedValue.c_str(), 1);
    } else {
      unsetenv(c.variable);
    }
  }
}

TEST(PathTest, ModulePathIsTheExecutableInEngineForm) {
  const std::string path = common::GetModuleFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '\\');
  EXPECT_EQ(common::GetFileNamePart(path), "common_tests");
}

}  // namespace
}  // namespace path_test
