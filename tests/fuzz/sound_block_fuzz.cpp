// Sound-effect blocks and streamed WAV entries over arbitrary bytes. A block is
// decoded from a heap copy of exactly its size, so a chunk read past it is
// caught; decoded WAV PCM must lie inside the block. The same bytes, as an entry
// between junk in a volume file, must stream no more than the entry holds, and
// exactly the file's bytes from the entry's offset 44 on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/sound/ogg.h"
#include "platform/ui/message_box.h"
#include "sound/sound_data.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace sound_block_fuzz {

namespace {

constexpr size_t kLead = 5;
constexpr size_t kTail = 64;  // the next entry, which must never be played

void Check(bool condition) {
  if (!condition) std::abort();
}

void DecodeBlock(const uint8_t* data, size_t size, ISoundDecoder* decoder) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  pirra::DecodedSound sound;
  if (!pirra::DecodeSoundBlock(block.get(), static_cast<uint32_t>(size), decoder, &sound)) return;
  if (sound.holder != nullptr) return;  // decoded Ogg: the decoder's own bytes
  Check(sound.pcm >= block.get() && sound.pcmSize <= size &&
        sound.pcm + sound.pcmSize <= block.get() + size);
}

void StreamEntry(const fuzzsupport::FuzzGameFolder& game, const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(kLead, 'j');
  file.insert(file.end(), data, data + size);
  file.insert(file.end(), kTail, 't');
  game.Write("entry.dat", file.data(), file.size());
  const int32_t kind = pirra::DetectSoundEntryKind("entry.dat", kLead);
  Check(kind >= pirra::kEntryUnknown && kind <= pirra::kEntryOgg);
  auto* wav = new pirra::CSoundDataWav();
  if (wav->Open("entry.dat", kLead, static_cast<int32_t>(size))) {
    const int32_t length = wav->GetLength();
    Check(length >= 0 && static_cast<size_t>(length) + 44 <= (size < 44 ? 44 : size));
    std::vector<uint8_t> pcm(4096);
    int32_t got = 0;
    size_t at = 0;
    while (wav->Read(pcm.data(), static_cast<int32_t>(pcm.size()), &got) && got > 0) {
      Check(std::memcmp(pcm.data(), file.data() + kLead + 44 + at, static_cast<size_t>(got)) == 0);
      at += static_cast<size_t>(got);
    }
    Check(at == static_cast<size_t>(length) && wav->GetPosition() == length);
  }
  wav->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("sound-block-fuzz");
  static ISoundDecoder* decoder = decodeogg::CreateOGGDecoder();
  if (size > (1u << 20)) return 0;
  DecodeBlock(data, size, decoder);
  StreamEntry(game, data, size);
  platform::TakeTranscript();
  return 0;
}

}  // namespace sound_block_fuzz
