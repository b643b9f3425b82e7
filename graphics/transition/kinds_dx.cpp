#include "graphics/transition/kinds.h"

namespace viewtrans {

std::unique_ptr<CDXTransitionType> MakeDXKind(int32_t) {
  return nullptr;
}

}  // namespace viewtrans
