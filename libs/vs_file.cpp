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
#include "libs/builtin_libraries.h"
#include "platform/path_resolver.h"
#include "vm/program/hll_arguments.h"

namespace vsfile {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "OpenForWrite", "OpenForRead", "Close",   "WriteByte", "WriteInt",   "WriteFloat",
    "WriteString",  "ReadByte",    "ReadInt", "ReadFloat", "ReadString",
};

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
  if (!common::ReadWholeFile(path, state.contents)) return false;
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
void WriteSlot(const HLLArgumentBlock* args, int at, const void* value) {
  if (void* slot = reinterpret_cast<void*>(args->words[at])) std::memcpy(slot, value, 4);
}

bool Call(VSFileState& state, uint32_t number, const HLLArgumentBlock* args) {
  fileimage::CFileImageMaker& image = state.image;
  common::FileImageCursor& cursor = state.cursor;
  switch (number) {
    case 0:  // OpenForWrite(string path)
      return OpenForWrite(state, TextArg(args, 0));
    case 1:  // OpenForRead(string path)
      return OpenForRead(state, TextArg(args, 0));
    case 2:  // Close()
      return Close(state);
    case 3:  // WriteByte(int value): the low 8 bits
      if (!state.writing) return false;
      image.WriteByte(kByteTag);
      image.WriteByte(static_cast<uint8_t>(IntArg(args, 0)));
      return !image.failed;
    case 4:  // WriteInt(int value)
      if (!state.writing) return false;
      image.WriteByte(kIntTag);
      image.WriteInt32(IntArg(args, 0));
      return !image.failed;
    case 5:  // WriteFloat(float value): the word holds the float's bits
      if (!state.writing) return false;
      image.WriteByte(kFloatTag);
      image.WriteInt32(IntArg(args, 0));
      return !image.failed;
    case 6:  // WriteString(string value)
      if (!state.writing) return false;
      image.WriteByte(kStringTag);
      image.WriteCString(TextArg(args, 0));
      return !image.failed;
    case 7: {  // ReadByte(ref int value)
      uint8_t value = 0;
      if (!TakeTag(state, kByteTag) || !cursor.ReadByte(value)) return false;
      const int32_t widened = value;
      WriteSlot(args, 0, &widened);
      return true;
    }
    case 8:    // ReadInt(ref int value)
    case 9: {  // ReadFloat(ref float value): the same four bytes, another tag
      int32_t value = 0;
      if (!TakeTag(state, number == 8 ? kIntTag : kFloatTag) || !cursor.ReadInt32(value))
        return false;
      WriteSlot(args, 0, &value);
      return true;
    }
    default: {  // 10: ReadString(ref string value)
      std::string value;
      if (!TakeTag(state, kStringTag) || !cursor.ReadCString(value)) return false;
      if (auto* text = reinterpret_cast<IString*>(args->words[0])) text->Set(value.c_str());
      return true;
    }
  }
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  *result = g_state != nullptr && Call(*g_state, number, args) ? 1 : 0;
  return true;
}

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

bool RegisterVSFileLibrary() {
  return libs::RegisterBuiltinLibrary("VSFile", kFunctionNames, &Dispatch);
}

}  // namespace vsfile
