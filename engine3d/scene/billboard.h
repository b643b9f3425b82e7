// A flat textured quad that turns with the camera, animated by numbered frame
// images: frame 0 is NAME\BASE.png, frame i is NAME\BASE[i].png (BASE the text
// after the name's last "\"). The frame images may load on a worker thread
// (CBillboardLoader); device textures and the vertex buffer are made on the main
// thread. Drawn in pass 6 only.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/threads.h"
#include "common/vecmath.h"
#include "engine3d/draw_instance.h"
#include "engine3d/resource/shared_objects.h"
#include "engine3d/resource/texture_cache.h"

class IGraphEngine;
class ITexture;
class IVertexBuffer;

namespace harroengine {

inline constexpr int32_t kBillboardCorners = 4;

// The file of one frame of a billboard name.
std::string MakeBillboardFrameName(std::string_view name, int32_t frame);

class CBillboard final : public CDrawInstance {
 public:
  CBillboard() = default;
  CBillboard(const CBillboard&) = delete;
  CBillboard& operator=(const CBillboard&) = delete;

  int32_t AddRef();
  // The remaining count; at 0 the billboard frees itself.
  int32_t Release();

  // Drops everything first. False without a texture cache or at the first frame
  // the cache cannot give (the frames got so far stay). Runs on a worker too.
  bool LoadTextures(int32_t tag, std::string_view name, int32_t frameCount);
  // Main thread: one texture per frame from its full surface.
  bool CreateDeviceTextures(IGraphEngine* engine);
  bool CreateVertexBuffer(IGraphEngine* engine);
  // x of each corner runs along the camera's right axis, y along its up axis.
  void SetCorners(const common::Vec3& c0, const common::Vec3& c1, const common::Vec3& c2,
                  const common::Vec3& c3);
  // Takes the frame, the view depth of the centre, and writes the quad facing the
  // camera; false only when the buffer cannot be written.
  bool Place(int32_t frame, const common::Matrix4& view, const common::Vec3& right,
             const common::Vec3& up);
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  float GetDepth() override { return viewDepth_; }

  void SetTextureCache(CTextureCache* cache) { textureCache_ = cache; }

  common::Vec3 centre{0.0f, 0.0f, 0.0f};
  // Kept from the instance; the quad's draw does not use them.
  float zBias = 0.0f;
  float softFogEdgeLength = 0.0f;

  int32_t Tag() const { return tag_; }
  const std::string& Name() const { return name_; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t CurrentFrame() const { return currentFrame_; }
  const TextureEntryList& Frames() const { return frames_; }
  const std::vector<ITexture*>& DeviceTextures() const { return textures_; }
  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }

 private:
  ~CBillboard() override;
  void ReleaseDeviceTextures();
  void ReleaseAll();

  std::mutex lock_;  // guards the count
  int32_t count_ = 1;
  int32_t tag_ = -1;
  common::Vec3 corners_[kBillboardCorners] = {};
  IVertexBuffer* vertexBuffer_ = nullptr;  // counted
  TextureEntryList frames_;                // counted
  std::vector<ITexture*> textures_;        // counted
  std::string name_;
  int32_t frameCount_ = 0;
  int32_t currentFrame_ = -1;
  float viewDepth_ = 0.0f;
  CTextureCache* textureCache_ = nullptr;
};

// Loads a billboard's frames on a worker; the owner takes the result after the
// worker has ended.
class CBillboardLoader {
 public:
  CBillboardLoader() = default;
  ~CBillboardLoader() { Finish(); }
  CBillboardLoader(const CBillboardLoader&) = delete;
  CBillboardLoader& operator=(const CBillboardLoader&) = delete;

  // Finishes a previous run first; false when the thread cannot start.
  bool Start(int32_t tag, std::string_view name, int32_t frameCount);
  // Waits for the worker, drops an untaken result; idle again (tag -1).
  void Finish();
  bool IsRunning() { return IsLoaderThreadRunning(thread_); }
  // The loaded billboard with the caller's reference, or null; after the worker ended.
  CBillboard* TakeResult();

  int32_t Tag() const { return tag_; }

  CTextureCache* textureCache = nullptr;

 private:
  static uint32_t ThreadProc(void* loader);
  bool Run();

  common::ThreadSlot thread_;
  int32_t tag_ = -1;
  std::string name_;
  int32_t frameCount_ = 0;
  CBillboard* result_ = nullptr;  // counted
};

}  // namespace harroengine
