/*
 * Holds one part: its own placement and colours, one content for each of the states 0 to 3, and
 * its sounds. Setters store a value and call MarkChanged when it really differs; absolute values
 * are then worked out on demand by walking the parent chain. Parents are stored as numbers and
 * resolved through the list, and the walks stop at kMaxParentDepth. The shown state falls back to
 * one that has content, and a content is replaced in place when another kind is asked for.
 */
#include "parts/parts.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <type_traits>

#include "common/messages.h"
#include "parts/base/parts_host.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/detection_sprite.h"
#include "parts/message_texts.h"
#include "parts/parts_list.h"

namespace partsengine {

namespace m = messages::parts;

namespace {

// The cast turns a negative state into a huge number, so one comparison covers both ends: -1
// becomes 4294967295 and fails.
bool ValidState(int32_t state) {
  return static_cast<uint32_t>(state) <= 3;
}

RGB Clamped(int32_t r, int32_t g, int32_t b) {
  return {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
}

}  // namespace

CParts::CParts(int32_t number, const PartsServices& services, CPartsList* list,
               int32_t controllerLayer)
    : number_(number), controllerLayer_(controllerLayer), list_(list), services_(services) {
  const ViewSize view = GetMainViewSize();
  projection_ = MakePartsProjection(view.width, view.height);
  const SpriteHandleContext context{services_.spriteNumberBase, services_.surfaceFactory,
                                    services_.graphics};
  // The four states get a sprite at once, and replacements go in without a gap, so the other
  // methods use contents_ without null checks. The sprites are given the address of projection_,
  // so the part must stay where it is in memory.
  for (CSprite*& content : contents_) content = new CCGSprite(context, &projection_);
}

CParts::~CParts() {
  soundNumbers_ = {};
  onCursorSound_.reset();
  clickSound_.reset();
  // The contents go here and not later, because projection_, whose address they were given, is
  // destroyed after this body.
  for (CSprite*& content : contents_) {
    if (content != nullptr) content->Release();
    content = nullptr;
  }
}

// At 0 the part deletes itself, so a caller must not use its pointer after giving up its
// reference.
int32_t CParts::Release() {
  const int32_t left = --refCount_;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return left;
}

void CParts::Touch() {
  if (list_ == nullptr) return;
  // Set before the queue test, so that a touch is noted even when the part is already queued.
  // queued_ keeps it from being queued twice.
  if (touchMark_ != nullptr) touchMark_->touched = true;
  if (queued_) return;
  queued_ = true;
  list_->Enqueue(this);
}

// Both coordinates are compared together, so a diagonal move calls MarkChanged once. They are
// relative to the parent, as GetAbsolute adds them up.
void CParts::SetPos(int32_t x, int32_t y) {
  if (x == x_ && y == y_) return;
  x_ = x;
  y_ = y;
  MarkChanged();
}

template <typename T>
void CParts::Store(T& field, T value) {
  // An equal value does not count as a change. A float NaN differs from itself, so storing one
  // marks the part each time.
  if (field == value) return;
  field = value;
  MarkChanged();
}

void CParts::SetZ(int32_t z) {
  Store(z_, z);
}
void CParts::SetShow(bool show) {
  Store(show_, show);
}
void CParts::SetAlpha(int32_t alpha) {
  // Clamped before the comparison, so setting 300 on a part already at 255 changes nothing.
  Store(alpha_, std::clamp(alpha, 0, 255));
}
void CParts::SetDrawFilter(int32_t filter) {
  Store(drawFilter_, filter);
}
void CParts::SetAddColor(int32_t r, int32_t g, int32_t b) {
  Store(addColor_, Clamped(r, g, b));
}
void CParts::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  Store(multiplyColor_, Clamped(r, g, b));
}
void CParts::SetOriginMode(int32_t mode) {
  Store(originMode_, mode);
}
void CParts::SetGroupNumber(int32_t group) {
  Store(group_, group);
}
void CParts::SetMagX(float value) {
  Store(magX_, value);
}
void CParts::SetMagY(float value) {
  Store(magY_, value);
}
void CParts::SetRotateX(float value) {
  Store(rotX_, value);
}
void CParts::SetRotateY(float value) {
  Store(rotY_, value);
}
void CParts::SetRotateZ(float value) {
  Store(rotZ_, value);
}

void CParts::SetRestartFlag(int32_t state, bool on) {
  if (ValidState(state)) restartFlags_[state] = on ? 1 : 0;
}

bool CParts::GetRestartFlag(int32_t state) const {
  return ValidState(state) && restartFlags_[state] == 1;
}

// A null parent is not kept, so it is asked for again at each call. Comparing the parent number
// catches a new parent, and the generation catches a released one whose pointer would be dead.
CParts* CParts::Parent() {
  if (parent_ == 0 || list_ == nullptr) return nullptr;
  // Every walk asks for the parent many times a frame; the pointer is kept until the
  // parent number changes or the list releases any part.
  if (cachedParent_ != nullptr && cachedParentNumber_ == parent_ &&
      cachedGeneration_ == list_->Generation()) {
    return cachedParent_;
  }
  cachedParent_ = list_->GetParts(parent_);
  cachedParentNumber_ = parent_;
  cachedGeneration_ = list_->Generation();
  return cachedParent_;
}

// Past kMaxParentDepth the chain counts as ending, so no stored chain can make a
// walk run without bound.
#define PARENT_OR_NULL(depth) (depth < kMaxParentDepth ? Parent() : nullptr)

AbsoluteValues CParts::GetAbsolute() {
  if (parent_ == 0 || list_ == nullptr) {
    // The walk below with this part alone at the top.
    AbsoluteValues v;
    v.x = x_ + motionX_;
    v.y = y_ + motionY_;
    // Layer 1 adds nothing; z 5 in layer 3 gives 2 * kLayerStep + 5, which lifts it above lower
    // layers as long as z stays within a step.
    v.z = (controllerLayer_ - 1) * kLayerStep + z_;
    v.alpha = alpha_;
    v.addColor = addColor_;
    v.multiplyColor = multiplyColor_;
    v.magX = magX_;
    v.magY = magY_;
    v.rotX = rotX_;
    v.rotY = rotY_;
    v.rotZ = rotZ_;
    return v;
  }
  // The chain from the top ancestor down: each level applies its own values to what
  // its parent passes on, in the order the inherited rules combine them.
  CParts* chain[kMaxParentDepth + 1];
  int32_t count = 0;
  for (CParts* part = this; part != nullptr;) {
    chain[count++] = part;
    part = count <= kMaxParentDepth ? part->Parent() : nullptr;
  }
  AbsoluteValues v;
  for (int32_t i = count - 1; i >= 0; --i) {
    const CParts& p = *chain[i];
    const bool top = i == count - 1;
    // Offsets are simply added: a child 10 to the right of a parent with magX 2 stays 10 away.
    // Each level also adds its own layer offset to z, so parent and child both in layer 2 give two
    // steps.
    v.x += p.x_ + p.motionX_;
    v.y += p.y_ + p.motionY_;
    v.z += (p.controllerLayer_ - 1) * kLayerStep + p.z_;
    // Integer division cuts at each level: alpha 128 under 200 gives 200 * 128 / 255 = 100.
    // Multiply colours work the same way, while add colours are summed and stop at 255, so 200 and
    // 100 give 255.
    v.alpha = top ? p.alpha_ : v.alpha * p.alpha_ / 255;
    v.addColor = top ? p.addColor_
                     : RGB{std::min(v.addColor.r + p.addColor_.r, 255),
                           std::min(v.addColor.g + p.addColor_.g, 255),
                           std::min(v.addColor.b + p.addColor_.b, 255)};
    v.multiplyColor = top ? p.multiplyColor_
                          : RGB{v.multiplyColor.r * p.multiplyColor_.r / 255,
                                v.multiplyColor.g * p.multiplyColor_.g / 255,
                                v.multiplyColor.b * p.multiplyColor_.b / 255};
    v.magX = top ? p.magX_ : p.magX_ * v.magX;
    v.magY = top ? p.magY_ : p.magY_ * v.magY;
    v.rotX = top ? p.rotX_ : p.rotX_ + v.rotX;
    v.rotY = top ? p.rotY_ : p.rotY_ + v.rotY;
    v.rotZ = top ? p.rotZ_ : p.rotZ_ + v.rotZ;
  }
  return v;
}

// A part shows if it and its ancestors up to the depth limit do. One linked to the message window
// also needs that window shown, and hides its children with it.
bool CParts::AbsoluteShowAt(bool messageWindowShown, int32_t depth) {
  const bool own = show_ && (!messageWindowShowLink_ || messageWindowShown);
  CParts* parent = PARENT_OR_NULL(depth);
  if (parent == nullptr) return own;
  return own && parent->AbsoluteShowAt(messageWindowShown, depth + 1);
}
bool CParts::AnyChangedAt(int32_t depth) {
  if (changed_) return true;
  CParts* parent = PARENT_OR_NULL(depth);
  return parent != nullptr && parent->AnyChangedAt(depth + 1);
}

#undef PARENT_OR_NULL

// This and the single-value getters below each walk the whole chain, so a caller needing several
// values should call GetAbsolute once.
int32_t CParts::GetAbsoluteX() {
  return GetAbsolute().x;
}
int32_t CParts::GetAbsoluteY() {
  return GetAbsolute().y;
}
int32_t CParts::GetAbsoluteZ() {
  return GetAbsolute().z;
}
int32_t CParts::GetAbsoluteAlpha() {
  return GetAbsolute().alpha;
}
RGB CParts::GetAbsoluteAddColor() {
  return GetAbsolute().addColor;
}
RGB CParts::GetAbsoluteMultiplyColor() {
  return GetAbsolute().multiplyColor;
}
float CParts::GetAbsoluteMagX() {
  return GetAbsolute().magX;
}
float CParts::GetAbsoluteMagY() {
  return GetAbsolute().magY;
}
float CParts::GetAbsoluteRotateX() {
  return GetAbsolute().rotX;
}
float CParts::GetAbsoluteRotateY() {
  return GetAbsolute().rotY;
}
float CParts::GetAbsoluteRotateZ() {
  return GetAbsolute().rotZ;
}
bool CParts::GetAbsoluteShow(bool messageWindowShown) {
  return AbsoluteShowAt(messageWindowShown, 0);
}
bool CParts::IsAnyChanged() {
  return AnyChangedAt(0);
}

// Refuses a parent that would close a loop. With 3 under 2 under 1, giving 1 the parent 3 visits
// 3, then 2, then meets 1 and stops with a message, and parent_ stays as it was. Taking the parent
// away needs no such check and works without a list.
void CParts::SetParentPartsNumber(int32_t parent) {
  if (parent == parent_) return;
  if (parent == 0) {
    parent_ = 0;
    if (list_ != nullptr) list_->NoteFamilyChange();
    MarkChanged();
    return;
  }
  if (list_ == nullptr) return;
  std::string trace = common::FormatString(m::kParentCycleChild, number_);
  std::set<int32_t> visited{number_};
  CParts* link = list_->GetParts(parent);
  // A number below 1 was just reported by the list; storing it would report it
  // again on every later walk of the chain.
  if (link == nullptr) return;
  for (int32_t depth = 0; link != nullptr; ++depth) {
    trace += common::FormatString(m::kParentCycleStep, link->Number());
    if (visited.contains(link->Number())) {
      trace += m::kParentCycleParent;
      common::ShowMessageBox(m::kParentCycle, trace.c_str());
      return;
    }
    // Noting each link, not just this part, also ends the walk on a loop further up that does not
    // contain this part.
    visited.insert(link->Number());
    if (link->parent_ == 0 || depth >= kMaxParentDepth) break;
    link = list_->GetParts(link->parent_);
  }
  parent_ = parent;
  list_->NoteFamilyChange();
  MarkChanged();
}

// State 3 without content becomes 2 if that has content, otherwise 1; states 0 and 2 go straight
// to 1. The answer 1 is given even when state 1 is empty, so callers must cope with an empty
// content.
int32_t CParts::Fallback(int32_t state) {
  // Every way ends at 1 from 1; the hit walk asks this for every part each frame.
  if (state == 1) return 1;
  if (ValidState(state) && contents_[state]->HasContent()) return state;
  if (state == 3 && contents_[2]->HasContent()) return 2;
  return 1;
}

void CParts::SetInputState(int32_t state) {
  if (!ValidState(state)) return;
  const int32_t used = Fallback(state);
  // Compares the state after the fallback, so pressing a part without a state 3 picture keeps
  // state 2 and neither restarts its animation nor marks it changed. This matters because hovering
  // calls it at each update.
  if (used == inputState_) return;
  if (restartFlags_[used] == 1) contents_[used]->RestartAnimation();
  inputState_ = used;
  MarkChanged();
}

// A child that is not clickable follows its parent, so a label changes along with its button. It
// gets the state the parent fell back to and then applies its own fallback: if the parent lacks
// state 3 and answers 2, the child shows 2 even if it has a 3.
int32_t CParts::InputStateAt(int32_t depth) {
  if (parent_ != 0 && !clickable_) {
    CParts* parent = depth < kMaxParentDepth ? Parent() : nullptr;
    return Fallback(parent != nullptr ? parent->InputStateAt(depth + 1) : 1);
  }
  return Fallback(inputState_);
}

int32_t CParts::GetInputState() {
  return InputStateAt(0);
}

CSprite* CParts::GetContent(int32_t state) {
  if (!ValidState(state)) return nullptr;
  // Runs before the pointer leaves, because the caller can then change the content without the
  // part seeing it.
  TouchContents();
  return contents_[state];
}

CCGSprite* CParts::GetCGSprite(int32_t state) {
  if (!ValidState(state)) return nullptr;
  TouchContents();
  CSprite*& content = contents_[state];
  if (content->GetType() == kContentCG) return static_cast<CCGSprite*>(content);
  // A content of another kind is given up here, so a pointer obtained earlier for this state must
  // not be used after this call unless its holder has its own reference.
  content->Release();
  const SpriteHandleContext context{services_.spriteNumberBase, services_.surfaceFactory,
                                    services_.graphics};
  auto* made = new CCGSprite(context, &projection_);
  content = made;
  NoteContentKind(state, kContentCG);
  MarkChanged();
  return made;
}

CSprite* CParts::GetContentOfKind(int32_t state, int32_t kind, ContentMaker make) {
  if (!ValidState(state)) return nullptr;
  TouchContents();
  CSprite*& content = contents_[state];
  if (content->GetType() == kind) return content;
  const SpriteHandleContext context{services_.spriteNumberBase, services_.surfaceFactory,
                                    services_.graphics};
  CSprite* made = make(context, &projection_);
  // The old content is released after the new one exists, so a maker that returns null leaves the
  // state as it was.
  if (made == nullptr) return nullptr;
  content->Release();
  content = made;
  NoteContentKind(state, made->GetType());
  MarkChanged();
  return made;
}

// Keeps one bit per state: timed contents in states 1 and 3 give 2 | 8 = 10, and replacing the one
// in state 1 leaves 8. The part is handed to the list when the mask goes from 0 to something, so
// that test must come before the mask is updated.
void CParts::NoteContentKind(int32_t state, int32_t kind) {
  const auto bit = static_cast<uint8_t>(1u << state);
  const bool timed = IsTimedContentKind(kind);
  if (timed && timedStates_ == 0 && list_ != nullptr) list_->EnqueueTimed(this);
  timedStates_ = timed ? timedStates_ | bit : timedStates_ & ~bit;
  emptyKnown_ = false;
}

void CParts::NoteEmptyStates() {
  uint8_t empty = 0;
  for (int32_t state = 0; state <= 3; ++state) {
    CSprite* content = contents_[state];
    // State 0's changed flag is never read.
    if (content->GetType() == kContentCG && !content->HasContent() &&
        (state == 0 || !content->IsChanged())) {
      empty = static_cast<uint8_t>(empty | 1u << state);
    }
  }
  emptyStates_ = empty;
  emptyKnown_ = true;
}

// States 0 and 1 just remember the number; 2 and 3 also own a pool slot, for the cursor and the
// click sound. Number 0 gives the slot back. If no slot can be had, the number is kept and playing
// stays silent.
void CParts::SetSoundNumber(int32_t sound, int32_t state) {
  if (!ValidState(state) || sound == soundNumbers_[state]) return;
  soundNumbers_[state] = sound;
  if (state < 2) return;
  PartsSoundHandlePtr& handle = state == 2 ? onCursorSound_ : clickSound_;
  if (sound == 0) {
    handle.reset();
    return;
  }
  if (handle == nullptr && services_.soundPool != nullptr) {
    handle = services_.soundPool->NewHandle();
  }
  if (handle != nullptr) services_.soundPool->Prepare(*handle, sound);
}

int32_t CParts::GetSoundNumber(int32_t state) const {
  return ValidState(state) ? soundNumbers_[state] : 0;
}

void CParts::PlayStateSound(int32_t state, PartsSoundHandle* handle) {
  if (soundNumbers_[state] == 0 || handle == nullptr) return;
  // From its beginning each time.
  EngineSoundOutput().Stop(PartsSoundPool::kBaseNumber + handle->index);
  if (EngineSoundOutput().IsAvailable()) handle->pool.Play(*handle);
}

void CParts::PlayOnCursorSound() {
  PlayStateSound(2, onCursorSound_.get());
}

void CParts::PlayClickSound() {
  PlayStateSound(3, clickSound_.get());
}

// A part with onCursorShowLink_ set cannot be hit. Unlike the size and corner getters below, this
// tests the content after the fallback. A negative magnification is passed on as 0.
bool CParts::IsPointIn(int32_t x, int32_t y, int32_t state) {
  if (onCursorShowLink_ != 0 || !ValidState(state)) return false;
  CSprite* content = contents_[Fallback(state)];
  const AbsoluteValues a = GetAbsolute();
  return content->IsPointIn(x, y, a.x, a.y, originMode_, a.magX > 0 ? a.magX : 0,
                            a.magY > 0 ? a.magY : 0, a.rotX, a.rotY, a.rotZ, pixelDecide_);
}

// An empty or invalid state also answers 0, so 0 alone does not tell whether there is a content.
int32_t CParts::GetUpperLeftX(int32_t state) {
  if (!ValidState(state) || !contents_[state]->HasContent()) return 0;
  const AbsoluteValues a = GetAbsolute();
  return contents_[state]->GetOriginX(a.x, a.y, originMode_, a.magX > 0 ? a.magX : 0,
                                      a.magY > 0 ? a.magY : 0, a.rotX, a.rotY, a.rotZ);
}

int32_t CParts::GetUpperLeftY(int32_t state) {
  if (!ValidState(state) || !contents_[state]->HasContent()) return 0;
  const AbsoluteValues a = GetAbsolute();
  return contents_[state]->GetOriginY(a.x, a.y, originMode_, a.magX > 0 ? a.magX : 0,
                                      a.magY > 0 ? a.magY : 0, a.rotX, a.rotY, a.rotZ);
}

// The content's own width; the part's magnification is not applied here.
int32_t CParts::GetPartsWidth(int32_t state) {
  if (!ValidState(state) || !contents_[state]->HasContent()) return 0;
  return contents_[state]->GetWidth();
}

int32_t CParts::GetPartsHeight(int32_t state) {
  if (!ValidState(state) || !contents_[state]->HasContent()) return 0;
  return contents_[state]->GetHeight();
}

namespace {

template <typename Kind>
CSprite* MakeDetection(const SpriteHandleContext& context, const PartsProjection* projection) {
  // Picks the constructor at compile time, so kinds with and without a sprite context fit the same
  // maker signature. The branch not taken is dropped, or it would fail to compile.
  if constexpr (std::is_constructible_v<Kind, const SpriteHandleContext&, const PartsProjection*>) {
    return new Kind(context, projection);
  } else {
    return new Kind(projection);
  }
}

}  // namespace

// The cast relies on GetContentOfKind returning the asked kind or null. Asking replaces whatever
// other content the state held, so this is no mere query.
CRectangleDetectionSprite* GetRectangleDetectionSprite(CParts& part, int32_t state) {
  return static_cast<CRectangleDetectionSprite*>(part.GetContentOfKind(
      state, kContentRectangleDetection, &MakeDetection<CRectangleDetectionSprite>));
}

CCGDetectionSprite* GetCGDetectionSprite(CParts& part, int32_t state) {
  return static_cast<CCGDetectionSprite*>(
      part.GetContentOfKind(state, kContentCGDetection, &MakeDetection<CCGDetectionSprite>));
}

}  // namespace partsengine
