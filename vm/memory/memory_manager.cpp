/*
 * Manages the table of reference-counted pages that hold the script machine's globals, frames,
 * structs, strings, arrays and delegates. A page is named by its index in pages_; a freed index
 * goes to freeList_ and its record to the pool or a per-function frame cache. Creation takes an
 * index and a record, then fills the slots, and a failed set-up is undone through DiscardNewPage.
 * Release empties a page before its own count falls and the page is freed. Struct constructors and
 * destructors run script code that can change the table, so code that crosses such a call looks
 * pages up again and compares the serial.
 */
#include "vm/memory/memory_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "platform/cpu.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm {

namespace {

using namespace messages::vm;

constexpr char kFreeCountMessage[] = "Page = %d, RefCounter = %d";

// A struct that holds itself by value (directly or through others) would recurse
// without end; real struct nesting is far shallower.
constexpr int kMaxStructNesting = 256;

// The struct record of a struct page, as VMPage::GetStructRecord finds it.
const StructRecord* StructOf(const CScriptProgram& program, const VMPage& page) {
  // A negative index becomes a huge number in this cast, so the sign is tested on the original
  // value.
  const size_t layout = static_cast<size_t>(page.layoutIndex);
  if (page.layoutIndex < 0 || layout >= program.frameLayouts.size()) return nullptr;
  const FrameLayout& entry = program.frameLayouts[layout];
  return entry.kind == FrameLayout::kStruct ? entry.structRecord : nullptr;
}

// A cached shape stays usable as long as the member list has the same types and struct types in
// the same order. Comparing them on each lookup catches a struct whose members changed after the
// shape was built.
bool ShapeMatches(const StructShape& shape, const std::vector<VariableRecord>& members) {
  if (shape.types.size() != members.size()) return false;
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].type != shape.types[i] || members[i].structType != shape.structTypes[i])
      return false;
  }
  return true;
}

}  // namespace

namespace {

// Zero means not worked out yet, so PageMemoryLimit computes the default on its next call. Setting
// the limit to 0 therefore brings the default back.
std::atomic<uint64_t> g_pageMemoryLimit{0};

// Tries the environment first, then a share of physical memory, then a fixed 1 GiB. None of the
// branches yields 0, which would read as an unset limit.
uint64_t DefaultPageMemoryLimit() {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  uint64_t value = 0;
  // The setting counts megabytes: 512 gives 536870912 bytes. A count whose product would not fit
  // 64 bits is held at UINT64_MAX, and a count of 0 falls through to the next source.
  if (platform::EnvironmentCount("ZORNA_VM_MEMORY_MB", value) && value > 0)
    return value > UINT64_MAX / kMegabyte ? UINT64_MAX : value * kMegabyte;
  // A quarter of the machine's memory, so 16 GiB gives 4 GiB. Below 4 bytes the division would
  // give 0, the mark for unset.
  if (platform::PhysicalMemoryBytes(value) && value >= 4) return value / 4;
  return 1024 * kMegabyte;
}

}  // namespace

// Threads that arrive together may each work out the default and store it. Relaxed order is enough
// because no other data is published through this value.
uint64_t PageMemoryLimit() {
  uint64_t limit = g_pageMemoryLimit.load(std::memory_order_relaxed);
  if (limit == 0) {
    limit = DefaultPageMemoryLimit();
    g_pageMemoryLimit.store(limit, std::memory_order_relaxed);
  }
  return limit;
}

void SetPageMemoryLimit(uint64_t bytes) {
  g_pageMemoryLimit.store(bytes, std::memory_order_relaxed);
}

CMemoryFrameManager::CMemoryFrameManager(IPageHost& host) : host_(host), pool_(this) {}

// Refuses without changing the total. The limit is compared by subtraction because a sum could
// wrap: with limit 100 and 90 in use, 10 bytes pass (90 > 90 is false) and 11 do not (90 > 89).
bool CMemoryFrameManager::ChargeBytes(uint64_t bytes) {
  const uint64_t limit = PageMemoryLimit();
  if (bytes > limit || bytesInUse_ > limit - bytes) return false;
  bytesInUse_ += bytes;
  return true;
}

// Takes the bytes even beyond the limit and stops at UINT64_MAX instead of wrapping. While the
// total stands above the limit, ChargeBytes refuses further requests.
void CMemoryFrameManager::ForceChargeBytes(uint64_t bytes) {
  bytesInUse_ = bytes > UINT64_MAX - bytesInUse_ ? UINT64_MAX : bytesInUse_ + bytes;
}

// Returning more than is in use leaves 0; a plain subtraction would wrap to a huge total and block
// later charges.
void CMemoryFrameManager::ReturnBytes(uint64_t bytes) {
  bytesInUse_ -= std::min(bytes, bytesInUse_);
}

// Deletes the records without running script destructors. Cached frames need a loop of their own:
// FreePlainFrameGrowing took them out of pages_ and did not give them to the pool, so neither of
// those reaches them, and none is deleted twice.
CMemoryFrameManager::~CMemoryFrameManager() {
  for (VMPage* page : pages_) delete page;
  for (const std::unique_ptr<FrameRecords>& cache : frameCache_)
    for (uint32_t i = 0; cache != nullptr && i < cache->count; ++i) delete cache->records[i];
  frameCache_.clear();
  pages_.clear();
  pages_.shrink_to_fit();
  pool_.Clear();
  freeList_.clear();
  freeList_.shrink_to_fit();
}

// Page records and slots

int32_t CMemoryFrameManager::AllocPageIndex() {
  // Gives a number whose table entry is null; the caller has to fill the entry or put the number
  // back on the list. Freed numbers are used before the table grows, the last freed first.
  if (!freeList_.empty()) {
    const int32_t n = freeList_.back();
    freeList_.pop_back();
    // A listed number must lie in the table and have an empty entry. Handing out an occupied one
    // would overwrite a live page, so the request fails; the bad number has already left the list.
    if (n < 0 || n >= PageTableSize() || pages_[static_cast<size_t>(n)] != nullptr) {
      common::ShowMessageBox("%s", kPageNotNullMessage);
      return -1;
    }
    return n;
  }
  // Page numbers are int32_t and -1 means no page, so the table stops growing at INT32_MAX
  // entries, with INT32_MAX - 1 as the last number.
  if (pages_.size() >= static_cast<size_t>(INT32_MAX)) return -1;
  try {
    pages_.push_back(nullptr);
  } catch (const std::exception&) {
    return -1;
  }
  return PageTableSize() - 1;
}

VMPage* CMemoryFrameManager::GetPageOfKind(int32_t page, int32_t kind) const {
  VMPage* record = GetPage(page);
  return record != nullptr && record->kind == kind ? record : nullptr;
}

// Takes a page out of the table without looking at its slots, so whatever it owns has to be
// released beforehand. The caller also brings the count to 0 first; another count is reported and
// the page stays.
bool CMemoryFrameManager::FreePageGrowing(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  if (record->refCount != 0) {
    common::ShowMessageBox(kFreeCountMessage, page, record->refCount);
    return false;
  }
  try {
    freeList_.push_back(page);
  } catch (const std::exception&) {
    // The number stays unused until RebuildFreeList finds it.
  }
  pages_[static_cast<size_t>(page)] = nullptr;
  pool_.Recycle(record);
  return true;
}

// Collects the empty entries in rising order, and AllocPageIndex takes from the back. If entries 1
// and 3 are empty the list becomes {1, 3} and the next page gets number 3.
void CMemoryFrameManager::RebuildFreeList() {
  freeList_.clear();
  try {
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i] == nullptr) freeList_.push_back(static_cast<int32_t>(i));
    }
  } catch (const std::exception&) {
    // Missing numbers only cost table growth.
  }
}

// Creation

int32_t CMemoryFrameManager::NewPageGrowing(int32_t kind, VMPage** made) {
  // Cleared first so that a caller finds null, not an old pointer, on each failing return.
  if (made != nullptr) *made = nullptr;
  const int32_t n = AllocPageIndex();
  if (n < 0) return -1;
  VMPage* page = pool_.NewPage(kind);
  // The entry is still null here, so the number can go straight back to the list. If that push
  // fails too, RebuildFreeList can find the number later.
  if (page == nullptr) {
    try {
      freeList_.push_back(n);
    } catch (const std::exception&) {
    }
    return -1;
  }
  pages_[static_cast<size_t>(n)] = page;
  if (made != nullptr) *made = page;
  return n;
}

// Undoes a page whose set-up failed: its own pages are released, no destructor runs.
void CMemoryFrameManager::DiscardNewPage(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr || record->refCount != 1) return;  // someone else holds it now
  // An array page keeps elements in place of typed slots, so it is emptied by FreeArray. Slots
  // that a failed set-up did not reach hold -1 and are skipped by ReleaseChildPages.
  if (record->kind == kArrayPage) {
    record->FreeArray();
  } else if (!record->slotTypes.empty() && !ReleaseChildPages(page)) {
    return;  // leaked rather than half-freed
  }
  // Releasing member pages can run the destructors of member structs, which may free this page or
  // take a reference to it.
  record = GetPage(page);
  if (record == nullptr || record->refCount != 1) return;
  // FreePage refuses a page with a count other than 0, and the one reference from creation has no
  // holder to give it back.
  record->refCount = 0;
  FreePage(page);
}

bool CMemoryFrameManager::CreateGlobalPage() {
  VMPage* page = nullptr;
  const int32_t n = NewPage(kGlobalPage, &page);
  if (n < 0) return false;
  // Stored before the set-up, so that after a failed one the page is still known to
  // ReleaseGlobalPage.
  globalPage_ = n;
  const CScriptProgram& program = Program();
  return page->InitFromVariables(program.globals, program.globalLayout) &&
         page->InitGlobalValues(program.initialValues);
}

int32_t CMemoryFrameManager::NewLocalFrame(const FunctionRecord& function, VMPage** made) {
  return NewLocalFrameWithThis(function, -1, made);
}

// A frame for a plain function passes -1 as thisPage. The number is stored without adding a
// reference, so the object's page has to be held elsewhere while the frame runs.
int32_t CMemoryFrameManager::NewLocalFrameWithThis(const FunctionRecord& function, int32_t thisPage,
                                                   VMPage** made) {
  if (made != nullptr) *made = nullptr;
  VMPage* page = nullptr;
  const int32_t n = NewPage(kLocalPage, &page);
  if (n < 0) return -1;
  if (!page->InitFrame(function.number, function.variables)) {
    DiscardNewPage(n);
    return -1;
  }
  page->thisPage = thisPage;
  if (made != nullptr) *made = page;
  return n;
}

// The short way out for a frame whose slots own no pages: it neither walks the slots nor checks
// the count, so the caller must know that both are settled. The record goes to the cache of its
// function while there is room, otherwise to the pool.
void CMemoryFrameManager::FreePlainFrameGrowing(int32_t page, VMPage* record) {
  record->refCount = 0;
  pages_[static_cast<size_t>(page)] = nullptr;
  // InitFrame was given the function number, and a frame's layout index is used here as that
  // number.
  const size_t function = static_cast<size_t>(record->layoutIndex);
  try {
    freeList_.push_back(page);
    // Grown to the program's full function count at once, so later functions need no further
    // resize. An index still outside the cache sends the record to the pool.
    if (frameCache_.size() <= function) frameCache_.resize(Program().functions.size());
    if (function < frameCache_.size()) {
      std::unique_ptr<FrameRecords>& cache = frameCache_[function];
      if (cache == nullptr) cache = std::make_unique<FrameRecords>();
      if (cache->count < kCachedFramesPerFunction) {
        record->ReuseAsFrame(record->serial);
        // Set again after ReuseAsFrame so that a record waiting in the cache counts no holder.
        record->refCount = 0;
        cache->records[cache->count++] = record;
        return;
      }
    }
  } catch (const std::exception&) {
    // A number missing from the list only costs table growth; the record goes back
    // to the pool below.
  }
  pool_.Recycle(record);
}

// The struct number must already be in range, since it indexes program.structs unchecked. The
// returned pointer belongs to the cache and lasts until this struct's shape is rebuilt or another
// program's shapes replace it.
inline const StructShape* CMemoryFrameManager::StructShapeOf(const CScriptProgram& program,
                                                             int32_t structNumber) {
  const size_t number = static_cast<size_t>(structNumber);
  if (shapesProgram_ == &program && number < structShapes_.size() &&
      structShapes_[number] != nullptr &&
      ShapeMatches(*structShapes_[number], program.structs[number].members))
    return structShapes_[number].get();
  return BuildStructShape(program, structNumber);
}

// Sums up the member list once so that making and copying pages need no type tests per member.
// Null means that no shape could be made, and the callers then work from the member records. For a
// plain member, a string and a reference the defaults are 0, -1, -1, the owned list holds slot 1,
// and textOnly and hasReferences are set.
const StructShape* CMemoryFrameManager::BuildStructShape(const CScriptProgram& program,
                                                         int32_t structNumber) {
  const size_t number = static_cast<size_t>(structNumber);
  const std::vector<VariableRecord>& members = program.structs[number].members;
  // Struct numbers mean something only within one program, so shapes of another one are dropped.
  if (shapesProgram_ != &program) {
    structShapes_.clear();
    shapesProgram_ = &program;
  }
  // A slot takes 4 bytes, and this keeps the byte size of a page within 32 bits.
  if (members.size() > UINT32_MAX / 4) return nullptr;
  try {
    auto shape = std::make_unique<StructShape>();
    shape->plain = true;
    for (size_t i = 0; i < members.size(); ++i) {
      const int32_t type = members[i].type;
      // As SetDefaultSlots: a type it refuses leaves the page to the full path.
      if (!IsPlainSlot(type) && !HoldsPage(type)) return nullptr;
      shape->types.push_back(type);
      shape->structTypes.push_back(members[i].structType);
      // -1 marks a page slot that names no page yet; 0 would be a real page number.
      shape->defaults.push_back(IsPlainSlot(type) ? 0 : -1);
      // Owned members get a page of their own with each new struct. A reference names a page owned
      // elsewhere, so it is left out of this list.
      if (IsObjectType(type))
        shape->owned.push_back({static_cast<uint32_t>(i), type, members[i].structType});
      shape->plain = shape->plain && IsPlainSlot(type);
      shape->hasReferences = shape->hasReferences || IsReferenceType(type);
    }
    // Also true of an empty owned list, because all_of holds for no elements. A struct of plain
    // members thus takes the quick route through CopyTextStruct as well.
    shape->ownsPages = !shape->owned.empty();
    shape->textOnly =
        std::all_of(shape->owned.begin(), shape->owned.end(),
                    [](const StructShape::OwnedMember& m) { return m.type == VT_STRING; });
    if (structShapes_.size() <= number) structShapes_.resize(program.structs.size());
    structShapes_[number] = std::move(shape);
    return structShapes_[number].get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Beside NewStructPage, which it inlines into.
bool VMPage::InitStructPage(int32_t frameLayout, const StructShape& shape, bool runConstructors) {
  layoutIndex = frameLayout;
  const uint32_t count = static_cast<uint32_t>(shape.types.size());
  if (!SetSlotTypes(shape.types)) return false;
  // The defaults are in place before any member page is made, so a failure part way leaves -1 in
  // the slots not reached, and DiscardNewPage releases just the pages already made.
  if (count != 0) std::memcpy(data.data, shape.defaults.data(), size_t{count} * 4);
  plainFrame = shape.plain;
  for (const StructShape::OwnedMember& member : shape.owned) {
    int32_t made = -1;
    if (member.type == VT_STRING) {
      made = manager->NewPage(kStringPage);
    } else if (member.type == VT_STRUCT) {
      // Leads back here for the inner struct. NewShapedStructPage counts the open levels and ends
      // the recursion for a struct that contains itself.
      made = manager->NewStructPage(member.structType, runConstructors);
    } else if (member.type == VT_DELEGATE) {
      made = manager->NewPage(kDelegatePage);
    } else {
      // The page notes its element type but holds no elements until AllocArray.
      made = manager->NewArrayPage(member.type, member.structType);
    }
    if (made < 0) return false;
    // The slot's address is worked out after the member page exists, because a constructor of an
    // inner struct may have run in between.
    std::memcpy(data.data + size_t{member.slot} * 4, &made, 4);
  }
  return true;
}

int32_t CMemoryFrameManager::NewStructPage(int32_t structNumber, bool runConstructors) {
  const StructShape* shape = nullptr;
  return NewShapedStructPage(Program(), structNumber, runConstructors, &shape);
}

// Builds the members before the struct's own constructor runs, and returns a page number or -1.
// The shape it used goes to the caller, null when the page was laid out from the member records;
// the early refusals leave that output untouched.
int32_t CMemoryFrameManager::NewShapedStructPage(const CScriptProgram& program,
                                                 int32_t structNumber, bool runConstructors,
                                                 const StructShape** used) {
  if (structNumber < 0 || static_cast<size_t>(structNumber) >= program.structs.size()) return -1;
  if (structNesting_ >= kMaxStructNesting) return -1;
  const StructRecord& record = program.structs[static_cast<size_t>(structNumber)];
  const StructShape* shape = StructShapeOf(program, structNumber);
  *used = shape;
  VMPage* page = nullptr;
  const int32_t n = NewPage(kStructPage, &page);
  if (n < 0) return -1;
  ++structNesting_;
  // Struct layouts lie together in the layout table: with the first at 12, struct 3 has layout 15.
  // CopyShapedMembers reverses this sum.
  const int32_t layout = program.firstStructLayout + structNumber;
  const bool built = shape != nullptr
                         ? page->InitStructPage(layout, *shape, runConstructors)
                         : page->InitStructPage(layout, record.members, runConstructors);
  // Lowered before the constructor call, so that this level does not count against structs the
  // script code creates.
  --structNesting_;
  if (!built) {
    DiscardNewPage(n);
    return -1;
  }
  // The constructor receives the finished page as its object. If it fails, the page is discarded
  // without its destructor, though member structs already built are released in the normal way.
  if (runConstructors && record.constructor != -1 && !host_.RunMethod(record.constructor, n)) {
    DiscardNewPage(n);
    return -1;
  }
  return n;
}

int32_t CMemoryFrameManager::NewEmptyStringPage() {
  return NewPage(kStringPage);
}

int32_t CMemoryFrameManager::NewDelegatePageNumber() {
  return NewPage(kDelegatePage);
}

int32_t CMemoryFrameManager::NewArrayPage(int32_t arrayType, int32_t structType) {
  VMPage* page = nullptr;
  const int32_t n = NewPage(kArrayPage, &page);
  if (n < 0) return -1;
  page->arrayType = arrayType;
  page->arrayStructType = structType;
  return n;
}

// Reference counting

bool CMemoryFrameManager::AddRefPage(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  ++record->refCount;
  return true;
}

// Lowers a count above 1 and is done. For the last reference the contents go first, while the
// count is still 1, so that a destructor works on a live page. A step that fails returns false and
// leaves the page in the table.
bool CMemoryFrameManager::ReleaseLastReference(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  if (record->refCount <= 0) {
    common::ShowMessageBox(kReleaseCountMessage, page, record->refCount);
    return false;
  }
  if (record->refCount > 1) {
    --record->refCount;
    return true;
  }
  // A page number can be given out again after a free; the serial tells whether the number still
  // means the same page.
  const int32_t serial = record->serial;
  bool released = true;
  switch (record->kind) {
    case kGlobalPage:
      released = ReleaseGlobalContents();
      break;
    case kLocalPage:
      released = ReleaseChildPages(page);
      break;
    case kArrayPage:
      record->FreeArray();  // its answer does not stop the release
      break;
    case kStructPage: {
      // Without a destructor no script code runs: the record stays put, and its
      // texts go before the general walk takes whatever is left.
      const StructRecord* structRecord = StructOf(Program(), *record);
      if (structRecord != nullptr && structRecord->destructor == -1 && !record->destructorCalled) {
        record->destructorCalled = true;
        // ReleaseTextSlots stops with false at the first member that is neither plain nor a
        // string. Slots it has emptied hold -1 by then, so the general walk passes over them and
        // nothing is released twice.
        released = ReleaseTextSlots(*record) || ReleaseChildPages(page);
      } else {
        // The destructor goes before the members because its script code may still read them.
        released = RunDestructorOnce(page) && ReleaseChildPages(page);
      }
      break;
    }
    default:
      break;
  }
  if (!released) return false;
  // Script code run by a destructor may have released this page itself.
  record = GetPage(page);
  if (record == nullptr || record->serial != serial) return true;
  // If the destructor stored the page somewhere the count is 2 here; it drops to 1 and the page
  // stays in the table.
  --record->refCount;
  if (record->refCount != 0) return true;  // the destructor kept a reference
  return FreePage(page);
}

// Releases from the last slot to the first. It fails when the page itself disappears during the
// walk or when a slot type is neither plain nor a page.
bool CMemoryFrameManager::ReleaseChildPages(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  const int32_t serial = record->serial;
  bool released = false;
  for (size_t i = record->slotTypes.size(); i-- > 0;) {
    // A release can run script code that changes the table.
    if (released) {
      // Looked up again only after a release; plain and empty slots change nothing, so the pointer
      // stays good across them.
      record = GetPage(page);
      if (record == nullptr || record->serial != serial) return false;
      released = false;
    }
    if (i >= record->slotTypes.size()) continue;
    const int32_t type = record->slotTypes[i];
    if (IsPlainSlot(type)) continue;
    if (!HoldsPage(type)) return false;
    VMValue child = -1;
    if (!record->GetSlot(static_cast<uint32_t>(i), child)) return false;
    if (child == -1) continue;
    // Emptied before the release, so that script code run by it cannot reach the child through
    // this slot or release it a second time.
    record->SetSlot(static_cast<uint32_t>(i), -1);
    if (!ReleasePage(child)) return false;
    released = true;
  }
  return true;
}

// Strings have no destructor, so no script code runs here and the record can be passed by
// reference through the whole walk. A false answer may come after some slots were already emptied.
bool CMemoryFrameManager::ReleaseTextSlots(VMPage& record) {
  for (size_t i = record.slotTypes.size(); i-- > 0;) {
    const int32_t type = record.slotTypes[i];
    if (IsPlainSlot(type)) continue;
    if (type != VT_STRING) return false;
    VMValue child = -1;
    if (!record.GetSlot(static_cast<uint32_t>(i), child)) return false;
    if (child == -1) continue;
    VMPage* text = GetPage(child);
    if (text == nullptr || text->kind != kStringPage || text->refCount < 1) return false;
    record.SetSlot(static_cast<uint32_t>(i), -1);
    if (--text->refCount == 0 && !FreePage(child)) return false;
  }
  return true;
}

bool CMemoryFrameManager::RunDestructorOnce(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  const StructRecord* structRecord = StructOf(Program(), *record);
  if (structRecord == nullptr) return false;
  if (record->destructorCalled) {
    common::ShowMessageBox("%s", kDestructorTwiceMessage);
    return false;
  }
  // Marked before the call, so that a release from inside the destructor cannot start it again.
  record->destructorCalled = true;
  if (structRecord->destructor == -1) return true;
  return host_.RunMethod(structRecord->destructor, page);
}

bool CMemoryFrameManager::ReleaseGlobalContents() {
  if (globalPage_ == -1) return true;
  // Lowers the counts below the globals without freeing those pages. On failure globalPage_ keeps
  // its number, unlike in ReleaseGlobalPage.
  if (!DropChildReferences(globalPage_)) return false;
  globalPage_ = -1;
  return true;
}

// Slot access

bool CMemoryFrameManager::GetSlotValue(int32_t page, uint32_t slot, VMValue& value) const {
  const VMPage* record = GetPage(page);
  return record != nullptr && record->GetSlot(slot, value);
}

bool CMemoryFrameManager::SetSlotValue(int32_t page, uint32_t slot, VMValue value) {
  VMPage* record = GetPage(page);
  return record != nullptr && record->SetSlot(slot, value);
}

// A reference takes two neighbouring slots, the page number in k and the slot number in k + 1. The
// highest slot is refused because k + 1 would wrap to 0, and the output changes only when both
// reads succeed.
bool CMemoryFrameManager::GetRefPair(int32_t page, uint32_t slot, RefPair& pair) const {
  const VMPage* record = GetPage(page);
  if (record == nullptr || slot == UINT32_MAX) return false;
  RefPair read;
  if (!record->GetSlot(slot, read.page) || !record->GetSlot(slot + 1, read.slot)) return false;
  pair = read;
  return true;
}

bool CMemoryFrameManager::SetRefPair(int32_t page, uint32_t slot, const RefPair& pair) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  if (!record->SetSlot(slot, pair.page)) return false;
  // Slot k keeps its new value when k + 1 is outside the page.
  return slot != UINT32_MAX && record->SetSlot(slot + 1, pair.slot);
}

// Copies and swaps

int32_t CMemoryFrameManager::CopyStructPage(int32_t source, int32_t structNumber) {
  const VMPage* from = GetPage(source);
  if (from == nullptr) return -1;
  const CScriptProgram& program = Program();
  if (structNumber >= 0 && static_cast<size_t>(structNumber) < program.structs.size() &&
      structNesting_ < kMaxStructNesting) {
    const StructShape* known = StructShapeOf(program, structNumber);
    int32_t made = -1;
    // True means the one-step copy dealt with the request, which includes a failed one: made is
    // then -1 and the general path is not tried.
    if (known != nullptr && known->textOnly &&
        CopyTextStruct(program, *from, structNumber, *known, made))
      return made;
  }
  const StructShape* shape = nullptr;
  // Constructors are left out, for member structs too, because the copy overwrites what they would
  // set.
  const int32_t n = NewShapedStructPage(program, structNumber, false, &shape);
  if (n < 0) return -1;
  const int32_t serial = GetPage(n)->serial;
  const bool copied = CopyShapedMembers(program, n, source, structNumber, shape);
  // Counted also after a partial copy: the release below then balances. A page
  // laid out from a shape without references has nothing to count.
  VMPage* copy = GetPage(n);
  const bool counted =
      copy != nullptr && ((shape != nullptr && !shape->hasReferences && copy->serial == serial) ||
                          copy->AddRefReferenceSlots());
  if (!copied || !counted) {
    DiscardNewPage(n);
    return -1;
  }
  return n;
}

bool CMemoryFrameManager::CopyStructInto(int32_t target, int32_t source) {
  VMPage* targetPage = GetPage(target);
  if (targetPage == nullptr || GetPage(source) == nullptr) return false;
  if (target == source) return true;  // releasing first would drop what is to be copied
  // The target's old references are given back before their slots are overwritten, as the numbers
  // are lost afterwards. The new ones are counted after the copy, even a partial one, so that
  // slots and counts agree.
  bool ok = targetPage->ReleaseReferenceSlots();
  ok = CopyStructMembers(target, source) && ok;
  targetPage = GetPage(target);
  return targetPage != nullptr && targetPage->AddRefReferenceSlots() && ok;
}

// Copies the slots without counting references; that is left to the callers, CopyStructInto and
// CopyMember.
bool CMemoryFrameManager::CopyStructMembers(int32_t target, int32_t source) {
  return CopyShapedMembers(Program(), target, source, -1, nullptr);
}

// The source page's layout decides which members are copied, and the caller's shape is used only
// if it belongs to that struct. Types are compared before the first write, so a mismatch leaves
// the target as it was. Copied references are not counted here.
bool CMemoryFrameManager::CopyShapedMembers(const CScriptProgram& program, int32_t target,
                                            int32_t source, int32_t structNumber,
                                            const StructShape* known) {
  VMPage* targetPage = GetPage(target);
  const VMPage* sourcePage = GetPage(source);
  if (targetPage == nullptr || sourcePage == nullptr) return false;
  const StructRecord* record = StructOf(program, *sourcePage);
  if (record == nullptr) return false;
  const size_t count = record->members.size();
  // A target of another layout would read its values as page numbers: refuse before
  // anything is copied.
  if (count > sourcePage->SlotCount() || count > targetPage->SlotCount()) return false;
  // Turns a layout index back into a struct number: layout 15 with the first struct layout at 12
  // gives 3. In 64 bits the subtraction cannot overflow.
  const int64_t number = int64_t{sourcePage->layoutIndex} - program.firstStructLayout;
  // The table entry must be the very record the layout names. Otherwise the shape could describe
  // another struct, and the member records are used instead.
  const bool numbered = number >= 0 && static_cast<uint64_t>(number) < program.structs.size() &&
                        &program.structs[static_cast<size_t>(number)] == record;
  const StructShape* shape = nullptr;
  if (numbered) {
    shape = known != nullptr && number == structNumber
                ? known
                : StructShapeOf(program, static_cast<int32_t>(number));
  }
  bool ownsNoPage = true;
  if (shape != nullptr) {
    if (targetPage->slotTypes.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (targetPage->slotTypes[i] != shape->types[i]) return false;
    }
    ownsNoPage = !shape->ownsPages;
  } else {
    for (size_t i = 0; i < count; ++i) {
      const int32_t type = record->members[i].type;
      if (targetPage->GetSlotType(static_cast<uint32_t>(i)) != type) return false;
      ownsNoPage = ownsNoPage && (IsPlainSlot(type) || IsReferenceType(type));
    }
  }
  // No member owns a page of its own, so no copy can run script code: one block.
  if (ownsNoPage) {
    // Copying a page onto itself is possible here, which memmove allows and memcpy does not. Three
    // members make 12 bytes.
    if (count != 0) std::memmove(targetPage->data.data, sourcePage->data.data, count * 4);
    return true;
  }
  if (shape != nullptr) return CopyOwningMembers(target, source, *shape, *record);
  // Both pages are looked up for each member, because copying an owned member can run script code
  // that frees or replaces them.
  for (size_t i = 0; i < count; ++i) {
    VMValue value = 0;
    sourcePage = GetPage(source);
    targetPage = GetPage(target);
    if (sourcePage == nullptr || targetPage == nullptr) return false;
    sourcePage->GetSlot(static_cast<uint32_t>(i), value);
    if (!CopyMember(value, *targetPage, static_cast<uint32_t>(i), record->members[i])) {
      return false;
    }
  }
  return true;
}

// The copy of a page of struct `structNumber` made in one step: the slots come
// from `from` and each text straight into a page of its own, in the order the
// general path takes page numbers. False, with nothing made, where that path's
// checks or steps are needed (another struct's page, a text slot naming no page).
bool CMemoryFrameManager::CopyTextStruct(const CScriptProgram& program, const VMPage& from,
                                         int32_t structNumber, const StructShape& shape,
                                         int32_t& made) {
  const size_t count = shape.types.size();
  if (from.layoutIndex != program.firstStructLayout + structNumber ||
      StructOf(program, from) != &program.structs[static_cast<size_t>(structNumber)] ||
      count > from.SlotCount())
    return false;
  // Each text is checked before a page is made, so that a false answer leaves nothing to undo.
  for (const StructShape::OwnedMember& member : shape.owned) {
    VMValue value = -1;
    std::memcpy(&value, from.data.data + size_t{member.slot} * 4, 4);
    if (GetPage(value) == nullptr) return false;
  }
  VMPage* page = nullptr;
  const int32_t n = NewPage(kStructPage, &page);
  made = n;
  if (n < 0) return true;
  page->layoutIndex = program.firstStructLayout + structNumber;
  page->plainFrame = shape.plain;
  if (!page->SetSlotTypes(shape.types)) {
    DiscardNewPage(n);
    made = -1;
    return true;
  }
  uint8_t* slots = page->data.data;
  // The block copy fills plain and reference slots for good. Owned slots hold the source's text
  // numbers for a moment, until the loop puts new pages in their place.
  if (count != 0) std::memcpy(slots, from.data.data, count * 4);
  for (size_t k = 0; k < shape.owned.size(); ++k) {
    const size_t slot = shape.owned[k].slot;
    VMValue value = -1;
    std::memcpy(&value, from.data.data + slot * 4, 4);
    VMPage* text = nullptr;
    const int32_t textPage = NewPage(kStringPage, &text);
    // Stored even when it is -1, so that the slot no longer names the source's text if the copy is
    // given up.
    std::memcpy(slots + slot * 4, &textPage, 4);
    if (textPage >= 0 && text->AssignString(*GetPage(value))) continue;
    // The slots not yet filled still name the source's texts.
    for (size_t rest = k + 1; rest < shape.owned.size(); ++rest) {
      const VMValue none = -1;
      std::memcpy(slots + size_t{shape.owned[rest].slot} * 4, &none, 4);
    }
    DiscardNewPage(n);
    made = -1;
    return true;
  }
  // The block copy brought the reference numbers along without counting them.
  if (shape.hasReferences && !page->AddRefReferenceSlots()) {
    DiscardNewPage(n);
    made = -1;
  }
  return true;
}

// Member by member in slot order, as CopyMember would; only the members that own a
// page can run script code, so only they need the pages looked up again.
bool CMemoryFrameManager::CopyOwningMembers(int32_t target, int32_t source,
                                            const StructShape& shape, const StructRecord& record) {
  const uint32_t count = static_cast<uint32_t>(shape.types.size());
  uint32_t next = 0;
  // Each round copies the run of slots before the next owned member, then that member. With five
  // members and owned slots 1 and 3 the order is slot 0, text 1, slot 2, text 3, and a last round
  // with owned == 5 for slot 4.
  for (size_t k = 0;; ++k) {
    const uint32_t owned = k < shape.owned.size() ? shape.owned[k].slot : count;
    // Reached when the last member is an owned one: nothing is left, so the pages need not be
    // found again.
    if (next == count) return true;
    const VMPage* sourcePage = GetPage(source);
    VMPage* targetPage = GetPage(target);
    if (sourcePage == nullptr || targetPage == nullptr) return false;
    for (; next < owned; ++next) {
      VMValue value = 0;
      sourcePage->GetSlot(next, value);
      if (!targetPage->SetSlot(next, value)) return false;
    }
    if (owned == count) return true;
    VMValue value = 0;
    sourcePage->GetSlot(owned, value);
    if (shape.owned[k].type == VT_STRING) {
      // CopyMember's string case, without its type tests.
      VMValue text = -1;
      if (!targetPage->GetSlot(owned, text)) return false;
      VMPage* to = GetPage(text);
      const VMPage* from = GetPage(value);
      if (to == nullptr || from == nullptr) return false;
      if (to != from && !to->AssignString(*from)) return false;
    } else if (!CopyMember(value, *targetPage, owned, record.members[owned])) {
      return false;
    }
    next = owned + 1;
  }
}

// An owned member keeps its own page: the contents are copied into it and the number in the
// target's slot stays. Storing the source's number would make two structs own one page.
bool CMemoryFrameManager::CopyMember(VMValue sourceValue, VMPage& target, uint32_t member,
                                     const VariableRecord& record) {
  const int32_t type = record.type;
  if (IsPlainSlot(type) || IsReferenceType(type)) {
    // References are counted by the caller once every member is in place.
    return target.SetSlot(member, sourceValue);
  }
  VMValue targetValue = -1;
  if (!target.GetSlot(member, targetValue)) return false;
  VMPage* to = GetPage(targetValue);
  VMPage* from = GetPage(sourceValue);
  if (to == nullptr || from == nullptr) return false;
  if (to == from) return true;
  switch (type) {
    case VT_STRING:
      return to->AssignString(*from);
    case VT_STRUCT: {
      const bool copied = CopyStructMembers(targetValue, sourceValue);
      // The nested copy may run script code, so the page is found again. Its references are
      // counted even if the copy stopped early.
      to = GetPage(targetValue);
      return to != nullptr && to->AddRefReferenceSlots() && copied;
    }
    case VT_DELEGATE:
      return to->CopyBytes(*from);
    default:
      break;
  }
  if (!IsArrayType(type)) return false;
  // The old elements go first. A source without elements then leaves the target without elements,
  // which counts as success.
  if (to->allocated && !to->FreeArray()) return false;
  if (!from->allocated) return true;
  std::vector<int32_t> sizes;
  if (!from->GetDimensionSizes(sizes)) return false;
  to->arrayType = type;
  to->arrayStructType = record.structType;
  if (!to->AllocArray(from->rank, sizes, false)) return false;
  return to->CopyArrayElements(*from);
}

namespace {

bool SameSlotLayout(const VMPage& a, const VMPage& b) {
  return a.kind == b.kind && a.layoutIndex == b.layoutIndex;
}

}  // namespace

// Exchanges the contents while numbers, counts and serials stay. Child page numbers move along
// with the bytes and still have one slot each, so no count needs to change.
bool CMemoryFrameManager::SwapPageData(int32_t a, int32_t b) {
  VMPage* first = GetPage(a);
  VMPage* second = GetPage(b);
  if (first == nullptr || second == nullptr) return false;
  // Bytes read under another page's slot types would turn values into page numbers.
  if (!SameSlotLayout(*first, *second)) return false;
  std::swap(first->data, second->data);
  return true;
}

bool CMemoryFrameManager::SwapStructPages(int32_t a, int32_t b) {
  VMPage* first = GetPage(a);
  VMPage* second = GetPage(b);
  if (first == nullptr || second == nullptr || first->kind != kStructPage) return false;
  if (!SameSlotLayout(*first, *second)) return false;
  std::swap(first->data, second->data);
  // The mark belongs to the object in the data, not to the page number. Left behind, it would let
  // a finished object be destroyed again or keep a live one from being destroyed.
  std::swap(first->destructorCalled, second->destructorCalled);
  return true;
}

bool CMemoryFrameManager::SwapArrayPages(int32_t a, int32_t b) {
  VMPage* first = GetPage(a);
  VMPage* second = GetPage(b);
  if (first == nullptr || second == nullptr) return false;
  if (first->kind != kArrayPage || second->kind != kArrayPage) return false;
  // An array page carries its own description, so the whole of it moves with the data and the two
  // arrays may differ in type and rank. Data without its rank and type would be read wrongly.
  std::swap(first->data, second->data);
  std::swap(first->depth, second->depth);
  std::swap(first->arrayType, second->arrayType);
  std::swap(first->arrayStructType, second->arrayStructType);
  std::swap(first->rank, second->rank);
  std::swap(first->allocated, second->allocated);
  return true;
}

// End-of-program teardown

bool CMemoryFrameManager::ReleaseGlobalPage() {
  if (globalPage_ == -1) return true;
  const bool ok = DropChildReferences(globalPage_);
  globalPage_ = -1;
  return ok;
}

// Unlike ReleaseChildPages this neither empties the slots nor frees the pages; the records stay in
// the table for the manager's destructor to delete. The page is looked up on each turn because
// struct destructors may run below it.
bool CMemoryFrameManager::DropChildReferences(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  const int32_t serial = record->serial;
  for (size_t i = record->slotTypes.size(); i-- > 0;) {
    record = GetPage(page);
    if (record == nullptr || record->serial != serial) return false;
    if (i >= record->slotTypes.size()) continue;
    const int32_t type = record->slotTypes[i];
    if (IsPlainSlot(type)) continue;
    if (!HoldsPage(type)) return false;
    VMValue child = -1;
    if (!record->GetSlot(static_cast<uint32_t>(i), child)) return false;
    if (child != -1 && !DropReference(child)) return false;
  }
  return true;
}

bool CMemoryFrameManager::DropReference(int32_t page) {
  VMPage* record = GetPage(page);
  if (record == nullptr) return false;
  // A count already at 0 means more slots name the page than it had references. That is reported
  // and stops the walk.
  if (record->refCount - 1 < 0) {
    common::ShowMessageBox(kReleaseCountMessage, page, record->refCount - 1);
    return false;
  }
  // The count falls before the contents are dropped, the reverse of ReleaseLastReference. The
  // record stays in the table at 0, so its slots can still be read.
  if (--record->refCount > 0) return true;
  switch (record->kind) {
    case kLocalPage:
      return DropChildReferences(page);
    case kArrayPage:
      return record->TearDownArrayElements();
    case kStructPage:
      return RunDestructorOnce(page) && DropChildReferences(page);
    default:
      return true;
  }
}

// Clears the reference slots and then sets each count to 1, as if only the owner of each page were
// left. Page kinds without a frame layout are skipped in the first pass. A failure there returns
// before any count is changed, though slots may already be cleared.
bool CMemoryFrameManager::ResetReferences() {
  const CScriptProgram& program = Program();
  for (VMPage* page : pages_) {
    if (page == nullptr) continue;
    if (page->kind != kGlobalPage && page->kind != kLocalPage && page->kind != kStructPage) {
      continue;
    }
    if (page->layoutIndex < 0) return false;
    const FrameLayout* layout = program.GetFrameLayout(static_cast<uint32_t>(page->layoutIndex));
    if (layout == nullptr) return false;
    // Generic because the variable lists come from three kinds of layout. The slots are
    // overwritten without a release, since the counts are set afresh below.
    auto clear = [page](const auto& variables) {
      for (size_t i = 0; i < variables.size(); ++i) {
        if (!IsReferenceType(variables[i].type)) continue;
        if (!page->SetSlot(static_cast<uint32_t>(i), -1)) return false;
      }
      return true;
    };
    bool ok = false;
    if (layout->kind == FrameLayout::kFunction && layout->function != nullptr) {
      ok = clear(layout->function->variables);
    } else if (layout->kind == FrameLayout::kStruct && layout->structRecord != nullptr) {
      ok = clear(layout->structRecord->members);
    } else if (layout->kind == FrameLayout::kGlobals && layout->globals != nullptr) {
      ok = clear(*layout->globals);
    }
    if (!ok) return false;
  }
  for (VMPage* page : pages_) {
    if (page != nullptr) page->refCount = 1;
  }
  return true;
}

// Delegate pages

int32_t CMemoryFrameManager::CloneDelegatePage(int32_t source) {
  // Refuses a number that names no page or a page of another kind, as the bytes would not be a
  // delegate's.
  const VMPage* from = GetPage(source);
  if (from == nullptr || from->kind != kDelegatePage) return -1;
  VMPage* page = nullptr;
  const int32_t n = NewPage(kDelegatePage, &page);
  if (n < 0) return -1;
  from = GetPage(source);
  // The new page has no other holder yet, so a failed copy can be discarded whole.
  if (from == nullptr || !page->CopyBytes(*from)) {
    DiscardNewPage(n);
    return -1;
  }
  return n;
}

}  // namespace trov3vm
