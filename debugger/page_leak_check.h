// The variable viewer's page-leak check: every page reference reachable from the
// global page and the function stack is counted and compared with the VM's own
// reference counts. Each page's contents are walked once, from an explicit stack,
// so a page reached twice, a cycle or a corrupt graph ends in a report, never in a
// false leak or a deep recursion. The VM is only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/program/debug_info.h"

namespace dpvariable {

enum class LeakCheckStatus {
  kNoInterfaces,      // a face missing: an empty report
  kClean,             // every count matches
  kMismatch,          // one "Page %d : Ref %d != %d" line (CR LF) per differing page
  kPageCountFailed,   // the walk from the global page met a bad page
  kStackCountFailed,  // the walk from the function stack met a bad page
};

struct LeakCheckReport {
  LeakCheckStatus status = LeakCheckStatus::kNoInterfaces;
  std::string text;  // Shift-JIS, as the message box shows it
  // References counted per page-table entry (valid for kClean and kMismatch).
  std::vector<int32_t> counted;
};

LeakCheckReport CheckPageLeaks(IVMDebugPage3* pages, IVMDebugTvbFile* symbols);
// True when the check passed; `report` gets what the message box shows.
bool CheckPageLeaks(IVMDebugPage3* pages, IVMDebugTvbFile* symbols, std::string& report);

}  // namespace dpvariable
