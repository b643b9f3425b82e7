// The log viewer's page, /dplogviewer/: the frame "ログビューワ" with its file menu,
// a tab strip of every tab of the log store (debugger/log_store.h) and the selected
// tab's lines in the pane "log". The tab chosen in the page is the store's current
// tab. A drag selects cells by the store's 80 % rule; copy answers the text for
// the page to put on the clipboard; save-as writes through the path chooser.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "debugger/log_text.h"
#include "debugger/web_window.h"
#include "debugger/window_settings.h"

namespace dplogviewer {

enum LogViewerCommand : int32_t {
  kCommandCopy = 1,
  kCommandClear = 2,
  kCommandClose = 40003,
  kCommandSaveAs = 40031,
};

// The log's cells: the font size, and the kit's gap under each line.
inline constexpr int32_t kLogFontSize = 14;

// Where the frame's placement is kept (values "WindowX", "WindowY", "WindowWidth",
// "WindowHeight"), and where it starts without them.
inline constexpr char kLogViewerSettingsKey[] = "Software\\Rozevuzor\\Trov2IDE\\DPLogViewer";
inline constexpr debugger::Placement kDefaultLogViewerPlacement{0, 0, 800, 600};
debugger::Placement LoadLogViewerPlacement();

class CLogViewerWindow final : public debugger::CWebWindow {
 public:
  CLogViewerWindow();

  bool Input(const debugger::InputEvent& event, debugger::Json& reply) override;
  debugger::Json State() override;
  debugger::Json StoredPlacement() const override;
  bool TakeChange() override;

  const debugger::LogSelection& Selection() const { return selection_; }

 protected:
  bool OnOpen(debugger::Json& reply) override;
  bool OnClose(debugger::Json& reply) override;
  bool OnCommand(int32_t id, debugger::Json& reply) override;
  bool OnInput(const debugger::InputEvent& event, debugger::Pane& pane,
               debugger::Json& reply) override;
  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer,
                debugger::Json& reply) override;
  void AddState(debugger::Json& state) override;

 private:
  // Takes the store's tabs into the tab strip and keeps the newest line in sight.
  void Sync();
  debugger::LogView View() const;

  std::vector<int32_t> firsts_;     // the top row shown, per tab
  std::vector<size_t> lineCounts_;  // per tab, when last shown
  debugger::LogSelection selection_;
  std::optional<uint64_t> toldChanges_;
  uint64_t toldAt_ = 0;
};

std::unique_ptr<debugger::IWebWindow> MakeLogViewerWindow();

}  // namespace dplogviewer
