// Sound entries of the two sound archive kinds: telling RIFF WAVE from Ogg
// Vorbis, streaming a WAV entry straight from its volume file (music), and
// turning a whole entry held in memory into PCM (sound effects).
#pragma once

#include <cstdint>
#include <functional>

#include "common/files.h"
#include "common/interface.h"
#include "common/memory_buffer.h"
#include "formats/sound/sound_data.h"

namespace pirra {

using CWaveFormat = soundformat::CWaveFormat;

// The seven values of a WAVEFORMATEX, in its order.
struct WaveFormatValues {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// The values a format holder answers (the extra size stays 0).
WaveFormatValues ReadFormatHolder(const IWaveFormat& format);

inline constexpr int32_t kEntryOgg = 1;
inline constexpr int32_t kEntryWav = 0;
inline constexpr int32_t kEntryUnknown = -1;

// kEntryOgg for "Ogg" at `offset`, kEntryWav for "RIFF" with "WAVE" at 8;
// kEntryUnknown otherwise or when the 12 bytes cannot be read.
int32_t DetectSoundEntryKind(const char* path, uint32_t offset);

// A stream over the entry at `offset` (`size` -1: to the end of the file), its
// format copied into `format` when given; null for an unknown kind or a failed
// open. A new object (count 1, the caller's). An Ogg entry is read whole at the
// open, which asks `stop` as it goes (decodeogg::CreateSoundDataOgg).
ISoundData* CreateSoundData(const char* path, int32_t offset, int32_t size, IWaveFormat* format,
                            std::function<bool()> stop = {});

// A WAV entry read by the canonical 44-byte header's fixed offsets: the format
// block at 20, the PCM length at 40, PCM from 44.
class CSoundDataWav final : public common::CRefCounted<ISoundData> {
 public:
  CSoundDataWav() = default;
  bool Open(const char* path, int32_t offset, int32_t size) override;
  bool Close() override;
  bool Read(void* destination, int32_t bytes, int32_t* got) override;
  bool Seek(int32_t bytePosition) override;
  bool IsOpen() override { return file_.IsOpen(); }
  bool GetFormat(IWaveFormat* format) override;
  int32_t GetPosition() override;
  int32_t GetLength() override { return static_cast<int32_t>(pcmLength_); }

 private:
  ~CSoundDataWav() override { Close(); }

  common::CBinaryFile file_;
  uint32_t entrySize_ = 0;
  int64_t entryOffset_ = -1;
  uint32_t pcmLength_ = 0;
  int64_t pcmStart_ = -1;
  uint8_t formatBlock_[18] = {};
};

// The bytes of a RIFF WAVE block: "RIFF", "WAVE" at 8, "fmt " at 12, an optional
// "fact" chunk, then "data". Every chunk must lie inside the `size` bytes.
bool ParseWaveBlock(const uint8_t* bytes, uint32_t size, const uint8_t** formatBlock,
                    uint32_t* pcmSize, const uint8_t** pcm);

// A whole sound as PCM: the bytes lie in the block given to DecodeSoundBlock
// (WAV) or in `holder` (decoded Ogg), which this object releases.
struct DecodedSound {
  DecodedSound() = default;
  ~DecodedSound() { common::SafeRelease(holder); }
  DecodedSound(const DecodedSound&) = delete;
  DecodedSound& operator=(const DecodedSound&) = delete;

  WaveFormatValues format;
  const uint8_t* pcm = nullptr;
  uint32_t pcmSize = 0;
  IMemory* holder = nullptr;
};

// Ogg blocks go to `decoder` (none: false), anything else is parsed as WAVE.
// False for a format that cannot describe a length (no bytes per second) and
// for a compressed WAVE block, which shows its message once per process.
bool DecodeSoundBlock(const void* bytes, uint32_t size, ISoundDecoder* decoder, DecodedSound* out);

// PCM bytes to milliseconds, truncating; 0 without bytes per second.
int32_t PcmBytesToMs(uint64_t bytes, uint32_t avgBytesPerSec);

}  // namespace pirra
