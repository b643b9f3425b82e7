// CALLHLL: the script's call into a library. The arguments are popped into one
// argument block by their declared type codes, the library is called (a built-in
// dispatcher with the function's bound number, or a native export through
// libffi), the result is pushed by the return type, and the references the call
// consumed (by-value strings, structs and arrays) are dropped, on failure too.
#include <cstdint>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "platform/end_deadline.h"
#include "platform/process/native_call.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"
#include "vm/program/hll.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

constexpr char kInstructionName[] = "CALLHLL";

using namespace messages::vm;

constexpr char kNativeResultTypeRefused[] =
    "CCallDLL::DynaCall() Couldn't receive result object type [%d]";
constexpr char kNativeArgumentCountRefused[] =
    "CCallDLL::DynaCall() Couldn't receive number of args [%d]";

// What one argument word becomes in the block.
enum class ArgumentKind {
  kValue,       // int, float bits, functype, bool
  kString,      // string, ref string: the page's IString
  kStruct,      // struct, ref struct: the page's IVMStruct3
  kArray,       // arrays and array references: the page's IVMArray2
  kScalarRef,   // ref int/float/functype/bool: the slot's address
  kMainSystem,  // the IMainSystem the VM holds
  kRefused,
};

ArgumentKind ClassifyArgument(int32_t type) {
  switch (type) {
    case VT_INT:
    case VT_FLOAT:
    case VT_FUNCTYPE:
    case VT_BOOL:
      return ArgumentKind::kValue;
    case VT_STRING:
    case VT_REF_STRING:
      return ArgumentKind::kString;
    case VT_STRUCT:
    case VT_REF_STRUCT:
      return ArgumentKind::kStruct;
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
    case VT_REF_ARRAY_INT:
    case VT_REF_ARRAY_FLOAT:
    case VT_REF_ARRAY_STRING:
    case VT_REF_ARRAY_STRUCT:
    case VT_REF_ARRAY_FUNCTYPE:
    case VT_REF_ARRAY_BOOL:
      return ArgumentKind::kArray;
    case VT_REF_INT:
    case VT_REF_FLOAT:
    case VT_REF_FUNCTYPE:
    case VT_REF_BOOL:
      return ArgumentKind::kScalarRef;
    case VT_MAIN_SYSTEM:
      return ArgumentKind::kMainSystem;
    default:
      return ArgumentKind::kRefused;
  }
}

// By-value strings, structs and arrays arrive as references the call consumes.
bool ConsumedByCall(int32_t type) {
  switch (type) {
    case VT_STRING:
    case VT_STRUCT:
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
      return true;
    default:
      return false;
  }
}

struct PageList {
  int32_t pages[kMaxLibraryArguments];
  int count = 0;
  void Add(int32_t page) { pages[count++] = page; }
};

// ORDER: released strings first, then structs, then arrays.
struct ConsumedPages {
  PageList strings;
  PageList structs;
  PageList arrays;
};

bool PopWord(CTolvaVM& vm, int32_t& word) {
  const int32_t* top = vm.StackOperands(1);  // reports an underflow
  if (top == nullptr) return false;
  word = *top;
  vm.DropOperands(1);
  return true;
}

uintptr_t PointerWord(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// Fills the block, last parameter first (it is on top); notes every consumed page
// as soon as it is popped, so a failure later still releases it.
bool MarshalHLLArguments(CTolvaVM& vm, const LibraryFunctionRecord& function,
                         HLLArgumentBlock& block, ConsumedPages& consumed) {
  const auto& types = function.argumentTypes;
  if (types.size() > static_cast<size_t>(kMaxLibraryArguments))
    return vm.ReportVMError(kFunctionMissing);
  for (size_t i = types.size(); i-- > 0;) {
    const int32_t type = types[i];
    // Every parameter has its word on the stack, also the main system's.
    int32_t word = 0;
    if (!PopWord(vm, word)) return false;
    const ArgumentKind kind = ClassifyArgument(type);
    switch (kind) {
      case ArgumentKind::kValue:
        // Sign-extended, so a callee reading a pointer-sized int sees the same value.
        block.words[i] = static_cast<uintptr_t>(static_cast<intptr_t>(word));
        break;
      case ArgumentKind::kString: {
        VMPage* page = vm.Memory().GetPageOfKind(word, kStringPage);
        const IString* wrapper = page != nullptr ? page->GetStringWrapper() : nullptr;
        if (wrapper == nullptr) return vm.ReportVMError(kStringPageMissing);
        block.words[i] = PointerWord(wrapper);
        if (ConsumedByCall(type)) consumed.strings.Add(word);
        break;
      }
      case ArgumentKind::kStruct: {
        VMPage* page = vm.Memory().GetPageOfKind(word, kStructPage);
        const IVMStruct3* wrapper = page != nullptr ? page->GetStructWrapper() : nullptr;
        if (wrapper == nullptr) return vm.ReportVMError(kStructPageMissing);
        block.words[i] = PointerWord(wrapper);
        if (ConsumedByCall(type)) consumed.structs.Add(word);
        break;
      }
      case ArgumentKind::kArray: {
        VMPage* page = vm.Memory().GetPageOfKind(word, kArrayPage);
        const IVMArray2* wrapper = page != nullptr ? page->GetArrayWrapper() : nullptr;
        if (wrapper == nullptr) return vm.ReportVMError(kArrayPageMissing);
        block.words[i] = PointerWord(wrapper);
        if (ConsumedByCall(type)) consumed.arrays.Add(word);
        break;
      }
      case ArgumentKind::kScalarRef: {
        int32_t pageNumber = 0;
        if (!PopWord(vm, pageNumber)) return false;
        // Strings and delegates keep bytes, not slots: nothing a scalar may name.
        VMPage* page = vm.Memory().GetPage(pageNumber);
        if (page == nullptr || page->kind == kStringPage || page->kind == kDelegatePage)
          return vm.ReportVMError(kReferencePageMissing);
        VMValue* slot = page->GetSlotAddress(static_cast<uint32_t>(word));
        if (slot == nullptr) return vm.ReportVMError(kReferenceSlotMissing);
        block.words[i] = PointerWord(slot);
        break;
      }
      case ArgumentKind::kMainSystem:
        block.words[i] = PointerWord(vm.MainSystem());
        break;
      case ArgumentKind::kRefused:
        return vm.ReportVMError(kArgumentTypeRefused, type);
    }
  }
  return true;
}

// Drops the consumed references; the first page that is gone reports (when
// `report`) and ends the release.
bool ReleaseConsumedPages(CTolvaVM& vm, const ConsumedPages& consumed, bool report) {
  const struct {
    const PageList& list;
    const char* message;
  } groups[] = {
      {consumed.strings, kStringReleaseFailed},
      {consumed.structs, kStructReleaseFailed},
      {consumed.arrays, kArrayReleaseFailed},
  };
  bool released = true;
  for (const auto& group : groups) {
    for (int k = 0; k < group.list.count; ++k) {
      if (vm.Memory().ReleasePage(group.list.pages[k])) continue;
      if (report) return vm.ReportVMErrorText(group.message);
      released = false;
    }
  }
  return released;
}

// A native library function, entered as the original entered a DLL export.
uintptr_t DynaCall(const HLLArgumentBlock& block, const LibraryFunctionRecord& function,
                   void* address) {
  platform::NativeResultKind resultKind = platform::NativeResultKind::kVoid;
  switch (function.returnType) {
    case VT_VOID:
      break;
    case VT_INT:
    case VT_BOOL:
      resultKind = platform::NativeResultKind::kInt32;
      break;
    case VT_STRING:
      resultKind = platform::NativeResultKind::kPointer;
      break;
    case VT_FLOAT:
      resultKind = platform::NativeResultKind::kFloat;
      break;
    default:
      common::ShowMessageBox(kNativeResultTypeRefused, function.returnType);
      return 0;
  }
  const int count = static_cast<int>(function.argumentTypes.size());
  if (count > kMaxLibraryArguments) {
    common::ShowMessageBox(kNativeArgumentCountRefused, count);
    return 0;
  }
  platform::NativeArgumentKind kinds[kMaxLibraryArguments];
  for (int i = 0; i < count; ++i) {
    kinds[i] = function.argumentTypes[static_cast<size_t>(i)] == VT_FLOAT
                   ? platform::NativeArgumentKind::kFloat
                   : platform::NativeArgumentKind::kWord;
  }
  uintptr_t result = 0;
  platform::CallNative(address, block.words, kinds, count, resultKind, result);
  return result;
}

// "Library.Function", made once per function of the program.
const char* EndLabel(const LibraryRecord& library, const LibraryFunctionRecord& function) {
  if (function.endLabel == nullptr)
    function.endLabel = platform::InternEndLabel(library.name + "." + function.name);
  return function.endLabel;
}

// Calls the library; false after the failure report.
bool CallLibrary(CTolvaVM& vm, const LibraryRecord& library, const LibraryFunctionRecord& function,
                 HLLArgumentBlock& block, uintptr_t& result) {
  if (library.dispatcher != nullptr) {
    const bool called =
        function.boundNumber >= 0 &&
        library.dispatcher(static_cast<uint32_t>(function.boundNumber), &block, &result);
    if (!called) vm.ReportInstructionError(kInstructionName, kCallFailed, function.name.c_str());
    return called;
  }
  if (function.boundAddress == nullptr) {
    vm.ReportInstructionError(kInstructionName, kAddressMissing);
    return false;
  }
  result = DynaCall(block, function, function.boundAddress);
  return true;
}

bool PushResult(CTolvaVM& vm, int32_t returnType, uintptr_t result) {
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(result));
  switch (returnType) {
    case VT_VOID:
      return true;
    case VT_INT:
    case VT_FLOAT:
    case VT_FUNCTYPE:
      return vm.Push(low);
    case VT_BOOL:
      return vm.Push(low & 0xFF);
    case VT_STRING: {
      // The object stays the library's: only its text is copied.
      const auto* object = reinterpret_cast<const IString*>(result);
      const char* text = object != nullptr ? object->Get() : nullptr;
      const int32_t page = vm.Memory().NewStringPage(text != nullptr ? text : "");
      if (page < 0) return vm.ReportVMError(kResultPageFailed);
      if (vm.Push(page)) return true;
      vm.Memory().ReleasePage(page);
      return false;
    }
    default:
      return vm.ReportVMError(kResultTypeUnknown, returnType);
  }
}

}  // namespace

void Exec_CALLHLL(CTolvaVM& vm) {
  const int32_t libraryNumber = vm.FetchOperand();
  const int32_t functionNumber = vm.FetchOperand();
  const CScriptProgram& program = vm.Program();
  if (static_cast<uint32_t>(libraryNumber) >= program.libraries.size()) {
    vm.ReportInstructionError(kInstructionName, kLibraryMissing);
    return;
  }
  const LibraryFunctionRecord* function = program.GetLibraryFunction(
      static_cast<uint32_t>(libraryNumber), static_cast<uint32_t>(functionNumber));
  if (function == nullptr) {
    vm.ReportVMError(kFunctionMissing);
    return;
  }

  HLLArgumentBlock block;
  ConsumedPages consumed;
  if (!MarshalHLLArguments(vm, *function, block, consumed)) {
    ReleaseConsumedPages(vm, consumed, false);
    vm.HaltExecution();
    return;
  }

  vm.ProfilerBeginLibrary(libraryNumber, functionNumber);
  uintptr_t result = 0;
  const LibraryRecord& library = program.libraries[static_cast<size_t>(libraryNumber)];
  bool called = false;
  {
    // Named on stderr if the end has to go without it.
    const platform::HeldBy held(EndLabel(library, *function));
    called = CallLibrary(vm, library, *function, block, result);
  }
  if (!called) {
    ReleaseConsumedPages(vm, consumed, false);
    return;
  }
  vm.ProfilerEndLibrary(libraryNumber, functionNumber);

  // The result is read before the release: a library may answer with the text of
  // one of the consumed strings.
  if (!PushResult(vm, function->returnType, result)) {
    ReleaseConsumedPages(vm, consumed, false);
    return;
  }
  ReleaseConsumedPages(vm, consumed, true);
}

}  // namespace trov3vm
