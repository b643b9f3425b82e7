// The main window's input objects: the key-and-button table with the cursor in view
// coordinates, the live key test, the wheel counters, the cursor mover, the two
// mouse-cursor proxies, the IME text input and the screensaver suppression. They
// reach the window only through IInputWindow. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/window_interfaces.h"

namespace platform {
struct NativeWindow;
}

namespace umbo {
class CMouseCursor;
}

namespace trov0 {

// What the input objects need of the main window.
class IInputWindow {
 public:
  // Null until the window exists.
  virtual platform::NativeWindow* GetNativeWindow() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsMinimized() = 0;
  // Client point -> view point; answers whether it lies inside the view.
  virtual bool ClientToView(int32_t x, int32_t y, int32_t* viewX, int32_t* viewY) = 0;
  // View point -> client point; answers whether it lies inside the drawn area.
  virtual bool ViewToClient(int32_t viewX, int32_t viewY, int32_t* x, int32_t* y) = 0;
  virtual int32_t GetViewWidth() = 0;
  virtual int32_t GetViewHeight() = 0;

 protected:
  ~IInputWindow() = default;
};

// The mapping while the view is drawn unscaled at the client's top-left.
bool IdentityClientToView(int32_t viewWidth, int32_t viewHeight, int32_t x, int32_t y,
                          int32_t* viewX, int32_t* viewY);
bool IdentityViewToClient(int32_t viewWidth, int32_t viewHeight, int32_t viewX, int32_t viewY,
                          int32_t* x, int32_t* y);

// Moves the cursor to a client point; fails while the window is minimized or when
// the point is outside the client area.
bool JumpCursor(IInputWindow& window, int32_t x, int32_t y);

class CInputDevice final : public IInputDevice2 {
 public:
  static constexpr int32_t kDefaultGlideSpeed = 100;

  explicit CInputDevice(IInputWindow& window) : window_(window) {}
  void ClearAll() override { keys_.fill(0); }
  // False for a code outside 0..255.
  bool IsKeyDown(int32_t code) override;
  bool GetCursorPos(int32_t* x, int32_t* y) override;
  // Glides the cursor there, one step a millisecond.
  bool SetCursorPos(int32_t x, int32_t y) override;
  void Clear(int32_t code) override;

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  // The window's key and button handlers; ignored while disabled.
  void SetKey(int32_t code, bool down);
  // The shell clock; without one the process clock.
  void SetTimer(ITimer* timer) { timer_ = timer; }
  void SetGlideSpeed(int32_t speed) { glideSpeed_ = speed; }

 private:
  static bool InRange(int32_t code) { return code >= 0 && code < 256; }
  uint32_t Now();

  IInputWindow& window_;
  bool enabled_ = false;
  std::array<int32_t, 256> keys_{};
  ITimer* timer_ = nullptr;
  int32_t glideSpeed_ = kDefaultGlideSpeed;
};

class CMouseWheel final : public IMouseWheel {
 public:
  static constexpr int32_t kStep = 120;

  void ClearCount() override { forward_ = backward_ = 0; }
  int32_t GetForwardCount() override { return forward_; }
  int32_t GetBackwardCount() override { return backward_; }
  void CountForward() { ++forward_; }
  void CountBackward() { ++backward_; }
  // A wheel message's signed delta; whole steps of 120 are counted, the rest kept.
  void AddDelta(int32_t delta);

 private:
  int32_t forward_ = 0;
  int32_t backward_ = 0;
  int32_t accumulator_ = 0;
};

// Every reader of keys and buttons (the parts' input layers, the GUI built on them,
// the input engine) polls this once a frame. A press whose release arrives before
// any frame read it (a tap, a synthetic click, a remote desktop) would be seen by
// nobody, so the window's presses are held until read: a held press answers down
// to every reader up to the end of the frame that read it, and its release shows
// from the next frame on.
class CKeyState final : public common::CRefCounted<IKeyState> {
 public:
  // Without frames (a script that only peeks) a held press ends on the clock: this
  // long after it was first read, or after this long unread. A long frame (a start,
  // a mode switch) must not take a press from the readers that come after it.
  static constexpr uint32_t kReadHoldMs = 100;
  static constexpr uint32_t kUnreadHoldMs = 10000;

  explicit CKeyState(IWindowActiveState& activeState) : activeState_(activeState) {}
  // The keyboard as it is now, or a held press; false while the window is inactive.
  bool IsKeyDown(int32_t virtualKey) override;

  // A message the window dispatches; key and button presses are held.
  void NoteMessage(uint32_t message, uint64_t wParam, int64_t lParam);
  // The script showed a frame: presses read before it are let go. A frame counts
  // for the unread ones only when the readers polled in it (a script may show more
  // than one picture a frame); two such frames that did not read a press let it go,
  // as nobody reads that key.
  void NextFrame();
  // The shell clock; without one the process clock.
  void SetTimer(ITimer* timer) { timer_ = timer; }

 private:
  struct Held {
    bool active = false;
    bool read = false;
    uint8_t frames = 0;  // frames the readers polled in without reading it
    uint32_t stamp = 0;  // the press, or its first read
  };

  ~CKeyState() override = default;
  uint32_t Now();
  void Hold(uint32_t virtualKey);

  IWindowActiveState& activeState_;
  ITimer* timer_ = nullptr;
  std::array<Held, 256> held_{};
  bool polled_ = false;  // a reader asked since the last frame
};

class CMouseCursorPos final : public IMouseCursorPos {
 public:
  explicit CMouseCursorPos(IInputWindow& window) : window_(window) {}
  bool MoveTo(int32_t x, int32_t y) override;

 private:
  IInputWindow& window_;
};

// Both forward to the input engine's mouse-cursor object, holding a reference
// until the next SetMouseCursor (null lets it go); until one is attached they
// answer as without one.
class CMouseCursorConfigProxy final : public IMouseCursorConfig {
 public:
  CMouseCursorConfigProxy() = default;
  ~CMouseCursorConfigProxy();
  CMouseCursorConfigProxy(const CMouseCursorConfigProxy&) = delete;
  CMouseCursorConfigProxy& operator=(const CMouseCursorConfigProxy&) = delete;

  bool Set(int32_t type, int32_t flag) override;
  bool Get(int32_t type, int32_t* value) override;
  void SetMouseCursor(umbo::CMouseCursor* cursor);

 private:
  umbo::CMouseCursor* cursor_ = nullptr;
};

class CHideMouseCursorByGameProxy final : public IHideMouseCursorByGame {
 public:
  CHideMouseCursorByGameProxy() = default;
  ~CHideMouseCursorByGameProxy();
  CHideMouseCursorByGameProxy(const CHideMouseCursorByGameProxy&) = delete;
  CHideMouseCursorByGameProxy& operator=(const CHideMouseCursorByGameProxy&) = delete;

  void SetHide(bool hide) override;
  bool IsHide() override;
  void SetMouseCursor(umbo::CMouseCursor* cursor);

 private:
  umbo::CMouseCursor* cursor_ = nullptr;
};

class CDisableScreensaver final : public IDisableScreensaver {
 public:
  static constexpr uint32_t kLastsMs = 30000;

  CDisableScreensaver();
  void Set(bool disable) override;
  bool IsInEffect() override;
  // Hands the answer to the desktop's screensaver switch; the window calls it on its
  // tick, so the screensaver comes back once the request has lapsed.
  void Apply();
  // The shell clock; without one the process clock.
  void SetTimer(ITimer* timer) { timer_ = timer; }

 private:
  uint32_t Now();

  ITimer* timer_ = nullptr;
  bool requested_ = false;
  uint32_t stamp_ = 0;
};

// The composition font as the IME would be given it.
struct CompositionFont {
  int32_t height = 0;
  int32_t weight = 0;
  uint8_t charSet = 128;       // Shift-JIS
  uint8_t pitchAndFamily = 1;  // fixed pitch
  std::array<char, 32> faceName{};
};

class CInputString final : public IInputString {
 public:
  static constexpr size_t kMaxFaceBytes = 31;

  // The platform takes no composition font: its size gives the composition area's
  // height (one character cell), the face and weight are worked out and kept.
  void SetFont(int32_t size, const char* face, int32_t weight) override;
  void SetPosition(int32_t x, int32_t y) override;
  // Text input runs while text is collected or the input method is open: SDL's text
  // input carries both the typed characters and the input method.
  void Begin() override;
  void End() override;
  void OpenIME() override;
  // While text is collected the characters must keep coming: the composition in
  // progress is ended instead, by restarting text input.
  void CloseIME() override;
  const char* GetResult() override { return result_.c_str(); }
  void ClearResult() override { result_.clear(); }

  // One byte of typed text; control bytes and DEL are not collected.
  void AddChar(uint8_t c);
  void SetComposing(bool composing) { composing_ = composing; }
  bool IsComposing() const override { return composing_; }
  bool IsActive() const { return active_; }
  // SDL 2 hands out the composition text but never the IME's candidates: the list
  // is emptied and stays empty, so the answer is false.
  bool GetCandidateList() override;
  const std::vector<std::string>& Candidates() const { return candidates_; }
  // SDL starts its text input with its video: a window given here has it stopped
  // until text is collected or the input method opened.
  void SetWindow(common::WindowHandle window);
  void UpdateTransform(int32_t offsetX, int32_t offsetY, float scaleX, float scaleY);
  // Applies the remembered font and position again.
  void Reapply();
  // After a modal dialog took the keyboard: text input again where it ran, with the
  // composition area.
  void Resume();

  bool IsImeOpen() const { return imeOpen_; }
  // The composition window as the script placed it: view coordinates, and the font
  // size and face it gave (0 and empty before SetFont).
  int32_t ViewX() const { return x_; }
  int32_t ViewY() const { return y_; }
  int32_t FontSize() const { return fontSize_; }
  const std::string& FaceName() const { return face_; }
  const CompositionFont& LastFont() const { return lastFont_; }
  int FontApplyCount() const { return fontApplyCount_; }
  int PositionApplyCount() const { return positionApplyCount_; }
  // The last position handed to the platform, in client coordinates.
  int32_t LastClientX() const { return lastClientX_; }
  int32_t LastClientY() const { return lastClientY_; }

  // The longest prefix of at most 31 bytes that does not split a Shift-JIS character.
  static std::string CutFaceName(const char* face);

 private:
  void ApplyFont();
  void ApplyPosition();
  void ApplyArea();
  platform::NativeWindow* Native() const;

  std::string result_;
  std::vector<std::string> candidates_;
  bool active_ = false;
  bool composing_ = false;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
  float scaleX_ = 1.0f;
  float scaleY_ = 1.0f;
  bool fontSet_ = false;
  int32_t fontSize_ = 0;
  std::string face_;
  int32_t weight_ = 0;
  bool positionSet_ = false;
  int32_t x_ = 0;
  int32_t y_ = 0;
  common::WindowHandle window_ = nullptr;

  bool imeOpen_ = false;
  CompositionFont lastFont_;
  int fontApplyCount_ = 0;
  int positionApplyCount_ = 0;
  int32_t lastClientX_ = 0;
  int32_t lastClientY_ = 0;
};

}  // namespace trov0
