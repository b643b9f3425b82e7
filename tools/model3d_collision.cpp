// zorna-tool model3d's collision questions: none until the collision floor's grids
// answer them.
#include "tools/model3d_tool.h"

namespace tools {

Model3dExtension Model3dCollision() {
  return {};
}

}  // namespace tools
