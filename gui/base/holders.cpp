/*
 * Keeps in each holder one typed model or view of the type currently wanted, and pairs model
 * holders with view holders in a map. An update runs from the map to each view holder, which first
 * fits its typed view to the model's type and then passes the elapsed time on. The map takes a
 * reference on the model holder and uses up the one its view was created with.
 */
#include "gui/base/holders.h"

#include <new>

namespace guiengine {

int32_t CGUIModel::Release() {
  if (--refCount_ > 0) return refCount_;
  delete this;
  return 0;
}

CGUIModel::~CGUIModel() {
  common::SafeRelease(typed_);
}

// Kept in the holder as well, so a typed model made later by GetTypedModel starts with it.
void CGUIModel::SetDelegateIndex(int32_t index) {
  delegateIndex_ = index;
  if (typed_ != nullptr) typed_->SetDelegateIndex(index);
}

// Another type drops the old typed model, so a pointer from an earlier call must not be kept
// across this one.
IGUIModel* CGUIModel::GetTypedModel(int32_t type) {
  if (typed_ != nullptr && typed_->GetType() == type) return typed_;
  common::SafeRelease(typed_);
  typed_ = MakeGUIModel(type, number_);
  if (typed_ != nullptr) typed_->SetDelegateIndex(delegateIndex_);
  return typed_;
}

int32_t CGUIView::Release() {
  if (--refCount_ > 0) return refCount_;
  delete this;
  return 0;
}

CGUIView::~CGUIView() {
  common::SafeRelease(typed_);
}

void CGUIView::MatchModelType(IGUIModel* model) {
  if (model == nullptr || !IsControlType(model->GetType())) {
    common::SafeRelease(typed_);
    return;
  }
  if (typed_ != nullptr && typed_->GetType() == model->GetType()) return;
  // The old view and its parts go before the new one takes part numbers.
  common::SafeRelease(typed_);
  typed_ = MakeGUIView(model->GetType(), context_);
}

void CGUIView::Update(IGUIModel* model, int32_t elapsed) {
  MatchModelType(model);
  if (typed_ != nullptr && model != nullptr) typed_->Update(elapsed, model);
}

bool CGUIView::IsFocus() const {
  return typed_ != nullptr && typed_->IsFocus();
}

void CGUIView::SetFocus() {
  if (typed_ != nullptr) typed_->SetFocus();
}

void ModelViewMap::FindOrCreateView(CGUIModel* holder) {
  if (holder == nullptr || entries_.contains(holder)) return;
  auto* view = new (std::nothrow) CGUIView(context_);
  if (view == nullptr) return;
  // Taken only once the view exists, so a failed allocation leaves the holder's count as it was.
  holder->AddRef();
  entries_.emplace(holder, view);
}

CGUIView* ModelViewMap::Find(CGUIModel* holder) const {
  auto at = entries_.find(holder);
  return at != entries_.end() ? at->second : nullptr;
}

bool ModelViewMap::Erase(CGUIModel* holder) {
  auto at = entries_.find(holder);
  if (at == entries_.end()) return false;
  CGUIModel* key = at->first;
  CGUIView* view = at->second;
  // The entry goes before the two Releases, so code run by a destructor no longer finds the pair.
  entries_.erase(at);
  view->Release();
  key->Release();
  return true;
}

void ModelViewMap::UpdateAllViews(int32_t elapsed) {
  // Views never join or leave controls while they update, so the map holds still.
  for (auto& [holder, view] : entries_) view->Update(holder->Typed(), elapsed);
}

// Erase invalidates the entry's iterator, so each round begins again at begin().
void ModelViewMap::Clear() {
  while (!entries_.empty()) Erase(entries_.begin()->first);
}

}  // namespace guiengine
