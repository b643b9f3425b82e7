// The variable viewer's search: a global found by a part of its name among the
// globals view's rows, and the history of searched texts the search box offers,
// kept in the settings store. Texts are Shift-JIS; the store holds them as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program/debug_info.h"

namespace dpvariable {

inline constexpr char kVariableSettingsKey[] =
    "HKEY_CURRENT_USER\\Software\\Rozevuzor\\Trov2IDE\\DPVariable";
inline constexpr int32_t kSearchHistorySize = 16;

// Searched texts, the most recent first.
class CSearchHistory {
 public:
  // The values "Search00".."Search15" of `key`, empty and missing ones skipped;
  // replaces what the history held.
  void Load(std::string_view key = kVariableSettingsKey);
  // Always all sixteen values, an empty text where no entry is.
  bool Save(std::string_view key = kVariableSettingsKey) const;
  // After a search found `needle`: the first entry that begins with it (ASCII case
  // ignored) goes, the needle goes on top, and entries past sixteen are dropped.
  void Remember(std::string_view needle);

  const std::vector<std::string>& Entries() const { return entries_; }
  // The search box's text on opening: the newest entry, or empty.
  std::string_view Newest() const;

 private:
  std::vector<std::string> entries_;
};

// Whether `needle` occurs in `name` starting at a character start (a lead byte
// 0x81-0x9F or 0xE0-0xFF takes its trail byte with it); byte for byte, case kept.
bool NameContains(std::string_view name, std::string_view needle);

enum class SearchDirection { kUp, kDown };

// The row (index into `rows`, each a global number) of the first global whose name
// holds `needle`, walking from the row after (kDown) or before (kUp) `selected`; -1
// when none or for an empty needle. Upwards from the first row, or with no
// selection (-1), starts at the last row; downwards never wraps.
int32_t FindGlobalRow(IVMDebugTvbFile& symbols, std::span<const int32_t> rows, int32_t selected,
                      std::string_view needle, SearchDirection direction);

enum class SearchOutcome {
  kNothingTyped,  // an empty needle: nothing happens
  kFound,         // `selected` moved, the history remembers the needle
  kNotFound,      // the page shows messages::debugger::kSearchEnd; nothing moves
};

// One press of "上検索"/"下検索".
SearchOutcome RunSearch(IVMDebugTvbFile& symbols, std::span<const int32_t> rows,
                        std::string_view needle, SearchDirection direction, int32_t& selected,
                        CSearchHistory& history);

}  // namespace dpvariable
