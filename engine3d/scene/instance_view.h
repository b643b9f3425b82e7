// The device side of a scene: one instance view per instance slot, holding the
// draw object its instance's type needs, kept in step with the scene each frame,
// built from its instance, and asked for the drawables the renderer sorts and draws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/draw_records.h"

class IGraphEngine;

namespace harroengine {

class CDrawInstance;
class CInstance;
class CModelBufferRegistry;
class CResourceManager;
class CSQT;
class CSharedObjectRegistry;
class CTextureCache;
class IShadowMapSplit;

// A shadow caster's bounding sphere.
struct ShadowBound {
  common::Vec3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};

// A drawable of the frame with its depth and passes (bit n: pass n), asked once.
struct FrameDrawable {
  static constexpr uint32_t kNoRecord = ~0u;
  CDrawInstance* instance = nullptr;
  float depth = 0.0f;
  uint32_t passes = 0;
  // Its draw record's place in the frame's records, for its draws in passes 0 and 1.
  uint32_t record = kNoRecord;
};

// The frame's drawables and the draw records some of them have.
struct FrameDrawables {
  std::vector<FrameDrawable> list;
  std::vector<DrawRecord> records;
  void Clear() {
    list.clear();
    records.clear();
  }
};

// The scene's draw settings the views' PrepareDraw takes.
struct DrawModes {
  int32_t shaderDebugMode = 0;
  int32_t specularMode = 0;
  int32_t lightMapMode = 0;
  bool operator==(const DrawModes&) const = default;
};

// What decides whether a draw object still serves its instance.
struct ViewSettings {
  int32_t renderMode = 1;
  int32_t vertexBlendMode = 0;
  bool debugMode0 = false;
};

// The frame values a view builds with.
struct ViewFrame {
  int32_t renderMode = 1;
  common::Vec3 cameraUp{0.0f, 1.0f, 0.0f};
  common::Vec3 cameraRight{1.0f, 0.0f, 0.0f};
  common::Matrix4 view = common::MatrixIdentity();
  common::Matrix4 projection = common::MatrixIdentity();
  const std::vector<int32_t>* debugModes = nullptr;
  int32_t elapsedMs = 0;
};

// Where a draw object comes from: what the view hands its maker.
struct ViewObjectSources {
  CResourceManager* resourceManager = nullptr;
  CTextureCache* textureCache = nullptr;
  CSharedObjectRegistry* registry = nullptr;
  // Null: every object makes its own device buffers.
  CModelBufferRegistry* modelBuffers = nullptr;
  bool threaded = false;
};

// The draw object of one view (a poly object, a motion object, ...), with its own
// loader: made loading (threaded) or loaded, then given its device objects.
class CViewObject {
 public:
  virtual ~CViewObject() = default;

  // Whether it was made for the instance as it is now, under these settings.
  virtual bool Fits(const CInstance& instance, const ViewSettings& settings) = 0;
  // True while a worker still runs; false once the object is usable (or failed).
  virtual bool IsLoading() = 0;
  // Takes a finished load and creates the device objects; false on a failure.
  virtual bool Finish(IGraphEngine* engine) = 0;
  virtual bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine* engine) = 0;
  // Camera emitters write the camera pose.
  virtual bool BuildCamera(CSQT& /*pose*/) { return true; }
  virtual void CollectDrawInstances(std::vector<CDrawInstance*>& out) = 0;
  // False when it casts no shadow.
  virtual bool GetShadowBound(ShadowBound&) { return false; }
  virtual void PrepareDraw(int32_t /*specularMode*/, int32_t /*lightMapMode*/,
                           int32_t /*shaderDebugMode*/) {}
  virtual bool DrawShadowMap(IGraphEngine*, IShadowMapSplit&, int32_t /*shadowMode*/) {
    return true;
  }
  // Asks the cache for what Build and PrepareDraw will read, one pointer step a call
  // (steps 0 to kPrefetchSteps - 1 in turn, each after the one before has arrived);
  // the caller has fetched the object's first line.
  static constexpr int kPrefetchSteps = 3;
  virtual void Prefetch(int /*step*/) const {}
};

// Makes the draw object an instance type needs (null: the type draws nothing, or
// the instance has no source yet). The threaded flag of `sources` says whether its
// load runs on a worker.
class IViewObjectMaker {
 public:
  virtual std::unique_ptr<CViewObject> Make(CInstance& instance, const ViewSettings& settings,
                                            const ViewObjectSources& sources,
                                            IGraphEngine* engine) = 0;

 protected:
  ~IViewObjectMaker() = default;
};

class CInstanceView {
 public:
  CInstanceView(const ViewObjectSources& sources, IViewObjectMaker* maker)
      : sources_(sources), maker_(maker) {}
  ~CInstanceView() { Clear(); }
  CInstanceView(const CInstanceView&) = delete;
  CInstanceView& operator=(const CInstanceView&) = delete;

  bool Update(CInstance& instance, const ViewSettings& settings, IGraphEngine* engine);
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine* engine);
  bool Matches(const CInstance& instance, const ViewSettings& settings) const;
  // Releases the object (the texture cache purged); type 0, disabled.
  void Clear();
  void SetThreaded(bool threaded) { sources_.threaded = threaded; }

  int32_t Type() const { return type_; }
  bool Enabled() const { return enabled_; }
  bool IsLoading() const { return loading_; }
  CViewObject* Object() const { return object_.get(); }

 private:
  void ReleaseObject();

  int32_t type_ = 0;
  bool enabled_ = false;
  bool loading_ = false;
  bool finishFailed_ = false;  // reported; later failures retry quietly
  std::unique_ptr<CViewObject> object_;
  ViewObjectSources sources_;
  IViewObjectMaker* maker_;
};

class CInstanceViewList {
 public:
  // The maker is borrowed; null makes views that hold no objects.
  explicit CInstanceViewList(IViewObjectMaker* maker = nullptr);
  ~CInstanceViewList();
  CInstanceViewList(const CInstanceViewList&) = delete;
  CInstanceViewList& operator=(const CInstanceViewList&) = delete;

  void SetSources(CResourceManager* resources, CTextureCache* cache) {
    sources_.resourceManager = resources;
    sources_.textureCache = cache;
  }
  void SetThreadLoading(bool threaded);
  bool ThreadLoading() const { return sources_.threaded; }

  bool Sync(const std::vector<CInstance*>& instances, const ViewSettings& settings,
            CSharedObjectRegistry* registry, IGraphEngine* engine);
  // Every loaded view, enabled or not, may move the camera.
  bool BuildCameras(const std::vector<CInstance*>& instances, CSQT& pose);
  bool Build(const std::vector<CInstance*>& instances, const ViewFrame& frame,
             IGraphEngine* engine);
  // Build, and right after each view's build its draw settings and drawables as
  // PrepareDraw gives them, while the view's objects are still in the cache.
  bool BuildAndPrepare(const std::vector<CInstance*>& instances, const ViewFrame& frame,
                       IGraphEngine* engine, const DrawModes& modes, FrameDrawables& drawables);
  // Appends; the caller empties the vector.
  void CollectShadowBounds(std::vector<ShadowBound>& out) const;
  // Empties the vector first; enabled views in slot order.
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) const;
  // Gives each enabled view its frame's draw settings and collects its drawables as
  // CollectDrawInstances does, in one walk.
  bool PrepareDraw(const DrawModes& modes, FrameDrawables& drawables);
  bool DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split, int32_t shadowMode);
  bool IsLoading() const;
  bool IsUpToDate(const std::vector<CInstance*>& instances, const ViewSettings& settings) const;
  void Clear() { views_.clear(); }

  // Null where the slot is empty.
  CInstanceView* View(size_t slot) const {
    return slot < views_.size() ? views_[slot].get() : nullptr;
  }
  size_t Size() const { return views_.size(); }

 private:
  void PrefetchAhead(const std::vector<CInstance*>& instances, size_t slot) const;
  void PrefetchSyncAhead(const std::vector<CInstance*>& instances, size_t slot) const;
  void PrepareView(CViewObject& object, const DrawModes& modes, FrameDrawables& drawables);

  // Declared before the views: it outlives their objects.
  std::unique_ptr<CModelBufferRegistry> modelBuffers_;
  std::vector<std::unique_ptr<CInstanceView>> views_;
  ViewObjectSources sources_;
  std::vector<CDrawInstance*> collected_;  // one view's drawables, kept for its storage
  IViewObjectMaker* maker_;
};

}  // namespace harroengine
