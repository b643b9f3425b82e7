// A content's handle to one numbered sprite of the sprite engine, and the bridge of
// small calls by sprite number that the handles and the content kinds go through.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/surface.h"
#include "graphics/graph/graph.h"

namespace fenno {
class CSpriteRecord;
}

namespace partsengine {

// What making sprites needs, all pointing into the engine's fields (never owned),
// so a service replaced by a later Init reaches every handle at once.
struct SpriteHandleContext {
  const int32_t* firstSpriteNumber = nullptr;  // the engine's ContentSpriteNumberBase
  ISurfaceFactory* const* surfaceFactory = nullptr;
  IGraph* const* graphics = nullptr;
};

class SpriteHandle {
 public:
  SpriteHandle() = default;
  explicit SpriteHandle(const SpriteHandleContext& context) : context_(context) {}

  int32_t Number() const { return number_; }
  bool HasSprite() const { return number_ != -1; }

  void Delete();
  // An empty name deletes the sprite (true). A failure keeps the previous number.
  bool SetCG(const std::string& name);
  bool SetCGFromFile(const std::string& file);
  bool SetCutCG(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name);
  // Types: 0 as is, 1 mirrored left to right, 2 top to bottom, 3 stretched to the size.
  bool SetCGWithDrawType(const std::string& name, int32_t drawType, int32_t width, int32_t height);
  // Types 0 to 2 only.
  bool SetCGFromFileWithDrawType(const std::string& file, int32_t drawType);
  bool Create(int32_t width, int32_t height, int32_t r, int32_t g, int32_t b, int32_t alpha);
  bool CreatePixelOnly(int32_t width, int32_t height);
  bool MirrorLeftRight();
  bool MirrorTopBottom();
  // False for a size past the requested-surface limits (graphics/surface).
  bool StretchTo(int32_t width, int32_t height);
  bool StretchBilinearTo(int32_t width, int32_t height);
  // One reference, the caller's; null without factory or for a surface of no plane.
  ISurface* CreateSurfaceLike(ISurface* source);
  // These go straight to the record found last while the table's generation says no
  // record has left it since: the parts update sends them every frame.
  bool SetPos(int32_t x, int32_t y);
  void SetShow(bool show);
  void SetZ(int32_t z);
  void SetBlendRate(int32_t rate);  // kept within 0..255
  void SetDrawMethod(int32_t method);
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b);
  void SetAddColor(int32_t r, int32_t g, int32_t b, int32_t a);
  // Not counted for the caller; copied first when shared.
  ISurface* GetSurfaceForWrite();
  bool SetSurface(ISurface* surface);
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetTransformMode(int32_t mode);
  void SetTransform(const float values[24]);
  bool IsPointIn(int32_t x, int32_t y, bool pixelDecide);
  // The sprite's record in the current table, for callers that would otherwise look
  // it up once a field; null when unusable, without sprite or without record.
  fenno::CSpriteRecord* Record() const;

 private:
  bool Usable() const { return context_.firstSpriteNumber != nullptr; }
  int32_t TakeNumber() const;
  // Runs `set` on the handle's number, or on a fresh one kept only on success.
  template <typename Set>
  bool SetOnNumber(Set set);
  bool Mirror(bool leftRight);
  bool Stretch(int32_t width, int32_t height, bool bilinear);
  // Every change of number goes through here: the kept record belongs to the old one.
  void SetNumber(int32_t number);
  // The record of a number above 0 in the current table, kept; null without one.
  fenno::CSpriteRecord* Kept();

  SpriteHandleContext context_;
  int32_t number_ = -1;
  fenno::CSpriteRecord* record_ = nullptr;  // of number_, while keptIn_ is the generation
  uint64_t keptIn_ = 0;
};

// Several handles at once (one per glyph). Handles are owned.
class SpriteHandleList {
 public:
  ~SpriteHandleList() { Clear(); }
  std::vector<SpriteHandle*> handles;
  void Clear();
  void SetShow(bool show);
  void SetBlendRate(int32_t rate);
  void SetAlphaClipper(int32_t clipper);
  void SetAddColor(int32_t r, int32_t g, int32_t b);
};

// The sprite engine's current table by sprite number. Every call answers false, 0 or
// null while there is no sprite engine with a manager.
namespace SpriteEngineBridge {

bool SetCG(int32_t sprite, const std::string& name);
bool SetCGFromFile(int32_t sprite, const std::string& file);
bool SetCutCG(int32_t sprite, const std::string& name, int32_t x, int32_t y, int32_t width,
              int32_t height);
bool SetTextSprite(int32_t sprite, const std::string& text);
bool SetTransformPos(int32_t sprite, const float values[24]);
ISurface* GetSpriteSurface(int32_t sprite);  // not counted
bool SetSurface(int32_t sprite, ISurface* surface);
bool SetSurfaceArea(int32_t sprite, int32_t x, int32_t y, int32_t width, int32_t height);
bool SetAlphaClipper(int32_t sprite, int32_t clipper);
bool SetTransformMode(int32_t sprite, int32_t mode);
int32_t GetSpriteY(int32_t sprite);
// Width and height in one look-up; false (both 0) without the sprite.
bool GetSpriteSize(int32_t sprite, int32_t* width, int32_t* height);
int32_t GetSpriteWidth(int32_t sprite);
int32_t GetSpriteHeight(int32_t sprite);
bool ExistsCG(const std::string& name);
int32_t GetCGFormat(const std::string& name);
int32_t GetCGWidth(const std::string& name);
int32_t GetCGHeight(const std::string& name);
// The first number at or above `first` without a sprite record; `first` itself
// without a sprite engine.
int32_t GetUnusedSpriteNumber(int32_t first);
bool DeleteSprite(int32_t sprite);
// The current table's generation (fenno::CSpriteTable); 0 without one.
uint64_t TableGeneration();
bool IsPointInSprite(int32_t sprite, int32_t x, int32_t y, bool pixelDecide);

}  // namespace SpriteEngineBridge

// The services the engine takes at start-up, into its holders.
namespace SurfaceFactory {
// The locked surface factory (borrowed: the factories outlive the engine); false
// when there is none.
bool Acquire(ISurfaceFactory*& holder);
}  // namespace SurfaceFactory
// The process-wide IGraph (it counts nothing); false when there is none.
bool AcquireGraphicsLibrary(IGraph*& holder);

// Both do nothing without a graphics library.
void StretchRGBA(IGraph* graph, ISurface* destination, int32_t width, int32_t height,
                 ISurface* source, float sx, float sy, float sw, float sh);
void StretchBilinear(IGraph* graph, float dx, float dy, float dw, float dh, ISurface* destination,
                     ISurface* source, float sx, float sy, float sw, float sh);

}  // namespace partsengine
