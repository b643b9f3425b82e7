/*
 * Gives the parts engine access to numbered sprites. The bridge functions that touch records look
 * up engine, manager and view anew on each call, and SpriteHandle builds on them with a number of
 * its own. A handle starts at -1, takes an unused number when it is first given an image, and goes
 * back to -1 in Delete. The setters sent every frame take a short path through Kept, which holds
 * on to the record pointer until the table's generation changes. Mirroring and stretching build a
 * new surface and install it under the same number.
 */
#include "parts/base/sprite_handle.h"

#include <algorithm>

#include "graphics/surface/surface_factory.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library.h"
#include "sprite/sprite_record.h"

namespace partsengine {
namespace {

// Null at any stage means there is no table to work on; callers test the result before they touch
// view->current.
fenno::CSpriteViewState* View() {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  if (engine == nullptr || engine->Manager() == nullptr) return nullptr;
  return engine->Manager()->View();
}

fenno::CSpriteRecord* Find(int32_t sprite) {
  fenno::CSpriteViewState* view = View();
  return view != nullptr ? fenno::FindSprite(sprite, view->current) : nullptr;
}

// Numbers below 1 are refused here, so the -1 of an empty handle can never make a record.
fenno::CSpriteRecord* FindOrCreate(int32_t sprite) {
  fenno::CSpriteViewState* view = View();
  return view != nullptr && sprite >= 1 ? fenno::GetOrCreateSprite(sprite, *view) : nullptr;
}

}  // namespace

namespace SpriteEngineBridge {

bool SetCG(int32_t sprite, const std::string& name) {
  return fenno::SP_SetCG(sprite, name.c_str());
}

bool SetCGFromFile(int32_t sprite, const std::string& file) {
  return fenno::SP_SetCGFromFile(sprite, file.c_str());
}

bool SetCutCG(int32_t sprite, const std::string& name, int32_t x, int32_t y, int32_t width,
              int32_t height) {
  return fenno::SP_SetCutCG(sprite, name.c_str(), x, y, width, height);
}

bool SetTextSprite(int32_t sprite, const std::string& text) {
  return fenno::SP_SetTextSprite(sprite, text.c_str());
}

bool SetTransformPos(int32_t sprite, const float values[24]) {
  return fenno::SP_SetSpriteTransformPos(sprite, values);
}

ISurface* GetSpriteSurface(int32_t sprite) {
  fenno::CSpriteRecord* record = Find(sprite);
  return record != nullptr ? record->surface : nullptr;
}

// Makes the record when the number has none yet, which lets a handle install a surface on a number
// it has only just taken.
bool SetSurface(int32_t sprite, ISurface* surface) {
  fenno::CSpriteRecord* record = FindOrCreate(sprite);
  return record != nullptr && fenno::SetSpriteSurface(*record, surface);
}

bool SetSurfaceArea(int32_t sprite, int32_t x, int32_t y, int32_t width, int32_t height) {
  fenno::CSpriteRecord* record = FindOrCreate(sprite);
  return record != nullptr && fenno::SetSpriteSurfaceArea(*record, {x, y, width, height});
}

// Works on an existing record only, unlike SetTransformMode below, which makes a missing one.
bool SetAlphaClipper(int32_t sprite, int32_t clipper) {
  fenno::CSpriteRecord* record = Find(sprite);
  if (record == nullptr) return false;
  record->alphaClipper = clipper;
  return true;
}

bool SetTransformMode(int32_t sprite, int32_t mode) {
  fenno::CSpriteRecord* record = FindOrCreate(sprite);
  if (record == nullptr) return false;
  record->transformMode = mode;
  return true;
}

// A missing sprite also reads as 0, so the result alone does not tell whether the sprite exists.
int32_t GetSpriteY(int32_t sprite) {
  fenno::CSpriteRecord* record = Find(sprite);
  return record != nullptr ? record->y : 0;
}

// Both outputs are written on every path, so neither pointer may be null.
bool GetSpriteSize(int32_t sprite, int32_t* width, int32_t* height) {
  fenno::CSpriteRecord* record = Find(sprite);
  *width = record != nullptr ? record->width : 0;
  *height = record != nullptr ? record->height : 0;
  return record != nullptr;
}

int32_t GetSpriteWidth(int32_t sprite) {
  fenno::CSpriteRecord* record = Find(sprite);
  return record != nullptr ? record->width : 0;
}

int32_t GetSpriteHeight(int32_t sprite) {
  fenno::CSpriteRecord* record = Find(sprite);
  return record != nullptr ? record->height : 0;
}

bool ExistsCG(const std::string& name) {
  return fenno::CG_IsExist(name.c_str());
}

int32_t GetCGFormat(const std::string& name) {
  return fenno::CG_GetFormat(name.c_str());
}

int32_t GetCGWidth(const std::string& name) {
  return fenno::GetCGWidth(name.c_str());
}

int32_t GetCGHeight(const std::string& name) {
  return fenno::GetCGHeight(name.c_str());
}

int32_t GetUnusedSpriteNumber(int32_t first) {
  fenno::CSpriteViewState* view = View();
  return view != nullptr ? fenno::GetUnusedSpriteNumber(first, view->current) : first;
}

bool DeleteSprite(int32_t sprite) {
  fenno::CSpriteViewState* view = View();
  return view != nullptr && fenno::DeleteSprite(sprite, *view);
}

uint64_t TableGeneration() {
  fenno::CSpriteViewState* view = View();
  return view != nullptr ? view->current.generation : 0;
}

bool IsPointInSprite(int32_t sprite, int32_t x, int32_t y, bool pixelDecide) {
  fenno::CSpriteViewState* view = View();
  return view != nullptr && fenno::IsPointInSprite(sprite, x, y, pixelDecide, *view);
}

}  // namespace SpriteEngineBridge

namespace SurfaceFactory {

// The holder is overwritten even on failure, and is then null. Handles that point at the holder
// see the new value on their next use.
bool Acquire(ISurfaceFactory*& holder) {
  holder = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  return holder != nullptr;
}

}  // namespace SurfaceFactory

bool AcquireGraphicsLibrary(IGraph*& holder) {
  holder = graph::GetGraph();
  return holder != nullptr;
}

// The stretched image always starts at the destination's (0, 0); only StretchBilinear takes a
// destination position.
void StretchRGBA(IGraph* graph, ISurface* destination, int32_t width, int32_t height,
                 ISurface* source, float sx, float sy, float sw, float sh) {
  if (graph != nullptr)
    graph->StretchRGBA(destination, 0, 0, width, height, source, sx, sy, sw, sh);
}

void StretchBilinear(IGraph* graph, float dx, float dy, float dw, float dh, ISurface* destination,
                     ISurface* source, float sx, float sy, float sw, float sh) {
  if (graph != nullptr) graph->StretchBilinear(destination, dx, dy, dw, dh, source, sx, sy, sw, sh);
}

// Reads the base through the context pointer, so callers must have passed Usable() first. Nothing
// is reserved: until a record is made under the number, another call can be given the same one.
int32_t SpriteHandle::TakeNumber() const {
  return SpriteEngineBridge::GetUnusedSpriteNumber(*context_.firstSpriteNumber);
}

// Say number_ is -1 and 700 is unused: set(700) succeeding makes 700 the handle's number, while a
// failure deletes 700 and leaves -1. With number_ already 12, a failure leaves 12 in place and
// deletes nothing, because that sprite existed before the call.
template <typename Set>
bool SpriteHandle::SetOnNumber(Set set) {
  const bool fresh = number_ == -1;
  const int32_t number = fresh ? TakeNumber() : number_;
  if (!set(number)) {
    // A record the failed call may have left on the fresh number would never be freed.
    if (fresh) SpriteEngineBridge::DeleteSprite(number);
    return false;
  }
  SetNumber(number);
  return true;
}

// A pointer kept for the old number would send later setters to the wrong sprite. When the number
// stays the same the pointer may stay too, since Kept still compares the generation.
void SpriteHandle::SetNumber(int32_t number) {
  if (number != number_) record_ = nullptr;
  number_ = number;
}

// The handle forgets its number whatever the engine answers. A second call finds -1 and does
// nothing.
void SpriteHandle::Delete() {
  if (!Usable() || number_ == -1) return;
  SpriteEngineBridge::DeleteSprite(number_);
  SetNumber(-1);
}

// The empty name is handled before SetOnNumber, so clearing an image never takes a number.
bool SpriteHandle::SetCG(const std::string& name) {
  if (!Usable()) return false;
  if (name.empty()) {
    Delete();
    return true;
  }
  return SetOnNumber([&](int32_t n) { return SpriteEngineBridge::SetCG(n, name); });
}

bool SpriteHandle::SetCGFromFile(const std::string& file) {
  if (!Usable()) return false;
  if (file.empty()) {
    Delete();
    return true;
  }
  return SetOnNumber([&](int32_t n) { return SpriteEngineBridge::SetCGFromFile(n, file); });
}

bool SpriteHandle::SetCutCG(int32_t x, int32_t y, int32_t width, int32_t height,
                            const std::string& name) {
  if (!Usable()) return false;
  if (name.empty()) {
    Delete();
    return true;
  }
  return SetOnNumber(
      [&](int32_t n) { return SpriteEngineBridge::SetCutCG(n, name, x, y, width, height); });
}

bool SpriteHandle::SetCGWithDrawType(const std::string& name, int32_t drawType, int32_t width,
                                     int32_t height) {
  // The image is set first because mirroring and stretching work on the surface it brings. If the
  // later step fails, or drawType is unknown, the result is false but the new image stays on the
  // sprite as it was loaded.
  if (!SetCG(name)) return false;
  // An empty name has just deleted the sprite, so there is no surface left to mirror or stretch.
  if (name.empty()) return true;
  switch (drawType) {
    case 0:
      return true;
    case 1:
      return MirrorLeftRight();
    case 2:
      return MirrorTopBottom();
    case 3:
      return StretchTo(width, height);
    default:
      return false;
  }
}

// Type 3 falls to the default and answers false, since no target size is passed in here.
bool SpriteHandle::SetCGFromFileWithDrawType(const std::string& file, int32_t drawType) {
  if (!SetCGFromFile(file)) return false;
  if (file.empty()) return true;
  switch (drawType) {
    case 0:
      return true;
    case 1:
      return MirrorLeftRight();
    case 2:
      return MirrorTopBottom();
    default:
      return false;
  }
}

// Sizes are checked before the old sprite goes, so a bad size leaves it alone. After that point
// the old sprite is gone: if the engine then fails to create the new one, the handle is left at
// -1, unlike SetCG, which keeps its previous number.
bool SpriteHandle::Create(int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                          int32_t alpha) {
  if (!Usable() || width < 1 || height < 1) return false;
  Delete();
  const int32_t number = TakeNumber();
  if (!fenno::CreateSprite(number, width, height, r, g, b, alpha)) return false;
  SetNumber(number);
  return true;
}

// Goes through SetOnNumber, so a handle that has a sprite reuses its number instead of deleting
// first as Create does.
bool SpriteHandle::CreatePixelOnly(int32_t width, int32_t height) {
  if (!Usable() || width <= 0 || height <= 0) return false;
  return SetOnNumber([&](int32_t n) { return fenno::CreatePixelOnlySprite(n, width, height); });
}

// The new surface gets the same planes as the source, so the plane-by-plane copies in Mirror find
// a matching plane on both sides. Only the size, depth and planes are taken over; no pixels are
// copied here.
ISurface* SpriteHandle::CreateSurfaceLike(ISurface* source) {
  ISurfaceFactory* factory =
      context_.surfaceFactory != nullptr ? *context_.surfaceFactory : nullptr;
  if (factory == nullptr || source == nullptr) return nullptr;
  const int32_t w = source->GetWidth(), h = source->GetHeight();
  if (source->HasPixel() && source->HasAlpha()) {
    return factory->CreateWithAlpha(w, h, source->GetBitsPerPixel());
  }
  if (source->HasPixel()) return factory->CreatePixelOnly(w, h, source->GetBitsPerPixel());
  if (source->HasAlpha()) return factory->CreateAlphaOnly(w, h);
  return nullptr;
}

// Draws the flipped image into a second surface and then swaps it in, so the source is never read
// and written at once.
bool SpriteHandle::Mirror(bool leftRight) {
  IGraph* graph = context_.graphics != nullptr ? *context_.graphics : nullptr;
  if (!Usable() || graph == nullptr || number_ == -1) return false;
  ISurface* source = SpriteEngineBridge::GetSpriteSurface(number_);
  ISurface* copy = CreateSurfaceLike(source);
  // CreateSurfaceLike answers null for a null source too, so this one test also guards the reads
  // of source below.
  if (copy == nullptr) return false;
  const int32_t w = source->GetWidth(), h = source->GetHeight();
  // Colour and alpha are flipped by separate calls, each only when the source has that plane. A
  // surface with both needs both, or its alpha would no longer match the picture.
  if (source->HasPixel()) {
    if (leftRight) {
      graph->CopyRGBMirrorX(copy, 0, 0, source, 0, 0, w, h);
    } else {
      graph->CopyRGBMirrorY(copy, 0, 0, source, 0, 0, w, h);
    }
  }
  if (source->HasAlpha()) {
    if (leftRight) {
      graph->CopyAlphaMirrorX(copy, 0, 0, source, 0, 0, w, h);
    } else {
      graph->CopyAlphaMirrorY(copy, 0, 0, source, 0, 0, w, h);
    }
  }
  const bool set = SpriteEngineBridge::SetSurface(number_, copy);
  // Gives up the reference that creation returned, whether or not the sprite accepted the surface.
  copy->Release();
  return set;
}

bool SpriteHandle::MirrorLeftRight() {
  return Mirror(true);
}

bool SpriteHandle::MirrorTopBottom() {
  return Mirror(false);
}

// Scales the whole current surface to the new size and installs the result under the same number.
// On any failure before SetSurface the sprite keeps its old surface. Repeated calls scale the
// already scaled image, not the one first loaded.
bool SpriteHandle::Stretch(int32_t width, int32_t height, bool bilinear) {
  IGraph* graph = context_.graphics != nullptr ? *context_.graphics : nullptr;
  ISurfaceFactory* factory =
      context_.surfaceFactory != nullptr ? *context_.surfaceFactory : nullptr;
  if (!Usable() || graph == nullptr || factory == nullptr || number_ == -1) return false;
  // Tested before anything is created, so a refused size costs no surface.
  if (!surfacefactory::RequestedSizeAllowed(width, height)) return false;
  ISurface* source = SpriteEngineBridge::GetSpriteSurface(number_);
  if (source == nullptr) return false;
  ISurface* target = nullptr;
  // Same choice of planes as CreateSurfaceLike, but with the requested size instead of the
  // source's.
  if (source->HasPixel() && source->HasAlpha()) {
    target = factory->CreateWithAlpha(width, height, source->GetBitsPerPixel());
  } else if (source->HasPixel()) {
    target = factory->CreatePixelOnly(width, height, source->GetBitsPerPixel());
  } else if (source->HasAlpha()) {
    target = factory->CreateAlphaOnly(width, height);
  }
  if (target == nullptr) return false;
  const float sw = static_cast<float>(source->GetWidth());
  const float sh = static_cast<float>(source->GetHeight());
  // Both ways read the full source rectangle, (0, 0) to (sw, sh), and fill the full target; they
  // differ only in the stretch function used.
  if (bilinear) {
    partsengine::StretchBilinear(graph, 0, 0, static_cast<float>(width), static_cast<float>(height),
                                 target, source, 0, 0, sw, sh);
  } else {
    partsengine::StretchRGBA(graph, target, width, height, source, 0, 0, sw, sh);
  }
  const bool set = SpriteEngineBridge::SetSurface(number_, target);
  target->Release();
  return set;
}

bool SpriteHandle::StretchTo(int32_t width, int32_t height) {
  return Stretch(width, height, false);
}

bool SpriteHandle::StretchBilinearTo(int32_t width, int32_t height) {
  return Stretch(width, height, true);
}

fenno::CSpriteRecord* SpriteHandle::Kept() {
  // Below 1 the checked setters refuse and report: those calls keep going there.
  if (!Usable() || number_ < 1) return nullptr;
  const uint64_t generation = SpriteEngineBridge::TableGeneration();
  // A missing record is looked up again on every call: one may have been made since without the
  // generation moving, as that only tells of records leaving the table. A kept pointer is reused
  // only while the generation is equal, because after a change it may point at a deleted record.
  if (record_ == nullptr || keptIn_ != generation) {
    record_ = Find(number_);
    keptIn_ = generation;
  }
  return record_;
}

// Each setter writes what its checked sprite-engine setter would write into an
// existing record of a number above 0, and goes through that setter otherwise.
bool SpriteHandle::SetPos(int32_t x, int32_t y) {
  // The short path skips the table search and the engine's setter. Without a record the engine's
  // own setter decides the result, and an empty handle answers false.
  if (fenno::CSpriteRecord* record = Kept()) {
    record->x = x;
    record->y = y;
    return true;
  }
  return Usable() && number_ != -1 && fenno::SetSpritePos(number_, x, y);
}

// Returns nothing, so a handle without a sprite is passed over silently; the setters below do the
// same.
void SpriteHandle::SetShow(bool show) {
  if (fenno::CSpriteRecord* record = Kept()) {
    record->show = show;
  } else if (Usable() && number_ != -1) {
    fenno::ShowSprite(number_, show);
  }
}

void SpriteHandle::SetZ(int32_t z) {
  // The sprite engine refuses a negative Z with a report; parts may go below 0.
  if (fenno::CSpriteRecord* record = Kept()) {
    // A Z of -5 is stored as 0, so all negative values share one depth and their order among
    // themselves is lost.
    record->z = std::max(z, 0);
  } else if (Usable() && number_ != -1) {
    fenno::SetSpriteZ(number_, std::max(z, 0));
  }
}

// Both paths clamp alike, since the short one writes the field directly: 300 becomes 255 and -20
// becomes 0.
void SpriteHandle::SetBlendRate(int32_t rate) {
  if (fenno::CSpriteRecord* record = Kept()) {
    record->blendRate = std::clamp(rate, 0, 255);
  } else if (Usable() && number_ != -1) {
    fenno::SetSpriteBlendRate(number_, std::clamp(rate, 0, 255));
  }
}

// The method is passed on unchanged on both paths; no range is applied here.
void SpriteHandle::SetDrawMethod(int32_t method) {
  if (fenno::CSpriteRecord* record = Kept()) {
    record->drawMethod = method;
  } else if (Usable() && number_ != -1) {
    fenno::SetSpriteDrawMethod(number_, method);
  }
}

void SpriteHandle::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  // Like the engine's own setter, never makes a record.
  if (fenno::CSpriteRecord* record = Kept()) {
    // Goes through the engine's function for a record instead of writing fields here, which still
    // saves the search by number.
    fenno::SetSpriteMultiplyColor(*record, r, g, b);
  } else if (Usable() && number_ != -1) {
    fenno::SP_SetMultipleColor(number_, r, g, b);
  }
}

void SpriteHandle::SetAddColor(int32_t r, int32_t g, int32_t b, int32_t a) {
  if (fenno::CSpriteRecord* record = Kept()) {
    fenno::SetSpriteAddColor(*record, r, g, b, a);
  } else if (Usable() && number_ != -1) {
    fenno::SP_SetAddColor(number_, r, g, b, a);
  }
}

// Asks the engine each time and keeps nothing. A caller should fetch the pointer again after work
// that may change the table or share the surface.
ISurface* SpriteHandle::GetSurfaceForWrite() {
  if (!Usable() || number_ == -1) return nullptr;
  fenno::CSpriteViewState* view = View();
  return view != nullptr ? fenno::GetSpriteSurfaceForWrite(number_, *view) : nullptr;
}

bool SpriteHandle::SetSurface(ISurface* surface) {
  if (!Usable()) return false;
  // The number is assigned before the engine is called and stays with the handle even if the call
  // returns false, unlike in SetOnNumber.
  if (number_ == -1) SetNumber(TakeNumber());
  return SpriteEngineBridge::SetSurface(number_, surface);
}

// This and SetTransformMode reach the record through FindOrCreate, so they can make a missing
// record for the handle's number. The engine's answer is dropped.
void SpriteHandle::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Usable() && number_ != -1) SpriteEngineBridge::SetSurfaceArea(number_, x, y, width, height);
}

void SpriteHandle::SetTransformMode(int32_t mode) {
  if (Usable() && number_ != -1) SpriteEngineBridge::SetTransformMode(number_, mode);
}

void SpriteHandle::SetTransform(const float values[24]) {
  if (Usable() && number_ != -1) SpriteEngineBridge::SetTransformPos(number_, values);
}

// An empty handle contains no point, so hit tests need no check of their own.
bool SpriteHandle::IsPointIn(int32_t x, int32_t y, bool pixelDecide) {
  return Usable() && number_ != -1 &&
         SpriteEngineBridge::IsPointInSprite(number_, x, y, pixelDecide);
}

// Searches anew and leaves the pointer kept by Kept untouched, which allows it to be const. The
// result must not be held across calls that can delete sprites.
fenno::CSpriteRecord* SpriteHandle::Record() const {
  return Usable() && number_ != -1 ? Find(number_) : nullptr;
}

// SpriteHandle has no destructor that removes its sprite, so each sprite is deleted before its
// handle; otherwise it would stay in the table with nobody holding its number. The pointers must
// come from new and be non-null, and none may appear twice.
void SpriteHandleList::Clear() {
  for (SpriteHandle* handle : handles) {
    handle->Delete();
    delete handle;
  }
  handles.clear();
}

void SpriteHandleList::SetShow(bool show) {
  for (SpriteHandle* handle : handles) handle->SetShow(show);
}

void SpriteHandleList::SetBlendRate(int32_t rate) {
  for (SpriteHandle* handle : handles) handle->SetBlendRate(rate);
}

void SpriteHandleList::SetAlphaClipper(int32_t clipper) {
  for (SpriteHandle* handle : handles) {
    // The clipper is set by number through the bridge, so empty handles are skipped here and not
    // inside a handle's setter.
    if (handle->HasSprite()) SpriteEngineBridge::SetAlphaClipper(handle->Number(), clipper);
  }
}

// The fourth value of each handle's SetAddColor is fixed at 0 for the whole list.
void SpriteHandleList::SetAddColor(int32_t r, int32_t g, int32_t b) {
  for (SpriteHandle* handle : handles) handle->SetAddColor(r, g, b, 0);
}

}  // namespace partsengine
