#include "formats/definition/main_ex_file_library.h"

#include <cstring>
#include <iterator>

#include "formats/definition/main_ex_file.h"
#include "vm/program/hll_arguments.h"

namespace mainex {
namespace {

using trov3vm::HLLArgumentBlock;
using namespace trov3vm::hll;

// ORDER: the function numbers scripts call.
constexpr const char* kFunctionNames[] = {
    "ReloadDebugEXFile",
    "Handle",
    "AHandle",
    "A2Handle",
    "IA2Handle",
    "SA2Handle",
    "RA2Handle",
    "Row",
    "Col",
    "Type",
    "AType",
    "A2Type",
    "IA2Type",
    "SA2Type",
    "RA2Type",
    "Exists",
    "AExists",
    "A2Exists",
    "IA2Exists",
    "SA2Exists",
    "RA2Exists",
    "Int",
    "Float",
    "String",
    "AInt",
    "AFloat",
    "AString",
    "A2Int",
    "A2Float",
    "A2String",
    "GetRowAtIntKey",
    "GetRowAtStringKey",
    "IA2Int",
    "IA2Float",
    "IA2String",
    "SA2Int",
    "SA2Float",
    "SA2String",
    "RA2Int",
    "RA2Float",
    "RA2String",
    "GetNodeNameCount",
    "GetEXNameCount",
    "GetNodeName",
    "GetEXName",
};
static_assert(std::size(kFunctionNames) == 45);

// How a function addresses its value after the handle (argument 0).
enum class By {
  kNode,       // the handle alone
  kIndex,      // int index
  kPosition,   // int row, int column
  kIntKey,     // int key, string column
  kStringKey,  // string key, string column
  kRow,        // int row, string column
};

// The handle and the address read from the arguments; `next` is the argument
// after them.
struct Address {
  By by = By::kNode;
  int32_t h = 0;
  int32_t a = 0;  // index, row or integer key
  int32_t b = 0;  // column
  IString* key = nullptr;
  IString* column = nullptr;
  int next = 1;
};

Address ReadAddress(const HLLArgumentBlock* args, By by) {
  Address at;
  at.by = by;
  at.h = IntArg(args, 0);
  switch (by) {
    case By::kNode:
      break;
    case By::kIndex:
      at.a = IntArg(args, 1);
      at.next = 2;
      break;
    case By::kPosition:
      at.a = IntArg(args, 1);
      at.b = IntArg(args, 2);
      at.next = 3;
      break;
    case By::kIntKey:
    case By::kRow:
      at.a = IntArg(args, 1);
      at.column = StringArg(args, 2);
      at.next = 3;
      break;
    case By::kStringKey:
      at.key = StringArg(args, 1);
      at.column = StringArg(args, 2);
      at.next = 3;
      break;
  }
  return at;
}

int32_t HandleOf(IEXFile& f, const Address& at) {
  switch (at.by) {
    case By::kNode:
      return at.h;
    case By::kIndex:
      return f.AHandle(at.h, at.a);
    case By::kPosition:
      return f.A2Handle(at.h, at.a, at.b);
    case By::kIntKey:
      return f.IA2Handle(at.h, at.a, at.column);
    case By::kStringKey:
      return f.SA2Handle(at.h, at.key, at.column);
    case By::kRow:
      return f.RA2Handle(at.h, at.a, at.column);
  }
  return 0;
}

int32_t TypeOf(IEXFile& f, const Address& at) {
  switch (at.by) {
    case By::kNode:
      return f.Type(at.h);
    case By::kIndex:
      return f.AType(at.h, at.a);
    case By::kPosition:
      return f.A2Type(at.h, at.a, at.b);
    case By::kIntKey:
      return f.IA2Type(at.h, at.a, at.column);
    case By::kStringKey:
      return f.SA2Type(at.h, at.key, at.column);
    case By::kRow:
      return f.RA2Type(at.h, at.a, at.column);
  }
  return 0;
}

bool ExistsAt(IEXFile& f, const Address& at) {
  switch (at.by) {
    case By::kNode:
      return f.Exists(at.h);
    case By::kIndex:
      return f.AExists(at.h, at.a);
    case By::kPosition:
      return f.A2Exists(at.h, at.a, at.b);
    case By::kIntKey:
      return f.IA2Exists(at.h, at.a, at.column);
    case By::kStringKey:
      return f.SA2Exists(at.h, at.key, at.column);
    case By::kRow:
      return f.RA2Exists(at.h, at.a, at.column);
  }
  return false;
}

int32_t IntAt(IEXFile& f, const Address& at) {
  switch (at.by) {
    case By::kNode:
      return f.Int(at.h);
    case By::kIndex:
      return f.AInt(at.h, at.a);
    case By::kPosition:
      return f.A2Int(at.h, at.a, at.b);
    case By::kIntKey:
      return f.IA2Int(at.h, at.a, at.column);
    case By::kStringKey:
      return f.SA2Int(at.h, at.key, at.column);
    case By::kRow:
      return f.RA2Int(at.h, at.a, at.column);
  }
  return 0;
}

float FloatAt(IEXFile& f, const Address& at) {
  switch (at.by) {
    case By::kNode:
      return f.Float(at.h);
    case By::kIndex:
      return f.AFloat(at.h, at.a);
    case By::kPosition:
      return f.A2Float(at.h, at.a, at.b);
    case By::kIntKey:
      return f.IA2Float(at.h, at.a, at.column);
    case By::kStringKey:
      return f.SA2Float(at.h, at.key, at.column);
    case By::kRow:
      return f.RA2Float(at.h, at.a, at.column);
  }
  return 0.0f;
}

void StringAt(IEXFile& f, const Address& at, IString* out) {
  switch (at.by) {
    case By::kNode:
      return f.String(at.h, out);
    case By::kIndex:
      return f.AString(at.h, at.a, out);
    case By::kPosition:
      return f.A2String(at.h, at.a, at.b, out);
    case By::kIntKey:
      return f.IA2String(at.h, at.a, at.column, out);
    case By::kStringKey:
      return f.SA2String(at.h, at.key, at.column, out);
    case By::kRow:
      return f.RA2String(at.h, at.a, at.column, out);
  }
}

// The typed getters: false (the variable untouched) unless the value exists; then
// the variable takes the getter's answer, which for a value of another kind is 0
// (int, float) or nothing (string).
bool GetValue(IEXFile& f, const HLLArgumentBlock* args, By by, int valueKind) {
  const Address at = ReadAddress(args, by);
  void* slot = RefArg(args, at.next);
  if (slot == nullptr || !ExistsAt(f, at)) return false;
  switch (valueKind) {
    case 0:
      WriteRef(slot, IntAt(f, at));
      break;
    case 1: {
      const float value = FloatAt(f, at);
      std::memcpy(slot, &value, sizeof value);
      break;
    }
    default:
      StringAt(f, at, static_cast<IString*>(slot));
      break;
  }
  return true;
}

// The address form of each family, in function order.
constexpr By kAddressings[] = {By::kNode,   By::kIndex,     By::kPosition,
                               By::kIntKey, By::kStringKey, By::kRow};

uintptr_t Call(IEXFile& f, uint32_t number, const HLLArgumentBlock* args) {
  if (number == 0) {
    f.Reload();
    return BoolResult(true);
  }
  if (number == 1) return IntResult(f.Handle(StringArg(args, 0)));
  if (number <= 6) return IntResult(HandleOf(f, ReadAddress(args, kAddressings[number - 1])));
  if (number == 7) return IntResult(f.Row(IntArg(args, 0)));
  if (number == 8) return IntResult(f.Col(IntArg(args, 0)));
  if (number <= 14) return IntResult(TypeOf(f, ReadAddress(args, kAddressings[number - 9])));
  if (number <= 20) return BoolResult(ExistsAt(f, ReadAddress(args, kAddressings[number - 15])));
  if (number <= 29) {  // Int .. A2String: node, index, position; int, float, string each
    const uint32_t i = number - 21;
    return BoolResult(GetValue(f, args, kAddressings[i / 3], static_cast<int>(i % 3)));
  }
  if (number == 30) return IntResult(f.GetRowAtIntKey(IntArg(args, 0), IntArg(args, 1)));
  if (number == 31) return IntResult(f.GetRowAtStringKey(IntArg(args, 0), StringArg(args, 1)));
  if (number <= 40) {  // IA2Int .. RA2String: integer key, string key, row and name
    const uint32_t i = number - 32;
    return BoolResult(GetValue(f, args, kAddressings[3 + i / 3], static_cast<int>(i % 3)));
  }
  if (number == 41) return IntResult(f.GetNodeNameCount(StringArg(args, 0)));
  if (number == 42) return IntResult(f.GetEXNameCount(StringArg(args, 0)));
  auto* out = static_cast<IString*>(RefArg(args, 2));
  if (number == 43) return BoolResult(f.GetNodeName(StringArg(args, 0), IntArg(args, 1), out));
  return BoolResult(f.GetEXName(StringArg(args, 0), IntArg(args, 1), out));
}

// Without the definition object: the failure value of each function.
uintptr_t FailureOf(uint32_t number) {
  if (number == 0) return BoolResult(true);
  if (number == 30 || number == 31) return IntResult(-1);
  return 0;
}

}  // namespace

std::span<const char* const> MainEXFileFunctionNames() {
  return kFunctionNames;
}

int32_t ResolveMainEXFileFunction(std::string_view name) {
  for (size_t i = 0; i < std::size(kFunctionNames); ++i)
    if (name == kFunctionNames[i]) return static_cast<int32_t>(i);
  return -1;
}

bool DispatchMainEXFile(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  CMainEXFile* file = GetMainEXFile();
  *result = file != nullptr ? Call(*file, number, args) : FailureOf(number);
  return true;
}

}  // namespace mainex
