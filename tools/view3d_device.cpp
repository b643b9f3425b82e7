/*
 * Answers the engine's capability questions with the stricter of the set limits and the real
 * device, so a limit can take a capability away but never add one.
 */
#include "tools/view3d_device.h"

namespace tools {

bool CLimitedGraphEngine::IsRenderTargetFormatSupported(int32_t formatKind) {
  const bool floating = formatKind == graphengine::kFormatKindA16B16G16R16F ||
                        formatKind == graphengine::kFormatKindR32F;
  if (floating && !limits_.floatTargets) return false;
  return inner_->IsRenderTargetFormatSupported(formatKind);
}

bool CLimitedGraphEngine::SupportsShaderModel2() {
  return limits_.shaderModel >= 2 && inner_->SupportsShaderModel2();
}

bool CLimitedGraphEngine::SupportsShaderModel3() {
  return limits_.shaderModel >= 3 && inner_->SupportsShaderModel3();
}

}  // namespace tools
