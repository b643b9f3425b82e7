// The draw side of one particle effect shown by one scene instance: its particles,
// made once at load with every random draw and texture load, placed every frame at
// the instance's frame, their billboards sorted into runs of one texture and blend
// and copied into one vertex buffer that only grows, and the camera pose of camera
// emitters. Particles of an emitter share its textures and device textures. After
// the first frames a build allocates nothing. Polygon-object particles draw models the
// scene makes (its poly objects, a floor above) through a model source; without one
// they are placed but draw nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/threads.h"
#include "common/worker_pool.h"
#include "engine3d/draw_instance.h"
#include "engine3d/particles/particle_models.h"
#include "engine3d/particles/particle_simulation.h"
#include "engine3d/skeleton/pose.h"

class ITexture;
class IVertexBuffer;

namespace harroengine {

class CTextureCache;
class CTextureCacheEntry;

// Position, normal, ARGB diffuse word, u, v.
inline constexpr int32_t kBillboardVertexFloats = 9;
inline constexpr int32_t kBillboardFloats = 6 * kBillboardVertexFloats;

class CParticleEffectView final : public CDrawInstance {
 public:
  CParticleEffectView() = default;
  CParticleEffectView(const CParticleEffectView&) = delete;
  CParticleEffectView& operator=(const CParticleEffectView&) = delete;

  int32_t AddRef() { return count_.Increment(); }
  // The remaining count; deletes the view at 0.
  int32_t Release();

  // Where billboard textures are loaded from; borrowed, set before Load.
  void SetTextureCache(CTextureCache* cache) { textureCache_ = cache; }
  // Where polygon-object particles' models come from; borrowed, set before
  // CreateDeviceObjects.
  void SetModelSource(IParticleModelSource* source) { modelSource_ = source; }

  // Makes every particle (seeded with 0 per emitter) and loads the emitters'
  // textures; false, with what was made kept until Release, on a missing texture or
  // more than CParticleEffect::kParticleLimit particles (both reported).
  bool Load(const CParticleEffect* effect, IGraphEngine* engine);
  // The device textures of every emitter and, once, the models of polygon-object
  // particles; main thread.
  bool CreateDeviceObjects(IGraphEngine* engine);
  bool Matches(std::string_view effectName, int32_t revision) const;
  // Places every particle at `frame` and fills the vertex buffer.
  bool Build(const IEffectInstance& instance, float frame, const common::Vec3& up,
             const common::Vec3& right, const common::Matrix4& view,
             const common::Matrix4& projection, IGraphEngine* engine);
  // Camera emitters set the pose; the last active one wins.
  bool BuildCamera(const IEffectInstance& instance, CSQT& pose);
  void Clear();

  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  float GetDepth() override;

  size_t ParticleCount() const { return particles_.size(); }
  size_t BillboardCount() const { return drawn_; }
  size_t PlacedModelCount() const { return placedModels_.size(); }
  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }

 private:
  // One emitter's share: its loaded frames, and the order of their keys.
  struct EmitterTextures {
    std::vector<CTextureCacheEntry*> entries;  // counted
    std::vector<ITexture*> device;             // counted
    std::vector<int32_t> rank;                 // per frame: its key's place among the frames'
    int32_t ranks = 0;
    int32_t bucketBase = 0;  // the first place of this emitter's billboards' order
    int32_t blendType = 1;
    float framesPerTexture = 0.0f;
    std::string polygonName;  // polygon-object emitters' model; empty for none
  };
  struct Particle {
    int32_t emitter = 0;
    ParticleSpawn spawn;
    bool active = false;
    int32_t frameIndex = -1;
    float alpha = 0.0f;
    int32_t model = -1;  // in models_
  };
  // A billboard placed this frame, until it is written out in draw order.
  struct PlacedQuad {
    BillboardCorners corners;
    uint32_t diffuse = 0;
    int32_t number = 0;  // the particle's
    int32_t bucket = 0;  // its place in the draw order: emitter, then texture key
  };

  ~CParticleEffectView() override;
  void ReleaseTextures();
  bool LoadTextures(const CParticleEffect& effect, int32_t emitter, EmitterTextures& out);
  bool MakeModels(IGraphEngine* engine);
  bool PlaceModel(const Particle& particle, const ParticlePlacement& place,
                  const IEffectInstance& instance, const common::Matrix4& view,
                  const common::Matrix4& projection);
  bool SortAndUpload(IGraphEngine* engine);
  bool DrawBillboards(CDrawContext* context, IGraphEngine* engine);

  thread::CRefCounter count_;
  std::string effectName_;
  int32_t revision_ = -1;
  std::vector<Particle> particles_;
  std::vector<EmitterTextures> emitters_;
  std::vector<EmitterFrame> frames_;  // per emitter, this frame
  // This frame's billboards in particle order, then their particle numbers in draw order.
  std::vector<PlacedQuad> placed_;
  std::vector<int32_t> sorted_;
  std::vector<int32_t> bucketStart_;
  common::Vec3 normal_{0, 0, -1};  // the camera's, on every vertex
  size_t drawn_ = 0;
  float softFogEdgeLength_ = 0.0f;
  IVertexBuffer* vertexBuffer_ = nullptr;
  CTextureCache* textureCache_ = nullptr;
  IParticleModelSource* modelSource_ = nullptr;
  std::vector<std::unique_ptr<IParticleModel>> models_;
  bool modelsMade_ = false;
  std::vector<int32_t> placedModels_;  // this frame's, in particle order
};

// Builds a view for an instance, on a worker or at once. Start and Reset first wait
// for a running worker, so requests never overlap and nothing the worker uses is
// released under it; the owner polls Running() and takes the result once it ended.
class EffectViewLoader {
 public:
  EffectViewLoader() = default;
  ~EffectViewLoader() { Reset(); }
  EffectViewLoader(const EffectViewLoader&) = delete;
  EffectViewLoader& operator=(const EffectViewLoader&) = delete;

  // Borrowed; set before a request.
  void SetTextureCache(CTextureCache* cache) { textureCache_ = cache; }
  void SetEngine(IGraphEngine* engine) { engine_ = engine; }

  // Holds the effect and the instance until Reset; false when no worker starts.
  bool Start(CParticleEffect* effect, int32_t a, int32_t b, IEffectInstance* instance);
  // The same request built on the calling thread; the build's result.
  bool RunNow(IEffectInstance* instance, CParticleEffect* effect, int32_t a, int32_t b);
  bool Running() const { return !job_.Done(); }
  // A new reference of the built view (the slot keeps its own), or null.
  CParticleEffectView* TakeResult();
  // Waits for the worker, then drops the result, the instance and the effect.
  void Reset();

  int32_t RequestA() const { return requestA_; }
  int32_t RequestB() const { return requestB_; }

 private:
  static uint32_t Proc(void* argument);
  void Hold(CParticleEffect* effect, int32_t a, int32_t b, IEffectInstance* instance);
  bool Build();

  CParticleEffect* effect_ = nullptr;      // counted
  IEffectInstance* instance_ = nullptr;    // counted
  CParticleEffectView* result_ = nullptr;  // counted
  int32_t requestA_ = -1;
  int32_t requestB_ = -1;
  CTextureCache* textureCache_ = nullptr;
  IGraphEngine* engine_ = nullptr;
  // Last, so that it is joined before the fields its worker uses go.
  common::CPooledJob job_{"a 3D loader"};
};

}  // namespace harroengine
