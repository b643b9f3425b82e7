#include "libs/vs_file.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "common/string_wrapper.h"
#include "platform/files/path_resolver.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace vsfile {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/vs_file.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/vs_file.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kVSFileFunctionCount);

constexpr char kTag[] = "VSF";  // written with its NUL: four bytes
constexpr int32_t kVersion = 0;

// The tag byte before each value.
enum ValueTag : uint8_t { kByteTag = 0, kIntTag = 1, kFloatTag = 2, kStringTag = 3 };

struct VSFileState {
  fileimage::CFileImageMaker image;  // filled while writing
  std::vector<uint8_t> contents;     // the whole file while reading
  common::FileImageCursor cursor;    // over `contents`
  bool writing = false;
  bool reading = false;
  std::string fileName;  // as the script gave it: relative to the game folder
};

std::unique_ptr<VSFileState> g_state;

// Writes a file open for writing; on a failed write nothing changes, so a later
// Close tries again.
bool Close(VSFileState& state) {
  if (state.writing &&
      (state.image.failed || !common::WriteWholeFile(state.image.bytes, state.fileName)))
    return false;
  state.writing = false;
  state.reading = false;
  state.image = {};
  state.contents.clear();
  state.contents.shrink_to_fit();
  state.cursor = {};
  return true;
}

bool OpenForWrite(VSFileState& state, const std::string& path) {
  if (!Close(state)) return false;
  // A name outside the allowed folders is refused now (the resolver logs it), not
  // at Close, where it would keep the state writing and every later open failing.
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return false;
  state.image.WriteBytes(kTag, sizeof kTag);
  state.image.WriteInt32(kVersion);
  state.fileName = path;
  state.writing = true;
  return true;
}

bool OpenForRead(VSFileState& state, const std::string& path) {
  if (!Close(state)) return false;
  // A file of gigabytes gives up for the game's end, as a file that cannot be read.
  if (!common::ReadWholeFile(path, state.contents,
                             [] { return trov3vm::StopScriptCallIfEnding(); }))
    return false;
  state.fileName = path;
  if (state.contents.empty()) return true;  // open, but every read answers false
  common::FileImageCursor cursor = common::FileImageCursor::Over(state.contents);
  std::string tag;
  int32_t version = 0;
  if (!cursor.ReadFixedString(4, tag) || tag != kTag || !cursor.ReadInt32(version) ||
      version != kVersion) {
    state.contents.clear();
    return false;
  }
  state.cursor = cursor;
  state.reading = true;
  return true;
}

// The tag of the next value, which is consumed whether or not it is `expected`.
bool TakeTag(VSFileState& state, ValueTag expected) {
  uint8_t tag = 0;
  return state.reading && state.cursor.ReadByte(tag) && tag == expected;
}

// A ref int or ref float arrives as the address of the script's 32-bit slot.
void WriteSlot(const HLLArgumentBlock& args, int at, const void* value) {
  if (void* slot = RefArg(args, at)) std::memcpy(slot, value, 4);
}

// Every function answers whether it succeeded; without a state it fails.
template <typename Call>
bool Answer(uintptr_t* result, Call call) {
  PutBool(result, g_state != nullptr && call(*g_state));
  return true;
}

bool OpenWrite(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) { return OpenForWrite(state, TextArg(args, 0)); });
}
bool OpenRead(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) { return OpenForRead(state, TextArg(args, 0)); });
}
bool CloseFile(const HLLArgumentBlock&, uintptr_t* result) {
  return Answer(result, [](VSFileState& state) { return Close(state); });
}
// The low 8 bits.
bool WriteByte(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    if (!state.writing) return false;
    state.image.WriteByte(kByteTag);
    state.image.WriteByte(static_cast<uint8_t>(IntArg(args, 0)));
    return !state.image.failed;
  });
}
bool WriteInt(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    if (!state.writing) return false;
    state.image.WriteByte(kIntTag);
    state.image.WriteInt32(IntArg(args, 0));
    return !state.image.failed;
  });
}
// The word holds the float's bits.
bool WriteFloat(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    if (!state.writing) return false;
    state.image.WriteByte(kFloatTag);
    state.image.WriteInt32(IntArg(args, 0));
    return !state.image.failed;
  });
}
bool WriteString(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    if (!state.writing) return false;
    state.image.WriteByte(kStringTag);
    state.image.WriteCString(TextArg(args, 0));
    return !state.image.failed;
  });
}
bool ReadByte(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    uint8_t value = 0;
    if (!TakeTag(state, kByteTag) || !state.cursor.ReadByte(value)) return false;
    const int32_t widened = value;
    WriteSlot(args, 0, &widened);
    return true;
  });
}
// ReadInt and ReadFloat take the same four bytes behind another tag.
bool ReadWord(const HLLArgumentBlock& args, ValueTag tag, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    int32_t value = 0;
    if (!TakeTag(state, tag) || !state.cursor.ReadInt32(value)) return false;
    WriteSlot(args, 0, &value);
    return true;
  });
}
bool ReadInt(const HLLArgumentBlock& args, uintptr_t* result) {
  return ReadWord(args, kIntTag, result);
}
bool ReadFloat(const HLLArgumentBlock& args, uintptr_t* result) {
  return ReadWord(args, kFloatTag, result);
}
bool ReadString(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, [&](VSFileState& state) {
    std::string value;
    if (!TakeTag(state, kStringTag) || !state.cursor.ReadCString(value)) return false;
    if (IString* text = StringArg(args, 0)) text->Set(value.c_str());
    return true;
  });
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/vs_file.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreateVSFile() {
  DestroyVSFile();
  g_state = std::make_unique<VSFileState>();
  return true;
}

void DestroyVSFile() {
  if (g_state != nullptr) Close(*g_state);
  g_state.reset();
}

std::span<const char* const> VSFileFunctionNames() {
  return kFunctionNames;
}

bool DispatchVSFile(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word touches no file.
  if (args == nullptr || result == nullptr) return number < kVSFileFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace vsfile
