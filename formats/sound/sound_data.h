// The sound engine's view of PCM sources: the format record they fill and the
// two source kinds (whole-clip decoders and streams). Ogg Vorbis and WAV data
// implement them.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/memory_buffer.h"

// A PCM format record (the fields of a WAVEFORMATEX). Decoders only call the
// setters.
class IWaveFormat : public IInterface {
 public:
  virtual uint16_t GetFormatTag() const = 0;
  virtual uint16_t GetChannels() const = 0;
  virtual uint32_t GetSamplesPerSec() const = 0;
  virtual uint32_t GetAvgBytesPerSec() const = 0;
  virtual uint16_t GetBlockAlign() const = 0;
  virtual uint16_t GetBitsPerSample() const = 0;
  virtual void SetFormatTag(uint16_t value) = 0;
  virtual void SetChannels(uint16_t value) = 0;
  virtual void SetSamplesPerSec(uint32_t value) = 0;
  virtual void SetAvgBytesPerSec(uint32_t value) = 0;
  virtual void SetBlockAlign(uint16_t value) = 0;
  virtual void SetBitsPerSample(uint16_t value) = 0;

 protected:
  ~IWaveFormat() = default;
};

// Decodes a whole clip at once.
class ISoundDecoder : public IInterface {
 public:
  // The whole PCM of `data` into `pcm`; sets the format.
  virtual bool Decode(const void* data, int32_t size, IWaveFormat* format, IMemory* pcm) = 0;

 protected:
  ~ISoundDecoder() = default;
};

// A stream decoded piece by piece. Positions and lengths count PCM bytes.
class ISoundData : public IInterface {
 public:
  // Reads `size` bytes at `offset` of the file (engine name); size -1 means the
  // whole file.
  virtual bool Open(const char* path, int32_t offset, int32_t size) = 0;
  virtual bool Close() = 0;
  // False with got 0 at the end of the stream.
  virtual bool Read(void* destination, int32_t bytes, int32_t* got) = 0;
  virtual bool Seek(int32_t bytePosition) = 0;
  virtual bool IsOpen() = 0;
  virtual bool GetFormat(IWaveFormat* format) = 0;
  virtual int32_t GetPosition() = 0;
  virtual int32_t GetLength() = 0;

 protected:
  ~ISoundData() = default;
};

namespace soundformat {

// A plain format record for callers that only need the values.
class CWaveFormat final : public common::CRefCounted<IWaveFormat> {
 public:
  CWaveFormat() = default;
  uint16_t GetFormatTag() const override { return formatTag_; }
  uint16_t GetChannels() const override { return channels_; }
  uint32_t GetSamplesPerSec() const override { return samplesPerSec_; }
  uint32_t GetAvgBytesPerSec() const override { return avgBytesPerSec_; }
  uint16_t GetBlockAlign() const override { return blockAlign_; }
  uint16_t GetBitsPerSample() const override { return bitsPerSample_; }
  void SetFormatTag(uint16_t value) override { formatTag_ = value; }
  void SetChannels(uint16_t value) override { channels_ = value; }
  void SetSamplesPerSec(uint32_t value) override { samplesPerSec_ = value; }
  void SetAvgBytesPerSec(uint32_t value) override { avgBytesPerSec_ = value; }
  void SetBlockAlign(uint16_t value) override { blockAlign_ = value; }
  void SetBitsPerSample(uint16_t value) override { bitsPerSample_ = value; }

 private:
  uint16_t formatTag_ = 0;
  uint16_t channels_ = 0;
  uint32_t samplesPerSec_ = 0;
  uint32_t avgBytesPerSec_ = 0;
  uint16_t blockAlign_ = 0;
  uint16_t bitsPerSample_ = 0;
};

}  // namespace soundformat
