// The renderer of one 3D view: Build brings its instance views and off-screen
// targets in step with the scene; Draw renders them in the fixed pass order
// (Z map 4, shadow projection 5, main passes 0, 1, 2, then 6 and 7 back to front)
// into whatever target the host has bound, at the sprite's place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/messages.h"
#include "engine3d/core/background_layers.h"
#include "engine3d/core/depth_of_field.h"
#include "engine3d/core/screen_fog.h"
#include "engine3d/core/shadow_frame.h"
#include "engine3d/core/shadow_map.h"
#include "engine3d/core/ssao.h"
#include "engine3d/draw_records.h"
#include "engine3d/resource/shared_objects.h"
#include "engine3d/scene/instance_view.h"

class IDepthSurface;
class IGraphEngine;
class IViewport;

namespace harroengine {

class CDrawInstance;
class CResourceManager;
class CScene;
class CShaderManager;
class CTextureCache;

// The scene render mode as the device can draw it: 3 needs shader model 3, 2
// needs shader model 2; one above 3 is taken as 3; 1 and below stay.
int32_t EffectiveRenderMode(int32_t sceneMode, bool shaderModel2, bool shaderModel3);

class CRenderer {
 public:
  // The maker of the views' draw objects is borrowed; null: views hold none.
  explicit CRenderer(IViewObjectMaker* maker = nullptr);
  ~CRenderer();
  CRenderer(const CRenderer&) = delete;
  CRenderer& operator=(const CRenderer&) = delete;

  void SetThreadLoadingMode(bool threaded);
  bool ThreadLoadingMode() const { return viewList_.ThreadLoading(); }
  void SetResourceManager(CResourceManager* manager);
  void SetTextureCache(CTextureCache* cache);

  // Takes a reference to the graphics engine and borrows the scene; repeatable.
  bool Init(IGraphEngine* engine, CScene* scene);
  // False when any step fails. An effect that cannot be made (shadows, depth of field,
  // SSAO, the Z map they read, the background layers) costs only itself: it is left
  // out, said once, and the rest is built; the view's own steps failing leave a view
  // that Draw does not draw.
  bool Build(int32_t elapsedMs);
  // False when the view is not drawn (the main pass failing draws no more of it). An
  // effect that fails as it draws is left out of that frame, which draws as without it
  // (FrameWhole false).
  bool Draw();
  // Whether the last Build made the view's own steps, so Draw draws it (an effect it
  // could not make aside).
  bool ViewBuilt() const { return coreBuilt_; }
  // Whether the last Draw kept every effect it was built with.
  bool FrameWhole() const { return frameWhole_; }
  // Whether the last Draw failed: the view was not drawn.
  bool LastDrawFailed() const { return drawFailed_; }
  // Every device object and the graphics engine go; Build and Draw then do
  // nothing until Init runs again.
  void ReleaseDeviceObjects();

  // Three counts per pixel (blue, green, red) into `counts` (256 entries) of the
  // frame the last build gives, drawn into a target of the viewport's size, the view at
  // its corner: the picture the player sees, an effect the build went without left
  // out. Without a build to draw (HasBuildToDraw) one is made first. False when the
  // view's own steps did not build or its draw fails.
  bool RenderHistogram(std::vector<int32_t>& counts);
  // Whether a build of the view's own steps, for its present viewport, waits to be
  // drawn again.
  bool HasBuildToDraw() const;
  // A build for a draw at a target's corner, in no time (nothing moves on): Build's
  // answer.
  bool BuildAtTargetCorner();

  IGraphEngine* GraphEngine() const { return engine_; }
  // Frames built and drawn on a device, whatever the outcome.
  int32_t BuiltFrames() const { return builtFrames_; }
  int32_t DrawnFrames() const { return drawnFrames_; }
  int32_t EffectiveMode() const { return effectiveMode_; }
  CDrawContext& DrawContext() { return context_; }
  CInstanceViewList& ViewList() { return viewList_; }
  const CRenderTarget& ZMapTarget() const { return zMapTarget_; }
  // How far the Z map reaches past the view on every side (for the occlusion's
  // samples), in pixels.
  int32_t ZMapBand() const { return zMapBand_; }
  const CRenderTarget& DofTarget() const { return dofTarget_; }
  bool HasDofFrame() const { return dofFrameCreated_; }
  const CDOFFrame& DofFrame() const { return dofFrame_; }
  const CSSAOFrame* Ssao() const { return ssao_.get(); }
  const CBackgroundCG& Background() const { return background_; }
  bool ShadowsActive() const { return shadowsActive_; }
  const CShadowMapSet& ShadowMaps() const { return shadowMaps_; }
  const CShadowFrame& ShadowFrame() const { return shadowFrame_; }
  bool IsThreadLoading() const { return viewList_.IsLoading(); }
  // Whether its instance views are those of the scene's instances.
  bool ViewListMatches() const;

  using FrameDrawable = harroengine::FrameDrawable;
  using FrameDrawables = harroengine::FrameDrawables;

 private:
  // The effects one frame draws with: those built, less any its draw dropped.
  struct FrameEffects {
    bool shadows = false;
    bool zMap = false;
    bool ssao = false;
    bool dof = false;
  };
  // The settings an effect's buffers were refused at. The device refuses the same
  // request again (a size it cannot make, memory it does not have), so the effect is
  // not asked for anew, and dropped without a word, until they change.
  struct Refusal {
    using Key = std::array<int32_t, 6>;
    bool set = false;
    Key key{};
    bool Holds(const Key& k) const { return set && key == k; }
  };
  enum class Effect { kShadows, kDepthOfField, kSsao, kBackground };

  bool Usable() const;
  // Draw, but for what it notes of the outcome.
  bool DrawFrame();
  // The scene's viewport where this draw puts it: at the host target's corner while
  // a histogram draws.
  CViewportRect PlacedView() const;
  // Whether any pixel of the view lands on the bound target.
  bool ViewShows() const;
  ViewSettings CurrentViewSettings() const;
  DrawModes CurrentDrawModes() const;
  bool ShadowsWanted() const;
  bool BuildShadows();
  bool MakeShadows();
  void ReleaseShadows();
  int32_t SupportedAntiAliasMode();
  uint64_t ShaderFailures() const;
  // Reports as ReportEngineError does; within a Draw, once the view has drawn. False.
  bool Note(const char* format, ...) ZORNA_PRINTF(2, 3);
  // Says that the view goes without `effect`; with `refusal`, when no shader failed
  // since `shaderFailures`, the device refused its buffers at `key`. False.
  bool DropEffect(Effect effect, Refusal* refusal = nullptr, const Refusal::Key& key = {},
                  uint64_t shaderFailures = 0);
  // After an effect failed as it drew: the frame goes on without it, and what it left
  // bound (its shaders, textures, states) goes, so what follows draws as without it.
  void DropFromFrame(Effect effect);
  // The background layers where this draw puts the view: every draw places them from
  // the build's own offsets, whatever an earlier draw of the build did. A failure
  // drops them from the frame.
  void PlaceBackground(const CViewportRect& place);
  void RefreshDrawContext();
  bool DrawPasses(FrameDrawables& list);
  bool DrawShadowMaps();
  bool DrawShadowProjection(FrameDrawables& list);
  bool DrawMainPass(FrameDrawables& list);
  // Passes 0, 1, 2, 6 and 7 with the shadow and occlusion composites laid at (x, y)
  // of the bound target.
  bool DrawScene(FrameDrawables& list, float x, float y);
  // Screen passes: depth of field, SSAO, the Z map they read, the background layers.
  bool BuildScreenPasses();
  bool MakeDepthOfField(int32_t antiAlias);
  void ReleaseDepthOfField();
  bool MakeSsao(int32_t margin);
  bool MakeZMap(int32_t width, int32_t height);
  void ReleaseScreenPasses();
  bool DofWanted() const;
  bool SsaoWanted() const;
  // Whether this frame's main pass goes through depth of field.
  bool DepthOfFieldDrawn() const;
  // Where the background layers lie on the target they are drawn into.
  CViewportRect BackgroundPlace(bool intoDofTarget) const;
  // The main pass into the DOF target over the host's pixels under the view, the
  // game's depth-of-field shader, and the view composed at its place.
  enum class DofOutcome { kDrawn, kEffectFailed, kSceneFailed };
  DofOutcome DrawWithDepthOfField(FrameDrawables& list);
  bool DrawZMap(FrameDrawables& list);
  bool DrawSsao();
  // Whether fog is laid over the occlusion's composite this frame.
  bool FogOverOcclusion() const;
  // The depth the main pass has written so far under the view at (x, y) of the bound
  // target, copied into the engine's own depth; false when it cannot be had.
  bool TakeSceneDepth(int32_t x, int32_t y, SceneDepthPlace& place);
  // Draws the last build into `target`, made at the view's size, the view at its
  // corner (a build made first when there is none to draw).
  bool DrawAtTargetCorner(CRenderTarget& target);

  CScene* scene_ = nullptr;
  IGraphEngine* engine_ = nullptr;  // counted
  bool coreBuilt_ = false;
  CViewportRect builtView_;  // the viewport the last build was made for
  FrameEffects frame_;
  bool frameWhole_ = true;  // no effect dropped from this frame
  bool drawFailed_ = false;
  Refusal shadowRefusal_;
  Refusal zMapRefusal_;
  Refusal dofRefusal_;
  Refusal ssaoRefusal_;
  CDrawContext context_;
  int32_t effectiveMode_ = 1;
  bool float32Targets_ = false;
  bool float16Targets_ = false;
  bool shaderModel2_ = false;
  bool shaderModel3_ = false;
  CInstanceViewList viewList_;
  CResourceManager* resourceManager_ = nullptr;
  CTextureCache* textureCache_ = nullptr;
  bool shadowsActive_ = false;
  int32_t shadowMode_ = -1;
  CShadowMapSet shadowMaps_;
  CShadowFrame shadowFrame_;
  CScreenFog screenFog_;
  // The main pass's depth, copied for the fog over the occlusion; kept between frames.
  IDepthSurface* sceneDepth_ = nullptr;  // counted
  Refusal sceneDepthRefusal_;
  std::vector<ShadowBound> shadowBounds_;
  common::Vec3 eye_{0.0f, 0.0f, 0.0f};
  common::Vec3 forward_{0.0f, 0.0f, 1.0f};
  common::Matrix4 view_ = common::MatrixIdentity();
  common::Matrix4 projection_ = common::MatrixIdentity();
  IViewport* viewport_ = nullptr;  // counted
  CRenderTarget dofTarget_;
  CRenderTarget zMapTarget_;
  int32_t zMapBand_ = 0;
  // Screen passes.
  CDOFFrame dofFrame_;
  bool dofFrameCreated_ = false;
  std::unique_ptr<CSSAOFrame> ssao_;
  CBackgroundCG background_;
  std::unique_ptr<CShaderManager> shaderManager_;
  CSharedObjectRegistry registry_;
  // The last unsupported antialiasing mode reported; a mode is reported once.
  int32_t reportedAntiAliasMode_ = 0;
  bool atTargetCorner_ = false;
  bool drawing_ = false;
  std::vector<std::string> frameNotes_;  // what a Draw said of its effects so far
  int32_t builtFrames_ = 0;
  int32_t drawnFrames_ = 0;
  // The frame's drawables, kept between frames for their storage; gathered by Build
  // under `preparedModes_` while `prepared_`, else by Draw.
  FrameDrawables drawables_;
  bool prepared_ = false;
  DrawModes preparedModes_;
};

}  // namespace harroengine
