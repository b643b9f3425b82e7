/*
 * Keeps one view per instance slot, each holding the draw object its instance needs. Sync runs
 * first: it fits the views to the slots and makes, finishes or drops their objects through Update.
 * Build or BuildAndPrepare then fills the objects from the instances, and the collecting and
 * drawing walks pass over views that are disabled, empty or still loading. A view copies the
 * list's sources when it is made, so later changes must be handed to it.
 */
#include "engine3d/scene/instance_view.h"

#include <algorithm>

#include "engine3d/draw_instance.h"
#include "engine3d/prefetch.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/instance.h"
#include "engine3d/scene/object_buffers.h"

namespace harroengine {

namespace {

// The object of an enabled view whose load has finished, else null.
CViewObject* Usable(const std::unique_ptr<CInstanceView>& view) {
  if (view == nullptr || !view->Enabled() || view->IsLoading()) return nullptr;
  return view->Object();
}

}  // namespace

// The object goes before the purge, since its textures are still in use until then. Clearing
// loading_ as well keeps the rule that loading_ implies a non-null object_, which Update relies on
// when it calls object_->IsLoading().
void CInstanceView::ReleaseObject() {
  if (object_ == nullptr) return;
  object_.reset();
  loading_ = false;
  // Textures only that object used go at once.
  if (sources_.textureCache != nullptr) sources_.textureCache->Purge();
}

void CInstanceView::Clear() {
  ReleaseObject();
  type_ = 0;
  enabled_ = false;
}

// A changed type clears the view, an unfitting object is dropped, a missing one is made, and a
// finished load is taken, so a replacement can be ready within one call. A failed Finish returns
// before type_ is set: a view just cleared for a new type keeps type 0, and Matches goes on
// reporting it as out of step.
bool CInstanceView::Update(CInstance& instance, const ViewSettings& settings,
                           IGraphEngine* engine) {
  if (instance.type != type_) Clear();
  enabled_ = instance.draw;
  if (object_ != nullptr && !object_->Fits(instance, settings)) ReleaseObject();
  if (object_ == nullptr) {
    if (maker_ != nullptr) object_ = maker_->Make(instance, settings, sources_, engine);
    // Set for unthreaded objects too, because each new object needs its Finish call; one that is
    // not loading gets it just below.
    loading_ = object_ != nullptr;
  }
  if (loading_ && !object_->IsLoading()) {
    // A failed take drops the object so a later sync tries again (a view that
    // kept it would report loading for good); the failure fails one sync only.
    if (!object_->Finish(engine)) {
      ReleaseObject();
      // finishFailed_ stays set until a Finish succeeds, so of several failures in a row the first
      // returns false and the rest return true with no object held.
      if (finishFailed_) return true;
      finishFailed_ = true;
      return false;
    }
    loading_ = false;
    finishFailed_ = false;
  }
  type_ = instance.type;
  return true;
}

bool CInstanceView::Build(CInstance& instance, const ViewFrame& frame, IGraphEngine* engine) {
  if (!enabled_ || object_ == nullptr || loading_) return true;
  return object_->Build(instance, frame, engine);
}

// A view without an object matches on type alone, since some types draw nothing and would
// otherwise never be up to date.
bool CInstanceView::Matches(const CInstance& instance, const ViewSettings& settings) const {
  if (instance.type != type_) return false;
  return object_ == nullptr || object_->Fits(instance, settings);
}

CInstanceViewList::CInstanceViewList(IViewObjectMaker* maker)
    : modelBuffers_(std::make_unique<CModelBufferRegistry>()), maker_(maker) {
  sources_.modelBuffers = modelBuffers_.get();
}

// Defined here because the header only declares CModelBufferRegistry, and the unique_ptr needs the
// complete type to delete it.
CInstanceViewList::~CInstanceViewList() = default;

void CInstanceViewList::SetThreadLoading(bool threaded) {
  sources_.threaded = threaded;
  for (auto& view : views_) {
    if (view != nullptr) view->SetThreaded(threaded);
  }
}

bool CInstanceViewList::Sync(const std::vector<CInstance*>& instances, const ViewSettings& settings,
                             CSharedObjectRegistry* registry, IGraphEngine* engine) {
  // Must precede the loop, as new views copy sources_ when constructed.
  sources_.registry = registry;
  views_.resize(instances.size());
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i] == nullptr) {
      views_[i].reset();
      continue;
    }
    PrefetchSyncAhead(instances, i);
    if (views_[i] == nullptr) views_[i] = std::make_unique<CInstanceView>(sources_, maker_);
    if (!views_[i]->Update(*instances[i], settings, engine)) return false;
  }
  return true;
}

// Relies on a Sync for the same instances: an occupied slot beyond the views is a failure, while a
// null view, left when a Sync stopped early, is skipped.
bool CInstanceViewList::Build(const std::vector<CInstance*>& instances, const ViewFrame& frame,
                              IGraphEngine* engine) {
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i] == nullptr) continue;
    if (i >= views_.size()) return false;
    if (views_[i] != nullptr && !views_[i]->Build(*instances[i], frame, engine)) return false;
  }
  return true;
}

bool CInstanceViewList::BuildAndPrepare(const std::vector<CInstance*>& instances,
                                        const ViewFrame& frame, IGraphEngine* engine,
                                        const DrawModes& modes, FrameDrawables& drawables) {
  drawables.Clear();
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i] == nullptr) continue;
    if (i >= views_.size()) return false;
    const auto& view = views_[i];
    if (view == nullptr) continue;
    PrefetchAhead(instances, i);
    if (!view->Build(*instances[i], frame, engine)) return false;
    if (CViewObject* object = Usable(view)) PrepareView(*object, modes, drawables);
  }
  return true;
}

// The slots a few ahead of `slot`, each one pointer step further than the walk's
// last visit asked: the instance and its view, then the view's object, then what
// the object reaches (its own steps).
void CInstanceViewList::PrefetchAhead(const std::vector<CInstance*>& instances, size_t slot) const {
  // Each slot goes through five stages on successive visits. With kSteps 3, the visit to slot 10
  // asks for instance and view 15, object 14, step 0 of 13, step 1 of 12 and step 2 of 11. Slot 15
  // then has its object fetched on visit 11 and its steps 0 to 2 on visits 12 to 14, so each
  // pointer followed was requested one visit before.
  constexpr size_t kSteps = CViewObject::kPrefetchSteps;
  // The instance's fields the build reads sit in its first lines.
  constexpr size_t kInstanceBytes = 256;
  const size_t count = std::min(instances.size(), views_.size());
  auto view = [&](size_t at) -> const CInstanceView* {
    return at < count && instances[at] != nullptr ? views_[at].get() : nullptr;
  };
  if (const CInstanceView* v = view(slot + kSteps + 2)) {
    PrefetchBytes(instances[slot + kSteps + 2], kInstanceBytes);
    PrefetchBytes(v, sizeof *v);
  }
  if (const CInstanceView* v = view(slot + kSteps + 1); v != nullptr && v->Object() != nullptr) {
    PrefetchBytes(v->Object(), 1);
  }
  for (size_t step = 0; step < kSteps; ++step) {
    const CInstanceView* v = view(slot + kSteps - step);
    if (v != nullptr && v->Object() != nullptr) v->Object()->Prefetch(static_cast<int>(step));
  }
}

// The sync's reads well ahead of it (its visits are short): the instance's type,
// shown flag and model and its view, then half as far ahead the view's object.
void CInstanceViewList::PrefetchSyncAhead(const std::vector<CInstance*>& instances,
                                          size_t slot) const {
  constexpr size_t kAhead = 12;
  const size_t count = std::min(instances.size(), views_.size());
  // At slot 6 this fetches instance and view 18, while the code below fetches the object of view
  // 12, which was itself asked for at slot 0.
  if (slot + kAhead < count && instances[slot + kAhead] != nullptr) {
    const CInstance& instance = *instances[slot + kAhead];
    PrefetchBytes(&instance.type, 1);
    PrefetchBytes(&instance.draw, 1);
    PrefetchBytes(&instance.polyData, 1);
    if (const CInstanceView* view = views_[slot + kAhead].get()) PrefetchBytes(view, 1);
  }
  const size_t next = slot + kAhead / 2;
  if (next < count && views_[next] != nullptr && views_[next]->Object() != nullptr) {
    PrefetchBytes(views_[next]->Object(), 128);
  }
}

void CInstanceViewList::PrepareView(CViewObject& object, const DrawModes& modes,
                                    FrameDrawables& drawables) {
  object.PrepareDraw(modes.specularMode, modes.lightMapMode, modes.shaderDebugMode);
  collected_.clear();
  object.CollectDrawInstances(collected_);
  for (CDrawInstance* instance : collected_) {
    FrameDrawable drawable{instance, instance->GetDepth(), instance->Passes()};
    // Bits 0 and 1 stand for passes 0 and 1, the ones that use records: passes 6 gives 2 and tries
    // for a record, passes 4 gives 0 and keeps kNoRecord.
    if ((drawable.passes & 3u) != 0) {
      std::vector<DrawRecord>& records = drawables.records;
      // The record is filled in place and popped again on refusal. The drawable keeps an index,
      // since a growing vector moves its elements and would break a pointer.
      if (instance->MakeDrawRecord(records.emplace_back())) {
        drawable.record = static_cast<uint32_t>(records.size() - 1);
      } else {
        records.pop_back();
      }
    }
    drawables.list.push_back(drawable);
  }
}

// One pose passes through the views in slot order, so where several write it the last one wins.
bool CInstanceViewList::BuildCameras(const std::vector<CInstance*>& instances, CSQT& pose) {
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i] == nullptr) continue;
    if (i >= views_.size()) return false;
    const auto& view = views_[i];
    if (view == nullptr || view->IsLoading() || view->Object() == nullptr) continue;
    if (!view->Object()->BuildCamera(pose)) return false;
  }
  return true;
}

void CInstanceViewList::CollectShadowBounds(std::vector<ShadowBound>& out) const {
  for (const auto& view : views_) {
    CViewObject* object = Usable(view);
    if (object == nullptr) continue;
    ShadowBound bound;
    if (object->GetShadowBound(bound)) out.push_back(bound);
  }
}

void CInstanceViewList::CollectDrawInstances(std::vector<CDrawInstance*>& out) const {
  out.clear();
  for (const auto& view : views_) {
    CViewObject* object = Usable(view);
    if (object == nullptr) continue;
    object->CollectDrawInstances(out);
  }
}

bool CInstanceViewList::PrepareDraw(const DrawModes& modes, FrameDrawables& drawables) {
  drawables.Clear();
  for (const auto& view : views_) {
    if (CViewObject* object = Usable(view)) PrepareView(*object, modes, drawables);
  }
  return true;
}

bool CInstanceViewList::DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split,
                                      int32_t shadowMode) {
  for (const auto& view : views_) {
    CViewObject* object = Usable(view);
    if (object == nullptr) continue;
    if (!object->DrawShadowMap(engine, split, shadowMode)) return false;
  }
  return true;
}

// Reads the views' flags, not the workers, so it stays true after a worker ends until a Sync takes
// the result; disabled views count too.
bool CInstanceViewList::IsLoading() const {
  for (const auto& view : views_) {
    if (view != nullptr && view->IsLoading()) return true;
  }
  return false;
}

bool CInstanceViewList::IsUpToDate(const std::vector<CInstance*>& instances,
                                   const ViewSettings& settings) const {
  for (size_t i = 0; i < instances.size(); ++i) {
    if (i >= views_.size()) return false;
    if ((instances[i] == nullptr) != (views_[i] == nullptr)) return false;
    if (instances[i] != nullptr && !views_[i]->Matches(*instances[i], settings)) return false;
  }
  return true;
}

}  // namespace harroengine
