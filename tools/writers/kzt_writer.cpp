#include "tools/writers/kzt_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/file_image.h"
#include "formats/table/kzt_key.h"

namespace tools {

std::vector<uint8_t> ScrambleKZT(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  for (char c : text) bytes.push_back(kzt::kScramble[static_cast<uint8_t>(c)]);
  return bytes;
}

std::string UnscrambleKZT(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes) text.push_back(static_cast<char>(kzt::kDescramble[b]));
  return text;
}

bool TabTableStatements(std::string_view text, std::string& statements, std::string& reason) {
  std::vector<std::vector<std::string>> rows;
  size_t columns = 0;
  int line = 0;
  for (size_t start = 0; start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row(text.substr(start, end - start));
    start = end + 1;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    const size_t first = row.find_first_not_of(" \t");
    if (first == std::string::npos || row.compare(first, 2, "//") == 0) continue;
    std::vector<std::string> cells;
    for (size_t at = 0; at <= row.size();) {
      size_t tab = row.find('\t', at);
      if (tab == std::string::npos) tab = row.size();
      std::string cell = row.substr(at, tab - at);
      at = tab + 1;
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      char* stop = nullptr;
      errno = 0;
      const long long value = cell.empty() ? 0 : std::strtoll(cell.c_str(), &stop, 10);
      if (cell.empty() || *stop != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX ||
          cell.find('\0') != std::string::npos) {
        reason = "line " + std::to_string(line + 1) + ": '" + cell + "' is not a number";
        return false;
      }
      cells.push_back(std::to_string(value));
    }
    columns = std::max(columns, cells.size());
    rows.push_back(std::move(cells));
  }
  statements = "Version = 1\nNumofLink = " + std::to_string(rows.size()) +
               "\nNumofDWORD = " + std::to_string(columns) + "\nDWORD {\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    statements += std::to_string(i);
    for (const std::string& cell : rows[i]) statements += ", " + cell;
    statements += "\n";
  }
  statements += "}\n";
  return true;
}

bool IsTabTable(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t first = text.find_first_not_of(" \t\r\n", at);
    if (first == std::string::npos) return false;
    if (text.compare(first, 2, "//") != 0)
      return text[first] == '-' || (text[first] >= '0' && text[first] <= '9');
    at = text.find('\n', first);
    if (at == std::string::npos) return false;
  }
  return false;
}

std::vector<uint8_t> WriteKZ2(const Kz2Table& table) {
  fileimage::CFileImageMaker maker;
  maker.WriteCString(table.magic);
  maker.WriteInt32(table.version);
  maker.WriteInt32(table.numofLink);
  maker.WriteInt32(table.numofDWORD);
  maker.WriteInt32(table.numofString);
  maker.WriteInt32(table.namedCount >= 0 ? table.namedCount
                                         : static_cast<int32_t>(table.named.size()));
  for (int32_t value : table.values) maker.WriteInt32(value);
  for (const auto& text : table.strings) maker.WriteCString(text);
  for (const auto& [name, value] : table.named) {
    maker.WriteCString(name);
    maker.WriteInt32(value);
  }
  return maker.failed ? std::vector<uint8_t>{} : std::move(maker.bytes);
}

}  // namespace tools
