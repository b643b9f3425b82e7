#include "libs/common_system_data.h"

#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <span>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "libs/end_store.h"
#include "libs/message_texts.h"
#include "libs/save_backup.h"
#include "platform/files/path_resolver.h"
#include "vm/exec/vm_interfaces.h"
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

// Never destroyed: the end's deadline may take it while the exit runs destructors.
libs::StoreLock& Lock() {
  static auto* lock = new libs::StoreLock;
  return *lock;
}

// The property list in pieces: `fields` holds all of it but the string values, each of
// which stays in its property and comes after the first `at` bytes of the fields. The
// end saves the data: a value of many megabytes is packed where it lies, never copied.
struct ListPieces {
  fileimage::CFileImageMaker fields;
  struct Value {
    size_t at = 0;
    std::span<const uint8_t> bytes;
  };
  std::vector<Value> values;

  // Fields and values in list order.
  std::vector<std::span<const uint8_t>> InOrder() const {
    std::vector<std::span<const uint8_t>> pieces;
    const std::span<const uint8_t> all(fields.bytes);
    size_t from = 0;
    for (const Value& value : values) {
      pieces.push_back(all.subspan(from, value.at - from));
      pieces.push_back(value.bytes);
      from = value.at;
    }
    pieces.push_back(all.subspan(from));
    return pieces;
  }
};

bool BuildList(const CCommonSystemData& data, ListPieces& list) {
  fileimage::CFileImageMaker& fields = list.fields;
  fields.WriteInt32(static_cast<int32_t>(data.properties.size()));
  for (const auto& [name, property] : data.properties) {
    fields.WriteCString(name);
    fields.WriteInt32(property.type);
    switch (property.type) {
      case kInt:
        fields.WriteInt32(property.intValue);
        break;
      case kFloat:
        fields.WriteFloat(property.floatValue);
        break;
      case kString: {
        const std::string& value = property.stringValue;
        list.values.push_back(
            {fields.bytes.size(), {reinterpret_cast<const uint8_t*>(value.data()), value.size()}});
        fields.WriteByte(0);
        break;
      }
      case kBool:
        fields.WriteInt32(property.boolValue != 0 ? 1 : 0);
        break;
      default:
        return false;
    }
  }
  return !fields.failed;
}

// Records between two asks of a load's `stop`: a list of millions takes seconds.
constexpr int32_t kRecordsPerAsk = 4096;

// What a load came to.
enum class Load { kDone, kFailed, kGivenUp };

Load Failed(std::string_view reason) {
  common::Refuse(reason);
  return Load::kFailed;
}

// The property list into `properties` (empty before); records read before a bad one
// stay there.
Load ParseList(std::span<const uint8_t> bytes, std::map<std::string, CProperty>& properties,
               const std::function<bool()>& stop) {
  if (bytes.empty()) return Load::kDone;
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return Failed("CSD: property count cut short");
  for (int32_t i = 0; i < count; ++i) {  // a negative count reads nothing
    if (i % kRecordsPerAsk == kRecordsPerAsk - 1 && stop()) return Load::kGivenUp;
    std::string name;
    CProperty property;
    if (!cursor.ReadCString(name) || !cursor.ReadInt32(property.type))
      return Failed("CSD: property cut short");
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
        return Failed("CSD: property type outside 1 to 4");
    }
    if (!read) return Failed("CSD: property value cut short");
    properties[name] = std::move(property);
  }
  return Load::kDone;
}

// The file's property list into `properties` (empty before); `parsed` tells whether
// the list was reached, when what was parsed replaces the data's properties (all of
// them, or those before the damage). The read message for an unreadable or empty
// file, none for a damaged one nor for a load given up.
Load LoadFile(const std::string& fileName, std::map<std::string, CProperty>& properties,
              bool& parsed, const std::function<bool()>& givesUp) {
  parsed = false;
  bool stopped = false;
  const auto stop = [&stopped, &givesUp] { return stopped = stopped || (givesUp && givesUp()); };
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(fileName, bytes, stop) || bytes.empty()) {
    if (stopped) return Load::kGivenUp;
    common::ShowMessageBox(kSaveFileReadFailed, common::ShownPath(fileName).c_str());
    return Load::kFailed;
  }
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  std::string tag;
  int32_t version = -1;
  if (!cursor.ReadCString(tag) || tag != kTag) return Failed("CSD: not a CSD file");
  if (!cursor.ReadInt32(version) || version != kVersion) return Failed("CSD: version is not 0");
  std::vector<uint8_t> list;
  if (!selk::ReadPackedBlock(cursor, list, stop)) return stopped ? Load::kGivenUp : Load::kFailed;
  // An empty block keeps the properties as they are.
  if (list.empty()) return Load::kDone;
  const Load load = ParseList(list, properties, stop);
  parsed = load != Load::kGivenUp;
  return load;
}

// ---- the script's functions ----

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/common_system_data.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/common_system_data.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kCommonSystemDataFunctionCount);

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
  data.fileLoaded = false;
  data.keepFileAsIs = false;
  std::string host;
  // Resolve logs the refusal.
  if (!data.fileName.empty() && !platform::Paths().Resolve(data.fileName, host)) {
    data.fileName.clear();
    data.nameRefused = true;
  }
}

// Without an instance nothing is kept and every function answers false.
template <typename Call>
bool OnData(uintptr_t* result, Call call) {
  CCommonSystemData* data = Instance().get();
  PutBool(result, data != nullptr && call(*data));
  return true;
}

// Answers nothing unless there is no instance.
bool SetFullPathSaveFileName(const HLLArgumentBlock& args, uintptr_t* result) {
  CCommonSystemData* data = Instance().get();
  if (data == nullptr) {
    PutBool(result, false);
    return true;
  }
  SetFileName(*data, TextArg(args, 0));
  return true;
}
bool LoadAtStartup(const HLLArgumentBlock&, uintptr_t* result) {
  return OnData(result, [](CCommonSystemData&) {
    return LoadCommonSystemData([] { return trov3vm::StopScriptCallIfEnding(); });
  });
}
bool SetDataInt(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    CProperty* p = ForSet(data, TextArg(args, 0), kInt);
    if (p != nullptr) p->intValue = IntArg(args, 1);
    return p != nullptr;
  });
}
bool SetDataFloat(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    CProperty* p = ForSet(data, TextArg(args, 0), kFloat);
    if (p != nullptr) p->floatValue = FloatArg(args, 1);
    return p != nullptr;
  });
}
bool SetDataString(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    CProperty* p = ForSet(data, TextArg(args, 0), kString);
    if (p != nullptr) p->stringValue = TextArg(args, 1);
    return p != nullptr;
  });
}
bool SetDataBool(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    CProperty* p = ForSet(data, TextArg(args, 0), kBool);
    if (p != nullptr) p->boolValue = BoolArg(args, 1) ? 1 : 0;
    return p != nullptr;
  });
}
// The ref int, float and bool slots take the value's 32 bits.
bool GetDataInt(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    const CProperty* p = ForGet(data, TextArg(args, 0), kInt);
    if (p != nullptr) WriteRef(args, 1, p->intValue);
    return p != nullptr;
  });
}
bool GetDataFloat(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    const CProperty* p = ForGet(data, TextArg(args, 0), kFloat);
    if (p != nullptr) WriteRef(args, 1, std::bit_cast<int32_t>(p->floatValue));
    return p != nullptr;
  });
}
bool GetDataString(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    const CProperty* p = ForGet(data, TextArg(args, 0), kString);
    if (p == nullptr) return false;
    if (IString* target = StringArg(args, 1)) target->Set(p->stringValue.c_str());
    return true;
  });
}
bool GetDataBool(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnData(result, [&](CCommonSystemData& data) {
    const CProperty* p = ForGet(data, TextArg(args, 0), kBool);
    if (p != nullptr) WriteRef(args, 1, p->boolValue);
    return p != nullptr;
  });
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/common_system_data.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreateCommonSystemData() {
  const std::lock_guard<libs::StoreLock> hold(Lock());
  Instance() = std::make_unique<CCommonSystemData>();
  libs::SaveAtEndDeadline("the game's common data", Lock(), &SaveCommonSystemData);
  return true;
}

void DestroyCommonSystemData() {
  const std::lock_guard<libs::StoreLock> hold(Lock());
  Instance().reset();
}

CCommonSystemData* GetCommonSystemData() {
  return Instance().get();
}

bool SaveCommonSystemData() {
  const std::lock_guard<libs::StoreLock> hold(Lock());
  CCommonSystemData* data = Instance().get();
  if (data == nullptr || data->fileName.empty() || data->keepFileAsIs) return true;
  ListPieces list;
  if (!BuildList(*data, list)) return false;
  fileimage::CFileImageMaker image;
  image.WriteCString(kTag);
  image.WriteInt32(kVersion);
  if (!selk::AppendPackedBlock(image, list.InOrder(), 9)) return false;
  if (image.failed || (data->backupBeforeSave && !libs::KeepAsBackup(data->fileName)) ||
      !common::WriteWholeFile(image.bytes, data->fileName)) {
    common::ShowMessageBox(kSaveFileWriteFailed, common::ShownPath(data->fileName).c_str());
    return false;
  }
  data->backupBeforeSave = false;
  return true;
}

bool LoadCommonSystemData(const std::function<bool()>& stop) {
  CCommonSystemData* data = Instance().get();
  if (data == nullptr) return true;
  if (data->nameRefused) return false;
  if (data->fileName.empty() || !common::FileExists(data->fileName)) {
    data->fileLoaded = true;
    return true;
  }
  // Parsed aside and taken only once the load has come to its end: a load given up
  // for the game's end changes nothing.
  std::map<std::string, CProperty> properties;
  bool parsed = false;
  const Load load = LoadFile(data->fileName, properties, parsed, stop);
  if (load == Load::kGivenUp) {
    // Nothing of the file was ever held: the end's save must not put the data of
    // before the load in its place.
    if (!data->fileLoaded) data->keepFileAsIs = true;
    return false;
  }
  if (parsed) data->properties = std::move(properties);
  data->fileLoaded = true;
  data->keepFileAsIs = false;
  data->backupBeforeSave = load != Load::kDone;
  return load == Load::kDone;
}

std::span<const char* const> CommonSystemDataFunctionNames() {
  return kFunctionNames;
}

bool DispatchCommonSystemData(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word keeps nothing.
  if (args == nullptr || result == nullptr) return number < kCommonSystemDataFunctionCount;
  const std::lock_guard<libs::StoreLock> hold(Lock());
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace commonsystemdata
