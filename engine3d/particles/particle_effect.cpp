#include "engine3d/particles/particle_effect.h"

#include "common/files.h"
#include "engine3d/resource/resource_manager.h"

namespace harroengine {

int32_t CParticleEffect::Release() {
  const int32_t left = count_.Decrement();
  if (left <= 0) delete this;
  return left;
}

bool CParticleEffect::Parse(const uint8_t* data, CParticleEffect* effect, int32_t size) {
  if (effect == nullptr || size < 0 || (data == nullptr && size > 0)) return false;
  effect->text.assign(data, data + size);
  ++effect->revision;
  return true;
}

bool CParticleEffect::Save(CParticleEffect* effect) {
  if (effect == nullptr || effect->name.empty()) return false;
  return common::WriteWholeFile(effect->text, effect->filePath);
}

void CParticleEffect::GetFrameRange(const CParticleEffect*, int32_t& begin, int32_t& end) {
  begin = 0;
  end = 0;
}

CParticleEffect* LoadParticleEffect(IEffectDataSource* source, const std::string& name,
                                    const std::string&) {
  const std::string file = MakeEffectFileName(name);
  std::vector<uint8_t> bytes;
  if (!source->ReadData(file, bytes)) return nullptr;
  auto* effect = new CParticleEffect();
  effect->name = name;
  effect->filePath = source->DataFolder() + file;
  if (!CParticleEffect::Parse(bytes.data(), effect, static_cast<int32_t>(bytes.size()))) {
    effect->Release();
    return nullptr;
  }
  return effect;
}

}  // namespace harroengine
