// The "PirraSoundEngine" functions by name through the dispatcher, on a started
// engine and on one that cannot start.
#include "sound/sound_engine_library.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_wrapper.h"
#include "tests/sound/sound_engine_fixture.h"

namespace soundtest {
namespace {

// Goes the whole way for each call: name to number, words into an argument block, dispatch, result
// word.
class SoundLibraryTest : public SoundEngineTest {
 protected:
  // The function's result word as an int; the dispatch must succeed.
  static int32_t Call(const char* name, std::vector<uintptr_t> words = {}) {
    const int32_t number = pirra::ResolvePirraSoundEngineFunction(name);
    // An unknown name gives -1, which becomes 0xFFFFFFFF below; the dispatcher refuses that too,
    // so both checks report the name.
    EXPECT_GE(number, 0) << name;
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < words.size(); ++i) block.words[i] = words[i];
    // A value that no step expects, so a function that leaves its result unwritten cannot pass for
    // one that answered 0 or 1.
    uintptr_t result = 0xBAD;
    EXPECT_TRUE(pirra::DispatchPirraSoundEngine(static_cast<uint32_t>(number), &block, &result))
        << name;
    // Keeps the low 32 bits and reads them as signed, which brings back negative answers such as
    // -44100.
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  }
  // Goes through uint32_t so that a negative number is not sign-extended over a 64-bit word: -1000
  // is passed as 0xFFFFFC18.
  static uintptr_t W(int32_t value) { return static_cast<uint32_t>(value); }
};

TEST(SoundLibraryNames, ResolveInDispatchOrderAndRefuseOthers) {
  const auto names = pirra::PirraSoundEngineFunctionNames();
  ASSERT_EQ(names.size(), 39u);
  // A name's place in the list is its dispatch number, so reordering the list would change what
  // each number calls.
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(pirra::ResolvePirraSoundEngineFunction(names[i]), static_cast<int32_t>(i));
  }
  // Names must match exactly: a different case, a trailing space, an empty name and an extra
  // character are all refused.
  for (const char* other : {"music_play", "Music_Play ", "", "GetBGMGroup2"}) {
    EXPECT_EQ(pirra::ResolvePirraSoundEngineFunction(other), -1) << other;
  }
  trov3vm::HLLArgumentBlock block;
  // The first number past the end, and what -1 from a failed lookup turns into. Both must leave
  // the result word untouched.
  for (uint32_t number : {39u, 0xFFFFFFFFu}) {
    uintptr_t result = 77;
    EXPECT_FALSE(pirra::DispatchPirraSoundEngine(number, &block, &result));
    EXPECT_EQ(result, 77u);
  }
}

TEST_F(SoundLibraryTest, EveryFunctionOnAStartedEngine) {
  // 2205 frames at 44100 per second are 50 ms, unlike the 100 ms of the archive sounds, so the
  // length shows which source was loaded.
  const Bytes wave = Wave(Format{}, Ramp16(2205));
  game_.Write("se.wav", std::string(wave.begin(), wave.end()));
  game_.Write("empty.wav", "");
  // The files were added after the fixture had set up the folder, so the path resolver must drop
  // what it remembers of it.
  platform::Paths().InvalidateAll();
  common::CStringWrapper present("se.wav");
  common::CStringWrapper empty("empty.wav");
  common::CStringWrapper missing("missing.wav");
  // Passes the wrapper's address, so the wrappers have to live until the last step has run.
  const auto text = [](common::CStringWrapper& s) { return reinterpret_cast<uintptr_t>(&s); };

  // The steps share one engine and depend on their order; for example, the fade steps need sound 5
  // prepared and playing. The clock stands still, so a fade lasts until Sound_StopFade ends it.
  // The third conversion needs more than 32 bits on the way: 100000 * 100000 / 1000 = 10000000.
  const struct {
    const char* name;
    std::vector<uintptr_t> words;
    // For lookups of a missing sound 0 is the failure value, while a sound without a usable group
    // row falls back to group 2, the sound effect group.
    int32_t expected;
  } kSteps[] = {
      {"Music_MillisecondsToSamples", {W(1500), W(44100)}, 66150},
      {"Music_MillisecondsToSamples", {W(-1000), W(44100)}, -44100},
      {"Music_MillisecondsToSamples", {W(100000), W(100000)}, 10000000},
      {"Music_IsExist", {W(1)}, 1},
      {"Music_IsExist", {W(2)}, 0},
      {"Music_IsExist", {W(0)}, 0},
      {"Sound_IsExist", {W(2)}, 1},
      {"Sound_IsExist", {W(3)}, 0},
      {"Sound_IsExist", {W(-5)}, 0},
      // A music number never prepared: no entry, every answer its failure value.
      {"Music_Play", {W(3)}, 0},
      {"Music_Stop", {W(3)}, 0},
      {"Music_IsPlay", {W(3)}, 0},
      {"Music_GetLoopCount", {W(3)}, 0},
      {"Music_Pause", {W(3)}, 0},
      {"Music_Restart", {W(3)}, 0},
      {"Music_IsPause", {W(3)}, 0},
      {"Music_Fade", {W(3), W(0), W(50), 1}, 0},
      {"Music_StopFade", {W(3)}, 0},
      {"Music_IsFade", {W(3)}, 0},
      {"Music_GetPos", {W(3)}, 0},
      {"Music_GetLength", {W(3)}, 0},
      {"Music_Seek", {W(3), W(10)}, 0},
      {"Music_Unprepare", {W(3)}, 0},
      {"Music_Prepare", {W(3), W(99)}, 0},  // outside the archive
      {"Music_SetLoopCount", {W(8), W(3)}, 1},
      // Sound effects.
      {"Sound_Prepare", {W(5), W(99)}, 0},
      {"Sound_Prepare", {W(5), W(2)}, 1},
      {"Sound_GetGroupNum", {W(5)}, 4},
      {"Sound_GetGroupNum", {W(6)}, 0},
      {"Sound_GetGroupNumFromDataNum", {W(2)}, 4},
      {"Sound_GetGroupNumFromDataNum", {W(1)}, 2},   // its row gives -1
      {"Sound_GetGroupNumFromDataNum", {W(30)}, 2},  // no row
      {"Sound_GetDataLength", {W(1)}, 100},
      {"Sound_GetDataLength", {W(99)}, 0},
      {"Sound_GetTimeLength", {W(5)}, 100},
      {"Sound_Play", {W(5)}, 1},
      {"Sound_IsPlay", {W(5)}, 1},
      {"Sound_Fade", {W(5), W(100000), W(0), 0}, 1},
      {"Sound_IsFade", {W(5)}, 1},
      {"Sound_StopFade", {W(5)}, 1},
      {"Sound_IsFade", {W(5)}, 0},
      {"Sound_Stop", {W(5)}, 1},
      {"Sound_IsPlay", {W(5)}, 0},
      {"Sound_Unprepare", {W(5)}, 1},
      {"Sound_Unprepare", {W(5)}, 0},
      {"Sound_Play", {W(5)}, 0},
      {"Sound_PrepareFromFile", {W(4), text(missing)}, 0},
      {"Sound_PrepareFromFile", {W(4), text(empty)}, 0},
      {"Sound_GetGroupNum", {W(4)}, 0},
      {"Sound_PrepareFromFile", {W(4), text(present)}, 1},
      {"Sound_GetTimeLength", {W(4)}, 50},
      {"Sound_GetGroupNum", {W(4)}, 2},
      {"GetMasterGroup", {}, 0},
      {"GetBGMGroup", {}, 1},
      {"GetSEGroup", {}, 2},
      {"GetVoiceGroup", {}, 3},
      {"GetGimicSEGroup", {}, 4},
      {"GetBackVoiceGroup", {}, 5},
  };
  // A failed step does not stop the run, so the first failure reported is the one to look at;
  // later ones may only follow from it.
  for (const auto& s : kSteps) EXPECT_EQ(Call(s.name, s.words), s.expected) << s.name;

  // The loop count made the music entry; the focus setter writes no result.
  EXPECT_NE(Engine().MusicManager()->FindEntry(8, false), nullptr);
  // No word is set, and the focus setter, number 0, takes that as false.
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  ASSERT_TRUE(pirra::DispatchPirraSoundEngine(0, &block, &result));
  EXPECT_EQ(result, 77u);
  EXPECT_FALSE(Engine().GetGlobalFocus());
}

// Music on the silent device, whose positions follow the sound clock (which
// stands still here).
TEST_F(SoundLibraryTest, MusicEntriesFromLoopCountToUnprepare) {
  // The engine starts on first need and not when it is created, so the output can still be changed
  // here, before the first call.
  platform::audio::SetAudioDeviceOverride(nullptr);
  // A driver name SDL does not know makes the real output fail to open, which leaves the silent
  // device.
  setenv("SDL_AUDIODRIVER", "zorna-no-such-driver", 1);
  const bool started = Engine().EnsureInitialized();
  // Comes before the assertion: a failed one leaves the test at once and would pass the setting on
  // to later tests.
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(started);
  // Drops whatever the start without an audio driver may have reported.
  TakeMessages();
  // Follows music 8 through its life, so the order matters. Play fails until the entry has been
  // prepared, and preparing keeps the loop count set before it. The length is 4410 frames at 44100
  // per second, 100 ms. After Stop the position is 0 again despite the seek to 50.
  const struct {
    const char* name;
    std::vector<uintptr_t> words;
    int32_t expected;
  } kSteps[] = {
      {"Music_Play", {W(8)}, 0},
      {"Music_SetLoopCount", {W(8), W(3)}, 1},  // makes the entry
      {"Music_GetLoopCount", {W(8)}, 3},
      {"Music_Prepare", {W(8), W(1)}, 1},
      {"Music_GetLoopCount", {W(8)}, 3},  // no .bgi row: kept
      {"Music_Play", {W(8)}, 1},
      {"Music_IsPlay", {W(8)}, 1},
      {"Music_GetLength", {W(8)}, 100},
      {"Music_Pause", {W(8)}, 1},
      {"Music_IsPause", {W(8)}, 1},
      {"Music_Restart", {W(8)}, 1},
      {"Music_IsPause", {W(8)}, 0},
      {"Music_Seek", {W(8), W(50)}, 1},
      {"Music_Fade", {W(8), W(100000), W(0), 0}, 1},
      {"Music_IsFade", {W(8)}, 1},
      {"Music_StopFade", {W(8)}, 1},
      {"Music_IsFade", {W(8)}, 0},
      {"Music_Stop", {W(8)}, 1},
      {"Music_IsPlay", {W(8)}, 0},
      {"Music_GetPos", {W(8)}, 0},
      {"Music_Unprepare", {W(8)}, 1},
      {"Music_Unprepare", {W(8)}, 0},
  };
  for (const auto& s : kSteps) EXPECT_EQ(Call(s.name, s.words), s.expected) << s.name;

  // The music group's mute silences a prepared music; unmuting restores it.
  services_.SetVolume(1, 70);
  // Prepared after the volume was set, so the new buffer has to pick up the group's 70 by itself,
  // without a listener call.
  ASSERT_EQ(Call("Music_Prepare", {W(9), W(1)}), 1);
  // The pointer belongs to the entry and is used only while music 9 stays prepared.
  pirra::IMusicBuffer* music = Engine().MusicManager()->FindEntry(9, false)->buffer;
  EXPECT_EQ(music->GetVolume(), 70);
  // The fixture passes the mute on to the engine's listeners but keeps its stored volume, which is
  // why 70 can return below without another SetVolume.
  services_.SetMute(1, true);
  EXPECT_EQ(music->GetVolume(), 0);
  services_.SetMute(1, false);
  EXPECT_EQ(music->GetVolume(), 70);
}

// Only the focus setter, the sample conversion and the group numbers work
// without a start; everything else answers 0.
TEST_F(SoundLibraryTest, WithoutAStartEveryOtherFunctionFails) {
  // Must be set before the first call, since that is when the engine asks for this face and fails
  // to start without it.
  services_.refused = {common::kVolumeValancerGuid};
  common::CStringWrapper path("se.wav");
  const auto names = pirra::PirraSoundEngineFunctionNames();
  // Skips 0, the focus setter, which writes no result and is checked by name at the end.
  for (uint32_t number = 1; number < names.size(); ++number) {
    trov3vm::HLLArgumentBlock block;
    // Data number 1 exists for both sound and music, so an answer of 0 comes from the missing
    // start and not from a bad number.
    for (uintptr_t& word : block.words) word = 1;
    // This function reads its second word as the address of a string wrapper, so a plain 1 there
    // would be used as a pointer.
    if (number == 31) block.words[1] = reinterpret_cast<uintptr_t>(&path);
    uintptr_t result = 77;
    ASSERT_TRUE(pirra::DispatchPirraSoundEngine(number, &block, &result));
    // Number 18 is the sample conversion, where 1 ms at 1 sample per second rounds down to 0. From
    // 33 on come the six group numbers, so 33 answers 0 and 38 answers 5. Inserting a function
    // before these shifts the numbers used here.
    const int32_t expected = number == 18   ? 0
                             : number >= 33 ? static_cast<int32_t>(number - 33)
                                            : 0;
    EXPECT_EQ(static_cast<int32_t>(result), expected) << names[number];
  }
  // None of the calls above may have started the engine behind the refusal.
  EXPECT_FALSE(Engine().IsStarted());
  // The return value is ignored because this function writes none.
  Call("SetGlobalFocus", {0});
  EXPECT_FALSE(Engine().GetGlobalFocus());
}

}  // namespace
}  // namespace soundtest
