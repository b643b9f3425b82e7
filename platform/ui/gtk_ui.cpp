// The desktop backend of the modal UI, on GTK 3: message boxes, the popup menu that
// stands in for the menu bar, file choosers and the open-web confirmation. Every
// GTK call of the program is in this file. GTK runs on the thread that started it
// (the main thread); each piece runs its own loop, in which the game window is kept
// painted and an end signal closes the piece as a cancel (platform/ui/modal_ui.h).
#include <SDL.h>
#include <pthread.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/address_space.h"
#include "platform/debug_output.h"
#include "platform/files/host_files.h"
#include "platform/process/lazy_library.h"
#include "platform/text.h"
#include "platform/ui/box_backend.h"
#include "platform/ui/modal_ui.h"
#include "platform/ui/press_keys.h"
#include "platform/window/clipboard.h"
#include "platform/window/window.h"

// Last: Xlib's macros (None, Bool) would rename names in the headers above.
#include <SDL_syswm.h>
#include <X11/extensions/XInput2.h>

namespace platform {
namespace {

// --- the toolkit, opened when the desktop UI starts ----------------------------

// GTK and what it brings (GDK, GLib, Pango) are opened only by a run that shows a
// desktop dialog. Widgets are handled as one opaque type: GTK's own casts only
// check what this file already knows.
struct GtkWidget;
struct GdkDisplay;
struct GdkEvent;
struct GMainLoop;
struct GParamSpec;
struct GdkPixbuf;
struct GError {
  uint32_t domain;
  int code;
  char* message;
};
struct PangoLayout;
struct GList {
  void* data;
  GList* next;
  GList* prev;
};
using gboolean = int;
using gint = int;
using guint = unsigned int;
using gulong = unsigned long;
using gchar = char;
using gpointer = void*;
using GType = size_t;
using GCallback = void (*)();
using GSourceFunc = gboolean (*)(gpointer);
using GLogFunc = void (*)(const gchar*, int, const gchar*, gpointer);
using GdkWindow = GtkWidget;
// GDK's filter of X's events: GDK_FILTER_CONTINUE (0) lets GDK go on with the event.
using GdkFilterFunc = int (*)(void* xEvent, GdkEvent*, gpointer);
constexpr int GDK_FILTER_CONTINUE = 0;
using GtkFileFilter = GtkWidget;

constexpr gboolean FALSE = 0;
constexpr gboolean TRUE = 1;
constexpr gboolean G_SOURCE_CONTINUE = TRUE;
constexpr int G_FILE_TEST_EXISTS = 1 << 4;
constexpr int G_LOG_LEVEL_WARNING = 1 << 4;
constexpr gint GTK_RESPONSE_ACCEPT = -3;
constexpr gint GTK_RESPONSE_DELETE_EVENT = -4;
constexpr gint GTK_RESPONSE_CANCEL = -6;
constexpr int GTK_WIN_POS_CENTER = 1;
constexpr int GDK_WINDOW_TYPE_HINT_DIALOG = 1;
constexpr int GTK_ORIENTATION_HORIZONTAL = 0;
constexpr int GTK_ICON_SIZE_DIALOG = 6;
constexpr int GTK_ALIGN_START = 1;
constexpr int PANGO_WRAP_WORD_CHAR = 2;
constexpr int GTK_POLICY_AUTOMATIC = 1;
constexpr int GTK_POLICY_NEVER = 2;
constexpr int GTK_FILE_CHOOSER_ACTION_OPEN = 0;
constexpr int GTK_FILE_CHOOSER_ACTION_SAVE = 1;

// Every toolkit function this file calls: name, result, parameters.
#define ZORNA_GTK_FUNCTIONS(X)                                                                    \
  X(g_build_filename, gchar*, (const gchar*, ...))                                                \
  X(g_dgettext, const gchar*, (const gchar*, const gchar*))                                       \
  X(g_error_free, void, (GError*))                                                                \
  X(g_file_test, gboolean, (const gchar*, int))                                                   \
  X(g_free, void, (gpointer))                                                                     \
  X(g_getenv, const gchar*, (const gchar*))                                                       \
  X(g_list_free, void, (GList*))                                                                  \
  X(g_log_default_handler, void, (const gchar*, int, const gchar*, gpointer))                     \
  X(g_log_remove_handler, void, (const gchar*, guint))                                            \
  X(g_log_set_handler, guint, (const gchar*, int, GLogFunc, gpointer))                            \
  X(g_main_loop_new, GMainLoop*, (void*, gboolean))                                               \
  X(g_main_loop_quit, void, (GMainLoop*))                                                         \
  X(g_main_loop_run, void, (GMainLoop*))                                                          \
  X(g_main_loop_unref, void, (GMainLoop*))                                                        \
  X(g_object_get_data, gpointer, (void*, const gchar*))                                           \
  X(g_object_set_data, void, (void*, const gchar*, gpointer))                                     \
  X(g_object_unref, void, (gpointer))                                                             \
  X(g_setenv, gboolean, (const gchar*, const gchar*, gboolean))                                   \
  X(g_signal_connect_data, gulong, (void*, const gchar*, GCallback, gpointer, void*, int))        \
  X(g_signal_handler_disconnect, void, (void*, gulong))                                           \
  X(g_source_remove, gboolean, (guint))                                                           \
  X(g_timeout_add, guint, (guint, GSourceFunc, gpointer))                                         \
  X(g_type_check_instance_is_a, gboolean, (void*, GType))                                         \
  X(g_type_class_ref, gpointer, (GType))                                                          \
  X(g_type_class_unref, void, (gpointer))                                                         \
  X(gdk_event_get_keycode, gboolean, (const GdkEvent*, uint16_t*))                                \
  X(gdk_event_get_time, uint32_t, (const GdkEvent*))                                              \
  X(gdk_pixbuf_new_from_resource, GdkPixbuf*, (const gchar*, GError**))                           \
  X(gdk_window_add_filter, void, (GdkWindow*, GdkFilterFunc, gpointer))                           \
  X(gdk_window_remove_filter, void, (GdkWindow*, GdkFilterFunc, gpointer))                        \
  X(gdk_window_set_transient_for, void, (GdkWindow*, GdkWindow*))                                 \
  X(gdk_x11_display_get_type, GType, ())                                                          \
  X(gdk_x11_display_get_xdisplay, void*, (GdkDisplay*))                                           \
  X(gdk_x11_window_foreign_new_for_display, GdkWindow*, (GdkDisplay*, unsigned long))             \
  X(gdk_x11_window_get_type, GType, ())                                                           \
  X(gdk_x11_window_get_xid, unsigned long, (GdkWindow*))                                          \
  X(gtk_box_new, GtkWidget*, (int, gint))                                                         \
  X(gtk_box_pack_start, void, (GtkWidget*, GtkWidget*, gboolean, gboolean, guint))                \
  X(gtk_button_new_with_label, GtkWidget*, (const gchar*))                                        \
  X(gtk_container_add, void, (GtkWidget*, GtkWidget*))                                            \
  X(gtk_container_get_children, GList*, (GtkWidget*))                                             \
  X(gtk_container_get_type, GType, ())                                                            \
  X(gtk_container_set_border_width, void, (GtkWidget*, guint))                                    \
  X(gtk_dialog_add_action_widget, void, (GtkWidget*, GtkWidget*, gint))                           \
  X(gtk_dialog_add_button, GtkWidget*, (GtkWidget*, const gchar*, gint))                          \
  X(gtk_dialog_get_content_area, GtkWidget*, (GtkWidget*))                                        \
  X(gtk_dialog_get_type, GType, ())                                                               \
  X(gtk_dialog_new, GtkWidget*, ())                                                               \
  X(gtk_dialog_response, void, (GtkWidget*, gint))                                                \
  X(gtk_dialog_set_default_response, void, (GtkWidget*, gint))                                    \
  X(gtk_disable_setlocale, void, ())                                                              \
  X(gtk_editable_set_editable, void, (GtkWidget*, gboolean))                                      \
  X(gtk_entry_new, GtkWidget*, ())                                                                \
  X(gtk_entry_set_activates_default, void, (GtkWidget*, gboolean))                                \
  X(gtk_entry_set_text, void, (GtkWidget*, const gchar*))                                         \
  X(gtk_entry_set_width_chars, void, (GtkWidget*, gint))                                          \
  X(gtk_events_pending, gboolean, ())                                                             \
  X(gtk_file_chooser_add_filter, void, (GtkWidget*, GtkFileFilter*))                              \
  X(gtk_file_chooser_dialog_new, GtkWidget*, (const gchar*, GtkWidget*, int, const gchar*, ...))  \
  X(gtk_file_chooser_get_current_name, gchar*, (GtkWidget*))                                      \
  X(gtk_file_chooser_get_filename, gchar*, (GtkWidget*))                                          \
  X(gtk_file_chooser_get_filter, GtkFileFilter*, (GtkWidget*))                                    \
  X(gtk_file_chooser_set_current_folder, gboolean, (GtkWidget*, const gchar*))                    \
  X(gtk_file_chooser_set_current_name, void, (GtkWidget*, const gchar*))                          \
  X(gtk_file_chooser_set_do_overwrite_confirmation, void, (GtkWidget*, gboolean))                 \
  X(gtk_file_chooser_set_filename, gboolean, (GtkWidget*, const gchar*))                          \
  X(gtk_file_chooser_set_filter, void, (GtkWidget*, GtkFileFilter*))                              \
  X(gtk_file_filter_add_pattern, void, (GtkFileFilter*, const gchar*))                            \
  X(gtk_file_filter_new, GtkFileFilter*, ())                                                      \
  X(gtk_file_filter_set_name, void, (GtkFileFilter*, const gchar*))                               \
  X(gtk_get_current_event_time, uint32_t, ())                                                     \
  X(gtk_image_new_from_icon_name, GtkWidget*, (const gchar*, int))                                \
  X(gtk_init_check, gboolean, (int*, char***))                                                    \
  X(gtk_label_get_layout, PangoLayout*, (GtkWidget*))                                             \
  X(gtk_label_get_text, const gchar*, (GtkWidget*))                                               \
  X(gtk_label_get_type, GType, ())                                                                \
  X(gtk_label_new, GtkWidget*, (const gchar*))                                                    \
  X(gtk_label_set_line_wrap, void, (GtkWidget*, gboolean))                                        \
  X(gtk_label_set_line_wrap_mode, void, (GtkWidget*, int))                                        \
  X(gtk_label_set_max_width_chars, void, (GtkWidget*, gint))                                      \
  X(gtk_label_set_xalign, void, (GtkWidget*, float))                                              \
  X(gtk_label_set_yalign, void, (GtkWidget*, float))                                              \
  X(gtk_main_iteration, gboolean, ())                                                             \
  X(gtk_menu_item_new_with_mnemonic, GtkWidget*, (const gchar*))                                  \
  X(gtk_menu_item_set_submenu, void, (GtkWidget*, GtkWidget*))                                    \
  X(gtk_menu_new, GtkWidget*, ())                                                                 \
  X(gtk_menu_popup, void, (GtkWidget*, GtkWidget*, GtkWidget*, void*, gpointer, guint, uint32_t)) \
  X(gtk_menu_shell_append, void, (GtkWidget*, GtkWidget*))                                        \
  X(gtk_menu_shell_cancel, void, (GtkWidget*))                                                    \
  X(gtk_scrolled_window_new, GtkWidget*, (void*, void*))                                          \
  X(gtk_scrolled_window_set_max_content_height, void, (GtkWidget*, gint))                         \
  X(gtk_scrolled_window_set_policy, void, (GtkWidget*, int, int))                                 \
  X(gtk_scrolled_window_set_propagate_natural_height, void, (GtkWidget*, gboolean))               \
  X(gtk_scrolled_window_set_propagate_natural_width, void, (GtkWidget*, gboolean))                \
  X(gtk_separator_menu_item_new, GtkWidget*, ())                                                  \
  X(gtk_widget_destroy, void, (GtkWidget*))                                                       \
  X(gtk_widget_get_display, GdkDisplay*, (GtkWidget*))                                            \
  X(gtk_widget_get_toplevel, GtkWidget*, (GtkWidget*))                                            \
  X(gtk_widget_get_visible, gboolean, (GtkWidget*))                                               \
  X(gtk_widget_get_window, GdkWindow*, (GtkWidget*))                                              \
  X(gtk_widget_grab_default, void, (GtkWidget*))                                                  \
  X(gtk_widget_grab_focus, void, (GtkWidget*))                                                    \
  X(gtk_widget_realize, void, (GtkWidget*))                                                       \
  X(gtk_widget_set_can_default, void, (GtkWidget*, gboolean))                                     \
  X(gtk_widget_set_sensitive, void, (GtkWidget*, gboolean))                                       \
  X(gtk_widget_set_valign, void, (GtkWidget*, int))                                               \
  X(gtk_widget_show_all, void, (GtkWidget*))                                                      \
  X(gtk_window_list_toplevels, GList*, ())                                                        \
  X(gtk_window_set_modal, void, (GtkWidget*, gboolean))                                           \
  X(gtk_window_set_position, void, (GtkWidget*, int))                                             \
  X(gtk_window_set_resizable, void, (GtkWidget*, gboolean))                                       \
  X(gtk_window_set_title, void, (GtkWidget*, const gchar*))                                       \
  X(gtk_window_set_type_hint, void, (GtkWidget*, int))                                            \
  X(pango_layout_get_unknown_glyphs_count, int, (PangoLayout*))

struct GtkApi {
  ZORNA_GTK_FUNCTIONS(ZORNA_OPTIONAL_SLOT)
};

// Filled by LoadGtk before any other function of this file runs.
const GtkApi* gtk = nullptr;

// Null when GTK (or one function of it) is missing. Once per process.
const GtkApi* LoadGtk() {
  static const GtkApi* const loaded =
      LoadOptionalApi<GtkApi>("libgtk-3.so.0", ZORNA_OPTIONAL_BINDER(ZORNA_GTK_FUNCTIONS));
  return loaded;
}

bool IsA(void* instance, GType (*type)()) {
  return instance != nullptr && gtk->g_type_check_instance_is_a(instance, type()) != FALSE;
}

template <typename Handler>
gulong Connect(void* instance, const char* signal, Handler handler, gpointer data) {
  return gtk->g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                                    nullptr, 0);
}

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
  while (gtk->gtk_events_pending()) gtk->gtk_main_iteration();
}

// --- the test hook: what GTK laid out, for tests on a virtual display ----------

#if defined(ZORNA_TEST_HOOKS)

void CollectLabels(GtkWidget* widget, std::vector<GtkWidget*>& labels) {
  if (IsA(widget, gtk->gtk_label_get_type)) labels.push_back(widget);
  if (!IsA(widget, gtk->gtk_container_get_type)) return;
  GList* children = gtk->gtk_container_get_children(widget);
  for (GList* child = children; child != nullptr; child = child->next)
    CollectLabels(static_cast<GtkWidget*>(child->data), labels);
  gtk->g_list_free(children);
}

// ZORNA_TEST_MODAL_LOG=FILE: each piece, once mapped, appends its kind, its title,
// its X window and every label's text with the glyphs its font lacks.
void LogShown(const char* kind, GtkWidget* top, const std::string& detail) {
  const char* file = std::getenv("ZORNA_TEST_MODAL_LOG");
  if (file == nullptr || file[0] == '\0') return;
  std::string block = std::string("[") + kind + "] " + TerminalTextUtf8(detail) + "\n";
  GdkWindow* window = gtk->gtk_widget_get_window(top);
  if (window != nullptr && IsA(window, gtk->gdk_x11_window_get_type))
    block += "[window] " + std::to_string(gtk->gdk_x11_window_get_xid(window)) + "\n";
  std::vector<GtkWidget*> labels;
  CollectLabels(top, labels);
  for (GtkWidget* label : labels) {
    const int unknown =
        gtk->pango_layout_get_unknown_glyphs_count(gtk->gtk_label_get_layout(label));
    block += "[label] " + TerminalTextUtf8(gtk->gtk_label_get_text(label)) + "\n";
    if (unknown != 0) block += "[unknown glyphs] " + std::to_string(unknown) + "\n";
  }
  AppendModalLog(block);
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
  Connect(widget, "map-event", OnMapped, const_cast<ShownLog*>(&log));
}

// --- the modal loop ---------------------------------------------------------

// Runs until Quit; meanwhile the game window is kept painted, and an end signal
// calls `cancel` once (which must lead to Quit).
class ModalLoop {
 public:
  explicit ModalLoop(std::function<void()> cancel)
      : cancel_(std::move(cancel)), loop_(gtk->g_main_loop_new(nullptr, FALSE)) {}
  ~ModalLoop() { gtk->g_main_loop_unref(loop_); }
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  void Run() {
    if (session_.Tick()) Cancel();
    if (quit_) return;
    const guint tick = gtk->g_timeout_add(kModalTickMs, OnTick, this);
    gtk->g_main_loop_run(loop_);
    gtk->g_source_remove(tick);
  }
  void Quit() {
    quit_ = true;
    gtk->g_main_loop_quit(loop_);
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

  // Outlives the session, whose end reads the game window's last events.
  OwnWindowShown shown_;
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

void OnDialogResponse(GtkWidget*, gint response, gpointer data) {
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
    gtk->gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  return TRUE;
}

// The window manager keeps a dialog above the game window and places it there.
void BelongToGameWindow(GtkWidget* dialog) {
  gtk->gtk_widget_realize(dialog);
  auto* sdl = static_cast<SDL_Window*>(NativeWindowSdlHandle(ModalOwner()));
  GdkDisplay* display = gtk->gtk_widget_get_display(dialog);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl == nullptr || !IsA(display, gtk->gdk_x11_display_get_type) ||
      SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    gtk->gtk_window_set_position(dialog, GTK_WIN_POS_CENTER);
    return;
  }
  GdkWindow* game = gtk->gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  if (game == nullptr) return;
  gtk->gdk_window_set_transient_for(gtk->gtk_widget_get_window(dialog), game);
  gtk->g_object_unref(game);
}

// An end answers the dialog as the window manager's close does, and first what it
// opened over itself (the chooser's question before replacing a file), whose loop
// runs inside this one.
void CloseForEnd(GtkWidget* dialog) {
  GList* windows = gtk->gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    auto* other = static_cast<GtkWidget*>(w->data);
    if (other != dialog && IsA(other, gtk->gtk_dialog_get_type) &&
        gtk->gtk_widget_get_visible(other))
      gtk->gtk_dialog_response(other, GTK_RESPONSE_DELETE_EVENT);
  }
  gtk->g_list_free(windows);
  gtk->gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
}

// Shows the dialog and runs it until answered.
gint RunDialog(GtkWidget* dialog, std::function<bool(gint)> keepOpen = {}) {
  ModalLoop loop([dialog] { CloseForEnd(dialog); });
  DialogRun run;
  run.loop = &loop;
  run.keepOpen = std::move(keepOpen);
  const gulong response = Connect(dialog, "response", OnDialogResponse, &run);
  const gulong deleted = Connect(dialog, "delete-event", OnDialogDelete, &run);
  gtk->gtk_window_set_modal(dialog, TRUE);
  BelongToGameWindow(dialog);
  gtk->gtk_widget_show_all(dialog);
  loop.Run();
  gtk->g_signal_handler_disconnect(dialog, response);
  gtk->g_signal_handler_disconnect(dialog, deleted);
  return run.response;
}

// --- keys held from before a box ------------------------------------------------

// GTK takes each of X's repeats of a held key as a new press: a player holding Return
// to skip text, or Escape, would answer each box that opens meanwhile, unseen; an
// arrow or Tab would move its focus to another answer. While it lives, a key does
// something in the box only when it went down while the box had the keyboard
// (platform/ui/press_keys.h): every key, as the dialog's bindings (Return and the
// keypad's Enter for the default button, Space for the focused one, Escape to close,
// Tab and the arrows to move) and its labels' mnemonics all answer to keys.
class HeldKeysGuard {
 public:
  explicit HeldKeysGuard(GtkWidget* dialog)
      : dialog_(dialog), keyboard_(XDisplayOf(dialog)), keys_(keyboard_.Down()) {
    if (!keyboard_.Known()) return;
    handlers_[0] = Connect(dialog, "key-press-event", OnKeyPress, this);
    handlers_[1] = Connect(dialog, "key-release-event", OnKeyRelease, this);
    handlers_[2] = Connect(dialog, "focus-in-event", OnFocusIn, this);
    handlers_[3] = Connect(dialog, "focus-out-event", OnFocusOut, this);
    // X's input extension tells an auto-repeat from a key that went down; GDK keeps
    // that from its events.
    if (keyboard_.InputExtension() >= 0) gtk->gdk_window_add_filter(nullptr, OnXEvent, this);
  }
  ~HeldKeysGuard() {
    for (const gulong handler : handlers_)
      if (handler != 0) gtk->g_signal_handler_disconnect(dialog_, handler);
    if (keyboard_.Known() && keyboard_.InputExtension() >= 0)
      gtk->gdk_window_remove_filter(nullptr, OnXEvent, this);
  }
  HeldKeysGuard(const HeldKeysGuard&) = delete;
  HeldKeysGuard& operator=(const HeldKeysGuard&) = delete;

 private:
  // A key press X told as the input extension's, by its keycode and time.
  struct XPress {
    unsigned code = 0;
    uint32_t time = 0;
    bool repeat = false;
  };

  static void* XDisplayOf(GtkWidget* dialog) {
    GdkDisplay* display = gtk->gtk_widget_get_display(dialog);
    return IsA(display, gtk->gdk_x11_display_get_type) ? gtk->gdk_x11_display_get_xdisplay(display)
                                                       : nullptr;
  }

  // Before GDK makes its key event of X's: whether it is a repeat.
  static int OnXEvent(void* xEvent, GdkEvent*, gpointer data) {
    auto* self = static_cast<HeldKeysGuard*>(data);
    const auto* event = static_cast<const XEvent*>(xEvent);
    if (event->type != GenericEvent ||
        event->xcookie.extension != self->keyboard_.InputExtension() ||
        event->xcookie.evtype != XI_KeyPress || event->xcookie.data == nullptr)
      return GDK_FILTER_CONTINUE;
    const auto* key = static_cast<const XIDeviceEvent*>(event->xcookie.data);
    self->presses_[self->nextPress_] = {static_cast<unsigned>(key->detail),
                                        static_cast<uint32_t>(key->time),
                                        (key->flags & XIKeyRepeat) != 0};
    self->nextPress_ = (self->nextPress_ + 1) % self->presses_.size();
    return GDK_FILTER_CONTINUE;
  }

  KeyRepeat RepeatOf(unsigned code, const GdkEvent* event) const {
    const uint32_t time = gtk->gdk_event_get_time(event);
    for (const XPress& press : presses_)
      if (press.code == code && press.time == time)
        return press.repeat ? KeyRepeat::kYes : KeyRepeat::kNo;
    return KeyRepeat::kUnknown;
  }

  // Before GTK's own handling: TRUE keeps the key from it.
  static gboolean OnKeyPress(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<HeldKeysGuard*>(data);
    uint16_t code = 0;
    if (gtk->gdk_event_get_keycode(event, &code) == FALSE) return FALSE;
    return self->keys_.KeyDown(code, true, self->RepeatOf(code, event)) == BoxKey::kIgnored ? TRUE
                                                                                            : FALSE;
  }

  static gboolean OnKeyRelease(GtkWidget*, GdkEvent* event, gpointer data) {
    uint16_t code = 0;
    if (gtk->gdk_event_get_keycode(event, &code) != FALSE)
      static_cast<HeldKeysGuard*>(data)->keys_.SeenUp(code);
    return FALSE;
  }

  // A key down as the box gets the keyboard went down elsewhere; one let go while
  // another window had it is told by no event.
  static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<HeldKeysGuard*>(data);
    self->keys_.KeyboardTaken(self->keyboard_.Down());
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<HeldKeysGuard*>(data)->keys_.KeyboardLeft();
    return FALSE;
  }

  GtkWidget* dialog_;
  XKeyboard keyboard_;
  BoxKeys keys_;
  // The last presses X told, each read once GDK's event of it comes.
  std::array<XPress, 16> presses_{};
  size_t nextPress_ = 0;
  gulong handlers_[4] = {};
};

// --- message box --------------------------------------------------------------

// Long texts (a call stack) scroll rather than growing past the screen.
constexpr int kMaxTextHeight = 480;
constexpr int kMaxTextChars = 100;

int MessageBoxWithGtk(const MessageBoxRequest& r) {
  std::vector<MessageBoxButton> buttons = r.buttons;
  if (buttons.empty()) buttons.push_back({r.defaultId, "OK"});

  GtkWidget* dialog = gtk->gtk_dialog_new();
  const std::string caption = Shown(r.caption);
  gtk->gtk_window_set_title(dialog, caption.c_str());
  gtk->gtk_window_set_resizable(dialog, FALSE);
  gtk->gtk_window_set_type_hint(dialog, GDK_WINDOW_TYPE_HINT_DIALOG);

  GtkWidget* row = gtk->gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk->gtk_container_set_border_width(row, 12);
  GtkWidget* icon = gtk->gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
  gtk->gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk->gtk_box_pack_start(row, icon, FALSE, FALSE, 0);
  GtkWidget* label = gtk->gtk_label_new(Shown(r.text).c_str());
  gtk->gtk_label_set_xalign(label, 0.0f);
  gtk->gtk_label_set_yalign(label, 0.0f);
  gtk->gtk_label_set_line_wrap(label, TRUE);
  gtk->gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  gtk->gtk_label_set_max_width_chars(label, kMaxTextChars);
  GtkWidget* scroll = gtk->gtk_scrolled_window_new(nullptr, nullptr);
  gtk->gtk_scrolled_window_set_policy(scroll, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk->gtk_scrolled_window_set_propagate_natural_height(scroll, TRUE);
  gtk->gtk_scrolled_window_set_propagate_natural_width(scroll, TRUE);
  gtk->gtk_scrolled_window_set_max_content_height(scroll, kMaxTextHeight);
  gtk->gtk_container_add(scroll, label);
  gtk->gtk_box_pack_start(row, scroll, TRUE, TRUE, 0);
  gtk->gtk_box_pack_start(gtk->gtk_dialog_get_content_area(dialog), row, TRUE, TRUE, 0);

  // Responses are button positions: the engine's ids may collide with GTK's own
  // negative responses.
  GtkWidget* defaultButton = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    GtkWidget* button = gtk->gtk_button_new_with_label(Shown(buttons[i].label).c_str());
    gtk->gtk_dialog_add_action_widget(dialog, button, static_cast<gint>(i));
    if (buttons[i].id == r.defaultId && defaultButton == nullptr) defaultButton = button;
  }
  if (defaultButton != nullptr) {
    gtk->gtk_widget_set_can_default(defaultButton, TRUE);
    gtk->gtk_widget_grab_default(defaultButton);
    gtk->gtk_widget_grab_focus(defaultButton);
  }
  const ShownLog log{"gtk box", caption};
  LogWhenMapped(dialog, log);

  gint response = GTK_RESPONSE_DELETE_EVENT;
  {
    HeldKeysGuard held(dialog);
    response = RunDialog(dialog);
  }
  gtk->gtk_widget_destroy(dialog);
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

void OnItemActivate(GtkWidget* item, gpointer data) {
  auto* state = static_cast<PopupState*>(data);
  state->chosen = static_cast<int32_t>(
      reinterpret_cast<intptr_t>(gtk->g_object_get_data(item, "zorna-command")));
}

void OnMenuDone(GtkWidget*, gpointer data) {
  static_cast<PopupState*>(data)->loop->Quit();
}

GtkWidget* BuildMenu(const std::vector<PopupMenuItem>& items, PopupState& state) {
  GtkWidget* menu = gtk->gtk_menu_new();
  for (const PopupMenuItem& item : items) {
    GtkWidget* widget = nullptr;
    if (item.text.empty() && item.children.empty()) {
      widget = gtk->gtk_separator_menu_item_new();
    } else {
      widget = gtk->gtk_menu_item_new_with_mnemonic(ToMnemonic(item.text).c_str());
      if (!item.children.empty()) {
        gtk->gtk_menu_item_set_submenu(widget, BuildMenu(item.children, state));
      } else {
        gtk->g_object_set_data(widget, "zorna-command",
                               reinterpret_cast<gpointer>(static_cast<intptr_t>(item.command)));
        Connect(widget, "activate", OnItemActivate, &state);
      }
      gtk->gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    }
    gtk->gtk_menu_shell_append(menu, widget);
  }
  gtk->gtk_widget_show_all(menu);
  return menu;
}

int32_t PopupWithGtk(const std::vector<PopupMenuItem>& items) {
  PopupState state;
  GtkWidget* menu = BuildMenu(items, state);
  ModalLoop loop([menu] { gtk->gtk_menu_shell_cancel(menu); });
  state.loop = &loop;
  Connect(menu, "deactivate", OnMenuDone, &state);
  const ShownLog log{"gtk menu", ""};
  LogWhenMapped(gtk->gtk_widget_get_toplevel(menu), log);
  // Without a GTK window of our own there is no trigger event to anchor the menu.
  gtk->gtk_menu_popup(menu, nullptr, nullptr, nullptr, nullptr, 0,
                      gtk->gtk_get_current_event_time());
  if (gtk->gtk_widget_get_visible(menu)) loop.Run();
  gtk->gtk_widget_destroy(menu);
  FlushGtk();
  return state.chosen;
}

// --- file chooser -------------------------------------------------------------

struct FilterState {
  std::vector<GtkFileFilter*> filters;
  std::vector<std::string> patterns;
};

int32_t FilterIndexOf(GtkWidget* chooser, const FilterState& state) {
  GtkFileFilter* current = gtk->gtk_file_chooser_get_filter(chooser);
  for (size_t i = 0; i < state.filters.size(); ++i) {
    if (state.filters[i] == current) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void OnFilterChanged(GtkWidget* object, GParamSpec*, gpointer data) {
  auto* chooser = object;
  const auto* state = static_cast<FilterState*>(data);
  const int32_t index = FilterIndexOf(chooser, *state);
  if (index == 0) return;
  gchar* name = gtk->gtk_file_chooser_get_current_name(chooser);
  if (name == nullptr) return;
  const std::string renamed =
      RenameForFilter(name, state->patterns[static_cast<size_t>(index - 1)]);
  gtk->g_free(name);
  gtk->gtk_file_chooser_set_current_name(chooser, renamed.c_str());
  LogShown("gtk chooser name", chooser, renamed);
}

// GTK's own chooser rather than the desktop portal's: only it reports a change of
// the file type while it is open, which the proposed name follows.
bool FileWithGtk(const FileDialogRequest& request, FileDialogResult& result) {
  const bool save = request.kind == FileDialogKind::kSave;
  const std::string title = Shown(request.title);
  GtkWidget* dialog = gtk->gtk_file_chooser_dialog_new(
      title.empty() ? nullptr : title.c_str(), nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      gtk->g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      save ? gtk->g_dgettext("gtk30", "_Save") : gtk->g_dgettext("gtk30", "_Open"),
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk->gtk_dialog_set_default_response(dialog, GTK_RESPONSE_ACCEPT);
  GtkWidget* chooser = dialog;
  FilterState state;
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* f = gtk->gtk_file_filter_new();
    gtk->gtk_file_filter_set_name(f, Shown(filter.label).c_str());
    gtk->gtk_file_filter_add_pattern(f, filter.pattern.c_str());
    gtk->gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the reference
    state.filters.push_back(f);
    state.patterns.push_back(filter.pattern);
  }
  const int32_t start = StartFilter(request);
  if (start != 0)
    gtk->gtk_file_chooser_set_filter(chooser, state.filters[static_cast<size_t>(start - 1)]);
  gtk->gtk_file_chooser_set_do_overwrite_confirmation(chooser, save ? TRUE : FALSE);
  const std::string folder = request.hostFolder.empty() ? HostCurrentFolder() : request.hostFolder;
  gtk->gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  const std::string name = Shown(request.fileName);
  if (save) {
    gtk->gtk_file_chooser_set_current_name(chooser, name.c_str());
  } else if (!name.empty()) {
    // An open dialog has no name field to fill: the proposed file is selected.
    const std::string path = name.front() == '/' ? name : folder + "/" + name;
    gtk->gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  if (request.renameForFilter) Connect(dialog, "notify::filter", OnFilterChanged, &state);
  const ShownLog log{"gtk chooser", title + " | " + name};
  LogWhenMapped(dialog, log);

  const bool accepted = RunDialog(dialog) == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    gchar* path = gtk->gtk_file_chooser_get_filename(chooser);
    if (path != nullptr) {
      result.hostPath = path;
      gtk->g_free(path);
    }
    result.filterIndex = FilterIndexOf(chooser, state);
    if (result.filterIndex == 0) result.filterIndex = start;
  }
  gtk->gtk_widget_destroy(dialog);
  FlushGtk();
  return accepted && !result.hostPath.empty();
}

// --- open-web dialog ----------------------------------------------------------

int OpenWebWithGtk(const OpenWebRequest& request) {
  GtkWidget* dialog = gtk->gtk_dialog_new();
  const std::string caption = Shown(request.caption);
  gtk->gtk_window_set_title(dialog, caption.c_str());
  GtkWidget* area = gtk->gtk_dialog_get_content_area(dialog);
  GtkWidget* entry = gtk->gtk_entry_new();
  gtk->gtk_entry_set_text(entry, Shown(request.address).c_str());
  gtk->gtk_editable_set_editable(entry, FALSE);
  gtk->gtk_entry_set_width_chars(entry, 60);
  // The entry takes the focus: Return there presses the default button, as in every
  // other box.
  gtk->gtk_entry_set_activates_default(entry, TRUE);
  gtk->gtk_box_pack_start(area, entry, FALSE, FALSE, 6);
  GtkWidget* label = gtk->gtk_label_new(Shown(request.question).c_str());
  gtk->gtk_box_pack_start(area, label, FALSE, FALSE, 6);
  gtk->gtk_dialog_add_button(dialog, ToMnemonic(request.okLabel).c_str(), kOpenWebOk);
  gtk->gtk_dialog_add_button(dialog, ToMnemonic(request.cancelLabel).c_str(), kOpenWebCancel);
  gtk->gtk_dialog_add_button(dialog, ToMnemonic(request.copyLabel).c_str(), kOpenWebCopy);
  gtk->gtk_dialog_set_default_response(dialog, kOpenWebOk);
  const ShownLog log{"gtk open web", caption};
  LogWhenMapped(dialog, log);
  gint response = GTK_RESPONSE_DELETE_EVENT;
  {
    HeldKeysGuard held(dialog);
    response = RunDialog(dialog, [&request](gint answer) {
      if (answer != kOpenWebCopy) return false;
      SetClipboardText(request.address);
      return true;
    });
  }
  gtk->gtk_widget_destroy(dialog);
  FlushGtk();
  return response == kOpenWebOk ? kOpenWebOk : kOpenWebCancel;
}

// --- the backend --------------------------------------------------------------

// GTK, GLib and Pango end the process when an allocation or a thread cannot be had,
// and fontconfig crashes: under an address-space limit they are asked only with room
// for what they take, by the sample game's boxes and menu with the settings
// FitAddressSpaceLimit makes. Opening and starting GTK maps about 20 MiB; a piece of
// UI (the first loads the fonts) about 35 MiB more, most of which stays. Pango lays the
// piece's text out on threads it starts and ends meanwhile (two at once at most were
// seen), each with a stack of the C library's default size, and a thread that does not
// start ends the process. The game's other threads go on meanwhile: the C library's
// second heap grows in steps of the 64 MiB it reserves. Below this the box is drawn by
// the program itself, which needs no thread.
constexpr char kGtk[] = "GTK";
constexpr int64_t kGtkStartMapsBytes = int64_t{32} << 20;
constexpr int64_t kGtkPieceMapsBytes = int64_t{40} << 20;
constexpr int64_t kPangoThreadsAtOnce = 2;
constexpr int64_t kOtherThreadsBytes = int64_t{64} << 20;

// A thread's stack as the C library makes one for a thread started without a size of
// its own (Pango's), with its guard.
int64_t DefaultThreadStackBytes() {
  size_t stack = size_t{8} << 20;
  size_t guard = size_t{4} << 10;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return static_cast<int64_t>(stack + guard);
}

int64_t GtkPieceBytes() {
  return kGtkPieceMapsBytes + kPangoThreadsAtOnce * DefaultThreadStackBytes() + kOtherThreadsBytes;
}

bool RoomForPiece() {
  return RoomInAddressSpace(kGtk, GtkPieceBytes());
}

class GtkBackend final : public IBoxBackend {
 public:
  GtkBackend() : thread_(std::this_thread::get_id()) {}

  // Without room a piece takes the path it takes without GTK: a box is drawn by the
  // program itself, the popup menu chooses nothing and a chooser is cancelled.
  int ShowMessageBox(const MessageBoxRequest& request, std::string&) override {
    if (ModalUiEnds()) return request.escapeId;
    // GTK is single-threaded; a box from another thread (a sound device lost) takes SDL's.
    if (std::this_thread::get_id() != thread_) return ShowBoxOnOtherThread(request);
    if (RoomForPiece()) return MessageBoxWithGtk(request);
    return ShowBoxWithoutGtk(request);
  }

  int32_t ShowPopupMenu(const std::vector<PopupMenuItem>& items) override {
    if (ModalUiEnds() || std::this_thread::get_id() != thread_ || !RoomForPiece()) return 0;
    return PopupWithGtk(items);
  }

  bool ShowFileDialog(const FileDialogRequest& request, FileDialogResult& result) override {
    if (ModalUiEnds() || std::this_thread::get_id() != thread_ || !RoomForPiece()) return false;
    return FileWithGtk(request, result);
  }

  int ShowOpenWebDialog(const OpenWebRequest& request) override {
    if (ModalUiEnds() || std::this_thread::get_id() != thread_) return kOpenWebCancel;
    if (RoomForPiece()) return OpenWebWithGtk(request);
    return ShowOpenWebWithoutGtk(request);
  }

 private:
  std::thread::id thread_;
};

}  // namespace

// Without a session bus GSettings would try to start one for each setting the
// chooser keeps (its size, its sorting), and warn on stderr each time it fails.
void KeepSettingsInMemoryWithoutBus() {
  if (gtk->g_getenv("GSETTINGS_BACKEND") != nullptr ||
      gtk->g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    return;
  const char* runtime = gtk->g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr) {
    gchar* bus = gtk->g_build_filename(runtime, "bus", nullptr);
    const bool found = gtk->g_file_test(bus, G_FILE_TEST_EXISTS) != FALSE;
    gtk->g_free(bus);
    if (found) return;
  }
  gtk->g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
}

namespace {

// GTK aborts the process when it cannot draw the picture it falls back on for a
// missing icon: with its image loaders unreadable (no descriptor left, a broken
// install) a box would end the game. Loading that picture once here also keeps the
// loader it needs.
bool CanDrawIcons() {
  GError* error = nullptr;
  GdkPixbuf* picture = gtk->gdk_pixbuf_new_from_resource(
      "/org/gtk/libgtk/icons/16x16/status/image-missing.png", &error);
  if (picture != nullptr) {
    gtk->g_object_unref(picture);
    return true;
  }
  DebugOutput(Utf8ToSjisLossy(
      std::string("GTK cannot draw its pictures: ") +
      (error != nullptr && error->message != nullptr ? error->message : "no reason")));
  if (error != nullptr) gtk->g_error_free(error);
  return false;
}

// GTK without OpenGL, which no box needs: GDK's start would otherwise probe GLX
// (Mesa's library), whose probe crashes when the X server goes meanwhile. GDK reads
// the setting once, as it starts; the programs the game starts get the environment
// as it was.
constexpr char kBridgeLog[] = "dbind";

bool InitGtkWithoutGl() {
  const char* before = std::getenv("GDK_GL");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("GDK_GL", "disable", 1);
  // GDK puts its handler of a broken X connection in place as its display type is
  // made, and that handler ends the process at once, saying nothing; made first, the
  // type leaves the place to the display's loss as the start meets it
  // (CallAcrossDisplayLoss): GTK is then not started, and the start goes on to find
  // the display gone.
  gtk->g_type_class_unref(gtk->g_type_class_ref(gtk->gdk_x11_display_get_type()));
  // The accessibility bridge warns that it cannot open the display when the server
  // went after GDK's connection: the start says that itself, as it finds no display.
  std::vector<std::string> warnings;
  const auto keep = [](const gchar*, int, const gchar* message, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(message);
  };
  const guint handler = gtk->g_log_set_handler(kBridgeLog, G_LOG_LEVEL_WARNING, keep, &warnings);
  bool started = false;
  const auto init = [&started] { started = gtk->gtk_init_check(nullptr, nullptr) != FALSE; };
  if (!CallAcrossDisplayLoss(init)) started = false;
  gtk->g_log_remove_handler(kBridgeLog, handler);
  if (!DisplayLost() && !DisplayConnectionBroken())
    for (const std::string& warning : warnings)
      gtk->g_log_default_handler(kBridgeLog, G_LOG_LEVEL_WARNING, warning.c_str(), nullptr);
  if (before != nullptr)
    ::setenv("GDK_GL", kept.c_str(), 1);
  else
    ::unsetenv("GDK_GL");
  return started;
}

}  // namespace

IBoxBackend* StartGtkBoxes() {
  // Without GTK, or without room for it, the boxes stay on the path they take without
  // a display.
  if (!RoomInAddressSpace(kGtk, kGtkStartMapsBytes + GtkPieceBytes())) return nullptr;
  gtk = LoadGtk();
  if (gtk == nullptr) return nullptr;
  KeepSettingsInMemoryWithoutBus();
  // GTK would switch every locale category to the environment's; numbers the
  // engine prints and parses must keep the C form. Only its own texts follow the
  // person's language.
  gtk->gtk_disable_setlocale();
  std::setlocale(LC_MESSAGES, "");
  if (!InitGtkWithoutGl()) return nullptr;
  if (!CanDrawIcons()) return nullptr;
  static GtkBackend backend;
  return &backend;
}

}  // namespace platform
