#include "sound/music_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "sound/message_texts.h"
#include "sound/sound_threads.h"
#include "vm/exec/vm_interfaces.h"

namespace pirra {

namespace {

namespace text = messages::sound;

// PCM only: the output does not convert compressed data.
bool IsPlayableFormat(const WaveFormatValues& f) {
  return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         (f.samplesPerSec == 22050 || f.samplesPerSec == 44100);
}

}  // namespace

int32_t LevelToPercent(double fraction) {
  // A hair over the product, so that a percent set through its fraction
  // (29 as 0.29) reads back as itself.
  return static_cast<int32_t>(fraction * 100 + 1e-9);
}

int32_t MusicLevel(double fraction) {
  if (fraction <= 0) return platform::audio::kVolumeMin;
  const auto level = static_cast<int32_t>(2000 * std::log10(fraction));
  return std::max(level, platform::audio::kVolumeMin);
}

CMusicBufferCore::CMusicBufferCore(IQRDFile* archive, CPLOVBGI* bgi, const MusicBufferTexts& texts)
    : texts_(texts),
      playThread_(WorkerKind::kMusicPlay, texts.stopEventFailed),
      fadeThread_(WorkerKind::kMusicFade, texts.fadeEventFailed),
      seekLock_(common::CreateCriticalSection()),
      dataLock_(common::CreateCriticalSection()) {
  common::ReplaceRef(archive_, archive);
  common::ReplaceRef(bgi_, bgi);
  MakeAutoResetEvent(pauseEvent_, texts_.pauseEventFailed);
  MakeAutoResetEvent(seekEvent_, texts_.seekEventFailed);
}

CMusicBufferCore::~CMusicBufferCore() {
  common::SafeRelease(data_);
  common::CloseEventHandle(seekEvent_);
  common::CloseEventHandle(pauseEvent_);
  common::DestroyCriticalSection(dataLock_);
  common::DestroyCriticalSection(seekLock_);
}

void CMusicBufferCore::Close() {
  StopFade();
  Stop();
  // Here, not when the buffer goes: a thread left to end by itself may outlive the
  // game's archives and tables (the stream is the buffer's own).
  common::SafeRelease(bgi_);
  common::SafeRelease(archive_);
}

uint32_t CMusicBufferCore::FrameSize() const {
  if (format_.blockAlign != 0) return format_.blockAlign;
  const uint32_t bits = static_cast<uint32_t>(format_.bitsPerSample) * format_.channels;
  return bits > 7 ? bits / 8 : 4;
}

uint32_t CMusicBufferCore::Rate() const {
  return format_.samplesPerSec != 0 ? format_.samplesPerSec : 44100;
}

uint32_t CMusicBufferCore::MillisecondsToBytes(int32_t ms) const {
  const int64_t frames = static_cast<int64_t>(ms) * Rate() / 1000;
  return static_cast<uint32_t>(frames * FrameSize());
}

int32_t CMusicBufferCore::BytesToMilliseconds(uint32_t bytes) const {
  return static_cast<int32_t>(static_cast<int64_t>(bytes / FrameSize()) * 1000 / Rate());
}

uint32_t CMusicBufferCore::LoopStartBytes() const {
  const uint32_t bits = static_cast<uint32_t>(format_.bitsPerSample) * format_.channels;
  return bits * static_cast<uint32_t>(loopStart_) / 8;
}

uint32_t CMusicBufferCore::LoopEndBytes() const {
  const uint32_t bits = static_cast<uint32_t>(format_.bitsPerSample) * format_.channels;
  const uint32_t end = bits * static_cast<uint32_t>(loopEnd_) / 8;
  // Past the data the stream would never reach the end to loop.
  const int32_t length = data_ != nullptr ? data_->GetLength() : 0;
  return std::min(end, static_cast<uint32_t>(std::max(length, 0)));
}

bool CMusicBufferCore::Prepare(int32_t dataNumber) {
  if (archive_ == nullptr) return false;
  Unprepare();
  if (IsWorkerLeft()) return false;
  ReleaseStream();
  common::CStringWrapper path;
  int32_t offset = 0;
  int32_t size = 0;
  if (!archive_->GetEntryLocation(dataNumber, &path, &offset, &size)) return false;
  auto* format = new soundformat::CWaveFormat();
  // Prepared by the script's call: an Ogg stream of a gigabyte, read whole at its
  // open, gives up as the call does once the game ends.
  ISoundData* data = CreateSoundData(path.Get(), offset, size, format,
                                     [] { return trov3vm::StopScriptCallIfEnding(); });
  const WaveFormatValues values = ReadFormatHolder(*format);
  format->Release();
  if (data == nullptr) return false;
  if (!IsPlayableFormat(values)) {
    data->Release();
    return false;
  }
  {
    common::CScopedLock lock(dataLock_);
    data_ = data;
    format_ = values;
  }
  length_ = BytesToMilliseconds(static_cast<uint32_t>(std::max(data->GetLength(), 0)));
  bufferSize_ = format_.avgBytesPerSec;
  if (bufferSize_ > 1) scratch_.resize(bufferSize_ - bufferSize_ / 2);
  if (!OpenOutput()) {
    ReleaseStream();
    length_ = 0;
    return false;
  }
  const CBGIInfo* row = bgi_ != nullptr ? bgi_->Find(dataNumber) : nullptr;
  if (row != nullptr) {
    SetLoopCount(row->loopCount);
    loopStart_ = row->loopStart;
    loopEnd_ = row->loopEnd;
  } else {
    const uint32_t bits = static_cast<uint32_t>(values.bitsPerSample) * values.channels;
    loopStart_ = 0;
    loopEnd_ = bits != 0
                   ? static_cast<int32_t>(
                         static_cast<uint64_t>(static_cast<uint32_t>(data->GetLength())) * 8 / bits)
                   : 32;
  }
  dataNumber_ = dataNumber;
  return true;
}

bool CMusicBufferCore::Unprepare() {
  StopFade();
  Stop();
  {
    common::CScopedLock lock(seekLock_);
    seeking_ = false;
    seekTarget_ = 0;
    reportedPos_ = 0;
  }
  length_ = 0;
  if (IsPlayIdle()) {
    ReleaseStream();
  } else {
    releasePending_ = true;  // a given-up thread still reads the stream
  }
  return true;
}

void CMusicBufferCore::ReleaseStream() {
  {
    common::CScopedLock lock(dataLock_);
    common::SafeRelease(data_);
  }
  ReleaseOutput();
  scratch_.clear();
  scratch_.shrink_to_fit();
  releasePending_ = false;
}

bool CMusicBufferCore::IsWorkerLeft() const {
  return playThread_.IsLeft() || fadeThread_.IsLeft();
}

bool CMusicBufferCore::IsPlayIdle() {
  std::lock_guard<std::mutex> slot(playThread_.Lock());
  return playThread_.IsIdleLocked();
}

bool CMusicBufferCore::Play() {
  // What was unprepared while a given-up thread streamed never plays again.
  if (releasePending_ && IsPlayIdle()) ReleaseStream();
  if (!CanPlay()) return false;
  Stop();
  std::lock_guard<std::mutex> slot(playThread_.Lock());
  if (!playThread_.IsIdleLocked() || fadeThread_.IsLeft() || pauseEvent_ == nullptr ||
      seekEvent_ == nullptr) {
    return false;
  }
  pauseEvent_->Reset();
  seekEvent_->Reset();
  paused_ = false;
  {
    common::CScopedLock lock(seekLock_);
    seeking_ = false;
    seekTarget_ = 0;
    reportedPos_ = 0;
  }
  {
    // A music that ended by itself was left at its loop end.
    common::CScopedLock lock(dataLock_);
    if (data_ != nullptr) data_->Seek(0);
  }
  OnPlay();
  return StartWorker<CMusicBufferCore, &CMusicBufferCore::Stream, &CMusicBufferCore::EndStream>(
      playThread_);
}

void CMusicBufferCore::Stream() {
  if (data_ == nullptr || !HasOutput()) return;
  uint32_t ls = 0;
  uint32_t le = 0;
  {
    common::CScopedLock lock(dataLock_);
    loopsDone_ = 0;
    streamEnded_ = false;
    ls = LoopStartBytes();
    le = LoopEndBytes();
    loopStartBytes_ = ls;
    loopEndBytes_ = le;
  }
  if (le <= ls) {
    common::PrintLog(text::kLoopPositionError, static_cast<int>(ls), static_cast<int>(le));
    return;
  }
  const uint32_t b = bufferSize_;
  const uint32_t h = b / 2;
  const uint32_t h2 = b - h;
  const int32_t start = data_->GetPosition();
  if (start < 0) return;

  // The half whose fill reached the end of the stream: once it has played
  // through, the music is over.
  int64_t endRegion = -1;
  // The stream is read outside the acts, so that a slow read never holds a stop
  // that gives the thread up; a write that failed is tried again with the same bytes.
  bool pending = false;
  const auto read = [&](uint32_t offset, uint32_t length) {
    common::CScopedLock lock(dataLock_);
    const bool ended = streamEnded_;
    if (!scratch_.empty())
      ReadLooped(scratch_.data(), std::min(length, static_cast<uint32_t>(scratch_.size())));
    if (!ended && streamEnded_) endRegion = offset;
    pending = true;
  };
  const auto write = [&](uint32_t offset, uint32_t length) {
    const CWorkerSlot::CAct act = playThread_.Act();
    if (!act || !WriteRegion(offset, scratch_.data(),
                             std::min(length, static_cast<uint32_t>(scratch_.size())))) {
      return false;
    }
    pending = false;
    return true;
  };
  read(0, h);
  if (!write(0, h)) return;
  {
    const CWorkerSlot::CAct act = playThread_.Act();
    if (!act || !StartOutput()) return;
  }
  read(h, h2);
  if (!write(h, h2)) return;

  uint32_t nextOffset = 0;
  uint32_t nextLength = h;
  uint32_t previousCursor = 0;
  uint32_t blockBase = static_cast<uint32_t>(start);
  uint32_t currentBase = blockBase;
  int32_t readFrom = 0;  // the stream position the pending bytes were read from
  for (;;) {
    if (playThread_.StopAsked(kPollMs)) break;
    {
      const CWorkerSlot::CAct act = playThread_.Act();
      if (!act) break;
      if (pauseEvent_->Wait(0) && !OnPauseEvent()) continue;
      if (seekEvent_->Wait(0)) {
        if (!OnSeekEvent(le)) continue;
        endRegion = -1;
        pending = false;  // read before the seek
      }
      if (paused_) {
        pauseTime_ = GetSoundTime() - pauseStart_;
        continue;
      }
      uint32_t cursor = 0;
      if (!ReadCursor(&cursor)) continue;
      if (cursor < previousCursor) currentBase = blockBase;
      uint32_t pos = cursor + currentBase;
      if (pos > le) pos = pos + ls - le;
      {
        common::CScopedLock lock(seekLock_);
        if ((ls <= pos && pos <= ls + b && seekTarget_ + b >= le) ||
            (seekTarget_ <= pos && pos <= seekTarget_ + b)) {
          seeking_ = false;
          seekTarget_ = 0;
        }
        // A pause taken meanwhile keeps the position it was taken at.
        if (!seeking_ && !paused_) reportedPos_ = pos;
      }
      previousCursor = cursor;
      // The half to refill is still playing.
      if ((nextOffset == 0 && cursor < h) || (nextOffset == h && cursor >= h)) continue;
      // The end has played through: the half after it (silence) starts now.
      if (endRegion == static_cast<int64_t>(nextOffset)) break;
    }
    if (!pending) {
      readFrom = data_->GetPosition();
      if (readFrom < 0) break;
      read(nextOffset, nextLength);
    }
    if (!write(nextOffset, nextLength)) continue;
    if (nextOffset == 0) {
      blockBase = static_cast<uint32_t>(readFrom);
      nextOffset = h;
      nextLength = h2;
    } else {
      nextOffset = 0;
      nextLength = h;
    }
  }
}

void CMusicBufferCore::EndStream() {
  StopOutput();
}

void CMusicBufferCore::ReadLooped(uint8_t* destination, uint32_t n) {
  while (n > 0 && !streamEnded_) {
    const int32_t at = data_ != nullptr ? data_->GetPosition() : -1;
    if (at < 0) {
      streamEnded_ = true;
      break;
    }
    uint32_t pos = static_cast<uint32_t>(at);
    const uint32_t chunk = pos < loopEndBytes_ ? std::min(n, loopEndBytes_ - pos) : 0;
    if (chunk > 0) {
      int32_t got = 0;
      const bool read = data_->Read(destination, static_cast<int32_t>(chunk), &got);
      const uint32_t kept = std::min(static_cast<uint32_t>(std::max(got, 0)), chunk);
      destination += kept;
      n -= kept;
      if (!read || kept != chunk) {
        streamEnded_ = true;  // a read error ends the music
        break;
      }
      pos += chunk;
    }
    if (pos >= loopEndBytes_) {
      if (loopCount_ > 0 && ++loopsDone_ >= loopCount_) {
        streamEnded_ = true;
        break;
      }
      if (!data_->Seek(static_cast<int32_t>(loopStartBytes_))) {
        streamEnded_ = true;
        break;
      }
    }
  }
  // Silence: the middle value for 8-bit data.
  if (n > 0) std::memset(destination, format_.bitsPerSample == 8 ? 0x80 : 0, n);
}

bool CMusicBufferCore::OnSeekEvent(uint32_t loopEnd) {
  if (data_ == nullptr) return false;
  uint32_t target = 0;
  {
    common::CScopedLock lock(seekLock_);
    target = seekTarget_;
  }
  if (target < loopEnd) {
    common::CScopedLock lock(dataLock_);
    if (!data_->Seek(static_cast<int32_t>(target))) return false;
    streamEnded_ = false;
  }
  return true;
}

bool CMusicBufferCore::Stop() {
  std::lock_guard<std::mutex> slot(playThread_.Lock());
  if (!playThread_.IsRunningLocked()) {
    playThread_.StopLocked(texts_.stopTimeout);  // one that ended by itself, or left: no wait
    return true;
  }
  const bool ended = playThread_.StopLocked(texts_.stopTimeout);
  paused_ = false;
  {
    common::CScopedLock lock(seekLock_);
    seeking_ = false;
    seekTarget_ = 0;
  }
  seekEvent_->Reset();
  pauseEvent_->Reset();
  // A thread left to end by itself still reads the stream; Play rewinds it.
  if (ended) {
    common::CScopedLock lock(dataLock_);
    if (data_ != nullptr) data_->Seek(0);
  }
  return true;
}

bool CMusicBufferCore::IsPlay() {
  return !paused_ && playThread_.IsRunning();
}

int32_t CMusicBufferCore::GetPos() {
  if (!playThread_.IsRunning()) return 0;
  common::CScopedLock lock(seekLock_);
  return BytesToMilliseconds(reportedPos_);
}

int32_t CMusicBufferCore::GetLength() {
  return playThread_.IsRunning() ? length_.load() : 0;
}

void CMusicBufferCore::SetLoopCount(int32_t count) {
  common::CScopedLock lock(dataLock_);
  loopCount_ = count;
}

bool CMusicBufferCore::Pause() {
  if (paused_ || !playThread_.IsRunning() || pauseEvent_ == nullptr) return false;
  {
    common::CScopedLock lock(seekLock_);
    pauseStart_ = GetSoundTime();
    paused_ = true;
  }
  pauseEvent_->Set();
  return true;
}

bool CMusicBufferCore::Restart() {
  if (!paused_ || !playThread_.IsRunning() || pauseEvent_ == nullptr) return false;
  OnRestart();
  paused_ = false;
  pauseEvent_->Set();
  return true;
}

bool CMusicBufferCore::Seek(int32_t ms) {
  if (ms < 0 || seekEvent_ == nullptr) return false;
  uint32_t loopEnd = 0;
  {
    common::CScopedLock lock(dataLock_);
    loopEnd = LoopEndBytes();
  }
  const uint32_t target = MillisecondsToBytes(ms);
  if (target >= loopEnd) return false;
  common::CScopedLock lock(seekLock_);
  seeking_ = true;
  seekTarget_ = target;
  reportedPos_ = target;
  seekEvent_->Set();
  return true;
}

void CMusicBufferCore::SetLevel(double fraction) {
  currentLevel_ = fraction;
  ApplyLevel(fraction);
}

bool CMusicBufferCore::Fade(int32_t time, int32_t volume, bool stop) {
  if (IsFade()) StopFade();
  volume = std::min(volume, 100);  // a louder level is refused by the output
  const double target = volume > 0 ? volume / 100.0 : 0.0;
  if (time > 0) {
    std::lock_guard<std::mutex> slot(fadeThread_.Lock());
    // The last fade, left to end by itself, still runs.
    if (!fadeThread_.IsIdleLocked()) return false;
    fadeTime_ = time;
    fadeTarget_ = target;
    fadeStop_ = stop;
    fadeStartTime_ = GetSoundTime();  // timed from the call, not from the thread's start
    return StartWorker<CMusicBufferCore, &CMusicBufferCore::RunFade, &CMusicBufferCore::EndFade>(
        fadeThread_);
  }
  SetLevel(target);
  if (stop) Stop();
  return true;
}

void CMusicBufferCore::RunFade() {
  const double start = currentLevel_;
  const double target = fadeTarget_;
  const int32_t time = fadeTime_;
  const double step = (target - start) / time;
  const int32_t t0 = fadeStartTime_;
  while (!fadeThread_.StopAsked(kPollMs)) {
    const CWorkerSlot::CAct act = fadeThread_.Act();
    if (!act) return;
    const int32_t elapsed = GetSoundTime() - t0;
    if (elapsed >= time) {
      SetLevel(target);
      break;
    }
    SetLevel(start + elapsed * step);
  }
}

void CMusicBufferCore::EndFade() {
  if (fadeStop_) Stop();
}

bool CMusicBufferCore::IsFade() {
  return fadeThread_.IsRunning();
}

bool CMusicBufferCore::StopFade() {
  fadeThread_.Stop(texts_.stopFadeTimeout);
  return true;
}

// The output buffer.

namespace {

const MusicBufferTexts kDirectTexts = {
    text::kMusicStopTimeout,      text::kMusicStopFadeTimeout, text::kMusicStopEventFailed,
    text::kMusicPauseEventFailed, text::kMusicSeekEventFailed, text::kMusicFadeEventFailed,
};

}  // namespace

CDirectMusicBufer::CDirectMusicBufer(bool* deviceLostShown, platform::audio::IAudioDevice* output,
                                     IQRDFile* archive, CPLOVBGI* bgi)
    : CMusicBufferCore(archive, bgi, kDirectTexts),
      deviceLostShown_(deviceLostShown),
      output_(output),
      deviceLock_(common::CreateCriticalSection()) {}

CDirectMusicBufer::~CDirectMusicBufer() {
  ReleaseOutput();
  common::DestroyCriticalSection(deviceLock_);
}

bool CDirectMusicBufer::CanPlay() {
  if (HasOutput()) return true;
  common::PrintLog("%s", text::kMusicPlayWithoutSound);
  return false;
}

bool CDirectMusicBufer::HasOutput() {
  common::CScopedLock lock(deviceLock_);
  return voice_ != nullptr;
}

bool CDirectMusicBufer::OpenOutput() {
  if (output_ == nullptr) return false;
  ReleaseOutput();
  platform::audio::WaveFormat format;
  format.formatTag = format_.formatTag;
  format.channels = format_.channels;
  format.samplesPerSec = format_.samplesPerSec;
  format.avgBytesPerSec = format_.avgBytesPerSec;
  format.blockAlign = format_.blockAlign;
  format.bitsPerSample = format_.bitsPerSample;
  std::unique_ptr<platform::audio::IAudioBuffer> voice = output_->CreateBuffer(format, bufferSize_);
  if (voice == nullptr) {
    if (deviceLostShown_ != nullptr && !*deviceLostShown_) {
      *deviceLostShown_ = true;
      common::ShowMessageBox("%s", text::kDeviceLost);
    }
    return false;
  }
  common::CScopedLock lock(deviceLock_);
  voice_ = std::move(voice);
  return true;
}

void CDirectMusicBufer::ReleaseOutput() {
  common::CScopedLock lock(deviceLock_);
  voice_.reset();
}

bool CDirectMusicBufer::WriteRegion(uint32_t offset, const uint8_t* bytes, uint32_t length) {
  common::CScopedLock lock(deviceLock_);
  if (voice_ == nullptr) return false;
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  if (!voice_->Lock(offset, length, &region1, &size1, &region2, &size2, false)) return false;
  const uint32_t first = region1 != nullptr ? std::min(size1, length) : 0;
  if (first > 0) std::memcpy(region1, bytes, first);
  const uint32_t second = region2 != nullptr ? std::min(size2, length - first) : 0;
  if (second > 0) std::memcpy(region2, bytes + first, second);
  return voice_->Unlock(region1, size1, region2, size2);
}

bool CDirectMusicBufer::StartOutput() {
  common::CScopedLock lock(deviceLock_);
  if (voice_ == nullptr || !voice_->SetCurrentPosition(0) || !voice_->Play(true)) return false;
  playStart_ = GetSoundTime();
  pauseStart_ = 0;
  return true;
}

bool CDirectMusicBufer::ReadCursor(uint32_t* cursor) {
  common::CScopedLock lock(deviceLock_);
  uint32_t write = 0;
  return voice_ != nullptr && voice_->GetCurrentPosition(cursor, &write);
}

bool CDirectMusicBufer::OnPauseEvent() {
  common::CScopedLock lock(deviceLock_);
  if (voice_ == nullptr) return false;
  if (paused_) {
    voice_->Stop();  // keeps its position
    pauseStart_ = GetSoundTime();
  } else {
    voice_->Play(true);
    playStart_ += pauseTime_;
    pauseTime_ = 0;
  }
  return true;
}

void CDirectMusicBufer::StopOutput() {
  common::CScopedLock lock(deviceLock_);
  if (voice_ != nullptr) voice_->Stop();
}

void CDirectMusicBufer::ApplyLevel(double fraction) {
  common::CScopedLock lock(deviceLock_);
  if (voice_ == nullptr) return;
  voice_->SetVolume(MusicLevel(fraction));
  currentVolume_ = LevelToPercent(fraction);
}

}  // namespace pirra
