#include "engine3d/scene/view_objects.h"

#include "common/interface.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/motion/mpr_tracks.h"
#include "engine3d/scene/instance.h"
#include "engine3d/scene/motion_object.h"
#include "engine3d/scene/poly_object.h"

namespace harroengine {

namespace {

void SetColor(float out[4], const InstanceColor& color) {
  out[0] = color.r;
  out[1] = color.g;
  out[2] = color.b;
  out[3] = color.a;
}

// The object and its loader; `Object` is the poly or motion object class and
// `Loader` its worker.
template <typename Object, typename Loader>
class CLoadedObject : public CViewObject {
 public:
  ~CLoadedObject() override {
    loader_.Reset();
    common::SafeRelease(object_);
  }

  bool IsLoading() override { return threaded_ && loader_.IsRunning(); }
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) override {
    if (object_ != nullptr) CollectMeshes(out);
  }

 protected:
  // Starts the worker, or loads at once; false when neither can begin.
  template <typename StartFn, typename LoadFn>
  bool Begin(const ViewObjectSources& sources, StartFn start, LoadFn load) {
    threaded_ = sources.threaded;
    loader_.textureCache = sources.textureCache;
    loader_.resourceManager = sources.resourceManager;
    loader_.registry = sources.registry;
    if (threaded_) return start(loader_);
    if (sources.registry == nullptr) return false;
    object_ = new Object();
    if (load(*object_, *sources.registry)) return true;
    common::SafeRelease(object_);
    return false;
  }
  // The finished worker's object, when there was a worker.
  bool Take() {
    if (threaded_) {
      object_ = loader_.TakeResult();
      loader_.Reset();
    }
    return object_ != nullptr;
  }
  virtual void CollectMeshes(std::vector<CDrawInstance*>& out) = 0;

  Object* object_ = nullptr;  // counted
  Loader loader_;
  bool threaded_ = false;
  const CPolyData* data_ = nullptr;  // only compared
};

class CPolyViewObject final : public CLoadedObject<CPolyObject, CPolyObjectLoader> {
 public:
  bool Start(CInstance& instance, const ViewObjectSources& sources) {
    data_ = instance.polyData;
    return Begin(
        sources,
        [&](CPolyObjectLoader& loader) { return loader.Start(instance.polyData, instance.name); },
        [&](CPolyObject& object, CSharedObjectRegistry& registry) {
          return object.Load(instance.polyData, true, registry);
        });
  }
  bool Fits(const CInstance& instance, const ViewSettings&) override {
    return instance.polyData != nullptr && instance.polyData == data_;
  }
  bool Finish(IGraphEngine* engine) override {
    return Take() && object_->BuildDeviceObjects(engine);
  }
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine*) override {
    CPolyObject& object = *object_;
    object.position = instance.position;
    object.rotation = instance.GetRotationMatrix();
    object.scale = instance.scale;
    object.drawShadow = instance.drawShadow;
    object.drawMakeShadow = instance.drawMakeShadow;
    SetColor(object.diffuse, instance.diffuse);
    SetColor(object.ambient, instance.ambient);
    object.alpha = instance.alpha;
    for (auto& mesh : object.Meshes()) mesh->alpha = instance.alpha;
    if (object.VertexBuffer() == nullptr) return true;
    return object.Update(frame.view, frame.projection, static_cast<float>(frame.elapsedMs));
  }
  void PrepareDraw(int32_t specularMode, int32_t lightMapMode, int32_t shaderDebugMode) override {
    object_->PrepareDraw(specularMode, lightMapMode, false, shaderDebugMode);
  }
  bool DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split, int32_t) override {
    return object_->DrawShadowMap(engine, split);
  }

 private:
  void CollectMeshes(std::vector<CDrawInstance*>& out) override {
    CollectMeshDrawInstances(object_->Meshes(), out);
  }
};

class CMotionViewObject final : public CLoadedObject<CMotionObject, MotionObjectLoader> {
 public:
  bool Start(CInstance& instance, const ViewSettings& settings, const ViewObjectSources& sources) {
    data_ = instance.polyData;
    blendMode_ = settings.vertexBlendMode;
    debugNormals_ = settings.debugMode0;
    return Begin(
        sources,
        [&](MotionObjectLoader& loader) {
          return loader.Start(instance.polyData, instance.name, blendMode_, debugNormals_);
        },
        [&](CMotionObject& object, CSharedObjectRegistry& registry) {
          return object.Load(instance.polyData, blendMode_, true, debugNormals_, registry);
        });
  }
  bool Fits(const CInstance& instance, const ViewSettings& settings) override {
    return instance.polyData != nullptr && instance.polyData == data_ &&
           settings.vertexBlendMode == blendMode_ && settings.debugMode0 == debugNormals_;
  }
  bool Finish(IGraphEngine* engine) override {
    return Take() && object_->CreateDeviceObjects(engine);
  }
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine*) override {
    CMotionObject& object = *object_;
    object.position = instance.position;
    object.angles = {instance.heading, instance.pitch, instance.bank};
    object.scale = instance.scale;
    object.drawShadow = instance.drawShadow;
    object.drawMakeShadow = instance.drawMakeShadow;
    drawMakeShadow_ = instance.drawMakeShadow;
    const MprTracks* tracks = nullptr;
    if (instance.motion != nullptr && instance.motion->Motion() != nullptr) {
      tracks = &instance.motion->Motion()->Material();
    }
    const float frameNumber = instance.motionTimer.frame;
    MeshListMpr meshes(object.Meshes());
    const InstanceColor& d = instance.diffuse;
    const InstanceColor& a = instance.ambient;
    ApplyMeshDiffuse(meshes, tracks, frameNumber, {d.r, d.g, d.b, d.a});
    ApplyMeshAmbient(meshes, tracks, frameNumber, {a.r, a.g, a.b, a.a});
    ApplyMeshAlpha(meshes, tracks, frameNumber, instance.alpha);
    ApplyMeshTextureFrame(meshes, tracks, frameNumber);
    if (object.bindMatrices.empty()) instance.GetBindPoseMatrices(object.bindMatrices);
    if (object.VertexBuffer() == nullptr) return true;
    const std::vector<common::Matrix4>& bones =
        instance.boneMatrices.empty() ? object.bindMatrices : instance.boneMatrices;
    return object.Update(bones, frame.view, frame.projection, static_cast<float>(frame.elapsedMs),
                         instance.shadowVolumeBoneRadius);
  }
  bool GetShadowBound(ShadowBound& bound) override {
    if (!drawMakeShadow_) return false;
    bound.centre = object_->Sphere().centre;
    bound.radius = object_->Sphere().radius;
    return true;
  }
  void PrepareDraw(int32_t specularMode, int32_t lightMapMode, int32_t shaderDebugMode) override {
    object_->PrepareDraw(specularMode, lightMapMode, shaderDebugMode);
  }
  bool DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split, int32_t shadowMode) override {
    return object_->DrawShadowMap(engine, split, shadowMode);
  }

 private:
  void CollectMeshes(std::vector<CDrawInstance*>& out) override { out.push_back(object_); }

  int32_t blendMode_ = 0;
  bool debugNormals_ = false;
  bool drawMakeShadow_ = false;
};

class CModelViewObjectMaker final : public IViewObjectMaker {
 public:
  std::unique_ptr<CViewObject> Make(CInstance& instance, const ViewSettings& settings,
                                    const ViewObjectSources& sources, IGraphEngine*) override {
    if (instance.polyData == nullptr) return nullptr;
    if (instance.type == kInstanceStaticModel) {
      auto object = std::make_unique<CPolyViewObject>();
      if (object->Start(instance, sources)) return object;
    } else if (instance.type == kInstanceSkinnedModel) {
      auto object = std::make_unique<CMotionViewObject>();
      if (object->Start(instance, settings, sources)) return object;
    }
    return nullptr;
  }
};

}  // namespace

IViewObjectMaker& ModelViewObjectMaker() {
  static CModelViewObjectMaker maker;
  return maker;
}

}  // namespace harroengine
