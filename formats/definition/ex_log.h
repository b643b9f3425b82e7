// The load log of a definition text load: the text the caller shows with its failure
// message. Loaders, tokenizers and the parser only append to it.
#pragma once

#include <string>
#include <string_view>

namespace exfile {

// The text and a line feed to the debug log (as data, never as a format) and, when
// there is one, to the load log.
void AppendLogLine(std::string* loadLog, std::string_view text);

// The text as a debug-log line, and to the load log without a line feed (the
// parser's report that was to name a token and has none).
void AppendLogText(std::string* loadLog, std::string_view text);

// One line to the debug log only.
void PrintLogLine(std::string_view text);

}  // namespace exfile
