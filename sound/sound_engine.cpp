#include "sound/sound_engine.h"

#include <new>

#include "common/service_calls.h"
#include "common/volume.h"
#include "formats/sound/ogg.h"
#include "sound/silent_device.h"
#include "vm/exec/vm_interfaces.h"

namespace pirra {
namespace {

constexpr int32_t kSoundArchiveKind = 1;
constexpr int32_t kMusicArchiveKind = 4;

CPirraSoundEngine* g_soundEngine = nullptr;
MainSystemFinder g_finder = nullptr;

template <class T>
T* Query(IMainSystem* main, const common::GUID& guid) {
  return static_cast<T*>(main->QueryInterface(&guid));
}

// The shell's callback list and the volume groups keep what they are given
// until the process ends (there is no way to take it back), while engines come
// and go with the components. So they are given these process-wide objects,
// which reach the current engine or nothing.
class EngineFinalizer final : public IExitCallback {
 public:
  int32_t AddRef() override { return 1; }
  void OnExit() override {
    CPirraSoundEngine* engine = engine_;
    engine_ = nullptr;
    if (engine != nullptr) engine->ShutdownForGood();
  }
  CPirraSoundEngine* engine_ = nullptr;
};

class VolumeRelay final : public VolumeListener {
 public:
  void OnVolume(int32_t group, int32_t volume) override {
    if (target != nullptr) target->OnVolume(group, volume);
  }
  void OnMute(int32_t group, bool muted) override {
    if (target != nullptr) target->OnMute(group, muted);
  }
  CSoundVolumeRule* target = nullptr;
};

EngineFinalizer g_finalizer;
VolumeRelay g_soundRelay;
VolumeRelay g_musicRelay;

}  // namespace

void SetMainSystemFinder(MainSystemFinder finder) {
  g_finder = finder;
}

CPirraSoundEngine::~CPirraSoundEngine() {
  Shutdown();
  if (g_finalizer.engine_ == this) g_finalizer.engine_ = nullptr;
  // A worker left to end by itself may outlive the engine, and the main system
  // whose timer it reads.
  if (timerBound_) SetSoundTimer(nullptr);
}

bool CPirraSoundEngine::EnsureInitialized() {
  if (shutDown_) return false;
  if (started_) return true;
  if (starting_) return false;
  starting_ = true;
  IMainSystem* main = g_finder != nullptr ? g_finder() : nullptr;
  if (main != nullptr && BindServices(main) && LoadSoundTables() && OpenSoundDevice() &&
      CreateSoundManagers(main)) {
    if (auto* callbacks = Query<ISetCallback>(main, common::kSetCallbackGuid)) {
      g_finalizer.engine_ = this;
      callbacks->Add(&g_finalizer);
      started_ = true;
      starting_ = false;
      return true;
    }
  }
  // Starting stays set: a failed start is not tried again.
  Shutdown();
  return false;
}

bool CPirraSoundEngine::BindServices(IMainSystem* main) {
  ITimer* timer = Query<ITimer>(main, common::kTimerGuid);
  if (timer == nullptr) return false;
  SetSoundTimer(timer);
  timerBound_ = true;
  decoder_ =
      static_cast<ISoundDecoder*>(decodeogg::CreateDecodeOGGObject(decodeogg::kOGGDecoderGuid));
  if (decoder_ == nullptr) return false;
  // The tables are read by the script's call that starts the engine: a table of a
  // gigabyte gives up as the call does once the game ends.
  const auto stop = [] { return trov3vm::StopScriptCallIfEnding(); };
  textLoader_ = kzt::CreateKZTLoader(kzt::kTextLoaderGuid, stop);
  if (textLoader_ == nullptr) return false;
  kz2Loader_ = kzt::CreateKZTLoader(kzt::kBinaryLoaderGuid, stop);
  if (kz2Loader_ == nullptr) return false;
  archives_ = qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid3);
  if (archives_ == nullptr) return false;
  soundArchive_ = archives_->GetFile(kSoundArchiveKind);
  if (soundArchive_ == nullptr) return false;
  soundArchive_->AddRef();
  musicArchive_ = archives_->GetFile(kMusicArchiveKind);
  if (musicArchive_ == nullptr) return false;
  musicArchive_->AddRef();
  definitions_ = Query<IEXFile>(main, common::kEXFileGuid);  // an added reference
  if (definitions_ == nullptr) return false;
  if (!kept_) {
    definitions_->AddRef();
    keptDefinitions_ = definitions_;
    kept_ = true;
  }
  return true;
}

bool CPirraSoundEngine::LoadSoundTables() {
  // Tables given up for the end start no engine without them.
  return pirra::LoadSoundTables(soundArchive_, musicArchive_, kz2Loader_, textLoader_, &wai_,
                                &bgi_) &&
         !trov3vm::StopScriptCallIfEnding();
}

bool CPirraSoundEngine::OpenSoundDevice() {
  auto* output = new CDirectSound();
  if (output->Bind(soundArchive_, musicArchive_, wai_, bgi_, decoder_)) {
    device_ = output;
    return true;
  }
  output->Release();
  // Silence with the right timing: the open failure was said by the device.
  auto* silent = new CDummySoundDevice();
  silent->Bind(soundArchive_, musicArchive_, wai_, bgi_, decoder_);
  device_ = silent;
  return true;
}

bool CPirraSoundEngine::CreateSoundManagers(IMainSystem* main) {
  sounds_ = new CPLOVSound(globalFocus_, windowActive_);
  if (!sounds_->Bind(device_, soundArchive_, wai_, decoder_, &keptDefinitions_)) return false;
  music_ = new CPLOVMusic(globalFocus_, windowActive_);
  if (!music_->Bind(device_, musicArchive_, bgi_, &keptDefinitions_)) return false;
  auto* groups = Query<IVolumeValancer>(main, common::kVolumeValancerGuid);
  if (groups == nullptr) return false;
  const int32_t count = groups->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t volume = groups->GetVolume(i);
    const bool muted = groups->GetMute(i);
    sounds_->OnVolume(i, volume);
    sounds_->OnMute(i, muted);
    music_->OnVolume(i, volume);
    music_->OnMute(i, muted);
  }
  g_soundRelay.target = sounds_;
  g_musicRelay.target = music_;
  groups->AddListener(&g_soundRelay);
  groups->AddListener(&g_musicRelay);
  return true;
}

void CPirraSoundEngine::Shutdown() {
  if (g_musicRelay.target == music_) g_musicRelay.target = nullptr;
  if (g_soundRelay.target == sounds_) g_soundRelay.target = nullptr;
  delete music_;
  music_ = nullptr;
  delete sounds_;
  sounds_ = nullptr;
  common::SafeRelease(device_);
  common::SafeRelease(keptDefinitions_);
  common::SafeRelease(definitions_);
  common::SafeRelease(bgi_);
  common::SafeRelease(wai_);
  common::SafeRelease(musicArchive_);
  common::SafeRelease(soundArchive_);
  common::SafeRelease(archives_);
  common::SafeRelease(textLoader_);
  common::SafeRelease(kz2Loader_);
  common::SafeRelease(decoder_);
  started_ = false;
}

void CPirraSoundEngine::ShutdownForGood() {
  Shutdown();
  shutDown_ = true;
}

void CPirraSoundEngine::SetGlobalFocus(bool on) {
  if (on == globalFocus_) return;
  globalFocus_ = on;
  if (music_ != nullptr) {
    music_->SetGlobalFocus(on);
    music_->UpdateVolumes();
  }
  if (sounds_ != nullptr) {
    sounds_->SetGlobalFocus(on);
    sounds_->UpdateVolumes();
  }
}

void CPirraSoundEngine::SetWindowActive(bool active) {
  if (active == windowActive_) return;
  windowActive_ = active;
  if (music_ != nullptr) {
    music_->SetWindowActive(active);
    music_->UpdateVolumes();
  }
  if (sounds_ != nullptr) {
    sounds_->SetWindowActive(active);
    sounds_->UpdateVolumes();
  }
}

void CPirraSoundEngine::SetWindowFocus(bool focus) {
  if (focus == windowActive_) return;
  common::RecordServiceCall(focus ? "pirra::CPirraSoundEngine::SetWindowFocus(true)"
                                  : "pirra::CPirraSoundEngine::SetWindowFocus(false)");
  SetWindowActive(focus);
}

bool CPirraSoundEngine::StopSound(int32_t number) {
  if (!EnsureInitialized()) return false;
  CPLOVSound::Entry* entry = sounds_->FindEntry(number, false);
  return entry != nullptr && entry->buffer->Stop();
}

bool CPirraSoundEngine::IsSoundPlaying(int32_t number) {
  if (!EnsureInitialized()) return false;
  CPLOVSound::Entry* entry = sounds_->FindEntry(number, false);
  return entry != nullptr && entry->buffer->IsPlay();
}

int32_t CPirraSoundEngine::GetParentSoundGroup(int32_t group) {
  if (!EnsureInitialized()) return -1;
  return ReadParentGroupCell(keptDefinitions_, group);
}

bool CreatePirraSoundEngine() {
  DestroyPirraSoundEngine();
  g_soundEngine = new (std::nothrow) CPirraSoundEngine();
  return g_soundEngine != nullptr;
}

void DestroyPirraSoundEngine() {
  // Cleared first: the window looks the engine up on every activation and tick.
  CPirraSoundEngine* engine = g_soundEngine;
  g_soundEngine = nullptr;
  delete engine;
}

CPirraSoundEngine* GetPirraSoundEngine() {
  return g_soundEngine;
}

}  // namespace pirra
