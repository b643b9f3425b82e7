// The engine of one 3D view: its scene settings and instance slots, its resource
// manager and texture cache, and (while a render mode is on and the view is not
// suspended) its renderer. The model engine advances it once per frame; the
// plug-in builds and draws its view. Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/component_supplier.h"
#include "common/vecmath.h"
#include "engine3d/core/camera.h"
#include "libs/dunlo_model_engine.h"

class IGraphEngine;
class ITimer;

namespace harroengine {

class CInstance;
class CQueuedPhase;
class CResourceManagerSource;
class IInstanceResources;
class CLightParamList;
class CRenderer;
class CResourceManager;
class CTextureCache;

inline constexpr int32_t kBackgroundCGLayerCount = 16;
inline constexpr int32_t kSSAOParamCount = 9;

// The view a new scene has, whatever the window size.
inline constexpr int32_t kDefaultViewWidth = 800;
inline constexpr int32_t kDefaultViewHeight = 600;
inline constexpr float kDefaultNearClip = 10.0f;
inline constexpr float kDefaultFarClip = 70.0f;
inline constexpr float kDefaultFieldOfView = 45.0f;

struct BackgroundCGLayer {
  std::string name;
  int32_t cgNumber = -1;
  float blendRate = 1.0f;
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  float magnification = 1.0f;
  float quakeMagnification = 1.0f;
  bool show = true;
};

struct Color4 {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
};

// A view's settings as the script functions read and write them. Fields marked
// "stored" only come back from their getters.
class CScene {
 public:
  CScene();
  // Releases the instances and the light parameters.
  ~CScene();
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;

  // Instances released, total time 0, the engine's managers copied, the default
  // viewport and projection, the light parameters at their defaults.
  void Reset();
  void ReleaseInstances();

  int32_t totalTime = 0;  // ms
  // Null slots are free; the scene holds one reference of every instance.
  std::vector<CInstance*> instances;
  bool threadLoading = true;  // given to instances made later
  CResourceManager* instanceResourceManager = nullptr;
  CTextureCache* instanceTextureCache = nullptr;
  IInstanceResources* instanceResources = nullptr;  // what new instances load through

  CCamera camera;

  bool dofEnabled = false;
  float dofL = 0.0f;
  float dofF = 0.0f;
  float dofSmallF = 0.0f;

  int32_t shadowMode = 0;  // 0 off, 1 to 3
  int32_t shadowMapType = 0;
  common::Vec3 shadowLightLookPosition{0.0f, 0.0f, 0.0f};  // stored
  common::Vec3 shadowLightDirection{0.0f, -1.0f, 0.0f};
  std::array<float, 6> shadowBox{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};  // stored
  float shadowSlopeBias = 0.0f;                                        // stored
  float shadowFilterMagnitude = 0.007f;
  int32_t shadowMapResolutionLevel = 2;
  std::vector<float> shadowBiases{0.0f, 0.0f, 0.0f, 0.0f};  // one per split
  std::vector<float> shadowTargetDistances{0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<float> shadowSplitDepths{0.0f, 0.965f, 0.975f, 1.0f};

  int32_t fogType = 0;
  float fogNear = 1.0f;                     // stored
  float fogFar = 10.0f;                     // stored
  Color4 fogColor{1.0f, 1.0f, 1.0f, 1.0f};  // stored
  bool textureFog = false;                  // stored

  CProjection projection;
  float brightness = 0.0f;  // stored
  CViewportRect viewport;

  int32_t renderMode = 0;
  std::map<int32_t, int32_t> drawOptions{{0, 1}, {1, 1}, {2, 0}};
  int32_t bumpMode = 0;
  int32_t hdrMode = 0;    // stored
  int32_t bloomMode = 0;  // stored
  int32_t glareMode = 0;  // stored
  int32_t vertexBlendMode = 0;
  int32_t fogMode = 0;
  int32_t specularMode = 0;
  int32_t lightMapMode = 0;
  int32_t softFogEdgeMode = 0;
  int32_t ssaoMode = 0;
  int32_t shaderPrecisionMode = 0;
  int32_t shaderDebugMode = 0;
  std::vector<int32_t> debugModes{0, 0, 0, 0};
  int32_t textureResolutionLevel = 0;
  int32_t textureFilterMode = 1;
  bool powerOfTwoTextures = false;  // stored
  Color4 globalAmbient;             // stored
  CLightParamList* lightParams;     // counted
  std::vector<float> ssaoParams = std::vector<float>(kSSAOParamCount, 0.0f);
  std::array<float, 3> postEffectFilterYCbCr{1.0f, 1.0f, 1.0f};  // stored
  std::vector<BackgroundCGLayer> backgroundCGLayers =
      std::vector<BackgroundCGLayer>(kBackgroundCGLayerCount);
  std::vector<float> glareBrightnessParams{0.0f, 0.0f, 0.0f, 0.0f};  // stored
  int32_t debugInfoMode = 0;

  // The engine's own pair, set by its Init; Reset copies them to the instance pair.
  CResourceManager* resourceManager = nullptr;
  CTextureCache* textureCache = nullptr;
  IInstanceResources* resources = nullptr;
};

// Where an engine gets the graphics engine again after a device reset took it.
class IGraphEngineSource {
 public:
  // A new reference, or null.
  virtual IGraphEngine* AcquireGraphEngine() = 0;

 protected:
  ~IGraphEngineSource() = default;
};

class CGossaEngine final : public dunlo::IDunloModel {
 public:
  CGossaEngine();
  // Release.
  ~CGossaEngine();
  CGossaEngine(const CGossaEngine&) = delete;
  CGossaEngine& operator=(const CGossaEngine&) = delete;

  // Binds the engine (again) to the graphics engine (a reference is taken) and to
  // the supplier's services; false without a message of its own when a service is
  // missing, the game folder cannot be opened or the model engine refuses.
  bool Init(IGraphEngine* graphEngine, IComponentSupplier* supplier);
  // Idempotent: leaves the model engine, drops the renderer, the graphics engine,
  // the instances, the texture cache and the resource manager.
  void Release();

  bool Update() override { return BuildModel(); }
  // Advances every instance by the frame's milliseconds (1 on a first frame and on
  // an unchanged timer). A failure shows the phase's errors in one box; the same
  // failure again, frame after frame, shows none until the phase has succeeded.
  bool BuildModel();
  // False when the view's own steps fail (told in a box ending with the build's
  // failure) and when it is built without an effect it could not make (told in a box
  // that says which effect is off and why, once while it stays off).
  bool BuildView();
  // Whether the last BuildView answered false for an effect alone: the view is drawn.
  bool ViewDrawnWithoutEffect() const { return renderer_ != nullptr && viewBuilt_ && !buildWhole_; }
  // Draws every frame, also after a failure, so a failure that passes ends: what the
  // build made (the view without an effect it could not make, or nothing of a view
  // whose own steps failed). An effect that fails as it draws is left out of the frame
  // and told as BuildView tells one. A failure of the draw itself is told in a box when
  // it begins; the frames after it answer true and go on without the view. A frame
  // whose view was not drawn is counted, and once one is drawn again (or the engine is
  // released) one log line says how many were not.
  bool DrawView();
  // The view's histogram (CRenderer::RenderHistogram) of the build the player sees,
  // told as the frame's build and draw are: nothing they told already is said again.
  // False without a renderer, and when the view is not drawn.
  bool RenderHistogram(std::vector<int32_t>& counts);

  // > 0 makes the renderer when there is none (its failure is not reported here);
  // <= 0 drops it. Always true.
  bool SetDrawMode(int32_t mode);
  void SetThreadLoadingMode(bool threaded);
  bool Suspend();
  bool Resume();

  // Before a device reset: the renderer's device objects and both graphics engine
  // references go. A renderer made later asks the source for the engine anew.
  void ReleaseResources();
  // Borrowed; the plug-in frame outlives its engines.
  void SetGraphEngineSource(IGraphEngineSource* source) { graphEngineSource_ = source; }
  // The number its boxes name the view by (its plug-in's); -1, the default: none.
  void SetViewNumber(int32_t number) { viewNumber_ = number; }
  int32_t ViewNumber() const { return viewNumber_; }

  CScene& Scene() { return scene_; }
  const CScene& Scene() const { return scene_; }
  // Null while the render mode is off or the view is suspended.
  CRenderer* Renderer() const { return renderer_.get(); }
  CResourceManager* ResourceManager() const { return resourceManager_.get(); }
  CTextureCache* TextureCache() const { return textureCache_.get(); }
  IGraphEngine* GraphEngine() const { return graphEngine_; }
  bool ThreadLoadingMode() const { return threadLoading_; }
  bool IsSuspended() const { return suspended_; }
  // False while the view's draw fails: from the frame it failed until one draws.
  bool IsDrawingEnabled() const { return drawingEnabled_; }
  int32_t ElapsedMs() const { return elapsed_; }

 private:
  bool CreateRenderer();
  // Any instance or instance view still waiting for a loader thread.
  bool LoadsRunning() const;
  // The graphics engine again from the source, when a device reset took it.
  bool RecoverGraphEngine();
  // Logs how many frames failed to draw, when some did since the last drawn one.
  void EndFailedDraws();
  // Tells the build just made (buildWhole_ its answer) as BuildView does; its answer.
  bool TellBuild(CQueuedPhase& phase);

  CScene scene_;
  IGraphEngine* graphEngine_ = nullptr;  // counted
  std::unique_ptr<CRenderer> renderer_;
  bool drawingEnabled_ = true;
  bool viewBuilt_ = true;    // the last build built the view's own steps: it is drawn
  bool buildWhole_ = true;   // and every effect with them
  int32_t failedDraws_ = 0;  // frames whose view was not drawn, since the last drawn one
  std::unique_ptr<CResourceManager> resourceManager_;
  std::unique_ptr<CTextureCache> textureCache_;
  std::unique_ptr<CResourceManagerSource> instanceSource_;
  dunlo::IDunloModelEngine* modelEngine_ = nullptr;  // registered with while set
  ITimer* timer_ = nullptr;                          // borrowed from the main system
  uint32_t lastTime_ = 0;                            // 0: no frame yet
  int32_t elapsed_ = 0;
  bool threadLoading_ = true;
  bool suspended_ = false;
  // What the failures of a phase that keeps failing said, until it succeeds.
  std::set<std::string> modelBuildFailureTold_;
  std::set<std::string> viewBuildFailureTold_;
  // What the effects the view went without said, until a build (a draw) is whole again.
  std::set<std::string> buildDropsTold_;
  std::set<std::string> drawDropsTold_;
  IGraphEngineSource* graphEngineSource_ = nullptr;
  int32_t viewNumber_ = -1;
};

}  // namespace harroengine
