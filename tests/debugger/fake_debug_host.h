// What a debugger window finds behind the debug host in a test: the VM as the main
// system hands it out (only its debug faces answer) and a main system holding that VM
// and the start-up file's names.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "common/main_system.h"
#include "debugger/web_window.h"
#include "platform/files/settings_store.h"
#include "vm/exec/vm_interfaces.h"

namespace debugtest {

// The debug faces `Faces` carries, each answered when asked for.
template <class Faces>
class CFakeVMObject final : public common::CRefCounted<IVM> {
 public:
  explicit CFakeVMObject(Faces* faces) : faces_(faces) {}
  bool Init(IMainSystem*, IInitMainSystem*) override { return true; }
  bool Run() override { return true; }
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == trov3vm::kVMDebugGuid) return static_cast<IVMDebug*>(faces_);
    if (*guid == trov3vm::kVMDebugPage3Guid) return static_cast<IVMDebugPage3*>(faces_);
    if (*guid == trov3vm::kVMDebugTvbFileGuid) return static_cast<IVMDebugTvbFile*>(faces_);
    if constexpr (std::is_base_of_v<IVMSetTraceCallback, Faces>) {
      if (*guid == trov3vm::kVMSetTraceCallbackGuid)
        return static_cast<IVMSetTraceCallback*>(faces_);
    }
    return nullptr;
  }
  int32_t Reserved(int32_t) override { return 0; }

 private:
  Faces* faces_;
};

// The main system: the VM, and `name` as the game's and the registry's name.
class CFakeDebugSystem final : public IMainSystem, public startup::ITrov0Ini, public ITolvaDebug {
 public:
  CFakeDebugSystem(IVM* vm, std::string name) : vm_(vm), name_(std::move(name)) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kVMGuid) return vm_;
    if (*guid == common::kTrov0IniGuid) return static_cast<startup::ITrov0Ini*>(this);
    if (*guid == common::kMainSystemGuid) return static_cast<IMainSystem*>(this);
    return nullptr;
  }
  // The VM the main system holds; null once it is released, as after a run.
  void SetVm(IVM* vm) { vm_ = vm; }
  common::WindowHandle GetMainWindow() override { return nullptr; }
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 640; }
  int32_t ViewHeight() const override { return 480; }
  const char* GameName() const override { return name_.c_str(); }
  const char* RegName() const override { return name_.c_str(); }
  const char* CodeName() const override { return "code.tvb"; }
  const char* MainVM() const override { return "tolva"; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return "SaveData"; }

 private:
  IVM* vm_;
  std::string name_;
};

// Puts the debugger's settings file back as it was found: a window asked everything
// stores what it was asked (split widths, folders, placements) as it closes.
class CKeptSettings {
 public:
  CKeptSettings() : path_(platform::SettingsFilePath()) {
    std::ifstream in(path_, std::ios::binary);
    existed_ = static_cast<bool>(in);
    text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~CKeptSettings() {
    if (existed_)
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << text_;
    else
      std::filesystem::remove(path_);
  }
  CKeptSettings(const CKeptSettings&) = delete;
  CKeptSettings& operator=(const CKeptSettings&) = delete;

 private:
  std::string path_;
  bool existed_ = false;
  std::string text_;
};

// Every request a page can make of `window`: each kind of input on each pane its
// state names, each command of its menu, a dialog's answer, a resize, its pictures,
// its timers, opening and closing. The answers are not looked at: a test runs it
// where the window must reach nothing that has gone.
inline void AskEverything(debugger::IWebWindow& window) {
  using debugger::InputKind;
  debugger::Json reply;
  const debugger::Json state = window.State();
  std::vector<std::string> panes = {"", "nosuch"};
  if (state.contains("panes"))
    for (const auto& [name, pane] : state["panes"].items()) panes.push_back(name);
  for (const std::string& pane : panes) {
    for (const InputKind kind :
         {InputKind::kClick, InputKind::kRightClick, InputKind::kDoubleClick, InputKind::kHover,
          InputKind::kWheel, InputKind::kKey, InputKind::kSelect, InputKind::kText}) {
      for (const int32_t row : {0, 1, -1}) {
        debugger::InputEvent event;
        event.pane = pane;
        event.kind = kind;
        event.row = row;
        event.x2 = event.y2 = 40;
        event.text = "a";
        window.Input(event, reply);
      }
    }
  }
  if (state.contains("menu"))
    for (const debugger::Json& item : state["menu"]) window.Command(item["id"], reply);
  window.Dialog({1, "x"}, reply);
  window.Resize({30, 100, 0, 0, 800, 600, true});
  std::string png;
  for (const char* which : {"", "sprite", "zoom", "thumbnail", "view"}) window.Image(which, png);
  window.Tick();
  window.TakeChange();
  window.State();
  window.Open(reply);
  window.Tick();
  window.State();
  window.Close(reply);
}

}  // namespace debugtest
