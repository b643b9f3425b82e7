// Array instructions: allocation, resizing, edits, searches and sorts of script
// arrays (vm/memory/array_page.cpp does the page work). A comparison function
// runs as a nested script call, and that script may change or free the very
// array being sorted: every step after a call re-reads the array page.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vm/exec/instructions/array_sort.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/memory_manager.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// The size list of A_ALLOC has room for four dimensions.
constexpr int32_t kMaxAllocSizes = 4;
// One more slot than this would not fit a page's 32-bit byte size.
constexpr int32_t kMaxElements = 0x3FFFFFFF;

VMPage* ArrayPage(const CMemoryFrameManager& memory, int32_t number) {
  VMPage* page = memory.GetPage(number);
  return page != nullptr && page->kind == kArrayPage ? page : nullptr;
}

// The same array page as before a nested run, or null when the run freed it (its
// number may since name another page).
VMPage* SameArrayPage(const CMemoryFrameManager& memory, int32_t number, int32_t serial) {
  VMPage* page = ArrayPage(memory, number);
  return page != nullptr && page->serial == serial ? page : nullptr;
}

// The element type at the last dimension, also before the first allocation
// (when VMPage::GetElementType still answers the array type).
int32_t ElementTypeOf(const VMPage& array) {
  return array.depth > 0 ? array.arrayType : ArrayElementType(array.arrayType);
}

VMValue SlotOf(const VMPage& page, uint32_t slot) {
  VMValue value = -1;
  page.GetSlot(slot, value);
  return value;
}

// The text of a string page: up to its NUL, never past its used size.
std::string_view TextOf(const VMPage& page) {
  if (page.data.size == 0 || page.data.data == nullptr) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(page.data.data), page.data.size);
  return bytes.substr(0, bytes.find('\0'));
}

const VMPage* StringPage(const CMemoryFrameManager& memory, int32_t number) {
  const VMPage* page = memory.GetPage(number);
  return page != nullptr && page->kind == kStringPage ? page : nullptr;
}

float FloatOf(VMValue word) {
  return std::bit_cast<float>(word);
}

// The top n words, bottom first, popped; null after the underflow report.
const int32_t* PopOperands(CTolvaVM& vm, int32_t n) {
  const int32_t* s = vm.StackOperands(n);
  if (s != nullptr) vm.DropOperands(n);
  return s;
}

// ---- The array variable ----

// The variable checks of A_REALLOC, A_PUSHBACK, A_POPBACK, A_COPY and A_FILL.
// A_PUSHBACK names the array page number in its last message.
VMPage* FindArrayVariable(CTolvaVM& vm, const char* name, int32_t page, int32_t slot,
                          int32_t& number, bool numberInMessage) {
  const VMPage* holder = vm.Memory().GetPage(page);
  if (holder == nullptr) {
    vm.ReportVMError(kPageFrameFailed, name);
    return nullptr;
  }
  if (static_cast<uint32_t>(slot) >= holder->SlotCount()) {
    vm.ReportVMError(kArrayNumberFailed, name);
    return nullptr;
  }
  number = SlotOf(*holder, static_cast<uint32_t>(slot));
  VMPage* array = ArrayPage(vm.Memory(), number);
  if (array == nullptr) {
    if (numberInMessage) {
      vm.ReportVMError(kArrayFrameNumberFailed, number, name);
    } else {
      vm.ReportVMError(kArrayFrameFailed, name);
    }
  }
  return array;
}

// ArrayOfSlot: a slot whose number names no array gives null without a message.
VMPage* ArrayOfSlot(CTolvaVM& vm, const char* name, int32_t page, int32_t slot, int32_t& number) {
  const VMPage* holder = vm.Memory().GetPage(page);
  if (holder == nullptr) {
    vm.ReportInstructionError(name, kNoPage1);
    return nullptr;
  }
  if (static_cast<uint32_t>(slot) >= holder->SlotCount()) {
    vm.ReportInstructionError(name, kNoArrayNumber1);
    return nullptr;
  }
  number = SlotOf(*holder, static_cast<uint32_t>(slot));
  return ArrayPage(vm.Memory(), number);
}

// ResizeArraySlot after its variable checks: n below 1 frees the array.
bool ResizeArray(CTolvaVM& vm, int32_t number, VMPage& array, int32_t n, const char* name) {
  if (array.allocated) {
    if (n < 1) {
      if (!array.FreeArray()) return vm.ReportInstructionError(name, kFreeFailed, number);
      return true;
    }
    if (!vm.Memory().ReallocArrayPage(number, n)) return vm.ReportVMError(kReallocFailed, name);
    return true;
  }
  if (n < 1) return true;
  const std::array<int32_t, 1> sizes = {n};
  if (!vm.Memory().AllocArrayPage(number, sizes, 1, true))
    return vm.ReportVMError(kAllocFailedIn, name);
  return true;
}

bool ResizeArraySlot(CTolvaVM& vm, int32_t page, int32_t slot, int32_t n, const char* name) {
  int32_t number = -1;
  VMPage* array = FindArrayVariable(vm, name, page, slot, number, false);
  return array != nullptr && ResizeArray(vm, number, *array, n, name);
}

// ---- Comparison functions ----

enum class CallResult {
  kAnswered,
  kFailed,   // the call could not be made: the caller reports
  kStopped,  // the VM halted (already reported) or stopped
};

// What the two argument words are.
enum class ArgumentKind {
  kWord,    // int or float elements: the words themselves
  kString,  // string pages: the function gets new copies of the texts
  kStruct,  // struct pages: the function gets the pages themselves
};

// A parameter slot that takes the argument without mistaking it for a page it
// would own or release at its return (or the other way round).
bool ParameterFits(int32_t type, ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::kWord:
      return type == VT_INT || type == VT_FLOAT || type == VT_BOOL || type == VT_FUNCTYPE;
    case ArgumentKind::kString:
      return type == VT_STRING || type == VT_REF_STRING;
    case ArgumentKind::kStruct:
      return type == VT_STRUCT || type == VT_REF_STRUCT;
  }
  return false;
}

// A string copy made for one call. The frame takes it over through a string
// parameter (which clears the temporary flag); otherwise it stays ours.
struct ArgumentCopy {
  int32_t page = -1;
  int32_t serial = 0;

  void Make(CMemoryFrameManager& memory, int32_t source) {
    page = memory.NewStringPageFrom(source);
    const VMPage* made = memory.GetPage(page);
    if (made != nullptr) serial = made->serial;
  }
  void ReleaseIfOurs(CMemoryFrameManager& memory) const {
    const VMPage* made = memory.GetPage(page);
    if (made != nullptr && made->serial == serial && made->temporary) memory.ReleasePage(page);
  }
};

CallResult FailedCall(const CTolvaVM& vm) {
  return vm.Halted() ? CallResult::kStopped : CallResult::kFailed;
}

// CallComparator: f(x, y) in a frame of call kind 6, whose RETURN ends the nested
// run; the function's result is the word it left on the operand stack.
CallResult CallComparator(CTolvaVM& vm, int32_t f, ArgumentKind kind, int32_t x, int32_t y,
                          int32_t& answer) {
  // Halted or stopped, the nested run would return at once with no result, its frame
  // left standing.
  if (!vm.IsRunning() || vm.State() == kStateStopped) return CallResult::kStopped;
  CMemoryFrameManager& memory = vm.Memory();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(f));
  // Checked here so that the jump below cannot fail with the frame standing.
  if (record == nullptr || static_cast<uint32_t>(record->address) > vm.CodeSize())
    return CallResult::kFailed;

  VMPage* frame = nullptr;
  const int32_t frameNumber = memory.NewLocalFrame(*record, &frame);
  if (frameNumber < 0 || frame == nullptr) return CallResult::kFailed;
  if (frame->SlotCount() < 2 || !ParameterFits(frame->GetSlotType(0), kind) ||
      !ParameterFits(frame->GetSlotType(1), kind)) {
    memory.ReleasePage(frameNumber);
    return CallResult::kFailed;
  }

  std::array<ArgumentCopy, 2> copies;
  if (kind == ArgumentKind::kString) {
    copies[0].Make(memory, x);
    copies[1].Make(memory, y);
    x = copies[0].page;
    y = copies[1].page;
  } else if (kind == ArgumentKind::kStruct) {
    const VMPage* px = memory.GetPage(x);
    const VMPage* py = memory.GetPage(y);
    if (px == nullptr || py == nullptr || px->kind != kStructPage || py->kind != kStructPage) {
      memory.ReleasePage(frameNumber);
      return CallResult::kFailed;
    }
    // A struct parameter takes over one reference; the elements stay the array's.
    if (frame->GetSlotType(0) == VT_STRUCT) memory.AddRefPage(x);
    if (frame->GetSlotType(1) == VT_STRUCT) memory.AddRefPage(y);
  }
  auto releaseCopies = [&] {
    for (const ArgumentCopy& copy : copies) copy.ReleaseIfOurs(memory);
  };

  const std::array<VMValue, 2> popped = {y, x};  // the last argument first
  const bool copied = kind != ArgumentKind::kString || (x >= 0 && y >= 0);
  if (!copied || !frame->StoreArguments(2, popped.data())) {
    memory.ReleasePage(frameNumber);
    releaseCopies();
    return CallResult::kFailed;
  }
  if (!vm.PushLocalPage(frameNumber)) {
    memory.ReleasePage(frameNumber);
    releaseCopies();
    return FailedCall(vm);
  }
  if (!vm.CallKinds().Push(kCallComparator)) {
    vm.PopLocalPage();
    releaseCopies();
    return FailedCall(vm);
  }

  vm.ProfilerBeginFunction(f);
  const int32_t savedIP = vm.IPOffset();
  const int32_t depth = vm.StackDepth();
  vm.JumpTo(record->address);
  const bool finished = vm.RunNested();
  vm.JumpTo(savedIP);
  releaseCopies();
  if (!finished) return CallResult::kStopped;
  // A function that left no word would hand over one of its caller's.
  if (vm.StackDepth() <= depth) return CallResult::kFailed;
  answer = vm.Pop();
  return CallResult::kAnswered;
}

const char* ComparatorFailure(int32_t arrayType) {
  switch (arrayType) {
    case VT_ARRAY_INT:
      return kCompareInt;
    case VT_ARRAY_FLOAT:
      return kCompareFloat;
    case VT_ARRAY_STRING:
      return kCompareString;
    default:
      return kCompareStruct;
  }
}

// ---- Sorts ----
// Every sort gives the insertion sort's order (array_sort.h) and gives up once the
// process is ending (CTolvaVM::StopIfEnding), its array whole: no sort holds the end.

// With a comparison function the sort orders the array's places, and the array takes
// that order once the sort ends, also one cut short. Each call passes what the two
// places hold at that moment: the script may change, grow or free the array between
// calls, and whatever its slots then hold, each stays in the array once. An array
// gone, or shorter than it was, ends the sort and keeps what the script left.
void SortWithComparator(CTolvaVM& vm, int32_t number, int32_t f) {
  CMemoryFrameManager& memory = vm.Memory();
  const VMPage* array = ArrayPage(memory, number);
  const int32_t serial = array->serial;
  const int32_t arrayType = array->arrayType;
  const ArgumentKind kind = arrayType == VT_ARRAY_STRING   ? ArgumentKind::kString
                            : arrayType == VT_ARRAY_STRUCT ? ArgumentKind::kStruct
                                                           : ArgumentKind::kWord;
  // The script may grow the array; the elements it had are the ones sorted.
  const uint32_t count = static_cast<uint32_t>(array->GetElementCount());
  auto current = [&]() -> VMPage* {
    VMPage* page = SameArrayPage(memory, number, serial);
    return page != nullptr && static_cast<uint32_t>(page->GetElementCount()) >= count ? page
                                                                                      : nullptr;
  };
  std::vector<uint32_t> places(count);
  for (uint32_t i = 0; i < count; ++i) places[i] = i;

  bool gaveUp = false;  // a failed or stopped call, the array gone, the end
  auto moves = [&](uint32_t place, uint32_t placeBefore) {
    if (gaveUp) return false;
    const VMPage* page = current();
    if (page == nullptr) {
      gaveUp = true;
      return false;
    }
    const VMValue element = SlotOf(*page, place);
    const VMValue before = SlotOf(*page, placeBefore);
    if (kind == ArgumentKind::kString) {
      for (const VMValue text : {element, before}) {
        if (StringPage(memory, text) == nullptr) {
          vm.ReportVMError(kSortNoString, text);
          gaveUp = true;
          return false;
        }
      }
    }
    int32_t answer = 0;
    const CallResult result = CallComparator(vm, f, kind, element, before, answer);
    if (result != CallResult::kAnswered) {
      if (result == CallResult::kFailed) vm.ReportVMError("%s", ComparatorFailure(arrayType));
      gaveUp = true;
      return false;
    }
    return answer >= 1;
  };
  auto stop = [&] {
    if (!gaveUp && vm.StopIfEnding()) gaveUp = true;
    return gaveUp;
  };
  StableSort(std::span<uint32_t>(places), moves, stop);

  VMPage* page = current();
  if (page == nullptr) return;
  std::vector<VMValue> words(count);
  for (uint32_t i = 0; i < count; ++i) words[i] = SlotOf(*page, i);
  for (uint32_t i = 0; i < count; ++i) page->SetSlot(i, words[places[i]]);
}

// Elements and their sort keys; no script code runs while these sort.
struct KeyedElement {
  VMValue page = -1;
  VMValue word = 0;
  std::string_view text;
};

void WriteBack(VMPage& array, std::span<const KeyedElement> items) {
  for (size_t i = 0; i < items.size(); ++i) array.SetSlot(static_cast<uint32_t>(i), items[i].page);
}

bool TextBefore(std::string_view a, std::string_view b) {
  // char_traits<char> orders by unsigned byte, as strcmp does.
  return a < b;
}

void SortStrings(CTolvaVM& vm, VMPage& array) {
  const uint32_t count = array.SlotCount();
  std::vector<KeyedElement> items(count);
  for (uint32_t i = 0; i < count; ++i) {
    items[i].page = SlotOf(array, i);
    const VMPage* text = StringPage(vm.Memory(), items[i].page);
    if (text == nullptr) {
      vm.ReportVMError(kSortNoString, items[i].page);
      return;
    }
    items[i].text = TextOf(*text);
  }
  StableSort(
      std::span<KeyedElement>(items),
      [](const KeyedElement& x, const KeyedElement& e) { return TextBefore(x.text, e.text); },
      [&vm] { return vm.StopIfEnding(); });
  WriteBack(array, items);
}

void SortPlain(CTolvaVM& vm, VMPage& array) {
  VMValue* slots = array.GetSlotAddress(0);
  if (slots == nullptr) return;
  const std::span<VMValue> words(slots, array.SlotCount());
  auto stop = [&vm] { return vm.StopIfEnding(); };
  switch (array.arrayType) {
    case VT_ARRAY_INT:
      StableSort(
          words, [](VMValue x, VMValue e) { return x < e; }, stop);
      break;
    case VT_ARRAY_FLOAT:
      StableSortFloats(words, FloatOf, stop);
      break;
    case VT_ARRAY_STRING:
      SortStrings(vm, array);
      break;
    default:
      break;  // a struct array has no order without a comparison function
  }
}

// A_SORT_MEM's keys: member m of every element; false when one cannot be read.
bool MemberKeys(const CMemoryFrameManager& memory, const VMPage& array, uint32_t member,
                int32_t memberType, std::vector<KeyedElement>& items) {
  const uint32_t count = array.SlotCount();
  items.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    KeyedElement& item = items[i];
    item.page = SlotOf(array, i);
    const VMPage* element = memory.GetPage(item.page);
    if (element == nullptr || element->kind != kStructPage ||
        element->GetSlotType(member) != memberType)
      return false;
    item.word = SlotOf(*element, member);
    if (memberType == VT_STRING) {
      const VMPage* text = StringPage(memory, item.word);
      if (text == nullptr) return false;
      item.text = TextOf(*text);
    }
  }
  return true;
}

// ---- Searches ----

// A search asks whether the process is ending once in this many elements.
constexpr int32_t kFindStride = 1 << 16;

// A_FIND over int, float and bool arrays; -1 also when the end cut it short.
int32_t FindWord(CTolvaVM& vm, const VMPage& array, int32_t first, int32_t end, VMValue key) {
  const int32_t arrayType = array.arrayType;
  for (int32_t i = first; i < end; ++i) {
    if ((i - first) % kFindStride == kFindStride - 1 && vm.StopIfEnding()) return -1;
    const VMValue element = SlotOf(array, static_cast<uint32_t>(i));
    bool match = false;
    if (arrayType == VT_ARRAY_INT) {
      match = element == key;
    } else if (arrayType == VT_ARRAY_FLOAT) {
      match = FloatOf(element) == FloatOf(key);
    } else {
      match = element == (key != 0 ? 1 : 0);
    }
    if (match) return i;
  }
  return -1;
}

}  // namespace

// ---- Allocation and size ----

// page, slot, size..., n ->
void Exec_A_ALLOC(CTolvaVM& vm) {
  const int32_t* top = PopOperands(vm, 1);
  if (top == nullptr) return;
  const int32_t n = top[0];
  // The size list holds four entries: more (or fewer than none) would be read
  // past it, so the instruction refuses with only n popped.
  if (n < 0 || n > kMaxAllocSizes) {
    vm.ReportVMError(kAllocFailedIn, "A_ALLOC");
    return;
  }
  const int32_t* s = PopOperands(vm, n + 2);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  // Pushed outermost first: the first popped, the innermost, is entry 0.
  std::array<int32_t, kMaxAllocSizes> sizes = {};
  for (int32_t k = 0; k < n; ++k) sizes[static_cast<size_t>(k)] = s[n + 1 - k];

  const VMPage* holder = vm.Memory().GetPage(page);
  if (holder == nullptr || static_cast<uint32_t>(slot) >= holder->SlotCount()) {
    vm.ReportInstructionError("A_ALLOC", kVariableFailed, page, slot);
    return;
  }
  VMPage* array = ArrayPage(vm.Memory(), SlotOf(*holder, static_cast<uint32_t>(slot)));
  if (array == nullptr) {
    vm.ReportVMError(kAllocNoFrame);
    return;
  }
  if (array->allocated && !array->FreeArray()) return;
  if (!array->AllocArray(n, std::span<const int32_t>(sizes.data(), static_cast<size_t>(n)), true))
    vm.ReportVMError(kAllocFailedIn, "A_ALLOC");
}

// page, slot, size, n ->
void Exec_A_REALLOC(CTolvaVM& vm) {
  const int32_t* top = PopOperands(vm, 1);
  if (top == nullptr) return;
  if (top[0] != 1) {
    vm.ReportVMError(kReallocOneDimension);
    return;
  }
  const int32_t* s = PopOperands(vm, 3);
  if (s == nullptr) return;
  ResizeArraySlot(vm, s[0], s[1], s[2], "A_REALLOC");
}

// page, slot ->
void Exec_A_FREE(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 2);
  if (s == nullptr) return;
  const VMPage* holder = vm.Memory().GetPage(s[0]);
  if (holder == nullptr || static_cast<uint32_t>(s[1]) >= holder->SlotCount()) {
    vm.ReportInstructionError("A_FREE", kVariableFailed, s[0], s[1]);
    return;
  }
  const int32_t number = SlotOf(*holder, static_cast<uint32_t>(s[1]));
  VMPage* array = ArrayPage(vm.Memory(), number);
  if (array == nullptr) {
    vm.ReportVMError(kArrayFrameFailed, "A_FREE");
    return;
  }
  if (!array->FreeArray()) vm.ReportInstructionError("A_FREE", kFreeFailed, number);
}

// page, slot, dim -> count
void Exec_A_NUMOF(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 3);
  if (s == nullptr) return;
  const int32_t dim = s[2];
  const VMPage* holder = vm.Memory().GetPage(s[0]);
  if (holder == nullptr || static_cast<uint32_t>(s[1]) >= holder->SlotCount()) {
    vm.ReportInstructionError("A_NUMOF", kNumofNoPage);
    return;
  }
  const int32_t number = SlotOf(*holder, static_cast<uint32_t>(s[1]));
  if (number == -1) {
    vm.ReportInstructionError("A_NUMOF", kNumofNull);
    return;
  }
  const VMPage* array = ArrayPage(vm.Memory(), number);
  if (array == nullptr) {
    vm.ReportInstructionError("A_NUMOF", kNumofNoFrame);
    return;
  }
  int32_t count = 0;
  if (!array->GetNumof(dim, count)) {
    vm.ReportInstructionError("A_NUMOF", kNumofNoDimension);
    return;
  }
  vm.Push(count);
}

// page, slot -> 1 when unallocated or empty
void Exec_A_EMPTY(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 2);
  if (s == nullptr) return;
  const VMPage* holder = vm.Memory().GetPage(s[0]);
  if (holder == nullptr) {
    vm.ReportInstructionError("A_EMPTY", kNoPage1);
    return;
  }
  if (static_cast<uint32_t>(s[1]) >= holder->SlotCount()) {
    vm.ReportInstructionError("A_EMPTY", kNoArrayNumber1);
    return;
  }
  const VMPage* array = ArrayPage(vm.Memory(), SlotOf(*holder, static_cast<uint32_t>(s[1])));
  if (array == nullptr) {
    vm.ReportInstructionError("A_EMPTY", kEmptyNoFrame);
    return;
  }
  if (!array->allocated) {
    vm.Push(1);
    return;
  }
  std::vector<int32_t> sizes;
  if (!array->GetDimensionSizes(sizes) || sizes.empty()) {
    vm.ReportInstructionError("A_EMPTY", kEmptyNoSizes);
    return;
  }
  vm.Push(sizes[0] == 0 ? 1 : 0);
}

// page, slot, value ->
void Exec_A_PUSHBACK(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 3);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t value = s[2];
  int32_t number = -1;
  VMPage* array = FindArrayVariable(vm, "A_PUSHBACK", page, s[1], number, true);
  if (array == nullptr) return;
  const int32_t count = array->GetElementCount();
  if (count >= kMaxElements) {
    vm.ReportVMError(kReallocFailed, "A_PUSHBACK");
    return;
  }
  if (!ResizeArray(vm, number, *array, count + 1, "A_PUSHBACK")) return;

  CMemoryFrameManager& memory = vm.Memory();
  // A struct constructor run by the resize may have changed the array.
  array = ArrayPage(memory, number);
  const uint32_t last = static_cast<uint32_t>(count);
  if (array == nullptr || array->SlotCount() <= last) {
    vm.ReportVMError(kPushBackNoElement, page);
    return;
  }
  switch (array->arrayType) {
    case VT_ARRAY_STRING: {
      VMPage* text = memory.GetPage(value);
      if (text == nullptr || text->kind != kStringPage) {
        vm.ReportInstructionError("A_PUSHBACK", kPushBackString);
        return;
      }
      const VMValue made = SlotOf(*array, last);
      if (memory.GetPage(made) == nullptr) {
        vm.ReportVMError(kPushBackNoElement, page);
        return;
      }
      // The value page itself becomes the element, in place of the empty string.
      array->SetSlot(last, value);
      text->temporary = false;
      if (!memory.ReleasePage(made)) vm.ReportVMError(kPushBackRelease, page);
      return;
    }
    case VT_ARRAY_STRUCT: {
      const VMValue made = SlotOf(*array, last);
      if (memory.GetPage(made) == nullptr) {
        vm.ReportVMError(kPushBackNoElement, page);
        return;
      }
      if (!memory.CopyStructInto(made, value)) {
        vm.ReportVMError(kPushBackCopy);
        return;
      }
      if (!memory.ReleasePage(value)) vm.ReportVMError(kPushBackTemporary);
      return;
    }
    default:
      array->SetSlot(last, value);
      return;
  }
}

// page, slot ->
void Exec_A_POPBACK(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 2);
  if (s == nullptr) return;
  int32_t number = -1;
  VMPage* array = FindArrayVariable(vm, "A_POPBACK", s[0], s[1], number, false);
  if (array == nullptr || !array->allocated) return;
  ResizeArray(vm, number, *array, array->GetElementCount() - 1, "A_POPBACK");
}

// ---- Copies ----

// page, slot, dindex, src, sindex, count -> copied
void Exec_A_COPY(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 6);
  if (s == nullptr) return;
  const int32_t destinationIndex = s[2];
  const int32_t source = s[3];
  const int32_t sourceIndex = s[4];
  int32_t count = s[5];
  int32_t number = -1;
  if (FindArrayVariable(vm, "A_COPY", s[0], s[1], number, false) == nullptr) return;
  vm.Memory().CopyArrayRange(number, destinationIndex, source, sourceIndex, count);
  vm.Push(count);
}

// page, slot, start, count, value -> filled
void Exec_A_FILL(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 5);
  if (s == nullptr) return;
  const int32_t start = s[2];
  int32_t count = s[3];
  const int32_t value = s[4];
  int32_t number = -1;
  const VMPage* array = FindArrayVariable(vm, "A_FILL", s[0], s[1], number, false);
  if (array == nullptr) return;
  const bool strings = ElementTypeOf(*array) == VT_STRING;
  CMemoryFrameManager& memory = vm.Memory();
  memory.FillArray(number, start, count, value);
  // A string value made for the fill belongs to the stack: it ends here. A
  // variable's own string is not temporary and stays.
  const VMPage* text = memory.GetPage(value);
  if (strings && text != nullptr && text->kind == kStringPage && text->temporary)
    memory.ReleasePage(value);
  vm.Push(count);
}

// a -> a copy of array page a (-1 when it cannot be made)
void Exec_A_REF(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 1);
  if (s == nullptr) return;
  vm.Push(vm.Memory().CloneArrayPage(s[0]));
}

// ---- Edits ----

// page, slot, index -> 1 when removed, else 0
void Exec_A_ERASE(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 3);
  if (s == nullptr) return;
  const int32_t index = s[2];
  int32_t number = -1;
  VMPage* array = ArrayOfSlot(vm, "A_ERASE", s[0], s[1], number);
  if (array == nullptr) return;
  // Above the last dimension the slots own sub-arrays, which no erase releases.
  if (index < 0 || index >= array->GetElementCount() || array->depth > 0) {
    vm.Push(0);
    return;
  }
  const int32_t serial = array->serial;
  if (!array->ReleaseElement(index)) {
    vm.ReportVMError(kEraseRelease);
    return;
  }
  // A destructor run by the release may have changed the array.
  array = SameArrayPage(vm.Memory(), number, serial);
  const int32_t count = array != nullptr ? array->GetElementCount() : 0;
  if (index >= count) {
    vm.Push(0);
    return;
  }
  for (int32_t k = index; k + 1 < count; ++k)
    array->SetSlot(static_cast<uint32_t>(k), SlotOf(*array, static_cast<uint32_t>(k + 1)));
  // An array that loses its last element stays allocated with no slots.
  if (!array->ResizeBytes(static_cast<uint32_t>(count - 1) * 4)) {
    vm.ReportInstructionError("A_ERASE", kResizeFailed);
    return;
  }
  vm.Push(1);
}

// page, slot, index, value ->
void Exec_A_INSERT(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 4);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  const int32_t index = s[2];
  const int32_t value = s[3];
  CMemoryFrameManager& memory = vm.Memory();
  int32_t number = -1;
  VMPage* array = ArrayOfSlot(vm, "A_INSERT", page, slot, number);
  if (array == nullptr) return;
  const int32_t elementType = ElementTypeOf(*array);
  const bool ownsElements = elementType == VT_STRING || elementType == VT_STRUCT;
  if (ownsElements) {
    // The value page itself becomes the element.
    VMPage* element = memory.GetPage(value);
    if (element == nullptr ||
        element->kind != (elementType == VT_STRING ? kStringPage : kStructPage))
      return;
    element->temporary = false;
  }
  // A value stored among sub-array pages would later be released as one.
  if (array->allocated && array->depth > 0) {
    vm.ReportInstructionError("A_INSERT", kResizeFailed);
    return;
  }

  const int32_t count = array->GetElementCount();
  if (count >= 1) {
    // An index at or beyond the count inserts before the last element.
    const int32_t at = std::clamp(index, 0, count - 1);
    if (count >= kMaxElements || !array->ResizeBytes(static_cast<uint32_t>(count + 1) * 4)) {
      vm.ReportInstructionError("A_INSERT", kResizeFailed);
      return;
    }
    for (int32_t k = count; k > at; --k)
      array->SetSlot(static_cast<uint32_t>(k), SlotOf(*array, static_cast<uint32_t>(k - 1)));
    array->SetSlot(static_cast<uint32_t>(at), value);
    return;
  }

  const VMPage* holder = memory.GetPage(page);
  if (holder == nullptr) {
    vm.ReportInstructionError("A_INSERT", kInsertNoPage);
    return;
  }
  if (static_cast<uint32_t>(slot) >= holder->SlotCount()) {
    vm.ReportInstructionError("A_INSERT", kInsertNoSlot);
    return;
  }
  if (holder->layoutIndex < 0) {
    vm.ReportInstructionError("A_INSERT", kInsertNoLayout);
    return;
  }
  if (vm.Program().GetFrameLayout(static_cast<uint32_t>(holder->layoutIndex)) == nullptr) {
    vm.ReportInstructionError("A_INSERT", kInsertBadLayout);
    return;
  }
  // Emptied by A_ERASE, the array is still marked allocated and would refuse
  // the allocation; with no elements it owns nothing to free.
  if (array->allocated) array->FreeArray();
  const std::array<int32_t, 1> one = {1};
  if (!memory.AllocArrayPage(number, one, 1, false)) {
    vm.ReportInstructionError("A_INSERT", kInsertAlloc);
    return;
  }
  if (ownsElements) {
    const VMValue made = SlotOf(*array, 0);
    array->SetSlot(0, -1);
    if (made != -1 && !memory.ReleasePage(made)) {
      vm.ReportInstructionError("A_INSERT", kInsertRelease);
      return;
    }
    // The release may have run a destructor that changed the array.
    array = ArrayPage(memory, number);
    if (array == nullptr || array->SlotCount() < 1) return;
  }
  array->SetSlot(0, value);
}

// page, slot ->
void Exec_A_REVERSE(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 2);
  if (s == nullptr) return;
  int32_t number = -1;
  VMPage* array = ArrayOfSlot(vm, "A_REVERSE", s[0], s[1], number);
  if (array == nullptr || array->GetElementCount() < 2) return;
  VMValue* slots = array->GetSlotAddress(0);
  if (slots != nullptr) std::reverse(slots, slots + array->SlotCount());
}

// ---- Sorts and searches ----

// page, slot, f ->
void Exec_A_SORT(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 3);
  if (s == nullptr) return;
  const int32_t f = s[2];
  int32_t number = -1;
  VMPage* array = ArrayOfSlot(vm, "A_SORT", s[0], s[1], number);
  if (array == nullptr) return;
  switch (array->arrayType) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
      break;
    default:
      vm.ReportVMError(kSortType, array->arrayType);
      return;
  }
  if (array->GetElementCount() < 2) return;
  if (f != 0) {
    SortWithComparator(vm, number, f);
  } else {
    SortPlain(vm, *array);
  }
}

// page, slot, m ->
void Exec_A_SORT_MEM(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 3);
  if (s == nullptr) return;
  const uint32_t member = static_cast<uint32_t>(s[2]);
  int32_t number = -1;
  VMPage* array = ArrayOfSlot(vm, "A_SORT_MEM", s[0], s[1], number);
  if (array == nullptr) return;
  if (array->arrayType != VT_ARRAY_STRUCT) {
    vm.ReportVMError(kSortMemberType, array->arrayType);
    return;
  }
  if (array->GetElementCount() < 1) return;
  const VMPage* first = vm.Memory().GetPage(SlotOf(*array, 0));
  if (first == nullptr || first->kind != kStructPage) return;
  const int32_t memberType = first->GetSlotType(member);
  if (memberType != VT_INT && memberType != VT_FLOAT && memberType != VT_STRING) {
    vm.ReportVMError(kSortMemberType, memberType);
    return;
  }
  // Elements whose member cannot be read have no place in the order.
  std::vector<KeyedElement> items;
  if (!MemberKeys(vm.Memory(), *array, member, memberType, items)) return;
  const std::span<KeyedElement> keyed(items);
  auto stop = [&vm] { return vm.StopIfEnding(); };
  if (memberType == VT_INT) {
    StableSort(
        keyed, [](const KeyedElement& x, const KeyedElement& e) { return x.word < e.word; }, stop);
  } else if (memberType == VT_FLOAT) {
    StableSortFloats(
        keyed, [](const KeyedElement& x) { return FloatOf(x.word); }, stop);
  } else {
    StableSort(
        keyed,
        [](const KeyedElement& x, const KeyedElement& e) { return TextBefore(x.text, e.text); },
        stop);
  }
  WriteBack(*array, items);
}

// page, slot, start, end, key, f -> index or -1
void Exec_A_FIND(CTolvaVM& vm) {
  const int32_t* s = PopOperands(vm, 6);
  if (s == nullptr) return;
  const int32_t first = std::max(s[2], 0);
  const int32_t end = s[3];
  const int32_t key = s[4];
  const int32_t f = s[5];
  CMemoryFrameManager& memory = vm.Memory();
  int32_t number = -1;
  const VMPage* array = ArrayOfSlot(vm, "A_FIND", s[0], s[1], number);
  if (array == nullptr) return;
  const int32_t stop = std::min(end, array->GetElementCount());

  switch (array->arrayType) {
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_BOOL:
      vm.Push(f != 0 ? -1 : FindWord(vm, *array, first, stop, key));
      return;
    case VT_ARRAY_STRING: {
      const VMPage* text = StringPage(memory, key);
      if (text == nullptr) return;
      int32_t found = -1;
      bool complete = true;
      for (int32_t i = first; f == 0 && i < stop; ++i) {
        const VMPage* element = StringPage(memory, SlotOf(*array, static_cast<uint32_t>(i)));
        if (element == nullptr || vm.StopIfEnding()) {
          complete = false;
          break;
        }
        if (TextOf(*element) == TextOf(*text)) {
          found = i;
          break;
        }
      }
      // The key is the stack's, also when the search ends early.
      if (!memory.ReleasePage(key)) {
        vm.ReportVMError(kFindRelease);
        return;
      }
      if (complete) vm.Push(found);
      return;
    }
    case VT_ARRAY_STRUCT: {
      if (f == 0) {
        // Structs have no order of their own to match by.
        vm.Push(-1);
        return;
      }
      const int32_t serial = array->serial;
      for (int32_t i = first; i < stop; ++i) {
        const VMPage* current = SameArrayPage(memory, number, serial);
        if (current == nullptr || i >= current->GetElementCount()) break;
        if (vm.StopIfEnding()) return;
        int32_t answer = 0;
        const VMValue element = SlotOf(*current, static_cast<uint32_t>(i));
        if (CallComparator(vm, f, ArgumentKind::kStruct, key, element, answer) !=
            CallResult::kAnswered)
          return;
        if (answer != 0) {
          vm.Push(i);
          return;
        }
      }
      vm.Push(-1);
      return;
    }
    default:
      vm.ReportVMError(kFindType, array->arrayType);
      return;
  }
}

}  // namespace trov3vm
