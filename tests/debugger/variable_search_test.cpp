// The variable viewer's search over the globals' rows and its stored history.
#include "debugger/variable_search.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/settings_store.h"
#include "tests/debugger/variable_model_builders.h"

namespace {

using dpvariable::CSearchHistory;
using dpvariable::SearchDirection;
using dpvariable::SearchOutcome;

// The match is tried where a character starts, not at every byte. In the bytes 82 61 62 a plain
// substring search would find "ab" at offset 1, which is the second half of a two-byte character.
// The literals are split after \x61 because a hex escape takes as many hex digits as follow, so a
// joined "b" or "a" would become part of the escape.
TEST(VariableSearchTest, NamesMatchAtCharacterStartsOnly) {
  const struct Case {
    std::string name, needle;
    bool found;
  } cases[] = {
      {"xab", "ab", true},
      {"aXb", "ab", false},
      {"Abc", "ab", false},  // case kept
      {"ab", "abc", false},
      {"abc", "abc", true},
      // 0x82 0x61 is one character: its trail byte is no "a".
      {"\x82\x61"
       "b",
       "ab", false},
      {"\x82\x61"
       "ab",
       "ab", true},
      {"x\x83\x41", "\x83\x41", true},
      // A lead byte at the end stands alone.
      {"a\x82", "\x82", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dpvariable::NameContains(c.name, c.needle), c.found) << c.name << " / " << c.needle;
  }
}

// The rows resolve through rows_: row 0 is alphabet, row 1 alpha, row 2 has no global, row 3 beta
// and row 4 gamma. delta is in the table but not listed, so no search over these rows can reach
// it. The expected numbers in the tests are positions in rows_, not global numbers.
class SearchRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    variabletest::SetGlobals(
        vm_, {{10, "alpha"}, {10, "beta"}, {10, "gamma"}, {10, "alphabet"}, {10, "delta"}},
        {0, 0, 0, 0, 0});
  }
  variabletest::CFakeVariableVM vm_;
  // The filter lists globals out of declaration order, and a number past the table
  // (no name) is skipped.
  std::vector<int32_t> rows_ = {3, 0, 9, 1, 2};
};

// The selected row itself is not the first one tried. Downwards from row 0, "alpha" gives row 1
// although alphabet on row 0 holds it too. Upwards from row 0 the walk restarts at row 4, and with
// "alphabet" it comes all the way round to row 0 again.
TEST_F(SearchRowsTest, WalksFromTheSelectionAndWrapsOnlyUpwards) {
  const struct Case {
    int32_t selected;
    const char* needle;
    SearchDirection direction;
    int32_t row;
  } cases[] = {
      {-1, "alpha", SearchDirection::kDown, 0},
      {0, "alpha", SearchDirection::kDown, 1},
      {1, "alpha", SearchDirection::kDown, -1},  // downwards never wraps
      {4, "a", SearchDirection::kDown, -1},      // from the last row
      {3, "amm", SearchDirection::kDown, 4},
      {4, "alpha", SearchDirection::kUp, 1},
      {1, "alpha", SearchDirection::kUp, 0},
      {0, "gamma", SearchDirection::kUp, 4},  // from the first row: the last row
      {-1, "beta", SearchDirection::kUp, 3},  // no selection: the last row up
      {0, "alphabet", SearchDirection::kUp, 0},
      {2, "zeta", SearchDirection::kUp, -1},
      {2, "", SearchDirection::kDown, -1},
      {7, "alpha", SearchDirection::kUp, 1},  // a selection past the rows starts at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dpvariable::FindGlobalRow(vm_, rows_, c.selected, c.needle, c.direction), c.row)
        << c.selected << " " << c.needle << " " << static_cast<int>(c.direction);
  }
  // With no rows, the upward start at the last row has nothing to stand on, and the answer is -1
  // as for a needle that is not found.
  EXPECT_EQ(dpvariable::FindGlobalRow(vm_, {}, -1, "alpha", SearchDirection::kUp), -1);
}

// The two failing searches run first, on one shared selection and history, so the checks after
// them show that neither was touched.
TEST_F(SearchRowsTest, OnlyAFoundNeedleMovesTheSelectionAndEntersTheHistory) {
  CSearchHistory history;
  int32_t selected = 2;
  EXPECT_EQ(dpvariable::RunSearch(vm_, rows_, "", SearchDirection::kDown, selected, history),
            SearchOutcome::kNothingTyped);
  EXPECT_EQ(dpvariable::RunSearch(vm_, rows_, "zeta", SearchDirection::kDown, selected, history),
            SearchOutcome::kNotFound);
  EXPECT_EQ(selected, 2);
  EXPECT_TRUE(history.Entries().empty());
  // beta on row 3 holds "et" as well, but upwards from row 2 the walk passes alpha and stops at
  // alphabet, row 0.
  EXPECT_EQ(dpvariable::RunSearch(vm_, rows_, "et", SearchDirection::kUp, selected, history),
            SearchOutcome::kFound);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(history.Entries(), std::vector<std::string>{"et"});
}

// Remember drops at most one older entry and puts the new text in front. With abcdef above abc,
// "ABC" removes abcdef, the first that begins with it, and leaves abc. The test is one-way: "ab"
// removes abc, while "abc" leaves ab alone.
TEST(SearchHistoryTest, RememberKeepsOneEntryPerTextOnTop) {
  const struct Case {
    std::vector<std::string> searches;
    std::vector<std::string> entries;  // newest first
  } cases[] = {
      {{"abc", "xyz", "abc"}, {"abc", "xyz"}},
      // The first entry beginning with the text goes, case ignored: abc stays twice.
      {{"abc", "abcdef", "ABC"}, {"ABC", "abc"}},
      {{"abc", "ab"}, {"ab"}},
      {{"ab", "abc"}, {"abc", "ab"}},
      // A trail byte 0x41 or 0x61 is no letter: both entries stay.
      {{"\x83\x61", "\x83\x41"}, {"\x83\x41", "\x83\x61"}},
      {{"\x83\x61"
        "a",
        "\x83\x61"
        "A"},
       {"\x83\x61"
        "A"}},
  };
  for (const Case& c : cases) {
    CSearchHistory history;
    for (const std::string& text : c.searches) history.Remember(text);
    EXPECT_EQ(history.Entries(), c.entries) << c.searches.back();
    EXPECT_EQ(history.Newest(), c.entries.front());
  }
}

// The settings file is removed on both sides of each test, so no value from an earlier run is
// loaded and none is left behind.
class SearchHistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(platform::SettingsFilePath()); }
  void TearDown() override { std::filesystem::remove(platform::SettingsFilePath()); }
};

TEST_F(SearchHistoryStoreTest, SeventeenSearchesKeepSixteenAndAllSixteenValuesAreWritten) {
  CSearchHistory history;
  // Counting upwards matters: name10 does not remove name1, since name1 is shorter than the new
  // text. So only the limit of sixteen drops an entry, name0.
  for (int i = 0; i < 17; ++i) history.Remember("name" + std::to_string(i));
  ASSERT_EQ(history.Entries().size(), 16u);
  EXPECT_EQ(history.Entries().front(), "name16");
  EXPECT_EQ(history.Entries().back(), "name1");
  ASSERT_TRUE(history.Save());

  CSearchHistory reread;
  reread.Load();
  EXPECT_EQ(reread.Entries(), history.Entries());

  CSearchHistory shorter;
  shorter.Remember("\x8c\x9f\x8d\xf5");  // a Shift-JIS text, stored as UTF-8
  ASSERT_TRUE(shorter.Save());
  // Saving one entry must also blank the fifteen values after it. Otherwise Search01 to Search15
  // would still hold texts from the first save, and the next load would bring them back.
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Search%02d", i);
    const auto value = platform::ReadSetting(dpvariable::kVariableSettingsKey, name);
    ASSERT_TRUE(value.has_value()) << name;
    EXPECT_EQ(std::get<std::string>(*value), i == 0 ? "\u691c\u7d22" : "") << name;
  }
  reread.Load();
  EXPECT_EQ(reread.Entries(), shorter.Entries());
}

// A gap does not end the list: values 01 to 04 are empty, a number or absent, yet 05 is still read
// and follows directly after 00. Search16 lies past the sixteen values and is left out. Loading
// replaces what the history held, so "stale" goes, and a key without values leaves it empty.
TEST_F(SearchHistoryStoreTest, LoadSkipsEmptyMissingAndNonTextValues) {
  const char* key = dpvariable::kVariableSettingsKey;
  ASSERT_TRUE(platform::WriteSetting(key, "Search00", std::string("first")));
  ASSERT_TRUE(platform::WriteSetting(key, "Search01", std::string("")));
  ASSERT_TRUE(platform::WriteSetting(key, "Search02", uint32_t{7}));
  ASSERT_TRUE(platform::WriteSetting(key, "Search05", std::string("second")));
  ASSERT_TRUE(platform::WriteSetting(key, "Search16", std::string("beyond")));
  CSearchHistory history;
  history.Remember("stale");
  history.Load();
  EXPECT_EQ(history.Entries(), (std::vector<std::string>{"first", "second"}));
  history.Load("HKEY_CURRENT_USER\\Software\\Nothing");
  EXPECT_TRUE(history.Entries().empty());
  EXPECT_EQ(history.Newest(), "");
}

}  // namespace
