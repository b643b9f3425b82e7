// Every part by number: the only place parts are made and destroyed, the free
// system numbers, and the engine-wide walks. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "parts/parts.h"

namespace partsengine {

// Part number -> part, for finds in one load. Numbers below the direct range's end
// are slots of a vector; the range doubles to take a new number below
// max(kDirectMinimum, 2 x (parts + 1)), never past kDirectLimit, so slots stay within
// twice the parts plus 64 Ki whatever numbers a script picks. The range starts at
// kDirectFirst and grows only as far as the numbers in use ask: an index made for a
// few low numbers (every state load makes one) costs a few slots, not the whole
// 64 Ki. The system numbers (from 10^9 up) and other far numbers are found through a
// hash map.
class PartsIndex {
 public:
  static constexpr int64_t kDirectFirst = 64;
  static constexpr int64_t kDirectMinimum = int64_t{1} << 16;
  static constexpr int64_t kDirectLimit = int64_t{1} << 24;

  CParts* Find(int32_t number) const {
    const auto slot = static_cast<uint64_t>(static_cast<uint32_t>(number));
    if (number >= 0 && slot < direct_.size()) return direct_[slot];
    if (far_.empty()) return nullptr;
    const auto found = far_.find(number);
    return found != far_.end() ? found->second : nullptr;
  }
  // Only for a number without part.
  void Insert(int32_t number, CParts* part);
  void Erase(int32_t number);
  void Clear();

 private:
  void GrowDirect(int64_t number);

  std::vector<CParts*> direct_;
  std::unordered_map<int32_t, CParts*> far_;
  size_t size_ = 0;
};

// A bit per slot of the walk order.
class SlotMarks {
 public:
  void Assign(size_t count, bool all) {
    count_ = count;
    words_.assign((count + 63) / 64, all ? ~uint64_t{0} : 0);
  }
  void Set(int32_t slot) { words_[static_cast<size_t>(slot) >> 6] |= uint64_t{1} << (slot & 63); }
  bool Test(int32_t slot) const {
    return (words_[static_cast<size_t>(slot) >> 6] >> (slot & 63) & 1) != 0;
  }
  // The first set slot at or after `slot`; the count when none.
  size_t Next(size_t slot) const;

 private:
  std::vector<uint64_t> words_;
  size_t count_ = 0;
};

class CPartsList {
 public:
  static constexpr int32_t kFirstSystemNumber = 1000000000;
  static constexpr int32_t kSavedSystemBase = 1000001000;
  static constexpr int32_t kUnsavedSystemBase = 2000000000;

  explicit CPartsList(const PartsServices& services) : services_(services) {}
  CPartsList(const CPartsList&) = delete;
  CPartsList& operator=(const CPartsList&) = delete;

  int32_t AddRef() { return ++refCount_; }
  // At 0 every part is released and the list destroyed.
  int32_t Release();

  // The part, made when missing. A number below 1 is reported: null.
  CParts* GetParts(int32_t number);
  // Never makes a part; a number below 1 is reported: false.
  bool IsExistParts(int32_t number);
  // For readers that must change nothing (the inspectors): never makes a part and
  // reports nothing; null for a number without part.
  CParts* FindParts(int32_t number) const { return index_.Find(number); }
  CCGSprite* GetCGSprite(int32_t number, int32_t state);

  // Frees a system number's slot whether or not the part exists.
  void ReleaseParts(int32_t number);
  // Every part and system number; the input layers start again with one.
  void ReleaseAllParts();
  // Only the user parts (below 1000000000).
  void ReleaseAllPartsWithoutSystem();

  int32_t GetFreeSystemPartsNumber();
  int32_t GetFreeSystemPartsNumberNotSaved();
  void GetPartsNumbers(std::vector<int32_t>& numbers) const;

  // The first content answering false ends the walk with false.
  bool SetThumbnailReductionSize(int32_t size);
  bool SetThumbnailMode(bool on);

  // The per-frame walks over every part, in ascending number.
  void AdvanceTimes(int32_t elapsed, bool messageSkip);
  void UpdateContents(bool messageWindowShown);
  void UpdateShowLinks(bool messageWindowShown);
  // The three in one frame, visiting only the parts whose frame can differ from the
  // last one: those queued since (anything set on them), their descendants, and the
  // parts that need every frame. The rest would write what their sprites already
  // hold. Every part is visited when a part or a sprite left its table, the message
  // window flag changed, or one of the walks above ran in between.
  void UpdateFrame(int32_t elapsed, bool messageSkip, bool messageWindowShown);

  // From the parts: the part is visited by the next frame.
  void Enqueue(CParts* part) { queue_.push_back(part); }
  // A content with a clock was put in the part: its clock runs from the next frame.
  void EnqueueTimed(CParts* part) { timedQueue_.push_back(part); }
  // A parent number changed.
  void NoteFamilyChange() { familyDirty_ = true; }
  // Every part's has-children flag is true to the parent numbers now.
  bool FamilyKnown() const { return !orderDirty_ && !familyDirty_; }

  const PartsServices& Services() const { return services_; }
  // Grows whenever a part is released: part pointers kept from before may be gone.
  uint64_t Generation() const { return generation_; }
  // Touch marks: every touch of a part under one of the numbers sets the holder's
  // mark, also of a part made later under one of them (which sets it at once). Only
  // the engine's current list holds marks: DropTouchMarks before it leaves.
  void AddTouchMark(PartsTouchMark* mark, std::span<const int32_t> numbers);
  // The numbers still under the mark leave it.
  void RemoveTouchMark(PartsTouchMark* mark, std::span<const int32_t> numbers);
  // Every mark leaves, set and unregistered.
  void DropTouchMarks();

 private:
  friend class PartsStateImage;
  ~CPartsList();
  static int32_t TakeSlot(std::vector<int32_t>& slots, int32_t base);
  template <typename Apply>
  bool ForEachStateContent(Apply apply);
  // Every release of parts goes through here.
  void ForgetQueues();
  // Every part added to the list goes through here.
  void Insert(int32_t number, CParts* part);
  // Visits every part in ascending number, also parts made during the walk above the
  // current one, as walking the map would; the frame's walks use it for speed.
  template <typename Visit>
  void ForEachPart(Visit visit);
  // The same over the marked parts only; once a part is made during the walk, every
  // part above the current one. True when the marks no longer match the order then.
  template <typename Visit>
  bool ForEachMarkedPart(const SlotMarks& marks, Visit visit);
  void RefreshOrder();
  // The first slot of a part numbered above `number`.
  size_t SlotAbove(int32_t number) const;
  // The children of each part by slot; false when a parent number names no part
  // (the walk makes it then).
  bool RefreshFamily();
  void MarkFrame(bool messageWindowShown);

  std::vector<int32_t> savedSlots_;
  std::vector<int32_t> unsavedSlots_;
  int32_t refCount_ = 1;
  std::map<int32_t, CParts*> parts_;  // the walks' order
  PartsIndex index_;                  // the same, for finds
  PartsServices services_;
  uint64_t generation_ = 0;
  std::vector<CParts*> order_;   // the map's parts in order, rebuilt after a change
  std::vector<CParts*> linked_;  // the parts with a show link, during one update
  bool orderDirty_ = true;
  // The frame's bookkeeping. Part pointers in these are good while generation_ is
  // seenGeneration_: a release makes the next frame visit every part instead.
  std::vector<CParts*> queue_;       // touched since the last frame's visit
  std::vector<CParts*> carry_;       // visited last frame and needing every frame
  std::vector<CParts*> visited_;     // visited with children: their changed flags wait
  std::vector<CParts*> timedQueue_;  // given a clock since the last frame
  SlotMarks marks_;                  // visit this frame
  SlotMarks timeMarks_;              // advance the clock this frame
  std::vector<int32_t> childStart_;  // by slot, into childSlots_ (one past the end last)
  std::vector<int32_t> childSlots_;
  std::vector<int32_t> pending_;  // slots whose children are still to be marked
  bool familyDirty_ = true;
  bool everyPartNext_ = true;
  bool seenMessageWindow_ = false;
  uint64_t seenGeneration_ = 0;
  uint64_t seenSprites_ = 0;
  std::unordered_map<int32_t, PartsTouchMark*> touchMarkOf_;  // by part number
};

}  // namespace partsengine
