// The particle-effect text over arbitrary bytes. Whatever parses is written back,
// and that text parses again to an effect that writes the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine3d/particles/particle_effect.h"
#include "engine3d/particles/particle_simulation.h"
#include "tests/fuzz/engine_errors_quiet.h"

namespace effect_parse_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

harroengine::CParticleEffect* Parsed(const uint8_t* data, size_t size, bool& ok) {
  auto* effect = new harroengine::CParticleEffect("fx", "fx\\fx.3de");
  ok = harroengine::CParticleEffect::Parse(data, effect, static_cast<int32_t>(size));
  return effect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietEngineErrors();
  if (size > (1u << 20)) return 0;
  bool ok = false;
  harroengine::CParticleEffect* effect = Parsed(data, size, ok);
  if (ok) {
    std::vector<uint8_t> first;
    Check(harroengine::CParticleEffect::Write(*effect, first));
    bool again = false;
    harroengine::CParticleEffect* reread = Parsed(first.data(), first.size(), again);
    Check(again);
    std::vector<uint8_t> second;
    Check(harroengine::CParticleEffect::Write(*reread, second));
    Check(first == second);
    reread->Release();
    // Small effects are simulated too: any frame, never a crash.
    if (harroengine::CountParticles(*effect) <= 64) {
      std::vector<harroengine::ParticleState> states;
      for (float frame : {-5.0f, 0.0f, 12.5f, 1e9f})
        harroengine::SimulateEffect(*effect, frame, states);
    }
  }
  effect->Release();
  harroengine::FlushEngineErrors();
  platform::TakeTranscript();
  return 0;
}

}  // namespace effect_parse_fuzz
