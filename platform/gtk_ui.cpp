// The desktop backend of the modal UI, on GTK 3: message boxes, the popup menu that
// stands in for the menu bar, file choosers and the open-web confirmation. Every
// GTK call of the program is in this file. GTK runs on the thread that started it
// (the main thread); each piece runs its own loop, in which the game window is kept
// painted and an end signal closes the piece as a cancel (platform/modal_ui.h).
#include <SDL.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/box_backend.h"
#include "platform/clipboard.h"
#include "platform/fd_io.h"
#include "platform/host_files.h"
#include "platform/modal_ui.h"
#include "platform/process_wait.h"
#include "platform/text.h"
#include "platform/window.h"

// Last: Xlib's macros (None, Bool) would rename names in the headers above.
#include <SDL_syswm.h>
#include <gdk/gdkx.h>

#if defined(ZORNA_TEST_HOOKS)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

// The texts a box shows: what converts, and a replacement mark for the rest.
std::string Shown(std::string_view sjis) {
  return SjisToUtf8Marked(sjis);
}

// "&" marks the access key in the engine's menu texts, "_" in GTK's.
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
  return Shown(out);
}

void FlushGtk() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// --- the test hook: what GTK laid out, for tests on a virtual display ----------

#if defined(ZORNA_TEST_HOOKS)

void CollectLabels(GtkWidget* widget, std::vector<GtkLabel*>& labels) {
  if (GTK_IS_LABEL(widget)) labels.push_back(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr; child = child->next)
    CollectLabels(GTK_WIDGET(child->data), labels);
  g_list_free(children);
}

// ZORNA_TEST_MODAL_LOG=FILE: each piece, once mapped, appends its kind, its title,
// its X window and every label's text with the glyphs its font lacks.
void LogShown(const char* kind, GtkWidget* top, const std::string& detail) {
  const char* file = std::getenv("ZORNA_TEST_MODAL_LOG");
  if (file == nullptr || file[0] == '\0') return;
  std::string block = std::string("[") + kind + "] " + TerminalTextUtf8(detail) + "\n";
  GdkWindow* window = gtk_widget_get_window(top);
  if (window != nullptr && GDK_IS_X11_WINDOW(window))
    block += "[window] " + std::to_string(gdk_x11_window_get_xid(window)) + "\n";
  std::vector<GtkLabel*> labels;
  CollectLabels(top, labels);
  for (GtkLabel* label : labels) {
    const int unknown = pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(label));
    block += "[label] " + TerminalTextUtf8(gtk_label_get_text(label)) + "\n";
    if (unknown != 0) block += "[unknown glyphs] " + std::to_string(unknown) + "\n";
  }
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  detail::WriteAllFd(fd, block.data(), block.size());
  ::close(fd);
}

#else

void LogShown(const char*, GtkWidget*, const std::string&) {}

#endif

struct ShownLog {
  const char* kind;
  std::string detail;
};

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  const auto* log = static_cast<const ShownLog*>(data);
  LogShown(log->kind, widget, log->detail);
  return FALSE;
}

void LogWhenMapped(GtkWidget* widget, const ShownLog& log) {
  g_signal_connect(widget, "map-event", G_CALLBACK(OnMapped), const_cast<ShownLog*>(&log));
}

// --- the modal loop ---------------------------------------------------------

// Runs until Quit; meanwhile the game window is kept painted, and an end signal
// calls `cancel` once (which must lead to Quit).
class ModalLoop {
 public:
  explicit ModalLoop(std::function<void()> cancel)
      : cancel_(std::move(cancel)), loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~ModalLoop() { g_main_loop_unref(loop_); }
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  void Run() {
    if (session_.Tick()) Cancel();
    if (quit_) return;
    const guint tick = g_timeout_add(kModalTickMs, OnTick, this);
    g_main_loop_run(loop_);
    g_source_remove(tick);
  }
  void Quit() {
    quit_ = true;
    g_main_loop_quit(loop_);
  }

 private:
  static gboolean OnTick(gpointer data) {
    auto* self = static_cast<ModalLoop*>(data);
    if (self->session_.Tick()) self->Cancel();
    return G_SOURCE_CONTINUE;
  }
  void Cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    cancel_();
  }

  ModalSession session_;
  std::function<void()> cancel_;
  GMainLoop* loop_;
  bool quit_ = false;
  bool cancelled_ = false;
};

struct DialogRun {
  ModalLoop* loop = nullptr;
  bool answered = false;
  gint response = GTK_RESPONSE_DELETE_EVENT;
  // Answers that keep the dialog open (the open-web dialog's copy); true: handled.
  std::function<bool(gint)> keepOpen;
};

void OnDialogResponse(GtkDialog*, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  if (run->answered || (run->keepOpen && run->keepOpen(response))) return;
  run->answered = true;
  run->response = response;
  run->loop->Quit();
}

// The window manager's close (and Escape): an answer like any other, and the
// dialog stays for the caller to read and destroy.
gboolean OnDialogDelete(GtkWidget* dialog, GdkEvent*, gpointer data) {
  if (!static_cast<DialogRun*>(data)->answered)
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return TRUE;
}

// The window manager keeps a dialog above the game window and places it there.
void BelongToGameWindow(GtkWidget* dialog) {
  gtk_widget_realize(dialog);
  auto* sdl = static_cast<SDL_Window*>(NativeWindowSdlHandle(ModalOwner()));
  GdkDisplay* display = gtk_widget_get_display(dialog);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl == nullptr || !GDK_IS_X11_DISPLAY(display) ||
      SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    return;
  }
  GdkWindow* game = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  if (game == nullptr) return;
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), game);
  g_object_unref(game);
}

// An end answers the dialog as the window manager's close does, and first what it
// opened over itself (the chooser's question before replacing a file), whose loop
// runs inside this one.
void CloseForEnd(GtkWidget* dialog) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    auto* other = static_cast<GtkWidget*>(w->data);
    if (other != dialog && GTK_IS_DIALOG(other) && gtk_widget_get_visible(other))
      gtk_dialog_response(GTK_DIALOG(other), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free(windows);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
}

// Shows the dialog and runs it until answered.
gint RunDialog(GtkWidget* dialog, std::function<bool(gint)> keepOpen = {}) {
  ModalLoop loop([dialog] { CloseForEnd(dialog); });
  DialogRun run;
  run.loop = &loop;
  run.keepOpen = std::move(keepOpen);
  const gulong response = g_signal_connect(dialog, "response", G_CALLBACK(OnDialogResponse), &run);
  const gulong deleted = g_signal_connect(dialog, "delete-event", G_CALLBACK(OnDialogDelete), &run);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  BelongToGameWindow(dialog);
  gtk_widget_show_all(dialog);
  loop.Run();
  g_signal_handler_disconnect(dialog, response);
  g_signal_handler_disconnect(dialog, deleted);
  return run.response;
}

// --- message box --------------------------------------------------------------

// Long texts (a call stack) scroll rather than growing past the screen.
constexpr int kMaxTextHeight = 480;
constexpr int kMaxTextChars = 100;

// SDL's own box, for a box asked for on another thread than GTK's; false when SDL
// cannot show one.
bool ShowWithSdl(const MessageBoxRequest& r, int& answer) {
  const std::string caption = Shown(r.caption);
  const std::string text = Shown(r.text);
  std::vector<std::string> labels;
  for (const auto& b : r.buttons) labels.push_back(Shown(b.label));
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < r.buttons.size(); ++i) {
    SDL_MessageBoxButtonData d{};
    if (r.buttons[i].id == r.defaultId) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (r.buttons[i].id == r.escapeId) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    d.buttonid = r.buttons[i].id;
    d.text = labels[i].c_str();
    buttons.push_back(d);
  }
  static const char kOk[] = "OK";
  if (buttons.empty()) {
    SDL_MessageBoxButtonData d{};
    d.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    d.buttonid = r.defaultId;
    d.text = kOk;
    buttons.push_back(d);
  }
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.title = caption.c_str();
  data.message = text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int hit = -1;
  const ScopedChildTie tie;
  if (SDL_ShowMessageBox(&data, &hit) < 0) return false;
  bool known = false;
  for (const auto& b : buttons) known = known || b.buttonid == hit;
  answer = known ? hit : r.escapeId;  // closed without a button
  return true;
}

int MessageBoxWithGtk(const MessageBoxRequest& r) {
  std::vector<MessageBoxButton> buttons = r.buttons;
  if (buttons.empty()) buttons.push_back({r.defaultId, "OK"});

  GtkWidget* dialog = gtk_dialog_new();
  const std::string caption = Shown(r.caption);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(Shown(r.text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kMaxTextChars);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), kMaxTextHeight);
  gtk_container_add(GTK_CONTAINER(scroll), label);
  gtk_box_pack_start(GTK_BOX(row), scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

  // Responses are button positions: the engine's ids may collide with GTK's own
  // negative responses.
  GtkWidget* defaultButton = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(Shown(buttons[i].label).c_str());
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<gint>(i));
    if (buttons[i].id == r.defaultId && defaultButton == nullptr) defaultButton = button;
  }
  if (defaultButton != nullptr) {
    gtk_widget_set_can_default(defaultButton, TRUE);
    gtk_widget_grab_default(defaultButton);
    gtk_widget_grab_focus(defaultButton);
  }
  const ShownLog log{"gtk box", caption};
  LogWhenMapped(dialog, log);

  const gint response = RunDialog(dialog);
  gtk_widget_destroy(dialog);
  FlushGtk();
  // Escape, the window manager's close and an end signal: the escape button.
  if (response < 0 || static_cast<size_t>(response) >= buttons.size()) return r.escapeId;
  return buttons[static_cast<size_t>(response)].id;
}

// --- popup menu ---------------------------------------------------------------

struct PopupState {
  ModalLoop* loop = nullptr;
  int32_t chosen = 0;
};

void OnItemActivate(GtkMenuItem* item, gpointer data) {
  auto* state = static_cast<PopupState*>(data);
  state->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "zorna-command"));
}

void OnMenuDone(GtkMenuShell*, gpointer data) {
  static_cast<PopupState*>(data)->loop->Quit();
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

int32_t PopupWithGtk(const std::vector<PopupMenuItem>& items) {
  PopupState state;
  GtkWidget* menu = BuildMenu(items, state);
  ModalLoop loop([menu] { gtk_menu_shell_cancel(GTK_MENU_SHELL(menu)); });
  state.loop = &loop;
  g_signal_connect(menu, "deactivate", G_CALLBACK(OnMenuDone), &state);
  const ShownLog log{"gtk menu", ""};
  LogWhenMapped(gtk_widget_get_toplevel(menu), log);
  // Without a GTK window of our own there is no trigger event to anchor the menu.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0,
                 gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (gtk_widget_get_visible(menu)) loop.Run();
  gtk_widget_destroy(menu);
  FlushGtk();
  return state.chosen;
}

// --- file chooser -------------------------------------------------------------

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
  LogShown("gtk chooser name", GTK_WIDGET(chooser), renamed);
}

int32_t StartFilter(const FileDialogRequest& request) {
  if (request.filters.empty()) return 0;
  const bool inRange = request.filterIndex >= 1 &&
                       static_cast<size_t>(request.filterIndex) <= request.filters.size();
  return inRange ? request.filterIndex : 1;
}

// GTK's own chooser rather than the desktop portal's: only it reports a change of
// the file type while it is open, which the proposed name follows.
bool FileWithGtk(const FileDialogRequest& request, FileDialogResult& result) {
  const bool save = request.kind == FileDialogKind::kSave;
  const std::string title = Shown(request.title);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.empty() ? nullptr : title.c_str(), nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      save ? g_dgettext("gtk30", "_Save") : g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT,
      nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  FilterState state;
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, Shown(filter.label).c_str());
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
  const std::string name = Shown(request.fileName);
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  } else if (!name.empty()) {
    // An open dialog has no name field to fill: the proposed file is selected.
    const std::string path = name.front() == '/' ? name : folder + "/" + name;
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  if (request.renameForFilter)
    g_signal_connect(dialog, "notify::filter", G_CALLBACK(OnFilterChanged), &state);
  const ShownLog log{"gtk chooser", title + " | " + name};
  LogWhenMapped(dialog, log);

  const bool accepted = RunDialog(dialog) == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (path != nullptr) {
      result.hostPath = path;
      g_free(path);
    }
    result.filterIndex = FilterIndexOf(chooser, state);
    if (result.filterIndex == 0) result.filterIndex = start;
  }
  gtk_widget_destroy(dialog);
  FlushGtk();
  return accepted && !result.hostPath.empty();
}

// --- open-web dialog ----------------------------------------------------------

int OpenWebWithGtk(const OpenWebRequest& request) {
  GtkWidget* dialog = gtk_dialog_new();
  const std::string caption = Shown(request.caption);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), Shown(request.address).c_str());
  gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 60);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 6);
  GtkWidget* label = gtk_label_new(Shown(request.question).c_str());
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 6);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ToMnemonic(request.okLabel).c_str(), kOpenWebOk);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ToMnemonic(request.cancelLabel).c_str(),
                        kOpenWebCancel);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ToMnemonic(request.copyLabel).c_str(), kOpenWebCopy);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kOpenWebOk);
  const ShownLog log{"gtk open web", caption};
  LogWhenMapped(dialog, log);
  const gint response = RunDialog(dialog, [&request](gint answer) {
    if (answer != kOpenWebCopy) return false;
    SetClipboardText(request.address);
    return true;
  });
  gtk_widget_destroy(dialog);
  FlushGtk();
  return response == kOpenWebOk ? kOpenWebOk : kOpenWebCancel;
}

// --- the backend --------------------------------------------------------------

class GtkBackend final : public IBoxBackend {
 public:
  GtkBackend() : thread_(std::this_thread::get_id()) {}

  int ShowMessageBox(const MessageBoxRequest& request, std::string& answerText) override {
    if (ModalUiEnds()) return request.escapeId;
    if (std::this_thread::get_id() == thread_) return MessageBoxWithGtk(request);
    // GTK is single-threaded; a box from another thread (a sound device lost) takes SDL's.
    int answer = request.defaultId;
    if (ShowWithSdl(request, answer)) return answer;
    return HeadlessBoxes().ShowMessageBox(request, answerText);
  }

  int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items) override {
    if (ModalUiEnds() || std::this_thread::get_id() != thread_) return 0;
    return PopupWithGtk(items);
  }

  bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result) override {
    if (ModalUiEnds() || std::this_thread::get_id() != thread_) return false;
    return FileWithGtk(request, result);
  }

  int ShowOpenWebDialog(const OpenWebRequest& request) override {
    if (ModalUiEnds() || std::this_thread::get_id() != thread_) return kOpenWebCancel;
    return OpenWebWithGtk(request);
  }

 private:
  std::thread::id thread_;
};

}  // namespace

// Without a session bus GSettings would try to start one for each setting the
// chooser keeps (its size, its sorting), and warn on stderr each time it fails.
void KeepSettingsInMemoryWithoutBus() {
  if (g_getenv("GSETTINGS_BACKEND") != nullptr || g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    return;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr) {
    gchar* bus = g_build_filename(runtime, "bus", nullptr);
    const bool found = g_file_test(bus, G_FILE_TEST_EXISTS) != FALSE;
    g_free(bus);
    if (found) return;
  }
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
}

IBoxBackend* StartGtkBoxes() {
  KeepSettingsInMemoryWithoutBus();
  // GTK would switch every locale category to the environment's; numbers the
  // engine prints and parses must keep the C form. Only its own texts follow the
  // person's language.
  gtk_disable_setlocale();
  std::setlocale(LC_MESSAGES, "");
  if (gtk_init_check(nullptr, nullptr) == FALSE) return nullptr;
  static GtkBackend backend;
  return &backend;
}

}  // namespace platform
