/*
 * Turns a PlaceObject3 blend mode into a draw method; any mode not listed draws as 0.
 */
#include "parts/swf/swf_player.h"

namespace partsengine {

int32_t SwfBlendDrawMethod(uint8_t blendMode) {
  switch (blendMode) {
    case 3:
      return 2;  // multiply
    case 4:
      return 3;  // screen
    case 8:
      return 1;  // additive
    default:
      return 0;
  }
}

}  // namespace partsengine
