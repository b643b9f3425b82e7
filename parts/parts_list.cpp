/*
 * Makes parts on first use, keeps them in a map ordered by number with an index beside it for
 * finds, and walks them frame by frame. A change to the map sets orderDirty_, so the next walk
 * renumbers the slots and then rebuilds the child table that carries a change from a part down to
 * its descendants. UpdateFrame turns the queued parts into slot marks, then runs clocks, contents
 * and show links in that order. The queues hold bare pointers, so removing a part empties them and
 * raises generation_, and the next frame starts over from the whole map.
 */
#include "parts/parts_list.h"

#include <algorithm>
#include <bit>
#include <new>

#include "common/messages.h"
#include "parts/base/sprite_handle.h"
#include "parts/gui_controller_stack.h"
#include "parts/message_texts.h"
#include "parts/parts_engine.h"

namespace partsengine {

namespace m = messages::parts;

// The size doubles from at least 64 until it passes the number: for 1000 in an empty index it goes
// 64, 128, 256, 512, 1024. The number must be below kDirectLimit, or the cap would leave it
// outside the range.
void PartsIndex::GrowDirect(int64_t number) {
  int64_t size = std::max<int64_t>(static_cast<int64_t>(direct_.size()), kDirectFirst);
  while (size <= number) size *= 2;
  size = std::min(size, kDirectLimit);
  direct_.resize(static_cast<size_t>(size), nullptr);
  // Find looks a number below the vector's size up in the vector alone, so far entries that the
  // range now covers must move into it.
  for (auto it = far_.begin(); it != far_.end();) {
    if (it->first >= 0 && it->first < size) {
      direct_[static_cast<size_t>(it->first)] = it->second;
      it = far_.erase(it);
    } else {
      ++it;
    }
  }
}

void PartsIndex::Insert(int32_t number, CParts* part) {
  ++size_;
  // The new part is already counted here. As the 40000th part, number 70000 is below 2 x 40001 =
  // 80002 and grows the range to 131072 slots; in a small index it is past 65536 and goes to the
  // hash map.
  const int64_t reach = std::max<int64_t>(kDirectMinimum, 2 * static_cast<int64_t>(size_ + 1));
  if (number >= 0 && number >= static_cast<int64_t>(direct_.size()) && number < reach &&
      number < kDirectLimit) {
    GrowDirect(number);
  }
  if (number >= 0 && static_cast<uint64_t>(number) < direct_.size()) {
    direct_[static_cast<size_t>(number)] = part;
  } else {
    far_[number] = part;
  }
}

void PartsIndex::Erase(int32_t number) {
  if (number >= 0 && static_cast<uint64_t>(number) < direct_.size()) {
    // An empty slot means there was no part, and size_ must not fall for it: the count decides how
    // far the range may grow.
    if (direct_[static_cast<size_t>(number)] == nullptr) return;
    direct_[static_cast<size_t>(number)] = nullptr;
  } else if (far_.erase(number) == 0) {
    return;
  }
  --size_;
}

void PartsIndex::Clear() {
  // With the vector back at size 0, the next low number starts again from kDirectFirst slots.
  direct_.clear();
  direct_.shrink_to_fit();
  far_.clear();
  size_ = 0;
}

CPartsList::~CPartsList() {
  // The marks go first, while index_ still finds the parts that carry them.
  DropTouchMarks();
  ReleaseAllParts();
}

int32_t CPartsList::Release() {
  // The count starts at 1 for the creator. The call that brings it to 0 deletes the list, so the
  // caller must not use its pointer afterwards.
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
  if (CParts* found = index_.Find(number)) return found;
  GUIControllerStack* stack = services_.controllers;
  // A new part takes the number of controllers on the stack at this moment as its layer, or 0
  // without a stack.
  const int32_t layer = stack != nullptr ? stack->Count() : 0;
  auto* part = new (std::nothrow) CParts(number, services_, this, layer);
  if (part == nullptr) return nullptr;
  // The part is in the map and the index before Touch and RegisterPart run, so a lookup by number
  // from either one finds it instead of making a second.
  Insert(number, part);
  part->Touch();
  if (stack != nullptr) stack->RegisterPart(number);
  return part;
}

// The number must be free: emplace would keep the old part in the map while index_ took the new
// one, and the two would disagree.
void CPartsList::Insert(int32_t number, CParts* part) {
  if (!touchMarkOf_.empty()) {
    // A new part under a holder's number: the holder has not shown it.
    const auto found = touchMarkOf_.find(number);
    if (found != touchMarkOf_.end()) {
      part->touchMark_ = found->second;
      found->second->touched = true;
    }
  }
  parts_.emplace(number, part);
  index_.Insert(number, part);
  orderDirty_ = true;
}

bool CPartsList::IsExistParts(int32_t number) {
  if (number < 1) {
    CPartsEngine::ReportError(common::FormatString(m::kInvalidPartsNumber, number));
    return false;
  }
  return index_.Find(number) != nullptr;
}

CCGSprite* CPartsList::GetCGSprite(int32_t number, int32_t state) {
  // Goes through GetParts, so asking for the sprite of a missing part makes that part.
  CParts* part = GetParts(number);
  return part != nullptr ? part->GetCGSprite(state) : nullptr;
}

void CPartsList::ReleaseParts(int32_t number) {
  // The slot is the distance from the base: 1000001005 is slot 5 of savedSlots_. System numbers
  // below kSavedSystemBase have no slot.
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
  // The part leaves the map, the index and the queues before its own Release, so nothing run by
  // that release can reach it through the list.
  parts_.erase(found);
  index_.Erase(number);
  ForgetQueues();
  orderDirty_ = true;
  // A holder may keep the part alive past the list's marks.
  part->touchMark_ = nullptr;
  part->Release();
}

void CPartsList::ReleaseAllParts() {
  // Out of the map first: a part's teardown must not find itself through the list.
  std::map<int32_t, CParts*> parts;
  parts.swap(parts_);
  index_.Clear();
  ForgetQueues();
  orderDirty_ = true;
  for (auto& [number, part] : parts) {
    part->touchMark_ = nullptr;
    part->Release();
  }
  // With the slots gone, system numbers are handed out from the two bases again.
  savedSlots_.clear();
  unsavedSlots_.clear();
  if (GUIControllerStack* stack = services_.controllers) {
    stack->DestroyAll();
    if (stack->Count() < GUIControllerStack::kLimit) stack->PushController();
  }
}

void CPartsList::ReleaseAllPartsWithoutSystem() {
  // The map is in ascending order, so the loop can stop at the first system number. It takes
  // begin() anew each time and holds no iterator across Release, which may change the map.
  while (!parts_.empty() && parts_.begin()->first < kFirstSystemNumber) {
    const auto first = parts_.begin();
    CParts* part = first->second;
    if (services_.controllers != nullptr) services_.controllers->UnregisterPart(first->first);
    index_.Erase(first->first);
    parts_.erase(first);
    ForgetQueues();
    orderDirty_ = true;
    part->Release();
  }
}

void CPartsList::ForgetQueues() {
  // MarkFrame compares this with seenGeneration_, and UpdateFrame compares it before and after its
  // walk, to learn whether kept part pointers still hold.
  ++generation_;
  // The next frame visits every part: what was queued may be gone and is not needed.
  queue_.clear();
  timedQueue_.clear();
  carry_.clear();
}

// Gives the lowest free slot and grows the vector when none is free: slots 1, 0, 1 with base
// 2000000000 give 2000000001. A number freed by ReleaseParts is therefore soon used again.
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

void CPartsList::AddTouchMark(PartsTouchMark* mark, std::span<const int32_t> numbers) {
  for (const int32_t number : numbers) {
    if (number < 1) continue;
    // The latest holder wins: a number already under another mark moves to this one, and the
    // earlier holder gets no more touches from it.
    touchMarkOf_[number] = mark;
    if (CParts* part = index_.Find(number)) part->touchMark_ = mark;
  }
  mark->registered = true;
}

void CPartsList::RemoveTouchMark(PartsTouchMark* mark, std::span<const int32_t> numbers) {
  for (const int32_t number : numbers) {
    const auto found = touchMarkOf_.find(number);
    // A number another holder took since keeps that holder's mark.
    if (found == touchMarkOf_.end() || found->second != mark) continue;
    touchMarkOf_.erase(found);
    if (CParts* part = index_.Find(number)) part->touchMark_ = nullptr;
  }
  mark->registered = false;
}

// Reads and writes through the mark pointers, so a holder must take its mark out with
// RemoveTouchMark before the mark is destroyed. A mark under several numbers is met once for each,
// with the same result.
void CPartsList::DropTouchMarks() {
  for (const auto& [number, mark] : touchMarkOf_) {
    if (CParts* part = index_.Find(number)) part->touchMark_ = nullptr;
    // No later touch can reach the holder through this list, so it is told now that something may
    // have changed.
    mark->touched = true;
    mark->registered = false;
  }
  touchMarkOf_.clear();
}

void CPartsList::GetPartsNumbers(std::vector<int32_t>& numbers) const {
  // Appends in ascending order and leaves what the vector already held.
  for (const auto& entry : parts_) numbers.push_back(entry.first);
}

// A false answer stops in the middle: earlier parts keep the new setting and are flagged as
// changed, while the part that failed is not flagged.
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

// Gives each part its position in the map as slot_: parts 3, 10 and 500 get slots 0, 1 and 2. The
// child table is kept by slot, so it is out of date after this.
void CPartsList::RefreshOrder() {
  order_.clear();
  order_.reserve(parts_.size());
  for (const auto& entry : parts_) {
    entry.second->slot_ = static_cast<int32_t>(order_.size());
    order_.push_back(entry.second);
  }
  orderDirty_ = false;
  familyDirty_ = true;
}

// Needs a fresh order_. Counts the children of each parent, sums the counts into start positions,
// then fills in the slots. With slots 1 and 2 both children of slot 0, childStart_ becomes 0, 2,
// 2, 2 and childSlots_ 1, 2. The children of slot s lie from childStart_[s] up to, not including,
// childStart_[s + 1].
bool CPartsList::RefreshFamily() {
  const size_t count = order_.size();
  childStart_.assign(count + 1, 0);
  for (CParts* part : order_) part->hasChildren_ = false;
  bool complete = true;
  for (CParts* part : order_) {
    if (part->parent_ == 0) continue;
    CParts* parent = index_.Find(part->parent_);
    if (parent == nullptr) {
      // A parent that does not exist yet has no slot to list the child under. The table stays
      // dirty and is built again next frame, and MarkFrame visits every part meanwhile.
      complete = false;
      continue;
    }
    parent->hasChildren_ = true;
    ++childStart_[static_cast<size_t>(parent->slot_) + 1];
  }
  for (size_t i = 0; i < count; ++i) childStart_[i + 1] += childStart_[i];
  childSlots_.assign(static_cast<size_t>(childStart_[count]), 0);
  // A write position for each parent, as a copy, because childStart_ itself must keep the starts.
  std::vector<int32_t> next(childStart_.begin(), childStart_.end() - 1);
  for (CParts* part : order_) {
    if (part->parent_ == 0) continue;
    if (CParts* parent = index_.Find(part->parent_)) {
      childSlots_[static_cast<size_t>(next[static_cast<size_t>(parent->slot_)]++)] = part->slot_;
    }
  }
  familyDirty_ = !complete;
  return complete;
}

size_t SlotMarks::Next(size_t slot) const {
  size_t word = slot >> 6;
  if (word >= words_.size()) return count_;
  // Clears the bits below the wanted slot: for slot 70 that is word 1 without its lowest 6 bits.
  uint64_t bits = words_[word] & (~uint64_t{0} << (slot & 63));
  while (bits == 0) {
    if (++word >= words_.size()) return count_;
    bits = words_[word];
  }
  // Assign with all set also fills the unused bits of the last word. With 70 slots, Next(70) finds
  // bit 70 set, and the minimum turns any such hit into the count.
  return std::min(word * 64 + static_cast<size_t>(std::countr_zero(bits)), count_);
}

size_t CPartsList::SlotAbove(int32_t number) const {
  return static_cast<size_t>(
      std::upper_bound(order_.begin(), order_.end(), number,
                       [](int32_t n, const CParts* p) { return n < p->Number(); }) -
      order_.begin());
}

template <typename Visit>
void CPartsList::ForEachPart(Visit visit) {
  if (orderDirty_) RefreshOrder();
  for (size_t i = 0; i < order_.size(); ++i) {
    // Read before the visit, which may rebuild the order or release the part. If visiting part 10
    // makes parts 5 and 20, the walk goes on at 20 and does not go back for 5.
    const int32_t number = order_[i]->Number();
    visit(order_[i]);
    if (orderDirty_) {
      RefreshOrder();
      i = SlotAbove(number) - 1;  // wraps for 0; ++i brings it back
    }
  }
}

template <typename Visit>
bool CPartsList::ForEachMarkedPart(const SlotMarks& marks, Visit visit) {
  bool every = false;
  for (size_t i = marks.Next(0); i < order_.size();) {
    const int32_t number = order_[i]->Number();
    visit(order_[i]);
    // The marks are by slot in the order they were made for. Once a new part shifts the slots they
    // no longer fit, so the rest of the walk takes each part in turn.
    if (orderDirty_) {
      RefreshOrder();
      every = true;
      i = SlotAbove(number);
      continue;
    }
    i = every ? i + 1 : marks.Next(i + 1);
  }
  return every;
}

// Settles which slots the frame visits and which clocks it advances, then empties the queues,
// which fill again for the next frame during the walks. The order is refreshed first because the
// marks are set through slot_.
void CPartsList::MarkFrame(bool messageWindowShown) {
  if (orderDirty_) RefreshOrder();
  const size_t count = order_.size();
  bool every = everyPartNext_ || generation_ != seenGeneration_ ||
               SpriteEngineBridge::TableGeneration() != seenSprites_ ||
               messageWindowShown != seenMessageWindow_;
  if (familyDirty_ && !RefreshFamily()) every = true;
  // Nearly every part queued: marking them one by one would only read them once more.
  if ((queue_.size() + carry_.size()) * 8 >= count * 7) every = true;
  marks_.Assign(count, every);
  // The parts with a clock are those carried and those given one since, unless a
  // release dropped both lists.
  const bool clocksKnown = generation_ == seenGeneration_;
  timeMarks_.Assign(count, !clocksKnown);
  if (clocksKnown) {
    for (const CParts* part : carry_) timeMarks_.Set(part->slot_);
    for (const CParts* part : timedQueue_) timeMarks_.Set(part->slot_);
  }
  if (!every) {
    pending_.clear();
    const auto mark = [this](const CParts* part) {
      // A slot is put in pending_ only when its mark goes from clear to set, so the spreading ends
      // even if parent numbers form a ring.
      if (marks_.Test(part->slot_)) return;
      marks_.Set(part->slot_);
      if (part->hasChildren_) pending_.push_back(part->slot_);
    };
    for (const CParts* part : carry_) mark(part);
    for (const CParts* part : queue_) mark(part);
    // A part's frame reads its ancestors: whatever changed on one reaches it.
    while (!pending_.empty()) {
      const auto slot = static_cast<size_t>(pending_.back());
      pending_.pop_back();
      for (int32_t i = childStart_[slot]; i < childStart_[slot + 1]; ++i) {
        const int32_t child = childSlots_[static_cast<size_t>(i)];
        if (marks_.Test(child)) continue;
        marks_.Set(child);
        if (order_[static_cast<size_t>(child)]->hasChildren_) pending_.push_back(child);
      }
    }
  }
  queue_.clear();
  timedQueue_.clear();
  carry_.clear();
  everyPartNext_ = false;
  // Taken before the walks, so a release during them leaves the two unequal and the next frame
  // visits every part.
  seenGeneration_ = generation_;
  seenMessageWindow_ = messageWindowShown;
}

void CPartsList::AdvanceTimes(int32_t elapsed, bool messageSkip) {
  ForEachPart([&](CParts* part) { part->AdvanceTime(elapsed, messageSkip); });
}

void CPartsList::UpdateContents(bool messageWindowShown) {
  ForEachPart([&](CParts* part) { part->UpdateContents(messageWindowShown); });
  // A walk of its own: cleared during the first, a parent's flag would be gone before its
  // higher-numbered children read it.
  ForEachPart([](CParts* part) { part->ClearChangedFlag(); });
  // Written outside the frame's bookkeeping: the next frame checks every part.
  everyPartNext_ = true;
}

void CPartsList::UpdateFrame(int32_t elapsed, bool messageSkip, bool messageWindowShown) {
  MarkFrame(messageWindowShown);
  // Only a part with a clock or a running fade does anything here.
  if (ForEachMarkedPart(timeMarks_,
                        [&](CParts* part) { part->AdvanceTime(elapsed, messageSkip); })) {
    // A part made while the clocks ran shifted the slots, so the marks from MarkFrame no longer
    // fit the order.
    marks_.Assign(order_.size(), true);
  }
  linked_.clear();
  visited_.clear();
  const uint64_t generation = generation_;
  ForEachMarkedPart(marks_, [&](CParts* part) {
    // Reset before the update, so that queuing caused by the update itself is not wiped out.
    part->queued_ = false;
    part->UpdateContents(messageWindowShown);
    if (part->GetOnCursorShowLink() != 0) linked_.push_back(part);
    // MarkFrame emptied carry_, so a part stays in it only as long as each visit finds that it
    // still needs every frame.
    if (part->NeedsEveryFrame()) carry_.push_back(part);
    // Only descendants read a part's changed flag during the walk.
    if (part->hasChildren_) {
      visited_.push_back(part);
    } else {
      part->ClearChangedFlag();
    }
  });
  // Neither pass releases a part, and the parts they make have no link; should one
  // ever be released, the kept pointers are not used.
  if (generation != generation_) {
    ForEachPart([](CParts* part) { part->ClearChangedFlag(); });
    UpdateShowLinks(messageWindowShown);
    return;
  }
  for (CParts* part : visited_) part->ClearChangedFlag();
  // Parts touched during the walk: visited again next frame, flags cleared as before.
  for (CParts* part : queue_) part->ClearChangedFlag();
  for (CParts* part : linked_) part->UpdateShowLink(messageWindowShown);
  // Read after the walks, so sprite table changes made by this frame do not force the next one to
  // visit every part.
  seenSprites_ = SpriteEngineBridge::TableGeneration();
}

void CPartsList::UpdateShowLinks(bool messageWindowShown) {
  ForEachPart([&](CParts* part) {
    if (part->GetOnCursorShowLink() != 0) part->UpdateShowLink(messageWindowShown);
  });
  everyPartNext_ = true;
}

}  // namespace partsengine
