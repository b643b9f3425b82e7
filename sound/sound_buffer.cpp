/*
 * Plays one sound effect through an output voice. Prepare decodes the data and copies the samples
 * into a new voice, and Play starts the first pass. When the voice stops, its callback notes the
 * generation and posts to the waiter, whose thread calls OnPassEnd to start the next pass or
 * finish. The callers, the waiter's thread and the fade worker meet under lock_, which nested
 * calls such as GetPlayTime into TrackStall enter again, so it must be re-entrant.
 */
#include "sound/sound_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "sound/message_texts.h"
#include "sound/sound_data.h"
#include "sound/sound_threads.h"
#include "vm/exec/vm_interfaces.h"

namespace pirra {

namespace {

namespace text = messages::sound;

}  // namespace

CDirectSoundBuffer::CDirectSoundBuffer(bool* deviceLostShown, platform::audio::IAudioDevice* output,
                                       std::shared_ptr<CPassEndWaiter> waiter, IQRDFile* archive,
                                       CPLOVWAI* wai, ISoundDecoder* decoder)
    : deviceLostShown_(deviceLostShown),
      output_(output),
      waiter_(std::move(waiter)),
      fadeThread_(WorkerKind::kSoundFade, text::kFadeEventFailed),
      lock_(common::CreateCriticalSection()) {
  common::ReplaceRef(archive_, archive);
  common::ReplaceRef(wai_, wai);
  common::ReplaceRef(decoder_, decoder);
}

// The order matters: with the voice gone nothing can post any more, then Forget drops a queued
// step or waits for a running one, and only then may lock_ go, since the step uses it. Forget is
// called without lock_, or a step waiting for that lock could never finish.
CDirectSoundBuffer::~CDirectSoundBuffer() {
  Stop();
  ReleaseVoice();  // no stop callback after this
  if (waiter_ != nullptr) waiter_->Forget(this);
  common::DestroyCriticalSection(lock_);
}

void CDirectSoundBuffer::Close() {
  StopFade();
  Stop();
  // Here, not when the buffer goes: a fade left to end by itself may outlive the
  // game's archives and tables.
  common::SafeRelease(decoder_);
  common::SafeRelease(wai_);
  common::SafeRelease(archive_);
}

void CDirectSoundBuffer::ReleaseVoice() {
  common::CScopedLock lock(lock_);
  voice_.reset();  // its stop notification goes with it
}

bool CDirectSoundBuffer::Prepare(int32_t dataNumber) {
  if (archive_ == nullptr) return false;
  Unprepare();
  if (fadeThread_.IsLeft()) return false;  // nothing new until the given-up fade has ended
  IMemory* entry = archive_->Load(dataNumber);
  if (entry == nullptr) return false;
  // The entry is released only after this call, because the decoder reads from its bytes.
  if (!BuildFromBlock(entry->GetData(), static_cast<uint32_t>(entry->GetSize()))) {
    common::PrintLog("%s", text::kPrepareFailed);
    entry->Release();
    return false;
  }
  entry->Release();
  if (!SetStopNotification()) return false;
  loopCount_ = TableHasRow(wai_, dataNumber) ? GetTableLoopCount(wai_, dataNumber) : 1;
  dataNumber_ = dataNumber;
  return true;
}

bool CDirectSoundBuffer::PrepareFromMemory(const void* bytes, int32_t size) {
  Unprepare();
  if (size < 0 || fadeThread_.IsLeft()) return false;
  return BuildFromBlock(bytes, static_cast<uint32_t>(size)) && SetStopNotification();
}

bool CDirectSoundBuffer::Unprepare() {
  StopFade();
  Stop();
  ReleaseVoice();
  length_ = 0;
  return true;
}

void CDirectSoundBuffer::ShowDeviceLost() {
  // The flag lives outside the buffer, so buffers given the same one show the box once between
  // them. A null pointer shows no box.
  if (deviceLostShown_ == nullptr || *deviceLostShown_) return;
  *deviceLostShown_ = true;
  common::ShowMessageBox("%s", text::kDeviceLost);
}

bool CDirectSoundBuffer::BuildFromBlock(const void* bytes, uint32_t size) {
  // The new voice is filled in a local and moved into voice_ at the end, so the early returns
  // below leave voice_ null and other threads never meet a half-filled one.
  ReleaseVoice();
  DecodedSound sound;
  if (!DecodeSoundBlock(bytes, size, decoder_, &sound)) {
    errorText_ = text::kDecodeFailed;
    return false;
  }
  if (!IsPlayableSoundFormat(sound.format)) {
    errorText_ = text::kFormatError;
    return false;
  }
  // Each step below copies the whole sound: a sound of many megabytes does not hold
  // the end, and nothing half made is kept.
  if (trov3vm::StopScriptCallIfEnding()) return false;
  length_ = PcmBytesToMs(sound.pcmSize, sound.format.avgBytesPerSec);
  platform::audio::WaveFormat format;
  format.formatTag = sound.format.formatTag;
  format.channels = sound.format.channels;
  format.samplesPerSec = sound.format.samplesPerSec;
  format.avgBytesPerSec = sound.format.avgBytesPerSec;
  format.blockAlign = sound.format.blockAlign;
  format.bitsPerSample = sound.format.bitsPerSample;
  std::unique_ptr<platform::audio::IAudioBuffer> voice =
      output_ != nullptr ? output_->CreateBuffer(format, sound.pcmSize) : nullptr;
  if (voice == nullptr) {
    errorText_ = text::kBufferCreateFailed;
    ShowDeviceLost();
    return false;
  }
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  if (trov3vm::StopScriptCallIfEnding()) return false;
  if (!voice->Lock(0, 0, &region1, &size1, &region2, &size2, true)) {
    errorText_ = text::kBufferLockFailed;
    ShowDeviceLost();
    return false;
  }
  // The lock may hand out the buffer in two pieces. For 1000 bytes with size1 600 and size2 500,
  // first is 600 and second is min(500, 400) = 400. An empty piece is skipped, so its pointer is
  // not used.
  const uint32_t first = std::min(size1, sound.pcmSize);
  if (first > 0) std::memcpy(region1, sound.pcm, first);
  const uint32_t second = std::min(size2, sound.pcmSize - first);
  if (second > 0) std::memcpy(region2, sound.pcm + first, second);
  const bool unlocked = voice->Unlock(region1, size1, region2, size2);
  // Taken only for the hand-over, so the long copy above does not hold up the other methods.
  common::CScopedLock lock(lock_);
  voice_ = std::move(voice);
  return unlocked;
}

bool CDirectSoundBuffer::SetStopNotification() {
  common::CScopedLock lock(lock_);
  if (voice_ == nullptr || waiter_ == nullptr) return false;
  // Runs under the output's lock: it only notes the generation and posts.
  const bool set = voice_->SetStopCallback([this] {
    // Taking lock_ here could deadlock with a method that holds lock_ while it calls into the
    // voice.
    endedGeneration_ = generation_.load();
    waiter_->Post(this);
  });
  if (!set) {
    common::PrintLog("%s", text::kNotifyPositionsFailed);
    return false;
  }
  return true;
}

bool CDirectSoundBuffer::Play() {
  if (!errorText_.empty()) {
    common::PrintLog("%s", errorText_.c_str());
    errorText_.clear();
  }
  if (fadeThread_.IsLeft()) return false;  // it plays nothing new until the fade has ended
  common::CScopedLock lock(lock_);
  if (voice_ == nullptr) {
    common::PrintLog("%s", text::kPlayWithoutSound);
    return false;
  }
  if (playing_) return true;  // not restarted
  // The first pass starts here: the sound is heard from the call on.
  return StartPass(loopCount_ == 0);
}

// Called with lock_ held and a voice present. The generation moves on after the voice is stopped,
// so an end noted from an earlier play no longer matches. It then stays the same for all passes of
// this play.
bool CDirectSoundBuffer::StartPass(bool looping) {
  voice_->Stop();
  voice_->SetCurrentPosition(0);
  ++generation_;
  passes_ = 0;
  stalled_ = false;
  playStart_ = GetSoundTime();
  stallStart_ = 0;
  playing_ = true;
  voice_->Play(looping);
  return true;
}

// Unlike Stop, this leaves playing_ and generation_ as they are.
void CDirectSoundBuffer::StopVoice() {
  common::CScopedLock lock(lock_);
  if (voice_ != nullptr) voice_->Stop();
}

void CDirectSoundBuffer::OnPassEnd() {
  common::CScopedLock lock(lock_);
  // Sorts out late steps. If an end was noted under generation 4, and Stop and Play then moved
  // generation_ to 5 and 6 before this step ran, 4 does not match and the new play is left alone.
  // The exchange uses the note up, so it serves one step only.
  const uint64_t ended = endedGeneration_.exchange(0);
  if (!playing_ || ended != generation_ || voice_ == nullptr) return;
  TrackStall();
  if (stalled_) {
    stalled_ = false;  // an end seen through a stall is not counted
    return;
  }
  // With loopCount_ 3, the first two ends make passes_ 1 and 2 and start the voice again; the
  // third finishes. With 0 the voice was looping by itself, so a reported end means it has really
  // stopped.
  if (loopCount_ == 0 || ++passes_ >= loopCount_) {
    playing_ = false;
    ++generation_;
    return;
  }
  voice_->Stop();
  voice_->SetCurrentPosition(0);
  voice_->Play(false);
}

// Keeps time with an unreadable voice out of the play time. With playStart_ 1000, an unreadable
// status at 5000 sets stallStart_; at 5200 playStart_ becomes 1200, and a readable status at 5300
// makes it 1300, so the play time is still 4000. A stallStart_ of 0 means no stall, while stalled_
// stays set until OnPassEnd or a new play clears it.
bool CDirectSoundBuffer::TrackStall() {
  common::CScopedLock lock(lock_);
  uint32_t status = 0;
  const bool readable = voice_ != nullptr && voice_->GetStatus(&status);
  const int32_t now = GetSoundTime();
  if (readable) {
    if (stallStart_ != 0) {
      playStart_ += now - stallStart_;
      stallStart_ = 0;
    }
    return false;
  }
  if (stallStart_ != 0) playStart_ += now - stallStart_;
  stallStart_ = now;
  stalled_ = true;
  return true;
}

bool CDirectSoundBuffer::Stop() {
  common::CScopedLock lock(lock_);
  // Done before the voice stops, so the end which that causes finds playing_ false and starts no
  // further pass.
  if (playing_) {
    playing_ = false;
    ++generation_;
  }
  if (voice_ != nullptr) voice_->Stop();
  return true;
}

bool CDirectSoundBuffer::IsPlay() {
  return playing_;
}

int32_t CDirectSoundBuffer::GetPlayTime() {
  common::CScopedLock lock(lock_);
  if (!playing_) return 0;
  TrackStall();
  return GetSoundTime() - playStart_;
}

void CDirectSoundBuffer::SetLevel(int32_t volume) {
  common::CScopedLock lock(lock_);
  // Without a voice the value is not stored either, so a volume set before a sound is prepared has
  // no effect.
  if (voice_ == nullptr) return;
  currentVolume_ = volume;
  voice_->SetVolume(VolumeToDirectSoundLevel(volume));
}

bool CDirectSoundBuffer::Fade(int32_t time, int32_t volume, bool stop) {
  StopFade();
  if (volume > 100) volume = 100;
  // A negative time would never end by time (the comparison is unsigned).
  if (time > 0) {
    // Settings are written under the slot's lock and only when it is idle, so a fade still running
    // keeps its own target.
    std::lock_guard<std::mutex> slot(fadeThread_.Lock());
    // The last fade, left to end by itself, still runs.
    if (!fadeThread_.IsIdleLocked()) return false;
    fadeTime_ = time;
    fadeTarget_ = volume;
    fadeStop_ = stop;
    if (!StartWorker<CDirectSoundBuffer, &CDirectSoundBuffer::RunFade,
                     &CDirectSoundBuffer::EndFade>(fadeThread_)) {
      common::PrintLog("%s", text::kFadeThreadFailed);
      return false;
    }
    return true;
  }
  SetLevel(volume);
  if (stop) Stop();
  return true;
}

void CDirectSoundBuffer::RunFade() {
  // Stays 0, full volume, when there is no voice or its level cannot be read, so the fade then
  // starts from 100.
  int32_t level = 0;
  {
    const CWorkerSlot::CAct act = fadeThread_.Act();
    if (!act) return;
    common::CScopedLock lock(lock_);
    if (voice_ != nullptr && !voice_->GetVolume(&level)) level = 0;
  }
  // A straight-line reading of the attenuation, not the inverse of the level
  // rule: a sound at 50 % (-602) fades from 70 %.
  int32_t start = 100 - static_cast<int32_t>(level / 2000.0 * -100);
  // Levels below -2000 give a negative start: -10000 works out as 100 - 500 = -400 and becomes 0.
  start = std::clamp(start, 0, 100);
  const int32_t time = fadeTime_;
  const int32_t diff = fadeTarget_ - start;
  const int32_t t0 = GetSoundTime();
  for (;;) {
    if (fadeThread_.StopAsked(0)) break;
    const uint32_t elapsed = static_cast<uint32_t>(GetSoundTime() - t0);
    // A clock difference below zero turns into a huge unsigned number, which ends the fade.
    if (elapsed >= static_cast<uint32_t>(time)) break;
    {
      // The right to act is taken before lock_ here as above, and both are let go before the wait,
      // so Stop or Play is not held up between steps.
      const CWorkerSlot::CAct act = fadeThread_.Act();
      if (!act) return;
      common::CScopedLock lock(lock_);
      if (voice_ != nullptr) {
        const int32_t v = FadeStepVolume(start, diff, elapsed, time);
        currentVolume_ = v;
        voice_->SetVolume(VolumeToDirectSoundLevel(v));
      }
    }
    if (fadeThread_.StopAsked(kFadeStepMs)) break;
  }
}

// A stopped fade ends at its target too, and still stops the sound it was to stop.
void CDirectSoundBuffer::EndFade() {
  SetLevel(fadeTarget_);
  if (fadeStop_) Stop();
}

bool CDirectSoundBuffer::IsFade() {
  return fadeThread_.IsRunning();
}

bool CDirectSoundBuffer::StopFade() {
  // Call it without lock_, as the methods here do: the fade's steps and EndFade need that lock, so
  // a caller holding it would keep the fade from ending.
  fadeThread_.Stop(text::kStopFadeTimeout);
  return true;
}

}  // namespace pirra
