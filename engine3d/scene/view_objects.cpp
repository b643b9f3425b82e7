/*
 * Turns scene instances into view objects that load their resources, follow the instance from
 * frame to frame and give out what is to be drawn. The maker picks a class by the instance's type
 * and starts it, on a worker or at once. After loading ends, Finish takes the result and makes the
 * device objects; only then may Build copy the instance's values into them and update them. Fits
 * compares an instance with what was noted at the start, so that a change to the loaded content
 * calls for a new view object while positions and colours do not.
 */
#include "engine3d/scene/view_objects.h"

#include <cstring>
#include <memory>
#include <string>

#include "common/interface.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/motion/mpr_tracks.h"
#include "engine3d/particles/particle_effect_view.h"
#include "engine3d/prefetch.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/billboard.h"
#include "engine3d/scene/effect_instance.h"
#include "engine3d/scene/instance.h"
#include "engine3d/scene/line_list.h"
#include "engine3d/scene/motion_object.h"
#include "engine3d/scene/object_buffers.h"
#include "engine3d/scene/poly_object.h"
#include "engine3d/scene/sphere_mesh.h"

namespace harroengine {

namespace {

// Entry n of the frame's debug modes is set (0 past the list's end).
bool DebugModeSet(const ViewFrame& frame, size_t n) {
  return frame.debugModes != nullptr && n < frame.debugModes->size() && (*frame.debugModes)[n] != 0;
}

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
    // The worker has to end before the object's fields go. Reset deals with a result still waiting
    // in the loader, while object_ is one already taken, so the two never name the same reference.
    loader_.Reset();
    common::SafeRelease(object_);
  }

  // An object loaded at once never started a worker, so the loader is not asked.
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
    // A threaded start only sets the worker going, and object_ stays null until Take. Without a
    // worker the object is loaded right here, and false means that no object is left behind.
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
      // The result is taken before the reset, because CObjectLoader releases a result still
      // waiting when it is reset. After an immediate load object_ is already set and must not be
      // replaced.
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
    modelBuffers_ = sources.modelBuffers;
    // Begin calls one of the two functions before it returns, so they can capture the instance by
    // reference. The poly loader's worker then works from a counted model and a copied name, not
    // from the instance.
    return Begin(
        sources,
        [&](CPolyObjectLoader& loader) { return loader.Start(instance.polyData, instance.name); },
        [&](CPolyObject& object, CSharedObjectRegistry& registry) {
          return object.Load(instance.polyData, true, registry);
        });
  }
  bool Fits(const CInstance& instance, const ViewSettings&) override {
    // Comparing addresses is enough while the loader or the object holds its reference on the
    // model, since no other model can then have that address. The settings play no part in loading
    // a poly object.
    return instance.polyData != nullptr && instance.polyData == data_;
  }
  bool Finish(IGraphEngine* engine) override {
    // Take goes first, so a load without a result never reaches the device step. The shared buffer
    // records are for the main thread only, so they are acquired here and not on the worker.
    return Take() && object_->BuildDeviceObjects(engine, modelBuffers_);
  }
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine*) override {
    // object_ is not tested: Build needs a Finish that returned true.
    CPolyObject& object = *object_;
    object.position = instance.position;
    // Most instances keep their angles from frame to frame.
    const float angles[3] = {instance.heading, instance.pitch, instance.bank};
    // The flag forces the first computation. Without it an instance with all angles zero would
    // match the zeroed keptAngles_ and get a matrix that was never computed.
    if (!rotationKept_ || std::memcmp(angles, keptAngles_, sizeof angles) != 0) {
      std::memcpy(keptAngles_, angles, sizeof angles);
      keptRotation_ = instance.GetRotationMatrix();
      rotationKept_ = true;
    }
    object.rotation = keptRotation_;
    object.scale = instance.scale;
    object.drawShadow = instance.drawShadow;
    object.drawMakeShadow = instance.drawMakeShadow;
    SetColor(object.diffuse, instance.diffuse);
    SetColor(object.ambient, instance.ambient);
    object.alpha = instance.alpha;
    // PrepareDraw writes the same alpha later; setting it here makes it current for code that
    // looks at the meshes between the two calls.
    for (auto& mesh : object.Meshes()) mesh->alpha = instance.alpha;
    // The values above are taken over even when there is no buffer to update, and that case is not
    // a failure.
    if (object.VertexBuffer() == nullptr) return true;
    return object.Update(frame.view, frame.projection, static_cast<float>(frame.elapsedMs));
  }
  void PrepareDraw(int32_t specularMode, int32_t lightMapMode, int32_t shaderDebugMode) override {
    object_->PrepareDraw(specularMode, lightMapMode, false, shaderDebugMode);
  }
  void Prefetch(int step) const override {
    // Step 0 asks for this view object and the poly object together; later steps concern only what
    // the poly object points to.
    if (step == 0) PrefetchBytes(this, sizeof *this);
    if (object_ != nullptr) object_->Prefetch(step);
  }
  // Static models cast as skinned ones do: the map of one split is fitted around
  // them too.
  bool GetShadowBound(ShadowBound& bound) override {
    // The sphere is placed with the world matrix of the last update, so it follows the instance
    // only after Build has run.
    return object_->drawMakeShadow && object_->CasterSphere(bound.centre, bound.radius);
  }
  bool DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split, int32_t) override {
    return object_->DrawShadowMap(engine, split);
  }

 private:
  void CollectMeshes(std::vector<CDrawInstance*>& out) override {
    CollectMeshDrawInstances(object_->Meshes(), out);
  }

  CModelBufferRegistry* modelBuffers_ = nullptr;
  bool rotationKept_ = false;
  float keptAngles_[3] = {};  // compared as bytes: the kept matrix is what these give
  common::Matrix4 keptRotation_{};
};

class CMotionViewObject final : public CLoadedObject<CMotionObject, MotionObjectLoader> {
 public:
  bool Start(CInstance& instance, const ViewSettings& settings, const ViewObjectSources& sources) {
    data_ = instance.polyData;
    // Both settings go into the load itself, so they are kept for Fits: a change of either cannot
    // be applied in Build and needs a new object.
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
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine* engine) override {
    CMotionObject& object = *object_;
    object.position = instance.position;
    object.angles = {instance.heading, instance.pitch, instance.bank};
    object.scale = instance.scale;
    object.drawShadow = instance.drawShadow;
    object.drawMakeShadow = instance.drawMakeShadow;
    // Kept for GetShadowBound, which has no instance to ask. It starts as false, so no bound is
    // offered before the first Build.
    drawMakeShadow_ = instance.drawMakeShadow;
    // This stays null for an instance without a motion, or with one that holds no motion data. The
    // calls below get the instance's own colours and alpha in either case.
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
    // The bind pose is fetched only while the list is empty, so it is normally fetched once. It
    // stands in below as long as the instance has no bone matrices of its own.
    if (object.bindMatrices.empty()) instance.GetBindPoseMatrices(object.bindMatrices);
    if (object.VertexBuffer() != nullptr) {
      const std::vector<common::Matrix4>& bones =
          instance.boneMatrices.empty() ? object.bindMatrices : instance.boneMatrices;
      if (!object.Update(bones, frame.view, frame.projection, static_cast<float>(frame.elapsedMs),
                         instance.shadowVolumeBoneRadius)) {
        return ReportEngineError("%s", messages::engine3d::kMotionObjectBuildFailed);
      }
    }
    return UpdateShadowSphere(DebugModeSet(frame, kShadowSphereDebugMode), frame.renderMode,
                              engine);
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
  void CollectMeshes(std::vector<CDrawInstance*>& out) override {
    out.push_back(object_);
    // The list gets a plain pointer, which is good only until the sphere is dropped, so drawables
    // collected before a Build that turns the debug mode off must not be used after it.
    if (shadowSphere_ != nullptr) out.push_back(shadowSphere_.get());
  }
  // The motion object's bounding sphere while debug mode 2 is on; device buffers
  // only from render mode 1 on.
  bool UpdateShadowSphere(bool on, int32_t renderMode, IGraphEngine* engine) {
    // Switching the mode off destroys the sphere together with its buffers. A render mode below 1
    // keeps the sphere but frees its buffers, which clears Built, so Create runs again once the
    // mode rises.
    if (!on) {
      shadowSphere_.reset();
      return true;
    }
    if (shadowSphere_ == nullptr) shadowSphere_ = std::make_unique<CMotionObjectShadowSphere>();
    if (renderMode < 1) {
      shadowSphere_->Free();
      return true;
    }
    CSphere& sphere = shadowSphere_->Sphere();
    if (!sphere.Built() && !shadowSphere_->Create(engine)) return false;
    // The bound is read after the object's update in Build, and placing also refills buffers the
    // device lost.
    return sphere.Place({object_->Sphere().centre, object_->Sphere().radius});
  }

  static constexpr size_t kShadowSphereDebugMode = 2;
  std::unique_ptr<CMotionObjectShadowSphere> shadowSphere_;
  int32_t blendMode_ = 0;
  bool debugNormals_ = false;
  bool drawMakeShadow_ = false;
};

// A billboard and its frame loader; remade when the render mode, the name or the
// frame count changes.
class CBillboardViewObject final : public CViewObject {
 public:
  ~CBillboardViewObject() override {
    loader_.Finish();
    if (billboard_ != nullptr) billboard_->Release();
  }

  bool Start(const CInstance& instance, const ViewSettings& settings,
             const ViewObjectSources& sources) {
    threaded_ = sources.threaded;
    // These three values are the inputs of the texture load and all that Fits compares. Position,
    // corners and fog are taken from the instance in Build and never call for a new object.
    renderMode_ = settings.renderMode;
    name_ = instance.name;
    frameCount_ = instance.billboardFrameCount;
    if (threaded_) {
      loader_.textureCache = sources.textureCache;
      return loader_.Start(renderMode_, name_, frameCount_);
    }
    billboard_ = new CBillboard();
    billboard_->SetTextureCache(sources.textureCache);
    if (billboard_->LoadTextures(renderMode_, name_, frameCount_)) return true;
    billboard_->Release();
    // Null keeps the destructor from releasing the billboard a second time.
    billboard_ = nullptr;
    return false;
  }
  bool Fits(const CInstance& instance, const ViewSettings& settings) override {
    return settings.renderMode == renderMode_ && instance.name == name_ &&
           instance.billboardFrameCount == frameCount_;
  }
  bool IsLoading() override { return threaded_ && loader_.IsRunning(); }
  bool Finish(IGraphEngine* engine) override {
    // Only a threaded start leaves its result with the loader; otherwise Start has already set
    // billboard_.
    if (threaded_) {
      billboard_ = loader_.TakeResult();
      loader_.Finish();
    }
    return billboard_ != nullptr && billboard_->CreateDeviceTextures(engine) &&
           billboard_->CreateVertexBuffer(engine);
  }
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine*) override {
    CBillboard& billboard = *billboard_;
    billboard.centre = instance.position;
    const std::vector<common::Vec3>& v = instance.vertexPositions;
    // With too few positions the billboard keeps the corners it had; positions after the fourth
    // are ignored.
    if (v.size() >= kBillboardCorners) billboard.SetCorners(v[0], v[1], v[2], v[3]);
    billboard.zBias = instance.zBias;
    billboard.softFogEdgeLength = instance.softFogEdgeLength;
    // The cast drops the fraction of the motion frame, so 2.9 is passed on as 2.
    return billboard.Place(static_cast<int32_t>(instance.motionTimer.frame), frame.view,
                           frame.cameraRight, frame.cameraUp);
  }
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) override {
    if (billboard_ != nullptr) out.push_back(billboard_);
  }

 private:
  CBillboard* billboard_ = nullptr;  // counted
  CBillboardLoader loader_;
  bool threaded_ = false;
  int32_t renderMode_ = 0;
  std::string name_;
  int32_t frameCount_ = 0;
};

// The line-list drawable, present while the instance has lines.
class CLineListViewObject final : public CViewObject {
 public:
  // Nothing is fixed at the start: Build reads lines, flags and tint from the instance it is
  // given, so one object suits them all and has nothing to load.
  bool Fits(const CInstance&, const ViewSettings&) override { return true; }
  bool IsLoading() override { return false; }
  bool Finish(IGraphEngine*) override { return true; }
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine* engine) override {
    if (instance.lines.empty()) {
      // Dropping the drawable makes CollectDrawInstances give out nothing until lines come back
      // and a new one is made.
      view_.reset();
      return true;
    }
    if (view_ == nullptr) view_ = std::make_unique<CLineListView>();
    const std::vector<int32_t>& params = instance.drawParams;
    // A parameter that is absent means on. An empty list gives depth test and depth write, {0}
    // gives writing without the test, and {1, 0} gives the test without writing.
    const bool depthTest = params.empty() || params[0] != 0;
    const bool depthWrite = params.size() < 2 || params[1] != 0;
    float tint[4];
    SetColor(tint, instance.diffuse);
    return view_->Build(engine, frame.view, instance.lines, tint, depthTest, depthWrite);
  }
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) override {
    if (view_ != nullptr) out.push_back(view_.get());
  }
  CLineListView* View() const { return view_.get(); }

 private:
  std::unique_ptr<CLineListView> view_;
};

// A polygon-object particle's model: a poly object of the scene, posed by the effect
// view, coloured and flagged as the instance that shows the effect.
class CParticlePolyModel final : public IParticleModel {
 public:
  // Takes over the caller's references on the model and the object, and gives them back in the
  // destructor. The instance is only referred to and must outlive this model.
  CParticlePolyModel(CPolyData* data, CPolyObject* object, const CInstance& instance)
      : data_(data), object_(object), instance_(instance) {}
  ~CParticlePolyModel() override {
    common::SafeRelease(object_);
    common::SafeRelease(data_);
  }
  CParticlePolyModel(const CParticlePolyModel&) = delete;
  CParticlePolyModel& operator=(const CParticlePolyModel&) = delete;

  bool Place(const ParticleModelPose& pose, const common::Matrix4& view,
             const common::Matrix4& projection) override {
    CPolyObject& object = *object_;
    object.position = pose.position;
    object.rotation = pose.rotation;
    object.scale = pose.scale;
    SetColor(object.diffuse, instance_.diffuse);
    SetColor(object.ambient, instance_.ambient);
    object.alpha = pose.alpha;
    // The alpha comes from the particle's pose and not from the instance, unlike the colours and
    // shadow flags, so particles can fade one by one.
    for (auto& mesh : object.Meshes()) mesh->alpha = pose.alpha;
    object.drawShadow = instance_.drawShadow;
    object.drawMakeShadow = instance_.drawMakeShadow;
    // No elapsed time is passed on, so placing a model adds nothing to its texture scrolling
    // however often it happens.
    if (!object.Update(view, projection, 0.0f)) return false;
    // PrepareDraw follows Update because it passes on the matrices computed there. The object
    // holds one pose at a time, so a Draw shows the latest Place.
    object.PrepareDraw(0, 0, false, 0);
    return true;
  }
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override {
    return object_->Draw(pass, context, engine);
  }

 private:
  CPolyData* data_;      // counted
  CPolyObject* object_;  // counted
  const CInstance& instance_;
};

// Makes the models of an effect's polygon-object particles from the scene's
// resources.
class CParticlePolyModelSource final : public IParticleModelSource {
 public:
  // The sources are copied because models are made after Start has returned. The instance is kept
  // by reference and has to live on.
  CParticlePolyModelSource(const CInstance& instance, const ViewObjectSources& sources)
      : instance_(instance), sources_(sources) {}

  std::unique_ptr<IParticleModel> MakeModel(const std::string& name,
                                            IGraphEngine* engine) override {
    if (sources_.resourceManager == nullptr || sources_.registry == nullptr) return nullptr;
    auto* data = static_cast<CPolyData*>(sources_.resourceManager->LoadPolyData(name));
    if (data == nullptr) return nullptr;
    // From here on two references are in hand, this one and the one on data. On success both move
    // into the particle model, and on failure both are released below. Load must come before the
    // device step, which works from the meshes and the vertex table.
    auto* object = new CPolyObject();
    if (!object->Load(data, true, *sources_.registry) ||
        !object->BuildDeviceObjects(engine, sources_.modelBuffers)) {
      object->Release();
      data->Release();
      return nullptr;
    }
    return std::make_unique<CParticlePolyModel>(data, object, instance_);
  }

 private:
  const CInstance& instance_;
  ViewObjectSources sources_;
};

// A particle-effect view and its loader; remade when the instance's effect, name
// or the effect's revision changes.
class CEffectViewObject final : public CViewObject {
 public:
  // Bound to one instance for life: source_ reads from it, so Fits refuses another instance even
  // when it shows the same effect.
  explicit CEffectViewObject(CInstance& instance) : instance_(&instance), source_(&instance) {}
  ~CEffectViewObject() override {
    // The loader is reset first, since a running worker may still read source_. The view goes
    // next, in the body, while models_, to which it has a plain pointer, still exists.
    loader_.Reset();
    if (view_ != nullptr) view_->Release();
  }

  bool Start(CInstance& instance, const ViewSettings& settings, const ViewObjectSources& sources,
             IGraphEngine* engine) {
    threaded_ = sources.threaded;
    textureCache_ = sources.textureCache;
    models_ = std::make_unique<CParticlePolyModelSource>(instance, sources);
    effect_ = instance.effect;
    name_ = instance.name;
    // The effect is not tested, because the maker calls Start only for an instance that has one.
    // Its revision is noted so that Fits can tell when the same effect object has changed.
    revision_ = effect_->revision;
    loader_.SetTextureCache(sources.textureCache);
    loader_.SetEngine(engine);
    const bool started =
        threaded_
            ? loader_.Start(effect_, settings.renderMode, settings.vertexBlendMode, &source_)
            : loader_.RunNow(&source_, effect_, settings.renderMode, settings.vertexBlendMode);
    if (!started) {
      loader_.Reset();
      return Fail(messages::engine3d::kFxViewStartFailed);
    }
    return true;
  }
  bool Fits(const CInstance& instance, const ViewSettings&) override {
    // The null test stands before the read of the revision, as an instance may have lost its
    // effect since the start.
    return &instance == instance_ && instance.effect != nullptr && instance.effect == effect_ &&
           instance.name == name_ && instance.effect->revision == revision_;
  }
  bool IsLoading() override { return threaded_ && loader_.Running(); }
  bool Finish(IGraphEngine* engine) override {
    // The result is taken from the loader in both modes, because RunNow leaves its view there too,
    // unlike the immediate loads of the other classes.
    view_ = loader_.TakeResult();
    loader_.Reset();
    if (view_ == nullptr) return Fail(messages::engine3d::kFxViewTakeFailed);
    view_->SetModelSource(models_.get());
    // The outcome is kept in a variable so that the purge below runs after a failure as well.
    const bool created = view_->CreateDeviceObjects(engine);
    if (textureCache_ != nullptr) textureCache_->Purge();
    if (!created) return Fail(messages::engine3d::kFxViewCreateFailed);
    return true;
  }
  // After a failure the effect shows nothing, and quietly.
  bool Build(CInstance& instance, const ViewFrame& frame, IGraphEngine* engine) override {
    // This test also guards view_, which is null when Finish got no result from the loader.
    if (failed_) return true;
    if (view_->Build(source_, instance.motionTimer.frame, frame.cameraUp, frame.cameraRight,
                     frame.view, frame.projection, engine)) {
      return true;
    }
    return Fail(messages::engine3d::kFxViewBuildFailed);
  }
  bool BuildCamera(CSQT& pose) override {
    // A view that has failed leaves the pose as the caller passed it and still answers true.
    if (failed_ || view_->BuildCamera(source_, pose)) return true;
    return Fail(messages::engine3d::kFxViewCameraFailed);
  }
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) override {
    if (view_ != nullptr && !failed_) out.push_back(view_);
  }

 private:
  // Reported once for the effect: the view maker tries no view of it again.
  bool Fail(const char* message) {
    // The flag silences this object's Build, BuildCamera and drawables. The mark on the effect
    // outlives this object and makes the maker return null for that effect afterwards.
    failed_ = true;
    effect_->MarkViewFailed();
    return ReportEngineError("%s", message);
  }

  const CInstance* instance_;  // the adapter's, only compared
  // Before the loader, which holds it while a worker runs.
  CInstanceEffectSource source_;
  // Before the view, whose models it makes.
  std::unique_ptr<CParticlePolyModelSource> models_;
  CParticleEffectView* view_ = nullptr;  // counted
  EffectViewLoader loader_;
  CTextureCache* textureCache_ = nullptr;
  bool threaded_ = false;
  CParticleEffect* effect_ = nullptr;  // the instance's, alive while this object fits it
  std::string name_;
  int32_t revision_ = 0;
  bool failed_ = false;
};

class CModelViewObjectMaker final : public IViewObjectMaker {
 public:
  std::unique_ptr<CViewObject> Make(CInstance& instance, const ViewSettings& settings,
                                    const ViewObjectSources& sources,
                                    IGraphEngine* engine) override {
    if (instance.type == kInstanceEffect) {
      // An effect marked as failed is turned away before a loader starts, so the same error is not
      // reported each time a view is asked for.
      if (instance.effect == nullptr || instance.effect->ViewFailed()) return nullptr;
      auto object = std::make_unique<CEffectViewObject>(instance);
      if (object->Start(instance, settings, sources, engine)) return object;
      // A failed start destroys the object here, and its destructor ends the loader's work. Null
      // thus covers a failed start as well as an instance with nothing to show.
      return nullptr;
    }
    if (instance.type == kInstanceBillboard) {
      auto object = std::make_unique<CBillboardViewObject>();
      if (object->Start(instance, settings, sources)) return object;
      return nullptr;
    }
    if (instance.type == kInstanceLineList) return std::make_unique<CLineListViewObject>();
    // The test stands after the three kinds above because they do without a model; the two kinds
    // below cannot load without one.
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
  // The maker is created on the first call and holds no data of its own, so callers can share this
  // one.
  static CModelViewObjectMaker maker;
  return maker;
}

}  // namespace harroengine
