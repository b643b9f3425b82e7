/*
 * Checks a registry-like store of keys holding numbers and strings, and its text form. The first
 * tests work in memory, passing values through Set, Parse, Get and Text. The last two go through
 * ReadSetting and WriteSetting, then load the file into a separate store to see what really
 * reached the disk. Those two share one settings file, so each deletes it when done.
 */
#include "platform/files/settings_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::CSettingsStore;
using platform::SettingValue;

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\Rozevuzor";

TEST(SettingsStore, KeyPathsAndNamesIgnoreCaseAndKeepTheFirstSpelling) {
  CSettingsStore store;
  store.Set(kKey, "FontSize", 12u);
  // Same key and value name in other case, so this replaces 12 with 14 (0x0e) and adds no second
  // entry.
  store.Set("hkey_current_user\\software\\zorna\\RozevUzor", "fontsize", 14u);
  store.Set("HKEY_CURRENT_USER\\Software\\Zorna\\RozevUzor", "Face", std::string("IPA"));
  ASSERT_EQ(store.Keys().size(), 1u);
  EXPECT_EQ(store.Keys()[0].path, kKey);
  EXPECT_EQ(store.Get("HKEY_CURRENT_USER\\SOFTWARE\\ZORNA\\ROZEVUZOR", "FONTSIZE"),
            std::optional<SettingValue>(14u));
  EXPECT_EQ(store.Text(),
            "[HKEY_CURRENT_USER\\Software\\Zorna\\Rozevuzor]\n"
            "\"FontSize\"=dword:0000000e\n"
            "\"Face\"=\"IPA\"\n");
  // Only ASCII letters fold: other characters stay distinct.
  EXPECT_FALSE(store.Get(std::string(kKey) + "\xc3\xa9", "FontSize"));
}

TEST(SettingsStore, TextRoundTripsEveryValue) {
  CSettingsStore store;
  store.Set(kKey, "Zero", 0u);
  store.Set(kKey, "Max", 0xFFFFFFFFu);
  // Quotes, backslashes and a line break all have a meaning in the text form, so they only survive
  // if Text escapes them and Parse undoes it.
  store.Set(kKey, "Quoted", std::string("a \"b\" \\c\\ d\nnext ＭＳ ゴシック"));
  store.Set(kKey, "Empty", std::string());
  store.Set("HKEY_CURRENT_USER\\Software\\Other", "Name", 7u);
  CSettingsStore again;
  again.Parse(store.Text());
  EXPECT_EQ(again.Text(), store.Text());
  EXPECT_EQ(again.Get(kKey, "Quoted"),
            std::optional<SettingValue>(std::string("a \"b\" \\c\\ d\nnext ＭＳ ゴシック")));
  EXPECT_EQ(again.Get(kKey, "Max"), std::optional<SettingValue>(0xFFFFFFFFu));
}

TEST(SettingsStore, BadLinesAreSkippedAndTheRestKept) {
  const char* bad[] = {
      "Windows Registry Editor Version 5.00",
      "\"Name\"=dword:",
      "\"Name\"=dword:123456789",
      "\"Name\"=dword:0000000g",
      "\"Name\"=hex:01,02",
      "\"Name\"=\"unclosed",
      "\"Name\"=\"bad \\q escape\"",
      "\"Name\"=\"text\" trailing",
      "\"\"=dword:00000001",
      "Name=dword:00000001",
      "\"Name\" = dword:00000001",
      "\"Bad\xff\"=dword:00000001",
      "\"Name\"=\"\xed\xa0\x80\"",  // a surrogate
  };
  for (const char* line : bad) {
    CSettingsStore store;
    // The bad line stands both before any key and inside one. The good line after it uses CRLF and
    // an upper-case digit, and is written back with LF and "0000000c".
    store.Parse(std::string(line) + "\n[" + kKey + "]\n" + line +
                "\r\n\"Good\"=dword:0000000C\r\n");
    EXPECT_EQ(store.Text(), std::string("[") + kKey + "]\n\"Good\"=dword:0000000c\n") << line;
  }
  // A bad key line drops its values instead of giving them to the key before.
  CSettingsStore store;
  // Only "A" follows a valid key line. Its single digit is accepted and written back padded to
  // eight.
  store.Parse(std::string("\"NoKeyYet\"=dword:1\n[") + kKey +
              "]\n\"A\"=dword:1\n[]\n\"B\"=dword:2\n[unclosed\n\"C\"=dword:3\n");
  EXPECT_EQ(store.Text(), std::string("[") + kKey + "]\n\"A\"=dword:00000001\n");
}

TEST(SettingsStore, GarbageFileGivesDefaults) {
  const std::string path = platform::SettingsFilePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string garbage;
  // 251 is prime, so the bytes run through all values from 0 to 250 (0, 138, 25 and so on),
  // including NUL and line breaks, and are the same in each run.
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 251);
  {
    // The inner scope closes the stream, so the garbage is on disk before the read below.
    std::ofstream out(path, std::ios::binary);
    out << garbage;
  }
  EXPECT_FALSE(platform::ReadSetting(kKey, "FontSize"));
  // Writing over it keeps only what was written.
  ASSERT_TRUE(platform::WriteSetting(kKey, "FontSize", 9u));
  CSettingsStore store;
  ASSERT_TRUE(store.Load(path));
  EXPECT_EQ(store.Text(), std::string("[") + kKey + "]\n\"FontSize\"=dword:00000009\n");
  std::filesystem::remove(path);
}

TEST(SettingsStore, ValuesOutliveTheRunInTheConfigurationFolder) {
  const std::string path = platform::SettingsFilePath();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Fatal, because a std::string must not be built from a null pointer.
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(path, std::string(config) + "/zornarun/registry.txt");
  // Deletes the whole folder that XDG_CONFIG_HOME names, so the variable must point to a throwaway
  // one. The first write then has to create the folder again.
  std::filesystem::remove_all(config);
  EXPECT_FALSE(platform::ReadSetting(kKey, "Width"));
  ASSERT_TRUE(platform::WriteSetting(kKey, "Width", 640u));
  // The key differs in case and the file already holds "Width", so this write has to merge into
  // the existing key and keep that value.
  ASSERT_TRUE(platform::WriteSetting("HKEY_CURRENT_USER\\Software\\Zorna\\ROZEVUZOR", "Face",
                                     std::string("IPAGothic")));
  // What a later run reads: the file alone.
  CSettingsStore later;
  ASSERT_TRUE(later.Load(path));
  EXPECT_EQ(later.Get(kKey, "width"), std::optional<SettingValue>(640u));
  EXPECT_EQ(later.Get(kKey, "FACE"), std::optional<SettingValue>(std::string("IPAGothic")));
  EXPECT_EQ(later.Keys().size(), 1u);
  std::filesystem::remove_all(config);
}

}  // namespace
