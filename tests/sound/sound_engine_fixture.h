// A started sound engine on a game folder of its own: a QRD set whose sound and
// music kinds hold one WAV each (data number 1; the sound kind also 2), a .wai
// table (1: no group, 2: group 4 at 50 %), a definition file with the group
// parents, the recording output, and main-system faces a test can refuse. The
// clock never moves, so fades wait where they are until something ends them.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/archive/qrd.h"
#include "formats/definition/ex_file.h"
#include "platform/audio/audio.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "sound/sound_engine.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/support/test_support.h"
#include "tools/writers/kzt_writer.h"
#include "tools/writers/qrd_writer.h"

namespace soundtest {

// The main system's faces the engine asks for; any of them can be refused.
class EngineServices final : public IMainSystem,
                             public ITimer,
                             public ISetCallback,
                             public IVolumeValancer {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    for (const common::GUID& r : refused)
      if (r == *guid) return nullptr;
    if (*guid == common::kTimerGuid) return static_cast<ITimer*>(this);
    if (*guid == common::kSetCallbackGuid) return static_cast<ISetCallback*>(this);
    if (*guid == common::kVolumeValancerGuid) return static_cast<IVolumeValancer*>(this);
    if (*guid == common::kEXFileGuid) {
      definitions->AddRef();
      return definitions;
    }
    return nullptr;
  }
  void Nop() override {}
  uint32_t GetTime() override { return 1000; }
  void Add(IExitCallback* callback) override { callbacks.push_back(callback); }

  void SetCount(int32_t n) override { count = n; }
  void SetName(int32_t, const char*) override {}
  void SetVolume(int32_t index, int32_t volume) override {
    volumes[index] = volume;
    for (VolumeListener* l : listeners) l->OnVolume(index, volume);
  }
  void SetMute(int32_t index, bool flag) override {
    mutes[index] = flag;
    for (VolumeListener* l : listeners) l->OnMute(index, flag);
  }
  int32_t GetCount() override { return count; }
  const char* GetName(int32_t) override { return nullptr; }
  int32_t GetVolume(int32_t index) override { return volumes[index]; }
  int32_t GetDefaultVolume(int32_t) override { return 100; }
  bool GetMute(int32_t index) override { return mutes[index]; }
  void AddListener(VolumeListener* listener) override { listeners.push_back(listener); }

  std::vector<common::GUID> refused;
  std::vector<IExitCallback*> callbacks;
  std::vector<VolumeListener*> listeners;
  int32_t count = 6;
  std::array<int32_t, 16> volumes{100, 100, 100, 100, 100, 100, 100, 100,
                                  100, 100, 100, 100, 100, 100, 100, 100};
  std::array<bool, 16> mutes{};
  exfile::CEXFile* definitions = new exfile::CEXFile();
};

// Parents: 2 -> 0, 4 none, 7 <-> 8, the master none; other groups have no row.
inline constexpr char kGroupTable[] =
    "Ｅ＿ＳＥボリューム計算(key int g, int 親サウンドグループ番号) "
    "{ 0, -1; 2, 0; 4, -1; 7, 8; 8, 7; }\n";

// The game, the faces and the output of one engine; Start after the game folder
// is the path resolver's base, Stop before it goes.
class EngineWorld {
 public:
  void Start(const testsupport::TempFolder& game) {
    std::string table;
    ASSERT_TRUE(platform::Utf8ToSjis(kGroupTable, table));
    ASSERT_TRUE(
        services.definitions->LoadTextMemory(table.data(), static_cast<int32_t>(table.size())));
    std::array<tools::QrdKindWriter, 5> kinds;
    tools::QrdEntry sound;
    sound.name = "se";
    sound.data = Wave(Format{}, Ramp16(4410));
    kinds[1].AddLinkedEntry(0, sound);
    kinds[1].AddLinkedEntry(0, sound);
    kinds[4].AddLinkedEntry(0, sound);
    tools::Kz2Table wai;
    wai.numofLink = 3;
    wai.numofDWORD = 4;
    wai.values = {1, 0, -1, 100, 1, 0, -1, 100, 1, 0, 4, 50};
    const std::vector<uint8_t> waiBytes = tools::WriteKZ2(wai);
    game.Write("GameWA.wai", std::string(waiBytes.begin(), waiBytes.end()));
    ASSERT_TRUE(tools::WriteQrdSet(game.path().string(), "Game", kinds));
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(qrdloader::CreateQRDLoader());
    platform::audio::SetAudioDeviceOverride(recorder.get());
    current_ = &services;
    pirra::SetMainSystemFinder([]() -> IMainSystem* { return current_; });
    ASSERT_TRUE(pirra::CreatePirraSoundEngine());
  }
  void Stop() {
    pirra::DestroyPirraSoundEngine();
    pirra::SetMainSystemFinder(nullptr);
    pirra::SetSoundTimer(nullptr);
    platform::audio::SetAudioDeviceOverride(nullptr);
    qrdloader::DestroyQRDLoader();
    services.definitions->Release();
  }

  EngineServices services;
  std::unique_ptr<platform::audio::IRecordingAudioDevice> recorder =
      platform::audio::CreateRecordingAudioDevice();

 private:
  static inline EngineServices* current_ = nullptr;
};

class SoundEngineTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    world_.Start(game_);
  }
  void TearDown() override {
    world_.Stop();
    GameFolderTest::TearDown();
  }
  static pirra::CPirraSoundEngine& Engine() { return *pirra::GetPirraSoundEngine(); }
  pirra::CPLOVSound& Sounds() { return *Engine().SoundManager(); }

  EngineWorld world_;
  EngineServices& services_ = world_.services;
};

}  // namespace soundtest
