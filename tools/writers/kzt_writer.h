// Writers of KZT tables for fixtures and for zorna-tool: the text form (scrambled
// with the runtime's own byte permutation) and the binary "KZ2" form. They write
// whatever they are given, so a test can also make files the loaders must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// Plain Shift-JIS statement text -> the bytes of a KZT text file, and back.
std::vector<uint8_t> ScrambleKZT(std::string_view text);
std::string UnscrambleKZT(const std::vector<uint8_t>& bytes);

// A tab-separated table (each line that is not blank or a // comment one link, its
// numbers separated by tabs) as the text form's statements: Version 1, NumofDWORD
// the widest line. False with the reason (the line) when a cell is no int32.
bool TabTableStatements(std::string_view text, std::string& statements, std::string& reason);
// The text is such a table: statements begin with a keyword, its lines with a number.
bool IsTabTable(std::string_view text);

struct Kz2Table {
  std::string magic = "KZ2";  // written with its NUL
  int32_t version = 1;
  int32_t numofLink = 0;
  int32_t numofDWORD = 0;
  int32_t numofString = 0;
  std::vector<int32_t> values;       // link by link, written as given
  std::vector<std::string> strings;  // link by link, each with its NUL
  std::vector<std::pair<std::string, int32_t>> named;
  int32_t namedCount = -1;  // the stated count; -1 states named.size()
};

std::vector<uint8_t> WriteKZ2(const Kz2Table& table);

}  // namespace tools
