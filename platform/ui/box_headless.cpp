// The headless backend of the modal UI: nothing waits for a person. Every box is
// written to the transcript and answered from the scripted answers; the popup menu,
// file dialogs and the open-web confirmation become such boxes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/fd_io.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "platform/ui/box_backend.h"
#include "platform/window/clipboard.h"

namespace platform {
namespace {

constexpr size_t kTranscriptLimit = 1000;
// A scripted answer that keeps choosing "copy" must not hold the run.
constexpr int kMaxCopyRounds = 16;

struct ScriptedAnswer {
  int id = 0;
  std::string label;  // ZORNA_ANSWERS names the button by label (or id) instead
  std::string text;
};

std::mutex g_lock;
std::deque<ScriptedAnswer> g_pushed;
std::deque<TranscriptEntry> g_transcript;
// ZORNA_ANSWERS as last read, and how many of its answers are used.
bool g_envRead = false;
std::string g_envValue;
std::vector<ScriptedAnswer> g_envAnswers;
size_t g_envNext = 0;
std::atomic<bool> g_transcriptToStderr{true};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Re-reads ZORNA_ANSWERS when it changed (tests set it), restarting its list.
void RefreshEnvAnswers() {
  const char* env = std::getenv("ZORNA_ANSWERS");
  std::string value = env ? env : "";
  if (g_envRead && value == g_envValue) return;
  g_envRead = true;
  g_envValue = value;
  g_envAnswers.clear();
  g_envNext = 0;
  if (value.empty()) return;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    const std::string item =
        value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t equals = item.find('=');
    ScriptedAnswer answer;
    answer.label = Trim(item.substr(0, equals));
    if (equals != std::string::npos) answer.text = Trim(item.substr(equals + 1));
    g_envAnswers.push_back(std::move(answer));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

bool HasButton(const MessageBoxRequest& r, int id) {
  for (const auto& b : r.buttons) {
    if (b.id == id) return true;
  }
  return false;
}

bool ParseInt(const std::string& s, int& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
  v = static_cast<int>(n);
  return true;
}

bool EqualsFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The id of the button the env answer names, or false.
bool FindLabelled(const MessageBoxRequest& r, const std::string& label, int& id) {
  for (const bool folded : {false, true}) {
    for (const auto& b : r.buttons) {
      const std::string utf8 = SjisToUtf8Lossy(b.label);
      if (folded ? EqualsFolded(utf8, label) : utf8 == label) {
        id = b.id;
        return true;
      }
    }
  }
  return ParseInt(label, id) && HasButton(r, id);
}

// The headless answer (under g_lock): the next scripted answer with its text when
// it names a button of this box, else the default without text.
int NextAnswer(const MessageBoxRequest& r, std::string& text) {
  text.clear();
  if (!g_pushed.empty()) {
    ScriptedAnswer answer = std::move(g_pushed.front());
    g_pushed.pop_front();
    if (!HasButton(r, answer.id)) return r.defaultId;
    text = std::move(answer.text);
    return answer.id;
  }
  RefreshEnvAnswers();
  if (g_envNext < g_envAnswers.size()) {
    const ScriptedAnswer& answer = g_envAnswers[g_envNext++];
    int id = 0;
    if (FindLabelled(r, answer.label, id)) {
      text = answer.text;
      return id;
    }
  }
  return r.defaultId;
}

std::string LabelOf(const MessageBoxRequest& r, int id) {
  for (const auto& b : r.buttons) {
    if (b.id == id) return TerminalText(b.label);
  }
  return std::to_string(id);
}

// A box is never lost: when ZORNA_TRANSCRIPT's file cannot take it, its block goes to
// stderr, after one line with the cause (again only when the file or cause changes).
void TranscriptFileFailed(const std::string& file, int error, const std::string& block) {
  static std::string told;
  const std::string cause = TerminalTextUtf8(file) + ": " + std::strerror(error);
  if (cause != told) {
    told = cause;
    const std::string line = "zornarun: the transcript file " + cause + "; boxes go to stderr\n";
    detail::WriteAllFd(STDERR_FILENO, line.data(), line.size());
  }
  detail::WriteAllFd(STDERR_FILENO, block.data(), block.size());
}

// Control characters escaped: a caption, text or label from the data cannot drive
// the terminal, and a caption or label stays on its line.
void WriteTranscriptBlock(const MessageBoxRequest& r, int answer, const std::string& answerText,
                          bool shown = true) {
  std::string block = "[message box] " + TerminalText(r.caption) + "\n";
  std::string text = TerminalText(r.text, TerminalLines::kKeep);
  block += text;
  if (text.empty() || text.back() != '\n') block.push_back('\n');
  block += "[buttons]";
  for (size_t i = 0; i < r.buttons.size(); ++i) {
    block += i == 0 ? " " : " | ";
    block += TerminalText(r.buttons[i].label);
  }
  block += "\n";
  if (!shown) block += "[not shown] answered as closed\n";
  block += "[answer] " + LabelOf(r, answer) + "\n";
  if (!answerText.empty()) block += "[answer text] " + TerminalTextUtf8(answerText) + "\n";

  const char* file = std::getenv("ZORNA_TRANSCRIPT");
  if (file && file[0] != '\0') {
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    bool written = fd >= 0 && detail::WriteAllFd(fd, block.data(), block.size());
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
      written = false;
      error = errno;
    }
    if (!written) TranscriptFileFailed(file, error, block);
    return;
  }
  if (g_transcriptToStderr.load()) detail::WriteAllFd(STDERR_FILENO, block.data(), block.size());
}

int ShowHeadless(const MessageBoxRequest& r, std::string& text) {
  std::lock_guard<std::mutex> guard(g_lock);
  int answer = NextAnswer(r, text);
  TranscriptEntry e;
  e.caption = r.caption;
  e.text = r.text;
  for (const auto& b : r.buttons) e.buttons.push_back(b.label);
  e.answerId = answer;
  e.answerText = text;
  g_transcript.push_back(std::move(e));
  while (g_transcript.size() > kTranscriptLimit) g_transcript.pop_front();
  WriteTranscriptBlock(r, answer, text);
  return answer;
}

void CollectButtons(const std::vector<PopupMenuItem>& items, MessageBoxRequest& request) {
  for (const PopupMenuItem& item : items) {
    if (!item.children.empty()) {
      CollectButtons(item.children, request);
    } else if (item.command != 0 && item.enabled) {
      request.buttons.push_back({item.command, item.text});
    }
  }
}

class HeadlessBackend final : public IBoxBackend {
 public:
  int ShowMessageBox(const MessageBoxRequest& request, std::string& answerText) override {
    return ShowHeadless(request, answerText);
  }

  int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items) override {
    MessageBoxRequest box;
    CollectButtons(items, box);
    box.defaultId = 0;
    box.escapeId = 0;
    std::string text;
    return ShowHeadless(box, text);
  }

  bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result) override {
    static const char kOkLabel[] = "OK";
    const int32_t start = StartFilter(request);
    MessageBoxRequest box;
    box.caption = request.title;
    box.text = Utf8ToSjisLossy(request.hostFolder) + "\n" + request.fileName;
    for (size_t i = 0; i < request.filters.size(); ++i)
      box.buttons.push_back({static_cast<int>(i + 1), request.filters[i].label});
    if (request.filters.empty()) box.buttons.push_back({1, kOkLabel});
    box.buttons.push_back({0, request.cancelLabel});
    box.defaultId = request.filters.empty() ? 1 : start;
    box.escapeId = 0;
    std::string chosen;
    const int answer = ShowHeadless(box, chosen);
    if (answer <= 0 || static_cast<size_t>(answer) > std::max<size_t>(request.filters.size(), 1))
      return false;
    std::string folder = request.hostFolder.empty() ? HostCurrentFolder() : request.hostFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (chosen.empty()) {
      std::string name = request.fileName;
      if (request.renameForFilter && answer != start)
        name = RenameForFilter(name, request.filters[static_cast<size_t>(answer - 1)].pattern);
      chosen = SjisToUtf8Lossy(name);
    }
    if (chosen.empty()) return false;  // no dialog accepts an empty name
    result.hostPath = chosen.front() == '/' ? chosen : folder + chosen;
    result.filterIndex = request.filters.empty() ? 0 : answer;
    return true;
  }

  int ShowOpenWebDialog(const OpenWebRequest& request) override {
    const MessageBoxRequest box = OpenWebBox(request);
    for (int round = 0; round < kMaxCopyRounds; ++round) {
      std::string text;
      const int answer = ShowHeadless(box, text);
      if (answer != kOpenWebCopy) return answer == kOpenWebOk ? kOpenWebOk : kOpenWebCancel;
      SetClipboardText(request.address);
    }
    return kOpenWebCancel;
  }
};

}  // namespace

int AnswerUnseen(const MessageBoxRequest& request) {
  std::lock_guard<std::mutex> guard(g_lock);
  WriteTranscriptBlock(request, request.escapeId, std::string(), false);
  return request.escapeId;
}

IBoxBackend& HeadlessBoxes() {
  static HeadlessBackend backend;
  return backend;
}

void SetTranscriptToStderr(bool on) {
  g_transcriptToStderr.store(on);
}

void PushScriptedAnswer(int id, std::string text) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_pushed.push_back({id, std::string(), std::move(text)});
}

void ClearScriptedAnswers() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_pushed.clear();
  g_envRead = false;  // ZORNA_ANSWERS starts again from its first answer
}

std::vector<TranscriptEntry> TakeTranscript() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<TranscriptEntry> out(std::make_move_iterator(g_transcript.begin()),
                                   std::make_move_iterator(g_transcript.end()));
  g_transcript.clear();
  return out;
}

}  // namespace platform
