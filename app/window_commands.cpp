#include "app/window_commands.h"

#include <cstdio>

#include "app/folders.h"
#include "app/message_texts.h"
#include "app/settings_files.h"
#include "common/files.h"
#include "common/path.h"
#include "platform/clock.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/process/launcher.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"

namespace trov0 {
namespace {

using namespace messages::app;

constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr char kOkLabel[] = "OK";

// ShellExecute's answers, which scripts compare with 32.
constexpr int32_t kLaunched = 42;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kAccessDenied = 5;

constexpr uint32_t kSettleBeforeLaunchMs = 200;

void ShowOk(IWindowCommandHost& host, std::string text) {
  platform::MessageBoxRequest request;
  request.caption = host.GetGameName();
  request.text = std::move(text);
  request.buttons.push_back({kIdOk, kOkLabel});
  request.defaultId = kIdOk;
  request.escapeId = kIdOk;
  platform::ShowMessageBox(request);
}

// The catalogue's "%s" texts take one path; a "%" inside the path stays as it is.
std::string Format(std::string_view format, std::string_view argument) {
  std::string out(format);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, argument);
  return out;
}

bool IsLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

// The last `count` Shift-JIS characters, lower-cased; shorter texts whole.
std::string LastCharsLower(std::string_view text, size_t count) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    starts.push_back(i);
    if (IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ++i;
  }
  const size_t from = starts.size() <= count ? 0 : starts[starts.size() - count];
  return common::ToLowerSJIS(text.substr(from));
}

bool IsInternetAddress(std::string_view text) {
  const std::string lower = common::ToLowerSJIS(text);
  return lower.starts_with("http://") || lower.starts_with("https://");
}

bool IsHtmlName(std::string_view text) {
  return LastCharsLower(text, 4) == "html" || LastCharsLower(text, 3) == "htm";
}

// An absolute engine name is the host path itself; a relative one starts at the
// game folder and stays inside the allowed roots.
bool HostPathOf(std::string_view name, std::string& hostPath) {
  if (!name.empty() && name.front() == '\\') {
    hostPath = platform::SjisToUtf8Lossy(name);
    for (char& c : hostPath) {
      if (c == '\\') c = '/';
    }
    return true;
  }
  return platform::Paths().Resolve(name, hostPath);
}

bool HostFolderExists(std::string_view name) {
  std::string hostPath;
  platform::HostEntryInfo info;
  return HostPathOf(common::RemoveTrailingBackslash(name), hostPath) &&
         platform::StatHost(hostPath, info) && info.kind == platform::EntryKind::Folder;
}

bool AskOpenWeb(std::string_view text) {
  const bool internet = IsInternetAddress(text);
  platform::OpenWebRequest request;
  request.caption = internet ? kInternetCaption : kBrowserCaption;
  request.question = internet ? kInternetQuestion : kBrowserQuestion;
  request.address.assign(text);
  request.okLabel = kOpenWebOkLabel;
  request.cancelLabel = kOpenWebCancelLabel;
  request.copyLabel = kOpenWebCopyLabel;
  return platform::ShowOpenWebDialog(request) == platform::kOpenWebOk;
}

int32_t LaunchResult(bool started) {
  return started ? kLaunched : kFileNotFound;
}

// A local HTML file inside the allowed roots.
int32_t LaunchLocalFile(std::string_view name) {
  std::string hostPath;
  if (!platform::Paths().Resolve(name, hostPath)) return kAccessDenied;
  platform::HostEntryInfo info;
  if (!platform::StatHost(hostPath, info) || info.kind != platform::EntryKind::File)
    return kFileNotFound;
  return LaunchResult(platform::OpenWithDesktop(hostPath));
}

// What a confirmed address opens: web addresses as they are; a text without a
// scheme as a local HTML file when there is one, else as a web address. Other
// schemes ("javascript:", "file:", …) could run or reveal anything, so they stay
// unopened.
int32_t LaunchAddress(std::string_view text) {
  if (IsInternetAddress(text))
    return LaunchResult(platform::OpenWithDesktop(platform::SjisToUtf8Lossy(text)));
  if (HasUrlScheme(text)) return kAccessDenied;
  if (IsHtmlName(text)) {
    const int32_t local = LaunchLocalFile(text);
    if (local == kLaunched) return local;
  }
  return LaunchResult(platform::OpenWithDesktop("http://" + platform::SjisToUtf8Lossy(text)));
}

}  // namespace

std::tm IWindowCommandHost::GetLocalTime() {
  return platform::LocalTimeNow();
}

bool RunWindowCommand(IWindowCommandHost& host, int32_t command) {
  switch (command) {
    case kCmdSaveScreenshot:
      SaveScreenshot(host);
      host.ReapplyImeComposition();
      return true;
    case kCmdBackToTitle:
    case kCmdAltR:
      RequestReset(host);
      return true;
    case kCmdExit:
      host.Close();
      return true;
    case kCmdVersion:
      ShowVersion(host);
      return true;
    case kCmdToggleFullScreen:
      host.ToggleFullScreen();
      return true;
    case kCmdAltEnter:
      if (!host.IsFullScreenMenuOpen()) host.ToggleFullScreen();
      return true;
    case kCmdAltS:
      SaveScreenshot(host);
      return true;
    case kCmdManual:
      OpenManual(host);
      return true;
    case kCmdResetPlacement:
      host.ResetPlacement();
      return true;
    default:
      break;
  }
  if (command >= kCmdFirstDebugPlugin && command <= kCmdLastDebugPlugin)
    return host.RunDebugPluginCommand(command);
  return false;
}

void RequestReset(IWindowCommandHost& host) {
  if (host.ConfirmsReset()) {
    platform::MessageBoxRequest request;
    request.caption = host.GetGameName();
    request.text = kConfirmResetText;
    request.buttons = {{kIdYes, kYesLabel}, {kIdNo, kNoLabel}};
    request.defaultId = kIdYes;
    request.escapeId = kIdNo;
    if (platform::ShowMessageBox(request) != kIdYes) return;
  }
  host.ShowCursorForReset();
  host.Reset();
}

void ShowVersion(IWindowCommandHost& host) {
  ShowVersionBox(host.GetGameName(),
                 FormatGameVersion(host.GetGameFolder(), host.GetGameVersion()));
}

std::string ManualPath(std::string_view gameFolder) {
  // No game folder: relative to the resolver's base rather than the root.
  const std::string folder =
      gameFolder.empty() ? std::string() : common::AddTrailingBackslash(gameFolder);
  return folder + "Manual" + "\\" + "index.html";
}

bool ManualExists(std::string_view gameFolder) {
  return common::FileExists(ManualPath(gameFolder));
}

bool OpenManual(IWindowCommandHost& host) {
  const std::string path = ManualPath(host.GetGameFolder());
  std::string hostPath;
  if (!common::FileExists(path) || !platform::Paths().Resolve(path, hostPath)) return false;
  return platform::OpenWithDesktop(hostPath);
}

std::string MakeScreenshotName(std::string_view gameName, const std::tm& time,
                               std::string_view extension) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%4d%02d%02d_%02d%02d%02d", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  const std::string tail = stamp + ("." + std::string(extension));
  return FitFolderName(SanitizeFolderName(gameName), tail.size()) + tail;
}

bool SaveScreenshot(IWindowCommandHost& host) {
  const std::string settings = host.GetSettingsFolder();
  std::string folder;
  LoadScreenshotFolder(settings, folder);
  if (folder.empty() || !HostFolderExists(folder))
    folder = host.GetSaveFolder().empty() ? std::string("Screenshot")
                                          : DefaultScreenshotFolder(host.GetSaveFolder());
  folder = common::RemoveTrailingBackslash(folder);
  common::CreateFolderPath(folder);
  int32_t type = kScreenshotTypeBmp;
  if (!LoadScreenshotType(settings, type)) type = kScreenshotTypeBmp;

  const bool jpeg = type == kScreenshotTypeJpeg;
  platform::SaveDialogRequest request;
  request.title = host.GetGameName();
  request.filters = {{kBmpFilterLabel, "*.bmp"}, {kJpegFilterLabel, "*.jpg"}};
  request.filterIndex = jpeg ? 2 : 1;
  if (!HostPathOf(folder, request.hostFolder)) request.hostFolder = platform::HostCurrentFolder();
  request.fileName =
      MakeScreenshotName(host.GetGameName(), host.GetLocalTime(), jpeg ? "jpg" : "bmp");
  request.cancelLabel = kOpenWebCancelLabel;
  platform::SaveDialogResult chosen;
  if (!platform::ShowSaveDialog(request, chosen)) return false;

  // The person chose this path in the dialog: it is written where they said,
  // also outside the folders scripts may reach.
  const int32_t kind = chosen.filterIndex == 2 ? kScreenshotKindJpeg : kScreenshotKindBmp;
  SurfacePixels pixels;
  std::vector<uint8_t> file;
  bool written = host.CaptureSurface(pixels);
  if (written) {
    written = kind == kScreenshotKindJpeg ? EncodeSurfaceJPEG(pixels, file)
                                          : EncodeSurfaceBMP(pixels, file);
  }
  written = written && platform::WriteHostFileAtomic(chosen.hostPath, file.data(), file.size());
  const std::string enginePath = platform::PathResolver::ToEngineForm(chosen.hostPath);
  if (written) {
    // Shown as the system writes it; the settings keep the engine's form.
    ShowOk(host, Format(kScreenshotSaved, platform::Utf8ToSjisLossy(chosen.hostPath)));
  } else {
    ShowOk(host, kScreenshotFailed);
  }

  SaveScreenshotType(settings, chosen.filterIndex - 1);
  SaveScreenshotFolder(settings,
                       common::RemoveTrailingBackslash(common::GetDirectoryPart(enginePath)));
  return written;
}

std::vector<platform::PopupMenuItem> ToPopupItems(const CMenu& menu) {
  std::vector<platform::PopupMenuItem> items;
  for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
    const CMenu::Item* item = menu.GetItem(i);
    platform::PopupMenuItem out;
    out.text = item->text;
    out.command = item->command;
    out.enabled = !item->grayed;
    if (item->submenu != nullptr) out.children = ToPopupItems(*item->submenu);
    items.push_back(std::move(out));
  }
  return items;
}

bool RunMenuPopup(IWindowCommandHost& host, const CMenu& menu) {
  const int32_t command = platform::ShowPopupMenu(ToPopupItems(menu));
  return command != 0 && RunWindowCommand(host, command);
}

bool HasUrlScheme(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

int32_t OpenURL(IWindowCommandHost* host, std::string_view text) {
  if (host != nullptr && host->HasMainWindow()) host->LeaveFullScreen();
  if (AskOpenWeb(text)) LaunchAddress(text);
  return 0;
}

int32_t OpenHTML(IWindowCommandHost* host, std::string_view text) {
  if (!IsHtmlName(text)) return 0;
  if (host != nullptr && host->HasMainWindow()) {
    host->LeaveFullScreen();
    // The desktop mode settles before the browser opens on it.
    if (platform::WindowsAreSeen()) platform::SleepMs(kSettleBeforeLaunchMs);
  }
  // A script could dress any address up as an HTML name.
  if (HasUrlScheme(text)) return AskOpenWeb(text) ? LaunchAddress(text) : kAccessDenied;
  return LaunchLocalFile(text);
}

}  // namespace trov0
