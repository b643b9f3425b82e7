// The two view-transition drivers and their factory. The software driver composes
// the two view surfaces into the target through IGraph; the Direct3D driver draws
// two render textures on the engine's current target. Each owns at most one kind
// at a time, chosen by the type number (1..60). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/interface.h"
#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/graph/graph.h"
#include "graphics/transition/kind_base.h"
#include "graphics/transition/view_transition.h"

namespace viewtrans {

// Selects the Direct3D driver at the factory.
inline constexpr common::GUID kViewTransitionD3D9Guid =
    common::MakeGuid("{5E7968B7-CA7E-4CFD-9A76-15FE4257C5A6}");

inline constexpr int32_t kFirstType = 1;
inline constexpr int32_t kLastType = 60;
// The one type the Direct3D family has no kind for.
inline constexpr int32_t kTypeWithoutDXKind = 53;

}  // namespace viewtrans

// ORDER: the slot order is the interface contract.
class IViewTransitionD3D9 : public IInterface {
 public:
  // Makes both render textures for the size; the same size and key keep everything
  // (a running transition too). The key is only compared.
  virtual bool Init(IGraphEngine* engine, int32_t width, int32_t height, int32_t antiAliasKey) = 0;
  virtual bool Begin(int32_t type) = 0;
  // Always back to idle; answers what the kind's Release answered.
  virtual bool End() = 0;
  // Between each pair the caller draws the view into its render texture.
  virtual bool BeginCurrentViewCapture(IGraphEngine* engine) = 0;
  virtual bool EndCurrentViewCapture() = 0;
  virtual bool BeginPreviousViewCapture(IGraphEngine* engine) = 0;
  virtual bool EndPreviousViewCapture() = 0;
  // Clears the engine's current target to opaque black and draws the kind.
  virtual bool Draw(IGraphEngine* engine) = 0;
  virtual bool IsRunning() = 0;
  virtual void SetProgress(float progress) = 0;

 protected:
  ~IViewTransitionD3D9() = default;
};

namespace viewtrans {

// The software driver.
class CTransition final : public common::CRefCounted<IViewTransition> {
 public:
  CTransition();

  bool Init(int32_t width, int32_t height) override;
  bool Begin(int32_t type) override;
  bool End() override;
  // Also false for a null target or one not of the driver's size.
  bool Draw(ISurface* target, float progress) override;
  ISurface* GetCurrentViewSurface() override { return current_; }
  ISurface* GetPreviousViewSurface() override { return previous_; }
  bool IsRunning() override { return running_; }

  int32_t FrameCount() const { return frameCount_; }
  const MultiplyTable& Table() const { return *table_; }

 private:
  ~CTransition() override;
  void Clear();

  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  TransitionContext context_;
  ISurface* current_ = nullptr;   // A
  ISurface* previous_ = nullptr;  // B
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool running_ = false;
  std::unique_ptr<CTransitionType> kind_;
  int32_t frameCount_ = 0;
  std::unique_ptr<MultiplyTable> table_;
};

// The Direct3D driver.
class CDXTransition final : public common::CRefCounted<IViewTransitionD3D9> {
 public:
  CDXTransition() = default;

  bool Init(IGraphEngine* engine, int32_t width, int32_t height, int32_t antiAliasKey) override;
  bool Begin(int32_t type) override;
  bool End() override;
  bool BeginCurrentViewCapture(IGraphEngine* engine) override;
  bool EndCurrentViewCapture() override;
  bool BeginPreviousViewCapture(IGraphEngine* engine) override;
  bool EndPreviousViewCapture() override;
  bool Draw(IGraphEngine* engine) override;
  bool IsRunning() override { return running_; }
  void SetProgress(float progress) override { progress_ = progress; }

  bool IsReady() const { return ready_; }
  IRenderTexture* CurrentViewTexture() const { return current_; }
  IRenderTexture* PreviousViewTexture() const { return previous_; }

 private:
  ~CDXTransition() override;
  bool CreateTexture(IRenderTexture*& place, int32_t width, int32_t height);
  bool BeginCapture(IRenderTexture* texture, IGraphEngine* engine);

  bool ready_ = false;
  int32_t antiAliasKey_ = 0;
  IRenderTexture* current_ = nullptr;   // A
  IRenderTexture* previous_ = nullptr;  // B
  bool running_ = false;
  std::unique_ptr<CDXTransitionType> kind_;
  float progress_ = 0.0f;
  int32_t width_ = 0;
  int32_t height_ = 0;
  IGraphEngine* engine_ = nullptr;
};

// A new driver with one reference for kViewTransitionGuid (an IViewTransition) or
// kViewTransitionD3D9Guid (an IViewTransitionD3D9); null for any other id.
IInterface* CreateViewTransition(const common::GUID& id);

// The kind of a type from the groups in turn; null for a type no group makes.
std::unique_ptr<CTransitionType> MakeKind(int32_t type, TransitionContext* context,
                                          ISurfaceFactory* factory);
std::unique_ptr<CDXTransitionType> MakeDXKindForType(int32_t type);

// Tests put their own kinds in place of the groups'; an empty function restores them.
using KindMaker =
    std::function<std::unique_ptr<CTransitionType>(int32_t, TransitionContext*, ISurfaceFactory*)>;
using DXKindMaker = std::function<std::unique_ptr<CDXTransitionType>(int32_t)>;
void SetKindMakersForTesting(KindMaker software, DXKindMaker direct3d);

}  // namespace viewtrans
