#include "graphics/transition/kinds.h"

namespace viewtrans {

std::unique_ptr<CTransitionType> MakeFadeKind(int32_t, TransitionContext*, ISurfaceFactory*) {
  return nullptr;
}

}  // namespace viewtrans
