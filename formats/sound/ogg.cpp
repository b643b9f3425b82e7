#include "formats/sound/ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "platform/end_signal.h"

namespace decodeogg {

namespace {

constexpr int kReadStep = 4096;
constexpr char kGivenUp[] = "Ogg: given up, the game is ending";
// A whole decode looks whether the game is ending once in this many reads.
constexpr int32_t kReadsPerEndLook = 64;
// Vorbis yields at most 4096 samples per channel from a packet of at least one
// byte; a stream claiming more per compressed byte than twice that is damaged,
// and its claim must not size an allocation.
constexpr int64_t kMaxSamplesPerByte = 8192;
// The length is the last page's claim, not what the packets hold. A decode may end
// up to one long block (4096 samples per channel) short of it; past that the claim
// is a lie, and the clip is refused rather than filled with silence.
constexpr int64_t kShortfallSamples = 4096;

// Decoder reads (of up to 64 KiB each) between two asks of a source's stop.
constexpr uint32_t kSourceReadsPerAsk = 16;

// The bytes the decoder reads; they belong to the caller or the stream.
struct MemorySource {
  const uint8_t* base = nullptr;
  size_t size = 0;
  size_t position = 0;  // always within 0 to size
  // While set, asked every kSourceReadsPerAsk reads: opening a stream of a gigabyte
  // that holds no page scans all of it. Once it answers true every read finds the
  // end, and the decoder gives up.
  const std::function<bool()>* stop = nullptr;
  uint32_t reads = 0;
  bool stopped = false;
};

size_t SourceRead(void* destination, size_t size, size_t count, void* source) {
  auto* s = static_cast<MemorySource*>(source);
  if (s->stop != nullptr && !s->stopped && ++s->reads % kSourceReadsPerAsk == 0)
    s->stopped = (*s->stop)();
  if (size == 0 || s->stopped) return 0;
  const size_t items = std::min(count, (s->size - s->position) / size);
  const size_t n = items * size;
  if (n > 0) std::memcpy(destination, s->base + s->position, n);
  s->position += n;
  return items;
}

int SourceSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemorySource*>(source);
  int64_t from;
  switch (whence) {
    case SEEK_SET:
      from = 0;
      break;
    case SEEK_CUR:
      from = static_cast<int64_t>(s->position);
      break;
    case SEEK_END:
      from = static_cast<int64_t>(s->size);
      break;
    default:
      return -1;
  }
  // Clamped, never wrapped: offsets come from the decoder's reading of the data.
  int64_t to;
  if (__builtin_add_overflow(from, static_cast<int64_t>(offset), &to)) {
    to = offset < 0 ? 0 : static_cast<int64_t>(s->size);
  }
  s->position = static_cast<size_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(s->size)));
  return 0;
}

int SourceClose(void*) {
  return 1;
}

long SourceTell(void* source) {
  return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

constexpr ov_callbacks kCallbacks = {SourceRead, SourceSeek, SourceClose, SourceTell};

struct PcmFormat {
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t blockAlign = 0;
  uint32_t avgBytesPerSec = 0;
  int64_t totalSamples = 0;
  int32_t length = 0;  // bytes of PCM
};

// Totals and format of an opened decoder; false when the stream gives no usable
// length.
bool Describe(OggVorbis_File& vf, size_t compressedSize, PcmFormat& f) {
  if (!ov_seekable(&vf)) return false;
  int64_t total = 0;
  const long streams = ov_streams(&vf);
  for (long i = 0; i < streams; ++i) {
    const ogg_int64_t t = ov_pcm_total(&vf, static_cast<int>(i));
    if (t < 0) return false;
    total += t;
  }
  const vorbis_info* info = ov_info(&vf, -1);
  if (info == nullptr || info->channels < 1 || info->channels > 255 || info->rate < 1 ||
      info->rate > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  if (total > static_cast<int64_t>(compressedSize) * kMaxSamplesPerByte) return false;
  const int64_t bytes = total * info->channels * 2;
  if (bytes <= 0 || bytes > std::numeric_limits<int32_t>::max()) return false;
  f.channels = static_cast<uint16_t>(info->channels);
  f.rate = static_cast<uint32_t>(info->rate);
  f.blockAlign = static_cast<uint16_t>(f.channels * 2);
  f.avgBytesPerSec = f.rate * f.blockAlign;
  f.totalSamples = total;
  f.length = static_cast<int32_t>(bytes);
  return true;
}

// False (with the reason) when `decoded` PCM bytes end too far short of the length.
bool NearTheLength(int64_t decoded, const PcmFormat& f) {
  if (int64_t{f.length} - decoded <= kShortfallSamples * f.blockAlign) return true;
  return common::Refuse("Ogg: the stream ends after " + std::to_string(decoded / f.blockAlign) +
                        " of the " + std::to_string(f.totalSamples) + " samples it claims");
}

void SetFormat(IWaveFormat* format, const PcmFormat& f) {
  format->SetFormatTag(1);
  format->SetChannels(f.channels);
  format->SetSamplesPerSec(f.rate);
  format->SetAvgBytesPerSec(f.avgBytesPerSec);
  format->SetBlockAlign(f.blockAlign);
  format->SetBitsPerSample(16);
}

class COGGDecoder final : public common::CRefCounted<ISoundDecoder> {
 public:
  bool Decode(const void* data, int32_t size, IWaveFormat* format, IMemory* pcm) override;
};

bool COGGDecoder::Decode(const void* data, int32_t size, IWaveFormat* format, IMemory* pcm) {
  if (data == nullptr || size <= 0 || format == nullptr || pcm == nullptr)
    return common::Refuse("Ogg: no data");
  const std::function<bool()> ending = [] { return platform::Ending(); };
  MemorySource source{static_cast<const uint8_t*>(data), static_cast<size_t>(size), 0};
  source.stop = &ending;
  OggVorbis_File vf;
  const bool opened = ov_open_callbacks(&source, &vf, nullptr, 0, kCallbacks) == 0;
  // The decoding below looks at the end itself.
  source.stop = nullptr;
  if (opened && source.stopped) ov_clear(&vf);
  if (source.stopped) return common::Refuse(kGivenUp);
  if (!opened) return common::Refuse("Ogg: not an Ogg Vorbis stream");
  PcmFormat f;
  if (!Describe(vf, source.size, f) || !pcm->Reset(0)) {
    ov_clear(&vf);
    return common::Refuse("Ogg: no usable length or format");
  }
  // The buffer grows with what really decodes; the claimed length only caps it.
  int32_t filled = 0;
  int bitstream = 0;
  for (int32_t reads = 0; filled < f.length; ++reads) {
    // Minutes of sound decode for seconds, which an end does not wait for.
    if (reads % kReadsPerEndLook == 0 && platform::Ending()) {
      ov_clear(&vf);
      pcm->Reset(0);
      return common::Refuse(kGivenUp);
    }
    const int32_t room = std::min(kReadStep, f.length - filled);
    if (!pcm->Resize(filled + room)) {
      ov_clear(&vf);
      return common::Refuse("Ogg: out of memory");
    }
    const long got =
        ov_read(&vf, reinterpret_cast<char*>(pcm->GetData()) + filled, room, 0, 2, 1, &bitstream);
    if (got == OV_HOLE) continue;  // a gap in the pages: decoding goes on after it
    if (got <= 0) break;           // a decode error ends the clip
    filled += static_cast<int32_t>(got);
  }
  ov_clear(&vf);
  pcm->Resize(filled);
  if (!NearTheLength(filled, f)) {
    pcm->Reset(0);
    return false;
  }
  f.length = filled;
  SetFormat(format, f);
  return true;
}

class CSoundDataOgg final : public common::CRefCounted<ISoundData> {
 public:
  CSoundDataOgg() = default;
  explicit CSoundDataOgg(std::function<bool()> stop) : stop_(std::move(stop)) {}
  bool Open(const char* path, int32_t offset, int32_t size) override;
  bool Close() override;
  bool Read(void* destination, int32_t bytes, int32_t* got) override;
  bool Seek(int32_t bytePosition) override;
  bool IsOpen() override { return open_; }
  bool GetFormat(IWaveFormat* format) override {
    if (format == nullptr) return false;
    SetFormat(format, format_);
    return true;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return format_.length; }

 private:
  ~CSoundDataOgg() override { Close(); }

  // Asked by Open only, on its caller's thread: the stream's later reads run on a
  // player's.
  std::function<bool()> stop_;
  common::ReadBytes compressed_;
  MemorySource source_;
  OggVorbis_File vf_{};
  bool decoderOpen_ = false;
  bool open_ = false;
  PcmFormat format_;
  int32_t position_ = 0;
  // Decoded but not yet delivered, oldest first; the front may be partly read.
  std::deque<std::vector<uint8_t>> chunks_;
  size_t frontRead_ = 0;
  size_t buffered_ = 0;
};

bool CSoundDataOgg::Close() {
  if (decoderOpen_) ov_clear(&vf_);
  decoderOpen_ = false;
  compressed_.Clear();
  chunks_.clear();
  frontRead_ = 0;
  buffered_ = 0;
  open_ = false;
  return true;
}

bool CSoundDataOgg::Open(const char* path, int32_t offset, int32_t size) {
  Close();
  if (path == nullptr) return false;
  common::CBinaryFile file;
  if (!file.Open(path)) return false;
  if (size == -1) size = static_cast<int32_t>(std::min<uint32_t>(file.size, INT32_MAX));
  if (size <= 0 || offset < 0 || static_cast<uint32_t>(offset) >= file.size ||
      static_cast<uint64_t>(offset) + static_cast<uint32_t>(size) > file.size) {
    return false;
  }
  // A stream of a gigabyte reads for a second or more, a piece at a time asking the
  // stop, and its opening decoder asks as it scans: either gives the open up.
  if (!file.Seek(static_cast<uint32_t>(offset)) ||
      !file.Read(compressed_, static_cast<uint32_t>(size), stop_)) {
    Close();
    return false;
  }
  source_ = MemorySource{compressed_.data(), compressed_.size(), 0};
  if (stop_) source_.stop = &stop_;
  const bool opened = ov_open_callbacks(&source_, &vf_, nullptr, 0, kCallbacks) == 0;
  source_.stop = nullptr;
  if (!opened || source_.stopped) {
    if (opened) ov_clear(&vf_);
    Close();
    return false;
  }
  decoderOpen_ = true;
  PcmFormat f;
  if (!Describe(vf_, compressed_.size(), f)) {
    Close();
    return false;
  }
  format_ = f;
  position_ = 0;
  open_ = true;
  return true;
}

bool CSoundDataOgg::Read(void* destination, int32_t bytes, int32_t* got) {
  if (got != nullptr) *got = 0;
  // After Close the length stays, but there is nothing left to deliver.
  if (!open_ || position_ >= format_.length || got == nullptr) return false;
  const size_t n = static_cast<size_t>(std::clamp(bytes, 0, format_.length - position_));
  if (n > 0 && destination == nullptr) return false;
  int bitstream = 0;
  while (decoderOpen_ && buffered_ < n) {
    std::vector<uint8_t> chunk(kReadStep);
    const long r =
        ov_read(&vf_, reinterpret_cast<char*>(chunk.data()), kReadStep, 0, 2, 1, &bitstream);
    if (r == OV_HOLE) continue;
    if (r < 1) break;
    chunk.resize(static_cast<size_t>(r));
    buffered_ += chunk.size();
    chunks_.push_back(std::move(chunk));
  }
  auto* to = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < n && !chunks_.empty()) {
    std::vector<uint8_t>& front = chunks_.front();
    const size_t take = std::min(n - done, front.size() - frontRead_);
    std::memcpy(to + done, front.data() + frontRead_, take);
    done += take;
    frontRead_ += take;
    buffered_ -= take;
    if (frontRead_ == front.size()) {
      chunks_.pop_front();
      frontRead_ = 0;
    }
  }
  // The decoder stopped short of the length (damaged data). Close to it, silence
  // lets the stream end where its length says; far from it, the stream ends here.
  if (done < n) {
    if (!NearTheLength(position_ + static_cast<int64_t>(done), format_)) {
      position_ += static_cast<int32_t>(done);
      *got = static_cast<int32_t>(done);
      return done > 0;
    }
    std::memset(to + done, 0, n - done);
  }
  position_ += static_cast<int32_t>(n);
  *got = static_cast<int32_t>(n);
  return true;
}

bool CSoundDataOgg::Seek(int32_t bytePosition) {
  if (!open_ || !decoderOpen_) return false;
  // Outside the stream a position would make Read deliver a negative count.
  if (bytePosition < 0 || bytePosition > format_.length) return false;
  int bitsTimesChannels = 16 * format_.channels;
  if (bitsTimesChannels == 0) bitsTimesChannels = 32;
  const int64_t sample = static_cast<int64_t>(bytePosition) * 8 / bitsTimesChannels;
  ov_pcm_seek(&vf_, sample);
  chunks_.clear();
  frontRead_ = 0;
  buffered_ = 0;
  position_ = bytePosition;
  return true;
}

}  // namespace

IInterface* CreateDecodeOGGObject(const common::GUID& guid) {
  if (guid == kSoundDataOggGuid) return new CSoundDataOgg();
  if (guid == kOGGDecoderGuid) return new COGGDecoder();
  return nullptr;
}

ISoundData* CreateSoundDataOgg(std::function<bool()> stop) {
  return new CSoundDataOgg(std::move(stop));
}
ISoundDecoder* CreateOGGDecoder() {
  return new COGGDecoder();
}

}  // namespace decodeogg
