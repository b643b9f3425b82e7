// Texts as an editor may save them, for the tests of what reads an author's files.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// `text` with each '@' made a line end: all of one kind ("\n", "\r", "\r\n"), or with
// "mixed" by turns LF, CR and CR LF (a CR never right before an LF, which would make
// the two one).
inline std::string WithLineEnds(const std::string& text, const std::string& kind) {
  static const std::string kMixed[] = {"\n", "\r", "\r\n"};
  std::string out;
  size_t ends = 0;
  for (char c : text) {
    if (c != '@') {
      out += c;
      continue;
    }
    out += kind == "mixed" ? kMixed[ends++ % 3] : kind;
  }
  return out;
}

}  // namespace testsupport
