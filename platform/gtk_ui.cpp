#include "platform/gtk_ui.h"

// Built without GTK's compile flags, the pieces answer as they do headless.
#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#define ZORNA_HAVE_GTK 1
#else
#define ZORNA_HAVE_GTK 0
#endif

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/clipboard.h"
#include "platform/host_files.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace platform {
namespace {

// A scripted answer that keeps choosing "copy" must not hold the run.
constexpr int kMaxCopyRounds = 16;

void CollectButtons(const std::vector<PopupMenuItem>& items, MessageBoxRequest& request) {
  for (const PopupMenuItem& item : items) {
    if (!item.children.empty()) {
      CollectButtons(item.children, request);
    } else if (item.command != 0 && item.enabled) {
      request.buttons.push_back({item.command, item.text});
    }
  }
}

// The filter a dialog starts with; 0 without filters.
int32_t StartFilter(const FileDialogRequest& request) {
  if (request.filters.empty()) return 0;
  const bool inRange = request.filterIndex >= 1 &&
                       static_cast<size_t>(request.filterIndex) <= request.filters.size();
  return inRange ? request.filterIndex : 1;
}

bool FileFromScript(const FileDialogRequest& request, FileDialogResult& result) {
  static const char kOkLabel[] = "OK";
  const int32_t start = StartFilter(request);
  MessageBoxRequest box;
  box.caption = request.title;
  box.text = Utf8ToSjisLossy(request.hostFolder) + "\n" + request.fileName;
  for (size_t i = 0; i < request.filters.size(); ++i)
    box.buttons.push_back({static_cast<int>(i + 1), request.filters[i].label});
  if (request.filters.empty()) box.buttons.push_back({1, kOkLabel});
  box.buttons.push_back({0, request.cancelLabel});
  box.defaultId = request.filters.empty() ? 1 : start;
  box.escapeId = 0;
  std::string chosen;
  const int answer = ShowMessageBox(box, chosen);
  if (answer <= 0 || static_cast<size_t>(answer) > std::max<size_t>(request.filters.size(), 1))
    return false;
  std::string folder = request.hostFolder.empty() ? HostCurrentFolder() : request.hostFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (chosen.empty()) {
    std::string name = request.fileName;
    if (request.renameForFilter && answer != start)
      name = RenameForFilter(name, request.filters[static_cast<size_t>(answer - 1)].pattern);
    chosen = SjisToUtf8Lossy(name);
  }
  if (chosen.empty()) return false;  // no dialog accepts an empty name
  result.hostPath = chosen.front() == '/' ? chosen : folder + chosen;
  result.filterIndex = request.filters.empty() ? 0 : answer;
  return true;
}

int OpenWebFromScript(const OpenWebRequest& request) {
  MessageBoxRequest box;
  box.caption = request.caption;
  box.text = request.address + "\n\n" + request.question;
  box.buttons = {{kOpenWebOk, request.okLabel},
                 {kOpenWebCancel, request.cancelLabel},
                 {kOpenWebCopy, request.copyLabel}};
  box.defaultId = kOpenWebOk;
  box.escapeId = kOpenWebCancel;
  for (int round = 0; round < kMaxCopyRounds; ++round) {
    const int answer = ShowMessageBox(box);
    if (answer != kOpenWebCopy) return answer == kOpenWebOk ? kOpenWebOk : kOpenWebCancel;
    SetClipboardText(request.address);
  }
  return kOpenWebCancel;
}

#if ZORNA_HAVE_GTK

// Once per process: GTK cannot be started again after a failed start.
bool GtkReady() {
  static const bool ready = [] {
    if (IsHeadless()) return false;
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

void FlushGtk() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// "&" marks the access key in the engine's texts, "_" in GTK's.
std::string ToMnemonic(std::string_view sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const char c = sjis[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < sjis.size() && sjis[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&') {
      out += '_';
    } else {
      out += c;
    }
  }
  return SjisToUtf8Lossy(out);
}

std::string Utf8(std::string_view sjis) {
  return SjisToUtf8Lossy(sjis);
}

// --- popup menu ------------------------------------------------------------

struct PopupState {
  GMainLoop* loop = nullptr;
  int32_t chosen = 0;
};

void OnItemActivate(GtkMenuItem* item, gpointer data) {
  auto* state = static_cast<PopupState*>(data);
  state->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "zorna-command"));
}

void OnMenuDone(GtkMenuShell*, gpointer data) {
  g_main_loop_quit(static_cast<PopupState*>(data)->loop);
}

GtkWidget* BuildMenu(const std::vector<PopupMenuItem>& items, PopupState& state) {
  GtkWidget* menu = gtk_menu_new();
  for (const PopupMenuItem& item : items) {
    GtkWidget* widget = nullptr;
    if (item.text.empty() && item.children.empty()) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_mnemonic(ToMnemonic(item.text).c_str());
      if (!item.children.empty()) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(item.children, state));
      } else {
        g_object_set_data(G_OBJECT(widget), "zorna-command", GINT_TO_POINTER(item.command));
        g_signal_connect(widget, "activate", G_CALLBACK(OnItemActivate), &state);
      }
      gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// --- file dialog -----------------------------------------------------------

struct FilterState {
  std::vector<GtkFileFilter*> filters;
  std::vector<std::string> patterns;
};

int32_t FilterIndexOf(GtkFileChooser* chooser, const FilterState& state) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  for (size_t i = 0; i < state.filters.size(); ++i) {
    if (state.filters[i] == current) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void OnFilterChanged(GObject* object, GParamSpec*, gpointer data) {
  auto* chooser = GTK_FILE_CHOOSER(object);
  const auto* state = static_cast<FilterState*>(data);
  const int32_t index = FilterIndexOf(chooser, *state);
  if (index == 0) return;
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  if (name == nullptr) return;
  const std::string renamed =
      RenameForFilter(name, state->patterns[static_cast<size_t>(index - 1)]);
  g_free(name);
  gtk_file_chooser_set_current_name(chooser, renamed.c_str());
}

struct ModalState {
  GMainLoop* loop = nullptr;
  gint response = GTK_RESPONSE_CANCEL;
};

void OnNativeResponse(GtkNativeDialog*, gint response, gpointer data) {
  auto* state = static_cast<ModalState*>(data);
  state->response = response;
  g_main_loop_quit(state->loop);
}

// Keeps the game window alive while the dialog is up (SDL answers the window
// manager's pings from its pump). The dialog is modal to the game, so its window
// takes no input meanwhile: presses reach the game neither now nor later; releases
// stay queued so no key or button is left held.
gboolean PumpGameWindow(gpointer) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_KEYDOWN);
    SDL_FlushEvent(SDL_TEXTEDITING);
    SDL_FlushEvent(SDL_TEXTINPUT);
    SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
    SDL_FlushEvent(SDL_MOUSEWHEEL);
  }
  return G_SOURCE_CONTINUE;
}

// gtk_native_dialog_run without its blind spot: the game window is pumped too.
gint RunModal(GtkNativeDialog* dialog) {
  constexpr guint kPumpIntervalMs = 50;
  ModalState state;
  state.loop = g_main_loop_new(nullptr, FALSE);
  const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnNativeResponse), &state);
  const guint pump = g_timeout_add(kPumpIntervalMs, PumpGameWindow, nullptr);
  gtk_native_dialog_set_modal(dialog, TRUE);
  gtk_native_dialog_show(dialog);
  g_main_loop_run(state.loop);
  g_source_remove(pump);
  g_signal_handler_disconnect(dialog, handler);
  g_main_loop_unref(state.loop);
  PumpGameWindow(nullptr);
  return state.response;
}

bool FileWithGtk(const FileDialogRequest& request, FileDialogResult& result) {
  const bool save = request.kind == FileDialogKind::kSave;
  const std::string title = Utf8(request.title);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  FilterState state;
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, Utf8(filter.label).c_str());
    gtk_file_filter_add_pattern(f, filter.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the reference
    state.filters.push_back(f);
    state.patterns.push_back(filter.pattern);
  }
  const int32_t start = StartFilter(request);
  if (start != 0)
    gtk_file_chooser_set_filter(chooser, state.filters[static_cast<size_t>(start - 1)]);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save ? TRUE : FALSE);
  const std::string folder = request.hostFolder.empty() ? HostCurrentFolder() : request.hostFolder;
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  const std::string name = Utf8(request.fileName);
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  } else if (!name.empty()) {
    // An open dialog has no name field to fill: the proposed file is selected.
    const std::string path = name.front() == '/' ? name : folder + "/" + name;
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  if (request.renameForFilter)
    g_signal_connect(dialog, "notify::filter", G_CALLBACK(OnFilterChanged), &state);

  const bool accepted = RunModal(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (path != nullptr) {
      result.hostPath = path;
      g_free(path);
    }
    result.filterIndex = FilterIndexOf(chooser, state);
    if (result.filterIndex == 0) result.filterIndex = start;
  }
  g_object_unref(dialog);
  FlushGtk();
  return accepted && !result.hostPath.empty();
}

// --- open-web dialog -------------------------------------------------------

int OpenWebWithGtk(const OpenWebRequest& request) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8(request.caption).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), Utf8(request.address).c_str());
  gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 60);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 6);
  GtkWidget* label = gtk_label_new(Utf8(request.question).c_str());
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 6);
  gtk_dialog_add_button(GTK_DIALOG(dialog), Utf8(request.okLabel).c_str(), kOpenWebOk);
  gtk_dialog_add_button(GTK_DIALOG(dialog), Utf8(request.cancelLabel).c_str(), kOpenWebCancel);
  gtk_dialog_add_button(GTK_DIALOG(dialog), Utf8(request.copyLabel).c_str(), kOpenWebCopy);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kOpenWebOk);
  gtk_widget_show_all(dialog);
  int answer = kOpenWebCancel;
  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == kOpenWebCopy) {
      SetClipboardText(request.address);
      continue;
    }
    answer = response == kOpenWebOk ? kOpenWebOk : kOpenWebCancel;
    break;
  }
  gtk_widget_destroy(dialog);
  FlushGtk();
  return answer;
}

#else

bool GtkReady() {
  return false;
}

#endif  // ZORNA_HAVE_GTK

}  // namespace

std::string RenameForFilter(std::string_view fileName, std::string_view pattern) {
  const size_t slash = fileName.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = fileName.find_last_of('.');
  std::string out(fileName.substr(
      0, dot != std::string_view::npos && dot >= nameStart ? dot : fileName.size()));
  const size_t patternDot = pattern.find_last_of('.');
  if (patternDot != std::string_view::npos) out.append(pattern.substr(patternDot));
  return out;
}

int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items) {
  if (!GtkReady()) {
    MessageBoxRequest box;
    CollectButtons(items, box);
    box.defaultId = 0;
    box.escapeId = 0;
    return ShowMessageBox(box);
  }
#if ZORNA_HAVE_GTK
  PopupState state;
  state.loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* menu = BuildMenu(items, state);
  g_signal_connect(menu, "deactivate", G_CALLBACK(OnMenuDone), &state);
  // Without a GTK window of our own there is no trigger event to anchor the menu.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0,
                 gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (gtk_widget_get_visible(menu)) g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);
  gtk_widget_destroy(menu);
  FlushGtk();
  return state.chosen;
#else
  return 0;
#endif
}

bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result) {
  result = FileDialogResult();
#if ZORNA_HAVE_GTK
  if (GtkReady()) return FileWithGtk(request, result);
#endif
  return FileFromScript(request, result);
}

bool ShowSaveDialog(const SaveDialogRequest& request, SaveDialogResult& result) {
  FileDialogRequest save = request;
  save.kind = FileDialogKind::kSave;
  save.renameForFilter = true;
  return ShowFileDialog(save, result);
}

int ShowOpenWebDialog(const OpenWebRequest& request) {
#if ZORNA_HAVE_GTK
  if (GtkReady()) return OpenWebWithGtk(request);
#endif
  return OpenWebFromScript(request);
}

}  // namespace platform
