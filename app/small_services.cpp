#include "app/small_services.h"

#include "app/main_window.h"
#include "common/messages.h"
#include "common/string_wrapper.h"
#include "formats/definition/main_ex_file.h"
#include "graphics/plugins/draw_plugins.h"

namespace trov0 {

int32_t CMsgBox::Show(const char* text) {
  common::ShowMessageBox("%s", text != nullptr ? text : "");
  return common::kIdOk;
}

int32_t CMsgBox::ShowOkCancel(const char* text) {
  return common::ShowMessageBoxOkCancel("%s", text != nullptr ? text : "");
}

void CSetCallback::Add(IExitCallback* callback) {
  if (callback != nullptr) callbacks_.push_back(callback);
}

void CSetCallback::RunExitCallbacks() {
  // The list is taken first: a call-back that adds itself (or another) again
  // lands in the fresh list for the next run instead of growing this one.
  std::vector<IExitCallback*> running;
  running.swap(callbacks_);
  for (IExitCallback* callback : running) callback->OnExit();
}

void CReset::Reset() {
  IMainWindowOwner* owner = owner_.GetOwner();
  if (owner == nullptr || owner->IsResetPending()) return;
  CMainSurface* surface = owner_.GetMainSurface();
  surface->Clear();
  surface->Present();
  owner->SetResetPending();
  resetOnce_ = true;
}

bool LoadDrawPlugin(const std::string& name) {
  drawpluginmanager::CApp* manager = drawpluginmanager::GetDrawPluginManager();
  if (manager == nullptr) return false;
  common::CStringWrapper wrapped(name);
  return manager->Load(&wrapped);
}

std::string GetDefinitionString(const std::string& key, const std::string& defaultValue) {
  mainex::CMainEXFile* file = mainex::GetMainEXFile();
  if (file == nullptr) return defaultValue;
  common::CStringWrapper name(key);
  const int32_t handle = file->Handle(&name);
  if (!file->Exists(handle)) return defaultValue;
  // A value of another kind leaves the text as it was: the default.
  common::CStringWrapper value(defaultValue);
  file->String(handle, &value);
  return value.Text();
}

}  // namespace trov0
