#include "app/main_ex_file_library.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "formats/definition/main_ex_file.h"
#include "vm/program/hll_arguments.h"

namespace mainex {
namespace {

using trov3vm::HLLArgumentBlock;
using namespace trov3vm::hll;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "app/main_ex_file_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "app/main_ex_file_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kMainEXFileFunctionCount);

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

Address ReadAddress(const HLLArgumentBlock& args, By by) {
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
enum class ValueKind { kInt, kFloat, kString };

bool GetValue(IEXFile& f, const HLLArgumentBlock& args, By by, ValueKind kind) {
  const Address at = ReadAddress(args, by);
  void* slot = RefArg(args, at.next);
  if (slot == nullptr || !Ask(f, at, kExists)) return false;
  switch (kind) {
    case ValueKind::kInt:
      WriteRef(slot, Ask(f, at, kInts));
      break;
    case ValueKind::kFloat: {
      const float value = Ask(f, at, kFloats);
      std::memcpy(slot, &value, sizeof value);
      break;
    }
    case ValueKind::kString:
      Ask(f, at, kStrings, static_cast<IString*>(slot));
      break;
  }
  return true;
}

// Each function asks the definition object; without it, it answers `failure`.
template <typename Call>
bool Answer(uintptr_t* result, uintptr_t failure, Call call) {
  CMainEXFile* file = GetMainEXFile();
  PutWord(result, file != nullptr ? call(*file) : failure);
  return true;
}

// A question of one family in one address form.
using Question = uintptr_t (*)(IEXFile& f, const HLLArgumentBlock& args, By by);

bool AskBy(const HLLArgumentBlock& args, uintptr_t* result, Question question, By by) {
  return Answer(result, 0, [&](IEXFile& f) { return question(f, args, by); });
}

uintptr_t HandleBy(IEXFile& f, const HLLArgumentBlock& args, By by) {
  return IntResult(HandleOf(f, ReadAddress(args, by)));
}
uintptr_t TypeBy(IEXFile& f, const HLLArgumentBlock& args, By by) {
  return IntResult(Ask(f, ReadAddress(args, by), kTypes));
}
uintptr_t ExistsBy(IEXFile& f, const HLLArgumentBlock& args, By by) {
  return BoolResult(Ask(f, ReadAddress(args, by), kExists));
}
uintptr_t IntBy(IEXFile& f, const HLLArgumentBlock& args, By by) {
  return BoolResult(GetValue(f, args, by, ValueKind::kInt));
}
uintptr_t FloatBy(IEXFile& f, const HLLArgumentBlock& args, By by) {
  return BoolResult(GetValue(f, args, by, ValueKind::kFloat));
}
uintptr_t StringBy(IEXFile& f, const HLLArgumentBlock& args, By by) {
  return BoolResult(GetValue(f, args, by, ValueKind::kString));
}

// Without the definition object there is nothing to reload, and that succeeds.
bool ReloadDebugEXFile(const HLLArgumentBlock&, uintptr_t* result) {
  return Answer(result, BoolResult(true), [](IEXFile& f) {
    f.Reload();
    return BoolResult(true);
  });
}
bool Handle(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0, [&](IEXFile& f) { return IntResult(f.Handle(StringArg(args, 0))); });
}
bool AHandle(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, HandleBy, By::kIndex);
}
bool A2Handle(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, HandleBy, By::kPosition);
}
bool IA2Handle(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, HandleBy, By::kIntKey);
}
bool SA2Handle(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, HandleBy, By::kStringKey);
}
bool RA2Handle(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, HandleBy, By::kRow);
}
bool Row(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0, [&](IEXFile& f) { return IntResult(f.Row(IntArg(args, 0))); });
}
bool Col(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0, [&](IEXFile& f) { return IntResult(f.Col(IntArg(args, 0))); });
}
bool Type(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, TypeBy, By::kNode);
}
bool AType(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, TypeBy, By::kIndex);
}
bool A2Type(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, TypeBy, By::kPosition);
}
bool IA2Type(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, TypeBy, By::kIntKey);
}
bool SA2Type(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, TypeBy, By::kStringKey);
}
bool RA2Type(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, TypeBy, By::kRow);
}
bool Exists(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, ExistsBy, By::kNode);
}
bool AExists(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, ExistsBy, By::kIndex);
}
bool A2Exists(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, ExistsBy, By::kPosition);
}
bool IA2Exists(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, ExistsBy, By::kIntKey);
}
bool SA2Exists(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, ExistsBy, By::kStringKey);
}
bool RA2Exists(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, ExistsBy, By::kRow);
}
bool Int(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, IntBy, By::kNode);
}
bool Float(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, FloatBy, By::kNode);
}
bool String(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, StringBy, By::kNode);
}
bool AInt(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, IntBy, By::kIndex);
}
bool AFloat(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, FloatBy, By::kIndex);
}
bool AString(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, StringBy, By::kIndex);
}
bool A2Int(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, IntBy, By::kPosition);
}
bool A2Float(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, FloatBy, By::kPosition);
}
bool A2String(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, StringBy, By::kPosition);
}
// The row lookups answer -1, not 0, without the definition object.
bool GetRowAtIntKey(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, IntResult(-1), [&](IEXFile& f) {
    return IntResult(f.GetRowAtIntKey(IntArg(args, 0), IntArg(args, 1)));
  });
}
bool GetRowAtStringKey(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, IntResult(-1), [&](IEXFile& f) {
    return IntResult(f.GetRowAtStringKey(IntArg(args, 0), StringArg(args, 1)));
  });
}
bool IA2Int(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, IntBy, By::kIntKey);
}
bool IA2Float(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, FloatBy, By::kIntKey);
}
bool IA2String(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, StringBy, By::kIntKey);
}
bool SA2Int(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, IntBy, By::kStringKey);
}
bool SA2Float(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, FloatBy, By::kStringKey);
}
bool SA2String(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, StringBy, By::kStringKey);
}
bool RA2Int(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, IntBy, By::kRow);
}
bool RA2Float(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, FloatBy, By::kRow);
}
bool RA2String(const HLLArgumentBlock& args, uintptr_t* result) {
  return AskBy(args, result, StringBy, By::kRow);
}
bool GetNodeNameCount(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0,
                [&](IEXFile& f) { return IntResult(f.GetNodeNameCount(StringArg(args, 0))); });
}
bool GetEXNameCount(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0,
                [&](IEXFile& f) { return IntResult(f.GetEXNameCount(StringArg(args, 0))); });
}
bool GetNodeName(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0, [&](IEXFile& f) {
    auto* out = static_cast<IString*>(RefArg(args, 2));
    return BoolResult(f.GetNodeName(StringArg(args, 0), IntArg(args, 1), out));
  });
}
bool GetEXName(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, 0, [&](IEXFile& f) {
    auto* out = static_cast<IString*>(RefArg(args, 2));
    return BoolResult(f.GetEXName(StringArg(args, 0), IntArg(args, 1), out));
  });
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "app/main_ex_file_library.inc"
#undef ZORNA_HLL_FUNCTION
};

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
  // A call without its words or its result word asks nothing.
  if (args == nullptr || result == nullptr) return number < kMainEXFileFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace mainex
