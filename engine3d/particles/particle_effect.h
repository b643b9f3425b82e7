// A particle effect: the emitters of one ".3de" text, their key tracks and how
// they evaluate at a frame, their texture frames, and the effect's frame range.
// An effect is filled by one Parse before it is shared and never changes after;
// only its reference count is locked. Frames count at 30 per second, angles are
// degrees, matrices are row-major and applied to row vectors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/threads.h"
#include "common/vecmath.h"
#include "engine3d/motion/key_track.h"
#include "engine3d/resource/thread_loader.h"

namespace harroengine {

// Where effect files come from: the engine's data, loose or archived.
class IEffectDataSource {
 public:
  // True with the bytes of the named file; false when it is nowhere or unreadable.
  virtual bool ReadData(std::string_view name, std::vector<uint8_t>& out) = 0;
  // The folder effect files are written back into, with its trailing separator.
  virtual std::string DataFolder() = 0;

 protected:
  ~IEffectDataSource() = default;
};

// The emitter path's value: a point, and a spawn offset (radius, 0, 0) turned
// about Y by angle.
struct CEmitterPos {
  float x = 0, y = 0, z = 0, radius = 0, angle = 0;
};
struct CEmitterSize {
  float value = 1.0f;
};
// Euler angles about X, Y and Z.
struct CEmitterRotate {
  float x = 0, y = 0, z = 0;
  // Rotation about Y, then X, then Z.
  common::Matrix4 ToMatrix() const;
  common::Quaternion ToQuaternion() const;
  // From `from` (this key's predecessor) to this value at t, by the earlier key's code.
  common::Quaternion InterpolateQuaternion(const CEmitterRotate& from, float t, int32_t type) const;
};

using EmitterPosKey = FrameKey<CEmitterPos>;
using EmitterSizeKey = FrameKey<CEmitterSize>;
using EmitterRotateKey = FrameKey<CEmitterRotate>;

enum EmitterKind : int32_t {
  kEmitterBillboard = 0,
  kEmitterPolygon = 1,
  kEmitterCamera = 2,
  kEmitterCameraShake = 3,
};

inline constexpr int32_t kEmitterTextureSlots = 32;

// Every setting of one ".3de" object, with the defaults an object without keys has.
class CEmitter {
 public:
  CEmitter();
  virtual ~CEmitter() = default;
  CEmitter(const CEmitter&) = default;
  CEmitter& operator=(const CEmitter&) = default;

  void GetFrameRange(int32_t& start, int32_t& end) const;
  // Slot 0 = firstName; slots 1.. the numbered frames "<firstName>_NN" found as loose
  // files under `folder` (a game-folder name), as long as the run is unbroken.
  void SetTextureFrames(const std::string& firstName, const std::string& folder);
  // Empty outside 0..31.
  std::string GetTextureName(int32_t index) const;
  CEmitterPos GetPosition(float frame) const;
  // The unit direction of the path around the frame (zero where it stands still).
  common::Vec3 GetMoveDirection(float frame) const;

  int32_t kind = kEmitterBillboard;
  std::string name;
  int32_t moveType = 0;
  int32_t spawnPositionType = 0;
  float spawnDistance = 0.0f;
  int32_t count = 1;
  int32_t childFrames = 0;
  float startSize = 1.0f, endSize = 1.0f;
  float startSizeX = 1.0f, endSizeX = 1.0f;
  float startSizeY = 1.0f, endSizeY = 1.0f;
  int32_t directionType = 0;
  common::Vec3 direction{0, 0, 0};
  float directionAngle = 0.0f;
  int32_t attitudeType = 1;
  int32_t emitterLinkType = 0;
  float speed = 0.0f;
  float acceleration = 0.0f;
  float moveDistance = 0.0f;
  float moveCurve = 1.0f;
  bool freeFall = false;
  float mass = 0.0f;
  float airResistance = 0.0f;
  float alphaFadeInFrames = 0.0f;
  float alphaFadeOutFrames = 0.0f;
  std::vector<std::string> textures;  // always kEmitterTextureSlots
  std::string polygonName;
  common::Vec3 offset{0, 0, 0};
  std::vector<EmitterPosKey> positionKeys;
  std::vector<EmitterSizeKey> sizeKeys;
  std::vector<EmitterSizeKey> sizeXKeys;
  std::vector<EmitterSizeKey> sizeYKeys;
  std::vector<EmitterRotateKey> rotationKeys;
  std::vector<MulAlphaKey> alphaKeys;
  int32_t upVectorType = 0;
  std::vector<int32_t> damage{0, 0};
  common::Vec3 curveDistance{0, 0, 0};
  float textureAnimeFrames = 1.0f;
  int32_t blendType = 1;
  int32_t stopFrame = 0;
  int32_t frameReference = 0;
  std::vector<int32_t> frameReferenceTargets{0};
  // Each pair holds exactly two values.
  std::vector<float> orbitAngleX{0, 0}, orbitDistanceX{0, 0};
  std::vector<float> orbitAngleY{0, 0}, orbitDistanceY{0, 0};
  std::vector<float> orbitAngleZ{0, 0}, orbitDistanceZ{0, 0};
  std::vector<float> spinAngleX{0, 0}, spinAngleY{0, 0}, spinAngleZ{0, 0};
  float childTilt = 1.0f;
  float childTilt2 = 1.0f;
  int32_t childMoveDirectionType = 0;
};

class CParticleEffect {
 public:
  // The most particles a view of one effect makes.
  static constexpr int32_t kParticleLimit = 100000;
  // The most emitters and the largest ".3de" text one effect may have: the format
  // bounds neither, and no effect needs more. A parse past either fails, reported.
  static constexpr int32_t kMaxEmitters = 4096;
  static constexpr int32_t kMaxTextSize = 16 * 1024 * 1024;

  CParticleEffect() = default;
  CParticleEffect(std::string effectName, std::string filePath)
      : name(std::move(effectName)), path(std::move(filePath)) {}
  CParticleEffect(const CParticleEffect&) = delete;
  CParticleEffect& operator=(const CParticleEffect&) = delete;

  int32_t AddRef() { return count_.Increment(); }
  // The remaining count; deletes the effect at 0.
  int32_t Release();

  // The emitters of a ".3de" text. Messages go to the engine's error report (a fault
  // the parse reads past is reported for its first few times only); after a failure
  // the objects read before the failing one stay and revision stays.
  static bool Parse(const uint8_t* data, CParticleEffect* effect, int32_t size);
  // The ".3de" text of the emitters; false (nothing in `out`) when a value has no
  // word of its enumeration or is not finite.
  static bool Write(const CParticleEffect& effect, std::vector<uint8_t>& out);
  // Writes the text to `path`, replacing the old file only when all of it is written;
  // false without a name.
  static bool Save(CParticleEffect* effect);
  // (0, 0) without emitters or without an effect.
  static void GetFrameRange(const CParticleEffect* effect, int32_t& begin, int32_t& end);

  // A view of this revision could not be made or built: that was reported once, and
  // no view of it is tried again, so a broken effect costs one box, not one a frame.
  // Main thread only.
  void MarkViewFailed() { failedViewRevision_ = revision; }
  bool ViewFailed() const { return failedViewRevision_ == revision; }

  std::string name;      // also the folder its texture frames are probed in
  std::string path;      // the ".3de" file Save writes
  int32_t revision = 0;  // raised by every successful Parse
  std::vector<CEmitter> emitters;

 private:
  ~CParticleEffect() = default;
  thread::CRefCounter count_;
  int32_t failedViewRevision_ = -1;
};

// ---- Track evaluation (at a float frame; no allocation) ----------------------------

CEmitterPos EvaluatePositionTrack(const std::vector<EmitterPosKey>& keys, int32_t moveType,
                                  float frame);
common::Quaternion EvaluateRotationTrack(int32_t moveType,
                                         const std::vector<EmitterRotateKey>& keys, float frame);
CEmitterSize EvaluateSizeTrack(const std::vector<EmitterSizeKey>& keys, float frame);

// Left-handed rotations, every element written.
common::Matrix4 BuildRotationXMatrix(float degrees);
common::Matrix4 BuildRotationYMatrix(float degrees);
common::Matrix4 BuildRotationZMatrix(float degrees);

// ---- Loading ------------------------------------------------------------------------

// A new effect read from the source, or null.
CParticleEffect* LoadParticleEffect(IEffectDataSource* source, const std::string& name,
                                    const std::string& unused);

// An instance's effect loader.
class EffectDataLoader {
 public:
  EffectDataLoader() : loader_(&LoadParticleEffect) {}
  void SetSource(IEffectDataSource* source) { loader_.SetContext(source); }
  void Reset() { loader_.Reset(); }
  bool Start(std::string_view name) { return loader_.Start(name); }
  // Loads the stored-or-given name on the calling thread into the result.
  bool Run(std::string_view name) { return loader_.Run(name); }
  bool Running() const { return loader_.Running(); }
  // The caller's reference, or null.
  CParticleEffect* TakeResult() { return loader_.Take(); }

 private:
  CThreadLoader<CParticleEffect, IEffectDataSource> loader_;
};

}  // namespace harroengine
