#include "libs/common_system_data.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_wrapper.h"
#include "libs/builtin_libraries.h"
#include "libs/message_texts.h"
#include "libs/save_backup.h"
#include "platform/path_resolver.h"
#include "vm/program/hll_arguments.h"

namespace commonsystemdata {
namespace {

using namespace trov3vm::hll;

using namespace messages::libs;
using trov3vm::HLLArgumentBlock;

constexpr char kTag[] = "CSD";
constexpr int32_t kVersion = 0;
enum : int32_t { kInt = 1, kFloat = 2, kString = 3, kBool = 4 };

std::unique_ptr<CCommonSystemData>& Instance() {
  static std::unique_ptr<CCommonSystemData> instance;
  return instance;
}

bool BuildList(const CCommonSystemData& data, fileimage::CFileImageMaker& list) {
  list.WriteInt32(static_cast<int32_t>(data.properties.size()));
  for (const auto& [name, property] : data.properties) {
    list.WriteCString(name);
    list.WriteInt32(property.type);
    switch (property.type) {
      case kInt:
        list.WriteInt32(property.intValue);
        break;
      case kFloat:
        list.WriteFloat(property.floatValue);
        break;
      case kString:
        list.WriteCString(property.stringValue);
        break;
      case kBool:
        list.WriteInt32(property.boolValue != 0 ? 1 : 0);
        break;
      default:
        return false;
    }
  }
  return !list.failed;
}

// The property list; records read before a bad one stay in the map.
bool ParseList(std::span<const uint8_t> bytes, CCommonSystemData& data) {
  data.properties.clear();
  if (bytes.empty()) return true;
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return common::Refuse("CSD: property count cut short");
  for (int32_t i = 0; i < count; ++i) {  // a negative count reads nothing
    std::string name;
    CProperty property;
    if (!cursor.ReadCString(name) || !cursor.ReadInt32(property.type))
      return common::Refuse("CSD: property cut short");
    bool read = false;
    switch (property.type) {
      case kInt:
        read = cursor.ReadInt32(property.intValue);
        break;
      case kFloat:
        read = cursor.ReadFloat(property.floatValue);
        break;
      case kString:
        read = cursor.ReadCString(property.stringValue);
        break;
      case kBool: {
        int32_t value = 0;
        read = cursor.ReadInt32(value);
        property.boolValue = value != 0 ? 1 : 0;
        break;
      }
      default:
        return common::Refuse("CSD: property type outside 1 to 4");
    }
    if (!read) return common::Refuse("CSD: property value cut short");
    data.properties[name] = property;
  }
  return true;
}

bool LoadFile(CCommonSystemData& data) {
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(data.fileName, bytes) || bytes.empty()) {
    common::ShowMessageBox(kSaveFileReadFailed, data.fileName.c_str());
    return false;
  }
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  std::string tag;
  int32_t version = -1;
  if (!cursor.ReadCString(tag) || tag != kTag) return common::Refuse("CSD: not a CSD file");
  if (!cursor.ReadInt32(version) || version != kVersion)
    return common::Refuse("CSD: version is not 0");
  std::vector<uint8_t> list;
  if (!selk::ReadPackedBlock(cursor, list)) return false;
  if (list.empty()) return true;
  return ParseList(list, data);
}

// ---- the script's functions ----

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "SetFullPathSaveFileName", "LoadAtStartup", "SetDataInt", "SetDataFloat",
    "SetDataString",           "SetDataBool",   "GetDataInt", "GetDataFloat",
    "GetDataString",           "GetDataBool",
};

// A ref int, float or bool is the address of the script's 32-bit slot.
void WriteSlot(const HLLArgumentBlock* args, int at, int32_t value) {
  if (void* slot = reinterpret_cast<void*>(args->words[at]))
    std::memcpy(slot, &value, sizeof value);
}

// The property to set under `name`: null when the name holds another type.
CProperty* ForSet(CCommonSystemData& data, const char* name, int32_t type) {
  CProperty& property = data.properties[name];
  if (property.type == 0) property.type = type;
  return property.type == type ? &property : nullptr;
}

const CProperty* ForGet(const CCommonSystemData& data, const char* name, int32_t type) {
  const auto found = data.properties.find(name);
  return found != data.properties.end() && found->second.type == type ? &found->second : nullptr;
}

void SetFileName(CCommonSystemData& data, const char* path) {
  data.fileName = path;
  data.nameRefused = false;
  data.backupBeforeSave = false;
  std::string host;
  // Resolve logs the refusal.
  if (!data.fileName.empty() && !platform::Paths().Resolve(data.fileName, host)) {
    data.fileName.clear();
    data.nameRefused = true;
  }
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  CCommonSystemData* data = Instance().get();
  if (data == nullptr) {  // no instance: nothing is kept, every answer is false
    *result = 0;
    return true;
  }
  const char* name = number >= 2 ? TextArg(args, 0) : "";
  bool ok = false;
  switch (number) {
    case 0:  // SetFullPathSaveFileName(string path)
      SetFileName(*data, TextArg(args, 0));
      return true;
    case 1:  // LoadAtStartup() -> bool
      ok = LoadCommonSystemData();
      break;
    case 2:  // SetDataInt(string name, int value) -> bool
      if (CProperty* p = ForSet(*data, name, kInt)) p->intValue = IntArg(args, 1), ok = true;
      break;
    case 3:  // SetDataFloat(string name, float value) -> bool
      if (CProperty* p = ForSet(*data, name, kFloat))
        p->floatValue = std::bit_cast<float>(static_cast<uint32_t>(args->words[1])), ok = true;
      break;
    case 4:  // SetDataString(string name, string value) -> bool
      if (CProperty* p = ForSet(*data, name, kString)) p->stringValue = TextArg(args, 1), ok = true;
      break;
    case 5:  // SetDataBool(string name, bool value) -> bool
      if (CProperty* p = ForSet(*data, name, kBool))
        p->boolValue = IntArg(args, 1) != 0 ? 1 : 0, ok = true;
      break;
    case 6:  // GetDataInt(string name, ref int value) -> bool
      if (const CProperty* p = ForGet(*data, name, kInt))
        WriteSlot(args, 1, p->intValue), ok = true;
      break;
    case 7:  // GetDataFloat(string name, ref float value) -> bool
      if (const CProperty* p = ForGet(*data, name, kFloat))
        WriteSlot(args, 1, std::bit_cast<int32_t>(p->floatValue)), ok = true;
      break;
    case 8:  // GetDataString(string name, ref string value) -> bool
      if (const CProperty* p = ForGet(*data, name, kString)) {
        if (auto* target = reinterpret_cast<IString*>(args->words[1]))
          target->Set(p->stringValue.c_str());
        ok = true;
      }
      break;
    case 9:  // GetDataBool(string name, ref bool value) -> bool
      if (const CProperty* p = ForGet(*data, name, kBool))
        WriteSlot(args, 1, p->boolValue), ok = true;
      break;
  }
  *result = ok ? 1 : 0;
  return true;
}

}  // namespace

bool CreateCommonSystemData() {
  Instance() = std::make_unique<CCommonSystemData>();
  return true;
}

void DestroyCommonSystemData() {
  Instance().reset();
}

CCommonSystemData* GetCommonSystemData() {
  return Instance().get();
}

bool SaveCommonSystemData() {
  CCommonSystemData* data = Instance().get();
  if (data == nullptr || data->fileName.empty()) return true;
  fileimage::CFileImageMaker list;
  if (!BuildList(*data, list)) return false;
  fileimage::CFileImageMaker image;
  image.WriteCString(kTag);
  image.WriteInt32(kVersion);
  if (!selk::AppendPackedBlock(image, list.bytes, 9)) return false;
  if (image.failed || (data->backupBeforeSave && !libs::KeepAsBackup(data->fileName)) ||
      !common::WriteWholeFile(image.bytes, data->fileName)) {
    common::ShowMessageBox(kSaveFileWriteFailed, data->fileName.c_str());
    return false;
  }
  data->backupBeforeSave = false;
  return true;
}

bool LoadCommonSystemData() {
  CCommonSystemData* data = Instance().get();
  if (data == nullptr) return true;
  if (data->nameRefused) return false;
  if (data->fileName.empty() || !common::FileExists(data->fileName)) return true;
  const bool loaded = LoadFile(*data);
  data->backupBeforeSave = !loaded;
  return loaded;
}

bool RegisterCommonSystemDataLibrary() {
  return libs::RegisterBuiltinLibrary("CommonSystemData", kFunctionNames, &Dispatch);
}

}  // namespace commonsystemdata
