#include "formats/definition/main_ex_file_library.h"

#include <cstring>
#include <iterator>
#include <type_traits>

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

// One question asked in each of the six address forms: the slots of one family,
// so a family's dispatch is written once for all of them.
template <typename R, typename... Out>
struct Family {
  R (IEXFile::*node)(int32_t, Out...);
  R (IEXFile::*index)(int32_t, int32_t, Out...);
  R (IEXFile::*position)(int32_t, int32_t, int32_t, Out...);
  R (IEXFile::*intKey)(int32_t, int32_t, IString*, Out...);
  R (IEXFile::*stringKey)(int32_t, IString*, IString*, Out...);
  R (IEXFile::*row)(int32_t, int32_t, IString*, Out...);
};

template <typename R, typename... Out>
R Ask(IEXFile& f, const Address& at, const Family<R, Out...>& q, std::type_identity_t<Out>... out) {
  switch (at.by) {
    case By::kNode:
      return (f.*q.node)(at.h, out...);
    case By::kIndex:
      return (f.*q.index)(at.h, at.a, out...);
    case By::kPosition:
      return (f.*q.position)(at.h, at.a, at.b, out...);
    case By::kIntKey:
      return (f.*q.intKey)(at.h, at.a, at.column, out...);
    case By::kStringKey:
      return (f.*q.stringKey)(at.h, at.key, at.column, out...);
    case By::kRow:
      return (f.*q.row)(at.h, at.a, at.column, out...);
  }
  return R();
}

// No node slot: a node's handle is the handle itself (HandleOf answers it).
constexpr Family<int32_t> kHandles{nullptr,
                                   &IEXFile::AHandle,
                                   &IEXFile::A2Handle,
                                   &IEXFile::IA2Handle,
                                   &IEXFile::SA2Handle,
                                   &IEXFile::RA2Handle};
constexpr Family<int32_t> kTypes{&IEXFile::Type,    &IEXFile::AType,   &IEXFile::A2Type,
                                 &IEXFile::IA2Type, &IEXFile::SA2Type, &IEXFile::RA2Type};
constexpr Family<bool> kExists{&IEXFile::Exists,    &IEXFile::AExists,   &IEXFile::A2Exists,
                               &IEXFile::IA2Exists, &IEXFile::SA2Exists, &IEXFile::RA2Exists};
constexpr Family<int32_t> kInts{&IEXFile::Int,    &IEXFile::AInt,   &IEXFile::A2Int,
                                &IEXFile::IA2Int, &IEXFile::SA2Int, &IEXFile::RA2Int};
constexpr Family<float> kFloats{&IEXFile::Float,    &IEXFile::AFloat,   &IEXFile::A2Float,
                                &IEXFile::IA2Float, &IEXFile::SA2Float, &IEXFile::RA2Float};
constexpr Family<void, IString*> kStrings{&IEXFile::String,    &IEXFile::AString,
                                          &IEXFile::A2String,  &IEXFile::IA2String,
                                          &IEXFile::SA2String, &IEXFile::RA2String};

int32_t HandleOf(IEXFile& f, const Address& at) {
  return at.by == By::kNode ? at.h : Ask(f, at, kHandles);
}

// The typed getters: false (the variable untouched) unless the value exists; then
// the variable takes the getter's answer, which for a value of another kind is 0
// (int, float) or nothing (string).
bool GetValue(IEXFile& f, const HLLArgumentBlock* args, By by, int valueKind) {
  const Address at = ReadAddress(args, by);
  void* slot = RefArg(args, at.next);
  if (slot == nullptr || !Ask(f, at, kExists)) return false;
  switch (valueKind) {
    case 0:
      WriteRef(slot, Ask(f, at, kInts));
      break;
    case 1: {
      const float value = Ask(f, at, kFloats);
      std::memcpy(slot, &value, sizeof value);
      break;
    }
    default:
      Ask(f, at, kStrings, static_cast<IString*>(slot));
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
  if (number <= 14) return IntResult(Ask(f, ReadAddress(args, kAddressings[number - 9]), kTypes));
  if (number <= 20)
    return BoolResult(Ask(f, ReadAddress(args, kAddressings[number - 15]), kExists));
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
