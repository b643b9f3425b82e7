#include "debugger/log_text.h"

#include <algorithm>

#include "common/files.h"
#include "debugger/message_texts.h"
#include "platform/sjis.h"
#include "platform/text.h"
#include "platform/window/display_modes.h"

namespace debugger {

namespace {

// Far past any grid a page shows, and far from overflowing a cell's edge.
constexpr int64_t kSelectionBound = 1 << 24;
constexpr char kSelectedBackground[] = "#ffc8c8";

int32_t ClampPoint(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kSelectionBound));
}

size_t Utf8Characters(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Calls cell(line, at, size, x, y, w) for every character of the rows shown and then
// for the line end (size 0), at the pen positions the page draws them.
template <class Cell>
void ForEachShownCell(const LogLines& lines, const LogView& view, Cell cell) {
  const int64_t count = static_cast<int64_t>(lines.size());
  const int64_t first = std::max(view.first, 0);
  const int64_t last = std::min<int64_t>(first + std::max(view.rows, 1), count - 1);
  const int32_t half = view.fontSize / 2;
  for (int64_t i = first; i <= last; ++i) {
    const std::string line = lines[static_cast<size_t>(i)].Text();
    const auto y = static_cast<int32_t>((i - first) * (view.fontSize + view.lineGap));
    int64_t x = 0;
    for (size_t at = 0; at < line.size();) {
      const size_t size = platform::sjis::CharLength(line, at);
      const auto w = static_cast<int32_t>(half * static_cast<int32_t>(size));
      cell(line, at, size, static_cast<int32_t>(std::min(x, kSelectionBound)), y, w);
      x += w;
      at += size;
    }
    cell(line, line.size(), 0, static_cast<int32_t>(std::min(x, kSelectionBound)), y, half);
  }
}

}  // namespace

size_t AppendLogText(LogLines& lines, std::string_view text) {
  return lines.Append(text);
}

std::vector<uint8_t> LogFileImage(const LogLines& lines) {
  size_t size = 0;
  for (const LogLine& line : lines) size += line.size() + 2;
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  for (const LogLine& line : lines) {
    line.ForEachPiece([&bytes](std::string_view piece) {
      const auto* first = reinterpret_cast<const uint8_t*>(piece.data());
      bytes.insert(bytes.end(), first, first + piece.size());
    });
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

bool SaveLogFile(const LogLines& lines, std::string_view path) {
  common::CBinaryFile file;
  if (!file.Create(path)) return false;
  std::string chunk;
  chunk.reserve(kLogSaveChunk);
  bool ok = true;
  const auto put = [&](const char* data, size_t n) {
    while (ok && n > 0) {
      const size_t take = std::min(n, kLogSaveChunk - chunk.size());
      chunk.append(data, take);
      data += take;
      n -= take;
      if (chunk.size() == kLogSaveChunk) {
        ok = file.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
        chunk.clear();
      }
    }
  };
  for (const LogLine& line : lines) {
    line.ForEachPiece([&put](std::string_view piece) { put(piece.data(), piece.size()); });
    put("\r\n", 2);
  }
  if (ok && !chunk.empty()) file.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
  // A failed write makes Close drop the temporary file and keep the old one.
  return file.Close();
}

LogSelection ClampSelection(int64_t ax, int64_t ay, int64_t cx, int64_t cy) {
  return {ClampPoint(ax), ClampPoint(ay), ClampPoint(cx), ClampPoint(cy)};
}

bool IsCellSelected(int32_t x, int32_t w, int32_t y, int32_t h, const LogSelection& s) {
  if (s.Empty()) return false;
  const int64_t right = int64_t{x} + w;
  const int64_t t = x + (int64_t{w} * 8) / 10;  // the 80 % point
  const int64_t bottom = int64_t{y} + h;
  const bool anchorAbove = s.ay<y, anchorBelow = s.ay> bottom;
  const bool currentAbove = s.cy<y, currentBelow = s.cy> bottom;
  const bool anchorOn = !anchorAbove && !anchorBelow;
  const bool currentOn = !currentAbove && !currentBelow;
  return (anchorAbove && currentBelow) || (currentAbove && anchorBelow) ||
         (anchorOn && currentOn && s.ax <= t && s.cx >= right) ||
         (anchorOn && s.ax <= t && currentBelow) ||
         (anchorOn && currentOn && s.ax >= right && s.cx <= t) ||
         (anchorOn && s.ax >= right && currentAbove) ||
         (anchorAbove && currentOn && s.cx >= right) || (anchorBelow && currentOn && s.cx <= t);
}

std::string CopyLogText(const LogLines& lines, const LogView& view, const LogSelection& selection) {
  std::string picked;
  if (!selection.Empty()) {
    ForEachShownCell(
        lines, view,
        [&](const std::string& line, size_t at, size_t size, int32_t x, int32_t y, int32_t w) {
          if (!IsCellSelected(x, w, y, view.fontSize, selection)) return;
          if (size == 0) {
            picked += "\r\n";
          } else {
            picked.append(line, at, size);
          }
        });
  }
  if (picked.empty()) {
    const std::vector<uint8_t> whole = LogFileImage(lines);
    return std::string(whole.begin(), whole.end());
  }
  std::string text;
  text.reserve(picked.size());
  for (size_t i = 0; i < picked.size(); ++i) {
    // A two-byte character's second byte may be 0x0A: walk by characters.
    const size_t size = platform::sjis::CharLength(picked, i);
    if (size == 1 && picked[i] == '\n' && (i == 0 || picked[i - 1] != '\r')) text += '\r';
    text.append(picked, i, size);
    i += size - 1;
  }
  return text;
}

nlohmann::json LogRow(const std::string& line, int32_t row, const LogView& view,
                      const LogSelection* selection) {
  const bool selecting = selection != nullptr && !selection->Empty();
  std::string text;
  nlohmann::json runs = nlohmann::json::array();
  size_t runLength = 0;
  bool runSelected = false;
  const auto flush = [&] {
    if (runLength == 0) return;
    runs.push_back(runSelected ? nlohmann::json{{"n", runLength}, {"bg", kSelectedBackground}}
                               : nlohmann::json{{"n", runLength}});
    runLength = 0;
  };
  const auto add = [&](size_t characters, bool selected) {
    if (selected != runSelected) flush();
    runSelected = selected;
    runLength += characters;
  };
  const int32_t y = row * (view.fontSize + view.lineGap);
  const int32_t half = view.fontSize / 2;
  int64_t x = 0;
  for (size_t at = 0; at < line.size();) {
    const size_t size = platform::sjis::CharLength(line, at);
    const auto c = static_cast<unsigned char>(line[at]);
    // Tabs and other control bytes take one cell, as a blank.
    const std::string shown =
        size == 1 && (c < 0x20 || c == 0x7F)
            ? std::string(" ")
            : platform::SjisToUtf8Lossy(std::string_view(line).substr(at, size));
    const auto w = static_cast<int32_t>(half * static_cast<int32_t>(size));
    const bool selected =
        selecting && IsCellSelected(static_cast<int32_t>(std::min(x, kSelectionBound)), w, y,
                                    view.fontSize, *selection);
    text += shown;
    add(Utf8Characters(shown), selected);
    x += w;
    at += size;
  }
  // A selected line end shows as a selected blank.
  if (selecting && IsCellSelected(static_cast<int32_t>(std::min(x, kSelectionBound)), half, y,
                                  view.fontSize, *selection)) {
    text += ' ';
    add(1, true);
  }
  if (!selecting) return text;
  flush();
  return {{"text", text}, {"runs", runs}};
}

nlohmann::json LogFileFilters() {
  namespace msg = messages::debugger;
  return nlohmann::json::array(
      {{{"text", platform::SjisToUtf8Lossy(msg::kLogFilterText)}, {"pattern", "*.txt"}},
       {{"text", platform::SjisToUtf8Lossy(msg::kLogFilterAll)}, {"pattern", "*.*"}}});
}

Placement DesktopArea() {
  const platform::DisplayMode mode = platform::CreateDisplayModes(nullptr)->GetDesktopMode();
  return {0, 0, mode.width, mode.height};
}

Placement ClampToDesktop(const Placement& placement) {
  return ClampPlacement(placement, DesktopArea());
}

}  // namespace debugger
