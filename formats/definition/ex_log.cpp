#include "formats/definition/ex_log.h"

#include <algorithm>

#include "common/messages.h"

namespace exfile {

namespace {

// Texts come from the data: never a format, and cut at an inner NUL like the log's
// own C strings would be.
void PrintLiteral(std::string_view text) {
  const int length = static_cast<int>(std::min<size_t>(text.size(), common::kFormatLimit));
  common::PrintLog("%.*s\n", length, text.data());
}

}  // namespace

void PrintLogLine(std::string_view text) {
  PrintLiteral(text);
}

void AppendLogLine(std::string* loadLog, std::string_view text) {
  PrintLiteral(text);
  if (loadLog) {
    loadLog->append(text);
    loadLog->push_back('\n');
  }
}

void AppendLogText(std::string* loadLog, std::string_view text) {
  PrintLiteral(text);
  if (loadLog) loadLog->append(text);
}

}  // namespace exfile
