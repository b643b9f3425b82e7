// Particle-effect data as the scene sees it for now: an effect keeps its ".3de"
// text as read and writes it back unchanged; it has no emitters yet, so its frame
// range is (0, 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/threads.h"
#include "engine3d/resource/thread_loader.h"

namespace harroengine {

// Where effect files come from: the engine's data, loose or archived.
class IEffectDataSource {
 public:
  // True with the bytes of the named file; false when it is nowhere or unreadable.
  virtual bool ReadData(std::string_view name, std::vector<uint8_t>& out) = 0;
  // The folder effect files are written back into, with its trailing separator.
  virtual std::string DataFolder() = 0;

 protected:
  ~IEffectDataSource() = default;
};

class CParticleEffect {
 public:
  CParticleEffect() = default;
  CParticleEffect(const CParticleEffect&) = delete;
  CParticleEffect& operator=(const CParticleEffect&) = delete;

  int32_t AddRef() { return count_.Increment(); }
  // The remaining count; deletes the effect at 0.
  int32_t Release();

  // Replaces the kept text.
  static bool Parse(const uint8_t* data, CParticleEffect* effect, int32_t size);
  // Writes the kept text to the effect's file path; false without a name.
  static bool Save(CParticleEffect* effect);
  static void GetFrameRange(const CParticleEffect* effect, int32_t& begin, int32_t& end);

  std::string name;
  std::string filePath;
  int32_t revision = 0;  // changes with every edit
  std::vector<uint8_t> text;

 private:
  ~CParticleEffect() = default;
  thread::CRefCounter count_;
};

// A new effect read from the source, or null.
CParticleEffect* LoadParticleEffect(IEffectDataSource* source, const std::string& name,
                                    const std::string& unused);

// An instance's effect loader.
class EffectDataLoader {
 public:
  EffectDataLoader() : loader_(&LoadParticleEffect) {}
  void SetSource(IEffectDataSource* source) { loader_.SetContext(source); }
  void Reset() { loader_.Reset(); }
  bool Start(std::string_view name) { return loader_.Start(name); }
  // Loads the stored-or-given name on the calling thread into the result.
  bool Run(std::string_view name) { return loader_.Run(name); }
  bool Running() const { return loader_.Running(); }
  // The caller's reference, or null.
  CParticleEffect* TakeResult() { return loader_.Take(); }

 private:
  CThreadLoader<CParticleEffect, IEffectDataSource> loader_;
};

}  // namespace harroengine
