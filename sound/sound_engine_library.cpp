#include "sound/sound_engine_library.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "common/files.h"
#include "sound/sound_engine.h"
#include "vm/program/hll_arguments.h"

namespace pirra {
namespace {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::BoolResult;
using trov3vm::hll::IntArg;
using trov3vm::hll::IntResult;
using trov3vm::hll::TextArg;

constexpr const char* kFunctionNames[] = {
    "SetGlobalFocus",
    "Music_IsExist",
    "Music_Prepare",
    "Music_Unprepare",
    "Music_Play",
    "Music_Stop",
    "Music_IsPlay",
    "Music_SetLoopCount",
    "Music_GetLoopCount",
    "Music_Pause",
    "Music_Restart",
    "Music_IsPause",
    "Music_Fade",
    "Music_StopFade",
    "Music_IsFade",
    "Music_GetPos",
    "Music_GetLength",
    "Music_Seek",
    "Music_MillisecondsToSamples",
    "Sound_IsExist",
    "Sound_Prepare",
    "Sound_Unprepare",
    "Sound_Play",
    "Sound_Stop",
    "Sound_IsPlay",
    "Sound_Fade",
    "Sound_StopFade",
    "Sound_IsFade",
    "Sound_GetTimeLength",
    "Sound_GetGroupNum",
    "Sound_GetGroupNumFromDataNum",
    "Sound_PrepareFromFile",
    "Sound_GetDataLength",
    "GetMasterGroup",
    "GetBGMGroup",
    "GetSEGroup",
    "GetVoiceGroup",
    "GetGimicSEGroup",
    "GetBackVoiceGroup",
};
static_assert(std::size(kFunctionNames) == 39);

enum Function : uint32_t {
  kSetGlobalFocus,
  kMusicIsExist,
  kMusicPrepare,
  kMusicUnprepare,
  kMusicPlay,
  kMusicStop,
  kMusicIsPlay,
  kMusicSetLoopCount,
  kMusicGetLoopCount,
  kMusicPause,
  kMusicRestart,
  kMusicIsPause,
  kMusicFade,
  kMusicStopFade,
  kMusicIsFade,
  kMusicGetPos,
  kMusicGetLength,
  kMusicSeek,
  kMusicMillisecondsToSamples,
  kSoundIsExist,
  kSoundPrepare,
  kSoundUnprepare,
  kSoundPlay,
  kSoundStop,
  kSoundIsPlay,
  kSoundFade,
  kSoundStopFade,
  kSoundIsFade,
  kSoundGetTimeLength,
  kSoundGetGroupNum,
  kSoundGetGroupNumFromDataNum,
  kSoundPrepareFromFile,
  kSoundGetDataLength,
  kGetMasterGroup,
  kGetBGMGroup,
  kGetSEGroup,
  kGetVoiceGroup,
  kGetGimicSEGroup,
  kGetBackVoiceGroup,
};

// The started engine, or null (the caller answers its failure value).
CPirraSoundEngine* Started() {
  CPirraSoundEngine* engine = GetPirraSoundEngine();
  return engine != nullptr && engine->EnsureInitialized() ? engine : nullptr;
}

IMusicBuffer* MusicBuffer(int32_t number) {
  CPirraSoundEngine* engine = Started();
  CPLOVMusic::Entry* entry =
      engine != nullptr ? engine->MusicManager()->FindEntry(number, false) : nullptr;
  return entry != nullptr ? entry->buffer : nullptr;
}

CPLOVSound::Entry* SoundEntry(int32_t number) {
  CPirraSoundEngine* engine = Started();
  return engine != nullptr ? engine->SoundManager()->FindEntry(number, false) : nullptr;
}

// A music entry's question, or `fallback` without the entry.
template <class R, class Call>
R OnMusic(int32_t number, R fallback, Call call) {
  IMusicBuffer* buffer = MusicBuffer(number);
  return buffer != nullptr ? call(buffer) : fallback;
}

bool PrepareFromFile(int32_t number, const char* path) {
  common::CBinaryFile file;
  if (!file.Open(path)) return false;
  if (file.size == 0) return false;
  std::vector<uint8_t> bytes(file.size);
  const bool read = file.Read(bytes.data(), file.size);
  file.Close();
  if (!read) return false;
  CPirraSoundEngine* engine = Started();
  return engine != nullptr && engine->SoundManager()->PrepareFromMemory(
                                  number, bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t GroupFromDataNumber(int32_t dataNumber) {
  CPirraSoundEngine* engine = Started();
  if (engine == nullptr) return 0;
  const int32_t group = GetWAIGroup(engine->WAITable(), dataNumber);
  return group == -1 ? CPLOVSound::kDefaultGroup : group;
}

uintptr_t Call(uint32_t number, const HLLArgumentBlock* args) {
  const auto a = [args](int at) { return IntArg(args, at); };
  const auto flag = [args](int at) { return args->words[at] != 0; };
  switch (static_cast<Function>(number)) {
    case kSetGlobalFocus:
      break;
    case kMusicIsExist: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->MusicArchive()->Exists(a(0)));
    }
    case kMusicPrepare: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->MusicManager()->Prepare(a(0), a(1)));
    }
    case kMusicUnprepare: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->MusicManager()->Unprepare(a(0)));
    }
    case kMusicPlay:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->Play(); }));
    case kMusicStop:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->Stop(); }));
    case kMusicIsPlay:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->IsPlay(); }));
    case kMusicSetLoopCount: {
      CPirraSoundEngine* engine = Started();
      CPLOVMusic::Entry* entry =
          engine != nullptr ? engine->MusicManager()->FindEntry(a(0), true) : nullptr;
      if (entry == nullptr) return BoolResult(false);
      entry->buffer->SetLoopCount(a(1));
      return BoolResult(true);
    }
    case kMusicGetLoopCount:
      return IntResult(OnMusic(a(0), 0, [](IMusicBuffer* b) { return b->GetLoopCount(); }));
    case kMusicPause:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->Pause(); }));
    case kMusicRestart:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->Restart(); }));
    case kMusicIsPause:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->IsPause(); }));
    case kMusicFade: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr &&
                        engine->MusicManager()->Fade(a(0), a(1), a(2), flag(3)));
    }
    case kMusicStopFade:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->StopFade(); }));
    case kMusicIsFade:
      return BoolResult(OnMusic(a(0), false, [](IMusicBuffer* b) { return b->IsFade(); }));
    case kMusicGetPos:
      return IntResult(OnMusic(a(0), 0, [](IMusicBuffer* b) { return b->GetPos(); }));
    case kMusicGetLength:
      return IntResult(OnMusic(a(0), 0, [](IMusicBuffer* b) { return b->GetLength(); }));
    case kMusicSeek: {
      const int32_t ms = a(1);
      return BoolResult(OnMusic(a(0), false, [ms](IMusicBuffer* b) { return b->Seek(ms); }));
    }
    case kMusicMillisecondsToSamples:
      return IntResult(static_cast<int32_t>(static_cast<int64_t>(a(0)) * a(1) / 1000));
    case kSoundIsExist: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->SoundArchive()->ExistsWithVolume(a(0)));
    }
    case kSoundPrepare: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->SoundManager()->Prepare(a(0), a(1)));
    }
    case kSoundUnprepare: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->SoundManager()->Unprepare(a(0)));
    }
    case kSoundPlay: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr && engine->SoundManager()->Play(a(0)));
    }
    case kSoundStop: {
      CPirraSoundEngine* engine = GetPirraSoundEngine();
      return BoolResult(engine != nullptr && engine->StopSound(a(0)));
    }
    case kSoundIsPlay: {
      CPirraSoundEngine* engine = GetPirraSoundEngine();
      return BoolResult(engine != nullptr && engine->IsSoundPlaying(a(0)));
    }
    case kSoundFade: {
      CPirraSoundEngine* engine = Started();
      return BoolResult(engine != nullptr &&
                        engine->SoundManager()->Fade(a(0), a(1), a(2), flag(3)));
    }
    case kSoundStopFade: {
      CPLOVSound::Entry* entry = SoundEntry(a(0));
      return BoolResult(entry != nullptr && entry->buffer->StopFade());
    }
    case kSoundIsFade: {
      CPLOVSound::Entry* entry = SoundEntry(a(0));
      return BoolResult(entry != nullptr && entry->buffer->IsFade());
    }
    case kSoundGetTimeLength: {
      CPLOVSound::Entry* entry = SoundEntry(a(0));
      return IntResult(entry != nullptr ? entry->buffer->GetTimeLength() : 0);
    }
    case kSoundGetGroupNum: {
      CPLOVSound::Entry* entry = SoundEntry(a(0));
      return IntResult(entry != nullptr ? entry->group : 0);
    }
    case kSoundGetGroupNumFromDataNum:
      return IntResult(GroupFromDataNumber(a(0)));
    case kSoundPrepareFromFile:
      return BoolResult(PrepareFromFile(a(0), TextArg(args, 1)));
    case kSoundGetDataLength: {
      CPirraSoundEngine* engine = Started();
      return IntResult(engine != nullptr ? engine->SoundManager()->GetDataLength(a(0)) : 0);
    }
    case kGetMasterGroup:
    case kGetBGMGroup:
    case kGetSEGroup:
    case kGetVoiceGroup:
    case kGetGimicSEGroup:
    case kGetBackVoiceGroup:
      return IntResult(static_cast<int32_t>(number - kGetMasterGroup));
  }
  return 0;
}

}  // namespace

std::span<const char* const> PirraSoundEngineFunctionNames() {
  return kFunctionNames;
}

int32_t ResolvePirraSoundEngineFunction(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < std::size(kFunctionNames); ++i) {
    if (std::strcmp(kFunctionNames[i], name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

bool DispatchPirraSoundEngine(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr) return true;
  if (number == kSetGlobalFocus) {
    // No start needed: the flag waits for the managers.
    if (CPirraSoundEngine* engine = GetPirraSoundEngine())
      engine->SetGlobalFocus(args->words[0] != 0);
    return true;
  }
  const uintptr_t value = Call(number, args);
  if (result != nullptr) *result = value;
  return true;
}

}  // namespace pirra
