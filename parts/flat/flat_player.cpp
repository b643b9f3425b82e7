/*
 * CFlatView::Update turns elapsed milliseconds into due frame steps, and a step walks down the
 * tree of players: scripts first, because they may move the head, then sounds, then graphic
 * layers, which draw an image, run a nested time line or update an emitter. One Z counter passes
 * by reference through the walk, so stacking follows visiting order. Keys are looked up the other
 * way, from a layer through its parents to the root view, whose key is built from the settings.
 * Each bound player holds its own count on the document, since layers and keys are borrowed from
 * it.
 */
#include "parts/flat/flat_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace partsengine {
namespace {

// The upper bound first, then 0: a time line without frames puts the head on 0.
int32_t ClampFrame(int32_t frame, int32_t last) {
  return std::max(std::min(frame, last), 0);
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

const IKeyData* KeyAt(const CFlatLayerData& layer, int32_t frame) {
  const auto it = layer.Keys().find(frame);
  return it == layer.Keys().end() ? nullptr : it->second;
}

}  // namespace

// ---- time-line player ----

CFlatLayerView::~CFlatLayerView() {
  Clear();
}

// Clear gives back the old count before the new one is taken, so binding the document already held
// needs another owner during the call; for Restart that is the root view's own count.
void CFlatLayerView::Bind(CFlatData* document, CFlatTimeLineData* timeLine) {
  if (document == nullptr || timeLine == nullptr) return;
  Clear();
  document_ = document;
  document_->AddRef();
  timeLine_ = timeLine;
  for (const CFlatLayerData* layer : timeLine->Layers()) {
    switch (layer->Kind()) {
      case CFlatLayerData::kGraphic:
        graphics_.push_back(std::make_unique<CFlatLayerGraphicView>(context_));
        graphics_.back()->Bind(document, layer);
        break;
      case CFlatLayerData::kScript:
        scripts_.push_back({layer});
        break;
      case CFlatLayerData::kSound: {
        // The reference holds only until the next emplace_back. A layer without sound data or pool
        // stays in the list with an empty handle, which StartSounds passes over.
        SoundLayer& sound = sounds_.emplace_back(SoundLayer{layer, nullptr, nullptr});
        IMemory* bytes = document->FindSound(layer->ItemName());
        if (bytes != nullptr && context_.soundPool != nullptr) {
          sound.sound = context_.soundPool->NewHandle();
          if (sound.sound) {
            context_.soundPool->PrepareFromMemory(*sound.sound, bytes->GetData(), bytes->GetSize());
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

void CFlatLayerView::Clear() {
  // Whatever points at layers or keys goes before the document's count is given back.
  graphics_.clear();
  scripts_.clear();
  sounds_.clear();
  timeLine_ = nullptr;
  if (document_ != nullptr) std::exchange(document_, nullptr)->Release();
  atStart_ = true;
  frame_ = 0;
  stopped_ = false;
}

// A nested time line with keys on frames 0 to 9 under a main one ending at 99 therefore moves its
// head on to 99, and its layers hide from frame 10 for want of a key. The -1 without a main time
// line becomes 0 in ClampFrame.
int32_t CFlatLayerView::LastFrame() const {
  const CFlatTimeLineData* main = document_ != nullptr ? document_->MainTimeLine() : nullptr;
  return main != nullptr ? main->LastFrame() : -1;
}

void CFlatLayerView::Seek(int32_t frame) {
  atStart_ = true;
  frame_ = frame;
  stopped_ = false;
}

bool CFlatLayerView::RunScripts() {
  if (stopped_) return false;
  const int32_t before = frame_;
  bool jumped = false;
  for (ScriptLayer& script : scripts_) {
    // The frame is read anew for each layer: after a jump by an earlier layer, later ones look up
    // their key on the target frame.
    const IKeyData* key = KeyAt(*script.layer, frame_);
    if (key == nullptr || key->GetKind() != IKeyData::kScript) {
      script.lastKey = nullptr;
      continue;
    }
    // A key runs once while the head rests on it, so redraws do not repeat its action; a frame
    // without a script key arms the layer again.
    if (key == script.lastKey) continue;
    script.lastKey = key;
    const auto* action = static_cast<const CFlatKeyDataScript*>(key);
    if (action->jumpFrame != -1) {
      // Seek also lifts a stop set by an earlier layer in this pass, while a stop in a later layer
      // still holds on the target frame.
      Seek(ClampFrame(action->jumpFrame, LastFrame()));
      jumped = true;
    } else if (action->stop) {
      stopped_ = true;
    }
  }
  // A jump onto the frame itself counts as staying.
  return jumped && frame_ != before;
}

// Remembering the key starts a sound once per key rather than at every step. While hidden or
// stopped the memory is left alone, so a key reached while hidden sounds if the layer is shown
// while the head is still on it.
void CFlatLayerView::StartSounds(bool show) {
  if (stopped_ || !show) return;
  for (SoundLayer& sound : sounds_) {
    const IKeyData* key = sound.layer->FindSoundKey(frame_);
    if (key == sound.lastKey) continue;
    sound.lastKey = key;
    if (key != nullptr && sound.sound && context_.soundPool != nullptr) {
      context_.soundPool->Play(*sound.sound);
    }
  }
}

void CFlatLayerView::UpdateGraphics(int32_t& z, bool show, bool nestedAdvance,
                                    IFlatGraphicLayer* parent) {
  // The last layer first: earlier layers lie above later ones.
  for (auto it = graphics_.rbegin(); it != graphics_.rend(); ++it) {
    (*it)->Update(frame_, z, show, nestedAdvance, parent);
  }
}

// Repeats until a frame is reached whose scripts do not jump away, and draws only that one: with a
// jump to 0 on frame 9, the step from 8 shows frame 0 and the images of 9 are not drawn.
void CFlatLayerView::Advance(int32_t& z, bool show, IFlatGraphicLayer* parent,
                             std::vector<int32_t>& visited) {
  while (document_ != nullptr && timeLine_ != nullptr) {
    // A head just placed by Bind or Seek shows its own frame before moving on. A stop holds this
    // head only; the graphics are still updated, so nested time lines keep stepping.
    const int32_t next = frame_ + (stopped_ || atStart_ ? 0 : 1);
    // Two scripts that jump to each other, 3 to 7 and 7 to 3, would loop forever; the second
    // arrival at 3 ends the step without drawing.
    if (Contains(visited, next)) return;
    visited.push_back(next);
    atStart_ = false;
    frame_ = ClampFrame(next, LastFrame());
    if (!RunScripts()) {
      StartSounds(show);
      UpdateGraphics(z, show, true, parent);
      return;
    }
  }
}

void CFlatLayerView::Redraw(int32_t& z, bool show, IFlatGraphicLayer* parent,
                            std::vector<int32_t>& visited) {
  if (document_ == nullptr || timeLine_ == nullptr || Contains(visited, frame_)) return;
  visited.push_back(frame_);
  // After a jump, Seek has set atStart_, so Advance lands on the target itself and not one past
  // it. Nested time lines then take a step too, unlike in a plain redraw.
  if (RunScripts()) {
    Advance(z, show, parent, visited);
    return;
  }
  StartSounds(show);
  UpdateGraphics(z, show, false, parent);
}

void CFlatLayerView::CollectSpriteNumbers(std::vector<int32_t>& numbers) const {
  for (const auto& graphic : graphics_) graphic->CollectSpriteNumbers(numbers);
}

// ---- graphic layer player ----

CFlatLayerGraphicView::~CFlatLayerGraphicView() {
  Clear();
}

void CFlatLayerGraphicView::Clear() {
  image_.reset();
  nested_.reset();
  emitter_.reset();
  isImage_ = isTimeLine_ = isEmitter_ = false;
  layer_ = nullptr;
  frame_ = -1;
  if (document_ != nullptr) std::exchange(document_, nullptr)->Release();
}

// An item name found in several tables resolves to the first match in this order: image, stop
// motion, time line, emitter. Images load here, nested players and emitters only at the first
// keyed frame.
void CFlatLayerGraphicView::Bind(CFlatData* document, const CFlatLayerData* layer) {
  if (document == nullptr || layer == nullptr) return;
  Clear();
  document_ = document;
  document_->AddRef();
  layer_ = layer;
  const std::string& item = layer->ItemName();
  if (document->HasImage(item)) {
    isImage_ = true;
    image_ = std::make_unique<CFlatSpriteView>(context_);
    image_->Load(item, document, 1, CFlatStopMotionData::kSingle);
  } else if (const CFlatStopMotionData* motion = document->FindStopMotion(item)) {
    isImage_ = true;
    image_ = std::make_unique<CFlatSpriteView>(context_);
    image_->Load(motion->baseImage, document, motion->hold, motion->mode);
  } else if (document->HasTimeLine(item)) {
    isTimeLine_ = true;
  } else if (document->HasEmitter(item)) {
    isEmitter_ = true;
  }
}

const CFlatKeyDataGraphic* CFlatLayerGraphicView::GetKey(int32_t frame) {
  if (layer_ == nullptr || layer_->Kind() != CFlatLayerData::kGraphic) return nullptr;
  const IKeyData* key = KeyAt(*layer_, frame);
  return key != nullptr && key->GetKind() == IKeyData::kGraphic
             ? static_cast<const CFlatKeyDataGraphic*>(key)
             : nullptr;
}

void CFlatLayerGraphicView::Update(int32_t frame, int32_t& z, bool show, bool nestedAdvance,
                                   IFlatGraphicLayer* parent) {
  if (document_ == nullptr || layer_ == nullptr) return;
  // Parent and frame must be set before drawing, which reads them back through GetParent and
  // GetFrame to build the key chain.
  parent_ = parent;
  frame_ = frame;
  if (GetKey(frame) == nullptr) {
    if (image_) image_->HideAll();
    // Dropped, so a nested time line or an emitter starts over when the layer shows
    // again.
    nested_.reset();
    emitter_.reset();
    return;
  }
  if (isImage_ && image_) DrawFlatLayerImage(this, *image_, frame, z, show);
  if (isTimeLine_) {
    if (!nested_) {
      nested_ = std::make_unique<CFlatLayerView>(context_);
      nested_->Bind(document_, document_->FindTimeLine(layer_->ItemName()));
    }
    // Each nested player gets its own list, as its frame numbers have nothing to do with the
    // parent's.
    std::vector<int32_t> visited;
    if (nestedAdvance) {
      nested_->Advance(z, show, this, visited);
    } else {
      nested_->Redraw(z, show, this, visited);
    }
  }
  if (isEmitter_) {
    if (!emitter_) {
      emitter_ = std::make_unique<CFlatEmitterView>(context_);
      emitter_->Bind(document_, document_->FindEmitter(layer_->ItemName()));
    }
    if (emitter_->HasDocument()) emitter_->Update(this, frame, z, show);
  }
}

void CFlatLayerGraphicView::CollectSpriteNumbers(std::vector<int32_t>& numbers) const {
  if (image_) image_->CollectSpriteNumbers(numbers);
  if (nested_) nested_->CollectSpriteNumbers(numbers);
  if (emitter_) emitter_->CollectSpriteNumbers(numbers);
}

// ---- root view ----

CFlatView::CFlatView(const SpriteHandleContext& sprite, PartsSoundPool* soundPool)
    : camera_(MakeFlatCamera(1024, 768, 30.0f)), sprite_(sprite), soundPool_(soundPool) {}

CFlatView::~CFlatView() {
  Reset();
}

// Settings return to their defaults as well, so a caller has to apply them after Bind. Both time
// counters go back together, since framesDone_ is derived from elapsed_.
void CFlatView::Reset() {
  root_.reset();
  if (document_ != nullptr) std::exchange(document_, nullptr)->Release();
  settings = FlatViewSettings();
  elapsed_ = 0;
  framesDone_ = 0;
  restart_ = true;
  paused_ = false;
}

void CFlatView::Bind(CFlatData* document) {
  if (document == nullptr || document == document_) return;
  Reset();
  document_ = document;
  document_->AddRef();
  // The horizontal angle in degrees: a view 1024 wide at distance 512 gives 2 * atan(512 / 512),
  // or 90.
  const float fieldOfView = 2.0f *
                            std::atan2(document->ViewWidth() * 0.5f, document->CameraDistance()) *
                            180.0f / 3.1415927f;
  camera_ = MakeFlatCamera(document->ScreenWidth(), document->ScreenHeight(), fieldOfView);
  root_ = std::make_unique<CFlatLayerView>(Context());
  if (document->MainTimeLine() != nullptr) root_->Bind(document, document->MainTimeLine());
}

void CFlatView::Update() {
  if (!root_ || document_ == nullptr) return;
  // Whole milliseconds times frames per second: the frame count a float frame time
  // would give, without its rounding on long runs. No frame rate: no steps by time.
  const int64_t fps = std::max(document_->Fps(), 0);
  // At 30 frames per second, 33 ms give 990 / 1000 = 0 steps and 34 ms give 1. Counting from the
  // total keeps the remainders from being lost between updates.
  const int64_t target = std::max<int64_t>(elapsed_, 0) * fps / 1000;
  int32_t z = settings.z;
  // Tested before the pause, so a newly bound or sought frame appears even while paused.
  if (restart_) {
    restart_ = false;
    std::vector<int32_t> visited;
    root_->Advance(z, settings.show, this, visited);
  } else if (paused_) {
    std::vector<int32_t> visited;
    root_->Redraw(z, settings.show, this, visited);
  } else {
    // Late steps are played one by one, so scripts and sounds on the frames between still take
    // effect. With none due, the sprites stay as they are.
    for (int64_t done = framesDone_; done < target; ++done) {
      std::vector<int32_t> visited;
      root_->Advance(z, settings.show, this, visited);
    }
  }
  // Also set after a restart or a pause, so the time spent there is not caught up later.
  framesDone_ = target;
}

bool CFlatView::GoFrame(int32_t frame) {
  if (!root_) return false;
  if (root_->Document() != nullptr) root_->Seek(ClampFrame(frame, GetEndFrame()));
  restart_ = true;
  return true;
}

// Leaves restart_ alone, unlike GoFrame: when playing, the frame appears with the next due step,
// when paused, with the next Update.
void CFlatView::GoFinalFrame() {
  if (!root_ || root_->Document() == nullptr) return;
  root_->Seek(std::max(GetEndFrame(), 0));
}

// Rebinding builds the players afresh, which puts the head on 0 and forgets which script and sound
// keys have run. Settings, elapsed time and the pause are kept.
void CFlatView::Restart() {
  restart_ = true;
  if (root_ && root_->Document() != nullptr && root_->TimeLine() != nullptr) {
    root_->Bind(root_->Document(), root_->TimeLine());
  }
}

// True as soon as the head is on the last frame, even before it is drawn; a script stop on an
// earlier frame keeps it false.
bool CFlatView::IsEnd() const {
  if (!root_ || document_ == nullptr) return true;
  if (document_->MainTimeLine() == nullptr) return root_->CurrentFrame() == -1;
  return root_->CurrentFrame() == document_->MainTimeLine()->LastFrame();
}

int32_t CFlatView::GetCurrentFrame() const {
  return root_ ? root_->CurrentFrame() : -1;
}

int32_t CFlatView::GetEndFrame() const {
  if (!root_ || document_ == nullptr || document_->MainTimeLine() == nullptr) return -1;
  return document_->MainTimeLine()->LastFrame();
}

void CFlatView::CollectSpriteNumbers(std::vector<int32_t>& numbers) const {
  if (root_) root_->CollectSpriteNumbers(numbers);
}

// Never null, so a key chain cannot break at the root. The one member is refilled at each call, so
// the result must be copied or used before the next.
const CFlatKeyDataGraphic* CFlatView::GetKey(int32_t) {
  CFlatKeyDataGraphic& k = rootKey_;
  const FlatViewSettings& s = settings;
  k.Reset();
  k.x = s.x, k.y = s.y;
  k.scaleX = s.scaleX, k.scaleY = s.scaleY;
  k.rectX = s.rectX, k.rectY = s.rectY, k.rectWidth = s.rectWidth, k.rectHeight = s.rectHeight;
  k.rotateX = s.rotateX, k.rotateY = s.rotateY, k.rotateZ = s.rotateZ;
  k.anchorX = s.anchorX, k.anchorY = s.anchorY;
  k.mulR = s.mulR, k.mulG = s.mulG, k.mulB = s.mulB;
  k.addR = s.addR, k.addG = s.addG, k.addB = s.addB;
  k.drawMethod = s.drawMethod;
  k.alpha = s.alpha;
  return &rootKey_;
}

}  // namespace partsengine
