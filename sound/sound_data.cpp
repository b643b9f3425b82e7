#include "sound/sound_data.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "common/file_image.h"
#include "common/messages.h"
#include "formats/sound/ogg.h"
#include "sound/message_texts.h"

namespace pirra {

namespace {

// The canonical header: "fmt " of 16 bytes straight before "data".
constexpr uint32_t kFormatBlockAt = 20;
constexpr uint32_t kFormatBlockSize = 18;
constexpr uint32_t kPcmLengthAt = 40;
constexpr uint32_t kPcmAt = 44;

bool HasId(const uint8_t* at, const char* id) {
  return std::memcmp(at, id, 4) == 0;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

WaveFormatValues ReadFormatBlock(const uint8_t* block) {
  WaveFormatValues f;
  f.formatTag = Le16(block);
  f.channels = Le16(block + 2);
  f.samplesPerSec = Le32(block + 4);
  f.avgBytesPerSec = Le32(block + 8);
  f.blockAlign = Le16(block + 12);
  f.bitsPerSample = Le16(block + 14);
  f.extraSize = Le16(block + 16);
  return f;
}

// A chunk header (id and size) at the cursor.
bool ReadChunkHeader(common::FileImageCursor& cursor, const uint8_t** id, uint32_t* size) {
  std::span<const uint8_t> bytes;
  if (!cursor.ReadSpan(4, bytes) || !cursor.ReadUInt32(*size)) return false;
  *id = bytes.data();
  return true;
}

std::atomic<bool> g_compressedWaveShown{false};

}  // namespace

WaveFormatValues ReadFormatHolder(const IWaveFormat& format) {
  WaveFormatValues f;
  f.formatTag = format.GetFormatTag();
  f.channels = format.GetChannels();
  f.samplesPerSec = format.GetSamplesPerSec();
  f.avgBytesPerSec = format.GetAvgBytesPerSec();
  f.blockAlign = format.GetBlockAlign();
  f.bitsPerSample = format.GetBitsPerSample();
  return f;
}

int32_t PcmBytesToMs(uint64_t bytes, uint32_t avgBytesPerSec) {
  if (avgBytesPerSec == 0) return 0;
  return static_cast<int32_t>(bytes * 1000 / avgBytesPerSec);
}

int32_t DetectSoundEntryKind(const char* path, uint32_t offset) {
  if (path == nullptr) return kEntryUnknown;
  common::CBinaryFile file;
  if (!file.Open(path)) return kEntryUnknown;
  uint8_t head[12];
  const bool read = offset < file.size && static_cast<uint64_t>(offset) + 12 <= file.size &&
                    file.Seek(offset) && file.Read(head, sizeof head);
  file.Close();
  if (!read) return kEntryUnknown;
  if (std::memcmp(head, "Ogg", 3) == 0) return kEntryOgg;
  if (HasId(head, "RIFF") && HasId(head + 8, "WAVE")) return kEntryWav;
  return kEntryUnknown;
}

ISoundData* CreateSoundData(const char* path, int32_t offset, int32_t size, IWaveFormat* format,
                            std::function<bool()> stop) {
  if (offset < 0) return nullptr;
  ISoundData* data = nullptr;
  switch (DetectSoundEntryKind(path, static_cast<uint32_t>(offset))) {
    case kEntryWav:
      data = new CSoundDataWav();
      break;
    case kEntryOgg:
      data = decodeogg::CreateSoundDataOgg(std::move(stop));
      break;
    default:
      return nullptr;
  }
  if (data == nullptr) return nullptr;
  if (!data->Open(path, offset, size) || (format != nullptr && !data->GetFormat(format))) {
    data->Release();
    return nullptr;
  }
  return data;
}

bool CSoundDataWav::Open(const char* path, int32_t offset, int32_t size) {
  Close();
  if (path == nullptr || offset < 0 || !file_.Open(path)) return false;
  const uint64_t at = static_cast<uint32_t>(offset);
  const uint64_t fileSize = file_.size;
  entryOffset_ = static_cast<int64_t>(at);
  pcmStart_ = static_cast<int64_t>(at + kPcmAt);
  const uint64_t entrySize =
      size == -1 ? (at < fileSize ? fileSize - at : 0) : static_cast<uint32_t>(size);
  entrySize_ = static_cast<uint32_t>(entrySize);
  uint8_t length[4];
  if (at + kFormatBlockAt >= fileSize || at + kFormatBlockAt + kFormatBlockSize > fileSize ||
      !file_.Seek(static_cast<uint32_t>(at + kFormatBlockAt)) ||
      !file_.Read(formatBlock_, kFormatBlockSize) || at + kPcmLengthAt >= fileSize ||
      !file_.Seek(static_cast<uint32_t>(at + kPcmLengthAt)) || !file_.Read(length, 4) ||
      !file_.Seek(static_cast<uint32_t>(at + kPcmAt))) {
    Close();
    return false;
  }
  // A length past the entry would play the entries after it.
  const uint64_t room = entrySize > kPcmAt ? entrySize - kPcmAt : 0;
  pcmLength_ = static_cast<uint32_t>(std::min<uint64_t>(Le32(length), room));
  return true;
}

bool CSoundDataWav::Close() {
  const bool closed = !file_.IsOpen() || file_.Close();
  entrySize_ = 0;
  pcmLength_ = 0;
  entryOffset_ = -1;
  pcmStart_ = -1;
  std::memset(formatBlock_, 0, sizeof formatBlock_);
  return closed;
}

bool CSoundDataWav::Read(void* destination, int32_t bytes, int32_t* got) {
  if (got != nullptr) *got = 0;
  const int32_t position = GetPosition();
  if (destination == nullptr || bytes < 0 || position < 0 ||
      static_cast<uint32_t>(position) >= pcmLength_) {
    return false;
  }
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(bytes),
                                        pcmLength_ - static_cast<uint32_t>(position));
  if (n > 0 && !file_.Read(destination, n)) return false;
  if (got != nullptr) *got = static_cast<int32_t>(n);
  return true;
}

bool CSoundDataWav::Seek(int32_t bytePosition) {
  if (!IsOpen() || bytePosition < 0 || static_cast<uint32_t>(bytePosition) >= pcmLength_) {
    return false;
  }
  const uint64_t target = static_cast<uint64_t>(pcmStart_) + static_cast<uint32_t>(bytePosition);
  return target < file_.size && file_.Seek(static_cast<uint32_t>(target));
}

bool CSoundDataWav::GetFormat(IWaveFormat* format) {
  if (!IsOpen() || format == nullptr) return false;
  const WaveFormatValues f = ReadFormatBlock(formatBlock_);
  format->SetFormatTag(f.formatTag);
  format->SetChannels(f.channels);
  format->SetSamplesPerSec(f.samplesPerSec);
  format->SetAvgBytesPerSec(f.avgBytesPerSec);
  format->SetBlockAlign(f.blockAlign);
  format->SetBitsPerSample(f.bitsPerSample);
  return true;
}

int32_t CSoundDataWav::GetPosition() {
  if (!IsOpen()) return -1;
  return static_cast<int32_t>(static_cast<int64_t>(file_.position) - pcmStart_);
}

bool ParseWaveBlock(const uint8_t* bytes, uint32_t size, const uint8_t** formatBlock,
                    uint32_t* pcmSize, const uint8_t** pcm) {
  if (bytes == nullptr) return false;
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes, size);
  const uint8_t* id = nullptr;
  uint32_t chunkSize = 0;
  std::span<const uint8_t> wave;
  if (!ReadChunkHeader(cursor, &id, &chunkSize) || !HasId(id, "RIFF") ||
      !cursor.ReadSpan(4, wave) || !HasId(wave.data(), "WAVE") ||
      !ReadChunkHeader(cursor, &id, &chunkSize) || !HasId(id, "fmt ")) {
    return false;
  }
  // The format block is read as 18 bytes whatever the chunk says (a 16-byte
  // chunk lends the next id to the extra size), so both must fit.
  common::FileImageCursor block = cursor;
  std::span<const uint8_t> format;
  if (!block.ReadSpan(kFormatBlockSize, format) || !cursor.Skip(chunkSize) ||
      !ReadChunkHeader(cursor, &id, &chunkSize)) {
    return false;
  }
  if (HasId(id, "fact") && (!cursor.Skip(chunkSize) || !ReadChunkHeader(cursor, &id, &chunkSize))) {
    return false;
  }
  std::span<const uint8_t> data;
  if (!HasId(id, "data") || !cursor.ReadSpan(chunkSize, data)) return false;
  *formatBlock = format.data();
  *pcmSize = chunkSize;
  *pcm = data.data();
  return true;
}

bool DecodeSoundBlock(const void* bytes, uint32_t size, ISoundDecoder* decoder, DecodedSound* out) {
  const auto* block = static_cast<const uint8_t*>(bytes);
  if (block == nullptr || out == nullptr) return false;
  common::SafeRelease(out->holder);
  out->pcm = nullptr;
  out->pcmSize = 0;
  if (size > 2 && std::memcmp(block, "Ogg", 3) == 0) {
    if (decoder == nullptr || size > static_cast<uint32_t>(INT32_MAX)) return false;
    IMemory* memory = common::CreateMemory();
    CWaveFormat* format = new CWaveFormat();
    const bool decoded =
        memory != nullptr && decoder->Decode(block, static_cast<int32_t>(size), format, memory);
    if (!decoded) {
      common::SafeRelease(memory);
      format->Release();
      return false;
    }
    out->format = ReadFormatHolder(*format);
    format->Release();
    out->holder = memory;
    out->pcm = memory->GetData();
    out->pcmSize = static_cast<uint32_t>(memory->GetSize());
    return out->format.avgBytesPerSec != 0;
  }
  const uint8_t* formatBlock = nullptr;
  const uint8_t* pcm = nullptr;
  uint32_t pcmSize = 0;
  if (!ParseWaveBlock(block, size, &formatBlock, &pcmSize, &pcm)) return false;
  out->format = ReadFormatBlock(formatBlock);
  out->pcm = pcm;
  out->pcmSize = pcmSize;
  if (out->format.formatTag == 1) return out->format.avgBytesPerSec != 0;
  // No codec conversion here: compressed WAVE is refused, said once.
  if (!g_compressedWaveShown.exchange(true)) {
    common::ShowMessageBox("%s", messages::sound::kCompressedWave);
  }
  return false;
}

}  // namespace pirra
