// zorna-tool's help and the one way its commands report.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/debug_output.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/command_texts.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
constexpr size_t npos = std::string_view::npos;

// The terminating NUL flushes the last line just as a line feed does, so "a\nb" prints two lines
// without needing a final line feed.
void PrintIndented(std::FILE* out, const char* text) {
  std::string line;
  for (const char* c = text;; ++c) {
    if (*c == '\n' || *c == '\0') {
      std::fprintf(out, "      %s\n", line.c_str());
      line.clear();
      if (*c == '\0') return;
    } else {
      line += *c;
    }
  }
}

// Runs after a read has already failed and looks at the path afresh, from the most specific cause
// to the least. The error_code overloads keep the diagnosis itself from throwing.
std::string ReadProblem(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "is a folder, not a file";
  if (!fs::is_regular_file(status)) return "not a regular file";
  const uintmax_t size = fs::file_size(path, ec);
  // On failure file_size returns the largest uintmax_t, which would pass for a huge file if ec
  // were not tested first.
  if (!ec && size > platform::kMaxFileSize) return "too large (4 GiB or more)";
  // Whatever else stops the read, the open usually says it.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // errno is read straight after fopen, before another library call can change it.
  if (file == nullptr) return errno == EACCES ? "permission denied" : "cannot be read";
  std::fclose(file);
  return "cannot be read";
}

std::string WriteProblem(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "is a folder, not a file";
  const fs::path folder = fs::path(path).parent_path();
  // A bare name such as "out.png" has an empty parent, meaning the current folder. is_directory
  // would refuse the empty path, hence the test before it.
  if (!folder.empty() && !fs::is_directory(folder, ec)) return "its folder does not exist";
  return "cannot be written";
}

}  // namespace

// The result points into the caller's span and lives only as long as that does; an unknown name
// gives null.
const Command* FindCommand(std::span<const Command> commands, std::string_view name) {
  for (const Command& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

void PrintUsage(std::FILE* out, std::span<const Command> commands) {
  std::fprintf(out,
               "usage: zorna-tool COMMAND ARGUMENTS...\n"
               "       zorna-tool [COMMAND] --help\n"
               "\n"
               "commands:\n");
  for (const Command& c : commands) {
    std::fprintf(out, "  %s\n", c.synopsis);
    PrintIndented(out, c.about);
  }
  std::fprintf(out,
               "\n"
               "Exit status: 0 done, 1 failed, 2 usage error.\n"
               "ZORNA_VERBOSE=1 also reports what a command wrote.\n");
}

void PrintCommandHelp(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: zorna-tool %s\n", command.synopsis);
  PrintIndented(out, command.about);
}

int UsageError(std::string_view command) {
  const CommandText* c = FindCommandText(command);
  std::fprintf(stderr, "usage: zorna-tool %s\n", c != nullptr ? c->synopsis : "COMMAND ...");
  return kUsageExitCode;
}

// string_view promises no terminating NUL, so the name is copied before it goes to %s.
int UsageError(std::string_view command, std::string_view problem) {
  const std::string name(command);
  std::fprintf(stderr, "zorna-tool %s: %s (see zorna-tool %s --help)\n", name.c_str(),
               platform::TerminalTextUtf8(problem).c_str(), name.c_str());
  return kUsageExitCode;
}

// Chooses between three answers: the bare usage line for a stray operand or a lone "-", "needs a
// value" for a known option that takes one, and "unknown option" for the rest.
int BadArgument(std::string_view command, std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return UsageError(command);
  // The synopsis knows the options; a known one got here without its value.
  const CommandText* c = FindCommandText(command);
  const std::string_view synopsis = c != nullptr ? c->synopsis : "";
  // A hit may lie inside a longer option, so the search goes on. For asm, "--debug" is found in
  // "--debug-key" and "--debuga", both are rejected by the character after it, and the option is
  // reported as unknown.
  for (size_t at = synopsis.find(argument); at != std::string_view::npos;
       at = synopsis.find(argument, at + 1)) {
    const size_t end = at + argument.size();
    const bool starts = at == 0 || std::string_view(" [|").find(synopsis[at - 1]) != npos;
    if (!starts || (end < synopsis.size() && std::string_view(" ]|").find(synopsis[end]) == npos))
      continue;
    // A value is recognised by a space and a capital letter: "-o CODE.tvb" matches, while "--sizes
    // 16,24" does not and gets the plain usage line.
    if (end + 1 < synopsis.size() && synopsis[end] == ' ' && synopsis[end + 1] >= 'A' &&
        synopsis[end + 1] <= 'Z')
      return UsageError(command, "option '" + std::string(argument) + "' needs a value");
    return UsageError(command);
  }
  return UsageError(command, "unknown option '" + std::string(argument) + "'");
}

int Failure(std::string_view command, std::string_view file, std::string_view reason) {
  std::string line = "zorna-tool " + std::string(command) + ": ";
  if (!file.empty()) line += std::string(file) + ": ";
  line += reason;
  // Library logs come with their own line ends.
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  // The line feed is added after the conversion, so it ends the line whatever TerminalTextUtf8
  // does with the rest.
  line = platform::TerminalTextUtf8(line) + '\n';
  std::fputs(line.c_str(), stderr);
  return kFailureExitCode;
}

std::string WithEngineMessage(std::string_view reason) {
  std::string line(reason);
  for (const platform::TranscriptEntry& box : platform::TakeTranscript()) {
    std::string text = platform::SjisToUtf8Lossy(box.text);
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    // The line is still as long as the reason only before the first box, so boxes A and B give
    // "reason: A / B".
    line += line.size() == reason.size() ? ": " : " / ";
    line += text;
  }
  return line;
}

// Splitting on the raw byte is sound in Shift-JIS, where a second byte is never 0x0A. Both min
// calls handle a last line without a line feed: for "b", end is 1 and 1 byte is removed, not 2.
void PrintEngineLines(std::string_view sjis) {
  while (!sjis.empty()) {
    const size_t end = std::min(sjis.find('\n'), sjis.size());
    std::string line = platform::TerminalText(sjis.substr(0, end)) + '\n';
    std::fputs(line.c_str(), stderr);
    sjis.remove_prefix(std::min(end + 1, sjis.size()));
  }
}

void PrintEngineMessages() {
  for (const platform::TranscriptEntry& box : platform::TakeTranscript())
    PrintEngineLines(box.text);
}

// The observer keeps the raw pointer, so the string must outlive this object. A null pointer is
// allowed and drops the text.
EngineLineCapture::EngineLineCapture(std::string* lines) {
  platform::SetDebugOutputObserver([lines](std::string_view text) {
    if (lines != nullptr) lines->append(text);
  });
}

// Clears the observer instead of putting an earlier one back, so captures do not nest: an outer
// one receives nothing more once an inner one ends.
EngineLineCapture::~EngineLineCapture() {
  platform::SetDebugOutputObserver(nullptr);
}

int ReadFailure(std::string_view command, const std::string& path) {
  return Failure(command, path, ReadProblem(path));
}

int WriteFailure(std::string_view command, const std::string& path) {
  return Failure(command, path, WriteProblem(path));
}

// canonical needs an existing path and makes it absolute with links resolved. An empty string is
// the only sign of failure, so callers must test for it.
std::string GameFolderOption(std::string_view option) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(std::filesystem::path(option), error);
  if (error || !std::filesystem::is_directory(folder, error) || error) return {};
  return folder.string();
}

}  // namespace tools
