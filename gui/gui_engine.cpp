/*
 * Keeps the GUI's controls by number and drives their updates. FindModel makes a holder the first
 * time a number from 1 up is asked for, Join gives that holder a view, and UpdateView runs the
 * views between sampling the wheel and dropping what is left of it. Leave takes the view away but
 * keeps the model, while Release gives up both and frees a pool number for reuse. One manager
 * stands behind a file-level pointer, which is null until CreateGUIEngine succeeds, so the helpers
 * at the end test it first.
 */
#include "gui/gui_engine.h"

#include <algorithm>
#include <new>

#include "gui/base/library_arguments.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/listbox_model.h"

namespace guiengine {
namespace {

CGUIEngine* g_guiEngine = nullptr;

}  // namespace

// The views are handed pointers to this manager, its queue and its wheel, so the manager has to
// stay at one address.
CGUIEngine::CGUIEngine()
    : views_(GUIViewContext{this, &queue_, &wheel_}), defaultFont_(WhiteGUIFont()) {}

CGUIEngine::~CGUIEngine() {
  Init();
}

void CGUIEngine::Init() {
  // Views first: their entries hold references on the holders.
  views_.Clear();
  // Gives up the map's one reference on each holder; the clear below then drops the pointers.
  for (auto& [number, holder] : models_) holder->Release();
  models_.clear();
  queue_.Release();
  used_.clear();
  joined_.clear();
}

void CGUIEngine::Release(int32_t number) {
  // Leave goes through FindModel and may make a missing holder; the lookup below finds and drops
  // that one too.
  Leave(number);
  if (number > 0) {
    auto at = models_.find(number);
    if (at != models_.end()) {
      CGUIModel* holder = at->second;
      models_.erase(at);
      holder->Release();
    }
  }
  // Wide arithmetic: a number far below the base must not wrap into the list.
  const int64_t index = int64_t{number} - kBaseNumber;
  // 100000002 gives index 2 and clears that flag; a number outside the pool's present range
  // touches no flag.
  if (index >= 0 && index < static_cast<int64_t>(used_.size()))
    used_[static_cast<size_t>(index)] = 0;
}

void CGUIEngine::SetDelegateIndex(int32_t number, int32_t index) {
  if (CGUIModel* holder = FindModel(number)) holder->SetDelegateIndex(index);
}

int32_t CGUIEngine::GetDelegateIndex(int32_t number) {
  CGUIModel* holder = FindModel(number);
  return holder != nullptr ? holder->DelegateIndex() : -1;
}

int32_t CGUIEngine::GetFreeGUINumber() {
  // With flags 1, 0, 1 the answer is 100000001; with 1, 1 the list grows and the answer is
  // 100000002.
  auto free = std::find(used_.begin(), used_.end(), 0);
  if (free != used_.end()) {
    *free = 1;
    return kBaseNumber + static_cast<int32_t>(free - used_.begin());
  }
  used_.push_back(1);
  return kBaseNumber + static_cast<int32_t>(used_.size() - 1);
}

void CGUIEngine::Join(int32_t number) {
  CGUIModel* holder = FindModel(number);
  if (holder == nullptr) return;
  joined_.push_back(number);
  views_.FindOrCreateView(holder);
}

void CGUIEngine::Leave(int32_t number) {
  CGUIModel* holder = FindModel(number);
  if (holder == nullptr) return;
  views_.Erase(holder);
  auto at = std::find(joined_.begin(), joined_.end(), number);
  if (at != joined_.end()) joined_.erase(at);
}

void CGUIEngine::UpdateModel() {
  // Walks all holders, joined or not, and skips those that have no typed model yet.
  for (auto& [number, holder] : models_)
    if (IGUIModel* model = holder->Typed()) model->Update();
}

void CGUIEngine::UpdateView(int32_t elapsed) {
  // What the wheel turned since the input layers last looked; the control under the
  // cursor takes it while it updates, and what no control took is dropped.
  wheel_.Sample();
  views_.UpdateAllViews(elapsed);
  wheel_.Drop();
}

void CGUIEngine::SetFocus(int32_t number) {
  CGUIModel* holder = FindModel(number);
  if (holder == nullptr) return;
  // Only a joined control has a view here, so the focus does not move for a number that was never
  // joined.
  if (CGUIView* view = views_.Find(holder)) view->SetFocus();
}

bool CGUIEngine::IsFocus(int32_t number) {
  CGUIModel* holder = FindModel(number);
  if (holder == nullptr) return false;
  CGUIView* view = views_.Find(holder);
  return view != nullptr && view->IsFocus();
}

CGUIModel* CGUIEngine::FindModel(int32_t number) {
  if (number < 1) return nullptr;
  // The lower bound also serves as the insertion hint: with 3 and 7 stored, asking for 5 stops at
  // 7 and the new holder goes in just before it.
  auto at = models_.lower_bound(number);
  if (at != models_.end() && at->first == number) return at->second;
  auto* holder = new (std::nothrow) CGUIModel(number);
  if (holder == nullptr) return nullptr;
  models_.emplace_hint(at, number, holder);
  return holder;
}

CGUIModel* CGUIEngine::PeekModel(int32_t number) const {
  auto at = models_.find(number);
  return at != models_.end() ? at->second : nullptr;
}

const std::string& CGUIEngine::GetListBoxItem(int32_t number, int32_t index) {
  CGUIListBoxModel* model = TypedModel<CGUIListBoxModel>(number);
  // The fallback is a member and not a local, so the returned reference outlives the call, though
  // not the manager.
  return model != nullptr ? model->GetItem(index) : defaultText_;
}

void CGUIEngine::EraseListBoxItem(int32_t number, int32_t index) {
  if (CGUIListBoxModel* model = TypedModel<CGUIListBoxModel>(number)) model->EraseItem(index);
}

void CGUIEngine::SetListBoxCGName(int32_t number, std::string_view name) {
  if (CGUIListBoxModel* model = TypedModel<CGUIListBoxModel>(number)) model->SetCGName(name);
}

void CGUIEngine::SetComboBoxCGName(int32_t number, std::string_view name) {
  if (CGUIComboBoxModel* model = TypedModel<CGUIComboBoxModel>(number)) model->SetCGName(name);
}

void CGUIEngine::SetComboBoxText(int32_t number, std::string_view text) {
  if (CGUIComboBoxModel* model = TypedModel<CGUIComboBoxModel>(number)) model->SetText(text);
}

const TextFont& CGUIEngine::GetListBoxFont(int32_t number) {
  CGUIListBoxModel* model = TypedModel<CGUIListBoxModel>(number);
  return model != nullptr ? model->font : defaultFont_;
}

const TextFont& CGUIEngine::GetComboBoxFont(int32_t number) {
  CGUIComboBoxModel* model = TypedModel<CGUIComboBoxModel>(number);
  return model != nullptr ? model->font : defaultFont_;
}

bool CreateGUIEngine() {
  DestroyGUIEngine();
  g_guiEngine = new (std::nothrow) CGUIEngine();
  return g_guiEngine != nullptr;
}

void DestroyGUIEngine() {
  // The pointer is cleared only after the destructor has run, so GetGUIEngine still answers the
  // old manager during the teardown. With no manager the delete does nothing.
  delete g_guiEngine;
  g_guiEngine = nullptr;
}

CGUIEngine* GetGUIEngine() {
  return g_guiEngine;
}

namespace library {

CGUIModel* FindGUIModel(int32_t number) {
  CGUIEngine* engine = GetGUIEngine();
  return engine != nullptr ? engine->FindModel(number) : nullptr;
}

const char* GUIDefaultText() {
  CGUIEngine* engine = GetGUIEngine();
  // The text belongs to the manager, so the pointer must not be kept past DestroyGUIEngine.
  return engine != nullptr ? engine->DefaultText().c_str() : "";
}

TextFont GUIDefaultFont() {
  CGUIEngine* engine = GetGUIEngine();
  return engine != nullptr ? engine->DefaultFont() : WhiteGUIFont();
}

}  // namespace library
}  // namespace guiengine
