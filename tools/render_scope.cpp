#include "tools/render_scope.h"

#include <charconv>
#include <system_error>

#include "common/interface.h"
#include "common/surface.h"
#include "graphics/graph/graph.h"

namespace tools {

RenderScope::RenderScope() {
  if (!surfacefactory::CreateSurfaceFactories() || !graph::CreateGraph()) return;
  factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  if (!graph::GetGraph()->Init()) return;
  if (!decodecg::CreateDecodeCG(surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
                                factory_)) {
    return;
  }
  decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
}

RenderScope::~RenderScope() {
  common::SafeRelease(decoder_);
  decodecg::DestroyDecodeCG();
  graph::DestroyGraph();
  surfacefactory::DestroySurfaceFactories();
}

namespace {

template <class T>
bool ParseWhole(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && !text.empty();
}

}  // namespace

bool ParseInt(std::string_view text, int32_t& value) {
  return ParseWhole(text, value);
}

bool ParseFloat(std::string_view text, float& value) {
  return ParseWhole(text, value);
}

}  // namespace tools
