// "ZornaStart.ini": the start-up file that configures one game. Shift-JIS text, a
// flat list of `Key = value` statements plus two structured forms:
//   LoadDLL = { "a.dll", "more.inc", ... }     (items ending in .inc/.inn are included)
//   VolumeValancer[n] = name [, value]
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/ini_interfaces.h"

namespace startup {

// The lexer state over one file's bytes (owned by the caller).
struct IniLexer {
  IniLexer() = default;
  explicit IniLexer(std::span<const uint8_t> bytes) : data(bytes.data()), end(bytes.size()) {}

  const uint8_t* data = nullptr;
  size_t position = 0;
  size_t end = 0;
  // -1 before any end has been met, 0 after a clean end of file, 1 after a bad
  // character, an unterminated string or an over-long token. 1 is sticky: every
  // later scan fails too, so no caller can mistake the rest of the file for a
  // clean end.
  int32_t errorState = -1;
};

inline constexpr size_t kMaxIniTokenLength = 16383;

// Skips blanks and comments; false (error state 0) at the end of the file.
bool SkipIniBlanks(IniLexer& lexer);
bool ScanIniToken(IniLexer& lexer, std::string& token);
// Accepts the next token when it equals `text`; otherwise puts the position back
// (unless the scan itself failed) and answers false.
bool ExpectIniToken(IniLexer& lexer, std::string_view text);
// The next token read as by "%d": leading white space, a sign, at least one digit,
// anything after the digits ignored ("1024.5" gives 1024). Values beyond the int32
// range saturate.
bool ReadIniInt(IniLexer& lexer, int32_t& value);

struct VolumeValancerEntry {
  std::string name;
  int32_t value = -1;  // -1: no value given (the group uses the default rate)
};

class CIniFile final : public ITrov0Ini2 {
 public:
  // Include nesting below the top file, and the highest VolumeValancer index + 1
  // (the sound-volume table has 64 groups).
  static constexpr int kMaxIncludeDepth = 16;
  static constexpr int32_t kMaxVolumeValancers = 64;
  static constexpr int32_t kMaxViewSize = 16384;
  // The bytes one parse reads, the file's and every include's together. A start-up
  // file is a few hundred bytes; a larger one is no start-up file, and is refused
  // unread (the read-failure box) rather than read and parsed for seconds.
  static constexpr uint32_t kMaxParseBytes = 1u << 20;

  // Reads an engine path (Shift-JIS, relative to the game folder) and applies its
  // statements. Every failure shows one message box; values applied before it stay.
  // Once the game is ending the parse stops at its next statement, false with no box
  // (GaveUp()).
  bool Parse(std::string_view path);
  // The same for bytes already in memory; `name` stands in messages and is the
  // file's identity for the include-cycle check. Includes are still read as files,
  // within kMaxParseBytes less the bytes given.
  bool ParseBytes(std::string_view name, std::span<const uint8_t> bytes);
  // After a false Parse: a file was refused for kMaxParseBytes, or the parse gave up
  // for the game's end.
  bool TooLarge() const { return tooLarge_; }
  bool GaveUp() const { return gaveUp_; }

  int32_t IniFileVersion() const override { return iniFileVersion_; }
  int32_t ViewWidth() const override { return viewWidth_; }
  int32_t ViewHeight() const override { return viewHeight_; }
  const char* GameName() const override { return gameName_.c_str(); }
  const char* RegName() const override { return regName_.c_str(); }
  const char* CodeName() const override { return codeName_.c_str(); }
  const char* MainVM() const override { return mainVM_.c_str(); }
  const char* DLL() const override { return dllFolder_.c_str(); }
  const char* LoadDLL(int32_t index) const override;
  const char* SaveFolder() const override { return saveFolder_.c_str(); }

  const std::string& BootName() const { return bootName_; }
  const std::vector<std::string>& LoadDLLList() const { return loadDLL_; }
  const std::vector<VolumeValancerEntry>& VolumeValancers() const { return volumeValancers_; }
  bool UseJoypad() const { return useJoypad_; }
  int32_t DefaultVolumeRate() const { return defaultVolumeRate_; }

 private:
  struct KeyRule;
  static const KeyRule* FindKey(std::string_view key);

  bool ParseFile(std::string_view path, int depth);
  bool ParseOpened(std::string_view path, std::string identity, std::span<const uint8_t> bytes,
                   int depth);
  bool ParseStatements(IniLexer& lexer, std::string_view path, int depth);
  bool ApplyStatement(const KeyRule& rule, IniLexer& lexer, std::string_view path, int depth);
  bool ReadLoadDLL(IniLexer& lexer, std::string_view path, int depth);
  bool ReadVolumeValancer(IniLexer& lexer, std::string_view path);
  void SetVolumeValancerEntry(int32_t index, std::string name, int32_t value);

  int32_t iniFileVersion_ = 1;
  int32_t viewWidth_ = 800;
  int32_t viewHeight_ = 600;
  std::string gameName_;
  std::string regName_;
  std::string codeName_ = "code.tvb";
  std::string bootName_ = "Trov0Mutex";
  std::string mainVM_ = "Trov3VM";
  std::string dllFolder_ = "DLL";
  std::vector<std::string> loadDLL_;
  std::vector<VolumeValancerEntry> volumeValancers_;
  std::string saveFolder_ = "SaveData";
  bool useJoypad_ = false;
  int32_t defaultVolumeRate_ = 100;

  // Identities of the files being parsed, outermost first.
  std::vector<std::string> open_;
  uint64_t bytesLeft_ = kMaxParseBytes;
  bool tooLarge_ = false;
  bool gaveUp_ = false;
};

}  // namespace startup
