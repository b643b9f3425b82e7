#include "engine3d/draw_instance.h"

namespace harroengine {

bool DrawInstanceList(std::span<CDrawInstance* const> list, int32_t pass, CDrawContext* context,
                      IGraphEngine* engine) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!(*it)->Draw(pass, context, engine)) return false;
  }
  return true;
}

}  // namespace harroengine
