#include "debugger/page_leak_check.h"

#include <cstdio>
#include <cstring>

#include "debugger/message_texts.h"
#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace dpvariable {

namespace {

namespace texts = messages::debugger;

using namespace trov3vm;

enum class SlotUse { kNone, kOwned, kReference, kBad };

SlotUse UseOfSlot(int32_t type) {
  if (type == VT_VOID || type == VT_MAIN_SYSTEM || IsValueType(type)) return SlotUse::kNone;
  if (IsObjectType(type)) return SlotUse::kOwned;
  if (IsReferenceType(type)) return SlotUse::kReference;
  return SlotUse::kBad;
}

// The slot uses of one layout (the globals, a function's locals or a struct's
// members), looked up once per layout rather than once per page.
struct SlotLayout {
  bool known = false;
  bool bad = false;  // a slot type the walk cannot read
  std::vector<SlotUse> uses;
};

// Layout numbers come from the VM's pages: only small ones are cached.
constexpr int32_t kCachedLayouts = 1 << 16;

// Counts references and walks each page's contents at most once: a page reached
// again is counted again but not re-entered, which ends cycles and keeps the
// children of a page reached twice from being counted twice.
class CReferenceCounter {
 public:
  CReferenceCounter(IVMDebugPage3& pages, IVMDebugTvbFile& symbols)
      : pages_(pages), symbols_(symbols), count_(pages.GetNumofPage()) {
    if (count_ < 0) count_ = 0;
    counted_.assign(static_cast<size_t>(count_), 0);
    walked_.assign(static_cast<size_t>(count_), 0);
  }

  // One reference to `page`, whose contents are then walked unless they were.
  bool Reach(int32_t page) {
    if (!Count(page)) return false;
    return WalkFrom(page);
  }

  // Counts `page` as referenced by the stack itself, then walks it.
  bool CountStack() {
    const int32_t depth = pages_.GetNumofLocalPage();
    for (int32_t i = 0; i < depth; ++i) {
      const int32_t page = pages_.GetLocalPageAt(i);
      if (page == -1) continue;
      if (!Reach(page)) return false;
    }
    return true;
  }

  std::vector<int32_t>& Counted() { return counted_; }

 private:
  bool Count(int32_t page) {
    if (page < 0 || page >= count_) return false;
    ++counted_[static_cast<size_t>(page)];
    return true;
  }

  bool WalkFrom(int32_t root) {
    Push(root);
    while (!pending_.empty()) {
      const auto [page, kind] = pending_.back();
      pending_.pop_back();
      if (!WalkContents(page, kind)) {
        pending_.clear();
        return false;
      }
    }
    return true;
  }

  // Strings and delegates hold no references: their kind is checked here and they
  // never reach the stack, which keeps the common leaf pages cheap.
  void Push(int32_t page) {
    uint8_t& walked = walked_[static_cast<size_t>(page)];
    if (walked != 0) return;
    walked = 1;
    const int32_t kind = pages_.GetPageKind(page);
    if (kind != kStringPage && kind != kDelegatePage) pending_.push_back({page, kind});
  }

  // An owned page: counted here, its contents walked later from the stack.
  bool Own(int32_t page) {
    if (!Count(page)) return false;
    Push(page);
    return true;
  }

  template <class TypeOf>
  static void Fill(SlotLayout& layout, int32_t count, TypeOf typeOf) {
    layout.known = true;
    layout.uses.clear();
    for (int32_t i = 0; i < count; ++i) {
      layout.uses.push_back(UseOfSlot(typeOf(i)));
      layout.bad = layout.bad || layout.uses.back() == SlotUse::kBad;
    }
  }

  // The cached layout of `number`, or `scratch` filled afresh for a number too
  // large (or negative) to cache.
  template <class Build>
  const SlotLayout& LayoutOf(std::vector<SlotLayout>& cache, int32_t number, Build build) {
    if (number < 0 || number >= kCachedLayouts) {
      scratch_ = SlotLayout();
      build(scratch_);
      return scratch_;
    }
    if (static_cast<size_t>(number) >= cache.size()) cache.resize(static_cast<size_t>(number) + 1);
    SlotLayout& layout = cache[static_cast<size_t>(number)];
    if (!layout.known) build(layout);
    return layout;
  }

  bool WalkContents(int32_t page, int32_t kind) {
    switch (kind) {
      case kGlobalPage: {
        SlotLayout globals;
        Fill(globals, symbols_.GetNumofGlobal(),
             [&](int32_t i) { return symbols_.GetGlobalType(i); });
        return WalkSlots(page, globals);
      }
      case kLocalPage: {
        const int32_t function = pages_.GetFrameLayout(page);
        return WalkSlots(page, LayoutOf(frames_, function, [&](SlotLayout& layout) {
                           Fill(layout, symbols_.GetFuncNumofVar(function),
                                [&](int32_t i) { return symbols_.GetFuncVarType(function, i); });
                         }));
      }
      case kStructPage: {
        const int32_t structNumber = pages_.GetStructType(page);
        return WalkSlots(
            page, LayoutOf(structs_, structNumber, [&](SlotLayout& layout) {
              Fill(layout, symbols_.GetStructNumofMember(structNumber),
                   [&](int32_t i) { return symbols_.GetStructMemberType(structNumber, i); });
            }));
      }
      case kArrayPage:
        return WalkArray(page);
      case kStringPage:
      case kDelegatePage:
        return true;
      default:
        return false;
    }
  }

  bool WalkSlots(int32_t page, const SlotLayout& layout) {
    const std::vector<SlotUse>& uses = layout.uses;
    if (uses.empty()) return true;
    if (layout.bad) return false;
    IMemory* memory = pages_.GetPageMemory(page);
    if (memory == nullptr || memory->GetSize() != static_cast<int64_t>(uses.size()) * 4) {
      return false;
    }
    const uint8_t* data = memory->GetData();
    for (size_t i = 0; i < uses.size(); ++i) {
      if (uses[i] == SlotUse::kNone) continue;
      int32_t value = 0;
      std::memcpy(&value, data + i * 4, sizeof value);
      if (value == -1) continue;
      if (!(uses[i] == SlotUse::kOwned ? Own(value) : Count(value))) return false;
    }
    return true;
  }

  bool WalkArray(int32_t page) {
    IMemory* memory = pages_.GetPageMemory(page);
    const uint8_t* data = memory != nullptr ? memory->GetData() : nullptr;
    if (data == nullptr) return true;
    bool ownsElements = pages_.GetArrayDimension(page) + int64_t{1} > 1;
    if (!ownsElements) {
      switch (pages_.GetArrayType(page)) {
        case VT_ARRAY_INT:
        case VT_ARRAY_FLOAT:
        case VT_ARRAY_FUNCTYPE:
        case VT_ARRAY_BOOL:
        case VT_ARRAY_DELEGATE:
          return true;
        case VT_ARRAY_STRING:
        case VT_ARRAY_STRUCT:
          ownsElements = true;
          break;
        default:
          return false;
      }
    }
    const int32_t elements = memory->GetSize() / 4;
    for (int32_t i = 0; i < elements; ++i) {
      int32_t value = 0;
      std::memcpy(&value, data + static_cast<size_t>(i) * 4, sizeof value);
      if (!Own(value)) return false;
    }
    return true;
  }

  IVMDebugPage3& pages_;
  IVMDebugTvbFile& symbols_;
  int32_t count_ = 0;
  std::vector<int32_t> counted_;
  std::vector<uint8_t> walked_;
  struct Pending {
    int32_t page;
    int32_t kind;
  };
  std::vector<Pending> pending_;
  std::vector<SlotLayout> frames_, structs_;
  SlotLayout scratch_;
};

void AppendMismatch(std::string& text, int32_t page, int32_t vmCount, int32_t counted) {
  char line[96];
  std::snprintf(line, sizeof line, texts::kLeakCheckLine, page, vmCount, counted);
  text += line;
  text += "\r\n";
}

}  // namespace

LeakCheckReport CheckPageLeaks(IVMDebugPage3* pages, IVMDebugTvbFile* symbols) {
  LeakCheckReport report;
  if (pages == nullptr || symbols == nullptr) return report;
  CReferenceCounter counter(*pages, *symbols);
  if (!counter.Reach(pages->GetGlobalPage())) {
    report.status = LeakCheckStatus::kPageCountFailed;
    report.text = texts::kLeakCheckPageCountFailed;
    return report;
  }
  if (!counter.CountStack()) {
    report.status = LeakCheckStatus::kStackCountFailed;
    report.text = texts::kLeakCheckStackCountFailed;
    return report;
  }
  report.counted = std::move(counter.Counted());
  for (size_t p = 0; p < report.counted.size(); ++p) {
    const int32_t page = static_cast<int32_t>(p);
    // The kind is asked only of differing pages: free entries are skipped.
    const int32_t vmCount = pages->GetRefCount(page);
    if (vmCount == report.counted[p] || pages->GetPageKind(page) == -1) continue;
    AppendMismatch(report.text, page, vmCount, report.counted[p]);
  }
  report.status = report.text.empty() ? LeakCheckStatus::kClean : LeakCheckStatus::kMismatch;
  if (report.text.empty()) report.text = texts::kLeakCheckClean;
  return report;
}

bool CheckPageLeaks(IVMDebugPage3* pages, IVMDebugTvbFile* symbols, std::string& report) {
  LeakCheckReport result = CheckPageLeaks(pages, symbols);
  report = std::move(result.text);
  return result.status == LeakCheckStatus::kClean;
}

}  // namespace dpvariable
