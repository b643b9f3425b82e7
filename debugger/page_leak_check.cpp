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

// Counts references and walks each page's contents at most once: a page reached
// again is counted again but not re-entered, which ends cycles and keeps the
// children of a page reached twice from being counted twice.
class CReferenceCounter {
 public:
  CReferenceCounter(IVMDebugPage3& pages, IVMDebugTvbFile& symbols)
      : pages_(pages), symbols_(symbols), count_(pages.GetNumofPage()) {
    if (count_ < 0) count_ = 0;
    counted_.assign(static_cast<size_t>(count_), 0);
    walked_.assign(static_cast<size_t>(count_), false);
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
      const int32_t page = pending_.back();
      pending_.pop_back();
      if (!WalkContents(page)) {
        pending_.clear();
        return false;
      }
    }
    return true;
  }

  void Push(int32_t page) {
    std::vector<bool>::reference walked = walked_[static_cast<size_t>(page)];
    if (walked) return;
    walked = true;
    pending_.push_back(page);
  }

  // An owned page: counted here, its contents walked later from the stack.
  bool Own(int32_t page) {
    if (!Count(page)) return false;
    Push(page);
    return true;
  }

  bool WalkContents(int32_t page) {
    types_.clear();
    switch (pages_.GetPageKind(page)) {
      case kGlobalPage: {
        const int32_t globals = symbols_.GetNumofGlobal();
        for (int32_t i = 0; i < globals; ++i) types_.push_back(symbols_.GetGlobalType(i));
        return WalkSlots(page);
      }
      case kLocalPage: {
        const int32_t function = pages_.GetFrameLayout(page);
        const int32_t locals = symbols_.GetFuncNumofVar(function);
        for (int32_t i = 0; i < locals; ++i) types_.push_back(symbols_.GetFuncVarType(function, i));
        return WalkSlots(page);
      }
      case kStructPage: {
        const int32_t structNumber = pages_.GetStructType(page);
        const int32_t members = symbols_.GetStructNumofMember(structNumber);
        for (int32_t i = 0; i < members; ++i) {
          types_.push_back(symbols_.GetStructMemberType(structNumber, i));
        }
        return WalkSlots(page);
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

  bool WalkSlots(int32_t page) {
    if (types_.empty()) return true;
    IMemory* memory = pages_.GetPageMemory(page);
    if (memory == nullptr || memory->GetSize() != static_cast<int64_t>(types_.size()) * 4) {
      return false;
    }
    const uint8_t* data = memory->GetData();
    for (size_t i = 0; i < types_.size(); ++i) {
      int32_t value = 0;
      std::memcpy(&value, data + i * 4, sizeof value);
      switch (UseOfSlot(types_[i])) {
        case SlotUse::kNone:
          break;
        case SlotUse::kOwned:
          if (value != -1 && !Own(value)) return false;
          break;
        case SlotUse::kReference:
          if (value != -1 && !Count(value)) return false;
          break;
        case SlotUse::kBad:
          return false;
      }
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
        case 14:
        case 15:
        case 30:
        case 50:
        case 66:
          return true;
        case 16:
        case 17:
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
  std::vector<bool> walked_;
  std::vector<int32_t> pending_;
  std::vector<int32_t> types_;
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
    if (pages->GetPageKind(page) == -1) continue;
    const int32_t vmCount = pages->GetRefCount(page);
    if (vmCount != report.counted[p]) AppendMismatch(report.text, page, vmCount, report.counted[p]);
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
