/*
 * Loads, animates and places one scene object, and keeps the list whose indices serve as instance
 * numbers. Load picks the resource by type; a load either runs at once and is taken in the same
 * call, or starts a thread and sets a flag until Update takes the result in a later frame. Update
 * then advances the timers and turns the motion into bone matrices, which TransformPosByBone
 * reads. The collision grid and path finder are built from the model at the first query that needs
 * them.
 */
#include "engine3d/scene/instance.h"

#include "common/file_image.h"
#include "common/files.h"
#include "common/interface.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"

namespace harroengine {
namespace msg = messages::engine3d;
namespace {

CPolyData* LoadPolyDataProc(IInstanceResources* resources, const std::string& name,
                            const std::string&) {
  return resources->LoadPolyData(name);
}

CLightParamList* LoadLightParamProc(IInstanceResources* resources, const std::string& name,
                                    const std::string&) {
  return resources->LoadLightParamList(name);
}

// An empty motion name gives a holder without motion.
CMotionDataRef* LoadMotionProc(IInstanceResources* resources, const std::string& object,
                               const std::string& motionName) {
  CMotionData* motion = nullptr;
  if (!motionName.empty()) {
    motion = resources->LoadMotionData(object, motionName);
    // TakeMotion reports null as a failed read, so a named motion that cannot be loaded must not
    // come back as an empty holder.
    if (motion == nullptr) return nullptr;
  }
  return new CMotionDataRef(motion, resources->Manager());
}

// Covers both a holder without a motion and a motion of zero frames; no pose may be read from
// either.
bool HasKeys(const CMotionData* motion) {
  return motion != nullptr && motion->FrameCount() > 0;
}

// The text after the last backslash, Shift-JIS aware.
std::string_view LastPathElement(std::string_view name) {
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    // A Shift-JIS lead byte takes its trail byte with it, because a trail byte can be 0x5C, the
    // value of a backslash. The pair 83 5C is one character and does not split the name.
    if ((byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0) {
      ++i;
    } else if (name[i] == '\\') {
      start = i + 1;
    }
  }
  return name.substr(start);
}

}  // namespace

// ---- Resource manager source ------------------------------------------------------

CPolyData* CResourceManagerSource::LoadPolyData(std::string_view modelName) {
  return static_cast<CPolyData*>(manager_->LoadPolyData(modelName));
}

CMotionData* CResourceManagerSource::LoadMotionData(std::string_view folder,
                                                    std::string_view motionName) {
  return static_cast<CMotionData*>(manager_->LoadMotionData(folder, motionName));
}

CLightParamList* CResourceManagerSource::LoadLightParamList(std::string_view name) {
  return manager_->LoadLightParamList(name);
}

bool CResourceManagerSource::Exists(std::string_view name) {
  return manager_->Exists(name);
}

bool CResourceManagerSource::ReadData(std::string_view name, std::vector<uint8_t>& out) {
  CResourceData data;
  // Empty data counts as a failure, and out keeps its old content on either one.
  if (!manager_->LoadData(name, data) || data.Empty()) return false;
  out.assign(data.Bytes().begin(), data.Bytes().end());
  return true;
}

std::string CResourceManagerSource::DataFolder() {
  return manager_->GameFolder();
}

// ---- Instance ---------------------------------------------------------------------

CInstance::CInstance(std::vector<CInstance*>* owner, IInstanceResources* resources, bool threaded)
    : threadLoading(threaded),
      owner_(owner),
      resources_(resources),
      polyDataLoader_(&LoadPolyDataProc),
      lightParamLoader_(&LoadLightParamProc),
      motionLoader_(&LoadMotionProc),
      nextMotionLoader_(&LoadMotionProc) {}

CInstance::~CInstance() {
  Unload();
}

int32_t CInstance::Release() {
  // The remaining count is kept in a local because no member may be touched after the delete.
  const int32_t left = count_.Decrement();
  if (left <= 0) delete this;
  return left;
}

bool CInstance::IsThreadLoading() {
  return polyDataLoading || motionLoading || nextMotionLoading || lightParamLoading ||
         effectLoading;
}

void CInstance::SetType(int32_t newType) {
  if (newType == type) return;
  // Unload also clears the name, so a Load of the same name under the new type is not taken for
  // one already done.
  Unload();
  type = newType;
}

void CInstance::Unload() {
  // For each resource the loader is reset along with its flag, so Update does not later take a
  // result that was meant for the old content. Type, placement and targets are left as they are.
  effectLoader_.Reset();
  effectLoading = false;
  common::SafeRelease(effect);
  lightParamLoader_.Reset();
  lightParamLoading = false;
  common::SafeRelease(lightParams);
  billboardFrameCount = 0;
  motionLoader_.Reset();
  motionLoading = false;
  common::SafeRelease(motion);
  nextMotionLoader_.Reset();
  nextMotionLoading = false;
  common::SafeRelease(nextMotion);
  motionTimer = {};
  nextMotionTimer = {};
  polyDataLoader_.Reset();
  polyDataLoading = false;
  common::SafeRelease(polyData);
  boneMatrices.clear();
  name.clear();
  draw = true;
}

bool CInstance::Load(std::string_view newName) {
  if (newName == name) return true;
  // Set before the load starts, because CountBillboardFrames and the error messages of the take
  // steps read it.
  name = newName;
  switch (type) {
    case kInstanceStaticModel:
    case kInstanceSkinnedModel:
      if (!LoadPolyData(newName)) return false;
      // Both hold data built from the previous model, and clearing them makes the next query build
      // again. During a threaded load polyData is null until the take, so no query can build them
      // too early.
      pathFinder.Clear();
      collisionGrid.Clear();
      return true;
    case kInstanceBillboard:
      CountBillboardFrames();
      return billboardFrameCount > 0;
    case kInstanceLightParam:
      return LoadLightParam(newName);
    case kInstanceEffect:
      return LoadEffect(newName);
    default:
      return true;
  }
}

void CInstance::CountBillboardFrames() {
  billboardFrameCount = 0;
  if (resources_ == nullptr) return;
  // For the name fx\smoke the base is fx\smoke\smoke, so the files are smoke.png, smoke[1].png,
  // smoke[2].png and so on in that folder. Counting stops at the first gap: with only [1] and [3]
  // beside the plain file the result is 2.
  const std::string base = name + "\\" + std::string(LastPathElement(name));
  if (!resources_->Exists(base + ".png")) return;
  int32_t n = 1;
  while (resources_->Exists(base + "[" + std::to_string(n) + "].png")) ++n;
  billboardFrameCount = n;
}

bool CInstance::ExistsData(std::string_view dataName) {
  if (resources_ == nullptr) return false;
  switch (type) {
    case kInstanceStaticModel:
    case kInstanceSkinnedModel:
      return resources_->Exists(MakePolFileName(dataName));
    case kInstanceLightParam:
      return resources_->Exists(dataName);
    case kInstanceEffect:
      return resources_->Exists(MakeEffectFileName(dataName));
    default:
      return false;
  }
}

// ---- Loads ------------------------------------------------------------------------

bool CInstance::LoadPolyData(std::string_view modelName) {
  // A second load is refused while one is running, rather than replacing it.
  if (polyDataLoading) return ReportEngineError("%s", msg::kPolyDataAlreadyLoading);
  // The old model goes before the new one is tried, so a failed load leaves the instance without a
  // model. An empty name stops after this step and serves as a plain unload.
  polyDataLoader_.Reset();
  common::SafeRelease(polyData);
  boneMatrices.clear();
  if (modelName.empty()) return true;
  polyDataLoader_.SetContext(resources_);
  const std::string shown = common::ShownPath(modelName);
  if (threadLoading) {
    if (!polyDataLoader_.Start(modelName)) {
      return ReportEngineError(msg::kPolyDataThreadStartFailed, shown.c_str());
    }
    // Stays set until Update finds the thread ended and calls TakePolyData. True here only means
    // the thread started; a failed read is reported by that later call.
    polyDataLoading = true;
    return true;
  }
  if (!polyDataLoader_.Run(modelName)) {
    return ReportEngineError(msg::kPolyDataImmediateLoadFailed, shown.c_str());
  }
  return TakePolyData();
}

bool CInstance::TakePolyData() {
  CPolyData* data = polyDataLoader_.Take();
  polyDataLoading = false;
  if (data == nullptr) {
    return ReportEngineError(msg::kPolyDataReadFailed, common::ShownPath(name).c_str());
  }
  common::SafeRelease(polyData);
  polyData = data;
  if (!skeleton.Build(polyData, resources_ != nullptr ? resources_->Manager() : nullptr)) {
    return false;
  }
  // This drops the motion and also discards a motion load started while the model was still
  // loading, so a motion has to be requested after the model has been taken.
  ReleaseMotion();
  return true;
}

void CInstance::ReleaseMotion() {
  motionLoader_.Reset();
  motionLoading = false;
  common::SafeRelease(motion);
}

bool CInstance::LoadLightParam(std::string_view fileName) {
  if (lightParamLoading) return ReportEngineError("%s", msg::kLightParamAlreadyLoading);
  lightParamLoader_.Reset();
  common::SafeRelease(lightParams);
  if (fileName.empty()) return true;
  lightParamLoader_.SetContext(resources_);
  const std::string shown = common::ShownPath(fileName);
  if (threadLoading) {
    if (!lightParamLoader_.Start(fileName)) {
      return ReportEngineError(msg::kLightParamThreadStartFailed, shown.c_str());
    }
    lightParamLoading = true;
    return true;
  }
  if (!lightParamLoader_.Run(fileName)) {
    return ReportEngineError(msg::kLightParamImmediateLoadFailed, shown.c_str());
  }
  return TakeLightParam();
}

bool CInstance::TakeLightParam() {
  CLightParamList* list = lightParamLoader_.Take();
  lightParamLoading = false;
  if (list == nullptr) {
    return ReportEngineError(msg::kLightParamReadFailed, common::ShownPath(name).c_str());
  }
  // A list made on demand while the load ran stays: the script may have changed it.
  if (lightParams != nullptr) {
    // The loaded list came with a reference of its own, which has to be given back since the list
    // is not stored.
    list->Release();
    return true;
  }
  lightParams = list;
  return true;
}

bool CInstance::LoadMotion(std::string_view motionName) {
  if (motionLoading) return ReportEngineError("%s", msg::kMotionAlreadyLoading);
  // The instance name is half of the motion's key, so Load has to come before LoadMotion.
  if (name.empty()) {
    return ReportEngineError(msg::kMotionWithoutObject, common::ShownPath(motionName).c_str());
  }
  ReleaseMotion();
  motionLoader_.SetContext(resources_);
  if (threadLoading) {
    if (!motionLoader_.Start(name, motionName)) {
      return ReportEngineError("%s", msg::kMotionThreadStartFailed);
    }
    motionLoading = true;
    return true;
  }
  if (!motionLoader_.Run(name, motionName)) {
    return ReportEngineError("%s", msg::kMotionImmediateLoadFailed);
  }
  return TakeMotion();
}

bool CInstance::TakeMotion() {
  CMotionDataRef* taken = motionLoader_.Take();
  motionLoading = false;
  if (taken == nullptr) return ReportEngineError("%s", msg::kMotionReadFailed);
  common::SafeRelease(motion);
  motion = taken;
  return true;
}

bool CInstance::LoadNextMotion(std::string_view motionName) {
  // An effect has no second motion; SetEffectFrameRange fills both of its timers.
  if (type == kInstanceEffect) return true;
  if (nextMotionLoading) return ReportEngineError("%s", msg::kNextMotionAlreadyLoading);
  nextMotionLoader_.Reset();
  common::SafeRelease(nextMotion);
  nextMotionLoader_.SetContext(resources_);
  // Runs on a thread even when threadLoading is off, so the next motion is never there on return;
  // it arrives through Update.
  if (!nextMotionLoader_.Start(name, motionName)) {
    return ReportEngineError("%s", msg::kNextMotionThreadStartFailed);
  }
  nextMotionLoading = true;
  return true;
}

bool CInstance::TakeNextMotion() {
  CMotionDataRef* taken = nextMotionLoader_.Take();
  nextMotionLoading = false;
  if (taken == nullptr) return ReportEngineError("%s", msg::kNextMotionReadFailed);
  common::SafeRelease(nextMotion);
  nextMotion = taken;
  return true;
}

bool CInstance::LoadEffect(std::string_view effectName) {
  // Handled ahead of the busy test, so an effect can be dropped even while its load is running.
  if (effectName.empty()) {
    effectLoader_.Reset();
    common::SafeRelease(effect);
    effectLoading = false;
    return true;
  }
  if (effectLoading) return ReportEngineError("%s", msg::kEffectAlreadyLoading);
  effectLoader_.Reset();
  common::SafeRelease(effect);
  effectLoader_.SetSource(resources_);
  if (threadLoading) {
    if (!effectLoader_.Start(effectName)) {
      return ReportEngineError("%s", msg::kEffectThreadStartFailed);
    }
    effectLoading = true;
    return true;
  }
  if (!effectLoader_.Run(effectName)) {
    return ReportEngineError("%s", msg::kEffectImmediateLoadFailed);
  }
  return TakeEffect();
}

bool CInstance::TakeEffect() {
  CParticleEffect* taken = effectLoader_.TakeResult();
  effectLoading = false;
  if (taken == nullptr) return ReportEngineError("%s", msg::kEffectReadFailed);
  common::SafeRelease(effect);
  effect = taken;
  SetEffectFrameRange();
  return true;
}

void CInstance::SetEffectFrameRange() {
  int32_t first = 0;
  int32_t last = 0;
  CParticleEffect::GetFrameRange(effect, first, last);
  // Both timers get the same range, so SwapMotion does not change it. Frames 0 to 120 give begin
  // and loop_begin 0.0 and end and loop_end 120.0; the current frame is not touched.
  for (MotionTimer* timer : {&motionTimer, &nextMotionTimer}) {
    timer->begin = timer->loop_begin = static_cast<float>(first);
    timer->end = timer->loop_end = static_cast<float>(last);
  }
}

void CInstance::SwapMotion() {
  // Each timer moves with its motion, so the new current motion goes on from the frame it had
  // reached. The holders only change places, so no count changes, and FreeNextMotion can then drop
  // the old one.
  std::swap(motionTimer, nextMotionTimer);
  std::swap(motion, nextMotion);
}

void CInstance::FreeNextMotion() {
  nextMotionTimer = {};
  common::SafeRelease(nextMotion);
}

bool CInstance::EnsureLightParamList() {
  if (lightParams == nullptr) lightParams = new CLightParamList();
  return true;
}

bool CInstance::SaveLightParam(std::string_view path) {
  if (path.empty() || type != kInstanceLightParam) return false;
  // An instance that has no list yet saves a newly made one instead of failing.
  EnsureLightParamList();
  fileimage::CFileImageMaker image;
  // The image's own failure mark is tested too, so that an incomplete image does not replace the
  // file on disk.
  if (!lightParams->Save(image) || image.failed) return false;
  return common::WriteWholeFile(image.bytes, path);
}

// ---- Per frame --------------------------------------------------------------------

bool CInstance::Update(int32_t elapsedMs) {
  // Finished loads are taken before the timers advance, so new data is used in the same frame. A
  // failed take ends this update with the timers unmoved, but it has already cleared its loading
  // flag, so the next Update does not stop at it again.
  if (polyDataLoading && !polyDataLoader_.Running() && !TakePolyData()) return false;
  if (motionLoading && !motionLoader_.Running() && !TakeMotion()) return false;
  if (nextMotionLoading && !nextMotionLoader_.Running() && !TakeNextMotion()) return false;
  if (lightParamLoading && !lightParamLoader_.Running() && !TakeLightParam()) return false;
  if (effectLoading && !effectLoader_.Running() && !TakeEffect()) return false;
  AdvanceMotionTimer(motionTimer, elapsedMs, fps);
  // Without blendPutTime the next motion stands still at its frame while the current one plays.
  if (blendPutTime) AdvanceMotionTimer(nextMotionTimer, elapsedMs, fps);
  AnimateSkeleton(elapsedMs);
  return true;
}

void CInstance::AnimateSkeleton(int32_t elapsedMs) {
  // A hidden instance keeps its last bone matrices, although its timers still run.
  if (motion == nullptr || !draw) return;
  CMotionData* current = motion->Motion();
  // Before its first step the skeleton is placed in the pose of frame 0, or given an empty pose if
  // the motion has no keys.
  if (!skeleton.pose_set) {
    pose_.clear();
    if (HasKeys(current)) current->GetPose(0.0f, pose_);
    skeleton.SetPose(pose_);
  }
  // Tracks are blended pair by pair, so the counts must match; a motion of 50 tracks beside one of
  // 48 falls through and the current motion plays alone.
  if (motionBlend && nextMotion != nullptr &&
      motion->GetBoneTrackCount() == nextMotion->GetBoneTrackCount()) {
    CMotionData* next = nextMotion->Motion();
    if (HasKeys(current) && HasKeys(next)) {
      BlendBoneMatrices(boneMatrices, *current, motionTimer.frame, *next, nextMotionTimer.frame,
                        blendRate);
    }
    // Blending writes the matrices straight from the two motions and leaves the skeleton's
    // dynamics unstepped. If either motion has no keys, the matrices of the last frame stay.
    return;
  }
  if (HasKeys(current)) {
    current->GetPose(motionTimer.frame, pose_);
    // The step is in seconds: 16 ms become 0.016.
    skeleton.StepDynamics(pose_, static_cast<float>(elapsedMs) / 1000.0f);
  }
  skeleton.GetBoneMatrices(boneMatrices);
}

// ---- Placement and queries --------------------------------------------------------

common::Matrix4 CInstance::GetRotationMatrix() const {
  // The turns are joined in the order Y, X, Z. Rotations do not commute, so another order would
  // give another orientation for the same three angles.
  common::Matrix4 m = common::MatrixRotationY(heading);
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationX(pitch));
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationZ(bank));
  return m;
}

common::Matrix4 CInstance::GetWorldMatrix() const {
  common::Matrix4 m = common::MatrixIdentity();
  m.at(0, 0) = scale.x;
  m.at(1, 1) = scale.y;
  m.at(2, 2) = scale.z;
  // Scale comes first, then rotation, then translation, so the scale acts along the object's own
  // axes and does not stretch its position.
  common::MultiplyMatrix4x4InPlace(m, GetRotationMatrix());
  common::MultiplyMatrix4x4InPlace(m, common::MatrixTranslation(position));
  return m;
}

common::Vec3 CInstance::TransformPosByBone(int32_t bone, const common::Vec3& p) const {
  // Before the first animated frame boneMatrices is empty, so this also catches every bone then.
  // The point comes back as given, without the world matrix applied.
  if (polyData == nullptr || bone < 0 || bone >= static_cast<int32_t>(boneMatrices.size())) {
    return p;
  }
  // The bone matrix takes the point into model space and the world matrix takes it on into the
  // scene.
  common::Matrix4 m = boneMatrices[bone];
  common::MultiplyMatrix4x4InPlace(m, GetWorldMatrix());
  return common::TransformCoord(m, p);
}

bool CInstance::GetBindPoseMatrices(std::vector<common::Matrix4>& out) const {
  if (polyData == nullptr) return false;
  out.clear();
  for (const CPolyBone& bone : polyData->Bones()) {
    out.push_back(CSQT::ToMatrixTranslateFirst(CSQT(bone.rotation, bone.position)));
  }
  return true;
}

bool CInstance::GetBoneEulerAngle(int32_t bone, common::Vec3& degrees) const {
  if (!skeleton.bone_list.Contains(bone)) return false;
  degrees = common::QuaternionToEulerDegrees(skeleton.bone_list.bones[bone].local_pose.rotation);
  return true;
}

bool CInstance::GetMaterialName(int32_t material, std::string& out) const {
  if (polyData == nullptr || material < 0 || material >= polyData->MaterialCount()) return false;
  out = polyData->MaterialName(material);
  return true;
}

bool CInstance::SetPointPos(int32_t index, const common::Vec3& p) {
  if (index < 0 || index >= kInstancePointCount) return false;
  points[index] = p;
  return true;
}

common::Vec3 CInstance::GetPointPos(int32_t index) const {
  if (index < 0 || index >= kInstancePointCount) return {0.0f, 0.0f, 0.0f};
  return points[index];
}

bool CInstance::SetVertexPos(int32_t index, const common::Vec3& p) {
  if (index < 0 || index >= kInstanceVertexCount) return false;
  vertexPositions[index] = p;
  return true;
}

CInstance* CInstance::GetTargetInstance(int32_t slot) const {
  // Targets are kept as list numbers and looked up at each call. An empty slot gives null, and a
  // slot that was refilled gives the new instance. The pointer is returned without an added
  // reference.
  if (owner_ == nullptr || slot < 0 || slot >= kInstanceTargetCount) return nullptr;
  return GetInstance(*owner_, targets[slot]);
}

std::string CInstance::GetInfoText() const {
  return polyData != nullptr ? polyData->GetInfoText() : std::string();
}

std::string CInstance::GetMaterialInfoText() const {
  return polyData != nullptr ? polyData->GetMaterialInfoText() : std::string();
}

// ---- Collision and paths ------------------------------------------------------------

bool CInstance::CollisionGridReady() {
  if (polyData == nullptr) return false;
  // Build runs only while built is 0, so the first query after a Load pays for it and later ones
  // reuse the grid.
  return collisionGrid.built != 0 || collisionGrid.Build(*polyData);
}

bool CInstance::PathFinderReady() {
  if (polyData == nullptr) return false;
  return pathFinder.built != 0 || pathFinder.Build(*polyData);
}

float CInstance::Calc2DDetectionHeight(float x, float z) {
  // 0 also stands for having no grid, so a caller cannot tell that from ground at height 0.
  return CollisionGridReady() ? collisionGrid.GetHeight(x, z) : 0.0f;
}

bool CInstance::Calc2DDetection(const common::Vec3& from, const common::Vec3& to, float radius,
                                common::Vec3& out) {
  // On false out is left untouched, unlike in IntersectEyeVec, which clears it first.
  if (!CollisionGridReady()) return false;
  out = collisionGrid.Move(from, to, radius);
  return true;
}

bool CInstance::FindPath(const common::Vec3& start, const common::Vec3& goal,
                         const CViewFrustum& view) {
  return PathFinderReady() && pathFinder.FindPath(start, goal, view);
}

bool CInstance::IntersectEyeVec(const common::Vec3& p0, const common::Vec3& p1,
                                const common::Matrix4& view, common::Vec3& out) {
  out = {0.0f, 0.0f, 0.0f};
  return PathFinderReady() && pathFinder.IntersectSegment(p0, p1, view, out);
}

// ---- Instance list ----------------------------------------------------------------

int32_t AddNewInstance(std::vector<CInstance*>& list, IInstanceResources* resources,
                       bool threaded) {
  auto* instance = new (std::nothrow) CInstance(&list, resources, threaded);
  if (instance == nullptr) return -1;
  // The lowest free slot is filled before the list grows, and the other instances keep their
  // numbers. A list of A, null, C gives 1; a list of A, B gives 2.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == nullptr) {
      list[i] = instance;
      return static_cast<int32_t>(i);
    }
  }
  list.push_back(instance);
  return static_cast<int32_t>(list.size() - 1);
}

// Gives up the list's own references; an instance that is also counted elsewhere lives on. It
// still points at this list, so the list object has to outlive it.
void ReleaseEveryInstance(std::vector<CInstance*>& list) {
  for (CInstance*& instance : list) common::SafeRelease(instance);
  list.clear();
}

bool UpdateAllInstances(std::vector<CInstance*>& list, int32_t elapsedMs) {
  for (CInstance* instance : list) {
    // The first failure ends the pass, so the instances after it are not advanced in this frame.
    if (instance != nullptr && !instance->Update(elapsedMs)) return false;
  }
  return true;
}

bool IsAnyInstanceLoading(const std::vector<CInstance*>& list) {
  for (CInstance* instance : list) {
    if (instance != nullptr && instance->IsThreadLoading()) return true;
  }
  return false;
}

CInstance* GetInstance(const std::vector<CInstance*>& list, int32_t number) {
  // A number in range can still name an empty slot, so callers have to test the result for null in
  // either case.
  if (number < 0 || number >= static_cast<int32_t>(list.size())) return nullptr;
  return list[number];
}

}  // namespace harroengine
