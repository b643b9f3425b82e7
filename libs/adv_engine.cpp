#include "libs/adv_engine.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "common/string_wrapper.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/int_array.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;
using trov3vm::ReadIntArray;
using trov3vm::WriteIntArray;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/adv_engine.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/adv_engine.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kKobarADVEngineFunctionCount);

// "ADL", 0, version 0 and "ADS", 0, version 3.
constexpr int32_t kLogHeader[] = {65, 68, 76, 0, 0};
constexpr int32_t kSceneHeader[] = {65, 68, 83, 0, 3};

// The script's type codes.
constexpr int32_t kInt = 10;
constexpr int32_t kString = 12;
constexpr int32_t kStruct = 13;
constexpr int32_t kIntArray = 14;
constexpr int32_t kStructArray = 17;

constexpr int32_t kItemMembers = 20;
constexpr int32_t kItemTextMember = 3;

CADVEngine* g_engine = nullptr;

// ---- Images ----------------------------------------------------------------

// Elements read or written between two asks of a stop.
constexpr size_t kStopAskEvery = 65536;

// Asks `stop` once kStopAskEvery elements more have passed; false from its first true on.
struct StopAsker {
  const std::function<bool()>& stop;
  size_t since = 0;
  bool stopped = false;

  bool Ask(size_t n) {
    if (stopped) return false;
    since += n;
    if (since >= kStopAskEvery) {
      since = 0;
      stopped = stop && stop();
    }
    return !stopped;
  }
};

// Builds an image; once `stop` answers true (asked every kStopAskEvery elements) every
// later put is dropped and Stopped() holds.
class ImageWriter {
 public:
  ImageWriter(std::vector<int32_t>& image, const std::function<bool()>& stop)
      : image_(image), asker_{stop} {}

  void Int(int32_t value) {
    if (Ask(1)) image_.push_back(value);
  }
  void Ints(const int32_t* values, size_t n) {
    if (Ask(n)) image_.insert(image_.end(), values, values + n);
  }
  // One element per byte, sign-extended; Text ends the string with its 0.
  void Bytes(std::string_view text) {
    for (size_t at = 0; at < text.size(); at += kStopAskEvery) {
      const size_t n = std::min(kStopAskEvery, text.size() - at);
      if (!Ask(n)) return;
      const size_t from = image_.size();
      image_.resize(from + n);
      for (size_t k = 0; k < n; ++k)
        image_[from + k] = static_cast<int32_t>(static_cast<signed char>(text[at + k]));
    }
  }
  void Text(std::string_view text) {
    Bytes(text);
    Int(0);
  }
  void Count(const std::vector<int32_t>& values) {
    Int(static_cast<int32_t>(values.size()));
    Ints(values.data(), values.size());
  }
  bool Stopped() const { return asker_.stopped; }

 private:
  bool Ask(size_t n) { return asker_.Ask(n); }

  std::vector<int32_t>& image_;
  StopAsker asker_;
};

// Reads an image front to back; every read past the end fails and stays failed, and
// so does every read once `stop` (asked every kStopAskEvery elements) answers true.
class ImageReader {
 public:
  ImageReader(const std::vector<int32_t>& image, const std::function<bool()>& stop)
      : image_(image), asker_{stop} {}

  bool Header(const int32_t (&expected)[5]) {
    for (int32_t value : expected) {
      int32_t got = 0;
      if (!Int(got) || got != value) return false;
    }
    return true;
  }
  bool Int(int32_t& value) {
    if (at_ >= image_.size() || !Ask(1)) return false;
    value = image_[at_++];
    return true;
  }
  // A count may not promise more elements than are left.
  bool Count(int32_t& count, size_t elementsEach = 1) {
    return Int(count) && count >= 0 && static_cast<size_t>(count) * elementsEach <= Left();
  }
  // The low 8 bits of each element up to the first 0, which must be there. A
  // script text ends at its first NUL byte (an element like 256), so nothing after
  // one is kept.
  bool String(std::string& text) {
    text.clear();
    // The text's elements: up to the element 0, or the first whose low byte is 0.
    size_t end = at_;
    size_t kept = std::string::npos;
    for (;; ++end) {
      if (end >= image_.size() || !Ask(1)) return false;
      if (image_[end] == 0) break;
      if (kept == std::string::npos && (image_[end] & 0xFF) == 0) kept = end - at_;
    }
    const size_t length = std::min(kept, end - at_);
    text.resize(length);
    for (size_t k = 0; k < length; ++k) text[k] = static_cast<char>(image_[at_ + k] & 0xFF);
    at_ = end + 1;
    return true;
  }
  bool Ints(std::vector<int32_t>& values) {
    int32_t count = 0;
    if (!Count(count) || !Ask(static_cast<size_t>(count))) return false;
    values.assign(image_.begin() + static_cast<std::ptrdiff_t>(at_),
                  image_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += static_cast<size_t>(count);
    return true;
  }
  bool Stopped() const { return asker_.stopped; }

 private:
  size_t Left() const { return image_.size() - at_; }
  bool Ask(size_t n) { return asker_.Ask(n); }

  const std::vector<int32_t>& image_;
  StopAsker asker_;
  size_t at_ = 0;
};

bool ReadItem(ImageReader& reader, ADVSceneItem& item) {
  for (int k = 0; k < 3; ++k)
    if (!reader.Int(item.ints[k])) return false;
  if (!reader.String(item.text)) return false;
  for (size_t k = 3; k < item.ints.size(); ++k)
    if (!reader.Int(item.ints[k])) return false;
  return true;
}

bool ReadRecord(ImageReader& reader, ADVSceneRecord& record) {
  int32_t groups = 0;
  if (!reader.Int(record.first) || !reader.String(record.name) || !reader.Count(groups))
    return false;
  record.groups.resize(static_cast<size_t>(groups));
  for (ADVSceneGroup& group : record.groups) {
    int32_t items = 0;
    // An item takes at least 20 elements (19 ints and its string's 0).
    if (!reader.Count(items, kItemMembers)) return false;
    group.items.resize(static_cast<size_t>(items));
    for (ADVSceneItem& item : group.items)
      if (!ReadItem(reader, item)) return false;
  }
  for (int32_t& value : record.ints)
    if (!reader.Int(value)) return false;
  return reader.Ints(record.list8) && reader.Ints(record.list9);
}

// ---- Script data ------------------------------------------------------------

// A struct argument is the address of the script's struct, as an array's is.
IVMStruct3* StructArg(const HLLArgumentBlock& args, int at) {
  return ArrayArg<IVMStruct3>(args, at);
}

bool ReadWord(const void* at, int32_t& value) {
  if (at == nullptr) return false;
  std::memcpy(&value, at, sizeof value);
  return true;
}

// One-dimensional and allocated (element type, rank 1), or not allocated yet
// (array type, rank -1).
IVMArray2* ShapedArray(IVMStruct* owner, int32_t member, int32_t arrayType, int32_t elementType) {
  if (owner->GetType(member) != arrayType) return nullptr;
  auto* array = static_cast<IVMArray2*>(owner->GetAt(member));
  if (array == nullptr) return nullptr;
  const int32_t type = array->GetType(), rank = array->GetRank();
  const bool allocated = type == elementType && rank == 1;
  const bool unallocated = type == arrayType && rank == -1;
  return allocated || unallocated ? array : nullptr;
}

bool IsItemShape(IVMStruct* item) {
  if (item == nullptr) return false;
  for (int32_t m = 0; m < kItemMembers; ++m)
    if (item->GetType(m) != (m == kItemTextMember ? kString : kInt)) return false;
  return true;
}

// Member 0 of a group; null when it is not an array of structs.
IVMArray2* GroupItems(IVMStruct* group) {
  return group != nullptr ? ShapedArray(group, 0, kStructArray, kStruct) : nullptr;
}

bool IsSceneShape(IVMStruct* scene) {
  if (scene == nullptr) return false;
  const int32_t ints[] = {0, 3, 4, 5, 6, 7};
  for (int32_t m : ints)
    if (scene->GetType(m) != kInt) return false;
  return scene->GetType(1) == kString && ShapedArray(scene, 2, kStructArray, kStruct) &&
         ShapedArray(scene, 8, kIntArray, kInt) && ShapedArray(scene, 9, kIntArray, kInt);
}

bool ReadItemStruct(IVMStruct* item, ADVSceneItem& out) {
  if (!IsItemShape(item)) return false;
  size_t k = 0;
  for (int32_t m = 0; m < kItemMembers; ++m) {
    if (m == kItemTextMember) {
      const IString* text = static_cast<const IString*>(item->GetAt(m));
      if (text == nullptr) return false;
      out.text = text->Get();
    } else if (!ReadWord(item->GetAt(m), out.ints[k++])) {
      return false;
    }
  }
  return true;
}

bool ReadSceneStruct(IVMStruct* scene, ADVSceneRecord& out) {
  if (!IsSceneShape(scene)) return false;
  const IString* name = static_cast<const IString*>(scene->GetAt(1));
  if (name == nullptr || !ReadWord(scene->GetAt(0), out.first)) return false;
  out.name = name->Get();
  for (int32_t m = 3; m <= 7; ++m)
    if (!ReadWord(scene->GetAt(m), out.ints[static_cast<size_t>(m - 3)])) return false;
  IVMArray2* groups = ShapedArray(scene, 2, kStructArray, kStruct);
  const int32_t groupCount = groups->GetNumof();
  out.groups.resize(static_cast<size_t>(groupCount > 0 ? groupCount : 0));
  for (int32_t g = 0; g < groupCount; ++g) {
    IVMArray2* items = GroupItems(static_cast<IVMStruct3*>(groups->GetAt(g)));
    if (items == nullptr) return false;
    const int32_t itemCount = items->GetNumof();
    std::vector<ADVSceneItem>& list = out.groups[static_cast<size_t>(g)].items;
    list.resize(static_cast<size_t>(itemCount > 0 ? itemCount : 0));
    for (int32_t i = 0; i < itemCount; ++i)
      if (!ReadItemStruct(static_cast<IVMStruct3*>(items->GetAt(i)), list[static_cast<size_t>(i)]))
        return false;
  }
  return ReadIntArray(ShapedArray(scene, 8, kIntArray, kInt), out.list8, true) &&
         ReadIntArray(ShapedArray(scene, 9, kIntArray, kInt), out.list9, true);
}

// Allocates `count` elements, or frees the array when there are none.
bool Size(IVMArray* array, int32_t count) {
  return count > 0 ? array->Alloc(&count, 1) : array->Free() || array->GetNumof() == 0;
}

bool WriteItemStruct(IVMStruct* item, const ADVSceneItem& in) {
  if (!IsItemShape(item)) return false;
  size_t k = 0;
  for (int32_t m = 0; m < kItemMembers; ++m) {
    const bool stored =
        m == kItemTextMember ? item->SetAt(m, in.text.c_str()) : item->SetAt(m, &in.ints[k++]);
    if (!stored) return false;
  }
  return true;
}

bool WriteSceneStruct(IVMStruct* scene, const ADVSceneRecord& in) {
  if (!IsSceneShape(scene)) return false;
  if (!scene->SetAt(0, &in.first) || !scene->SetAt(1, in.name.c_str())) return false;
  for (int32_t m = 3; m <= 7; ++m)
    if (!scene->SetAt(m, &in.ints[static_cast<size_t>(m - 3)])) return false;
  IVMArray2* groups = ShapedArray(scene, 2, kStructArray, kStruct);
  if (!Size(groups, static_cast<int32_t>(in.groups.size()))) return false;
  for (size_t g = 0; g < in.groups.size(); ++g) {
    IVMArray2* items = GroupItems(static_cast<IVMStruct3*>(groups->GetAt(static_cast<int32_t>(g))));
    const std::vector<ADVSceneItem>& list = in.groups[g].items;
    if (items == nullptr || !Size(items, static_cast<int32_t>(list.size()))) return false;
    for (size_t i = 0; i < list.size(); ++i)
      if (!WriteItemStruct(static_cast<IVMStruct3*>(items->GetAt(static_cast<int32_t>(i))),
                           list[i]))
        return false;
  }
  // Re-read after the group arrays: their allocation may move the scene's members.
  return WriteIntArray(ShapedArray(scene, 8, kIntArray, kInt), in.list8) &&
         WriteIntArray(ShapedArray(scene, 9, kIntArray, kInt), in.list9);
}

// ---- The dispatcher --------------------------------------------------------

bool AddScene(CADVEngine& engine, IVMStruct* scene) {
  ADVSceneRecord record;
  if (!ReadSceneStruct(scene, record)) return false;
  engine.AddScene(std::move(record));
  return true;
}

bool GetScene(const CADVEngine& engine, int32_t index, IVMStruct* scene) {
  if (index < 0 || static_cast<size_t>(index) >= engine.Scenes().size()) return false;
  return WriteSceneStruct(scene, engine.Scenes()[static_cast<size_t>(index)]);
}

// Every function works on the engine; without one it does nothing and its result
// stays the 0 the dispatcher wrote.
template <typename Call>
bool OnEngine(Call call) {
  if (g_engine != nullptr) call(*g_engine);
  return true;
}

bool ADVLogList_Clear(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CADVEngine& engine) { engine.ClearLog(); });
}
bool ADVLogList_AddText(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CADVEngine& engine) { engine.AddText(TextArg(args, 0), IntArg(args, 1)); });
}
bool ADVLogList_AddNewLine(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CADVEngine& engine) { engine.AddNewLine(); });
}
bool ADVLogList_AddNewPage(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CADVEngine& engine) { engine.AddNewPage(); });
}
bool ADVLogList_AddVoice(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CADVEngine& engine) { engine.AddVoice(IntArg(args, 0)); });
}
// Any non-zero word enables.
bool ADVLogList_SetEnable(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CADVEngine& engine) { engine.SetEnable(args.words[0] != 0); });
}
bool ADVLogList_IsEnable(const HLLArgumentBlock&, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) { PutBool(result, engine.IsEnable()); });
}
bool ADVLogList_GetNumofADVLog(const HLLArgumentBlock&, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) { PutInt(result, engine.GetPageCount()); });
}
bool ADVLogList_GetNumofADVLogText(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine(
      [&](CADVEngine& engine) { PutInt(result, engine.GetTextCount(IntArg(args, 0))); });
}
bool ADVLogList_GetADVLogText(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CADVEngine& engine) {
    if (IString* text = StringArg(args, 2))
      text->Set(engine.GetText(IntArg(args, 0), IntArg(args, 1)).c_str());
  });
}
bool ADVLogList_GetNumofADVLogVoice(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine(
      [&](CADVEngine& engine) { PutInt(result, engine.GetVoiceCount(IntArg(args, 0))); });
}
bool ADVLogList_GetADVLogVoice(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    PutInt(result, engine.GetVoice(IntArg(args, 0), IntArg(args, 1)));
  });
}
// An image of many megabytes builds and reads for seconds, which an end does not wait
// for: a save is then given up, the array as it was, and a load changes nothing.
bool EndStops() {
  return trov3vm::StopScriptCallIfEnding();
}

// The image into the array: once built it is written whole.
bool WriteImage(IVMArray* array, const std::vector<int32_t>& image) {
  trov3vm::ScriptCallFinishes finish;
  return WriteIntArray(array, image);
}

bool ADVLogList_Save(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    std::vector<int32_t> image;
    PutBool(result,
            engine.SaveLog(image, EndStops) && WriteImage(ArrayArg<IVMArray2>(args, 0), image));
  });
}
bool ADVLogList_Load(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    std::vector<int32_t> image;
    PutBool(result, ReadIntArray(ArrayArg<IVMArray2>(args, 0), image, false, EndStops) &&
                        engine.LoadLog(image, EndStops));
  });
}
bool ADVSceneKeeper_AddADVScene(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine(
      [&](CADVEngine& engine) { PutBool(result, AddScene(engine, StructArg(args, 0))); });
}
bool ADVSceneKeeper_GetNumofADVScene(const HLLArgumentBlock&, uintptr_t* result) {
  return OnEngine(
      [&](CADVEngine& engine) { PutInt(result, static_cast<int32_t>(engine.Scenes().size())); });
}
bool ADVSceneKeeper_GetADVScene(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    PutBool(result, GetScene(engine, IntArg(args, 0), StructArg(args, 1)));
  });
}
bool ADVSceneKeeper_Clear(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CADVEngine& engine) { engine.ClearScenes(); });
}
bool ADVSceneKeeper_Save(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    std::vector<int32_t> image;
    PutBool(result,
            engine.SaveScenes(image, EndStops) && WriteImage(ArrayArg<IVMArray2>(args, 0), image));
  });
}
bool ADVSceneKeeper_Load(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    std::vector<int32_t> image;
    PutBool(result, ReadIntArray(ArrayArg<IVMArray2>(args, 0), image, false, EndStops) &&
                        engine.LoadScenes(image, EndStops));
  });
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/adv_engine.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

// ---- The log list ------------------------------------------------------------

// Pieces grow to this size before a new one is begun.
constexpr size_t kLinePieceBytes = 65536;

ADVLogLine::ADVLogLine(std::string text) : size_(text.size()) {
  if (!text.empty()) pieces_.push_back(std::move(text));
}

void ADVLogLine::Append(std::string_view text) {
  if (text.empty()) return;
  if (!pieces_.empty() && pieces_.back().size() + text.size() <= kLinePieceBytes) {
    pieces_.back().append(text);
  } else {
    pieces_.emplace_back(text);
  }
  size_ += text.size();
}

std::string ADVLogLine::Text() const {
  std::string text;
  text.reserve(size_);
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

std::vector<std::string> ADVLogPage::Texts() const {
  std::vector<std::string> texts;
  for (const ADVLogLine& line : lines) texts.push_back(line.Text());
  return texts;
}

void ADVLogPages::Add(size_t limit) {
  if (pages_.size() < limit) {
    pages_.emplace_back();
    return;
  }
  if (pages_.size() > limit) {
    // A load kept more: the oldest go at once, and the ring is the limit's size.
    pages_.erase(pages_.begin(),
                 pages_.begin() + static_cast<std::ptrdiff_t>(pages_.size() - limit + 1));
    pages_.emplace_back();
    return;
  }
  // The oldest page's slot holds the new page, its vectors' room kept.
  ADVLogPage& page = pages_[first_];
  page.lines.clear();
  page.lines.emplace_back();
  page.voices.clear();
  first_ = first_ + 1 == pages_.size() ? 0 : first_ + 1;
}

void ADVLogPages::Assign(std::vector<ADVLogPage> pages) {
  pages_ = std::move(pages);
  first_ = 0;
}

void CADVEngine::ClearLog() {
  pages_.Assign(std::vector<ADVLogPage>(1));
  enabled_ = true;
}

void CADVEngine::AddText(const std::string& text, int32_t key) {
  if (!enabled_) return;
  if (key_ != kNoKey && key_ != key) AddNewPage();
  key_ = key;
  pages_.back().lines.back().Append(text);
}

void CADVEngine::AddNewLine() {
  if (enabled_) pages_.back().lines.emplace_back();
}

void CADVEngine::AddNewPage() {
  if (!enabled_) return;
  bool hasText = false;
  for (const ADVLogLine& line : pages_.back().lines) hasText = hasText || !line.empty();
  if (!hasText) return;
  pages_.Add(kPageLimit);
}

void CADVEngine::AddVoice(int32_t voice) {
  if (enabled_) pages_.back().voices.push_back(voice);
}

int32_t CADVEngine::GetPageCount() const {
  const ADVLogPage& last = pages_.back();
  const bool blank = last.lines.size() == 1 && last.lines[0].empty();
  return static_cast<int32_t>(pages_.size()) - (blank ? 1 : 0);
}

const ADVLogPage* CADVEngine::Page(int32_t page) const {
  return page >= 0 && static_cast<size_t>(page) < pages_.size() ? &pages_[static_cast<size_t>(page)]
                                                                : nullptr;
}

int32_t CADVEngine::GetTextCount(int32_t page) const {
  const ADVLogPage* p = Page(page);
  if (p == nullptr) return 0;
  return static_cast<int32_t>(p->lines.size()) - (p->lines.back().empty() ? 1 : 0);
}

std::string CADVEngine::GetText(int32_t page, int32_t line) const {
  const ADVLogPage* p = Page(page);
  if (p == nullptr || line < 0 || static_cast<size_t>(line) >= p->lines.size()) return {};
  return p->lines[static_cast<size_t>(line)].Text();
}

int32_t CADVEngine::GetVoiceCount(int32_t page) const {
  const ADVLogPage* p = Page(page);
  return p != nullptr ? static_cast<int32_t>(p->voices.size()) : 0;
}

int32_t CADVEngine::GetVoice(int32_t page, int32_t index) const {
  const ADVLogPage* p = Page(page);
  if (p == nullptr || index < 0 || static_cast<size_t>(index) >= p->voices.size()) return 0;
  return p->voices[static_cast<size_t>(index)];
}

bool CADVEngine::SaveLog(std::vector<int32_t>& image, const std::function<bool()>& stop) const {
  image.assign(std::begin(kLogHeader), std::end(kLogHeader));
  ImageWriter out(image, stop);
  out.Int(static_cast<int32_t>(pages_.size()));
  for (size_t p = 0; p < pages_.size(); ++p) {
    const ADVLogPage& page = pages_[p];
    out.Int(static_cast<int32_t>(page.lines.size()));
    for (const ADVLogLine& line : page.lines) {
      line.ForEachPiece([&out](const std::string& piece) { out.Bytes(piece); });
      out.Int(0);
    }
    out.Count(page.voices);
  }
  out.Int(enabled_ ? 1 : 0);
  out.Int(key_);
  if (!out.Stopped()) return true;
  image.clear();
  return false;
}

std::vector<int32_t> CADVEngine::SaveLog() const {
  std::vector<int32_t> image;
  SaveLog(image);
  return image;
}

bool CADVEngine::LoadLog(const std::vector<int32_t>& image, const std::function<bool()>& stop) {
  ImageReader reader(image, stop);
  int32_t count = 0;
  // A page takes at least three elements: its line count, one string's 0, its voice count.
  if (!reader.Header(kLogHeader) || !reader.Count(count, 3)) return false;
  std::vector<ADVLogPage> pages(static_cast<size_t>(count));
  for (ADVLogPage& page : pages) {
    int32_t lines = 0;
    if (!reader.Count(lines) || lines <= 0) return false;
    page.lines.clear();
    page.lines.reserve(static_cast<size_t>(lines));
    for (int32_t l = 0; l < lines; ++l) {
      std::string text;
      if (!reader.String(text)) return false;
      page.lines.emplace_back(std::move(text));
    }
    if (!reader.Ints(page.voices)) return false;
  }
  int32_t enabled = 0, key = 0;
  if (!reader.Int(enabled) || !reader.Int(key)) return false;
  if (pages.empty()) pages.emplace_back();
  pages_.Assign(std::move(pages));
  enabled_ = enabled != 0;
  key_ = key;
  return true;
}

// ---- The scene keeper --------------------------------------------------------

void CADVEngine::AddScene(ADVSceneRecord record) {
  scenes_.push_back(std::move(record));
  if (scenes_.size() >= kSceneLimit)
    scenes_.erase(scenes_.begin(),
                  scenes_.begin() + static_cast<std::ptrdiff_t>(scenes_.size() - kSceneLimit + 1));
}

bool CADVEngine::SaveScenes(std::vector<int32_t>& image, const std::function<bool()>& stop) const {
  image.assign(std::begin(kSceneHeader), std::end(kSceneHeader));
  ImageWriter out(image, stop);
  out.Int(static_cast<int32_t>(scenes_.size()));
  for (const ADVSceneRecord& scene : scenes_) {
    out.Int(scene.first);
    out.Text(scene.name);
    out.Int(static_cast<int32_t>(scene.groups.size()));
    for (const ADVSceneGroup& group : scene.groups) {
      out.Int(static_cast<int32_t>(group.items.size()));
      for (const ADVSceneItem& item : group.items) {
        out.Ints(item.ints.data(), 3);
        out.Text(item.text);
        out.Ints(item.ints.data() + 3, item.ints.size() - 3);
      }
    }
    out.Ints(scene.ints.data(), scene.ints.size());
    out.Count(scene.list8);
    out.Count(scene.list9);
  }
  if (!out.Stopped()) return true;
  image.clear();
  return false;
}

std::vector<int32_t> CADVEngine::SaveScenes() const {
  std::vector<int32_t> image;
  SaveScenes(image);
  return image;
}

bool CADVEngine::LoadScenes(const std::vector<int32_t>& image, const std::function<bool()>& stop) {
  ImageReader reader(image, stop);
  int32_t count = 0;
  if (!reader.Header(kSceneHeader) || !reader.Count(count)) return false;
  // Read aside: a load stopped for the process's end keeps the scenes as they were.
  std::vector<ADVSceneRecord> scenes;
  bool whole = true;
  // No scene limit while loading.
  for (int32_t i = 0; i < count; ++i) {
    ADVSceneRecord record;
    if (!ReadRecord(reader, record)) {
      whole = false;
      break;
    }
    scenes.push_back(std::move(record));
  }
  if (reader.Stopped()) return false;
  scenes_ = std::move(scenes);
  return whole;
}

bool CreateKobarADVEngine() {
  DestroyKobarADVEngine();
  g_engine = new (std::nothrow) CADVEngine();
  return g_engine != nullptr;
}

void DestroyKobarADVEngine() {
  delete g_engine;
  g_engine = nullptr;
}

CADVEngine* GetADVEngine() {
  return g_engine;
}

std::span<const char* const> KobarADVEngineFunctionNames() {
  return kFunctionNames;
}

// Results answer 0 unless a function writes another.
bool DispatchKobarADVEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  if (args == nullptr || result == nullptr) return number < kKobarADVEngineFunctionCount;
  if (number < kKobarADVEngineFunctionCount) *result = 0;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace libs
