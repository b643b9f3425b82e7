// Every part by number: the only place parts are made and destroyed, the free
// system numbers, and the engine-wide walks. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "parts/parts.h"

namespace partsengine {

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

  // The per-frame walks, in ascending number.
  void AdvanceTimes(int32_t elapsed, bool messageSkip);
  void UpdateContents(bool messageWindowShown);
  void UpdateShowLinks(bool messageWindowShown);
  // Both in one: the show links walk only the parts that had one in the first pass.
  void UpdateContentsAndShowLinks(bool messageWindowShown);

  const PartsServices& Services() const { return services_; }
  // Grows whenever a part is released: part pointers kept from before may be gone.
  uint64_t Generation() const { return generation_; }

 private:
  friend class PartsStateImage;
  ~CPartsList();
  static int32_t TakeSlot(std::vector<int32_t>& slots, int32_t base);
  template <typename Apply>
  bool ForEachStateContent(Apply apply);
  // Visits every part in ascending number, also parts made during the walk above the
  // current one, as walking the map would; the frame's walks use it for speed.
  template <typename Visit>
  void ForEachPart(Visit visit);
  void RefreshOrder();

  std::vector<int32_t> savedSlots_;
  std::vector<int32_t> unsavedSlots_;
  int32_t refCount_ = 1;
  std::map<int32_t, CParts*> parts_;
  PartsServices services_;
  uint64_t generation_ = 0;
  std::vector<CParts*> order_;   // the map's parts in order, rebuilt after a change
  std::vector<CParts*> linked_;  // the parts with a show link, during one update
  bool orderDirty_ = true;
};

}  // namespace partsengine
