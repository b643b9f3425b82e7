/*
 * Picks transition kinds by type number and runs them over two view images, held as software
 * surfaces by one driver and as Direct3D render textures by the other. Both drivers keep one
 * order: Init makes the images, Begin builds a kind and initialises it, Draw hands it the current
 * view, the previous view and a progress, and End lets it go. A kind is stored only after its own
 * Init succeeded, so a failed Begin leaves the driver idle. The Direct3D views are captured after
 * Begin, since a capture is refused while idle.
 */
#include "graphics/transition/transition.h"

#include <utility>

#include "graphics/surface/surface_factory.h"
#include "graphics/transition/kinds.h"

namespace viewtrans {
namespace {

KindMaker& SoftwareMaker() {
  static KindMaker maker;
  return maker;
}

DXKindMaker& Direct3DMaker() {
  static DXKindMaker maker;
  return maker;
}

bool IsKnownType(int32_t type) {
  return type >= kFirstType && type <= kLastType;
}

}  // namespace

void SetKindMakersForTesting(KindMaker software, DXKindMaker direct3d) {
  SoftwareMaker() = std::move(software);
  Direct3DMaker() = std::move(direct3d);
}

// The range test comes before the test maker, so 0 and 61 give null with one set too. A set
// maker's answer is final, null included: the groups are not asked after it.
std::unique_ptr<CTransitionType> MakeKind(int32_t type, TransitionContext* context,
                                          ISurfaceFactory* factory) {
  if (!IsKnownType(type)) return nullptr;
  if (SoftwareMaker()) return SoftwareMaker()(type, context, factory);
  if (auto kind = MakeFadeKind(type, context, factory)) return kind;
  if (auto kind = MakeMotionKind(type, context, factory)) return kind;
  return MakeShapeKind(type, context, factory);
}

std::unique_ptr<CDXTransitionType> MakeDXKindForType(int32_t type) {
  if (!IsKnownType(type) || type == kTypeWithoutDXKind) return nullptr;
  if (Direct3DMaker()) return Direct3DMaker()(type);
  return MakeDXKind(type);
}

IInterface* CreateViewTransition(const common::GUID& id) {
  if (id == kViewTransitionGuid) return static_cast<IViewTransition*>(new CTransition());
  if (id == kViewTransitionD3D9Guid) return static_cast<IViewTransitionD3D9*>(new CDXTransition());
  return nullptr;
}

// ---- software driver

CTransition::CTransition() : table_(std::make_unique<MultiplyTable>()) {
  context_.table = table_.get();
}

CTransition::~CTransition() {
  Clear();
}

// The kind may refuse End, so it is dropped and running_ cleared here regardless. It goes before
// the rest because it was built with pointers to context_ and factory_.
void CTransition::Clear() {
  End();
  kind_.reset();
  running_ = false;
  common::SafeRelease(previous_);
  common::SafeRelease(current_);
  common::SafeRelease(graph_);
  common::SafeRelease(factory_);
  context_.graph = nullptr;
  width_ = 0;
  height_ = 0;
}

bool CTransition::Init(int32_t width, int32_t height) {
  Clear();
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  IGraph* graph = graph::GetGraph();
  if (factory == nullptr || graph == nullptr) return false;
  common::ReplaceRef(factory_, factory);
  common::ReplaceRef(graph_, graph);
  context_.graph = graph_;
  current_ = factory_->CreatePixelOnly(width, height, 32);
  if (current_ == nullptr) return false;
  previous_ = factory_->CreatePixelOnly(width, height, 32);
  if (previous_ == nullptr) {
    // Both surfaces or neither, so a failed Init does not leave half a pair to the getters.
    common::SafeRelease(current_);
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool CTransition::Begin(int32_t type) {
  if (running_ || kind_ != nullptr) return false;
  // Without surfaces there is nothing a kind could draw from.
  if (current_ == nullptr || previous_ == nullptr) return false;
  std::unique_ptr<CTransitionType> kind = MakeKind(type, &context_, factory_);
  if (kind == nullptr || !kind->Init(width_, height_)) return false;
  kind_ = std::move(kind);
  frameCount_ = 0;
  running_ = true;
  return true;
}

// When the kind's Release answers false nothing changes: running_ stays true, Draw still works and
// End can be called again.
bool CTransition::End() {
  if (!running_) return false;
  if (kind_ != nullptr) {
    if (!kind_->Release()) return false;
    kind_.reset();
  }
  running_ = false;
  return true;
}

bool CTransition::Draw(ISurface* target, float progress) {
  if (!running_ || kind_ == nullptr || target == nullptr) return false;
  // The kinds address the target with the views' size and layout.
  if (target->GetWidth() != width_ || target->GetHeight() != height_ ||
      target->GetBitsPerPixel() != 32 || !target->HasPixel()) {
    return false;
  }
  if (!kind_->Draw(target, current_, previous_, ClampProgress(progress))) return false;
  ++frameCount_;
  return true;
}

// ---- Direct3D driver

CDXTransition::~CDXTransition() {
  End();
  kind_.reset();
  common::SafeRelease(previous_);
  common::SafeRelease(current_);
  common::SafeRelease(engine_);
}

// place refers to the member itself, so the old texture is let go before the new one is made. When
// Create fails the new object stays there, and ready_, still false, keeps Begin from using it.
bool CDXTransition::CreateTexture(IRenderTexture*& place, int32_t width, int32_t height) {
  common::SafeRelease(place);
  place = engine_->CreateRenderTexture();
  if (place == nullptr) return false;
  return place->Create(width, height, 1, graphengine::kFormatKindA8R8G8B8,
                       engine_->GetAntiAliasingMode(), true);
}

bool CDXTransition::Init(IGraphEngine* engine, int32_t width, int32_t height,
                         int32_t antiAliasKey) {
  // A changed key alone rebuilds: 800 x 600 with key 2, then with key 4, ends the transition and
  // makes both textures again with the mode the engine reports at that time.
  if (ready_ && width == width_ && height == height_ && antiAliasKey == antiAliasKey_) return true;
  End();
  // Cleared before anything can fail, so that after a half-done Init the old size cannot satisfy
  // the early return above.
  ready_ = false;
  antiAliasKey_ = 0;
  if (engine_ == nullptr) common::ReplaceRef(engine_, engine);
  if (engine_ == nullptr || width < 1 || height < 1) return false;
  if (!CreateTexture(current_, width, height) || !CreateTexture(previous_, width, height)) {
    return false;
  }
  width_ = width;
  height_ = height;
  antiAliasKey_ = antiAliasKey;
  ready_ = true;
  return true;
}

bool CDXTransition::Begin(int32_t type) {
  if (running_ || kind_ != nullptr) return false;
  // The kinds draw with the engine and textures of a successful Init.
  if (!ready_) return false;
  std::unique_ptr<CDXTransitionType> kind = MakeDXKindForType(type);
  if (kind == nullptr || !kind->Init(engine_, width_, height_)) return false;
  kind_ = std::move(kind);
  running_ = true;
  return true;
}

bool CDXTransition::End() {
  if (!running_) return false;
  const bool released = kind_ == nullptr || kind_->Release();
  kind_.reset();
  running_ = false;
  return released;
}

// The clear follows BeginRender so that it falls on the texture. Its alpha of 0 leaves transparent
// whatever the view does not draw.
bool CDXTransition::BeginCapture(IRenderTexture* texture, IGraphEngine* engine) {
  if (!running_ || engine == nullptr || texture == nullptr || !texture->BeginRender()) return false;
  engine->ClearTargetAndZ(0x00000000u, 1.0f);
  return true;
}

bool CDXTransition::BeginCurrentViewCapture(IGraphEngine* engine) {
  return BeginCapture(current_, engine);
}

// A capture must be closed while the transition still runs: an idle driver answers false without
// reaching EndRender.
bool CDXTransition::EndCurrentViewCapture() {
  if (!running_ || current_ == nullptr) return false;
  return current_->EndRender();
}

bool CDXTransition::BeginPreviousViewCapture(IGraphEngine* engine) {
  return BeginCapture(previous_, engine);
}

bool CDXTransition::EndPreviousViewCapture() {
  if (!running_ || previous_ == nullptr) return false;
  return previous_->EndRender();
}

// Begin does not reset progress_: after a run that ended at 1.0 the next one draws at 1.0 until
// SetProgress is called.
bool CDXTransition::Draw(IGraphEngine* engine) {
  if (!running_ || kind_ == nullptr || engine == nullptr) return false;
  engine->ClearTargetAndZ(0xFF000000u, 1.0f);
  return kind_->Draw(engine, current_, previous_, ClampProgress(progress_));
}

}  // namespace viewtrans
