#include "gui/gui_state_image.h"

#include <map>
#include <new>
#include <span>

#include "common/compression.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_model.h"
#include "gui/gui_engine.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/int_array.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace guiengine {
namespace {

// The smallest holder entry: number, has-model byte, delegate index.
constexpr size_t kMinEntryBytes = 4 + 1 + 4;

// A count that claims more entries than the bytes left could hold is damage, found
// before anything is sized by it. Counts of 0 or below stand for none.
bool ReadCount(common::FileImageCursor& cursor, size_t entryBytes, int32_t& count) {
  if (!cursor.ReadInt32(count)) return false;
  return count <= 0 || static_cast<uint64_t>(count) * entryBytes <= cursor.Remaining();
}

bool ReadNumbers(common::FileImageCursor& cursor, std::vector<int32_t>& numbers) {
  int32_t count = 0;
  if (!ReadCount(cursor, 4, count)) return false;
  numbers.clear();
  if (count <= 0) return true;
  numbers.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    if (!cursor.ReadInt32(value)) return false;
    numbers.push_back(value);
  }
  return true;
}

void WriteNumbers(fileimage::CFileImageMaker& maker, const std::vector<int32_t>& numbers) {
  maker.WriteInt32(static_cast<int32_t>(numbers.size()));
  for (int32_t value : numbers) maker.WriteInt32(value);
}

// What a load reads before anything of the live GUI changes; holds one reference
// on each holder until they are handed over.
struct StagedState {
  StagedState() = default;
  StagedState(const StagedState&) = delete;
  StagedState& operator=(const StagedState&) = delete;
  ~StagedState() {
    for (auto& [number, holder] : models) holder->Release();
  }

  std::vector<int32_t> used;
  std::map<int32_t, CGUIModel*> models;
  std::vector<int32_t> joined;
};

bool ReadModels(common::FileImageCursor& cursor, std::map<int32_t, CGUIModel*>& models) {
  int32_t count = 0;
  if (!ReadCount(cursor, kMinEntryBytes, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    if (!cursor.ReadInt32(number) || number <= 0) return false;
    // A number listed twice: the later record stands, in a holder of its own.
    auto* holder = new (std::nothrow) CGUIModel(number);
    if (holder == nullptr) return false;
    auto [at, fresh] = models.try_emplace(number, holder);
    if (!fresh) {
      at->second->Release();
      at->second = holder;
    }
    if (!LoadModelHolder(*holder, cursor)) return false;
  }
  return true;
}

template <class Model>
Model& As(IGUIModel& model) {
  return static_cast<Model&>(model);
}
template <class Model>
const Model& As(const IGUIModel& model) {
  return static_cast<const Model&>(model);
}

}  // namespace

void SaveTypedRecord(const IGUIModel& model, fileimage::CFileImageMaker& maker) {
  switch (model.GetType()) {
    case kButton:
      return As<CGUIButtonModel>(model).Save(maker);
    case kCGBox:
      return As<CGUICGBoxModel>(model).Save(maker);
    case kCheckBox:
      return As<CGUICheckBoxModel>(model).Save(maker);
    case kLabel:
      return As<CGUILabelModel>(model).Save(maker);
    case kVScrollbar:
      return As<CGUIVScrollbarModel>(model).Save(maker);
    case kHScrollbar:
      return As<CGUIHScrollbarModel>(model).Save(maker);
    case kTextBox:
      return SaveTextBoxModel(As<CGUITextBoxModel>(model), maker);
    case kListBox:
      return As<CGUIListBoxModel>(model).Save(maker);
    case kComboBox:
      return As<CGUIComboBoxModel>(model).Save(maker);
    case kMultiTextBox:
      return As<CGUIMultiTextBoxModel>(model).Save(maker);
  }
}

bool LoadTypedRecord(IGUIModel& model, common::FileImageCursor& cursor) {
  switch (model.GetType()) {
    case kButton:
      return As<CGUIButtonModel>(model).Load(cursor);
    case kCGBox:
      return As<CGUICGBoxModel>(model).Load(cursor);
    case kCheckBox:
      return As<CGUICheckBoxModel>(model).Load(cursor);
    case kLabel:
      return As<CGUILabelModel>(model).Load(cursor);
    case kVScrollbar:
      return As<CGUIVScrollbarModel>(model).Load(cursor);
    case kHScrollbar:
      return As<CGUIHScrollbarModel>(model).Load(cursor);
    case kTextBox:
      return LoadTextBoxModel(As<CGUITextBoxModel>(model), cursor);
    case kListBox:
      return As<CGUIListBoxModel>(model).Load(cursor);
    case kComboBox:
      return As<CGUIComboBoxModel>(model).Load(cursor);
    case kMultiTextBox:
      return As<CGUIMultiTextBoxModel>(model).Load(cursor);
  }
  return false;
}

void SaveModelHolder(const CGUIModel& holder, fileimage::CFileImageMaker& maker) {
  const IGUIModel* model = holder.Typed();
  maker.WriteBool(model != nullptr);
  maker.WriteInt32(holder.DelegateIndex());
  if (model == nullptr) return;
  maker.WriteInt32(model->GetType());
  SaveTypedRecord(*model, maker);
}

bool LoadModelHolder(CGUIModel& holder, common::FileImageCursor& cursor) {
  bool hasModel = false;
  int32_t index = 0;
  if (!cursor.ReadBool(hasModel) || !cursor.ReadInt32(index)) return false;
  holder.SetDelegateIndex(index);
  if (!hasModel) return true;
  int32_t type = 0;
  if (!cursor.ReadInt32(type)) return false;
  if (type == -1) return true;
  if (!IsControlType(type)) return false;
  IGUIModel* model = holder.GetTypedModel(type);
  return model != nullptr && LoadTypedRecord(*model, cursor);
}

bool CGUIEngine::SaveState(fileimage::CFileImageMaker& maker) const {
  WriteNumbers(maker, used_);
  maker.WriteInt32(static_cast<int32_t>(models_.size()));
  for (const auto& [number, holder] : models_) {
    maker.WriteInt32(number);
    SaveModelHolder(*holder, maker);
  }
  WriteNumbers(maker, joined_);
  return true;
}

bool CGUIEngine::LoadState(common::FileImageCursor& cursor) {
  StagedState staged;
  if (!ReadNumbers(cursor, staged.used) || !ReadModels(cursor, staged.models) ||
      !ReadNumbers(cursor, staged.joined))
    return false;
  Init();
  used_.swap(staged.used);
  models_.swap(staged.models);
  for (int32_t number : staged.joined) Join(number);
  return true;
}

bool PackGUIState(const CGUIEngine& engine, std::vector<int32_t>& words,
                  const std::function<bool()>& stop) {
  fileimage::CFileImageMaker image;
  image.bytes.reserve(engine.Models().size() * 96 + 64);  // most records fit
  return engine.SaveState(image) && !image.failed && selk::PackImageWords(image.bytes, words, stop);
}

bool UnpackGUIState(CGUIEngine& engine, const int32_t* words, size_t count,
                    const std::function<bool()>& stop) {
  std::vector<uint8_t> image;
  if (words == nullptr ||
      !selk::UnpackImageWords({words, count}, kMaxGUIStateImageBytes, image, stop))
    return false;
  auto cursor = common::FileImageCursor::Over(image);
  return engine.LoadState(cursor);
}

namespace {

bool EndStops() {
  return trov3vm::StopScriptCallIfEnding();
}

}  // namespace

bool SaveGUIStateInto(const CGUIEngine& engine, IVMArray* array) {
  std::vector<int32_t> words;
  if (array == nullptr || !PackGUIState(engine, words, EndStops)) return false;
  // Packed whole: written whole.
  trov3vm::ScriptCallFinishes finish;
  return trov3vm::WriteIntArray(array, words);
}

bool LoadGUIStateFrom(CGUIEngine& engine, IVMArray* array) {
  std::vector<int32_t> words;
  return trov3vm::ReadIntArray(array, words, false, EndStops) &&
         UnpackGUIState(engine, words.data(), words.size(), EndStops);
}

}  // namespace guiengine
