/*
 * Imitates sound buffers by the clock alone. An effect is decoded for its length, then Play adds
 * it to the ticker, whose ticks count passes until the loops are used up, while a worker slot
 * moves the stored volume during a fade. The music buffer gives its base class a cursor worked out
 * from elapsed time. The device makes both kinds on request and passes them its bound sources, so
 * Bind has to come before an effect that is to load from the archive is requested.
 */
#include "sound/silent_device.h"

#include <algorithm>

#include "common/messages.h"
#include "sound/message_texts.h"
#include "sound/sound_data.h"
#include "sound/sound_threads.h"

namespace pirra {

namespace {

namespace text = messages::sound;

const MusicBufferTexts kSilentMusicTexts = {
    text::kSilentMusicStopTimeout,     text::kSilentMusicStopFadeTimeout,
    text::kSilentMusicStopEventFailed, text::kSilentMusicPauseEventFailed,
    text::kSilentMusicSeekEventFailed, text::kSilentMusicFadeEventFailed,
};

}  // namespace

// The silent sound-effect buffer.

CDummySoundBuffer::CDummySoundBuffer(std::shared_ptr<CEffectTicker> ticker, IQRDFile* archive,
                                     CPLOVWAI* wai, ISoundDecoder* decoder)
    : ticker_(std::move(ticker)),
      fadeThread_(WorkerKind::kSoundFade, text::kSilentFadeEventFailed) {
  common::ReplaceRef(archive_, archive);
  common::ReplaceRef(wai_, wai);
  common::ReplaceRef(decoder_, decoder);
}

// The ticker is given a bare pointer to this buffer, so the buffer must be taken off it before its
// memory goes.
CDummySoundBuffer::~CDummySoundBuffer() {
  Stop();
}

void CDummySoundBuffer::Close() {
  StopFade();
  Stop();
  // Here, not when the buffer goes: a fade left to end by itself may outlive the
  // game's archives and tables.
  common::SafeRelease(decoder_);
  common::SafeRelease(wai_);
  common::SafeRelease(archive_);
}

void CDummySoundBuffer::Reset() {
  StopFade();
  Stop();
  playStart_ = 0;
  length_ = 0;
}

bool CDummySoundBuffer::Measure(const void* bytes, uint32_t size) {
  DecodedSound sound;
  if (!DecodeSoundBlock(bytes, size, decoder_, &sound)) {
    // The text is kept until the next Play, which logs it once and clears it.
    errorText_ = text::kDecodeFailed;
    return false;
  }
  if (!IsPlayableSoundFormat(sound.format)) {
    errorText_ = text::kFormatError;
    return false;
  }
  length_ = PcmBytesToMs(sound.pcmSize, sound.format.avgBytesPerSec);
  return true;
}

bool CDummySoundBuffer::Prepare(int32_t dataNumber) {
  if (archive_ == nullptr) return false;
  // The old sound is gone even if the load then fails: length_ stays 0, while dataNumber_ and
  // loopCount_ change only on success.
  Reset();
  if (fadeThread_.IsLeft()) return false;  // nothing new until the given-up fade has ended
  IMemory* entry = archive_->Load(dataNumber);
  if (entry == nullptr) return false;
  const bool measured = Measure(entry->GetData(), static_cast<uint32_t>(entry->GetSize()));
  entry->Release();
  if (!measured) {
    common::PrintLog("%s", text::kSilentPrepareFailed);
    return false;
  }
  // A sound without a table row plays once. A count of 0 from the table means endless looping, see
  // OnTick.
  loopCount_ = TableHasRow(wai_, dataNumber) ? GetTableLoopCount(wai_, dataNumber) : 1;
  dataNumber_ = dataNumber;
  return true;
}

bool CDummySoundBuffer::PrepareFromMemory(const void* bytes, int32_t size) {
  Reset();
  if (size < 0 || fadeThread_.IsLeft()) return false;
  return Measure(bytes, static_cast<uint32_t>(size));
}

bool CDummySoundBuffer::Unprepare() {
  Reset();
  return true;
}

bool CDummySoundBuffer::Play() {
  if (!errorText_.empty()) {
    common::PrintLog("%s", errorText_.c_str());
    errorText_.clear();
  }
  // It plays nothing new until the given-up fade has ended.
  if (fadeThread_.IsLeft()) return false;
  std::lock_guard<std::mutex> lock(playLock_);
  if (playing_) return true;
  if (ticker_ == nullptr) return false;
  // The pass state is set up before Add, because ticks may arrive as soon as the buffer is on the
  // ticker. A second Play during a sound returns above and does not restart it.
  passes_ = 0;
  passEnded_ = false;
  playStart_ = GetSoundTime();
  playing_ = true;
  ticker_->Add(this);
  return true;
}

// The first pass started at Play, so a caller's clock and ours agree.
bool CDummySoundBuffer::OnTick() {
  // An end seen at one tick is counted at the next. With loopCount_ 2, the first end makes passes_
  // 1 and restarts the clock; the second makes it 2, clears playing_ and returns false. With
  // loopCount_ 0 the count is skipped and passes go on until Stop.
  if (passEnded_) {
    passEnded_ = false;
    if (loopCount_ != 0 && ++passes_ >= loopCount_) {
      playStart_ = 0;
      playing_ = false;
      return false;
    }
    playStart_ = GetSoundTime();  // the next pass
  }
  // A length_ of 0 counts as reached at once, so such a sound still ends through the same two
  // ticks.
  if (playStart_ != 0 && GetSoundTime() - playStart_ >= length_) passEnded_ = true;
  return true;
}

bool CDummySoundBuffer::Stop() {
  std::lock_guard<std::mutex> lock(playLock_);
  // Removed first, so that a tick does not work on the state being cleared below.
  if (ticker_ != nullptr) ticker_->Remove(this);
  playing_ = false;
  playStart_ = 0;
  return true;
}

bool CDummySoundBuffer::IsPlay() {
  return playing_;
}

int32_t CDummySoundBuffer::GetPlayTime() {
  if (!IsPlay()) return 0;
  return GetSoundTime() - playStart_;
}

bool CDummySoundBuffer::Fade(int32_t time, int32_t volume, bool stop) {
  StopFade();
  volume = std::min(volume, 100);
  // A negative time would never end by time (the comparison is unsigned).
  if (time > 0) {
    // The idle check and the new settings share the slot's lock. Written without it, they could
    // change the target of a fade that is still running.
    std::lock_guard<std::mutex> slot(fadeThread_.Lock());
    // The last fade, left to end by itself, still runs.
    if (!fadeThread_.IsIdleLocked()) return false;
    fadeTime_ = time;
    fadeTarget_ = volume;
    fadeStop_ = stop;
    fadeStartTime_ = GetSoundTime();  // timed from the call, not from the thread's start
    return StartWorker<CDummySoundBuffer, &CDummySoundBuffer::RunFade, &CDummySoundBuffer::EndFade>(
        fadeThread_);
  }
  currentVolume_ = volume;
  if (stop) Stop();
  return true;
}

void CDummySoundBuffer::RunFade() {
  // Start and difference are read once and each step is worked out from the time elapsed, so a
  // late wake-up does not lengthen the fade.
  const int32_t start = currentVolume_;
  const int32_t time = fadeTime_;
  const int32_t diff = fadeTarget_ - start;
  const int32_t t0 = fadeStartTime_;
  for (;;) {
    if (fadeThread_.StopAsked(0)) break;
    const auto elapsed = static_cast<uint32_t>(GetSoundTime() - t0);
    if (elapsed >= static_cast<uint32_t>(time)) break;
    {
      const CWorkerSlot::CAct act = fadeThread_.Act();
      // Refused the right to act, the fade leaves without touching the volume. The right is held
      // for the write only, not through the wait below.
      if (!act) return;
      currentVolume_ = FadeStepVolume(start, diff, elapsed, time);
    }
    if (fadeThread_.StopAsked(kFadeStepMs)) break;
  }
}

void CDummySoundBuffer::EndFade() {
  // The last step may fall short of the target, so the exact value is set here.
  currentVolume_ = fadeTarget_.load();
  if (fadeStop_) Stop();
}

bool CDummySoundBuffer::IsFade() {
  return fadeThread_.IsRunning();
}

bool CDummySoundBuffer::StopFade() {
  // The result is true even when the fade did not end in time; Prepare, Play and Fade therefore
  // ask the slot itself before they go on.
  fadeThread_.Stop(text::kSilentStopFadeTimeout);
  return true;
}

// The silent music buffer.

CDummyMusicBuffer::CDummyMusicBuffer(IQRDFile* archive, CPLOVBGI* bgi)
    : CMusicBufferCore(archive, bgi, kSilentMusicTexts) {}

CDummyMusicBuffer::~CDummyMusicBuffer() = default;

// The cursor runs through the one-second buffer once a second.
bool CDummyMusicBuffer::ReadCursor(uint32_t* cursor) {
  // With bufferSize_ 176400 and 2350 ms elapsed, the cursor is 350 * 176 = 61600. Dividing the
  // size first drops its remainder, and the cursor stays below the buffer's end.
  const auto elapsed = static_cast<uint32_t>(GetSoundTime() - pauseTime_ - playStart_);
  *cursor = (elapsed % 1000) * (bufferSize_ / 1000);
  return true;
}

void CDummyMusicBuffer::ApplyLevel(double fraction) {
  currentVolume_ = LevelToPercent(fraction);
}

// The clock starts and stops at the calls rather than when the thread wakes,
// so a caller's clock and the position agree.
void CDummyMusicBuffer::OnPlay() {
  playStart_ = GetSoundTime();
  pauseStart_ = 0;
  pauseTime_ = 0;
}

void CDummyMusicBuffer::OnRestart() {
  // Moves the start forward by the length of the pause. Started at 1000, paused at 4000 and
  // resumed at 6000, playStart_ becomes 3000, so the position is 3000 ms again. The pause is now
  // part of playStart_, so pauseTime_ must be 0 or it would be subtracted twice.
  playStart_ += GetSoundTime() - pauseStart_;
  pauseTime_ = 0;
}

// The device.

CDummySoundDevice::~CDummySoundDevice() {
  music_.ReleaseAll();
  sounds_.ReleaseAll();
  sources_.Release();
}

bool CDummySoundDevice::Bind(IQRDFile* soundArchive, IQRDFile* musicArchive, CPLOVWAI* wai,
                             CPLOVBGI* bgi, ISoundDecoder* decoder) {
  sources_.Hold(soundArchive, musicArchive, wai, bgi, decoder);
  return true;
}

ISoundBuffer* CDummySoundDevice::GetSoundBuffer(int32_t soundNumber) {
  return sounds_.FindOrMake(soundNumber, [this]() -> ISoundBuffer* {
    // Each buffer keeps a share of the ticker, so it lasts as long as its last holder, even past
    // the device.
    if (ticker_ == nullptr) ticker_ = std::make_shared<CEffectTicker>();
    return new CDummySoundBuffer(ticker_, sources_.soundArchive, sources_.wai, sources_.decoder);
  });
}

IMusicBuffer* CDummySoundDevice::GetMusicBuffer(int32_t soundNumber) {
  return music_.FindOrMake(soundNumber, [this]() -> IMusicBuffer* {
    return new CDummyMusicBuffer(sources_.musicArchive, sources_.bgi);
  });
}

bool CDummySoundDevice::ReleaseSoundBuffer(int32_t soundNumber) {
  return sounds_.Release(soundNumber);
}

bool CDummySoundDevice::ReleaseMusicBuffer(int32_t soundNumber) {
  return music_.Release(soundNumber);
}

}  // namespace pirra
