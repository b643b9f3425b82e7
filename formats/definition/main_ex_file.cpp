#include "formats/definition/main_ex_file.h"

#include <limits>
#include <new>

#include "common/messages.h"
#include "common/path.h"
#include "common/service_calls.h"
#include "formats/message_texts.h"

namespace mainex {
namespace {

CMainEXFile* g_mainEXFile = nullptr;

exfile::CEXFile* Replace(exfile::CEXFile*& place) {
  common::SafeRelease(place);
  place = new (std::nothrow) exfile::CEXFile();
  return place;
}

// The second file's answer unless it found nothing (0 or false), then the main file's.
template <class R, class... P, class... A>
R SecondFirst(exfile::CEXFile* second, exfile::CEXFile* main,
              R (exfile::CEXFile::*slot)(IString*, P...), IString* path, A... args) {
  if (second != nullptr) {
    const R found = (second->*slot)(path, args...);
    if (found) return found;
  }
  return main != nullptr ? (main->*slot)(path, args...) : R();
}

}  // namespace

CMainEXFile::~CMainEXFile() {
  common::SafeRelease(main_);
  common::SafeRelease(second_);
}

exfile::CEXFile* CMainEXFile::Route(int32_t& h) const {
  if (h >= kHandleOffset && second_ != nullptr) {
    h -= kHandleOffset;
    return second_;
  }
  return main_;
}

int32_t CMainEXFile::Offset(int32_t handle) {
  // 0 stays 0, so a script testing a handle against 0 is not misled.
  if (handle <= 0 || handle > std::numeric_limits<int32_t>::max() - kHandleOffset) return 0;
  return handle + kHandleOffset;
}

bool CMainEXFile::LoadBinaryFile(const char*) {
  return true;
}
bool CMainEXFile::LoadTextFolder(const char*) {
  return true;
}
bool CMainEXFile::LoadTextFile(const char*) {
  return true;
}
bool CMainEXFile::LoadTextMemory(const void*, int32_t) {
  return true;
}

bool CMainEXFile::Reload() {
  for (exfile::CEXFile* file : {main_, second_}) {
    if (file != nullptr && !file->Reload())
      common::ShowMessageBox(messages::formats::kExReloadFailed);
  }
  return true;
}

bool CMainEXFile::LoadFiles(bool loadSecond, const char* path, const char* folder) {
  if (path == nullptr || folder == nullptr) return false;
  // Only the file name loses its extension, and the folder keeps its full stops:
  // a game folder named with a "." still reads its own files.
  binaryFilePath_ = common::GetDirectoryPart(path) +
                    common::RemoveExtension(common::GetFileNamePart(path)) + ".ex";
  textFolderPath_ = folder;
  exfile::CEXFile* file = Replace(main_);
  if (file == nullptr || !file->LoadBinaryFile(binaryFilePath_.c_str())) return false;
  if (!loadSecond) return true;
  file = Replace(second_);
  return file != nullptr && file->LoadTextFolder(textFolderPath_.c_str());
}

void CMainEXFile::SetFiles(exfile::CEXFile* mainFile, exfile::CEXFile* secondFile) {
  common::ReplaceRef(main_, mainFile);
  common::ReplaceRef(second_, secondFile);
}

int32_t CMainEXFile::Handle(IString* name) {
  if (name == nullptr) return 0;
  if (second_ != nullptr) {
    const int32_t found = second_->Handle(name);
    if (found != 0) return Offset(found);
  }
  return main_ != nullptr ? main_->Handle(name) : 0;
}

template <class R, class... P, class... A>
R CMainEXFile::Ask(R failure, int32_t h, R (exfile::CEXFile::*slot)(int32_t, P...),
                   A... args) const {
  if (h == 0) return failure;
  exfile::CEXFile* file = Route(h);
  return file != nullptr ? (file->*slot)(h, args...) : failure;
}

template <class... P, class... A>
int32_t CMainEXFile::AskHandle(int32_t h, int32_t (exfile::CEXFile::*slot)(int32_t, P...),
                               A... args) const {
  if (h == 0) return 0;
  exfile::CEXFile* file = Route(h);
  if (file == nullptr) return 0;
  const int32_t found = (file->*slot)(h, args...);
  return file == second_ ? Offset(found) : found;
}

template <class... P, class... A>
bool CMainEXFile::AskExists(int32_t h, bool (exfile::CEXFile::*slot)(int32_t, P...),
                            A... args) const {
  if (h == 0) return false;
  if (h >= kHandleOffset && second_ != nullptr && (second_->*slot)(h - kHandleOffset, args...))
    return true;
  return main_ != nullptr && (main_->*slot)(h, args...);
}

template <class... P, class... A>
void CMainEXFile::AskText(int32_t h, void (exfile::CEXFile::*slot)(int32_t, P...),
                          A... args) const {
  if (h == 0) return;
  if (exfile::CEXFile* file = Route(h)) (file->*slot)(h, args...);
}

// A null text argument needs no check here: the inner files answer it with their
// failure value, which every route below keeps.
using exfile::CEXFile;

int32_t CMainEXFile::AHandle(int32_t h, int32_t index) {
  return AskHandle(h, &CEXFile::AHandle, index);
}
int32_t CMainEXFile::A2Handle(int32_t h, int32_t row, int32_t column) {
  return AskHandle(h, &CEXFile::A2Handle, row, column);
}
int32_t CMainEXFile::IA2Handle(int32_t h, int32_t key, IString* column) {
  return AskHandle(h, &CEXFile::IA2Handle, key, column);
}
int32_t CMainEXFile::SA2Handle(int32_t h, IString* key, IString* column) {
  return AskHandle(h, &CEXFile::SA2Handle, key, column);
}
int32_t CMainEXFile::RA2Handle(int32_t h, int32_t row, IString* column) {
  return AskHandle(h, &CEXFile::RA2Handle, row, column);
}

int32_t CMainEXFile::Row(int32_t h) {
  return Ask(0, h, &CEXFile::Row);
}
int32_t CMainEXFile::Col(int32_t h) {
  return Ask(0, h, &CEXFile::Col);
}
int32_t CMainEXFile::Type(int32_t h) {
  return Ask(0, h, &CEXFile::Type);
}
int32_t CMainEXFile::AType(int32_t h, int32_t index) {
  return Ask(0, h, &CEXFile::AType, index);
}
int32_t CMainEXFile::A2Type(int32_t h, int32_t row, int32_t column) {
  return Ask(0, h, &CEXFile::A2Type, row, column);
}
int32_t CMainEXFile::IA2Type(int32_t h, int32_t key, IString* column) {
  return Ask(0, h, &CEXFile::IA2Type, key, column);
}
int32_t CMainEXFile::SA2Type(int32_t h, IString* key, IString* column) {
  return Ask(0, h, &CEXFile::SA2Type, key, column);
}
int32_t CMainEXFile::RA2Type(int32_t h, int32_t row, IString* column) {
  return Ask(0, h, &CEXFile::RA2Type, row, column);
}

bool CMainEXFile::Exists(int32_t h) {
  return AskExists(h, &CEXFile::Exists);
}
bool CMainEXFile::AExists(int32_t h, int32_t index) {
  return AskExists(h, &CEXFile::AExists, index);
}
bool CMainEXFile::A2Exists(int32_t h, int32_t row, int32_t column) {
  return AskExists(h, &CEXFile::A2Exists, row, column);
}
bool CMainEXFile::IA2Exists(int32_t h, int32_t key, IString* column) {
  return AskExists(h, &CEXFile::IA2Exists, key, column);
}
bool CMainEXFile::SA2Exists(int32_t h, IString* key, IString* column) {
  return AskExists(h, &CEXFile::SA2Exists, key, column);
}
bool CMainEXFile::RA2Exists(int32_t h, int32_t row, IString* column) {
  return AskExists(h, &CEXFile::RA2Exists, row, column);
}

int32_t CMainEXFile::Int(int32_t h) {
  return Ask(0, h, &CEXFile::Int);
}
float CMainEXFile::Float(int32_t h) {
  return Ask(0.0f, h, &CEXFile::Float);
}
void CMainEXFile::String(int32_t h, IString* out) {
  AskText(h, &CEXFile::String, out);
}
int32_t CMainEXFile::AInt(int32_t h, int32_t index) {
  return Ask(0, h, &CEXFile::AInt, index);
}
float CMainEXFile::AFloat(int32_t h, int32_t index) {
  return Ask(0.0f, h, &CEXFile::AFloat, index);
}
void CMainEXFile::AString(int32_t h, int32_t index, IString* out) {
  AskText(h, &CEXFile::AString, index, out);
}
int32_t CMainEXFile::GetRowAtIntKey(int32_t h, int32_t key) {
  return Ask(-1, h, &CEXFile::GetRowAtIntKey, key);
}
int32_t CMainEXFile::GetRowAtStringKey(int32_t h, IString* key) {
  return Ask(-1, h, &CEXFile::GetRowAtStringKey, key);
}
int32_t CMainEXFile::A2Int(int32_t h, int32_t row, int32_t column) {
  return Ask(0, h, &CEXFile::A2Int, row, column);
}
float CMainEXFile::A2Float(int32_t h, int32_t row, int32_t column) {
  return Ask(0.0f, h, &CEXFile::A2Float, row, column);
}
void CMainEXFile::A2String(int32_t h, int32_t row, int32_t column, IString* out) {
  AskText(h, &CEXFile::A2String, row, column, out);
}
int32_t CMainEXFile::IA2Int(int32_t h, int32_t key, IString* column) {
  return Ask(0, h, &CEXFile::IA2Int, key, column);
}
float CMainEXFile::IA2Float(int32_t h, int32_t key, IString* column) {
  return Ask(0.0f, h, &CEXFile::IA2Float, key, column);
}
void CMainEXFile::IA2String(int32_t h, int32_t key, IString* column, IString* out) {
  AskText(h, &CEXFile::IA2String, key, column, out);
}
int32_t CMainEXFile::SA2Int(int32_t h, IString* key, IString* column) {
  return Ask(0, h, &CEXFile::SA2Int, key, column);
}
float CMainEXFile::SA2Float(int32_t h, IString* key, IString* column) {
  return Ask(0.0f, h, &CEXFile::SA2Float, key, column);
}
void CMainEXFile::SA2String(int32_t h, IString* key, IString* column, IString* out) {
  AskText(h, &CEXFile::SA2String, key, column, out);
}
int32_t CMainEXFile::RA2Int(int32_t h, int32_t row, IString* column) {
  return Ask(0, h, &CEXFile::RA2Int, row, column);
}
float CMainEXFile::RA2Float(int32_t h, int32_t row, IString* column) {
  return Ask(0.0f, h, &CEXFile::RA2Float, row, column);
}
void CMainEXFile::RA2String(int32_t h, int32_t row, IString* column, IString* out) {
  AskText(h, &CEXFile::RA2String, row, column, out);
}

// Tree paths: the second file first, as for names. Null arguments need no check
// here either: both files answer them with 0 or false.
int32_t CMainEXFile::GetNodeNameCount(IString* path) {
  return SecondFirst(second_, main_, &CEXFile::GetNodeNameCount, path);
}
int32_t CMainEXFile::GetEXNameCount(IString* path) {
  return SecondFirst(second_, main_, &CEXFile::GetEXNameCount, path);
}
bool CMainEXFile::GetNodeName(IString* path, int32_t index, IString* out) {
  return SecondFirst(second_, main_, &CEXFile::GetNodeName, path, index, out);
}
bool CMainEXFile::GetEXName(IString* path, int32_t index, IString* out) {
  return SecondFirst(second_, main_, &CEXFile::GetEXName, path, index, out);
}

bool CreateMainEXFile() {
  DestroyMainEXFile();
  g_mainEXFile = new (std::nothrow) CMainEXFile();
  return g_mainEXFile != nullptr;
}

void DestroyMainEXFile() {
  common::SafeRelease(g_mainEXFile);
}

CMainEXFile* GetMainEXFile() {
  return g_mainEXFile;
}

bool LoadMainEXFiles(IMainSystem* mainSystem) {
  // Tests make the start-up step fail here to see the shell stop.
  if (!common::RecordServiceCall("LoadMainEXFiles")) return false;
  if (g_mainEXFile == nullptr || mainSystem == nullptr) return false;
  auto* ini =
      static_cast<startup::ITrov0Ini2*>(mainSystem->QueryInterface(&common::kTrov0Ini2Guid));
  if (ini == nullptr) return false;
  auto* debugMode = static_cast<IDebugMode*>(mainSystem->QueryInterface(&common::kDebugModeGuid));
  const bool loadSecond = debugMode != nullptr && debugMode->IsDebugMode();
  auto* paths = static_cast<IZududPath*>(mainSystem->QueryInterface(&common::kZududPathGuid));
  // Without the game folder the names stay relative, which starts there as well.
  const std::string game = paths != nullptr && *paths->GetGameFolder() != '\0'
                               ? common::AddTrailingBackslash(paths->GetGameFolder())
                               : std::string();
  const std::string path = game + common::RemoveExtension(ini->CodeName()) + ".ex";
  const std::string folder = common::AddTrailingBackslash(game + "Data") + "EX";
  return g_mainEXFile->LoadFiles(loadSecond, path.c_str(), folder.c_str());
}

}  // namespace mainex
