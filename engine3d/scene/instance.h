// A numbered thing of a 3D view's scene: a model, a skinned model with motions, a
// billboard, a light-parameter set, a particle effect or a line list. It holds what
// is loaded into it (at once or on loader threads), where it stands, how it is
// coloured, its motion timers, skeleton and bone matrices. The engine core drives
// it once per model build; the script functions read and change its fields. All of
// it runs on the main thread but the loaders' workers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/threads.h"
#include "common/vecmath.h"
#include "engine3d/collision/collision_grid.h"
#include "engine3d/collision/path_finder.h"
#include "engine3d/motion/motion_timer.h"
#include "engine3d/particles/particle_effect.h"
#include "engine3d/resource/thread_loader.h"
#include "engine3d/scene/line_list.h"
#include "engine3d/skeleton/skeleton.h"

namespace harroengine {

class CLightParamList;
class CMotionData;
class CMotionDataRef;
class CPolyData;
class CResourceManager;

// What an instance loads through: its engine's data. The engine core hands every
// new instance one of these; tests hand a fake.
class IInstanceResources : public IEffectDataSource {
 public:
  // Each a new reference, or null.
  virtual CPolyData* LoadPolyData(std::string_view modelName) = 0;
  virtual CMotionData* LoadMotionData(std::string_view folder, std::string_view motionName) = 0;
  virtual CLightParamList* LoadLightParamList(std::string_view name) = 0;
  // Loose (where loose files count) or archived.
  virtual bool Exists(std::string_view name) = 0;
  // For the skeleton's ".bone" files; may be null (then none are read).
  virtual CResourceManager* Manager() = 0;

 protected:
  ~IInstanceResources() = default;
};

// The engine's resource manager as instances use it; borrowed.
class CResourceManagerSource final : public IInstanceResources {
 public:
  explicit CResourceManagerSource(CResourceManager* manager) : manager_(manager) {}
  CPolyData* LoadPolyData(std::string_view modelName) override;
  CMotionData* LoadMotionData(std::string_view folder, std::string_view motionName) override;
  CLightParamList* LoadLightParamList(std::string_view name) override;
  bool Exists(std::string_view name) override;
  CResourceManager* Manager() override { return manager_; }
  bool ReadData(std::string_view name, std::vector<uint8_t>& out) override;
  std::string DataFolder() override;

 private:
  CResourceManager* manager_;
};

enum InstanceType : int32_t {
  kInstanceNone = 0,
  kInstanceStaticModel = 1,
  kInstanceSkinnedModel = 2,
  kInstanceBillboard = 3,
  kInstanceLightParam = 4,
  kInstanceEffect = 8,
  kInstanceLineList = 9,
};

inline constexpr int32_t kInstancePointCount = 16;
inline constexpr int32_t kInstanceTargetCount = 16;
inline constexpr int32_t kInstanceVertexCount = 4;

struct InstanceColor {
  float r, g, b, a;
};

class CInstance {
 public:
  // The owner list resolves target numbers; both it and the resources are borrowed
  // and outlive the instance. Without resources nothing loads.
  explicit CInstance(std::vector<CInstance*>* owner = nullptr,
                     IInstanceResources* resources = nullptr, bool threaded = true);
  CInstance(const CInstance&) = delete;
  CInstance& operator=(const CInstance&) = delete;

  // Virtual so that a test of the engine core can stand in its own instance.
  virtual int32_t AddRef() { return count_.Increment(); }
  // The remaining count; at 0 the instance unloads (waiting for its loaders) and
  // destroys itself.
  virtual int32_t Release();

  // The per-frame step: finished threaded loads are taken, motion timers advance,
  // the skeleton animates. False when a take failed.
  virtual bool Update(int32_t elapsedMs);
  // Any of the five loads still waiting to be taken.
  virtual bool IsThreadLoading();
  virtual void SetThreadLoadingMode(bool threaded) { threadLoading = threaded; }

  // A different type unloads first.
  void SetType(int32_t newType);
  bool Load(std::string_view newName);
  bool ExistsData(std::string_view dataName);
  void Unload();

  bool LoadPolyData(std::string_view modelName);
  bool LoadLightParam(std::string_view fileName);
  bool LoadMotion(std::string_view motionName);
  bool LoadNextMotion(std::string_view motionName);
  bool LoadEffect(std::string_view effectName);
  void SwapMotion();
  void FreeNextMotion();
  void ReleaseMotion();
  bool SaveLightParam(std::string_view path);
  bool EnsureLightParamList();

  common::Matrix4 GetWorldMatrix() const;
  common::Matrix4 GetRotationMatrix() const;
  common::Vec3 TransformPosByBone(int32_t bone, const common::Vec3& p) const;
  bool GetBindPoseMatrices(std::vector<common::Matrix4>& out) const;
  bool GetBoneEulerAngle(int32_t bone, common::Vec3& degrees) const;
  bool GetMaterialName(int32_t material, std::string& out) const;
  bool SetPointPos(int32_t index, const common::Vec3& p);
  common::Vec3 GetPointPos(int32_t index) const;
  bool SetVertexPos(int32_t index, const common::Vec3& p);
  // Borrowed; null for a bad slot, an unset one or a released instance.
  CInstance* GetTargetInstance(int32_t slot) const;
  std::string GetInfoText() const;
  std::string GetMaterialInfoText() const;

  // Over the model's "collision" meshes; each grid is built on its first use after a
  // model load, and a failed build is tried again by the next query.
  // 0 without a model or grid.
  float Calc2DDetectionHeight(float x, float z);
  // A circle's move from `from` towards `to`: clipped at walls, pushed out of them,
  // at the ground's height there.
  bool Calc2DDetection(const common::Vec3& from, const common::Vec3& to, float radius,
                       common::Vec3& out);
  // The path stays in the path finder.
  bool FindPath(const common::Vec3& start, const common::Vec3& goal, const CViewFrustum& view);
  // (0, 0, 0) and false without a model.
  bool IntersectEyeVec(const common::Vec3& p0, const common::Vec3& p1, const common::Matrix4& view,
                       common::Vec3& out);

  int32_t type = kInstanceNone;
  std::string name;
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  common::Vec3 vector{1.0f, 0.0f, 0.0f};
  float heading = 0.0f;
  float pitch = 0.0f;
  float bank = 0.0f;
  common::Vec3 scale{1.0f, 1.0f, 1.0f};
  float zBias = 0.0f;
  std::vector<common::Vec3> vertexPositions =
      std::vector<common::Vec3>(kInstanceVertexCount, common::Vec3{0.0f, 0.0f, 0.0f});
  InstanceColor diffuse{1.0f, 1.0f, 1.0f, 1.0f};
  InstanceColor globeDiffuse{0.0f, 0.0f, 0.0f, 1.0f};
  InstanceColor ambient{0.0f, 0.0f, 0.0f, 1.0f};
  float specular = 0.0f;
  float specularReflectRate = 0.0f;
  float fresnelReflectRate = 0.0f;
  float alpha = 1.0f;
  float attenuationNear = 0.0f;
  float attenuationFar = 1.0f;
  bool draw = true;
  bool drawShadow = false;
  bool drawMakeShadow = false;
  bool drawBump = true;
  std::vector<int32_t> drawParams{1, 1};
  CSkeleton skeleton;
  MotionTimer motionTimer;
  MotionTimer nextMotionTimer;
  CMotionDataRef* motion = nullptr;      // counted
  CMotionDataRef* nextMotion = nullptr;  // counted
  bool motionBlend = false;
  bool blendPutTime = false;
  float blendRate = 0.0f;
  std::vector<common::Matrix4> boneMatrices;
  std::vector<common::Vec3> points =
      std::vector<common::Vec3>(kInstancePointCount, common::Vec3{0.0f, 0.0f, 0.0f});
  common::Vec3 columnPosition{0.0f, 0.0f, 0.0f};
  float columnHeight = 1.0f;
  float columnRadius = 1.0f;
  float columnHeading = 0.0f;
  float columnPitch = 0.0f;
  float columnBank = 0.0f;
  bool drawColumn = false;
  std::vector<int32_t> targets = std::vector<int32_t>(kInstanceTargetCount, -1);
  float fps = 30.0f;
  CPolyData* polyData = nullptr;  // counted
  CCollisionGrid collisionGrid;
  CPathFinder pathFinder;
  int32_t billboardFrameCount = 0;
  // A line-list instance's lines, in the order they were added.
  std::vector<CLine> lines;
  CLightParamList* lightParams = nullptr;  // counted
  CParticleEffect* effect = nullptr;       // counted
  float softFogEdgeLength = 0.0f;
  float shadowVolumeBoneRadius = 0.1f;
  bool threadLoading = true;
  bool debugDrawShadowVolume = false;

  bool polyDataLoading = false;
  bool motionLoading = false;
  bool nextMotionLoading = false;
  bool lightParamLoading = false;
  bool effectLoading = false;

  IInstanceResources* Resources() const { return resources_; }

 protected:
  virtual ~CInstance();

 private:
  bool TakePolyData();
  bool TakeLightParam();
  bool TakeMotion();
  bool TakeNextMotion();
  bool TakeEffect();
  void SetEffectFrameRange();
  void CountBillboardFrames();
  void AnimateSkeleton(int32_t elapsedMs);
  bool CollisionGridReady();
  bool PathFinderReady();

  thread::CRefCounter count_;
  std::vector<CInstance*>* owner_;
  IInstanceResources* resources_;
  CThreadLoader<CPolyData, IInstanceResources> polyDataLoader_;
  CThreadLoader<CLightParamList, IInstanceResources> lightParamLoader_;
  CThreadLoader<CMotionDataRef, IInstanceResources> motionLoader_;
  CThreadLoader<CMotionDataRef, IInstanceResources> nextMotionLoader_;
  EffectDataLoader effectLoader_;
  std::vector<CSQT> pose_;  // scratch of the skeleton step
};

// The slot of a new instance (the first empty one, else appended), or -1.
int32_t AddNewInstance(std::vector<CInstance*>& list, IInstanceResources* resources, bool threaded);
// Releases every instance and empties the list.
void ReleaseEveryInstance(std::vector<CInstance*>& list);
// Slot order; false at the first failure, the rest wait for the next frame.
bool UpdateAllInstances(std::vector<CInstance*>& list, int32_t elapsedMs);
bool IsAnyInstanceLoading(const std::vector<CInstance*>& list);
// Borrowed; null for a slot out of range or empty.
CInstance* GetInstance(const std::vector<CInstance*>& list, int32_t number);

}  // namespace harroengine
