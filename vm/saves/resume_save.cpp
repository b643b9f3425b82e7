/*
 * Turns a suspended script run into an image and back: instruction offset, stacks, table of memory
 * pages and function names. Saving is one pass in WriteResumeImage. Loading goes through steps
 * that must keep their order: ParseResumeImage fills a ResumeState without touching live memory,
 * ValidateResumeState checks it against the running program, RemapFunctionReferences renumbers
 * stored function numbers, and InstallResumePages swaps the pages into the memory manager. Pages
 * refer to each other by their index in the table, so saving and installing keep each page's
 * number. The comment functions at the end read or replace the texts between header and body
 * without interpreting the body.
 */
#include "vm/saves/resume_save.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "common/messages.h"
#include "vm/message_texts.h"
#include "vm/program/frames.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

// ReadHeader refuses an image whose first string differs from this one, before it looks at version
// or key.
constexpr char kMagic[] = "RSM";
// Upper bound for the page, call kind and return address stacks read from an image; the operand
// stack has its own limit, kMaxOperandStackWords.
constexpr int32_t kStackCapacity = kFrameStackEntries;
// Step from one delegate entry to the next in a page's data. A page of 24 bytes holds two entries;
// one of 30 bytes fails validation because 30 is no multiple of 12.
constexpr int32_t kDelegateEntryBytes = 12;

using namespace messages::vm;

// Reads the fields of one image in file order; every count is bounded by the
// bytes left, so no allocation exceeds the image.
class ResumeReader {
 public:
  // Keeps references only, so image, program and result must outlive the reader. The image's read
  // position is shared with whoever reads before or after it, as ParseResumeImage does with the
  // header and the comments.
  ResumeReader(SaveImage& image, const CScriptProgram& program, ResumeLoadResult& result)
      : image_(image), program_(program), result_(result) {}

  bool Int(int32_t& value) { return image_.ReadInt32(value); }
  bool Skip() {
    int32_t unused = 0;
    return image_.ReadInt32(unused);
  }
  bool String(std::string& text) { return image_.ReadString(text); }
  // Any nonzero integer counts as true; the writer stores 1 or 0.
  bool Flag(bool& flag) {
    int32_t value = 0;
    if (!Int(value)) return false;
    flag = value != 0;
    return true;
  }
  // A count that `unitBytes` per entry must still fit in the image.
  bool Count(int32_t& count, uint32_t unitBytes, int32_t limit = INT32_MAX) {
    // Rejects the count before anything is sized by it. With 4 bytes per entry and 36 bytes left,
    // a count of 9 passes and 10 fails; the 64-bit product keeps a huge count from wrapping round
    // to a small one.
    if (!Int(count) || count < 0 || count > limit) return false;
    return static_cast<uint64_t>(count) * unitBytes <= image_.Remaining();
  }
  bool Ints(std::vector<int32_t>& values, int32_t limit = INT32_MAX) {
    int32_t count = 0;
    if (!Count(count, 4, limit)) return false;
    values.resize(static_cast<size_t>(count));
    for (int32_t& value : values) {
      if (!Int(value)) return false;
    }
    return true;
  }

  // Resolves a saved code position against the running program. The position is stored as function
  // name plus distance from the function's start, so it survives the function moving: saved at
  // 1000 + 24, with the function now at 1500, it becomes 1524. The checksum must match, since a
  // distance means nothing inside a changed body.
  bool IPRecord(int32_t& offset) {
    if (!Int(offset)) return false;
    // A negative offset is a marker, not a place in the code, and is stored without name, distance
    // or checksum. Reading on for those would eat the next field.
    if (offset < 0) return true;
    std::string name;
    int32_t relative = 0;
    int32_t savedCrc = 0;
    if (!String(name) || !Int(relative) || !Int(savedCrc)) return false;
    int32_t number = -1;
    if (!program_.FindFunction(name, number)) return false;
    const FunctionRecord* function = program_.GetFunction(static_cast<uint32_t>(number));
    if (function == nullptr) return false;
    if (savedCrc != function->crc) {
      // The mismatch is reported through the result rather than a message box, so the caller can
      // tell it from a damaged image.
      result_.crcMismatch = 1;
      result_.crcMessage =
          common::FormatString(kCrcDetail, name.c_str(), static_cast<uint32_t>(function->crc),
                               static_cast<uint32_t>(savedCrc));
      return false;
    }
    // Summed in 64 bits because the distance comes from the image and could overflow 32. Whether
    // the sum lies inside the code is checked later, by StateChecker.
    const int64_t at = int64_t{function->address} + relative;
    if (at < 0 || at > INT32_MAX) return false;
    offset = static_cast<int32_t>(at);
    return true;
  }
  bool ReturnStack(std::vector<int32_t>& entries) {
    int32_t count = 0;
    // Entries differ in length, so the count is bounded by the shortest one: a marker, which takes
    // just the 4 bytes of its offset.
    if (!Count(count, 4, kStackCapacity)) return false;
    entries.resize(static_cast<size_t>(count));
    for (int32_t& entry : entries) {
      if (!IPRecord(entry)) return false;
    }
    return true;
  }

  bool Data(VMBuffer& data) {
    int32_t n = 0;
    if (!Count(n, 1)) return false;
    if (n == 0) return true;
    if (!GrowVMBuffer(data, static_cast<uint32_t>(n))) return false;
    return image_.ReadBytes(static_cast<uint32_t>(n), data.data);
  }

  // Reads one entry of the page table. Kind -1 is a hole: `out` stays null, yet the entry keeps
  // its place in the table, so the numbers of later pages do not shift. Fields that older versions
  // lack keep the defaults of ResumePage.
  bool Page(int32_t version, std::unique_ptr<ResumePage>& out) {
    int32_t kind = 0;
    if (!Int(kind)) return false;
    if (kind == -1) return true;
    if (kind < kGlobalPage || kind > kDelegatePage) return false;
    auto page = std::make_unique<ResumePage>();
    page->kind = kind;
    if (version >= 1 && !Int(page->refCount)) return false;
    if (version >= 9 && !Int(page->serial)) return false;
    if (!PageFields(version, *page) || !Data(page->data)) return false;
    out = std::move(page);
    return true;
  }

 private:
  // Reads the fields between the common page header and the data, in the order WritePage emits
  // them. A change to one needs the same change in the other, plus a version test here so that
  // older images still parse.
  bool PageFields(int32_t version, ResumePage& page) {
    switch (page.kind) {
      case kGlobalPage:
        // The layout comes from the running program; the integer stored in its place is skipped.
        // Whether the saved slot types fit that layout is left to SlotsAreSound.
        page.layoutIndex = program_.globalLayout;
        return Skip() && Ints(page.slotTypes);
      case kLocalPage:
        if (!LocalFunction(version, page.layoutIndex) || !Ints(page.slotTypes)) return false;
        return version < 8 || Int(page.thisPage);
      case kStringPage:
        return Flag(page.temporary);
      case kArrayPage:
        return Int(page.depth) && Int(page.arrayType) && ArrayStructType(version, page) &&
               Int(page.rank) && Flag(page.allocated);
      case kStructPage:
        return StructFields(version, page);
      default:  // delegate: only its data
        return true;
    }
  }

  // Before version 5 the function is stored by number, from then on by name. In both forms -1
  // means a page tied to no function, written as an empty name. A name the program lacks fails the
  // load, because the page would have no layout.
  bool LocalFunction(int32_t version, int32_t& layout) {
    if (version < 5) {
      if (!Int(layout)) return false;
      return layout == -1 ||
             (layout >= 0 && static_cast<size_t>(layout) < program_.functions.size());
    }
    std::string name;
    if (!String(name)) return false;
    if (name.empty()) {
      layout = -1;
      return true;
    }
    layout = program_.FindFunctionIndex(name);
    return layout >= 0;
  }

  // Unlike LocalFunction, an old index out of range becomes -1 instead of failing, and from
  // version 5 a name that is not found does not fail the load either.
  bool ArrayStructType(int32_t version, ResumePage& page) {
    if (version < 5) {
      if (!Int(page.arrayStructType)) return false;
      if (page.arrayStructType < 0 ||
          static_cast<size_t>(page.arrayStructType) >= program_.structs.size()) {
        page.arrayStructType = -1;
      }
      return true;
    }
    std::string name;
    if (!String(name)) return false;
    page.arrayStructType = name.empty() ? -1 : program_.FindStructIndex(name);
    return true;
  }

  bool StructFields(int32_t version, ResumePage& page) {
    // The constructor and destructor are those of the running program's struct.
    if (version < 5) {
      if (!Skip() || !Skip()) return false;
    } else {
      // One string takes both names in turn, just to move the read position past them.
      std::string unused;
      if (!String(unused) || !String(unused)) return false;
    }
    if (version >= 2 && !Flag(page.destructorCalled)) return false;
    if (version < 5) {
      if (!Int(page.layoutIndex)) return false;
      const FrameLayout* layout = program_.GetFrameLayout(static_cast<uint32_t>(page.layoutIndex));
      if (page.layoutIndex < 0 || layout == nullptr || layout->kind != FrameLayout::kStruct)
        return false;
    } else {
      std::string name;
      if (!String(name)) return false;
      // A struct page cannot do without its layout, so an unknown struct name ends the load here.
      page.layoutIndex = program_.FindStructLayout(name);
      if (page.layoutIndex < 0) return false;
    }
    return Ints(page.slotTypes);
  }

  SaveImage& image_;
  const CScriptProgram& program_;
  ResumeLoadResult& result_;
};

// Magic, version (answered in `version`) and key of any resume image.
enum class HeaderResult { kOk, kBadMagic, kBadVersion, kBadKey };

// Checks in file order and stops at the first mismatch, leaving the image positioned right after
// the key on success. An image too short to hold a version counts as kBadMagic. `version` may
// already be set when the answer is kBadVersion or kBadKey, which lets the caller show the refused
// number.
HeaderResult ReadHeader(SaveImage& image, std::string_view key, int32_t& version) {
  std::string text;
  if (!image.ReadString(text) || text != kMagic) return HeaderResult::kBadMagic;
  if (!image.ReadInt32(version)) return HeaderResult::kBadMagic;
  if (version > kResumeSaveVersion || version < 0) return HeaderResult::kBadVersion;
  if (!image.ReadString(text) || text != key) return HeaderResult::kBadKey;
  return HeaderResult::kOk;
}

// The count needs no upper bound because nothing is allocated from it: a count beyond the stored
// texts ends at the first read that fails.
bool SkipComments(SaveImage& image) {
  int32_t count = 0;
  if (!image.ReadInt32(count) || count < 0) return false;
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    if (!image.ReadString(text)) return false;
  }
  return true;
}

// ---- Writing ----

bool WriteIPRecord(SaveImage& image, const CScriptProgram& program, int32_t offset) {
  // The absolute offset goes first even though the reader recomputes it, because its sign tells
  // whether the three other fields follow.
  if (!image.WriteInt32(offset)) return false;
  if (offset < 0) return true;
  const FunctionRecord* function = program.FindFunctionAt(offset);
  if (function == nullptr) {
    common::ShowMessageBox("%s", kIPConversionFailed);
    return false;
  }
  // The distance is taken from the start of the function: offset 1024 in a function at 1000 is
  // stored as 24, which IPRecord adds to that function's current address.
  return image.WriteString(function->name) && image.WriteInt32(offset - function->address) &&
         image.WriteInt32(function->crc);
}

bool WriteInts(SaveImage& image, const std::vector<int32_t>& values) {
  return image.WriteInt32(static_cast<int32_t>(values.size())) &&
         image.WriteIntArray(values.data(), static_cast<uint32_t>(values.size()));
}

// An empty string stands for no function, be the number negative or unknown; LocalFunction reads
// it back as -1.
std::string FunctionName(const CScriptProgram& program, int32_t number) {
  if (number < 0) return {};
  const FunctionRecord* function = program.GetFunction(static_cast<uint32_t>(number));
  return function == nullptr ? std::string() : function->name;
}

bool WritePage(SaveImage& image, const CScriptProgram& program, const VMPage* page) {
  // A hole is written as a lone -1, which keeps the following pages at their own numbers.
  if (page == nullptr) return image.WriteInt32(-1);
  if (!image.WriteInt32(page->kind) || !image.WriteInt32(page->refCount) ||
      !image.WriteInt32(page->serial))
    return false;
  bool fields = true;
  switch (page->kind) {
    case kGlobalPage:
      // The -1 fills the integer that PageFields skips for a global page.
      fields = image.WriteInt32(-1) && WriteInts(image, page->slotTypes);
      break;
    case kLocalPage:
      fields = image.WriteString(FunctionName(program, page->layoutIndex)) &&
               WriteInts(image, page->slotTypes) && image.WriteInt32(page->thisPage);
      break;
    case kStringPage:
      fields = image.WriteInt32(page->temporary ? 1 : 0);
      break;
    case kArrayPage: {
      std::string structName;
      // With no valid struct index the name stays empty, which the reader turns back into -1.
      if (page->arrayStructType >= 0 &&
          static_cast<size_t>(page->arrayStructType) < program.structs.size())
        structName = program.structs[static_cast<size_t>(page->arrayStructType)].name;
      fields = image.WriteInt32(page->depth) && image.WriteInt32(page->arrayType) &&
               image.WriteString(structName) && image.WriteInt32(page->rank) &&
               image.WriteInt32(page->allocated ? 1 : 0);
      break;
    }
    case kStructPage: {
      const StructRecord* record = page->GetStructRecord();
      // A struct page without a record has no name to be found by on loading, so the whole save
      // fails.
      if (record == nullptr) return false;
      fields = image.WriteString(FunctionName(program, record->constructor)) &&
               image.WriteString(FunctionName(program, record->destructor)) &&
               image.WriteInt32(page->destructorCalled ? 1 : 0) &&
               image.WriteString(record->name) && WriteInts(image, page->slotTypes);
      break;
    }
    default:
      break;
  }
  // The size is written even when it is 0, since the reader expects it for each page; no bytes
  // follow a 0.
  return fields && image.WriteInt32(static_cast<int32_t>(page->data.size)) &&
         (page->data.size == 0 || image.WriteBytes(page->data.data, page->data.size));
}

// ---- Validation ----

// Pages read or checked between two asks of a load's stop.
constexpr size_t kPagesPerStopAsk = 256;

// Asks before entries 0, 256, 512 and so on, so even a short table asks once. An empty `stop`
// never stops anything.
bool Stopped(const std::function<bool()>& stop, size_t done) {
  return done % kPagesPerStopAsk == 0 && stop && stop();
}

// Checks a parsed state before it may replace live memory. The page checks come first because the
// ownership walk uses page numbers as indices without testing them. It holds references to its
// arguments and so serves for a single call.
class StateChecker {
 public:
  StateChecker(const ResumeState& state, const CScriptProgram& program, uint32_t codeSize,
               const std::function<bool()>& stop)
      : state_(state), program_(program), codeSize_(codeSize), stop_(stop) {}

  bool Run() {
    const ResumeFrames& frames = state_.frames;
    if (!InCode(frames.ip)) return false;
    if (frames.operandStack.size() > static_cast<size_t>(kMaxOperandStackWords)) return false;
    for (int32_t page : frames.localPages) {
      // A frame may have no local page, marked -1, while an entry on the struct stack below must
      // name a struct page.
      if (page != -1 && !IsKind(page, kLocalPage)) return false;
    }
    for (int32_t page : frames.structPages) {
      if (!IsKind(page, kStructPage)) return false;
    }
    for (int32_t kind : frames.callKinds) {
      if (kind != kCallEntry && kind != kCallFunction && kind != kCallMethod &&
          kind != kCallGlobalObject && kind != kCallRunMethod && kind != kCallComparator)
        return false;
    }
    for (int32_t address : frames.returnAddresses) {
      // Besides places inside the code, the two end markers are accepted; any other negative
      // address is refused, though IPRecord lets it through.
      if (address != kReturnEndOfMain && address != kReturnEndOfNestedRun && !InCode(address))
        return false;
    }
    if (!IsKind(state_.globalPage, kGlobalPage)) return false;
    size_t checked = 0;
    for (const auto& page : state_.pages) {
      if (Stopped(stop_, checked++)) return false;
      if (page != nullptr && !PageIsSound(*page)) return false;
    }
    return OwnershipIsAcyclic();
  }

 private:
  bool InCode(int32_t offset) const {
    return offset >= 0 && static_cast<uint32_t>(offset) < codeSize_;
  }
  const ResumePage* Get(int32_t page) const {
    if (page < 0 || static_cast<size_t>(page) >= state_.pages.size()) return nullptr;
    return state_.pages[static_cast<size_t>(page)].get();
  }
  // False for a negative number, one past the table and a hole, so callers need no range test of
  // their own.
  bool IsKind(int32_t page, int32_t kind) const {
    const ResumePage* record = Get(page);
    return record != nullptr && record->kind == kind;
  }

  // The page an object slot of `type` may name, or -1 for a slot that names none.
  static int32_t OwnedKind(int32_t type) {
    if (type == VT_STRING) return kStringPage;
    if (type == VT_STRUCT) return kStructPage;
    if (type == VT_DELEGATE) return kDelegatePage;
    if (IsArrayType(type)) return kArrayPage;
    return -1;
  }

  // An object slot holds -1 or the number of a page of the kind its type calls for. For arrays the
  // kind alone is not enough: a slot of one array type naming a page of another array type is
  // refused.
  bool SlotIsSound(int32_t type, VMValue value) const {
    if (!IsValidType(type)) return false;
    if (IsObjectType(type)) {
      if (value == -1) return true;
      const ResumePage* target = Get(value);
      if (target == nullptr || target->kind != OwnedKind(type)) return false;
      return !IsArrayType(type) || target->arrayType == type;
    }
    // A reference names a page (any kind) or none.
    if (IsReferenceType(type)) return value < 0 || Get(value) != nullptr;
    return true;
  }

  template <class Record>
  static bool SameTypes(const std::vector<int32_t>& types, const std::vector<Record>& variables) {
    if (types.size() != variables.size()) return false;
    for (size_t i = 0; i < types.size(); ++i) {
      if (types[i] != variables[i].type) return false;
    }
    return true;
  }

  bool SlotsAreSound(const ResumePage& page) const {
    // Each slot is one 4-byte word, so three slot types need exactly 12 bytes. The loop below
    // relies on this when it reads a word for each type.
    if (page.data.size != page.slotTypes.size() * 4) return false;
    const FrameLayout* layout =
        page.layoutIndex < 0 ? nullptr
                             : program_.GetFrameLayout(static_cast<uint32_t>(page.layoutIndex));
    switch (page.kind) {
      case kGlobalPage:
        if (layout == nullptr || layout->globals == nullptr ||
            !SameTypes(page.slotTypes, *layout->globals))
          return false;
        break;
      case kLocalPage:
        // A local page with layout -1 has no variable list to compare with; its slots are still
        // checked one by one below.
        if (page.layoutIndex != -1 && (layout == nullptr || layout->function == nullptr ||
                                       !SameTypes(page.slotTypes, layout->function->variables)))
          return false;
        if (page.thisPage != -1 && !IsKind(page.thisPage, kStructPage)) return false;
        break;
      default:  // struct
        if (layout == nullptr || layout->structRecord == nullptr ||
            !SameTypes(page.slotTypes, layout->structRecord->members))
          return false;
        break;
    }
    // The types now agree with the program, so each word can be judged by its slot's type. The
    // buffer is bytes, hence the copy instead of a cast.
    for (size_t i = 0; i < page.slotTypes.size(); ++i) {
      VMValue value = 0;
      std::memcpy(&value, page.data.data + i * 4, 4);
      if (!SlotIsSound(page.slotTypes[i], value)) return false;
    }
    return true;
  }

  // What the words mean depends on depth: above 0 they are numbers of sub-array pages, at 0 they
  // are elements. An array not yet allocated must have no data at all.
  bool ArrayIsSound(const ResumePage& page) const {
    if (!IsArrayType(page.arrayType)) return false;
    if (!page.allocated) return page.data.size == 0;
    if (page.depth < 0 || page.data.size % 4 != 0) return false;
    const int32_t element = ArrayElementType(page.arrayType);
    // Plain values need no check: millions of them are not walked.
    if (page.depth == 0 && element != VT_STRING && element != VT_STRUCT && element != VT_DELEGATE)
      return true;
    for (uint32_t i = 0; i < page.data.size / 4; ++i) {
      VMValue value = 0;
      std::memcpy(&value, page.data.data + size_t{i} * 4, 4);
      if (page.depth > 0) {
        // Sub-arrays: same type, strictly shallower, so walks down them end.
        const ResumePage* sub = Get(value);
        if (sub == nullptr || sub->kind != kArrayPage || sub->arrayType != page.arrayType ||
            sub->depth < 0 || sub->depth >= page.depth)
          return false;
      } else if (element == VT_STRING || element == VT_STRUCT) {
        // String and struct elements must name a live page; -1 is refused here, unlike in a slot.
        // ForEachOwned counts on it and visits these elements without a test.
        if (!IsKind(value, OwnedKind(element))) return false;
      } else if (element == VT_DELEGATE) {
        if (value != -1 && !IsKind(value, kDelegatePage)) return false;
      }
    }
    return true;
  }

  // The pages a page owns (object slots, and elements that are pages).
  template <class Visit>
  void ForEachOwned(const ResumePage& page, Visit visit) const {
    const auto word = [&](size_t i) {
      VMValue value = 0;
      std::memcpy(&value, page.data.data + i * 4, 4);
      return value;
    };
    if (page.kind == kArrayPage) {
      const int32_t element = ArrayElementType(page.arrayType);
      // Delegate elements are left out: they may be -1, and a delegate page owns nothing, so it
      // can never be part of a cycle.
      if (page.allocated && (page.depth > 0 || element == VT_STRING || element == VT_STRUCT)) {
        for (size_t i = 0; i < page.data.size / 4; ++i) visit(word(i));
      }
      return;
    }
    if (page.kind != kGlobalPage && page.kind != kLocalPage && page.kind != kStructPage) return;
    for (size_t i = 0; i < page.slotTypes.size(); ++i) {
      // References are not owned and are skipped, so two pages may refer to each other through
      // references without counting as a cycle.
      if (IsObjectType(page.slotTypes[i]) && word(i) != -1) visit(word(i));
    }
  }

  // Releasing a page releases what it owns; a page that owned itself, however
  // indirectly, would recurse without end.
  bool OwnershipIsAcyclic() const {
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> mark(state_.pages.size(), kUnseen);
    std::vector<std::pair<int32_t, std::vector<int32_t>>> path;
    for (size_t root = 0; root < state_.pages.size(); ++root) {
      if (Stopped(stop_, root)) return false;
      if (state_.pages[root] == nullptr || mark[root] != kUnseen) continue;
      const auto open = [&](int32_t n) {
        mark[static_cast<size_t>(n)] = kOpen;
        std::vector<int32_t> children;
        ForEachOwned(*state_.pages[static_cast<size_t>(n)],
                     [&](int32_t child) { children.push_back(child); });
        path.emplace_back(n, std::move(children));
      };
      open(static_cast<int32_t>(root));
      while (!path.empty()) {
        auto& [n, children] = path.back();
        if (children.empty()) {
          mark[static_cast<size_t>(n)] = kDone;
          path.pop_back();
          continue;
        }
        // The child is copied out and removed before open() runs, because open() appends to `path`
        // and may move its elements, leaving `n` and `children` dangling. Neither may be used
        // after that call.
        const int32_t child = children.back();
        children.pop_back();
        // Validation already made every owned number a live page.
        if (mark[static_cast<size_t>(child)] == kOpen) return false;
        if (mark[static_cast<size_t>(child)] == kUnseen) open(child);
      }
    }
    return true;
  }

  bool PageIsSound(const ResumePage& page) const {
    switch (page.kind) {
      case kGlobalPage:
      case kLocalPage:
      case kStructPage:
        return SlotsAreSound(page);
      case kStringPage:
        // The last byte must be the terminating zero, so even an empty string takes one byte and a
        // page without data is refused.
        return page.data.size >= 1 && page.data.data[page.data.size - 1] == 0;
      case kArrayPage:
        return ArrayIsSound(page);
      default:
        return page.data.size % kDelegateEntryBytes == 0;
    }
  }

  const ResumeState& state_;
  const CScriptProgram& program_;
  uint32_t codeSize_;
  const std::function<bool()>& stop_;
};

// ---- Function renumbering ----

int32_t MapFunction(int32_t stored, const CScriptProgram& program,
                    const std::vector<std::string>& names) {
  // Translates a number from the saved program into the running one by name: stored 2 with
  // names[2] now found at index 7 gives 7. A number outside the list or a name that is gone gives
  // 0.
  if (stored < 0 || static_cast<size_t>(stored) >= names.size()) return 0;
  const int32_t now = program.FindFunctionIndex(names[static_cast<size_t>(stored)]);
  return now < 0 ? 0 : now;
}

void RemapWord(uint8_t* at, const CScriptProgram& program, const std::vector<std::string>& names,
               bool zeroToo) {
  int32_t value = 0;
  std::memcpy(&value, at, 4);
  // Without `zeroToo` a stored 0 stays 0 and is not looked up as the first name in the list.
  // Delegate entries pass true, so there 0 is mapped like any other number.
  if (value == 0 && !zeroToo) return;
  value = MapFunction(value, program, names);
  std::memcpy(at, &value, 4);
}

}  // namespace

// ParseResumeImage sets the mismatch fields but does not reset them, so a result used for a second
// load needs this call first.
void ResumeLoadResult::Clear() {
  names.clear();
  crcMismatch = 0;
  crcMessage.clear();
}

// Writes the newest layout only; older ones exist just on the reading side. The field order must
// stay that of ParseResumeImage. On false the image may hold a partial result and should not be
// stored.
bool WriteResumeImage(SaveImage& image, const CScriptProgram& program,
                      const CMemoryFrameManager& memory, const ResumeFrames& frames,
                      std::string_view key, const std::vector<std::string>& comments) {
  try {
    if (!image.WriteString(kMagic) || !image.WriteInt32(kResumeSaveVersion) ||
        !image.WriteString(key) || !image.WriteInt32(static_cast<int32_t>(comments.size())))
      return false;
    for (const std::string& comment : comments) {
      if (!image.WriteString(comment)) return false;
    }
    // The 0 after the instruction record is the integer the parser skips. Return addresses go last
    // among the stacks and as full records, because they are code positions and must follow
    // functions that move.
    if (!WriteIPRecord(image, program, frames.ip) || !image.WriteInt32(0) ||
        !WriteInts(image, frames.operandStack) || !WriteInts(image, frames.localPages) ||
        !WriteInts(image, frames.callKinds) || !WriteInts(image, frames.structPages) ||
        !image.WriteInt32(static_cast<int32_t>(frames.returnAddresses.size())))
      return false;
    for (int32_t address : frames.returnAddresses) {
      if (!WriteIPRecord(image, program, address)) return false;
    }
    // The first 0 is skipped on reading; the second is the count of integer pairs, so a new image
    // has none.
    if (!image.WriteInt32(memory.GlobalPage()) || !image.WriteInt32(0) || !image.WriteInt32(0) ||
        !image.WriteInt32(memory.SerialCounter()) || !image.WriteInt32(memory.PageTableSize()))
      return false;
    // Holes are written too, since a page's position in this list is its number.
    for (int32_t i = 0; i < memory.PageTableSize(); ++i) {
      if (!WritePage(image, program, memory.GetPage(i))) return false;
    }
    // The names in index order are what MapFunction later uses to turn a saved function number
    // into a current one.
    if (!image.WriteInt32(static_cast<int32_t>(program.functions.size()))) return false;
    for (const FunctionRecord& function : program.functions) {
      if (!image.WriteString(function.name)) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Fills `state` and `result` but changes nothing live. False covers a damaged image, a refused
// header, a checksum mismatch, failed allocation and a stop; `state` may then be half filled and
// must be dropped. True means only that the fields could be read, so ValidateResumeState has to
// follow.
bool ParseResumeImage(SaveImage& image, const CScriptProgram& program, std::string_view key,
                      ResumeLoadResult& result, ResumeState& state,
                      const std::function<bool()>& stop) {
  try {
    int32_t version = 0;
    switch (ReadHeader(image, key, version)) {
      case HeaderResult::kBadMagic:
        return false;
      case HeaderResult::kBadVersion:
        common::ShowMessageBox(kVersionRefused, version);
        return false;
      case HeaderResult::kBadKey:
        common::ShowMessageBox("%s", kResumeKeyMismatch);
        return false;
      case HeaderResult::kOk:
        break;
    }
    state.version = version;
    if (version >= kResumeCommentVersion && !SkipComments(image)) return false;
    ResumeReader in(image, program, result);
    ResumeFrames& frames = state.frames;
    // Before version 4 code positions are bare offsets with no function name or checksum, so such
    // an image is tied to the exact code it was saved from.
    if (version >= 4 ? !in.IPRecord(frames.ip) : !in.Int(frames.ip)) return false;
    if (!in.Skip() || !in.Ints(frames.operandStack, kMaxOperandStackWords)) return false;
    // Up to version 3 the return addresses come before the other stacks, from version 4 after
    // them. Reading them at the wrong place would shift each field that follows.
    if (version <= 3 && !in.Ints(frames.returnAddresses, kStackCapacity)) return false;
    if (!in.Ints(frames.localPages, kStackCapacity) || !in.Ints(frames.callKinds, kStackCapacity) ||
        !in.Ints(frames.structPages, kStackCapacity))
      return false;
    if (version >= 4 && !in.ReturnStack(frames.returnAddresses)) return false;

    int32_t pairs = 0;
    if (!in.Int(state.globalPage) || !in.Skip() || !in.Count(pairs, 8)) return false;
    // The pairs are passed over unread. Count has bounded them at 8 bytes each, so doubling the
    // count cannot overflow.
    for (int32_t i = 0; i < pairs * 2; ++i) {
      if (!in.Skip()) return false;
    }
    // Images before version 9 carry no serial counter and start from 1.
    state.serialCounter = 1;
    if (version >= 9 && !in.Int(state.serialCounter)) return false;
    int32_t pageCount = 0;
    if (!in.Count(pageCount, 4)) return false;
    // The entries start as null and Page leaves holes that way.
    state.pages.resize(static_cast<size_t>(pageCount));
    size_t read = 0;
    for (auto& page : state.pages) {
      if (Stopped(stop, read++) || !in.Page(version, page)) return false;
    }
    if (version >= 6) {
      // One byte per name is merely a lower bound that caps the resize; the strings themselves are
      // checked as they are read.
      int32_t names = 0;
      if (!in.Count(names, 1)) return false;
      result.names.resize(static_cast<size_t>(names));
      for (std::string& name : result.names) {
        if (!in.String(name)) return false;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A stop during the checks also answers false, so a caller who cares must ask its own stop to tell
// the two apart.
bool ValidateResumeState(const ResumeState& state, const CScriptProgram& program, uint32_t codeSize,
                         const std::function<bool()>& stop) {
  return StateChecker(state, program, codeSize, stop).Run();
}

// Run this once per load and after validation: a second pass would take the new numbers for saved
// ones. With an empty name list each number it maps becomes 0.
void RemapFunctionReferences(ResumeState& state, const CScriptProgram& program,
                             const std::vector<std::string>& savedNames) {
  for (const auto& page : state.pages) {
    if (page == nullptr) continue;
    uint8_t* bytes = page->data.data;
    switch (page->kind) {
      case kGlobalPage:
      case kLocalPage:
      case kStructPage:
        // Validation made the slot types those of the running program's layout.
        for (size_t i = 0; i < page->slotTypes.size() && (i + 1) * 4 <= page->data.size; ++i) {
          if (page->slotTypes[i] == VT_FUNCTYPE)
            RemapWord(bytes + i * 4, program, savedNames, false);
        }
        break;
      case kArrayPage:
        // Only an array of depth 0 holds function numbers. Deeper ones hold page numbers, which
        // must not be mapped.
        if (page->arrayType != VT_ARRAY_FUNCTYPE || page->depth != 0) break;
        for (size_t at = 0; at + 4 <= page->data.size; at += 4)
          RemapWord(bytes + at, program, savedNames, false);
        break;
      case kDelegatePage:
        // Of each 12-byte entry only the function field is rewritten; the rest stays as it was
        // saved.
        for (size_t at = 0; at + kDelegateEntryBytes <= page->data.size; at += kDelegateEntryBytes)
          RemapWord(bytes + at + offsetof(DelegateEntry, function), program, savedNames, true);
        break;
      default:
        break;
    }
  }
}

// Puts each parsed page into the live table under its saved number and empties `state` as it goes,
// since buffers and slot types are swapped, not copied. All growth of the table happens up front,
// while a failure can still be undone.
bool InstallResumePages(ResumeState& state, CMemoryFrameManager& memory) {
  const auto wanted = static_cast<int32_t>(state.pages.size());
  // Fill every hole first (nothing is lost yet), so that below each freed number
  // is the last on the free list and the next new record takes exactly it.
  memory.RebuildFreeList();
  std::vector<int32_t> fillers;
  try {
    // Runs until no number is free and the table is large enough. With 5 records, holes at 1 and 3
    // and 8 pages wanted, fillers take 1 and 3 and then new numbers until the table holds at least
    // 8.
    while (!memory.FreeList().empty() || memory.PageTableSize() < wanted) {
      const int32_t n = memory.NewPage(kDelegatePage);
      if (n < 0) throw std::bad_alloc();
      fillers.push_back(n);
    }
  } catch (const std::bad_alloc&) {
    // Frees the fillers only, so the pages of the running script are still as they were when this
    // answers false.
    for (int32_t n : fillers) {
      if (VMPage* record = memory.GetPage(n)) record->refCount = 0;
      memory.FreePage(n);
    }
    memory.RebuildFreeList();
    return false;
  }
  // From here the old pages go without any release step, as the file replaces them.
  const int32_t size = memory.PageTableSize();
  // Goes through the whole table, not just the wanted part, so old pages and fillers beyond the
  // saved count are freed as well.
  for (int32_t n = 0; n < size; ++n) {
    VMPage* old = memory.GetPage(n);
    if (old != nullptr) {
      old->refCount = 0;
      memory.FreePage(n);
    }
    // Numbers past the saved table and saved holes stay free; taking a record for them would put
    // later pages under wrong numbers.
    if (n >= wanted || state.pages[static_cast<size_t>(n)] == nullptr) continue;
    ResumePage& source = *state.pages[static_cast<size_t>(n)];
    VMPage* page = nullptr;
    // A delegate record needs no buffer, so taking a pooled record cannot fail.
    if (memory.NewPage(kDelegatePage, &page) != n || page == nullptr) return false;
    // The record was made as a delegate page, so its real kind and the other fields are set here
    // one by one. A field added to ResumePage must be copied here too, or it is lost on loading.
    page->kind = source.kind;
    page->refCount = source.refCount;
    page->serial = source.serial;
    page->layoutIndex = source.layoutIndex;
    page->slotTypes.swap(source.slotTypes);
    page->destructorCalled = source.destructorCalled;
    page->temporary = source.temporary;
    page->depth = source.depth;
    page->arrayType = source.arrayType;
    page->arrayStructType = source.arrayStructType;
    page->rank = source.rank;
    page->allocated = source.allocated;
    page->thisPage = source.thisPage;
    // Ownership of the loaded buffer passes to the live page; whatever the record held goes back
    // with `source`.
    std::swap(page->data, source.data);
    page->RecountBytes();
  }
  memory.SetGlobalPage(state.globalPage);
  memory.SetSerialCounter(state.serialCounter);
  // The list is built anew now that holes and surplus numbers have been left free.
  memory.RebuildFreeList();
  return true;
}

// Reads just the header and the comments, without parsing the body. Unlike ParseResumeImage it
// shows no message for a wrong key or version. When it fails midway, `comments` keeps the texts
// read so far.
bool ReadResumeComments(std::string_view folder, std::string_view name, std::string_view key,
                        std::vector<std::string>& comments, SaveStore& store,
                        const std::function<bool()>& stop) {
  comments.clear();
  SaveImage image;
  if (!store.Read(name, folder, image, true, stop)) return false;
  int32_t version = 0;
  if (ReadHeader(image, key, version) != HeaderResult::kOk || version < kResumeCommentVersion)
    return false;
  int32_t count = 0;
  if (!image.ReadInt32(count) || count < 0) return false;
  try {
    for (int32_t i = 0; i < count; ++i) {
      std::string text;
      if (!image.ReadString(text)) return false;
      comments.push_back(std::move(text));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Returns the bytes after the comments untouched, together with the version they were written
// under. `version` can change even when the answer is false.
bool ReadResumeBody(std::string_view name, std::string_view key, std::string_view folder,
                    int32_t& version, std::vector<uint8_t>& body, SaveStore& store) {
  body.clear();
  SaveImage image;
  if (!store.Read(name, folder, image, true)) return false;
  if (ReadHeader(image, key, version) != HeaderResult::kOk || version < kResumeCommentVersion ||
      !SkipComments(image))
    return false;
  try {
    const uint32_t rest = image.Remaining();
    body.resize(rest);
    // An image that ends right after its comments is valid and gives an empty body.
    return rest == 0 || image.ReadBytes(rest, body.data());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Replaces the comments by rebuilding the file: header, new texts, then the old body byte for
// byte. If no body can be read, the file is written with header and comments alone.
bool WriteResumeComments(std::string_view name, std::string_view key, std::string_view folder,
                         const std::vector<std::string>& comments, SaveStore& store) {
  int32_t version = kResumeCommentVersion;
  std::vector<uint8_t> body;
  if (!ReadResumeBody(name, key, folder, version, body, store)) {
    // A failed read may have left a foreign version or part of a body behind, so both are reset
    // before writing.
    body.clear();
    version = kResumeCommentVersion;
  }
  SaveImage image;
  // The old body must go back under its own version, not the newest, because the parser chooses
  // which fields to expect by that number.
  if (!image.WriteString(kMagic) || !image.WriteInt32(version) || !image.WriteString(key) ||
      !image.WriteInt32(static_cast<int32_t>(comments.size())))
    return false;
  for (const std::string& comment : comments) {
    if (!image.WriteString(comment)) return false;
  }
  if (!body.empty() && !image.WriteBytes(body.data(), static_cast<uint32_t>(body.size())))
    return false;
  return store.Write(folder, name, image, true);
}

}  // namespace trov3vm
