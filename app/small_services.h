// The small services the main system and its window hand out by GUID: the game's
// message box, the exit call-back list and the reset requester; and two start-up
// routines that reach components of other subsystems. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "common/main_system.h"

namespace trov0 {

class CMainWindow;

class CMsgBox final : public IMsgBox {
 public:
  // Through the shell's message box, whose caption is the game name.
  int32_t Show(const char* text) override;
  int32_t ShowOkCancel(const char* text) override;
  void SetCaption(const std::string& caption) { caption_ = caption; }
  const std::string& GetCaption() const { return caption_; }

 private:
  std::string caption_;
};

class CSetCallback final : public ISetCallback {
 public:
  // Null is ignored.
  void Add(IExitCallback* callback) override;
  // Calls each call-back's slot 1 in registration order, then empties the list.
  // One added while the list runs waits for the next run.
  void RunExitCallbacks();
  // Forgets every call-back without calling it (destruction of the main system).
  void Clear() { callbacks_.clear(); }
  size_t Count() const { return callbacks_.size(); }

 private:
  std::vector<IExitCallback*> callbacks_;
};

// A member of the main window.
class CReset final : public IReset2 {
 public:
  explicit CReset(CMainWindow& owner) : owner_(owner) {}
  // Nothing while a reset is pending; else shows a black frame at once and asks
  // the main system for the reset.
  void Reset() override;
  // Whether any reset was asked for in this run; never cleared.
  bool IsReset() override { return resetOnce_; }

 private:
  CMainWindow& owner_;
  bool resetOnce_ = false;
};

// Asks the draw plug-in manager for the named plug-in; false without a manager.
bool LoadDrawPlugin(const std::string& name);
// The main definition file's string entry for `key`; `defaultValue` when the file,
// the entry or its string is missing.
std::string GetDefinitionString(const std::string& key, const std::string& defaultValue);

}  // namespace trov0
