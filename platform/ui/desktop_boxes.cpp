// The desktop's boxes when GTK cannot show them (it is missing, cannot start, or has
// no room under an address-space limit): a box the program draws itself in a plain
// window of SDL's, through the video driver's own framebuffer (no OpenGL, no
// toolkit, no thread), its texts in the engine's own face. It needs a few MiB beside
// fontconfig's start, where GTK needs about a hundred. SDL's own box is not enough:
// its X11 fonts cannot show Japanese, so the questions would be unreadable.
//
// A box that cannot be drawn either was seen by nobody, and nobody answered it: it
// takes the answer of a box closed without a button (its escape button), which for
// every question the shell asks is the one that changes nothing: the game is not
// ended, not sent back to the title, a script after an error does not go on.
#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/address_space.h"
#include "platform/fd_io.h"
#include "platform/font/font_rasterizer.h"
#include "platform/process/process_wait.h"
#include "platform/sjis.h"
#include "platform/text.h"
#include "platform/ui/box_backend.h"
#include "platform/ui/modal_ui.h"
#include "platform/ui/press_keys.h"
#include "platform/window/clipboard.h"
#include "platform/window/window.h"

// Last: Xlib's macros (None, Bool) would rename names in the headers above.
#include <SDL_syswm.h>

namespace platform {
namespace {

// --- layout -------------------------------------------------------------------

constexpr int32_t kTextPixels = 16;
constexpr int32_t kLineHeight = 20;
constexpr int32_t kPadding = 14;
constexpr int32_t kButtonHeight = 26;
constexpr int32_t kButtonMinWidth = 80;
constexpr int32_t kButtonTextMargin = 24;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kMinWidth = 280;
// Long texts (a call stack) are cut rather than growing past the screen; the VM error
// box's copy button still takes the whole text.
constexpr int32_t kMaxTextWidth = 720;
constexpr int32_t kMaxLines = 24;
// The window, its framebuffer and the face's glyphs, beside fontconfig's own room.
constexpr int64_t kDrawnBoxBytes = int64_t{16} << 20;

constexpr char kEllipsis[] = "\x81\x63";  // "…"

constexpr uint32_t kFace = 0xFFD4D0C8;
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kLight = 0xFFFFFFFF;
constexpr uint32_t kShadow = 0xFF808080;
constexpr uint32_t kDark = 0xFF404040;

struct DrawnButton {
  int id = 0;
  std::string label;  // Shift-JIS, access marks taken out
  SDL_Rect at{};
};

struct DrawnLayout {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::string> lines;  // Shift-JIS, each within the text's width
  int32_t textWidth = 0;
  std::vector<DrawnButton> buttons;
};

// "&" marks the access key in the engine's labels; "&&" is a plain "&".
std::string WithoutAccessMarks(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); i += sjis::CharLength(label, i)) {
    const size_t length = sjis::CharLength(label, i);
    if (length == 1 && label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out.append(label.substr(i, length));
  }
  return out;
}

// The paragraph's lines, each at most `width` wide: broken after the last blank that
// fits, else between characters (never inside one).
void Wrap(std::string_view paragraph, int32_t width, CFontRasterizer& font,
          std::vector<std::string>& lines) {
  if (paragraph.empty()) {
    lines.emplace_back();
    return;
  }
  while (!paragraph.empty()) {
    size_t end = 0;
    size_t blank = 0;  // after the last blank that fits
    int32_t pen = 0;
    while (end < paragraph.size()) {
      const size_t length = sjis::CharLength(paragraph, end);
      const int32_t advance = font.Advance(paragraph.substr(end, length));
      if (end > 0 && pen + advance > width) break;
      pen += advance;
      end += length;
      if (length == 1 && paragraph[end - 1] == ' ') blank = end;
    }
    if (end < paragraph.size() && blank > 0) end = blank;
    lines.emplace_back(paragraph.substr(0, end));
    paragraph.remove_prefix(end);
  }
}

DrawnLayout Lay(const MessageBoxRequest& request, CFontRasterizer& font, int32_t screenWidth) {
  DrawnLayout layout;
  const int32_t textLimit =
      std::max(kMinWidth - 2 * kPadding, std::min(kMaxTextWidth, screenWidth - 4 * kPadding));
  std::string_view text = request.text;
  while (true) {
    const size_t feed = text.find('\n');
    std::string_view paragraph = text.substr(0, feed);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    Wrap(paragraph, textLimit, font, layout.lines);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  if (layout.lines.size() > static_cast<size_t>(kMaxLines)) {
    layout.lines.resize(kMaxLines);
    layout.lines.back() = kEllipsis;
  }
  for (const std::string& line : layout.lines)
    layout.textWidth = std::max(layout.textWidth, font.Advance(line));

  std::vector<MessageBoxButton> buttons = request.buttons;
  if (buttons.empty()) buttons.push_back({request.defaultId, "OK"});
  int32_t row = 0;
  for (const MessageBoxButton& b : buttons) {
    DrawnButton button;
    button.id = b.id;
    button.label = WithoutAccessMarks(b.label);
    button.at.w = std::max(kButtonMinWidth, font.Advance(button.label) + kButtonTextMargin);
    button.at.h = kButtonHeight;
    row += (layout.buttons.empty() ? 0 : kButtonGap) + button.at.w;
    layout.buttons.push_back(std::move(button));
  }
  layout.width = std::max({kMinWidth, layout.textWidth + 2 * kPadding, row + 2 * kPadding});
  const int32_t textHeight = static_cast<int32_t>(layout.lines.size()) * kLineHeight;
  layout.height = kPadding + textHeight + kPadding + kButtonHeight + kPadding;
  // The buttons sit at the bottom, on the right, in their order.
  int32_t x = layout.width - kPadding - row;
  for (DrawnButton& button : layout.buttons) {
    button.at.x = x;
    button.at.y = layout.height - kPadding - kButtonHeight;
    x += button.at.w + kButtonGap;
  }
  return layout;
}

// --- drawing ------------------------------------------------------------------

class Canvas {
 public:
  Canvas(int32_t width, int32_t height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, kFace) {}

  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    for (int32_t row = y0; row < y1; ++row)
      std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(row) * width_ + x0, std::max(0, x1 - x0),
                  colour);
  }

  // A frame one pixel wide: `topLeft` on the top and left edges, `bottomRight` on the
  // others.
  void Frame(const SDL_Rect& r, uint32_t topLeft, uint32_t bottomRight) {
    Fill(r.x, r.y, r.w, 1, topLeft);
    Fill(r.x, r.y, 1, r.h, topLeft);
    Fill(r.x, r.y + r.h - 1, r.w, 1, bottomRight);
    Fill(r.x + r.w - 1, r.y, 1, r.h, bottomRight);
  }

  // The text in ink from (x, y), the top of its line; what the face draws outside
  // `clip` wide is left out.
  void Text(CFontRasterizer& font, std::string_view sjis, int32_t x, int32_t y, int32_t clip) {
    const int32_t width = std::min(clip, width_ - x);
    if (width <= 0 || sjis.empty()) return;
    std::vector<uint8_t> mask(static_cast<size_t>(width) * kLineHeight, 0);
    const int32_t top = (kLineHeight - kTextPixels) / 2;
    font.DrawText(sjis, mask.data() + static_cast<ptrdiff_t>(top) * width, width, width,
                  kLineHeight - top);
    for (int32_t row = 0; row < kLineHeight && y + row < height_; ++row) {
      for (int32_t column = 0; column < width; ++column) {
        if (mask[static_cast<size_t>(row) * width + column] != 0)
          pixels_[static_cast<size_t>(y + row) * width_ + x + column] = kInk;
      }
    }
  }

  const uint32_t* Pixels() const { return pixels_.data(); }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> pixels_;
};

void DrawButton(Canvas& canvas, CFontRasterizer& font, const DrawnButton& button, bool focused,
                bool pressed) {
  SDL_Rect r = button.at;
  if (focused) {
    // The button Return presses: a black frame around it, as a dialog's default.
    canvas.Frame(r, kInk, kInk);
    r = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
  }
  if (pressed) {
    canvas.Frame(r, kShadow, kShadow);
  } else {
    canvas.Frame(r, kLight, kDark);
    canvas.Frame({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, kFace, kShadow);
  }
  const int32_t advance = font.Advance(button.label);
  const int32_t shift = pressed ? 1 : 0;
  canvas.Text(font, button.label, r.x + (r.w - advance) / 2 + shift,
              r.y + (r.h - kLineHeight) / 2 + shift, r.w - 2);
  if (focused) {
    // The focus's dotted line inside the button.
    const SDL_Rect dots{r.x + 3, r.y + 3, r.w - 6, r.h - 6};
    for (int32_t i = 0; i < dots.w; i += 2) {
      canvas.Fill(dots.x + i, dots.y, 1, 1, kInk);
      canvas.Fill(dots.x + i, dots.y + dots.h - 1, 1, 1, kInk);
    }
    for (int32_t i = 0; i < dots.h; i += 2) {
      canvas.Fill(dots.x, dots.y + i, 1, 1, kInk);
      canvas.Fill(dots.x + dots.w - 1, dots.y + i, 1, 1, kInk);
    }
  }
}

// --- the keys ------------------------------------------------------------------

// Where X is there the box reads the keyboard from X's own events, which SDL passes
// on: SDL makes key-downs of its own as the box gets the keyboard (for the keys then
// down, wherever they went down), and its repeat flag follows its own state. A
// key-down of SDL's is the box's only after X's key press it came from.
class BoxKeyboard {
 public:
  explicit BoxKeyboard(SDL_Window* window) : x_(XOf(window)), keys_(Down()) {
    if (!x_.Known()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE) xWindow_ = info.info.x11.window;
    // The game window turns X's events on once it is made; a box before it does so
    // for as long as it is shown.
    syswmBefore_ = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  ~BoxKeyboard() {
    if (x_.Known() && syswmBefore_ != SDL_ENABLE) SDL_EventState(SDL_SYSWMEVENT, syswmBefore_);
  }
  BoxKeyboard(const BoxKeyboard&) = delete;
  BoxKeyboard& operator=(const BoxKeyboard&) = delete;

  // X's event: a key pressed or let go, the keyboard come to the box (X tells the
  // keys then down right after) or gone from it.
  void Take(const SDL_SysWMmsg& message) {
    pressed_.reset();
    const bool focusIn = focusIn_;
    focusIn_ = false;
    if (message.subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = message.msg.x11.event;
    switch (event.type) {
      case KeyPress:
        pressed_ =
            keys_.KeyDown(event.xkey.keycode, event.xkey.window == xWindow_, KeyRepeat::kUnknown);
        return;
      case KeyRelease:
        keys_.SeenUp(event.xkey.keycode);
        return;
      case FocusIn:
        focusIn_ = event.xfocus.window == xWindow_;
        return;
      case KeymapNotify:
        if (focusIn) keys_.KeyboardTaken(KeysOfVector(event.xkeymap.key_vector));
        return;
      case FocusOut:
        if (event.xfocus.window == xWindow_) keys_.KeyboardLeft();
        return;
      default:
        return;
    }
  }

  // SDL's key-down to `toBox` or another window.
  BoxKey KeyDown(const SDL_KeyboardEvent& event, bool toBox) {
    if (x_.Known()) {
      const BoxKey key = pressed_.value_or(BoxKey::kIgnored);
      pressed_.reset();
      return key;
    }
    return keys_.KeyDown(static_cast<size_t>(event.keysym.scancode), toBox,
                         event.repeat != 0 ? KeyRepeat::kYes : KeyRepeat::kUnknown);
  }

  // Without X: SDL's own window events and state.
  void KeyboardTaken() {
    if (!x_.Known()) keys_.KeyboardTaken(Down());
  }
  void KeyboardLeft() {
    if (!x_.Known()) keys_.KeyboardLeft();
  }
  void NoteKeysUp() {
    if (!x_.Known()) keys_.SeenUp(Down());
  }

 private:
  static void* XOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
      return nullptr;
    return info.info.x11.display;
  }

  KeysDown Down() const {
    if (x_.Known()) return x_.Down();
    KeysDown down;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (size_t code = 0; code < kKeyCodes && code < static_cast<size_t>(count); ++code)
      down[code] = state[code] != 0;
    return down;
  }

  XKeyboard x_;
  BoxKeys keys_;
  unsigned long xWindow_ = 0;
  Uint8 syswmBefore_ = SDL_ENABLE;
  // X's last key press, for SDL's key-down that follows it.
  std::optional<BoxKey> pressed_;
  // X's last event was the keyboard coming to the box.
  bool focusIn_ = false;
};

// --- the box ------------------------------------------------------------------

#if defined(ZORNA_TEST_HOOKS)
// What the box laid out, as the GTK pieces tell theirs: its caption, its X window,
// each line, each button and the characters the face has no glyph for.
std::string ShownBlock(const MessageBoxRequest& request, const DrawnLayout& layout,
                       SDL_Window* window, CFontRasterizer& font) {
  std::string block = "[drawn box] " + TerminalText(request.caption) + "\n";
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    block += "[window] " + std::to_string(info.info.x11.window) + "\n";
  int unknown = 0;
  for (const std::string& line : layout.lines) {
    block += "[label] " + TerminalText(line) + "\n";
    // Each character code page 932 has (a byte it has none for is not drawn at all).
    for (size_t i = 0; i < line.size(); i += sjis::CharLength(line, i)) {
      const std::string_view c = std::string_view(line).substr(i, sjis::CharLength(line, i));
      const auto lead = static_cast<unsigned char>(c[0]);
      const bool defined = c.size() == 2 ? sjis::IsCodePageLeadByte(lead) &&
                                               sjis::IsTrailByte(static_cast<unsigned char>(c[1]))
                                         : lead >= 0x20 && lead != 0x7F && lead != 0x80 &&
                                               lead != 0xA0 && lead < 0xE0;
      if (defined && !font.HasGlyphs(c)) ++unknown;
    }
  }
  // Each button with where it is in the window: x,y width x height.
  for (const DrawnButton& button : layout.buttons)
    block += "[button] " + TerminalText(button.label) + " " + std::to_string(button.at.x) + "," +
             std::to_string(button.at.y) + " " + std::to_string(button.at.w) + "x" +
             std::to_string(button.at.h) + "\n";
  if (unknown != 0) block += "[unknown glyphs] " + std::to_string(unknown) + "\n";
  return block;
}
#endif

class DrawnBox {
 public:
  DrawnBox(const MessageBoxRequest& request, CFontRasterizer& font, DrawnLayout layout)
      : request_(request), font_(font), layout_(std::move(layout)) {
    for (size_t i = 0; i < layout_.buttons.size(); ++i)
      if (layout_.buttons[i].id == request_.defaultId) {
        focus_ = static_cast<int>(i);
        break;
      }
  }
  ~DrawnBox() {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  DrawnBox(const DrawnBox&) = delete;
  DrawnBox& operator=(const DrawnBox&) = delete;

  // False when the window cannot be had.
  bool Open() {
    const std::string caption = SjisToUtf8Marked(request_.caption);
    auto* owner = static_cast<SDL_Window*>(NativeWindowSdlHandle(ModalOwner()));
    int x = static_cast<int>(SDL_WINDOWPOS_CENTERED), y = x;
    if (owner != nullptr) {
      int ox = 0, oy = 0, ow = 0, oh = 0;
      SDL_GetWindowPosition(owner, &ox, &oy);
      SDL_GetWindowSize(owner, &ow, &oh);
      x = ox + (ow - layout_.width) / 2;
      y = oy + (oh - layout_.height) / 2;
    }
    window_ = SDL_CreateWindow(caption.c_str(), x, y, layout_.width, layout_.height,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
    if (window_ == nullptr) return false;
    id_ = SDL_GetWindowID(window_);
    // The window manager keeps it above the game window, modal to it.
    if (owner != nullptr) SDL_SetWindowModalFor(window_, owner);
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    keyboard_.emplace(window_);
    return Present();
  }

  // Runs until a button, Escape or a close answers; an end answers the escape button.
  int Run() {
    ModalSession session;
    SDL_AddEventWatch(Watch, this);
#if defined(ZORNA_TEST_HOOKS)
    AppendModalLog(ShownBlock(request_, layout_, window_, font_));
#endif
    while (!answered_) {
      keyboard_->NoteKeysUp();
      if (session.Tick()) {
        Answer(request_.escapeId);
        break;
      }
      if (dirty_ && !answered_) Present();
      if (!answered_) SDL_Delay(kModalTickMs);
    }
    SDL_DelEventWatch(Watch, this);
    return answer_;
  }

 private:
  static int Watch(void* data, SDL_Event* event) {
    static_cast<DrawnBox*>(data)->Take(*event);
    return 0;
  }

  void Answer(int id) {
    if (answered_) return;
    answered_ = true;
    answer_ = id;
  }

  int ButtonAt(int32_t x, int32_t y) const {
    for (size_t i = 0; i < layout_.buttons.size(); ++i) {
      const SDL_Rect& r = layout_.buttons[i].at;
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return static_cast<int>(i);
    }
    return -1;
  }

  void MoveFocus(int step) {
    const int count = static_cast<int>(layout_.buttons.size());
    focus_ = ((focus_ < 0 ? 0 : focus_) + step + count) % count;
    dirty_ = true;
  }

  void Press(int index) {
    if (index >= 0 && index < static_cast<int>(layout_.buttons.size()))
      Answer(layout_.buttons[static_cast<size_t>(index)].id);
  }

  void Take(const SDL_Event& event) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        if (event.window.windowID != id_) return;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) Answer(request_.escapeId);
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) keyboard_->KeyboardTaken();
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard_->KeyboardLeft();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SHOWN)
          dirty_ = true;
        return;
      case SDL_KEYDOWN: {
        const bool toBox = event.key.windowID == id_;
        const BoxKey key = keyboard_->KeyDown(event.key, toBox);
        if (!toBox || key == BoxKey::kIgnored) return;
        // A button is pressed, or the box closed, as a key goes down; the focus moves
        // with each repeat too.
        const bool pressed = key == BoxKey::kPressed;
        switch (event.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
          case SDLK_SPACE:
            if (pressed) Press(focus_);
            break;
          case SDLK_ESCAPE:
            if (pressed) Answer(request_.escapeId);
            break;
          case SDLK_TAB:
            MoveFocus((event.key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1);
            break;
          case SDLK_LEFT:
          case SDLK_UP:
            MoveFocus(-1);
            break;
          case SDLK_RIGHT:
          case SDLK_DOWN:
            MoveFocus(1);
            break;
          default:
            break;
        }
        return;
      }
      case SDL_SYSWMEVENT:
        if (event.syswm.msg != nullptr) keyboard_->Take(*event.syswm.msg);
        return;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.windowID != id_ || event.button.button != SDL_BUTTON_LEFT) return;
        pressed_ = ButtonAt(event.button.x, event.button.y);
        if (pressed_ >= 0) focus_ = pressed_;
        dirty_ = true;
        return;
      case SDL_MOUSEBUTTONUP:
        if (event.button.windowID != id_ || event.button.button != SDL_BUTTON_LEFT) return;
        // A press let go off its button is no answer, as a dialog's button takes it.
        if (pressed_ >= 0 && ButtonAt(event.button.x, event.button.y) == pressed_) Press(pressed_);
        pressed_ = -1;
        dirty_ = true;
        return;
      default:
        return;
    }
  }

  bool Present() {
    dirty_ = false;
    Canvas canvas(layout_.width, layout_.height);
    for (size_t i = 0; i < layout_.lines.size(); ++i)
      canvas.Text(font_, layout_.lines[i], kPadding,
                  kPadding + static_cast<int32_t>(i) * kLineHeight, layout_.textWidth);
    for (size_t i = 0; i < layout_.buttons.size(); ++i)
      DrawButton(canvas, font_, layout_.buttons[i], static_cast<int>(i) == focus_,
                 static_cast<int>(i) == pressed_);
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return false;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(canvas.Pixels()), layout_.width, layout_.height, 32,
        layout_.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const bool copied = SDL_BlitSurface(source, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(source);
    return copied && SDL_UpdateWindowSurface(window_) == 0;
  }

  const MessageBoxRequest& request_;
  CFontRasterizer& font_;
  DrawnLayout layout_;
  SDL_Window* window_ = nullptr;
  std::optional<BoxKeyboard> keyboard_;
  uint32_t id_ = 0;
  int focus_ = -1;
  int pressed_ = -1;
  bool dirty_ = false;
  bool answered_ = false;
  int answer_ = 0;
};

// The face the boxes draw with, opened by the first box; null when there is none
// that has the glyphs of the shell's own labels.
CFontRasterizer* BoxFace() {
  static CFontRasterizer face;
  if (!face.IsOpen()) face.Open(kGothicFace, kTextPixels);
  return face.IsOpen() ? &face : nullptr;
}

// SDL's own box, for a box asked for on another thread than the video's; false when
// SDL cannot show one.
bool ShowWithSdl(const MessageBoxRequest& r, int& answer) {
  const std::string caption = SjisToUtf8Marked(r.caption);
  const std::string text = SjisToUtf8Marked(r.text);
  std::vector<std::string> labels;
  for (const auto& b : r.buttons) labels.push_back(SjisToUtf8Marked(b.label));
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
  // SDL draws the box in a child process, whose window names no process of ours.
  const OwnWindowShown shown;
  if (SDL_ShowMessageBox(&data, &hit) < 0) return false;
  bool known = false;
  for (const auto& b : buttons) known = known || b.buttonid == hit;
  answer = known ? hit : r.escapeId;  // closed without a button
  return true;
}

class DesktopBackend final : public IBoxBackend {
 public:
  int ShowMessageBox(const MessageBoxRequest& request, std::string&) override {
    return ShowBoxWithoutGtk(request);
  }
  // The menu needs GTK: without it nothing is chosen (the shortcuts still work).
  int32_t ShowPopupMenu(const std::vector<PopupMenuItem>&) override { return 0; }
  // A chooser nobody saw chose nothing.
  bool ShowFileDialog(const FileDialogRequest&, FileDialogResult&) override { return false; }
  int ShowOpenWebDialog(const OpenWebRequest& request) override {
    return ShowOpenWebWithoutGtk(request);
  }
};

}  // namespace

bool ShowDrawnBox(const MessageBoxRequest& request, int& answer) {
  if (ModalUiEnds() || !OnUiThread() || !RoomInAddressSpace("drawn box", kDrawnBoxBytes))
    return false;
  // Asking for the screen starts SDL's video, as the window does, for a box before it.
  const int32_t screenWidth = GetScreenMetrics().screenWidth;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  CFontRasterizer* face = BoxFace();
  if (face == nullptr) return false;
  DrawnLayout layout = Lay(request, *face, screenWidth);
  // A button whose words the face cannot show cannot be chosen by anyone.
  for (const DrawnButton& button : layout.buttons)
    if (!button.label.empty() && !face->HasGlyphs(button.label)) return false;
  DrawnBox box(request, *face, std::move(layout));
  if (!box.Open()) return false;
  const OwnWindowShown shown;
  answer = box.Run();
  return true;
}

int ShowBoxWithoutGtk(const MessageBoxRequest& request) {
  if (ModalUiEnds()) return request.escapeId;
  int answer = request.escapeId;
  // Never SDL's box on the UI thread: it waits for its child process, which an end
  // signal does not reach.
  if (OnUiThread() ? ShowDrawnBox(request, answer) : ShowWithSdl(request, answer)) return answer;
  return AnswerUnseen(request);
}

int ShowOpenWebWithoutGtk(const OpenWebRequest& request) {
  const MessageBoxRequest box = OpenWebBox(request);
  // The copy button keeps the question open: it is asked again.
  for (;;) {
    const int answer = ShowBoxWithoutGtk(box);
    if (answer != kOpenWebCopy) return answer == kOpenWebOk ? kOpenWebOk : kOpenWebCancel;
    SetClipboardText(request.address);
  }
}

IBoxBackend& DesktopBoxes() {
  static DesktopBackend backend;
  return backend;
}

int ShowBoxOnOtherThread(const MessageBoxRequest& request) {
  int answer = request.escapeId;
  return ShowWithSdl(request, answer) ? answer : AnswerUnseen(request);
}

#if defined(ZORNA_TEST_HOOKS)
// ZORNA_TEST_MODAL_LOG=FILE: each piece, once shown, appends its block.
void AppendModalLog(const std::string& block) {
  const char* file = std::getenv("ZORNA_TEST_MODAL_LOG");
  if (file == nullptr || file[0] == '\0') return;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  detail::WriteAllFd(fd, block.data(), block.size());
  ::close(fd);
}
#else
void AppendModalLog(const std::string&) {}
#endif

}  // namespace platform
