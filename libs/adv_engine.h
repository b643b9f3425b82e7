// The "KobarADVEngine" script library: the back-log of a novel-style game (pages
// of text lines with the voices played on each) and a bounded history of scene
// records. Both are written into a script int array and restored from one, so the
// game keeps them in its own save data; nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// A line of the log. What is added is kept in pieces, so that an add costs what it
// adds however long the line has grown (a game that adds to one line for hours).
class ADVLogLine {
 public:
  ADVLogLine() = default;
  explicit ADVLogLine(std::string text);
  void Append(std::string_view text);
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  std::string Text() const;
  template <class Each>
  void ForEachPiece(Each each) const {
    for (const std::string& piece : pieces_) each(piece);
  }

 private:
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

struct ADVLogPage {
  std::vector<ADVLogLine> lines{ADVLogLine()};  // never empty; the last is being written
  std::vector<int32_t> voices;
  // The lines' texts.
  std::vector<std::string> Texts() const;
};

// The log's pages, oldest first. Once it keeps its limit, a new page takes the oldest
// one's place: an add moves no other page however many are kept.
class ADVLogPages {
 public:
  size_t size() const { return pages_.size(); }
  const ADVLogPage& operator[](size_t page) const { return pages_[Slot(page)]; }
  const ADVLogPage& back() const { return (*this)[pages_.size() - 1]; }
  ADVLogPage& back() { return pages_[Slot(pages_.size() - 1)]; }
  // A new empty last page; the oldest go while more than `limit` are kept.
  void Add(size_t limit);
  // `pages`, oldest first, as they are: a load keeps more than the limit until the next
  // add.
  void Assign(std::vector<ADVLogPage> pages);

 private:
  size_t Slot(size_t page) const {
    page += first_;
    return page < pages_.size() ? page : page - pages_.size();
  }

  std::vector<ADVLogPage> pages_;
  size_t first_ = 0;  // the oldest page's slot; 0 until the limit is reached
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
  // The "ADL" image, one value per script array element. `stop` (may be empty) is
  // asked every few thousand elements: once it answers true the image is given up,
  // false.
  bool SaveLog(std::vector<int32_t>& image, const std::function<bool()>& stop = {}) const;
  std::vector<int32_t> SaveLog() const;
  // False, with the log unchanged, for a bad header or an image whose counts run
  // past its end (or give a page no lines), or once `stop` (asked as by SaveLog)
  // answers true.
  bool LoadLog(const std::vector<int32_t>& image, const std::function<bool()>& stop = {});

  void AddScene(ADVSceneRecord record);
  const std::vector<ADVSceneRecord>& Scenes() const { return scenes_; }
  void ClearScenes() { scenes_.clear(); }
  // The "ADS" image; `stop` as for SaveLog.
  bool SaveScenes(std::vector<int32_t>& image, const std::function<bool()>& stop = {}) const;
  std::vector<int32_t> SaveScenes() const;
  // A bad header: false, scenes unchanged. A record that cannot be decoded: false,
  // the records before it kept. Stopped (`stop` as for LoadLog): false, scenes unchanged.
  bool LoadScenes(const std::vector<int32_t>& image, const std::function<bool()>& stop = {});

  const ADVLogPages& Pages() const { return pages_; }
  int32_t CurrentKey() const { return key_; }

 private:
  const ADVLogPage* Page(int32_t page) const;

  ADVLogPages pages_;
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
