#include "libs/adv_engine.h"

#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "common/string_wrapper.h"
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

// One element per byte, sign-extended, then 0.
void PutString(std::vector<int32_t>& image, const std::string& text) {
  for (char c : text) image.push_back(static_cast<int32_t>(static_cast<signed char>(c)));
  image.push_back(0);
}

void PutInts(std::vector<int32_t>& image, const std::vector<int32_t>& values) {
  image.push_back(static_cast<int32_t>(values.size()));
  image.insert(image.end(), values.begin(), values.end());
}

// Reads an image front to back; every read past the end fails and stays failed.
class ImageReader {
 public:
  explicit ImageReader(const std::vector<int32_t>& image) : image_(image) {}

  bool Header(const int32_t (&expected)[5]) {
    for (int32_t value : expected) {
      int32_t got = 0;
      if (!Int(got) || got != value) return false;
    }
    return true;
  }
  bool Int(int32_t& value) {
    if (at_ >= image_.size()) return false;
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
    bool ended = false;
    for (;;) {
      int32_t value = 0;
      if (!Int(value)) return false;
      if (value == 0) return true;
      const char byte = static_cast<char>(value & 0xFF);
      ended = ended || byte == '\0';
      if (!ended) text.push_back(byte);
    }
  }
  bool Ints(std::vector<int32_t>& values) {
    int32_t count = 0;
    if (!Count(count)) return false;
    values.assign(image_.begin() + static_cast<std::ptrdiff_t>(at_),
                  image_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += static_cast<size_t>(count);
    return true;
  }

 private:
  size_t Left() const { return image_.size() - at_; }

  const std::vector<int32_t>& image_;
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
bool ADVLogList_Save(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    PutBool(result, WriteIntArray(ArrayArg<IVMArray2>(args, 0), engine.SaveLog()));
  });
}
bool ADVLogList_Load(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    std::vector<int32_t> image;
    PutBool(result,
            ReadIntArray(ArrayArg<IVMArray2>(args, 0), image, false) && engine.LoadLog(image));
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
    PutBool(result, WriteIntArray(ArrayArg<IVMArray2>(args, 0), engine.SaveScenes()));
  });
}
bool ADVSceneKeeper_Load(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnEngine([&](CADVEngine& engine) {
    std::vector<int32_t> image;
    PutBool(result,
            ReadIntArray(ArrayArg<IVMArray2>(args, 0), image, false) && engine.LoadScenes(image));
  });
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/adv_engine.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

// ---- The log list ------------------------------------------------------------

void CADVEngine::ClearLog() {
  pages_.assign(1, ADVLogPage());
  enabled_ = true;
}

void CADVEngine::AddText(const std::string& text, int32_t key) {
  if (!enabled_) return;
  if (key_ != kNoKey && key_ != key) AddNewPage();
  key_ = key;
  pages_.back().lines.back() += text;
}

void CADVEngine::AddNewLine() {
  if (enabled_) pages_.back().lines.emplace_back();
}

void CADVEngine::AddNewPage() {
  if (!enabled_) return;
  bool hasText = false;
  for (const std::string& line : pages_.back().lines) hasText = hasText || !line.empty();
  if (!hasText) return;
  pages_.emplace_back();
  if (pages_.size() > kPageLimit)
    pages_.erase(pages_.begin(),
                 pages_.begin() + static_cast<std::ptrdiff_t>(pages_.size() - kPageLimit));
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
  return p->lines[static_cast<size_t>(line)];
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

std::vector<int32_t> CADVEngine::SaveLog() const {
  std::vector<int32_t> image(std::begin(kLogHeader), std::end(kLogHeader));
  image.push_back(static_cast<int32_t>(pages_.size()));
  for (const ADVLogPage& page : pages_) {
    image.push_back(static_cast<int32_t>(page.lines.size()));
    for (const std::string& line : page.lines) PutString(image, line);
    PutInts(image, page.voices);
  }
  image.push_back(enabled_ ? 1 : 0);
  image.push_back(key_);
  return image;
}

bool CADVEngine::LoadLog(const std::vector<int32_t>& image) {
  ImageReader reader(image);
  int32_t count = 0;
  // A page takes at least three elements: its line count, one string's 0, its voice count.
  if (!reader.Header(kLogHeader) || !reader.Count(count, 3)) return false;
  std::vector<ADVLogPage> pages(static_cast<size_t>(count));
  for (ADVLogPage& page : pages) {
    int32_t lines = 0;
    if (!reader.Count(lines) || lines <= 0) return false;
    page.lines.resize(static_cast<size_t>(lines));
    for (std::string& line : page.lines)
      if (!reader.String(line)) return false;
    if (!reader.Ints(page.voices)) return false;
  }
  int32_t enabled = 0, key = 0;
  if (!reader.Int(enabled) || !reader.Int(key)) return false;
  if (pages.empty()) pages.emplace_back();
  pages_ = std::move(pages);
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

std::vector<int32_t> CADVEngine::SaveScenes() const {
  std::vector<int32_t> image(std::begin(kSceneHeader), std::end(kSceneHeader));
  image.push_back(static_cast<int32_t>(scenes_.size()));
  for (const ADVSceneRecord& scene : scenes_) {
    image.push_back(scene.first);
    PutString(image, scene.name);
    image.push_back(static_cast<int32_t>(scene.groups.size()));
    for (const ADVSceneGroup& group : scene.groups) {
      image.push_back(static_cast<int32_t>(group.items.size()));
      for (const ADVSceneItem& item : group.items) {
        image.insert(image.end(), item.ints.begin(), item.ints.begin() + 3);
        PutString(image, item.text);
        image.insert(image.end(), item.ints.begin() + 3, item.ints.end());
      }
    }
    image.insert(image.end(), scene.ints.begin(), scene.ints.end());
    PutInts(image, scene.list8);
    PutInts(image, scene.list9);
  }
  return image;
}

bool CADVEngine::LoadScenes(const std::vector<int32_t>& image) {
  ImageReader reader(image);
  int32_t count = 0;
  if (!reader.Header(kSceneHeader) || !reader.Count(count)) return false;
  scenes_.clear();
  // No scene limit while loading.
  for (int32_t i = 0; i < count; ++i) {
    ADVSceneRecord record;
    if (!ReadRecord(reader, record)) return false;
    scenes_.push_back(std::move(record));
  }
  return true;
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
