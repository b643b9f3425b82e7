#include "platform/gtk_ui.h"

// Built without GTK's compile flags, the pieces answer as they do headless.
#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#define ZORNA_HAVE_GTK 1
#else
#define ZORNA_HAVE_GTK 0
#endif

#include <cstdlib>

#include "platform/backend.h"
#include "platform/clipboard.h"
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

bool SaveFromScript(const SaveDialogRequest& request, SaveDialogResult& result) {
  MessageBoxRequest box;
  box.caption = request.title;
  box.text = Utf8ToSjisLossy(request.hostFolder) + "\n" + request.fileName;
  for (size_t i = 0; i < request.filters.size(); ++i)
    box.buttons.push_back({static_cast<int>(i + 1), request.filters[i].label});
  box.buttons.push_back({0, request.cancelLabel});
  box.defaultId = request.filterIndex;
  box.escapeId = 0;
  const int answer = ShowMessageBox(box);
  if (answer <= 0 || static_cast<size_t>(answer) > request.filters.size()) return false;
  std::string name = request.fileName;
  if (answer != request.filterIndex)
    name = RenameForFilter(name, request.filters[static_cast<size_t>(answer - 1)].pattern);
  result.filterIndex = answer;
  result.hostPath = request.hostFolder;
  if (result.hostPath.empty() || result.hostPath.back() != '/') result.hostPath += '/';
  result.hostPath += SjisToUtf8Lossy(name);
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

// --- save dialog -----------------------------------------------------------

struct SaveState {
  std::vector<GtkFileFilter*> filters;
  std::vector<std::string> patterns;
};

int32_t FilterIndexOf(GtkFileChooser* chooser, const SaveState& state) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  for (size_t i = 0; i < state.filters.size(); ++i) {
    if (state.filters[i] == current) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void OnFilterChanged(GObject* object, GParamSpec*, gpointer data) {
  auto* chooser = GTK_FILE_CHOOSER(object);
  const auto* state = static_cast<SaveState*>(data);
  const int32_t index = FilterIndexOf(chooser, *state);
  if (index == 0) return;
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  if (name == nullptr) return;
  const std::string renamed =
      RenameForFilter(name, state->patterns[static_cast<size_t>(index - 1)]);
  g_free(name);
  gtk_file_chooser_set_current_name(chooser, renamed.c_str());
}

bool SaveWithGtk(const SaveDialogRequest& request, SaveDialogResult& result) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      Utf8(request.title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  SaveState state;
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, Utf8(filter.label).c_str());
    gtk_file_filter_add_pattern(f, filter.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the reference
    state.filters.push_back(f);
    state.patterns.push_back(filter.pattern);
  }
  const size_t start = static_cast<size_t>(request.filterIndex - 1);
  if (start < state.filters.size()) gtk_file_chooser_set_filter(chooser, state.filters[start]);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, request.hostFolder.c_str());
  gtk_file_chooser_set_current_name(chooser, Utf8(request.fileName).c_str());
  g_signal_connect(dialog, "notify::filter", G_CALLBACK(OnFilterChanged), &state);

  const bool accepted = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (path != nullptr) {
      result.hostPath = path;
      g_free(path);
    }
    result.filterIndex = FilterIndexOf(chooser, state);
    if (result.filterIndex == 0) result.filterIndex = request.filterIndex;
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

bool ShowSaveDialog(const SaveDialogRequest& request, SaveDialogResult& result) {
  result = SaveDialogResult();
#if ZORNA_HAVE_GTK
  if (GtkReady()) return SaveWithGtk(request, result);
#endif
  return SaveFromScript(request, result);
}

int ShowOpenWebDialog(const OpenWebRequest& request) {
#if ZORNA_HAVE_GTK
  if (GtkReady()) return OpenWebWithGtk(request);
#endif
  return OpenWebFromScript(request);
}

}  // namespace platform
