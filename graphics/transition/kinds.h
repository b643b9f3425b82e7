// The kind groups. The driver asks each in turn for the kind of a type.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/transition/kind_base.h"

namespace viewtrans {

// Each answers a new kind for a type its group owns, null for any other type.
std::unique_ptr<CTransitionType> MakeFadeKind(int32_t type, TransitionContext* context,
                                              ISurfaceFactory* factory);
std::unique_ptr<CTransitionType> MakeMotionKind(int32_t type, TransitionContext* context,
                                                ISurfaceFactory* factory);
std::unique_ptr<CTransitionType> MakeShapeKind(int32_t type, TransitionContext* context,
                                               ISurfaceFactory* factory);
std::unique_ptr<CDXTransitionType> MakeDXKind(int32_t type);

}  // namespace viewtrans
