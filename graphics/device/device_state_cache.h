// The device's render, sampler and texture-stage states, textures, stream 0, vertex
// format or declaration and index buffer as last sent, so a value already in force
// costs a table lookup instead of a device call; and the render settings of the engine
// (IGraphEngine slots 28 to 41) as fixed groups of those states. The cache never
// reads the device: it is right only while every change goes through it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/gpu/device.h"

namespace graphengine {

class CDeviceStateCache {
 public:
  CDeviceStateCache() = default;
  // Touches no device: the owner calls Release while its device still lives.
  ~CDeviceStateCache() = default;
  CDeviceStateCache(const CDeviceStateCache&) = delete;
  CDeviceStateCache& operator=(const CDeviceStateCache&) = delete;

  // Borrowed: the engine owns the device and calls Release before it drops it.
  void SetDevice(platform::gpu::IDevice* device) {
    device_ = device;
    ++generation_;
    baseKnown_ = false;
  }
  platform::gpu::IDevice* GetDevice() const { return device_; }
  bool HasDevice() const { return device_ != nullptr; }

  // Cached setters: a recorded equal value answers true without a device call; a
  // failed call records nothing, so the next request tries again.
  bool SetRenderState(uint32_t type, uint32_t value);
  bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value);
  bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
  // Matrices of 16 floats, row after row; an equal one recorded costs no call.
  bool SetTransform(uint32_t state, const float* matrix);
  // A null texture on a stage never set needs no call (true even without a device).
  bool SetTexture(uint32_t stage, platform::gpu::TextureHandle texture);
  platform::gpu::TextureHandle GetTexture(uint32_t stage) const;

  // Vertex input, for the buffers' Bind: each sends only what differs.
  bool SetStreamSource(platform::gpu::VertexBufferHandle buffer, int32_t stride);
  bool SetFVF(uint32_t fvf);  // the current declaration becomes none
  bool SetVertexDeclaration(platform::gpu::VertexDeclarationHandle declaration);  // FVF 0
  bool SetIndices(platform::gpu::IndexBufferHandle buffer);
  platform::gpu::VertexBufferHandle GetStreamSource() const { return streamBuffer_; }
  int32_t GetStreamStride() const { return streamStride_; }
  uint32_t GetFVF() const { return fvf_; }
  platform::gpu::VertexDeclarationHandle GetVertexDeclaration() const { return declaration_; }
  platform::gpu::IndexBufferHandle GetIndices() const { return indices_; }

  // Vertex declarations, shared by element list (vertex element codes 1 to 10). Each
  // answer counts one use for the caller, given back by ReleaseVertexDeclaration. Null
  // for an empty list, a code 0 or outside 1 to 10, or a failed creation; `stride` is
  // the vertex size in bytes.
  platform::gpu::VertexDeclarationHandle GetVertexDeclaration(const std::vector<int32_t>& elements,
                                                              int32_t& stride);
  void ReleaseVertexDeclaration(platform::gpu::VertexDeclarationHandle declaration);
  // Drops the declarations no caller uses any more.
  void PurgeVertexDeclarations();
  size_t GetVertexDeclarationCount() const { return declarations_.size(); }

  // A run of setters whose values `key` (nonzero) fixes, repeated draw after draw, costs
  // one check: StatesHeld answers true while no state changed since the run with that
  // key last ended in HoldStates (the run may be skipped); otherwise it starts the run.
  // A failed setter in the run keeps HoldStates from holding it.
  bool StatesHeld(uint32_t key) {
    if (key == heldKey_ && generation_ == heldGeneration_) return true;
    runFailed_ = false;
    return false;
  }
  void HoldStates(uint32_t key) {
    heldKey_ = runFailed_ ? 0 : key;
    heldGeneration_ = generation_;
  }

  // ResetRenderStates: the states every frame starts from, then everything forgotten.
  void Reset();
  // Every state of the device's own table (platform::gpu::kRenderStateDefaults and the
  // stage, sampler and transform lists beside it) at its default, through the setters
  // above. The cache keeps which of them the device holds off their default across
  // Reset (every change goes through it), so only those are visited; all are on a new
  // device and after a failed device call. False when a device call failed.
  bool SetBaseStates();
  // Before a device reset and at the engine's end: reset, release the declarations,
  // drop the device.
  void Release();

  // Render settings. Unknown kinds and modes answer false and set nothing.
  bool SetTextureFilter(int32_t stage, int32_t filterKind, bool linearMipFilter);
  bool SetTextureClamp(int32_t stage, bool clamp);
  bool SetBlendMode(int32_t mode);
  bool SetAlphaTest(bool enable, int32_t reference);
  bool SetColorOp(int32_t stage, int32_t mode);
  bool SetAlphaOp(int32_t stage, int32_t mode);
  bool SetZEnable(bool enable);
  bool SetZWriteEnable(bool enable);
  bool SetColorWriteEnable(bool enable);
  bool SetLighting(bool enable);
  bool SetWireframe(bool enable);
  bool SetTextureFactor(uint32_t color);
  bool SetCullMode(int32_t mode);

 private:
  struct Declaration {
    platform::gpu::VertexDeclarationHandle handle;
    int32_t stride = 0;
    int32_t uses = 0;  // callers holding it; the cache's own hold is not counted
  };
  // The states of stages [0, Stages) and types [0, Types) in place, the rare rest in a
  // map: the draws set the same few states every time.
  template <uint32_t Stages, uint32_t Types>
  class StateTable {
   public:
    bool Recorded(uint32_t stage, uint32_t type, uint32_t value) const {
      if (stage < Stages && type < Types)
        return (set_[stage] >> type & 1u) != 0 && values_[stage][type] == value;
      const auto it = rest_.find({stage, type});
      return it != rest_.end() && it->second == value;
    }
    void Record(uint32_t stage, uint32_t type, uint32_t value) {
      if (stage < Stages && type < Types) {
        values_[stage][type] = value;
        set_[stage] |= uint64_t{1} << type;
      } else {
        rest_[{stage, type}] = value;
      }
    }
    void Clear() {
      set_.fill(0);
      rest_.clear();
    }

   private:
    static_assert(Types <= 64);
    std::array<uint64_t, Stages> set_{};
    std::array<std::array<uint32_t, Types>, Stages> values_{};
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> rest_;
  };

  bool SetStageOp(int32_t stage, uint32_t opType, uint32_t op, uint32_t arg1Type, int64_t arg1,
                  uint32_t arg2Type, int64_t arg2);

  // Which states of the device's table stand off their default (a bit per type).
  void NoteRenderState(uint32_t type, uint32_t value);
  void NoteStageState(uint32_t stage, uint32_t type, uint32_t value);
  void NoteSamplerState(uint32_t stage, uint32_t type, uint32_t value);
  bool SetEveryBaseState();
  bool SetMovedBaseStates();

  // A state sent or forgotten (any failure too) moves the generation.
  bool Changed(bool sent) {
    ++generation_;
    runFailed_ = runFailed_ || !sent;
    return sent;
  }

  platform::gpu::IDevice* device_ = nullptr;
  uint64_t generation_ = 1;
  uint64_t heldGeneration_ = 0;
  uint32_t heldKey_ = 0;
  bool runFailed_ = false;
  // Render state types run to 255: four rows of 64.
  StateTable<4, 64> renderStates_;
  StateTable<8, 16> samplerStates_;
  StateTable<8, 33> stageStates_;
  std::map<uint32_t, std::array<float, 16>> transforms_;
  // What the base state must visit: with baseKnown_, only the moved ones.
  bool baseKnown_ = false;
  std::array<uint64_t, 4> movedRenderStates_{};
  std::array<uint64_t, platform::gpu::kTextureStageCount> movedStageStates_{};
  std::array<uint64_t, platform::gpu::kSamplerStageCount> movedSamplerStates_{};
  uint64_t movedTransforms_ = 0;  // a bit per row of the table's transforms
  std::array<platform::gpu::TextureHandle, 8> textures_{};
  std::map<uint32_t, platform::gpu::TextureHandle> moreTextures_;
  platform::gpu::VertexBufferHandle streamBuffer_;
  int32_t streamStride_ = 0;
  uint32_t fvf_ = 0;
  std::map<std::vector<int32_t>, Declaration> declarations_;
  platform::gpu::VertexDeclarationHandle declaration_;
  platform::gpu::IndexBufferHandle indices_;
};

}  // namespace graphengine
