#include "formats/definition/ex_file.h"

#include <optional>
#include <span>
#include <vector>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "formats/definition/extf_file.h"
#include "formats/message_texts.h"
#include "platform/end_signal.h"

namespace exfile {
namespace {

namespace text = messages::formats;

// The address of one cell family; nullopt when a text argument is null.
std::optional<CEXCellAddress> IntKeyAt(int32_t key, IString* column) {
  if (column == nullptr) return std::nullopt;
  return CEXCellAddress::ByIntKey(key, column->Get());
}
std::optional<CEXCellAddress> StringKeyAt(IString* key, IString* column) {
  if (key == nullptr || column == nullptr) return std::nullopt;
  return CEXCellAddress::ByStringKey(key->Get(), column->Get());
}
std::optional<CEXCellAddress> RowAt(int32_t row, IString* column) {
  if (column == nullptr) return std::nullopt;
  return CEXCellAddress::ByRow(row, column->Get());
}
const CEXCellAddress* Pointer(const std::optional<CEXCellAddress>& at) {
  return at ? &*at : nullptr;
}

void SetOut(IString* out, const std::string& value) {
  if (out != nullptr) out->Set(value.c_str());
}

}  // namespace

void CEXFile::StartLoad(std::string* source, const char* path) {
  store_.Clear();
  binaryFilePath_.clear();
  textFolderPath_.clear();
  textFilePath_.clear();
  if (source != nullptr) *source = path;
}

bool CEXFile::LoadBinaryFile(const char* path) {
  if (path == nullptr) {
    StartLoad(nullptr, nullptr);
    return false;
  }
  StartLoad(&binaryFilePath_, path);
  // The game's file is optional: nothing there (or a folder) loads nothing.
  if (!common::FileExists(path)) return true;
  std::vector<uint8_t> bytes;
  // Read at the start (or again by a debug reload), which gives up for the game's end:
  // a file of many megabytes takes seconds to read and parse.
  const auto stop = [] { return platform::Ending(); };
  if (!common::ReadWholeFile(path, bytes, stop)) {
    if (stop()) return false;
    common::ShowMessageBox(text::kExBinaryReadFailed, common::ShownPath(path).c_str());
    return false;
  }
  if (!ReadBinaryFile(bytes, store_, stop)) {
    if (stop()) return false;
    common::ShowMessageBox(text::kExBinaryParseFailed, common::ShownPath(path).c_str());
    return false;
  }
  return true;
}

bool CEXFile::LoadTextFolder(const char* folder) {
  return LoadText(&textFolderPath_, folder, &CEXStore::ParseTextFolder);
}

bool CEXFile::LoadTextFile(const char* path) {
  return LoadText(&textFilePath_, path, &CEXStore::ParseTextFile);
}

bool CEXFile::LoadText(std::string* source, const char* path,
                       bool (CEXStore::*parse)(std::string_view, std::string*,
                                               const std::function<bool()>&)) {
  if (path == nullptr) {
    StartLoad(nullptr, nullptr);
    return false;
  }
  StartLoad(source, path);
  std::string log;
  // Read at the start (debug mode), which gives up for the game's end: texts of many
  // megabytes take seconds to read, tokenise and parse.
  bool stopped = false;
  const std::function<bool()> stop = [&stopped] { return stopped = platform::Ending(); };
  if (!(store_.*parse)(path, &log, stop)) {
    if (stopped) return false;
    common::ShowMessageBox(text::kExTextParseFailed, common::ShownPath(path).c_str(), log.c_str());
    return false;
  }
  return true;
}

bool CEXFile::LoadTextMemory(const void* data, int32_t size) {
  StartLoad(nullptr, nullptr);
  // Null data or a negative size holds no text: the same as an empty one.
  const auto* begin = static_cast<const uint8_t*>(data);
  const size_t length = begin != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
  const std::vector<uint8_t> copy(begin, begin + length);
  std::string log;
  if (!store_.ParseTextMemory(copy, &log)) {
    common::ShowMessageBox(text::kExMemoryParseFailed, log.c_str());
    return false;
  }
  return true;
}

bool CEXFile::Reload() {
  // Copies: each load starts by clearing the recorded paths.
  if (!binaryFilePath_.empty()) return LoadBinaryFile(std::string(binaryFilePath_).c_str());
  if (!textFolderPath_.empty()) return LoadTextFolder(std::string(textFolderPath_).c_str());
  if (!textFilePath_.empty()) return LoadTextFile(std::string(textFilePath_).c_str());
  return true;
}

int32_t CEXFile::Handle(IString* name) {
  int32_t handle = 0;
  if (name == nullptr || !store_.GetHandle(name->Get(), &handle)) return 0;
  return handle;
}

int32_t CEXFile::AHandle(int32_t h, int32_t index) {
  return store_.ElementHandle(h, index);
}
int32_t CEXFile::A2Handle(int32_t h, int32_t row, int32_t column) {
  const CEXCellAddress at = CEXCellAddress::At(row, column);
  return CellHandle(h, &at);
}
int32_t CEXFile::IA2Handle(int32_t h, int32_t key, IString* column) {
  return CellHandle(h, Pointer(IntKeyAt(key, column)));
}
int32_t CEXFile::SA2Handle(int32_t h, IString* key, IString* column) {
  return CellHandle(h, Pointer(StringKeyAt(key, column)));
}
int32_t CEXFile::RA2Handle(int32_t h, int32_t row, IString* column) {
  return CellHandle(h, Pointer(RowAt(row, column)));
}

int32_t CEXFile::Row(int32_t h) {
  const CEXNode* node = store_.Node(h);
  if (node == nullptr || node->kind != EX_TABLE) return 0;
  return static_cast<int32_t>(node->rows.size());
}

int32_t CEXFile::Col(int32_t h) {
  const CEXNode* node = store_.Node(h);
  if (node == nullptr) return 0;
  if (node->kind == EX_ARRAY) return static_cast<int32_t>(node->elements.size());
  // The first row's cells, not the format's columns: the two may differ.
  if (node->kind == EX_TABLE && !node->rows.empty())
    return static_cast<int32_t>(node->rows.front().size());
  return 0;
}

int32_t CEXFile::Type(int32_t h) {
  return NodeKind(store_.Node(h));
}
int32_t CEXFile::AType(int32_t h, int32_t index) {
  return store_.ElementType(h, index);
}
int32_t CEXFile::A2Type(int32_t h, int32_t row, int32_t column) {
  const CEXCellAddress at = CEXCellAddress::At(row, column);
  return CellType(h, &at);
}
int32_t CEXFile::IA2Type(int32_t h, int32_t key, IString* column) {
  return CellType(h, Pointer(IntKeyAt(key, column)));
}
int32_t CEXFile::SA2Type(int32_t h, IString* key, IString* column) {
  return CellType(h, Pointer(StringKeyAt(key, column)));
}
int32_t CEXFile::RA2Type(int32_t h, int32_t row, IString* column) {
  return CellType(h, Pointer(RowAt(row, column)));
}

bool CEXFile::Exists(int32_t h) {
  return store_.Node(h) != nullptr;
}
bool CEXFile::AExists(int32_t h, int32_t index) {
  return store_.ElementExists(h, index);
}
bool CEXFile::A2Exists(int32_t h, int32_t row, int32_t column) {
  const CEXCellAddress at = CEXCellAddress::At(row, column);
  return CellExists(h, &at);
}
bool CEXFile::IA2Exists(int32_t h, int32_t key, IString* column) {
  return CellExists(h, Pointer(IntKeyAt(key, column)));
}
bool CEXFile::SA2Exists(int32_t h, IString* key, IString* column) {
  return CellExists(h, Pointer(StringKeyAt(key, column)));
}
bool CEXFile::RA2Exists(int32_t h, int32_t row, IString* column) {
  return CellExists(h, Pointer(RowAt(row, column)));
}

int32_t CEXFile::Int(int32_t h) {
  return NodeInt(store_.Node(h));
}
float CEXFile::Float(int32_t h) {
  return NodeFloat(store_.Node(h));
}
void CEXFile::String(int32_t h, IString* out) {
  std::string value;
  if (out != nullptr && NodeString(store_.Node(h), &value)) SetOut(out, value);
}

int32_t CEXFile::AInt(int32_t h, int32_t index) {
  return store_.ElementInt(h, index);
}
float CEXFile::AFloat(int32_t h, int32_t index) {
  return store_.ElementFloat(h, index);
}
void CEXFile::AString(int32_t h, int32_t index, IString* out) {
  std::string value;
  if (out != nullptr && store_.GetElementString(h, index, &value)) SetOut(out, value);
}

int32_t CEXFile::GetRowAtIntKey(int32_t h, int32_t key) {
  const CEXNode* node = store_.Node(h);
  if (node == nullptr || node->kind != EX_TABLE) return -1;
  return CEXStore::RowByIntKey(*node, key);
}
int32_t CEXFile::GetRowAtStringKey(int32_t h, IString* key) {
  const CEXNode* node = store_.Node(h);
  if (key == nullptr || node == nullptr || node->kind != EX_TABLE) return -1;
  return CEXStore::RowByStringKey(*node, key->Get());
}

int32_t CEXFile::A2Int(int32_t h, int32_t row, int32_t column) {
  const CEXCellAddress at = CEXCellAddress::At(row, column);
  return CellInt(h, &at);
}
float CEXFile::A2Float(int32_t h, int32_t row, int32_t column) {
  const CEXCellAddress at = CEXCellAddress::At(row, column);
  return CellFloat(h, &at);
}
void CEXFile::A2String(int32_t h, int32_t row, int32_t column, IString* out) {
  const CEXCellAddress at = CEXCellAddress::At(row, column);
  CellString(h, &at, out);
}
int32_t CEXFile::IA2Int(int32_t h, int32_t key, IString* column) {
  return CellInt(h, Pointer(IntKeyAt(key, column)));
}
float CEXFile::IA2Float(int32_t h, int32_t key, IString* column) {
  return CellFloat(h, Pointer(IntKeyAt(key, column)));
}
void CEXFile::IA2String(int32_t h, int32_t key, IString* column, IString* out) {
  CellString(h, Pointer(IntKeyAt(key, column)), out);
}
int32_t CEXFile::SA2Int(int32_t h, IString* key, IString* column) {
  return CellInt(h, Pointer(StringKeyAt(key, column)));
}
float CEXFile::SA2Float(int32_t h, IString* key, IString* column) {
  return CellFloat(h, Pointer(StringKeyAt(key, column)));
}
void CEXFile::SA2String(int32_t h, IString* key, IString* column, IString* out) {
  CellString(h, Pointer(StringKeyAt(key, column)), out);
}
int32_t CEXFile::RA2Int(int32_t h, int32_t row, IString* column) {
  return CellInt(h, Pointer(RowAt(row, column)));
}
float CEXFile::RA2Float(int32_t h, int32_t row, IString* column) {
  return CellFloat(h, Pointer(RowAt(row, column)));
}
void CEXFile::RA2String(int32_t h, int32_t row, IString* column, IString* out) {
  CellString(h, Pointer(RowAt(row, column)), out);
}

int32_t CEXFile::GetNodeNameCount(IString* path) {
  return NameCount(path, false);
}
int32_t CEXFile::GetEXNameCount(IString* path) {
  return NameCount(path, true);
}
bool CEXFile::GetNodeName(IString* path, int32_t index, IString* out) {
  return NameAt(path, index, false, out);
}
bool CEXFile::GetEXName(IString* path, int32_t index, IString* out) {
  return NameAt(path, index, true, out);
}

int32_t CEXFile::CellHandle(int32_t h, const CEXCellAddress* at) const {
  return at != nullptr ? store_.CellHandle(h, *at) : 0;
}
int32_t CEXFile::CellType(int32_t h, const CEXCellAddress* at) const {
  return at != nullptr ? store_.CellType(h, *at) : EX_NONE;
}
bool CEXFile::CellExists(int32_t h, const CEXCellAddress* at) const {
  return at != nullptr && store_.CellExists(h, *at);
}
int32_t CEXFile::CellInt(int32_t h, const CEXCellAddress* at) const {
  return at != nullptr ? store_.CellInt(h, *at) : 0;
}
float CEXFile::CellFloat(int32_t h, const CEXCellAddress* at) const {
  return at != nullptr ? store_.CellFloat(h, *at) : 0.0f;
}
void CEXFile::CellString(int32_t h, const CEXCellAddress* at, IString* out) const {
  std::string value;
  if (at != nullptr && out != nullptr && store_.CellString(h, *at, &value)) SetOut(out, value);
}

int32_t CEXFile::NameCount(IString* path, bool withValues) const {
  std::vector<std::string> names;
  if (path == nullptr || !store_.ListTreeChildren(path->Get(), withValues, &names)) return 0;
  return static_cast<int32_t>(names.size());
}

bool CEXFile::NameAt(IString* path, int32_t index, bool withValues, IString* out) const {
  std::vector<std::string> names;
  if (path == nullptr || out == nullptr ||
      !store_.ListTreeChildren(path->Get(), withValues, &names))
    return false;
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return false;
  out->Set(names[static_cast<size_t>(index)].c_str());
  return true;
}

}  // namespace exfile
