// Effects made from UTF-8 texts written in the tests, parsed as Shift-JIS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine3d/particles/particle_effect.h"
#include "platform/text.h"
#include "tests/engine3d/engine_error_fixture.h"

namespace testsupport {

inline std::string Sjis(std::string_view utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

// Holds one reference of an effect.
class EffectRef {
 public:
  explicit EffectRef(std::string name = "fx", std::string path = "")
      : effect_(new harroengine::CParticleEffect(std::move(name), std::move(path))) {}
  ~EffectRef() { effect_->Release(); }
  EffectRef(const EffectRef&) = delete;
  EffectRef& operator=(const EffectRef&) = delete;

  harroengine::CParticleEffect* operator->() const { return effect_; }
  harroengine::CParticleEffect* get() const { return effect_; }

  bool ParseBytes(const std::string& sjis) {
    return harroengine::CParticleEffect::Parse(reinterpret_cast<const uint8_t*>(sjis.data()),
                                               effect_, static_cast<int32_t>(sjis.size()));
  }
  bool ParseUtf8(std::string_view utf8) { return ParseBytes(Sjis(utf8)); }
  // The writer's text, or "" when it refuses.
  std::string Written() const {
    std::vector<uint8_t> bytes;
    if (!harroengine::CParticleEffect::Write(*effect_, bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  harroengine::CParticleEffect* effect_;
};

}  // namespace testsupport
