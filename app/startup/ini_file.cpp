#include "app/startup/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/message_texts.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "platform/end_signal.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"

namespace startup {

// Named by the key rules of CIniFile, so outside the file-local names.
enum class IniValueKind { Int, Text, IgnoredText, IgnoredInt, Joypad, LoadDLL, VolumeValancer };

namespace {

using namespace messages::app;

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

bool FailScan(IniLexer& lexer) {
  lexer.errorState = 1;
  return false;
}

// From just after ";" or "//" to just after the next line feed. A lead byte takes
// its trail byte with it, whatever that byte is.
void SkipComment(IniLexer& lexer) {
  while (lexer.position < lexer.end) {
    uint8_t c = lexer.data[lexer.position];
    if (platform::sjis::IsLeadByte(c)) {
      lexer.position = std::min(lexer.position + 2, lexer.end);
      continue;
    }
    ++lexer.position;
    if (c == '\n') return;
  }
}

// "%d": white space, an optional sign, at least one digit; the rest is ignored.
bool ConvertIniInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(static_cast<uint8_t>(text[i]))) return false;
  // Accumulated as a magnitude up to 2^31 so that INT32_MIN itself is exact.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(static_cast<uint8_t>(text[i])); ++i)
    magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
  int64_t signedValue = negative ? -magnitude : std::min<int64_t>(magnitude, INT32_MAX);
  value = static_cast<int32_t>(signedValue);
  return true;
}

bool ReportReadFailure(std::string_view path) {
  common::ShowMessageBox(kIniReadFailed, common::ShownPath(path).c_str());
  return false;
}

bool ReportParseFailure(std::string_view path) {
  common::ShowMessageBox(kIniParseFailed, common::ShownPath(path).c_str());
  return false;
}

void ReportUnknownKey(const std::string& token) {
  common::ShowMessageBox(kIniUnknownKey, token.c_str());
}

bool ReportSyntaxError(std::string_view path) {
  common::ShowMessageBox(kIniSyntaxError, common::ShownPath(path).c_str());
  return false;
}

bool ReportMissingComma(std::string_view path, const std::string& token) {
  common::ShowMessageBox(kIniMissingComma, common::ShownPath(path).c_str(), token.c_str());
  return false;
}

// Includes name the same file in many spellings (case, "." components); the
// resolved, canonical host path is what identifies it.
bool FileIdentity(std::string_view path, std::string& identity) {
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return false;
  if (!platform::CanonicalHostPath(host, identity)) identity = std::move(host);
  return true;
}

}  // namespace

bool SkipIniBlanks(IniLexer& lexer) {
  if (lexer.errorState == 1) return false;
  while (lexer.position < lexer.end) {
    uint8_t c = lexer.data[lexer.position];
    if (c <= 0x20 || c == 0x7F) {
      ++lexer.position;
    } else if (c == ';') {
      ++lexer.position;
      SkipComment(lexer);
    } else if (c == '/' && lexer.position + 1 < lexer.end &&
               lexer.data[lexer.position + 1] == '/') {
      lexer.position += 2;
      SkipComment(lexer);
    } else {
      return true;
    }
  }
  lexer.errorState = 0;
  return false;
}

bool ScanIniToken(IniLexer& lexer, std::string& token) {
  token.clear();
  if (!SkipIniBlanks(lexer)) return false;
  const uint8_t* data = lexer.data;
  size_t start = lexer.position;
  size_t i = start;
  uint8_t first = data[i];

  if (IsLetter(first)) {
    while (i < lexer.end && (IsLetter(data[i]) || IsDigit(data[i]))) ++i;
  } else if (IsDigit(first) || first == '-') {
    bool dot = false;
    for (++i; i < lexer.end; ++i) {
      if (data[i] == '.' && !dot) {
        dot = true;
      } else if (!IsDigit(data[i])) {
        break;
      }
    }
  } else if (first == '"') {
    // No escapes; a two-byte character may hold any trail byte, even a quote.
    for (++i; i < lexer.end && data[i] != '"'; i += platform::sjis::IsLeadByte(data[i]) ? 2 : 1) {
    }
    if (i >= lexer.end) return FailScan(lexer);
    size_t length = i - start - 1;
    if (length > kMaxIniTokenLength) return FailScan(lexer);
    token.assign(reinterpret_cast<const char*>(data + start + 1), length);
    lexer.position = i + 1;
    return true;
  } else {
    switch (first) {
      case ',':
      case '=':
      case '[':
      case ']':
      case '{':
      case '}':
        token.assign(1, static_cast<char>(first));
        lexer.position = i + 1;
        return true;
      default:
        return FailScan(lexer);
    }
  }
  if (i - start > kMaxIniTokenLength) return FailScan(lexer);
  token.assign(reinterpret_cast<const char*>(data + start), i - start);
  lexer.position = i;
  return true;
}

bool ExpectIniToken(IniLexer& lexer, std::string_view text) {
  size_t saved = lexer.position;
  std::string token;
  if (!ScanIniToken(lexer, token)) return false;
  if (token == text) return true;
  lexer.position = saved;
  return false;
}

bool ReadIniInt(IniLexer& lexer, int32_t& value) {
  std::string token;
  return ScanIniToken(lexer, token) && ConvertIniInt(token, value);
}

struct CIniFile::KeyRule {
  const char* key;
  IniValueKind kind;
  int32_t CIniFile::*intMember = nullptr;
  std::string CIniFile::*textMember = nullptr;
  int32_t minimum = INT32_MIN;
  int32_t maximum = INT32_MAX;
};

const CIniFile::KeyRule* CIniFile::FindKey(std::string_view key) {
  // A view size of zero or one beyond any display would only fail later, in the
  // window and surface code, with far less clear consequences.
  static const KeyRule kRules[] = {
      {"IniFileVersion", IniValueKind::Int, &CIniFile::iniFileVersion_},
      {"ViewWidth", IniValueKind::Int, &CIniFile::viewWidth_, nullptr, 1, kMaxViewSize},
      {"ViewHeight", IniValueKind::Int, &CIniFile::viewHeight_, nullptr, 1, kMaxViewSize},
      {"DefaultVolumeRate", IniValueKind::Int, &CIniFile::defaultVolumeRate_},
      {"GameName", IniValueKind::Text, nullptr, &CIniFile::gameName_},
      {"RegName", IniValueKind::Text, nullptr, &CIniFile::regName_},
      {"CodeName", IniValueKind::Text, nullptr, &CIniFile::codeName_},
      {"BootName", IniValueKind::Text, nullptr, &CIniFile::bootName_},
      {"DLL", IniValueKind::Text, nullptr, &CIniFile::dllFolder_},
      {"SaveFolder", IniValueKind::Text, nullptr, &CIniFile::saveFolder_},
      {"MainVM", IniValueKind::IgnoredText},
      {"UseCD", IniValueKind::IgnoredText},
      {"MsgSkipName", IniValueKind::IgnoredText},
      {"ShowSoundSettingMenu", IniValueKind::IgnoredText},
      {"MainSurfaceBpp", IniValueKind::IgnoredInt},
      {"UseJoypad", IniValueKind::Joypad},
      {"LoadDLL", IniValueKind::LoadDLL},
      {"VolumeValancer", IniValueKind::VolumeValancer},
  };
  for (const auto& rule : kRules)
    if (key == rule.key) return &rule;
  return nullptr;
}

const char* CIniFile::LoadDLL(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= loadDLL_.size()) return nullptr;
  return loadDLL_[static_cast<size_t>(index)].c_str();
}

bool CIniFile::Parse(std::string_view path) {
  bytesLeft_ = kMaxParseBytes;
  tooLarge_ = gaveUp_ = false;
  return ParseFile(path, 0);
}

bool CIniFile::ParseBytes(std::string_view name, std::span<const uint8_t> bytes) {
  tooLarge_ = gaveUp_ = false;
  bytesLeft_ = kMaxParseBytes - std::min<uint64_t>(bytes.size(), kMaxParseBytes);
  std::string identity;
  if (!FileIdentity(name, identity)) identity = name;
  return ParseOpened(name, std::move(identity), bytes, 0);
}

bool CIniFile::ParseFile(std::string_view path, int depth) {
  std::string identity;
  if (!FileIdentity(path, identity)) return ReportReadFailure(path);
  // An include cycle would recurse until the stack overflows.
  if (depth > kMaxIncludeDepth || std::find(open_.begin(), open_.end(), identity) != open_.end())
    return ReportParseFailure(path);
  common::CBinaryFile file;
  if (!file.Open(path)) return ReportReadFailure(path);
  if (file.size > bytesLeft_) {
    tooLarge_ = true;
    return ReportReadFailure(path);
  }
  std::vector<uint8_t> bytes(file.size);
  if (!bytes.empty() && !file.Read(bytes.data(), file.size)) return ReportReadFailure(path);
  file.Close();
  bytesLeft_ -= bytes.size();
  return ParseOpened(path, std::move(identity), bytes, depth);
}

bool CIniFile::ParseOpened(std::string_view path, std::string identity,
                           std::span<const uint8_t> bytes, int depth) {
  open_.push_back(std::move(identity));
  IniLexer lexer(bytes);
  bool ok = ParseStatements(lexer, path, depth);
  open_.pop_back();
  return ok;
}

bool CIniFile::ParseStatements(IniLexer& lexer, std::string_view path, int depth) {
  std::string key;
  for (;;) {
    // A file of a megabyte of keys the parse does not know shows a box for each:
    // the end does not wait for them.
    if (platform::Ending()) {
      gaveUp_ = true;
      return false;
    }
    if (!ScanIniToken(lexer, key)) {
      if (lexer.errorState == 0) return true;
      return ReportParseFailure(path);
    }
    const KeyRule* rule = FindKey(key);
    if (rule == nullptr) {
      ReportUnknownKey(key);
      continue;
    }
    if (!ApplyStatement(*rule, lexer, path, depth)) return false;
  }
}

bool CIniFile::ApplyStatement(const KeyRule& rule, IniLexer& lexer, std::string_view path,
                              int depth) {
  switch (rule.kind) {
    case IniValueKind::LoadDLL:
      return ReadLoadDLL(lexer, path, depth);
    case IniValueKind::VolumeValancer:
      return ReadVolumeValancer(lexer, path);
    default:
      break;
  }
  if (!ExpectIniToken(lexer, "=")) return ReportSyntaxError(path);
  if (rule.kind == IniValueKind::Int || rule.kind == IniValueKind::IgnoredInt) {
    int32_t value = 0;
    if (!ReadIniInt(lexer, value)) return ReportSyntaxError(path);
    if (rule.kind == IniValueKind::IgnoredInt) return true;
    if (value < rule.minimum || value > rule.maximum) return ReportParseFailure(path);
    this->*rule.intMember = value;
    return true;
  }
  std::string token;
  if (!ScanIniToken(lexer, token)) return ReportSyntaxError(path);
  if (rule.kind == IniValueKind::Text) {
    this->*rule.textMember = std::move(token);
  } else if (rule.kind == IniValueKind::Joypad) {
    useJoypad_ = token == "true";
  }
  return true;
}

bool CIniFile::ReadLoadDLL(IniLexer& lexer, std::string_view path, int depth) {
  if (!ExpectIniToken(lexer, "=") || !ExpectIniToken(lexer, "{")) return ReportSyntaxError(path);
  std::string item;
  std::string separator;
  for (;;) {
    if (platform::Ending()) {
      gaveUp_ = true;
      return false;
    }
    // The end of the file closes an open list.
    if (!ScanIniToken(lexer, item) || item == "}") return true;
    std::string extension = common::GetExtensionLower(item);
    if (extension == "inc" || (extension == "inn" && common::FileExists(item))) {
      // The included file has already reported its own failure.
      if (!ParseFile(item, depth + 1)) return false;
    } else if (extension != "inn") {
      loadDLL_.push_back(item);
    }
    if (!ScanIniToken(lexer, separator) || separator == "}") return true;
    if (separator != ",") return ReportMissingComma(path, separator);
  }
}

bool CIniFile::ReadVolumeValancer(IniLexer& lexer, std::string_view path) {
  int32_t index = 0;
  std::string name;
  if (!ExpectIniToken(lexer, "[") || !ReadIniInt(lexer, index) || !ExpectIniToken(lexer, "]") ||
      !ExpectIniToken(lexer, "=") || !ScanIniToken(lexer, name))
    return ReportSyntaxError(path);
  int32_t value = -1;
  if (ExpectIniToken(lexer, ",") && !ReadIniInt(lexer, value)) return ReportSyntaxError(path);
  SetVolumeValancerEntry(index, std::move(name), value);
  return true;
}

void CIniFile::SetVolumeValancerEntry(int32_t index, std::string name, int32_t value) {
  // The volume table has 64 groups; a larger index would only grow this list
  // (up to billions of entries) for nothing.
  if (index < 0 || index >= kMaxVolumeValancers) return;
  auto slot = static_cast<size_t>(index);
  if (volumeValancers_.size() <= slot) volumeValancers_.resize(slot + 1);
  volumeValancers_[slot] = VolumeValancerEntry{std::move(name), value};
}

}  // namespace startup
