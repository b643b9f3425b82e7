// The three per-frame walks over one part: times, contents, and the on-cursor show
// link. Parts never draw: their contents' sprites are drawn by the sprite engine.
#include "parts/parts.h"
#include "parts/parts_list.h"

namespace partsengine {

void CParts::AdvanceTime(int32_t elapsed, bool messageSkip) {
  const int32_t step = messageSkip ? elapsed * speedupRate_ : elapsed;
  for (int32_t state = 1; state <= 3; ++state) {
    if ((timedStates_ >> state & 1) != 0) contents_[state]->UpdateTime(step);
  }
  if (linkFading_) linkFadeElapsed_ += step;
}

void CParts::FullUpdate(CSprite* content, const AbsoluteValues& a) {
  content->Build(a.x, a.y, originMode_, a.magX > 0 ? a.magX : 0, a.magY > 0 ? a.magY : 0, a.rotX,
                 a.rotY, a.rotZ);
  content->SetZ(a.z);
  content->SetBlendRate(a.alpha);
  content->SetDrawMethod(drawFilter_);
  content->SetAddColor(a.addColor.r, a.addColor.g, a.addColor.b);
  content->SetMultiplyColor(a.multiplyColor.r, a.multiplyColor.g, a.multiplyColor.b);
  content->ClearChanged();
}

void CParts::UpdateContents(bool messageWindowShown) {
  if (alphaClipper_ != 0) {
    CParts* clipper = list_ != nullptr ? list_->GetParts(alphaClipper_) : nullptr;
    const int32_t sprite = clipper != nullptr ? clipper->contents_[1]->GetSpriteNumber() : -1;
    for (int32_t state = 1; state <= 3; ++state) contents_[state]->SetAlphaClipper(sprite);
  }
  const int32_t effective = GetInputState();
  CParts* parent = Parent();
  const bool visible = (parent == nullptr || parent->GetAbsoluteShow(messageWindowShown)) &&
                       show_ && (!messageWindowShowLink_ || messageWindowShown) &&
                       onCursorShowLink_ == 0;
  // Calls on a content known empty do nothing and are left out: the contents' lines
  // stay out of the cache.
  const unsigned empty = emptyKnown_ ? emptyStates_ : 0u;
  const auto live = [empty](int32_t state) { return (empty >> state & 1u) == 0; };
  // State 0 is never shown, but its sprite is born shown: hide it every frame.
  if (live(0)) contents_[0]->SetShow(false);
  for (int32_t state = 1; state <= 3; ++state) {
    if (live(state)) contents_[state]->SetShow(state == effective && visible);
  }
  bool contentChanged = false;
  for (int32_t state = 1; state <= 3 && !contentChanged; ++state) {
    contentChanged = live(state) && contents_[state]->IsChanged();
  }
  if (!changed_ && (parent == nullptr || !parent->IsAnyChanged()) && !contentChanged) {
    for (int32_t state = 1; state <= 3; ++state) {
      if (live(state)) contents_[state]->ClearChanged();
    }
  } else {
    const AbsoluteValues absolute = GetAbsolute();
    if (live(1)) FullUpdate(contents_[1], absolute);
    for (int32_t state = 2; state <= 3; ++state) {
      if (!live(state)) continue;
      if (visible) {
        FullUpdate(contents_[state], absolute);
      } else {
        contents_[state]->ClearChanged();
      }
    }
  }
  if (!emptyKnown_) NoteEmptyStates();
}

void CParts::UpdateShowLink(bool messageWindowShown) {
  CParts* linked = list_ != nullptr ? list_->GetParts(onCursorShowLink_) : nullptr;
  bool on = false;
  if (linked != nullptr) {
    const int32_t state = linked->GetInputState();
    on = state == 2 || state == 3;
  }
  if (on != linkCursorOn_) {
    linkFadeElapsed_ = 0;
    linkFadeStartAlpha_ = linkFading_ ? alpha_ : (on ? 0 : 255);
    linkFading_ = true;
    linkCursorOn_ = on;
  }
  if (linkFading_) {
    const int32_t blend = linkFadeElapsed_ * 255 / linkFadeDuration_;
    if (on) {
      alpha_ = linkFadeStartAlpha_ + blend;
      if (alpha_ >= 255) {
        alpha_ = 255;
        linkFading_ = false;
        linkFadeElapsed_ = 0;
      }
    } else {
      alpha_ = linkFadeStartAlpha_ - blend;
      if (alpha_ <= 0) {
        alpha_ = 0;
        linkFading_ = false;
        linkFadeElapsed_ = 0;
      }
    }
  }
  ApplyShowLink(messageWindowShown);
}

void CParts::ApplyShowLink(bool messageWindowShown) {
  CParts* parent = Parent();
  const int32_t base = parent != nullptr ? parent->GetAbsoluteAlpha() : 255;
  for (int32_t state = 1; state <= 3; ++state) {
    contents_[state]->SetBlendRate(base * alpha_ / 255);
  }
  const int32_t effective = GetInputState();
  const bool shown = (linkCursorOn_ || (linkFading_ && alpha_ > 0)) &&
                     (parent == nullptr || parent->GetAbsoluteShow(messageWindowShown)) && show_ &&
                     (!messageWindowShowLink_ || messageWindowShown);
  for (int32_t state = 1; state <= 3; ++state) {
    contents_[state]->SetShow(state == effective && shown);
  }
}

void CParts::ShowNow(bool messageWindowShown, bool showLink) {
  // Without a part to read and without a flag that is set unmarked, only a marked
  // change of the part or of a content (a content held by a caller changes unseen by
  // the part) makes the walk write what the last write did not. A state-0 sprite is
  // hidden by every walk: it is born shown.
  const bool selfContained =
      parent_ == 0 && alphaClipper_ == 0 && onCursorShowLink_ == 0 && !messageWindowShowLink_;
  if (selfContained) {
    bool changed = changed_ || contents_[0]->HasContent();
    for (int32_t state = 1; state <= 3 && !changed; ++state) {
      changed = contents_[state]->IsChanged();
    }
    if (!changed) return;
  }
  UpdateContents(messageWindowShown);
  // The fade stays where the last frame left it: only the frames move it on.
  if (showLink && onCursorShowLink_ != 0) ApplyShowLink(messageWindowShown);
  if (!selfContained) {
    // What it reads may change unmarked: its holder shows it again next time.
    if (touchMark_ != nullptr) touchMark_->touched = true;
    return;
  }
  // Written whole, as the frame would write it: the frame's visit has nothing left to
  // write unless something is set on it first. Descendants read the flag, also one
  // that names the part since the family was last known.
  if (!hasChildren_ && list_ != nullptr && list_->FamilyKnown()) changed_ = false;
}

}  // namespace partsengine
