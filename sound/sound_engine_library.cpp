/*
 * Maps numbered script calls onto the sound engine. One function list, included repeatedly under
 * different macros, yields the handler declarations, the name table and the handler table, so a
 * function's name and its handler share one index. A call goes through the dispatcher to its
 * handler, which unpacks the arguments, usually gets the started engine, asks a manager, buffer or
 * archive, and writes the answer through the result pointer. A missing engine or entry becomes
 * false or 0 in that answer. The handlers keep no state of their own; the engine and its managers
 * hold it.
 */
#include "sound/sound_engine_library.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "common/files.h"
#include "sound/sound_engine.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace pirra {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// The declarations must come before the handler table, and a function added to the list needs a
// handler of the same name below.
#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "sound/sound_engine_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "sound/sound_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
// Ties the count in the header to the list. Adding or removing a function without changing the
// count stops the build, which matters because the dispatcher's answer without arguments relies on
// the count alone.
static_assert(std::size(kFunctionNames) == kPirraSoundEngineFunctionCount);

// The started engine, or null (the caller answers its failure value).
CPirraSoundEngine* Started() {
  // The first script call that needs the engine pays for its start here; a failed start gives null
  // on this and every later call.
  CPirraSoundEngine* engine = GetPirraSoundEngine();
  return engine != nullptr && engine->EnsureInitialized() ? engine : nullptr;
}

// Looks up without creating, so asking about an unknown number leaves no entry behind and takes no
// buffer from the device.
IMusicBuffer* MusicBuffer(int32_t number) {
  CPirraSoundEngine* engine = Started();
  CPLOVMusic::Entry* entry =
      engine != nullptr ? engine->MusicManager()->FindEntry(number, false) : nullptr;
  return entry != nullptr ? entry->buffer : nullptr;
}

// The pointer leads into the manager's map and dies when that number is unprepared, so handlers
// use it at once and do not keep it.
CPLOVSound::Entry* SoundEntry(int32_t number) {
  CPirraSoundEngine* engine = Started();
  return engine != nullptr ? engine->SoundManager()->FindEntry(number, false) : nullptr;
}

// A music entry's question, or `fallback` without the entry.
template <class R, class Call>
R OnMusic(int32_t number, R fallback, Call call) {
  // The type of `fallback` sets the result type: false makes a bool question, 0 an int question.
  IMusicBuffer* buffer = MusicBuffer(number);
  return buffer != nullptr ? call(buffer) : fallback;
}

// A file is read this much at a time, asking for the end in between.
constexpr uint32_t kReadPiece = uint32_t{1} << 20;

// Reads the whole file into memory before the sound number is touched, so a failure to open,
// allocate or read leaves the number as it was.
bool PrepareFromFile(int32_t number, const char* path) {
  common::CBinaryFile file;
  if (!file.Open(path)) return false;
  if (file.size == 0) return false;
  // The non-throwing form turns a file too large for memory into a false answer instead of an
  // exception in the script call.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[file.size]);
  if (bytes == nullptr) return false;
  // A file of a hundred megabytes reads for seconds, which an end does not wait for:
  // the sound is then left as it was.
  bool read = true;
  // A file of 2500000 bytes is read as 1048576, 1048576 and 402848 bytes; the minimum keeps the
  // last piece inside the buffer.
  for (uint32_t at = 0; read && at < file.size; at += kReadPiece) {
    // The question about the end comes first, so once it says yes no further piece is read.
    read = !trov3vm::StopScriptCallIfEnding() &&
           file.Read(bytes.get() + at, std::min(kReadPiece, file.size - at));
  }
  file.Close();
  // Covers both a read error and an ending script; a partly filled buffer never reaches the
  // manager.
  if (!read) return false;
  CPirraSoundEngine* engine = Started();
  return engine != nullptr && engine->SoundManager()->PrepareFromMemory(
                                  number, bytes.get(), static_cast<int32_t>(file.size));
}

// Gives the group that CPLOVSound::Prepare would store for the same data number, without preparing
// anything: -1 from the table becomes 2. Without an engine the answer is 0, which is also the
// master group's number.
int32_t GroupFromDataNumber(int32_t dataNumber) {
  CPirraSoundEngine* engine = Started();
  if (engine == nullptr) return 0;
  const int32_t group = GetWAIGroup(engine->WAITable(), dataNumber);
  return group == -1 ? CPLOVSound::kDefaultGroup : group;
}

// ---- the handlers, in list order

// No start needed: the flag waits for the managers.
bool SetGlobalFocus(const HLLArgumentBlock& args, uintptr_t*) {
  if (CPirraSoundEngine* engine = GetPirraSoundEngine()) engine->SetGlobalFocus(BoolArg(args, 0));
  return true;
}

// The number of a music or sound, the first argument of most functions.
int32_t Number(const HLLArgumentBlock& args) {
  return IntArg(args, 0);
}

// Asks the archive and not the prepared entries, so the argument is a data number here. The
// returned true only says that the call was handled; the answer itself goes through `result`, as
// in the other handlers.
bool Music_IsExist(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result, engine != nullptr && engine->MusicArchive()->Exists(Number(args)));
  return true;
}
// The first argument is the number the script chooses for later calls, the second the data number
// in the archive.
bool Music_Prepare(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result,
          engine != nullptr && engine->MusicManager()->Prepare(Number(args), IntArg(args, 1)));
  return true;
}
bool Music_Unprepare(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result, engine != nullptr && engine->MusicManager()->Unprepare(Number(args)));
  return true;
}
// Can go straight to the buffer because CPLOVMusic::Prepare has already sent the volume. Sound
// effects must go through their manager instead.
bool Music_Play(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->Play(); }));
  return true;
}
bool Music_Stop(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->Stop(); }));
  return true;
}
bool Music_IsPlay(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->IsPlay(); }));
  return true;
}
bool Music_SetLoopCount(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  // Creates the entry if needed, so a loop count can be set before the music is prepared. The
  // answer tells whether there is an entry, not how the buffer took the count.
  CPLOVMusic::Entry* entry =
      engine != nullptr ? engine->MusicManager()->FindEntry(Number(args), true) : nullptr;
  if (entry != nullptr) entry->buffer->SetLoopCount(IntArg(args, 1));
  PutBool(result, entry != nullptr);
  return true;
}
bool Music_GetLoopCount(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, OnMusic(Number(args), 0, [](IMusicBuffer* b) { return b->GetLoopCount(); }));
  return true;
}
bool Music_Pause(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->Pause(); }));
  return true;
}
bool Music_Restart(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->Restart(); }));
  return true;
}
bool Music_IsPause(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->IsPause(); }));
  return true;
}
// Goes through the manager, not the buffer, because the target must be remembered as the play
// volume and scaled by the group chain. The arguments after the number are time, volume and
// whether to stop.
bool Music_Fade(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result,
          engine != nullptr && engine->MusicManager()->Fade(Number(args), IntArg(args, 1),
                                                            IntArg(args, 2), BoolArg(args, 3)));
  return true;
}
bool Music_StopFade(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->StopFade(); }));
  return true;
}
bool Music_IsFade(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, OnMusic(Number(args), false, [](IMusicBuffer* b) { return b->IsFade(); }));
  return true;
}
// An answer of 0 can mean the beginning or that the number has no entry.
bool Music_GetPos(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, OnMusic(Number(args), 0, [](IMusicBuffer* b) { return b->GetPos(); }));
  return true;
}
bool Music_GetLength(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, OnMusic(Number(args), 0, [](IMusicBuffer* b) { return b->GetLength(); }));
  return true;
}
bool Music_Seek(const HLLArgumentBlock& args, uintptr_t* result) {
  const int32_t ms = IntArg(args, 1);
  PutBool(result, OnMusic(Number(args), false, [ms](IMusicBuffer* b) { return b->Seek(ms); }));
  return true;
}
bool Music_MillisecondsToSamples(const HLLArgumentBlock& args, uintptr_t* result) {
  // Multiplies in 64 bits before dividing: 60000 ms at 44100 samples per second gives 2646000000,
  // too large for int32, and only then 2646000. The division drops any fraction. No engine is
  // needed.
  PutInt(result,
         static_cast<int32_t>(static_cast<int64_t>(IntArg(args, 0)) * IntArg(args, 1) / 1000));
  return true;
}
bool Sound_IsExist(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result, engine != nullptr && engine->SoundArchive()->ExistsWithVolume(Number(args)));
  return true;
}
bool Sound_Prepare(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result,
          engine != nullptr && engine->SoundManager()->Prepare(Number(args), IntArg(args, 1)));
  return true;
}
bool Sound_Unprepare(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result, engine != nullptr && engine->SoundManager()->Unprepare(Number(args)));
  return true;
}
// The manager sends the current volume to the buffer before playing, so this must not be shortened
// to a direct buffer call.
bool Sound_Play(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result, engine != nullptr && engine->SoundManager()->Play(Number(args)));
  return true;
}
// Uses the engine's own StopSound, as Sound_IsPlay uses IsSoundPlaying; starting on demand is left
// to those methods, so the plain engine pointer is enough.
bool Sound_Stop(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = GetPirraSoundEngine();
  PutBool(result, engine != nullptr && engine->StopSound(Number(args)));
  return true;
}
bool Sound_IsPlay(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = GetPirraSoundEngine();
  PutBool(result, engine != nullptr && engine->IsSoundPlaying(Number(args)));
  return true;
}
bool Sound_Fade(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutBool(result,
          engine != nullptr && engine->SoundManager()->Fade(Number(args), IntArg(args, 1),
                                                            IntArg(args, 2), BoolArg(args, 3)));
  return true;
}
// Acts on the buffer alone. The entry's play volume is still the target given to Sound_Fade, and
// the next volume update or Play sends that target.
bool Sound_StopFade(const HLLArgumentBlock& args, uintptr_t* result) {
  CPLOVSound::Entry* entry = SoundEntry(Number(args));
  PutBool(result, entry != nullptr && entry->buffer->StopFade());
  return true;
}
bool Sound_IsFade(const HLLArgumentBlock& args, uintptr_t* result) {
  CPLOVSound::Entry* entry = SoundEntry(Number(args));
  PutBool(result, entry != nullptr && entry->buffer->IsFade());
  return true;
}
bool Sound_GetTimeLength(const HLLArgumentBlock& args, uintptr_t* result) {
  CPLOVSound::Entry* entry = SoundEntry(Number(args));
  PutInt(result, entry != nullptr ? entry->buffer->GetTimeLength() : 0);
  return true;
}
// Gives the group stored at the last successful prepare, or the default group if the entry has had
// none; 0 means no entry.
bool Sound_GetGroupNum(const HLLArgumentBlock& args, uintptr_t* result) {
  CPLOVSound::Entry* entry = SoundEntry(Number(args));
  PutInt(result, entry != nullptr ? entry->group : 0);
  return true;
}
bool Sound_GetGroupNumFromDataNum(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, GroupFromDataNumber(IntArg(args, 0)));
  return true;
}
bool Sound_PrepareFromFile(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, PrepareFromFile(Number(args), TextArg(args, 1)));
  return true;
}
// Takes a data number, not the number of a prepared sound.
bool Sound_GetDataLength(const HLLArgumentBlock& args, uintptr_t* result) {
  CPirraSoundEngine* engine = Started();
  PutInt(result, engine != nullptr ? engine->SoundManager()->GetDataLength(Number(args)) : 0);
  return true;
}

// The fixed group numbers of the volume table.
enum Group : int32_t { kMaster, kBGM, kSE, kVoice, kGimicSE, kBackVoice };

// The group getters answer constants and work without an engine. The enumerators count from 0 and
// must agree with the managers: kMaster with kMasterGroup (0), kBGM with the music default (1) and
// kSE with the sound default (2).
bool GetMasterGroup(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, kMaster);
  return true;
}
bool GetBGMGroup(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, kBGM);
  return true;
}
bool GetSEGroup(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, kSE);
  return true;
}
bool GetVoiceGroup(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, kVoice);
  return true;
}
bool GetGimicSEGroup(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, kGimicSE);
  return true;
}
bool GetBackVoiceGroup(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, kBackVoice);
  return true;
}

// Filled from the same list as the names, so the index found by name is the number to dispatch.
constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "sound/sound_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> PirraSoundEngineFunctionNames() {
  return kFunctionNames;
}

// The index in the name table is the dispatcher number. The search is linear.
int32_t ResolvePirraSoundEngineFunction(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < std::size(kFunctionNames); ++i) {
    if (std::strcmp(kFunctionNames[i], name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

bool DispatchPirraSoundEngine(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  // A call without arguments is answered and does nothing.
  if (args == nullptr) return number < kPirraSoundEngineFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace pirra
