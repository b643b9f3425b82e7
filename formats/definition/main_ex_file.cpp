#include "formats/definition/main_ex_file.h"

#include <new>

#include "common/service_calls.h"

namespace mainex {
namespace {

CMainEXFile* g_mainEXFile = nullptr;

}  // namespace

int32_t CMainEXFile::FindValue(IString* name) {
  if (name == nullptr) return 0;
  const std::string_view wanted = name->Get();
  for (size_t i = 0; i < strings_.size(); ++i) {
    if (strings_[i].first == wanted) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

bool CMainEXFile::IsString(int32_t handle) {
  return handle > 0 && static_cast<size_t>(handle) <= strings_.size();
}

bool CMainEXFile::GetString(int32_t handle, IString* out) {
  if (!IsString(handle) || out == nullptr) return false;
  out->Set(strings_[static_cast<size_t>(handle) - 1].second.c_str());
  return true;
}

#ifdef ZORNA_TEST_HOOKS
void CMainEXFile::SetStringForTesting(std::string_view name, std::string_view value) {
  for (auto& entry : strings_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  strings_.emplace_back(name, value);
}
#endif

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

bool LoadMainEXFiles(IMainSystem*) {
  const bool answer = common::RecordServiceCall("LoadMainEXFiles");
  // Nothing to load into: reporting success would hide the missing component.
  return answer && g_mainEXFile != nullptr;
}

}  // namespace mainex
