/*
 * Brings up the image components in order of need: surface factories, then the graph, then the
 * decoder that is built on the factories. The constructor returns at the first failure, so a
 * decoder that is not null, which ready() tests, means every step worked. Flags note what this
 * object made, and the destructor undoes just that, in reverse order. The number parsers share one
 * strict template.
 */
#include "tools/render_scope.h"

#include <charconv>
#include <system_error>

#include "common/interface.h"
#include "common/surface.h"
#include "graphics/graph/graph.h"

namespace tools {

RenderScope::RenderScope() {
  // What the process has already is used as it is: another owner's engines hold it.
  if (surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid) == nullptr) {
    if (!surfacefactory::CreateSurfaceFactories()) return;
    madeFactories_ = true;
  }
  if (graph::GetGraph() == nullptr) {
    if (!graph::CreateGraph()) return;
    madeGraph_ = true;
  }
  factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  if (!graph::GetGraph()->Init()) return;
  decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  if (decoder_ != nullptr) return;
  if (!decodecg::CreateDecodeCG(surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
                                factory_)) {
    return;
  }
  madeDecoder_ = true;
  decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
}

RenderScope::~RenderScope() {
  common::SafeRelease(decoder_);
  if (madeDecoder_) decodecg::DestroyDecodeCG();
  if (madeGraph_) graph::DestroyGraph();
  if (madeFactories_) surfacefactory::DestroySurfaceFactories();
}

namespace {

// "12px" fails because parsing stops at the p, "+5" and " 5" because from_chars takes neither, and
// 3000000000 as int32_t because it is out of range. After false, value may still have changed:
// "12px" leaves 12.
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
