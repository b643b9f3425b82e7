// The flat animation document: header, main time line and the five libraries, as
// one pass over a ".flat" file fills them. Read-only once parsed; players share it
// and its pieces by reference counting.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/interface.h"
#include "common/memory_buffer.h"
#include "formats/cg/cg_surface.h"

namespace partsengine {

// Every '/' becomes '\'; the trail byte of a Shift-JIS pair is never touched.
std::string NormalizeFlatName(std::string_view name);

class IKeyData : public IInterface {
 public:
  enum Kind : int32_t { kGraphic = 0, kSound = 1, kScript = 2 };
  virtual int32_t GetKind() const = 0;

 protected:
  ~IKeyData() = default;
};

// A value as well as a key: key chains hold copies (which start with their own count).
class CFlatKeyDataGraphic final : public IKeyData {
 public:
  CFlatKeyDataGraphic() = default;
  // The emitters' form; every other field at its default.
  CFlatKeyDataGraphic(int32_t x, int32_t y, float scaleX, float scaleY, float rotateX,
                      float rotateY, float rotateZ, int32_t anchorX, int32_t anchorY,
                      int32_t drawMethod, int32_t alpha);
  CFlatKeyDataGraphic(const CFlatKeyDataGraphic& other) { Set(other); }
  CFlatKeyDataGraphic& operator=(const CFlatKeyDataGraphic& other) {
    Set(other);
    return *this;
  }
  ~CFlatKeyDataGraphic() = default;

  int32_t AddRef() override { return ++count_; }
  int32_t Release() override;
  int32_t GetKind() const override { return kGraphic; }

  void Reset() { Set(CFlatKeyDataGraphic()); }
  // Every field but the count.
  void Set(const CFlatKeyDataGraphic& other);

  int32_t x = 0, y = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  float rotateX = 0.0f, rotateY = 0.0f, rotateZ = 0.0f;
  int32_t anchorX = 0, anchorY = 0;
  bool flipVertical = false, flipHorizontal = false;
  int32_t mulR = 255, mulG = 255, mulB = 255;
  int32_t addR = 0, addG = 0, addB = 0;
  int32_t drawMethod = 0;
  int32_t alpha = 255;

 private:
  int32_t count_ = 1;
};

class CFlatKeyDataSound final : public common::CRefCounted<IKeyData> {
 public:
  CFlatKeyDataSound() = default;
  int32_t GetKind() const override { return kSound; }
};

class CFlatKeyDataScript final : public common::CRefCounted<IKeyData> {
 public:
  CFlatKeyDataScript() = default;
  int32_t GetKind() const override { return kScript; }

  int32_t jumpFrame = -1;  // -1: no jump
  bool stop = false;
};

class CFlatLayerData final : public common::CRefCounted<IInterface> {
 public:
  enum Kind : int32_t { kGraphic = 3, kSound = 4, kScript = 5 };

  CFlatLayerData() = default;
  void Clear();

  int32_t Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  const std::string& ItemName() const { return itemName_; }
  int32_t StartFrame() const { return startFrame_; }
  int32_t FrameCount() const { return frameCount_; }
  // By frame; each key held with one reference.
  const std::map<int32_t, IKeyData*>& Keys() const { return keys_; }
  // The key at `frame` of a sound layer; null for other kinds. Borrowed.
  CFlatKeyDataSound* FindSoundKey(int32_t frame) const;

 private:
  friend class CFlatReader;
  ~CFlatLayerData() override { Clear(); }

  int32_t kind_ = 0;
  std::string name_;
  std::string itemName_;
  int32_t startFrame_ = 0;
  int32_t frameCount_ = 0;
  std::map<int32_t, IKeyData*> keys_;
};

class CFlatTimeLineData final : public common::CRefCounted<IInterface> {
 public:
  CFlatTimeLineData() = default;
  void Clear();

  // Each held with one reference.
  const std::vector<CFlatLayerData*>& Layers() const { return layers_; }
  // -1 without layers; else the largest start + count - 1, whatever the kind.
  int32_t LastFrame() const { return lastFrame_; }

 private:
  friend class CFlatReader;
  ~CFlatTimeLineData() override { Clear(); }

  std::vector<CFlatLayerData*> layers_;
  int32_t lastFrame_ = -1;
};

class CFlatStopMotionData final : public common::CRefCounted<IInterface> {
 public:
  enum Mode : int32_t { kSingle = 0, kLoop = 1, kBackAndForth = 2 };
  CFlatStopMotionData() = default;

  std::string baseImage;
  int32_t hold = 1;  // frames each image stays; above 0
  int32_t mode = kSingle;
};

// The 33 values of an emitter, in file order.
struct FlatEmitterValues {
  std::string imageName;  // an image or a stop motion
  int32_t shape = 0;      // 1 sphere surface, 2 circle in X-Z, other: a point
  float radius = 0;
  int32_t particleCount = 0;
  int32_t lifeFrames = 0;
  float scaleBirth = 0, scaleDeath = 0;
  float scaleXBirth = 0, scaleXDeath = 0;
  float scaleYBirth = 0, scaleYDeath = 0;
  int32_t directionMode = 0;
  float directionX = 0, directionY = 0, directionZ = 0;
  float spreadAngle = 0;
  bool followEmitter = false;
  float startSpeed = 0;
  float acceleration = 0;
  float extraDistance = 0;
  float extraDistanceEasing = 0;
  bool gravity = false;
  float mass = 0;
  float airResistance = 0;
  float rotateXBirth = 0, rotateXDeath = 0;
  float rotateYBirth = 0, rotateYDeath = 0;
  float rotateZBirth = 0, rotateZDeath = 0;
  int32_t fadeInFrames = 0;
  int32_t fadeOutFrames = 0;
  int32_t drawMethod = 0;
  int32_t seedFactor = 0;
};

class CFlatEmitterData final : public common::CRefCounted<IInterface>, public FlatEmitterValues {
 public:
  CFlatEmitterData() = default;
  void Reset() { static_cast<FlatEmitterValues&>(*this) = FlatEmitterValues(); }
};

class CFlatData final : public common::CRefCounted<IInterface> {
 public:
  // The library entry types of the file.
  enum EntryType : int32_t {
    kImage = 2,
    kSound = 4,
    kTimeLine = 5,
    kStopMotion = 6,
    kEmitter = 7,
  };
  // Each library by normalised name; every entry held with one reference.
  template <class T>
  using Library = std::map<std::string, T*>;

  CFlatData() = default;

  // Fills the document from a whole file; on false the caller discards it (it may
  // hold part of the file). Images decode through the global CG decoder.
  static bool Parse(CFlatData& document, const uint8_t* data, int64_t length);

  void Clear();

  int32_t Fps() const { return fps_; }
  int32_t ScreenWidth() const { return screenWidth_; }
  int32_t ScreenHeight() const { return screenHeight_; }
  float CameraDistance() const { return cameraDistance_; }
  float ViewWidth() const { return viewWidth_; }
  int32_t DocumentWidth() const { return documentWidth_; }
  int32_t DocumentHeight() const { return documentHeight_; }
  // Null until an "MTLC" chunk is read.
  CFlatTimeLineData* MainTimeLine() const { return mainTimeLine_; }

  const Library<ICGSurface>& Images() const { return images_; }
  const Library<IMemory>& Sounds() const { return sounds_; }
  const Library<CFlatTimeLineData>& TimeLines() const { return timeLines_; }
  const Library<CFlatStopMotionData>& StopMotions() const { return stopMotions_; }
  const Library<CFlatEmitterData>& Emitters() const { return emitters_; }

  bool HasImage(std::string_view name) const { return FindImage(name) != nullptr; }
  bool HasSound(std::string_view name) const { return FindSound(name) != nullptr; }
  bool HasTimeLine(std::string_view name) const { return FindTimeLine(name) != nullptr; }
  bool HasStopMotion(std::string_view name) const { return FindStopMotion(name) != nullptr; }
  bool HasEmitter(std::string_view name) const { return FindEmitter(name) != nullptr; }
  // Borrowed: a caller that keeps one adds its own reference.
  ICGSurface* FindImage(std::string_view name) const;
  IMemory* FindSound(std::string_view name) const;
  CFlatTimeLineData* FindTimeLine(std::string_view name) const;
  CFlatStopMotionData* FindStopMotion(std::string_view name) const;
  CFlatEmitterData* FindEmitter(std::string_view name) const;

  // The size of the image `name` names, through a stop motion's base image; the
  // outputs stay as they are when there is no such image.
  void GetImageSize(std::string_view name, int32_t& width, int32_t& height) const;

 private:
  friend class CFlatReader;
  ~CFlatData() override { Clear(); }

  int32_t fps_ = 0;
  int32_t screenWidth_ = 0;
  int32_t screenHeight_ = 0;
  float cameraDistance_ = 0;
  float viewWidth_ = 0;
  int32_t documentWidth_ = 0;
  int32_t documentHeight_ = 0;
  CFlatTimeLineData* mainTimeLine_ = nullptr;
  Library<ICGSurface> images_;
  Library<IMemory> sounds_;
  Library<CFlatTimeLineData> timeLines_;
  Library<CFlatStopMotionData> stopMotions_;
  Library<CFlatEmitterData> emitters_;
};

}  // namespace partsengine
