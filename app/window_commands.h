// The shell's own commands (menu 101, the accelerators, the command-only numbers)
// and the web-opening service. They run against IWindowCommandHost, the part of
// the main window and main system they need, so they can be driven alone.
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.h"
#include "app/screenshot.h"
#include "platform/ui/gtk_ui.h"

namespace trov0 {

class IWindowCommandHost {
 public:
  // Shift-JIS; the caption of every box the commands show.
  virtual std::string GetGameName() = 0;
  // Engine forms ending with a backslash.
  virtual std::string GetGameFolder() = 0;
  virtual std::string GetSaveFolder() = 0;
  // The save-data folder of the settings files.
  virtual std::string GetSettingsFolder() = 0;
  virtual int32_t GetGameVersion() = 0;
  // The frame as the screen shows it, borrowed until the next frame; false when
  // it cannot be had.
  virtual bool CaptureSurface(SurfacePixels& pixels) = 0;
  // The window setting's confirm-reset flag.
  virtual bool ConfirmsReset() = 0;
  // Cancels a cursor the game hid, and shows it.
  virtual void ShowCursorForReset() = 0;
  // IReset's Reset: a black frame now, the reset at the next message pump.
  virtual void Reset() = 0;
  // The window's close path, with its own exit confirmation.
  virtual void Close() = 0;
  virtual bool HasMainWindow() = 0;
  virtual void LeaveFullScreen() = 0;
  virtual void ToggleFullScreen() = 0;
  virtual bool IsFullScreenMenuOpen() = 0;
  // The IME composition font and position, again after a dialog.
  virtual void ReapplyImeComposition() = 0;
  // False when no plug-in took it.
  virtual bool RunDebugPluginCommand(int32_t command) = 0;
  virtual void ResetPlacement() = 0;
  // The screenshot name's time stamp.
  virtual std::tm GetLocalTime();

 protected:
  ~IWindowCommandHost() = default;
};

// One command by number; false when the number is not a window command, or (for
// the debug plug-in range) no plug-in took it.
bool RunWindowCommand(IWindowCommandHost& host, int32_t command);

// Asks first when the setting says so; then shows the cursor and resets.
void RequestReset(IWindowCommandHost& host);
void ShowVersion(IWindowCommandHost& host);
// "<game folder>Manual\index.html".
std::string ManualPath(std::string_view gameFolder);
bool ManualExists(std::string_view gameFolder);
// Opens the manual when it exists; false otherwise.
bool OpenManual(IWindowCommandHost& host);
// The save dialog, the file and the two remembered settings. False when cancelled
// or the file could not be written.
bool SaveScreenshot(IWindowCommandHost& host);

// "<name>_YYYYMMDD_hhmmss.<extension>"; the name is made safe for one component.
std::string MakeScreenshotName(std::string_view gameName, const std::tm& time,
                               std::string_view extension);

// The menu as the popup shows it.
std::vector<platform::PopupMenuItem> ToPopupItems(const CMenu& menu);
// Shows the popup and runs what was chosen; false when nothing was.
bool RunMenuPopup(IWindowCommandHost& host, const CMenu& menu);

// IOpenWeb's two slots. `host` is null when there is no main window.
// OpenURL asks first, then opens a web address; always 0.
int32_t OpenURL(IWindowCommandHost* host, std::string_view text);
// Above 32 when an HTML file (or, after confirmation, an address) was handed to
// the opener, 0 for a text that names no HTML file, a small error number else.
int32_t OpenHTML(IWindowCommandHost* host, std::string_view text);

// True for a text that begins with a URL scheme of two or more characters
// ("http:", "javascript:"); "C:" is a drive, not a scheme.
bool HasUrlScheme(std::string_view text);

}  // namespace trov0
