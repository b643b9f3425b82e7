/*
 * Turns a particle effect into drawable state and draws it. EffectViewLoader holds an effect and
 * an instance and runs Load, on a worker or on the calling thread, which makes the particles and
 * fetches their textures. CreateDeviceObjects must follow before anything textured can appear,
 * since it turns the cached images into device textures and makes the models. Build then places
 * the particles for one frame, sorts the billboards and fills the vertex buffer, and Draw replays
 * that result for a pass. The stages share particles_ and emitters_: a particle names its emitter
 * by index, so both are filled and cleared together.
 */
#include "engine3d/particles/particle_effect_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/interface.h"
#include "common/path.h"
#include "engine3d/draw_records.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/vector_helpers.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

namespace msg = messages::engine3d;

// Must match what SortAndUpload writes: 3 floats of position, 3 of normal, 1 word of diffuse and 2
// of texture coordinates, 9 in all, which is kBillboardVertexFloats.
constexpr int32_t kBillboardElements[] = {graphengine::kElementPosition,
                                          graphengine::kElementNormal, graphengine::kElementDiffuse,
                                          graphengine::kElementTexCoord0};
constexpr int32_t kBillboardColorOp = 5;
constexpr int32_t kBillboardAlphaOp = 6;
constexpr int32_t kCullNone = 0;
constexpr int32_t kCullCounterClockwise = 2;
constexpr int32_t kBillboardBlendOff = 0;
constexpr int32_t kBillboardBlendAlpha = 1;
constexpr int32_t kBillboardBlendAdd = 3;
constexpr int32_t kBillboardPass = 6;
constexpr int32_t kShadowPass = 2;

// Triangles 0-1-2 and 1-3-2 of the quad, and each corner's (u, v).
constexpr int kCornerOrder[6] = {0, 1, 2, 1, 3, 2};
constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Alpha is scaled, truncated and clamped before the cast, because converting a float outside the
// integer's range is undefined; a NaN fails both comparisons and gives 0. An alpha of 0.5 becomes
// 127: with texture alpha the word is 0x7FFFFFFF, fading through alpha alone, and without it
// 0x7F7F7F7F, so the colour darkens as well.
uint32_t Diffuse(float alpha, bool textureAlpha) {
  const float scaled = std::trunc(alpha * 255.0f);
  const uint32_t e = scaled >= 255.0f ? 255u : (scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u);
  return textureAlpha ? (e << 24) | 0xFFFFFFu : e * 0x01010101u;
}

}  // namespace

// Private, so a view ends through Release and not by a delete elsewhere.
CParticleEffectView::~CParticleEffectView() {
  Clear();
  common::SafeRelease(vertexBuffer_);
}

// The count is kept in a local because the object, and its counter with it, is gone once deleted.
int32_t CParticleEffectView::Release() {
  const int32_t left = count_.Decrement();
  if (left <= 0) delete this;
  return left;
}

void CParticleEffectView::ReleaseTextures() {
  for (EmitterTextures& e : emitters_) {
    for (CTextureCacheEntry* entry : e.entries) entry->Release();
    for (ITexture* texture : e.device) texture->Release();
  }
  emitters_.clear();
}

// Returns the view to its unloaded state. The empty name and revision -1 keep Matches from
// accepting it for a parsed effect, and resetting modelsMade_ lets the next CreateDeviceObjects
// make models again for the new particles.
void CParticleEffectView::Clear() {
  effectName_.clear();
  revision_ = -1;
  particles_.clear();
  ReleaseTextures();
  placed_.clear();
  sorted_.clear();
  drawn_ = 0;
  common::SafeRelease(vertexBuffer_);
  placedModels_.clear();
  models_.clear();
  modelsMade_ = false;
}

// Fills one emitter's share directly in emitters_, so entries fetched before a failure are still
// owned there and ReleaseTextures drops them. Emitters that are no billboards, or have no
// particles, return early with no entries and zero ranks, and so take up no buckets.
bool CParticleEffectView::LoadTextures(const CParticleEffect& effect, int32_t index,
                                       EmitterTextures& out) {
  const CEmitter& emitter = effect.emitters[index];
  out.blendType = emitter.blendType;
  out.framesPerTexture = emitter.textureAnimeFrames;
  if (emitter.kind == kEmitterPolygon) out.polygonName = emitter.polygonName;
  if (emitter.kind != kEmitterBillboard || emitter.count <= 0) return true;
  const std::string folder = common::AddTrailingBackslash(effect.name);
  for (int32_t slot = 0; slot < kEmitterTextureSlots; ++slot) {
    const std::string name = emitter.GetTextureName(slot);
    // Unnamed slots are skipped and leave no gap: names in slots 0, 1 and 3 give entries 0, 1 and
    // 2. A particle's frameIndex therefore counts loaded entries, not slots.
    if (name.empty()) continue;
    CTextureCacheEntry* entry = nullptr;
    // The first extension that loads wins, so a .bmp hides a .tga of the same name. Without a
    // texture cache the entry stays null and the first named slot fails the load.
    for (const char* extension : {".bmp", ".tga", ".png"}) {
      if (textureCache_ != nullptr)
        entry = textureCache_->GetTexture(folder + name + extension, true);
      if (entry != nullptr) break;
    }
    if (entry == nullptr) {
      ReportEngineError(msg::kFxBillboardTextureFailed, common::ShownPath(effect.name).c_str(),
                        common::ShownPath(name).c_str());
      return false;
    }
    out.entries.push_back(entry);
  }
  // Draw order within an emitter follows the frames' keys; equal keys share a place.
  std::vector<uint32_t> keys;
  // Keys 9, 4, 9 give the distinct list 4, 9, hence rank 1, 0, 1 and ranks 2. The ranks are dense
  // so that they can index counting-sort buckets.
  for (CTextureCacheEntry* entry : out.entries) keys.push_back(entry->NameHash());
  std::vector<uint32_t> distinct = keys;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (uint32_t key : keys)
    out.rank.push_back(static_cast<int32_t>(
        std::lower_bound(distinct.begin(), distinct.end(), key) - distinct.begin()));
  out.ranks = static_cast<int32_t>(distinct.size());
  return true;
}

// Runs on the loader's worker when started there, so it makes no device objects and leaves the
// engine argument unused. A negative particle count means the effect is refused before anything is
// made.
bool CParticleEffectView::Load(const CParticleEffect* effect, IGraphEngine*) {
  Clear();
  if (effect == nullptr) return false;
  const int64_t total = CountParticles(*effect);
  if (total < 0) return false;
  particles_.reserve(static_cast<size_t>(total));
  const auto emitterCount = static_cast<int32_t>(effect->emitters.size());
  emitters_.resize(effect->emitters.size());
  for (int32_t index = 0; index < emitterCount; ++index) {
    const CEmitter& emitter = effect->emitters[index];
    // A stop request is noticed between emitters, not in the middle of one. Kinds beyond the known
    // ones fail the whole effect.
    if (LoadStopped() || emitter.kind > kEmitterCameraShake) return false;
    if (!LoadTextures(*effect, index, emitters_[index])) return false;
    libs::MathRandomState random;
    // Reseeding for each emitter makes its random draws the same on every load and independent of
    // the emitters before it. The state runs on through the emitter's particles, so their order of
    // creation decides their values.
    libs::SeedRandom521(0, random);
    for (int32_t c = 0; c < emitter.count; ++c) {
      Particle particle;
      particle.emitter = index;
      particle.spawn = SpawnParticle(emitter, c, emitter.count, random);
      particles_.push_back(particle);
    }
  }
  // Everything a frame needs, once: no build allocates after this.
  frames_.resize(effect->emitters.size());
  placed_.reserve(particles_.size());
  placedModels_.reserve(particles_.size());
  // Sized rather than reserved, because SortAndUpload writes it by index and out of order.
  sorted_.resize(particles_.size());
  int32_t buckets = 0;
  for (EmitterTextures& e : emitters_) {
    // Each emitter gets a consecutive range of buckets: ranks of 2, 0 and 3 give bases 0, 2 and 2,
    // and 5 buckets. The extra element of bucketStart_ leaves room for the shifted counts of the
    // sort.
    e.bucketBase = buckets;
    buckets += e.ranks;
  }
  bucketStart_.resize(static_cast<size_t>(buckets) + 1);
  // Set last, so a load that failed halfway never answers to Matches.
  effectName_ = effect->name;
  revision_ = effect->revision;
  return true;
}

// Can be called again: emitters whose device textures are complete are passed over, and one left
// partly done by a failure is released and started afresh, which keeps device indices equal to
// entry indices.
bool CParticleEffectView::CreateDeviceObjects(IGraphEngine* engine) {
  for (EmitterTextures& e : emitters_) {
    if (e.device.size() == e.entries.size()) continue;
    for (ITexture* texture : e.device) texture->Release();
    e.device.clear();
    for (CTextureCacheEntry* entry : e.entries) {
      ISurface* image = entry->GetDrawSurface();
      if (image == nullptr) return false;
      ITexture* texture = engine->CreateTexture();
      if (texture == nullptr || !texture->CreateFromSurface(image, true)) {
        common::SafeRelease(texture);
        return ReportEngineError(msg::kFxDeviceTextureFailed, image->GetWidth(),
                                 image->GetHeight());
      }
      e.device.push_back(texture);
    }
  }
  return MakeModels(engine);
}

// Every particle gets its own model, since Place hands it a pose that a later Draw uses without
// being given it again. Without a source this succeeds but leaves modelsMade_ false, so a source
// set later still takes effect.
bool CParticleEffectView::MakeModels(IGraphEngine* engine) {
  if (modelsMade_ || modelSource_ == nullptr) return true;
  const std::string folder = common::AddTrailingBackslash(effectName_);
  for (Particle& particle : particles_) {
    const std::string& name = emitters_[particle.emitter].polygonName;
    if (name.empty()) continue;
    std::unique_ptr<IParticleModel> model = modelSource_->MakeModel(folder + name, engine);
    if (model == nullptr) return false;
    particle.model = static_cast<int32_t>(models_.size());
    models_.push_back(std::move(model));
  }
  modelsMade_ = true;
  return true;
}

bool CParticleEffectView::PlaceModel(const Particle& particle, const ParticlePlacement& place,
                                     const IEffectInstance& instance, const common::Matrix4& view,
                                     const common::Matrix4& projection) {
  // About Y first, then X, then Z: the instance's angles plus the particle's spin.
  const common::Vec3 angles = instance.Angles();
  ParticleModelPose pose;
  pose.position = place.world;
  // The instance's angles are stored in the order of application: x turns about Y and y about X,
  // while the spin's members are named by their axis. That is why angles.x is paired with spin.y.
  // The product is written back into one of its own factors, so MatrixMultiply has to allow that.
  MatrixMultiply(BuildRotationYMatrix(angles.x + place.spin.y),
                 BuildRotationXMatrix(angles.y + place.spin.x), pose.rotation);
  MatrixMultiply(pose.rotation, BuildRotationZMatrix(angles.z + place.spin.z), pose.rotation);
  const common::Vec3 scale = instance.Scale();
  pose.scale = {scale.x * place.size, scale.y * place.size, scale.z * place.size};
  pose.alpha = place.alpha;
  if (!models_[particle.model]->Place(pose, view, projection)) return false;
  // Recorded only once the pose was accepted, as this list is what Draw goes through.
  placedModels_.push_back(particle.model);
  return true;
}

bool CParticleEffectView::Matches(std::string_view effectName, int32_t revision) const {
  return effectName == effectName_ && revision == revision_;
}

// drawn_ is zeroed first and set again only after a complete upload, so a build that fails at any
// step leaves no billboards to draw.
bool CParticleEffectView::Build(const IEffectInstance& instance, float frame,
                                const common::Vec3& up, const common::Vec3& right,
                                const common::Matrix4& view, const common::Matrix4& projection,
                                IGraphEngine* engine) {
  placed_.clear();
  placedModels_.clear();
  drawn_ = 0;
  const CParticleEffect* effect = instance.Effect();
  // Particles index frames_ by emitter, so an effect whose emitter count differs from the loaded
  // one cannot be placed with this view.
  if (effect == nullptr || effect->emitters.size() != frames_.size()) return false;
  for (size_t i = 0; i < frames_.size(); ++i) {
    const CEmitter& emitter = effect->emitters[i];
    // Track evaluation is done once per emitter here and shared by its particles. The frame points
    // at the emitter inside the effect, which must therefore stay alive and unchanged during the
    // build.
    frames_[i] = MakeEmitterFrame(emitter, frame, instance, EvaluateEmitterAt(emitter, frame));
  }
  const PlacementScene scene = MakePlacementScene(instance, MakeCameraVectors(up, right));
  normal_ = scene.camera.normal;
  softFogEdgeLength_ = instance.SoftFogEdgeLength();
  SpinTable spins;
  for (size_t number = 0; number < particles_.size(); ++number) {
    Particle& particle = particles_[number];
    const EmitterFrame& emitterFrame = frames_[particle.emitter];
    const CEmitter& emitter = *emitterFrame.emitter;
    ParticlePlacement place;
    if (!PlaceParticle(emitterFrame, scene, particle.spawn, place)) return false;
    particle.active = place.active;
    // Cleared before any early exit, so no particle keeps the texture frame of an earlier build.
    particle.frameIndex = -1;
    if (place.active && particle.model >= 0 &&
        !PlaceModel(particle, place, instance, view, projection)) {
      return false;
    }
    if (!place.active || emitter.kind != kEmitterBillboard) continue;
    const EmitterTextures& textures = emitters_[particle.emitter];
    // Picks the animation frame from the particle's age; a negative index means there is none to
    // show, and the particle is left out.
    particle.frameIndex = TextureFrameIndex(place.age, textures.framesPerTexture,
                                            static_cast<int32_t>(textures.entries.size()));
    if (particle.frameIndex < 0) continue;
    particle.alpha = place.alpha;
    PlacedQuad& quad = placed_.emplace_back();  // reserved at load
    PlaceBillboardCorners(place, emitter.offset, spins, quad.corners);
    quad.diffuse = Diffuse(place.alpha, textures.entries[particle.frameIndex]->HasAlphaChannel());
    quad.number = static_cast<int32_t>(number);
    quad.bucket = textures.bucketBase + textures.rank[particle.frameIndex];
  }
  return SortAndUpload(engine);
}

bool CParticleEffectView::SortAndUpload(IGraphEngine* engine) {
  // A stable sort by emitter, then texture key: particles come in emitter order,
  // and blend and fog edge are the same within an emitter, so counting the ranks
  // of the keys per emitter gives the same order without allocating.
  std::fill(bucketStart_.begin(), bucketStart_.end(), 0);
  // Counting one element further on makes the running sum yield each bucket's start. Quads in
  // buckets 1, 0, 1 count to 0, 1, 2 and sum to 0, 1, 3: bucket 0 starts at place 0 and bucket 1
  // at place 1.
  for (const PlacedQuad& quad : placed_) ++bucketStart_[quad.bucket + 1];
  for (size_t b = 1; b < bucketStart_.size(); ++b) bucketStart_[b] += bucketStart_[b - 1];

  if (vertexBuffer_ == nullptr) {
    vertexBuffer_ = engine->CreateVertexBuffer();
    if (vertexBuffer_ == nullptr) return false;
  }
  const auto needed = static_cast<int32_t>(6 * placed_.size());
  // Six vertices a quad, as the quads are unindexed triangles. The buffer is recreated only when
  // it is too small, so a frame with fewer quads reuses the larger one.
  if (!vertexBuffer_->IsCreated() || vertexBuffer_->GetVertexCount() < needed) {
    if (!vertexBuffer_->Create(needed, kBillboardElements, 4, true)) return false;
  }
  if (placed_.empty()) return true;
  auto* out = static_cast<float*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  // Each quad goes straight to its place in draw order.
  for (const PlacedQuad& quad : placed_) {
    // Taking the start and advancing it puts the next quad of the bucket right behind, which keeps
    // particle order within a bucket.
    const int32_t place = bucketStart_[quad.bucket]++;
    sorted_[place] = quad.number;
    float* vertex = out + static_cast<size_t>(place) * kBillboardFloats;
    for (const int corner : kCornerOrder) {
      vertex[0] = quad.corners.x[corner];
      vertex[1] = quad.corners.y[corner];
      vertex[2] = quad.corners.z[corner];
      vertex[3] = normal_.x;
      vertex[4] = normal_.y;
      vertex[5] = normal_.z;
      // Copies the bits; assigning the word to a float would convert its value and ruin the
      // colour.
      std::memcpy(&vertex[6], &quad.diffuse, sizeof quad.diffuse);
      vertex[7] = kCornerUV[corner][0];
      vertex[8] = kCornerUV[corner][1];
      vertex += kBillboardVertexFloats;
    }
  }
  if (!vertexBuffer_->Unlock()) return false;
  // Only a buffer filled in full is drawn.
  drawn_ = placed_.size();
  return true;
}

// The pose is left untouched, and the result still true, when no camera particle is active.
bool CParticleEffectView::BuildCamera(const IEffectInstance& instance, CSQT& pose) {
  const CParticleEffect* effect = instance.Effect();
  if (effect == nullptr) return false;
  const float x = instance.MotionFrame();
  for (Particle& particle : particles_) {
    // The instance's effect is looked up anew here and need not have as many emitters as the
    // loaded one.
    if (particle.emitter < 0 || static_cast<size_t>(particle.emitter) >= effect->emitters.size())
      return false;
    const CEmitter& emitter = effect->emitters[particle.emitter];
    if (emitter.kind != kEmitterCamera) continue;
    particle.active = ParticleActive(emitter, particle.spawn, EffectiveFrame(emitter, x, instance));
    if (!particle.active) continue;
    const CEmitterPos p = emitter.GetPosition(x);
    const common::Quaternion q = EvaluateRotationTrack(0, emitter.rotationKeys, x);
    const common::Vec3 angles = instance.Angles();
    const float scale = instance.Scale().x;
    // With row vectors the factors apply from left to right: the instance's scale, its negated
    // turns about Y, X and Z, its position, then the path's rotation and point. Only the x scale
    // is used, for all three axes.
    common::Matrix4 m{{scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1}};
    MatrixMultiply(m, BuildRotationYMatrix(-angles.x), m);
    MatrixMultiply(m, BuildRotationXMatrix(-angles.y), m);
    MatrixMultiply(m, BuildRotationZMatrix(-angles.z), m);
    MatrixMultiply(m, common::MatrixTranslation(instance.Position()), m);
    MatrixMultiply(m, common::MatrixFromQuaternion(q), m);
    MatrixMultiply(m, common::MatrixTranslation({p.x, p.y, p.z}), m);
    pose.rotation = common::QuaternionFromMatrix(m);
    // In a row-major matrix for row vectors the translation is the fourth row.
    pose.translation = {m.at(3, 0), m.at(3, 1), m.at(3, 2)};
  }
  return true;
}

bool CParticleEffectView::DrawBillboards(CDrawContext* context, IGraphEngine* engine) {
  if (drawn_ == 0 || vertexBuffer_ == nullptr) return true;
  // Below render mode 2 there are no instance shaders: left out, like billboards and
  // meshes, rather than a draw that would fail the view's every frame.
  if (context == nullptr || context->renderConfig.renderMode < 2) return true;
  engine->SetZEnable(true);
  // Quads are still hidden by nearer scenery, but write no depth, so they cannot cut out blended
  // quads drawn after them.
  engine->SetZWriteEnable(false);
  engine->SetLighting(false);
  engine->SetCullMode(kCullNone);
  engine->SetTextureClamp(0, false);
  engine->SetColorOp(0, kBillboardColorOp);
  engine->SetAlphaOp(0, kBillboardAlphaOp);
  if (!vertexBuffer_->Bind()) return false;
  bool ok = true;
  size_t first = 0;
  // Draws one run of equal emitter and frame per call. A failed run ends the loop through ok
  // rather than by returning, so lighting and culling are still put back below.
  while (ok && first < drawn_) {
    const Particle& head = particles_[sorted_[first]];
    size_t end = first + 1;
    while (end < drawn_) {
      const Particle& next = particles_[sorted_[end]];
      // Compares frames, not buckets, because frames with equal keys share a bucket. If frames 0
      // and 2 do, the sequence 0, 0, 2, 0 is three runs.
      if (next.emitter != head.emitter || next.frameIndex != head.frameIndex) break;
      ++end;
    }
    const EmitterTextures& textures = emitters_[head.emitter];
    // A run whose device texture does not exist is passed over without failing the draw.
    if (static_cast<size_t>(head.frameIndex) < textures.device.size()) {
      const bool alpha = textures.entries[head.frameIndex]->HasAlphaChannel();
      // Blend type 0 follows the texture's alpha and type 1 adds; for other values mode stays -1
      // and the draw fails.
      int32_t mode = -1;
      if (textures.blendType == 0) mode = alpha ? kBillboardBlendAlpha : kBillboardBlendOff;
      if (textures.blendType == 1) mode = kBillboardBlendAdd;
      CDrawParam param;
      param.texture = textures.device[head.frameIndex];
      param.screenProjection = false;
      param.softFogEdgeLength = softFogEdgeLength_;
      // The steps must succeed in this order, each one skipped after a failure. A run from quad 3
      // up to 5 starts at vertex 18 and has 4 triangles.
      ok = mode >= 0 && engine->SetBlendMode(mode) && BeginInstanceShader(*context, param) &&
           vertexBuffer_->DrawTriangleList(static_cast<int32_t>(6 * first),
                                           static_cast<int32_t>(2 * (end - first)));
    }
    first = end;
  }
  engine->SetLighting(true);
  engine->SetCullMode(kCullCounterClockwise);
  return ok;
}

// Models are drawn in every pass but the shadow pass, and before the billboards, which appear in a
// single pass. A model that fails ends the pass.
bool CParticleEffectView::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  if (pass == kShadowPass) return true;
  for (int32_t model : placedModels_) {
    if (!models_[model]->Draw(pass, context, engine)) return false;
  }
  if (pass == kBillboardPass) return DrawBillboards(context, engine);
  return true;
}

// The lowest finite float, so no other finite depth compares below it.
float CParticleEffectView::GetDepth() {
  return -3.4028235e+38f;
}

}  // namespace harroengine

namespace harroengine {

// Reset comes first because it waits for a running worker before the fields change. It also drops
// the old references before the new ones are taken, so the caller must own references to the
// effect and instance it passes, even when they are the ones already held.
void EffectViewLoader::Hold(CParticleEffect* effect, int32_t a, int32_t b,
                            IEffectInstance* instance) {
  Reset();
  if (effect != nullptr) effect->AddRef();
  effect_ = effect;
  requestA_ = a;
  requestB_ = b;
  if (instance != nullptr) instance->AddInstanceRef();
  instance_ = instance;
}

bool EffectViewLoader::Start(CParticleEffect* effect, int32_t a, int32_t b,
                             IEffectInstance* instance) {
  Hold(effect, a, b, instance);
#ifdef ZORNA_TEST_HOOKS
  if (LoaderStartsFail()) return false;
#endif
  // The worker gets this loader itself, which must not be moved or freed meanwhile; the
  // destructor's Reset waits for it. When no worker starts, the references stay held until the
  // next Reset.
  return job_.Start(&Proc, this);
}

bool EffectViewLoader::RunNow(IEffectInstance* instance, CParticleEffect* effect, int32_t a,
                              int32_t b) {
  Hold(effect, a, b, instance);
  return Build();
}

uint32_t EffectViewLoader::Proc(void* argument) {
  return static_cast<EffectViewLoader*>(argument)->Build() ? 0u : 0xFFFFFFFFu;
}

// Publishes the view in result_ only after a full Load, passing on the reference it was created
// with; a failed view is released here. Device textures and models are left to CreateDeviceObjects
// on the main thread.
bool EffectViewLoader::Build() {
  if (effect_ == nullptr) return false;
  auto* view = new CParticleEffectView();
  view->SetTextureCache(textureCache_);
  if (!view->Load(effect_, engine_)) {
    view->Release();
    return false;
  }
  result_ = view;
  return true;
}

// Does not wait for the worker, and result_ is a plain pointer, so call it only once Running() is
// false.
CParticleEffectView* EffectViewLoader::TakeResult() {
  if (result_ != nullptr) result_->AddRef();
  return result_;
}

// The join must come first, since the worker reads effect_ and writes result_. Each pointer is
// nulled after its release, so a repeated Reset does nothing more.
void EffectViewLoader::Reset() {
  job_.Join();
  if (result_ != nullptr) result_->Release();
  result_ = nullptr;
  if (instance_ != nullptr) instance_->ReleaseInstanceRef();
  instance_ = nullptr;
  requestA_ = -1;
  requestB_ = -1;
  if (effect_ != nullptr) effect_->Release();
  effect_ = nullptr;
}

}  // namespace harroengine
