/*
 * Finds globals by part of their name and keeps a list of past searches, newest first. RunSearch
 * ties the two together: it looks for a row from the current selection and, only on a match,
 * records the text and moves the selection. Names and entries are held in Shift-JIS, so
 * comparisons go by whole characters, while the settings store gets UTF-8. Load and Save convert
 * between the two.
 */
#include "debugger/variable_search.h"

#include <cstdio>
#include <optional>
#include <variant>

#include "platform/ascii_case.h"
#include "platform/files/settings_store.h"
#include "platform/sjis.h"
#include "platform/text.h"

namespace dpvariable {

namespace {

// Load and Save must agree on these names; index 3 gives "Search03".
std::string HistoryValueName(int32_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "Search%02d", index);
  return name;
}

// The search box's own prefix search: single-byte letters match either case; a
// two-byte character (whose trail byte may look like a letter) matches exactly.
bool BeginsWithFolded(std::string_view entry, std::string_view prefix) {
  if (entry.size() < prefix.size()) return false;
  for (size_t at = 0; at < prefix.size();) {
    const size_t length = platform::sjis::CharLength(prefix, at);
    if (length == 2) {
      if (entry.compare(at, 2, prefix.substr(at, 2)) != 0) return false;
    } else if (platform::FoldAscii(entry[at]) != platform::FoldAscii(prefix[at])) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

// Missing, empty and non-text values are skipped, so the list closes up: if only values 0 and 2
// hold text, they become entries 0 and 1.
void CSearchHistory::Load(std::string_view key) {
  entries_.clear();
  for (int32_t i = 0; i < kSearchHistorySize; ++i) {
    const std::optional<platform::SettingValue> value =
        platform::ReadSetting(key, HistoryValueName(i));
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (text == nullptr || text->empty()) continue;
    entries_.push_back(platform::Utf8ToSjisLossy(*text));
  }
}

// Writes every position, with empty text past the last entry, so that older values do not come
// back; Load skips the empty ones.
bool CSearchHistory::Save(std::string_view key) const {
  bool saved = true;
  for (int32_t i = 0; i < kSearchHistorySize; ++i) {
    const std::string text =
        static_cast<size_t>(i) < entries_.size() ? platform::SjisToUtf8Lossy(entries_[i]) : "";
    // WriteSetting stands before the && so that one failed write does not keep the rest from being
    // tried.
    saved = platform::WriteSetting(key, HistoryValueName(i), text) && saved;
  }
  return saved;
}

void CSearchHistory::Remember(std::string_view needle) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Drops the newest entry that begins with the needle, not just an equal one. With {"player",
    // "enemy"}, remembering "PL" gives {"PL", "enemy"}. An empty needle would match the first
    // entry; RunSearch turns it away beforehand.
    if (BeginsWithFolded(*it, needle)) {
      entries_.erase(it);
      break;
    }
  }
  entries_.insert(entries_.begin(), std::string(needle));
  if (entries_.size() > static_cast<size_t>(kSearchHistorySize))
    entries_.resize(kSearchHistorySize);
}

// The view points into the list, so it holds only until the entries change.
std::string_view CSearchHistory::Newest() const {
  return entries_.empty() ? std::string_view() : std::string_view(entries_.front());
}

bool NameContains(std::string_view name, std::string_view needle) {
  if (needle.empty()) return true;
  // Advancing by whole characters keeps a match from starting on the second byte of a two-byte
  // character. Unlike the history's prefix test, case matters here.
  for (size_t at = 0; at < name.size(); at += platform::sjis::CharLength(name, at)) {
    if (name.size() - at < needle.size()) return false;
    if (name.compare(at, needle.size(), needle) == 0) return true;
  }
  return false;
}

int32_t FindGlobalRow(IVMDebugTvbFile& symbols, std::span<const int32_t> rows, int32_t selected,
                      std::string_view needle, SearchDirection direction) {
  if (needle.empty() || rows.empty()) return -1;
  const int32_t count = static_cast<int32_t>(rows.size());
  const auto matches = [&](int32_t row) {
    const char* name = symbols.GetGlobalName(rows[row]);
    return name != nullptr && NameContains(name, needle);
  };
  if (direction == SearchDirection::kUp) {
    int32_t row = selected - 1;
    // Going up from row 0, or with nothing selected, starts at the last row.
    if (row < 0 || row >= count) row = count - 1;
    for (; row >= 0; --row) {
      if (matches(row)) return row;
    }
    return -1;
  }
  // Going down starts after the selection, or at row 0 without one, and ends at the last row
  // without wrapping: with 5 rows and row 4 selected the result is -1.
  for (int32_t row = selected < 0 ? 0 : selected + 1; row < count; ++row) {
    if (matches(row)) return row;
  }
  return -1;
}

SearchOutcome RunSearch(IVMDebugTvbFile& symbols, std::span<const int32_t> rows,
                        std::string_view needle, SearchDirection direction, int32_t& selected,
                        CSearchHistory& history) {
  if (needle.empty()) return SearchOutcome::kNothingTyped;
  const int32_t row = FindGlobalRow(symbols, rows, selected, needle, direction);
  // Returning here leaves both the selection and the history as they were.
  if (row < 0) return SearchOutcome::kNotFound;
  history.Remember(needle);
  selected = row;
  return SearchOutcome::kFound;
}

}  // namespace dpvariable
