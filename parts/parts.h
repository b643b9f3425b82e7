// One numbered part: position, depth, visibility, colours, parent, input states with
// a content each, and the sounds of states 2 and 3. Parts are made and destroyed only
// by the parts list and are always reached by number. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "common/compression.h"
#include "parts/base/projection.h"
#include "parts/base/sound_pool.h"
#include "parts/contents/content_kind.h"
#include "parts/flat/flat_engine.h"
#include "parts/parts_motion.h"
#include "parts/parts_touch_mark.h"
#include "parts/swf/flash_engine.h"

namespace partsengine {

class CCGSprite;
class CCGDetectionSprite;
class CRectangleDetectionSprite;
class CPartsList;
class GUIControllerStack;

struct GroupSettings {
  uint8_t decideOnCursor = 1;
  uint8_t decideOnClick = 1;
};
using GroupTable = std::map<int32_t, GroupSettings*>;

using swf::FlashEngine;

// Pointers into the engine's fields, shared by the list and every part.
struct PartsServices {
  const int32_t* spriteNumberBase = nullptr;
  ISurfaceFactory* const* surfaceFactory = nullptr;
  IGraph* const* graphics = nullptr;
  ICompressor* const* compression = nullptr;
  GroupTable* groups = nullptr;
  PartsSoundPool* soundPool = nullptr;
  FlashEngine* flash = nullptr;
  FlatAnimationEngine* flat = nullptr;
  GUIControllerStack* controllers = nullptr;
};

inline constexpr int32_t kLayerStep = 65536;
// Parent walks stop this deep: a chain longer than this is cut there.
inline constexpr int32_t kMaxParentDepth = 1024;

struct RGB {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  bool operator==(const RGB&) const = default;
};

// Everything a part inherits through its parent chain, taken in one walk.
struct AbsoluteValues {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t alpha = 255;
  RGB addColor;
  RGB multiplyColor;
  float magX = 1.0f;
  float magY = 1.0f;
  float rotX = 0;
  float rotY = 0;
  float rotZ = 0;
};

// On a cache line of its own: a frame's visit reads the first three.
class alignas(64) CParts {
 public:
  CParts(int32_t number, const PartsServices& services, CPartsList* list, int32_t controllerLayer);
  CParts(const CParts&) = delete;
  CParts& operator=(const CParts&) = delete;

  int32_t AddRef() { return ++refCount_; }
  int32_t Release();

  int32_t Number() const { return number_; }
  int32_t ControllerLayer() const { return controllerLayer_; }
  bool IsChangedFlag() const { return changed_; }
  void SetChanged() { MarkChanged(); }
  void ClearChangedFlag() { changed_ = false; }

  // Setters of drawn values compare first and mark the part changed on a change.
  void SetPos(int32_t x, int32_t y);
  void SetZ(int32_t z);
  void SetShow(bool show);
  void SetAlpha(int32_t alpha);  // kept within 0..255
  void SetDrawFilter(int32_t filter);
  void SetAddColor(int32_t r, int32_t g, int32_t b);       // each kept within 0..255
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b);  // each kept within 0..255
  void SetOriginMode(int32_t mode);
  void SetGroupNumber(int32_t group);
  void SetMagX(float value);
  void SetMagY(float value);
  void SetRotateX(float value);
  void SetRotateY(float value);
  void SetRotateZ(float value);
  // Stored without marking; those the frame's walks read have the part visited then.
  void SetClickable(bool value) { clickable_ = value, Touch(); }
  void SetPassCursor(bool value) { passCursor_ = value; }
  void SetDrag(bool value) { drag_ = value; }
  void SetSpeedupRate(int32_t value) { speedupRate_ = value; }
  void SetOnCursorShowLink(int32_t number) { onCursorShowLink_ = number, Touch(); }
  void SetMessageWindowShowLink(bool value) { messageWindowShowLink_ = value, Touch(); }
  void SetAlphaClipperPartsNumber(int32_t number) { alphaClipper_ = number, Touch(); }
  void SetPixelDecide(bool value) { pixelDecide_ = value; }
  void SetRestartFlag(int32_t state, bool on);
  // Written by the vibration motions.
  void SetMotionOffset(int32_t x, int32_t y) { motionX_ = x, motionY_ = y, Touch(); }

  int32_t GetX() const { return x_; }
  int32_t GetY() const { return y_; }
  int32_t GetZ() const { return z_; }
  bool GetShow() const { return show_; }
  int32_t GetAlpha() const { return alpha_; }
  int32_t GetDrawFilter() const { return drawFilter_; }
  RGB GetAddColor() const { return addColor_; }
  RGB GetMultiplyColor() const { return multiplyColor_; }
  int32_t GetOriginMode() const { return originMode_; }
  int32_t GetGroupNumber() const { return group_; }
  float GetMagX() const { return magX_; }
  float GetMagY() const { return magY_; }
  float GetRotateX() const { return rotX_; }
  float GetRotateY() const { return rotY_; }
  float GetRotateZ() const { return rotZ_; }
  bool GetClickable() const { return clickable_; }
  bool GetPassCursor() const { return passCursor_; }
  bool GetDrag() const { return drag_; }
  int32_t GetSpeedupRate() const { return speedupRate_; }
  int32_t GetOnCursorShowLink() const { return onCursorShowLink_; }
  bool GetMessageWindowShowLink() const { return messageWindowShowLink_; }
  int32_t GetAlphaClipperPartsNumber() const { return alphaClipper_; }
  bool GetPixelDecide() const { return pixelDecide_; }
  bool GetRestartFlag(int32_t state) const;
  int32_t GetParentPartsNumber() const { return parent_; }
  int32_t GetMotionOffsetX() const { return motionX_; }
  int32_t GetMotionOffsetY() const { return motionY_; }
  const PartsProjection& Projection() const { return projection_; }
  PartMotion& Motion() { return motion_; }

  // Values inherited through the parent chain.
  AbsoluteValues GetAbsolute();
  int32_t GetAbsoluteX();
  int32_t GetAbsoluteY();
  int32_t GetAbsoluteZ();
  int32_t GetAbsoluteAlpha();
  RGB GetAbsoluteAddColor();
  RGB GetAbsoluteMultiplyColor();
  float GetAbsoluteMagX();
  float GetAbsoluteMagY();
  float GetAbsoluteRotateX();
  float GetAbsoluteRotateY();
  float GetAbsoluteRotateZ();
  bool GetAbsoluteShow(bool messageWindowShown);
  bool IsAnyChanged();

  // 0 removes the parent. A cycle is refused with a message box, a number below 0
  // with the invalid-number report; the old parent stays then.
  void SetParentPartsNumber(int32_t parent);
  void SetInputState(int32_t state);
  // The effective state: a non-clickable child follows its parent.
  int32_t GetInputState();
  // The state's content as a CG content, replacing a content of another kind; null
  // for a state outside 0..3.
  CCGSprite* GetCGSprite(int32_t state);
  // Null for a state outside 0..3.
  CSprite* GetContent(int32_t state);
  // The same for readers that change nothing (the inspectors): the part is not queued
  // for the next frame's visit.
  CSprite* PeekContent(int32_t state) const {
    return state >= 0 && state < 4 ? contents_[static_cast<size_t>(state)] : nullptr;
  }
  // The state's content when it is of the kind, else one `make` gives in its place
  // (the old one released); null for a state outside 0..3.
  using ContentMaker = CSprite* (*)(const SpriteHandleContext&, const PartsProjection*);
  CSprite* GetContentOfKind(int32_t state, int32_t kind, ContentMaker make);

  void SetSoundNumber(int32_t sound, int32_t state);
  int32_t GetSoundNumber(int32_t state) const;
  void PlayOnCursorSound();
  void PlayClickSound();

  bool IsPointIn(int32_t x, int32_t y, int32_t state);
  int32_t GetUpperLeftX(int32_t state);
  int32_t GetUpperLeftY(int32_t state);
  int32_t GetPartsWidth(int32_t state);
  int32_t GetPartsHeight(int32_t state);

  // The per-frame walks (see parts_update.cpp).
  void AdvanceTime(int32_t elapsed, bool messageSkip);
  void UpdateContents(bool messageWindowShown);
  void UpdateShowLink(bool messageWindowShown);
  // The content walk (and the show link's, with `showLink`) outside the frame. The
  // part stays queued. Its changed flag stays set for the frame when a descendant may
  // read it or the frame may write otherwise (the part reads another part or the
  // message-window flag); else the frame's visit finds nothing left to write.
  void ShowNow(bool messageWindowShown, bool showLink);
  // A part the walks must visit every frame whether or not anything was set on it:
  // it has a running clock, a show link or an alpha clipper.
  bool NeedsEveryFrame() const {
    return timedStates_ != 0 || linkFading_ || onCursorShowLink_ != 0 || alphaClipper_ != 0;
  }

 private:
  // Motions write their values as they come: unclamped, always marking.
  friend class PartMotion;
  // A loaded record is restored field by field as it was saved.
  friend class PartsStateImage;
  // The list keeps the queue of parts to visit.
  friend class CPartsList;

  ~CParts();
  // Everything that can change what a frame writes for the part goes through one of
  // these: the part is queued to be visited by the next frame's walks.
  void Touch();
  void MarkChanged() {
    changed_ = true;
    Touch();
  }
  // A content handed out may change in any way: what was known of it is dropped.
  void TouchContents() {
    emptyKnown_ = false;
    Touch();
  }
  void NoteEmptyStates();
  template <typename T>
  void Store(T& field, T value);
  // The parent part, made when missing; null without parent or when it cannot be got.
  CParts* Parent();
  bool AbsoluteShowAt(bool messageWindowShown, int32_t depth);
  bool AnyChangedAt(int32_t depth);
  int32_t InputStateAt(int32_t depth);
  int32_t Fallback(int32_t state);
  void FullUpdate(CSprite* content, const AbsoluteValues& absolute);
  // The show link's blend rate and show, as its last step left them.
  void ApplyShowLink(bool messageWindowShown);
  void PlayStateSound(int32_t state, PartsSoundHandle* handle);
  // Every content put in a state goes through here with its kind.
  void NoteContentKind(int32_t state, int32_t kind);

  // What every frame's walks read of a part comes first, to share few cache lines.
  bool changed_ = true;
  bool queued_ = false;  // in the list's queue of parts to visit next frame
  bool show_ = true;
  bool messageWindowShowLink_ = false;
  bool clickable_ = false;
  bool linkFading_ = false;
  uint8_t timedStates_ = 0;  // bit per state whose content's UpdateTime does something
  // Bit per state whose content is a CG content without sprite and without change:
  // every per-frame call on it does nothing. Valid while emptyKnown_.
  uint8_t emptyStates_ = 0;
  bool emptyKnown_ = false;
  bool hasChildren_ = false;  // some part names this one as parent; kept by the list
  int32_t slot_ = 0;          // the index in the list's walk order; kept by the list
  int32_t number_;
  int32_t parent_ = 0;
  int32_t inputState_ = 1;
  int32_t onCursorShowLink_ = 0;
  int32_t alphaClipper_ = 0;
  int32_t controllerLayer_;
  int32_t cachedParentNumber_ = 0;
  std::array<CSprite*, 4> contents_{};
  int32_t speedupRate_ = 3;
  PartsTouchMark* touchMark_ = nullptr;  // its holder's, kept by the list
  CPartsList* list_;
  // Then what a changed part's update reads.
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t z_ = 1;
  int32_t alpha_ = 255;
  RGB addColor_{0, 0, 0};
  RGB multiplyColor_{255, 255, 255};
  int32_t drawFilter_ = 0;
  int32_t originMode_ = 1;
  int32_t motionX_ = 0;
  int32_t motionY_ = 0;
  float magX_ = 1.0f;
  float magY_ = 1.0f;
  float rotX_ = 0;
  float rotY_ = 0;
  float rotZ_ = 0;
  int32_t linkFadeElapsed_ = 0;
  int32_t linkFadeStartAlpha_ = 0;
  int32_t linkFadeDuration_ = 100;
  bool linkCursorOn_ = false;
  bool passCursor_ = false;
  bool drag_ = false;
  bool pixelDecide_ = false;
  int32_t refCount_ = 1;
  int32_t group_ = 0;
  CParts* cachedParent_ = nullptr;
  uint64_t cachedGeneration_ = 0;
  PartsProjection projection_;
  std::array<int32_t, 4> soundNumbers_{};
  std::array<int32_t, 4> restartFlags_{1, 1, 1, 1};
  PartsSoundHandlePtr onCursorSound_;
  PartsSoundHandlePtr clickSound_;
  PartMotion motion_;
  PartsServices services_;
};

// The part state's detection content, replacing a content of another kind; null for a
// state outside 0..3.
CRectangleDetectionSprite* GetRectangleDetectionSprite(CParts& part, int32_t state);
CCGDetectionSprite* GetCGDetectionSprite(CParts& part, int32_t state);

}  // namespace partsengine
