// The page table of the script VM: page numbers, reference counts, creation,
// copies and the end-of-program teardown of script data pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vm/memory/page.h"
#include "vm/memory/page_host.h"
#include "vm/program/script_program.h"

namespace trov3vm {

// The ceiling of each manager's page memory (page records, their buffers and slot
// types), so that a script that allocates without end fails through its
// instruction's own message long before the machine runs out. By default
// ZORNA_VM_MEMORY_MB megabytes, else a quarter of the physical memory.
uint64_t PageMemoryLimit();
// Bytes; 0 goes back to the default.
void SetPageMemoryLimit(uint64_t bytes);

class CMemoryFrameManager {
 public:
  // Serial numbers run 1 to kMaxSerial, then wrap to 1.
  static constexpr int32_t kMaxSerial = 9999999;

  explicit CMemoryFrameManager(IPageHost& host);
  // Deletes every record without any release step or destructor.
  virtual ~CMemoryFrameManager();
  CMemoryFrameManager(const CMemoryFrameManager&) = delete;
  CMemoryFrameManager& operator=(const CMemoryFrameManager&) = delete;

  IPageHost& Host() const { return host_; }
  const CScriptProgram& Program() const { return host_.Program(); }

  // Page records and slots
  int32_t AllocPageIndex();
  // Null when out of range or freed. Inline: the interpreter loop's page look-up.
  VMPage* GetPage(int32_t page) const {
    if (static_cast<uint32_t>(page) >= pages_.size()) return nullptr;
    return pages_[static_cast<size_t>(page)];
  }
  // A page of the given kind; a page of another kind counts as missing, so text is
  // never written over slots nor a struct read through a string's interface.
  VMPage* GetPageOfKind(int32_t page, int32_t kind) const;
  // Inline where nothing needs to grow: temporaries are freed in every expression.
  bool FreePage(int32_t page) {
    VMPage* record = GetPage(page);
    if (record == nullptr || record->refCount != 0 || freeList_.size() == freeList_.capacity() ||
        !pool_.HasRoom())
      return FreePageGrowing(page);
    freeList_.push_back(page);
    pages_[static_cast<size_t>(page)] = nullptr;
    pool_.Keep(record);
    return true;
  }
  void RebuildFreeList();
  // The counter's value for a made or re-used record.
  int32_t NextSerial() {
    if (serialCounter_ > kMaxSerial || serialCounter_ < 1) serialCounter_ = 1;
    return serialCounter_++;
  }
  int32_t SerialCounter() const { return serialCounter_; }
  void SetSerialCounter(int32_t value) { serialCounter_ = value; }
  int32_t PageTableSize() const { return static_cast<int32_t>(pages_.size()); }
  const std::vector<int32_t>& FreeList() const { return freeList_; }
  PagePool& Pool() { return pool_; }
  const PagePool& Pool() const { return pool_; }
  int32_t GlobalPage() const { return globalPage_; }
  void SetGlobalPage(int32_t page) { globalPage_ = page; }

  // Page memory: Charge refuses (false, nothing charged) what would pass the
  // ceiling; Return gives bytes back.
  bool ChargeBytes(uint64_t bytes);
  void ReturnBytes(uint64_t bytes);
  // Charges bytes that are already held, ceiling or not.
  void ForceChargeBytes(uint64_t bytes);
  uint64_t BytesInUse() const { return bytesInUse_; }

  // A page number and a record of `kind` stored in it; -1 when either fails.
  // Inline when a free number and a pooled record are at hand, as in a loop; forced,
  // as a copy that makes a page per member would otherwise call it each time.
  [[gnu::always_inline]] int32_t NewPage(int32_t kind, VMPage** made = nullptr) {
    VMPage* page = pool_.Last();
    if (page == nullptr || freeList_.empty()) return NewPageGrowing(kind, made);
    const int32_t n = freeList_.back();
    if (static_cast<uint32_t>(n) >= pages_.size() || pages_[static_cast<size_t>(n)] != nullptr)
      return NewPageGrowing(kind, made);
    if (made != nullptr) *made = nullptr;
    // A failed Reinit leaves the number and the record where they were, as the
    // full path puts them back.
    if (!page->ReinitAs(kind, NextSerial())) return -1;
    pool_.DropLast();
    freeList_.pop_back();
    pages_[static_cast<size_t>(n)] = page;
    if (made != nullptr) *made = page;
    return n;
  }
  // The global page of the program (its globals, constructors, initial values).
  bool CreateGlobalPage();
  int32_t NewLocalFrame(const FunctionRecord& function, VMPage** made);
  int32_t NewLocalFrameWithThis(const FunctionRecord& function, int32_t thisPage, VMPage** made);

  // A function's kept frame records.
  static constexpr uint32_t kCachedFramesPerFunction = 64;
  struct FrameRecords {
    VMPage* records[kCachedFramesPerFunction] = {};
    uint32_t count = 0;
  };
  // Frames of functions whose slots all hold plain values (0 by default): the
  // interpreter's cheap calls. A return keeps the record for the function's next
  // call, reset as ReuseAsFrame resets one, so a call takes a number from the free
  // list, counts and numbers the record and zeroes the slots from `filled` on (the
  // caller stores the ones below it: the arguments).
  // -1 when no record is kept or no number is free: the full path makes the frame.
  // `from`: the function's records, which FreeNestedPlainFrame takes.
  [[gnu::always_inline]] int32_t NewPlainFrame(int32_t function, uint32_t slots, uint32_t filled,
                                               VMPage*& made, FrameRecords*& from) {
    if (freeList_.empty() || static_cast<uint32_t>(function) >= frameCache_.size()) return -1;
    FrameRecords* cache = frameCache_[static_cast<size_t>(function)].get();
    const int32_t n = freeList_.back();
    if (cache == nullptr || cache->count == 0 || static_cast<uint32_t>(n) >= pages_.size() ||
        pages_[static_cast<size_t>(n)] != nullptr)
      return -1;
    VMPage* page = cache->records[cache->count - 1];
    if (page->SlotCount() != slots) return -1;
    --cache->count;
    freeList_.pop_back();
    page->refCount = 1;
    page->serial = NextSerial();
    // Frames are a few slots: a loop of word stores beats a call to memset.
    for (uint32_t i = filled; i < slots; ++i) std::memset(page->data.data + size_t{i} * 4, 0, 4);
    pages_[static_cast<size_t>(n)] = page;
    made = page;
    from = cache;
    return n;
  }
  // Frees frame `page` (its record `record`, count 1, plain slots only) as
  // ReleasePage would, keeping the record for the next call.
  [[gnu::always_inline]] void FreePlainFrame(int32_t page, VMPage* record) {
    const size_t function = static_cast<size_t>(record->layoutIndex);
    FrameRecords* cache = function < frameCache_.size() ? frameCache_[function].get() : nullptr;
    // Where the free list need not grow, nothing can fail.
    if (cache != nullptr && cache->count < kCachedFramesPerFunction &&
        freeList_.size() < freeList_.capacity()) {
      record->ReuseAsFrame(record->serial);
      record->refCount = 0;
      pages_[static_cast<size_t>(page)] = nullptr;
      freeList_.push_back(page);
      cache->records[cache->count++] = record;
      return;
    }
    FreePlainFrameGrowing(page, record);
  }
  // FreePlainFrame of a frame whose NewPlainFrame was the last change to the free
  // list and the frame records, bar frames made and freed in the same way inside
  // it: the list and the function's records have the room it took, so nothing is
  // checked or can grow, and the record is still as NewPlainFrame left it. `cache`:
  // the records NewPlainFrame took it from.
  [[gnu::always_inline]] void FreeNestedPlainFrame(int32_t page, VMPage* record,
                                                   FrameRecords* cache) {
    record->refCount = 0;
    pages_[static_cast<size_t>(page)] = nullptr;
    freeList_.push_back(page);
    cache->records[cache->count++] = record;
  }
  int32_t NewStructPage(int32_t structNumber, bool runConstructors);
  int32_t NewEmptyStringPage();
  int32_t NewDelegatePageNumber();
  // An unallocated array page of that type.
  int32_t NewArrayPage(int32_t arrayType, int32_t structType);

  bool AddRefPage(int32_t page);
  bool ReleasePage(int32_t page) {
    VMPage* record = GetPage(page);
    if (record != nullptr && record->refCount > 1) {
      --record->refCount;
      return true;
    }
    // Text and delegate entries own no page and run no script code.
    if (record != nullptr && record->refCount == 1 &&
        (record->kind == kStringPage || record->kind == kDelegatePage)) {
      record->refCount = 0;
      return FreePage(page);
    }
    return ReleaseLastReference(page);
  }
  bool ReleaseChildPages(int32_t page);
  bool RunDestructorOnce(int32_t page);
  bool ReleaseGlobalContents();

  bool GetSlotValue(int32_t page, uint32_t slot, VMValue& value) const;
  bool SetSlotValue(int32_t page, uint32_t slot, VMValue value);
  bool GetRefPair(int32_t page, uint32_t slot, RefPair& pair) const;
  bool SetRefPair(int32_t page, uint32_t slot, const RefPair& pair);

  int32_t CopyStructPage(int32_t source, int32_t structNumber);
  bool CopyStructInto(int32_t target, int32_t source);
  bool CopyStructMembers(int32_t target, int32_t source);
  bool CopyMember(VMValue sourceValue, VMPage& target, uint32_t member,
                  const VariableRecord& record);
  bool SwapPageData(int32_t a, int32_t b);
  bool SwapStructPages(int32_t a, int32_t b);
  bool SwapArrayPages(int32_t a, int32_t b);

  // End of the program: counts drop, contents stay, nothing is freed.
  bool ReleaseGlobalPage();
  bool DropChildReferences(int32_t page);
  bool DropReference(int32_t page);

  // Before a global save or load: reference slots -1, every count 1.
  bool ResetReferences();

  // String pages
  int32_t NewStringPage(std::string_view text);
  int32_t NewStringPageFrom(int32_t sourcePage);
  // A new page of `source`'s characters `start` on, as VMPage::GetSubstringView.
  int32_t NewSubstringPage(const VMPage& source, int32_t start, int32_t length);

  // Array pages
  bool AllocArrayPage(int32_t page, std::span<const int32_t> sizes, int32_t arrayRank,
                      bool runConstructors);
  bool FreeArrayPage(int32_t page);
  bool ReallocArrayPage(int32_t page, int32_t count);
  // A copy and a fill end early, false with `count` the elements done, once the host
  // stops for the process's end (IPageHost::StopIfEnding).
  bool CopyArrayRange(int32_t destination, int32_t destinationIndex, int32_t source,
                      int32_t sourceIndex, int32_t& count);
  bool FillArray(int32_t page, int32_t index, int32_t& count, VMValue value);
  int32_t CloneArrayPage(int32_t source);

  // Delegate pages
  // A new delegate page holding copies of the entries of `source`; -1 on failure.
  int32_t CloneDelegatePage(int32_t source);

 private:
  // The shape of struct `structNumber` of `program`, rebuilt when its record has
  // changed since; null when a member type cannot be laid out (the full path then
  // refuses with its own steps) or when out of memory.
  const StructShape* StructShapeOf(const CScriptProgram& program, int32_t structNumber);
  const StructShape* BuildStructShape(const CScriptProgram& program, int32_t structNumber);
  int32_t NewPageGrowing(int32_t kind, VMPage** made);
  bool FreePageGrowing(int32_t page);
  bool ReleaseLastReference(int32_t page);
  // Frees the texts of a record that runs no script code on release, slot by slot
  // from the last; false where a slot needs the general walk (which then finds
  // the freed slots empty).
  bool ReleaseTextSlots(VMPage& record);
  // `shape`, when not null, is what StructShapeOf gave for struct `structNumber`:
  // a copy made from that struct need not look it up again.
  int32_t NewShapedStructPage(const CScriptProgram& program, int32_t structNumber,
                              bool runConstructors, const StructShape** shape);
  bool CopyShapedMembers(const CScriptProgram& program, int32_t target, int32_t source,
                         int32_t structNumber, const StructShape* shape);
  bool CopyTextStruct(const CScriptProgram& program, const VMPage& from, int32_t structNumber,
                      const StructShape& shape, int32_t& made);
  bool CopyOwningMembers(int32_t target, int32_t source, const StructShape& shape,
                         const StructRecord& record);
  void DiscardNewPage(int32_t page);
  void FreePlainFrameGrowing(int32_t page, VMPage* record);
  IPageHost& host_;
  // Before the pool: its records give their bytes back when it is destroyed.
  uint64_t bytesInUse_ = 0;
  std::vector<VMPage*> pages_;
  int32_t globalPage_ = -1;
  int32_t serialCounter_ = 1;
  PagePool pool_;
  std::vector<int32_t> freeList_;
  // Per function number: records of its plain frames, ready for the next call.
  std::vector<std::unique_ptr<FrameRecords>> frameCache_;
  // Per struct number, for shapesProgram_. Boxed: a nested struct's look-up may
  // grow the table while an outer page is being laid out from its entry.
  std::vector<std::unique_ptr<StructShape>> structShapes_;
  const CScriptProgram* shapesProgram_ = nullptr;
  int structNesting_ = 0;
};

}  // namespace trov3vm
