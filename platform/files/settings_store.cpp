#include "platform/files/settings_store.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ascii_case.h"
#include "platform/files/host_files.h"

namespace platform {

namespace {

// A settings file is a few kilobytes; anything far larger is not one.
constexpr size_t kLargestFile = 4 * 1024 * 1024;

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Reads "NAME" or "TEXT" from `line` at `pos` (at the opening quote), undoing the
// escapes; false when it is not closed.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c == 'n')
        c = '\n';
      else if (c != '\\' && c != '"')
        return false;
    }
    out += c;
  }
  return false;
}

void WriteQuoted(std::string_view text, std::string& out) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}

bool ParseDword(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    const char f = FoldAscii(c);
    const int d = f >= '0' && f <= '9' ? f - '0' : f >= 'a' && f <= 'f' ? f - 'a' + 10 : -1;
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// One `"Name"=...` line; false for anything else.
bool ParseValue(std::string_view line, std::string& name, SettingValue& value) {
  size_t pos = 0;
  if (!ReadQuoted(line, pos, name) || name.empty()) return false;
  if (pos >= line.size() || line[pos] != '=') return false;
  const std::string_view rest = line.substr(pos + 1);
  constexpr std::string_view kDword = "dword:";
  if (rest.substr(0, kDword.size()) == kDword) {
    uint32_t number = 0;
    if (!ParseDword(rest.substr(kDword.size()), number)) return false;
    value = number;
    return true;
  }
  std::string text;
  size_t at = 0;
  if (!ReadQuoted(rest, at, text) || at != rest.size()) return false;
  value = std::move(text);
  return true;
}

}  // namespace

void CSettingsStore::Parse(std::string_view text) {
  keys_.clear();
  std::string key;  // empty: no key seen yet, or the last one was bad
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || !ValidUtf8(line)) continue;
    if (line.front() == '[') {
      key.clear();
      if (line.size() > 2 && line.back() == ']') key = line.substr(1, line.size() - 2);
      continue;
    }
    std::string name;
    SettingValue value;
    if (!key.empty() && ParseValue(line, name, value)) Set(key, name, std::move(value));
  }
}

std::string CSettingsStore::Text() const {
  std::string out;
  for (const Key& key : keys_) {
    if (key.values.empty()) continue;
    if (!out.empty()) out += '\n';
    out += '[' + key.path + "]\n";
    for (const Value& value : key.values) {
      WriteQuoted(value.name, out);
      out += '=';
      if (const uint32_t* number = std::get_if<uint32_t>(&value.value)) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", *number);
        out += digits;
      } else {
        WriteQuoted(std::get<std::string>(value.value), out);
      }
      out += '\n';
    }
  }
  return out;
}

std::optional<SettingValue> CSettingsStore::Get(std::string_view key, std::string_view name) const {
  for (const Key& k : keys_) {
    if (!EqualsFoldedAscii(k.path, key)) continue;
    for (const Value& v : k.values)
      if (EqualsFoldedAscii(v.name, name)) return v.value;
  }
  return std::nullopt;
}

void CSettingsStore::Set(std::string_view key, std::string_view name, SettingValue value) {
  Key* found = nullptr;
  for (Key& k : keys_)
    if (EqualsFoldedAscii(k.path, key)) found = &k;
  if (found == nullptr) found = &keys_.emplace_back(Key{std::string(key), {}});
  for (Value& v : found->values) {
    if (EqualsFoldedAscii(v.name, name)) {
      v.value = std::move(value);
      return;
    }
  }
  found->values.push_back(Value{std::string(name), std::move(value)});
}

bool CSettingsStore::Remove(std::string_view key, std::string_view name) {
  for (Key& k : keys_) {
    if (!EqualsFoldedAscii(k.path, key)) continue;
    for (auto it = k.values.begin(); it != k.values.end(); ++it) {
      if (EqualsFoldedAscii(it->name, name)) {
        k.values.erase(it);
        return true;
      }
    }
  }
  return false;
}

bool CSettingsStore::Load(const std::string& hostPath) {
  keys_.clear();
  HostEntryInfo info;
  if (!StatHost(hostPath, info) || info.kind != EntryKind::File || info.size > kLargestFile)
    return false;
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(hostPath, bytes)) return false;
  Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

bool CSettingsStore::Save(const std::string& hostPath) const {
  // The configuration folder itself may be missing on a fresh account.
  for (size_t slash = hostPath.find('/', 1); slash != std::string::npos;
       slash = hostPath.find('/', slash + 1))
    if (!MakeHostFolder(hostPath.substr(0, slash))) return false;
  const std::string text = Text();
  return WriteHostFileAtomic(hostPath, text.data(), text.size());
}

std::string SettingsFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder =
      config != nullptr && config[0] == '/' ? config : HostHomeFolder() + "/.config";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/zornarun/registry.txt";
}

std::optional<SettingValue> ReadSetting(std::string_view key, std::string_view name) {
  CSettingsStore store;
  store.Load(SettingsFilePath());
  return store.Get(key, name);
}

bool WriteSetting(std::string_view key, std::string_view name, SettingValue value) {
  const std::string path = SettingsFilePath();
  CSettingsStore store;
  store.Load(path);
  store.Set(key, name, std::move(value));
  return store.Save(path);
}

}  // namespace platform
