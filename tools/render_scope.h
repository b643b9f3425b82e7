// What the picture-drawing commands (sprite, trans) share: the image components
// for one run, the release-on-scope holder and strict number arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"

namespace tools {

// The surface factories, IGraph and the CG decoder for one run: made when the process
// has none and destroyed with the run; ones the process has already (a benchmark's or
// a test's, which its other engines hold) are used and kept.
class RenderScope {
 public:
  RenderScope();
  ~RenderScope();
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;

  bool ready() const { return decoder_ != nullptr; }
  ISurfaceFactory* factory() const { return factory_; }
  IDecodeCG2* decoder() const { return decoder_; }

 private:
  ISurfaceFactory* factory_ = nullptr;
  IDecodeCG2* decoder_ = nullptr;
  bool madeFactories_ = false;
  bool madeGraph_ = false;
  bool madeDecoder_ = false;
};

template <class T>
struct Releaser {
  void operator()(T* p) const { p->Release(); }
};
template <class T>
using Held = std::unique_ptr<T, Releaser<T>>;

// The whole text as one number: no sign other than '-', no spaces, no rest.
bool ParseInt(std::string_view text, int32_t& value);
bool ParseFloat(std::string_view text, float& value);

}  // namespace tools
