#include "parts/parts_list.h"

#include <algorithm>
#include <new>

#include "common/messages.h"
#include "parts/gui_controller_stack.h"
#include "parts/message_texts.h"
#include "parts/parts_engine.h"

namespace partsengine {

namespace m = messages::parts;

CPartsList::~CPartsList() {
  ReleaseAllParts();
}

int32_t CPartsList::Release() {
  const int32_t left = --refCount_;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return left;
}

CParts* CPartsList::GetParts(int32_t number) {
  if (number < 1) {
    CPartsEngine::ReportError(common::FormatString(m::kInvalidPartsNumber, number));
    return nullptr;
  }
  if (auto found = parts_.find(number); found != parts_.end()) return found->second;
  GUIControllerStack* stack = services_.controllers;
  const int32_t layer = stack != nullptr ? stack->Count() : 0;
  auto* part = new (std::nothrow) CParts(number, services_, this, layer);
  if (part == nullptr) return nullptr;
  parts_.emplace(number, part);
  orderDirty_ = true;
  if (stack != nullptr) stack->RegisterPart(number);
  return part;
}

bool CPartsList::IsExistParts(int32_t number) {
  if (number < 1) {
    CPartsEngine::ReportError(common::FormatString(m::kInvalidPartsNumber, number));
    return false;
  }
  return parts_.contains(number);
}

CCGSprite* CPartsList::GetCGSprite(int32_t number, int32_t state) {
  CParts* part = GetParts(number);
  return part != nullptr ? part->GetCGSprite(state) : nullptr;
}

void CPartsList::ReleaseParts(int32_t number) {
  if (number >= kSavedSystemBase && number < kUnsavedSystemBase) {
    const size_t slot = static_cast<size_t>(number - kSavedSystemBase);
    if (slot < savedSlots_.size()) savedSlots_[slot] = 0;
  } else if (number >= kUnsavedSystemBase) {
    const size_t slot = static_cast<size_t>(number - kUnsavedSystemBase);
    if (slot < unsavedSlots_.size()) unsavedSlots_[slot] = 0;
  }
  auto found = parts_.find(number);
  if (found == parts_.end()) return;
  if (services_.controllers != nullptr) services_.controllers->UnregisterPart(number);
  CParts* part = found->second;
  parts_.erase(found);
  ++generation_;
  orderDirty_ = true;
  part->Release();
}

void CPartsList::ReleaseAllParts() {
  // Out of the map first: a part's teardown must not find itself through the list.
  std::map<int32_t, CParts*> parts;
  parts.swap(parts_);
  ++generation_;
  orderDirty_ = true;
  for (auto& [number, part] : parts) part->Release();
  savedSlots_.clear();
  unsavedSlots_.clear();
  if (GUIControllerStack* stack = services_.controllers) {
    stack->DestroyAll();
    if (stack->Count() < GUIControllerStack::kLimit) stack->PushController();
  }
}

void CPartsList::ReleaseAllPartsWithoutSystem() {
  while (!parts_.empty() && parts_.begin()->first < kFirstSystemNumber) {
    const auto first = parts_.begin();
    CParts* part = first->second;
    if (services_.controllers != nullptr) services_.controllers->UnregisterPart(first->first);
    parts_.erase(first);
    ++generation_;
    orderDirty_ = true;
    part->Release();
  }
}

int32_t CPartsList::TakeSlot(std::vector<int32_t>& slots, int32_t base) {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == 0) {
      slots[i] = 1;
      return base + static_cast<int32_t>(i);
    }
  }
  slots.push_back(1);
  return base + static_cast<int32_t>(slots.size() - 1);
}

int32_t CPartsList::GetFreeSystemPartsNumber() {
  return TakeSlot(savedSlots_, kSavedSystemBase);
}

int32_t CPartsList::GetFreeSystemPartsNumberNotSaved() {
  return TakeSlot(unsavedSlots_, kUnsavedSystemBase);
}

void CPartsList::GetPartsNumbers(std::vector<int32_t>& numbers) const {
  for (const auto& entry : parts_) numbers.push_back(entry.first);
}

template <typename Apply>
bool CPartsList::ForEachStateContent(Apply apply) {
  for (auto& [number, part] : parts_) {
    for (int32_t state = 1; state <= 3; ++state) {
      if (!apply(part->GetContent(state))) return false;
    }
    part->SetChanged();
  }
  return true;
}

bool CPartsList::SetThumbnailReductionSize(int32_t size) {
  return ForEachStateContent(
      [size](CSprite* content) { return content->SetThumbnailReductionSize(size); });
}

bool CPartsList::SetThumbnailMode(bool on) {
  return ForEachStateContent([on](CSprite* content) { return content->SetThumbnailMode(on); });
}

void CPartsList::RefreshOrder() {
  order_.clear();
  order_.reserve(parts_.size());
  for (const auto& entry : parts_) order_.push_back(entry.second);
  orderDirty_ = false;
}

template <typename Visit>
void CPartsList::ForEachPart(Visit visit) {
  if (orderDirty_) RefreshOrder();
  for (size_t i = 0; i < order_.size(); ++i) {
    const int32_t number = order_[i]->Number();
    visit(order_[i]);
    if (orderDirty_) {
      RefreshOrder();
      const auto next =
          std::upper_bound(order_.begin(), order_.end(), number,
                           [](int32_t n, const CParts* p) { return n < p->Number(); });
      i = static_cast<size_t>(next - order_.begin()) - 1;  // wraps for 0; ++i brings it back
    }
  }
}

void CPartsList::AdvanceTimes(int32_t elapsed, bool messageSkip) {
  ForEachPart([&](CParts* part) { part->AdvanceTime(elapsed, messageSkip); });
}

void CPartsList::UpdateContents(bool messageWindowShown) {
  ForEachPart([&](CParts* part) { part->UpdateContents(messageWindowShown); });
  ForEachPart([](CParts* part) { part->ClearChangedFlag(); });
}

void CPartsList::UpdateContentsAndShowLinks(bool messageWindowShown) {
  linked_.clear();
  const uint64_t generation = generation_;
  ForEachPart([&](CParts* part) {
    part->UpdateContents(messageWindowShown);
    if (part->GetOnCursorShowLink() != 0) linked_.push_back(part);
  });
  ForEachPart([](CParts* part) { part->ClearChangedFlag(); });
  // Neither pass releases a part, and the parts they make have no link; should one
  // ever be released, the kept pointers are not used.
  if (generation != generation_) {
    UpdateShowLinks(messageWindowShown);
    return;
  }
  for (CParts* part : linked_) part->UpdateShowLink(messageWindowShown);
}

void CPartsList::UpdateShowLinks(bool messageWindowShown) {
  ForEachPart([&](CParts* part) {
    if (part->GetOnCursorShowLink() != 0) part->UpdateShowLink(messageWindowShown);
  });
}

}  // namespace partsengine
