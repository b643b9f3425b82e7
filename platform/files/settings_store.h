// The debugger windows' settings, which lived in the registry: one UTF-8 text file,
// $XDG_CONFIG_HOME/zornarun/registry.txt (~/.config when unset), in the registry's
// export form:
//
//   [HKEY_CURRENT_USER\Software\Maker\Rozevuzor]
//   "FontSize"=dword:0000000c
//   "Face"="text"            (\\ and \" inside; \n for a line break)
//
// Key paths and value names compare case-insensitively (ASCII letters), keeping
// the spelling first written. A line that is none of these forms is skipped, so a
// damaged or foreign file gives what it still holds, or nothing. Every save
// replaces the whole file atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using SettingValue = std::variant<uint32_t, std::string>;

class CSettingsStore {
 public:
  struct Value {
    std::string name;
    SettingValue value;
  };
  struct Key {
    std::string path;
    std::vector<Value> values;
  };

  // Replaces the content with what `text` holds.
  void Parse(std::string_view text);
  // The file's form: each key with its values, in the order first written.
  std::string Text() const;

  std::optional<SettingValue> Get(std::string_view key, std::string_view name) const;
  void Set(std::string_view key, std::string_view name, SettingValue value);
  bool Remove(std::string_view key, std::string_view name);
  const std::vector<Key>& Keys() const { return keys_; }

  // The file at `hostPath`; a missing or unreadable one loads as empty (false).
  bool Load(const std::string& hostPath);
  bool Save(const std::string& hostPath) const;

 private:
  std::vector<Key> keys_;
};

// $XDG_CONFIG_HOME/zornarun/registry.txt, or under ~/.config.
std::string SettingsFilePath();

// The settings file as it is now; each write reads it, changes one value and saves
// it, so values outlive the run and two processes lose nothing but a race.
std::optional<SettingValue> ReadSetting(std::string_view key, std::string_view name);
bool WriteSetting(std::string_view key, std::string_view name, SettingValue value);

}  // namespace platform
