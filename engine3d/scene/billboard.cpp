/*
 * Shows one frame of an image sequence on a four-cornered quad in the scene. Loading takes counted
 * texture entries from the cache; device textures and a vertex buffer are then made from them with
 * the graphics engine. Place picks the frame and writes the quad's vertices, and Draw uses what
 * Place left behind, so a billboard that has not been placed draws nothing. The loader does only
 * the cache part on its thread and holds the finished billboard until it is taken or dropped.
 */
#include "engine3d/scene/billboard.h"

#include "common/interface.h"
#include "engine3d/draw_records.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/material_shader_set.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kBillboardElements[] = {graphengine::kElementPosition,
                                          graphengine::kElementNormal, graphengine::kElementDiffuse,
                                          graphengine::kElementTexCoord0};
constexpr int32_t kBillboardPass = 6;
constexpr int32_t kBillboardBlendNone = 0;
constexpr int32_t kBillboardBlendAlpha = 1;
constexpr int32_t kBillboardColorOpModulate = 5;  // texture x vertex colour
constexpr int32_t kBillboardAlphaOpModulate = 6;
constexpr uint32_t kBillboardVertexColor = 0xFFFFFFFF;

// Place writes this layout straight into the locked buffer, so the fields must keep the order of
// kBillboardElements: 12 + 12 + 4 + 8 = 36 bytes.
struct BillboardVertex {
  common::Vec3 position;
  common::Vec3 normal;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(BillboardVertex) == 36, "position, normal, colour and UV elements");

}  // namespace

// The last path part names both the folder and the file: "BB\tree" gives "BB\tree\tree.png" for
// frame 0 and "BB\tree\tree[2].png" for frame 2.
std::string MakeBillboardFrameName(std::string_view name, int32_t frame) {
  const size_t slash = name.rfind('\\');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string file(name);
  if (file.empty() || file.back() != '\\') file += '\\';
  file += base;
  if (frame > 0) file += "[" + std::to_string(frame) + "]";
  return file + ".png";
}

int32_t CBillboard::AddRef() {
  std::lock_guard<std::mutex> hold(lock_);
  return ++count_;
}

int32_t CBillboard::Release() {
  int32_t left;
  {
    std::lock_guard<std::mutex> hold(lock_);
    left = --count_;
  }
  // Deleting waits until the guard is gone, because the mutex is a member of this object. The
  // count is returned from a local for the same reason.
  if (left == 0) delete this;
  return left;
}

CBillboard::~CBillboard() {
  ReleaseAll();
}

void CBillboard::ReleaseDeviceTextures() {
  for (ITexture* texture : textures_) texture->Release();
  textures_.clear();
}

void CBillboard::ReleaseAll() {
  ReleaseDeviceTextures();
  ReleaseTextureEntryList(frames_);
  common::SafeRelease(vertexBuffer_);
}

// Clears the old state first and sets tag, name and frame count only after every frame has loaded.
// After a failure the frame count stays 0, so Draw does nothing, and frames already fetched are
// held until the next ReleaseAll.
bool CBillboard::LoadTextures(int32_t tag, std::string_view name, int32_t frameCount) {
  ReleaseAll();
  currentFrame_ = -1;
  name_.clear();
  frameCount_ = 0;
  tag_ = -1;
  if (textureCache_ == nullptr) return false;
  for (int32_t i = 0; i < frameCount; ++i) {
    CTextureCacheEntry* entry = textureCache_->GetTexture(MakeBillboardFrameName(name, i), true);
    if (entry == nullptr) return false;
    frames_.push_back(entry);
  }
  tag_ = tag;
  name_ = name;
  frameCount_ = frameCount;
  return true;
}

// Keeps textures_ parallel to frames_, one texture per entry in the same order, as Draw uses one
// index for both. It takes the full surface, not the reduced copy. A failure leaves the list
// shorter, which Draw checks.
bool CBillboard::CreateDeviceTextures(IGraphEngine* engine) {
  ReleaseDeviceTextures();
  for (CTextureCacheEntry* entry : frames_) {
    ISurface* surface = entry->GetSurface();
    if (surface == nullptr) return false;
    ITexture* texture = engine->GetCachedTexture(surface, true);
    if (texture == nullptr) {
      return ReportEngineError(messages::engine3d::kBillboardTextureFailed, surface->GetWidth(),
                               surface->GetHeight());
    }
    textures_.push_back(texture);
  }
  return true;
}

bool CBillboard::CreateVertexBuffer(IGraphEngine* engine) {
  if (vertexBuffer_ == nullptr) vertexBuffer_ = engine->CreateVertexBuffer();
  if (vertexBuffer_ == nullptr) return false;
  // A buffer that is already large enough is kept, so repeated calls do not create it again.
  if (vertexBuffer_->IsCreated() && vertexBuffer_->GetVertexCount() >= kBillboardCorners) {
    return true;
  }
  return vertexBuffer_->Create(kBillboardCorners, kBillboardElements, 4, true);
}

// The order matters: Place gives corners 0 to 3 the UVs (0,0), (1,0), (0,1) and (1,1), and Draw
// sends them as a strip in that order.
void CBillboard::SetCorners(const common::Vec3& c0, const common::Vec3& c1, const common::Vec3& c2,
                            const common::Vec3& c3) {
  corners_[0] = c0;
  corners_[1] = c1;
  corners_[2] = c2;
  corners_[3] = c3;
}

bool CBillboard::Place(int32_t frame, const common::Matrix4& view, const common::Vec3& right,
                       const common::Vec3& up) {
  currentFrame_ = frame;
  // Set before the buffer test, so frame and depth are current even when there is no buffer to
  // fill.
  viewDepth_ = common::TransformCoord(view, centre).z;
  if (vertexBuffer_ == nullptr || !vertexBuffer_->IsCreated()) return true;
  const common::Vec3& a = right;
  const common::Vec3& b = up;
  // The cross product of up and right: right (1,0,0) and up (0,1,0) give (0,0,-1).
  const common::Vec3 normal{b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x};
  auto* out = static_cast<BillboardVertex*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  for (int32_t k = 0; k < kBillboardCorners; ++k) {
    const float x = corners_[k].x;
    const float y = corners_[k].y;
    // Corner x runs along right and y along up from the centre; corner z is not used. With those
    // same axes, centre (10,0,0) and corner (2,3) give (12,3,0).
    out[k] = {
        {centre.x + x * a.x + y * b.x, centre.y + x * a.y + y * b.y, centre.z + x * a.z + y * b.z},
        normal,
        kBillboardVertexColor,
        static_cast<float>(k & 1),
        static_cast<float>(k >> 1)};
  }
  return vertexBuffer_->Unlock();
}

bool CBillboard::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  if (pass != kBillboardPass || context == nullptr) return true;
  // Nothing placed or no buffer yet counts as success; false is kept for a draw that should have
  // worked.
  if (currentFrame_ < 0 || currentFrame_ >= frameCount_ || vertexBuffer_ == nullptr ||
      !vertexBuffer_->IsCreated()) {
    return true;
  }
  const auto frame = static_cast<size_t>(currentFrame_);
  // frameCount_ comes from loading alone, so this catches frames whose device textures were not
  // made.
  if (frame >= frames_.size() || frame >= textures_.size()) return false;
  CTextureCacheEntry* entry = frames_[frame];
  ITexture* texture = textures_[frame];
  if (entry == nullptr || texture == nullptr) return false;
  engine->SetZEnable(true);
  engine->SetZWriteEnable(true);
  engine->SetLighting(false);
  engine->SetTextureClamp(0, true);
  engine->SetColorOp(0, kBillboardColorOpModulate);
  engine->SetAlphaOp(0, kBillboardAlphaOpModulate);
  // The cache entry is needed beside the device texture for its alpha flag: images without alpha
  // are drawn unblended.
  engine->SetBlendMode(entry->HasAlphaChannel() ? kBillboardBlendAlpha : kBillboardBlendNone);
  if (!vertexBuffer_->Bind()) return false;
  CDrawParam param;
  param.texture = texture;
  param.receiveShadow = false;
  if (!BeginInstanceShader(*context, param)) return false;
  return vertexBuffer_->DrawTriangleStrip();
}

bool CBillboardLoader::Start(int32_t tag, std::string_view name, int32_t frameCount) {
  // The previous run has to be finished before the fields its thread reads are overwritten.
  Finish();
  tag_ = tag;
  name_ = name;
  frameCount_ = frameCount;
  return StartLoaderThread(thread_, &CBillboardLoader::ThreadProc, this);
}

uint32_t CBillboardLoader::ThreadProc(void* loader) {
  return static_cast<CBillboardLoader*>(loader)->Run() ? 0u : static_cast<uint32_t>(-1);
}

bool CBillboardLoader::Run() {
  if (textureCache == nullptr) return false;
  auto* billboard = new CBillboard();
  billboard->SetTextureCache(textureCache);
  if (!billboard->LoadTextures(tag_, name_, frameCount_)) {
    billboard->Release();
    return false;
  }
  // Set only for a completely loaded billboard, so a null result means that nothing usable came
  // out.
  result_ = billboard;
  return true;
}

// The caller takes over the reference; clearing the field keeps Finish from releasing it as well.
CBillboard* CBillboardLoader::TakeResult() {
  CBillboard* result = result_;
  result_ = nullptr;
  return result;
}

void CBillboardLoader::Finish() {
  // The thread comes first, since its Run may still set result_ and reads the fields cleared
  // below.
  FinishLoaderThread(thread_);
  if (result_ != nullptr) result_->Release();
  result_ = nullptr;
  name_.clear();
  frameCount_ = 0;
  tag_ = -1;
}

}  // namespace harroengine
