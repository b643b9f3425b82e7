// The "KobarADVEngine" script library: the back-log of a novel-style game (pages
// of text lines with the voices played on each) and a bounded history of scene
// records. Both are written into a script int array and restored from one, so the
// game keeps them in its own save data; nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

struct ADVLogPage {
  std::vector<std::string> lines{std::string()};  // never empty; the last is being written
  std::vector<int32_t> voices;
};

// A script struct of 20 members: 0 to 2 int, 3 string, 4 to 19 int.
struct ADVSceneItem {
  std::array<int32_t, 19> ints{};  // members 0 to 2, then 4 to 19
  std::string text;                // member 3
};

struct ADVSceneGroup {
  std::vector<ADVSceneItem> items;  // member 0; the others are not kept
};

// Members 0: int, 1: string, 2: groups, 3 to 7: int, 8 and 9: int arrays.
struct ADVSceneRecord {
  int32_t first = 0;
  std::string name;
  std::vector<ADVSceneGroup> groups;
  std::array<int32_t, 5> ints{};
  std::vector<int32_t> list8;
  std::vector<int32_t> list9;
};

class CADVEngine {
 public:
  static constexpr size_t kPageLimit = 1000;
  // After an add the oldest scenes go while there are this many or more.
  static constexpr size_t kSceneLimit = 500;
  static constexpr int32_t kNoKey = -99;

  CADVEngine() { ClearLog(); }

  void ClearLog();
  void AddText(const std::string& text, int32_t key);
  void AddNewLine();
  void AddNewPage();
  void AddVoice(int32_t voice);
  void SetEnable(bool enable) { enabled_ = enable; }
  bool IsEnable() const { return enabled_; }
  // Less one when the last page is a single empty line.
  int32_t GetPageCount() const;
  // Less one when the page's last line is empty; 0 for a page that does not exist.
  int32_t GetTextCount(int32_t page) const;
  // Empty for a page or line that does not exist.
  std::string GetText(int32_t page, int32_t line) const;
  int32_t GetVoiceCount(int32_t page) const;
  // 0 for a page or voice that does not exist.
  int32_t GetVoice(int32_t page, int32_t index) const;
  // The "ADL" image, one value per script array element.
  std::vector<int32_t> SaveLog() const;
  // False, with the log unchanged, for a bad header or an image whose counts run
  // past its end (or give a page no lines).
  bool LoadLog(const std::vector<int32_t>& image);

  void AddScene(ADVSceneRecord record);
  const std::vector<ADVSceneRecord>& Scenes() const { return scenes_; }
  void ClearScenes() { scenes_.clear(); }
  // The "ADS" image.
  std::vector<int32_t> SaveScenes() const;
  // A bad header: false, scenes unchanged. A record that cannot be decoded: false,
  // the records before it kept.
  bool LoadScenes(const std::vector<int32_t>& image);

  const std::vector<ADVLogPage>& Pages() const { return pages_; }
  int32_t CurrentKey() const { return key_; }

 private:
  const ADVLogPage* Page(int32_t page) const;

  std::vector<ADVLogPage> pages_;
  int32_t key_ = kNoKey;
  bool enabled_ = true;
  std::vector<ADVSceneRecord> scenes_;
};

// Frees the previous engine and makes a new one.
bool CreateKobarADVEngine();
void DestroyKobarADVEngine();
// Null before CreateKobarADVEngine.
CADVEngine* GetADVEngine();

// The library's functions by dispatcher number (libs/adv_engine.inc).
enum class KobarADVEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/adv_engine.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kKobarADVEngineFunctionCount = 20;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> KobarADVEngineFunctionNames();
bool DispatchKobarADVEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace libs
