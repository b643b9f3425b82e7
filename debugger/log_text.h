// What the log windows compute from their lines: how text is appended, the bytes a
// log saves as, and, for the log viewer's page, which cells a dragged selection
// covers and the text it copies. Lines are Shift-JIS without line feeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/log_lines.h"
#include "debugger/window_settings.h"

namespace debugger {

// Pages are told of new text at most this often.
inline constexpr uint64_t kLogNoticeMs = 30;

// lines.Append(text).
size_t AppendLogText(LogLines& lines, std::string_view text);

// Every line followed by CR LF, the last one too; nothing for no lines.
std::vector<uint8_t> LogFileImage(const LogLines& lines);

// Saves LogFileImage(lines) to the engine path, replacing the file whole, without
// holding the image: a long log is written in chunks of kLogSaveChunk bytes.
inline constexpr size_t kLogSaveChunk = size_t{1} << 20;
bool SaveLogFile(const LogLines& lines, std::string_view path);

// A drag in grid pixels (from the first cell's corner of the top row shown): the
// anchor where the button went down, the point where it is now. Negative values
// are taken as 0 and huge ones as a bound, so every selection is inside the grid's
// reach.
struct LogSelection {
  int32_t ax = 0, ay = 0, cx = 0, cy = 0;
  bool Empty() const { return ax == cx && ay == cy; }
};
LogSelection ClampSelection(int64_t ax, int64_t ay, int64_t cx, int64_t cy);

// A cell at x..x+w, y..y+h. It counts when the selection's earlier end lies at or
// before 80 % of its width and its later end at or past its right edge; rows
// between the two ends count whole. Equal ends select nothing.
bool IsCellSelected(int32_t x, int32_t w, int32_t y, int32_t h, const LogSelection& selection);

// The rows a page shows: from `first`, `rows` whole rows and the partly shown one
// below them; a cell is font size high, and font size / 2 wide per byte.
struct LogView {
  int32_t first = 0;
  int32_t rows = 1;
  int32_t fontSize = 14;
  int32_t lineGap = 1;
};

// The copied text, Shift-JIS. With a selection: its characters in the rows shown,
// a selected line end as CR LF, and a CR before every LF without one; the whole
// log (every line and CR LF) without a selection or when it covers nothing.
std::string CopyLogText(const LogLines& lines, const LogView& view, const LogSelection& selection);

// A row of the page: its UTF-8 text (control bytes shown as blanks, each a one-cell
// character) and the selected characters as runs with the selection's background.
nlohmann::json LogRow(const std::string& line, int32_t row, const LogView& view,
                      const LogSelection* selection);

// ---- What both log pages share ----

enum LogDialogButton : int32_t { kLogButtonOk = 1, kLogButtonCancel = 2 };
// The save-as chooser's filters, text files first.
nlohmann::json LogFileFilters();
// Window placements are kept within the desktop.
Placement DesktopArea();
Placement ClampToDesktop(const Placement& placement);

}  // namespace debugger
