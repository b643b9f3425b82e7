// The streamed Ogg Vorbis reader over arbitrary bytes: opened from a file of its
// own game folder, then read and sought in steps the input chooses. Every step
// must keep the stream's own accounting: a read delivers exactly what is left up
// to the request, and a seek lands where asked or is refused outside the stream.
//
// Input: one header byte, then 3 bytes per step, then the Ogg data.
//   header bits 0-3: step count
//   header bit 4:    the data sits inside a larger file, opened at its offset and size
//   header bit 5:    the same object first fails to open a range past the file's end
//   step:            kind byte, 16-bit little-endian amount
//     kind % 4 == 0: read `amount` bytes
//     kind % 4 == 1: seek to amount / 65535 of the length (any byte, not only samples)
//     kind % 4 == 2: seek to the length - 32768 + amount (also past either end)
//     kind % 4 == 3: read -amount bytes
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/sound/ogg.h"
#include "formats/sound/sound_data.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace ogg_stream_fuzz {

namespace {

constexpr size_t kStepSize = 3;
// Junk around the data when it sits inside a larger file.
constexpr size_t kLead = 3;
constexpr size_t kTail = 2;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Step(ISoundData* stream, uint8_t kind, uint16_t amount, std::vector<uint8_t>& buffer) {
  const int32_t length = stream->GetLength();
  const int32_t before = stream->GetPosition();
  switch (kind % 4) {
    case 0:
    case 3: {
      const int32_t bytes = kind % 4 == 0 ? amount : -static_cast<int32_t>(amount);
      int32_t got = -1;
      const bool ok = stream->Read(buffer.data(), bytes, &got);
      if (before >= length) {
        Check(!ok && got == 0 && stream->GetPosition() == before);
        break;
      }
      const int32_t expected = std::clamp(bytes, 0, length - before);
      Check(ok && got == expected && stream->GetPosition() == before + got);
      break;
    }
    case 1: {
      const auto to = static_cast<int32_t>(int64_t{length} * amount / 65535);
      Check(stream->Seek(to) && stream->GetPosition() == to);
      break;
    }
    default: {
      const int64_t to = int64_t{length} - 32768 + amount;
      const bool inside = to >= 0 && to <= length;
      const bool ok = stream->Seek(static_cast<int32_t>(to));
      Check(ok == inside && stream->GetPosition() == (inside ? to : before));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("ogg-stream-fuzz");
  static std::vector<uint8_t> buffer(65535);
  if (size < 1) return 0;
  const size_t steps = data[0] & 0x0F;
  const bool embedded = (data[0] & 0x10) != 0;
  if (size < 1 + steps * kStepSize) return 0;
  const uint8_t* ogg = data + 1 + steps * kStepSize;
  const size_t oggSize = size - 1 - steps * kStepSize;

  std::vector<uint8_t> file;
  if (embedded) file.assign(kLead, 0x4F);
  file.insert(file.end(), ogg, ogg + oggSize);
  if (embedded) file.insert(file.end(), kTail, 0x53);
  game.Write("fuzz.ogg", file.data(), file.size());

  ISoundData* stream = decodeogg::CreateSoundDataOgg();
  if ((data[0] & 0x20) != 0) {
    const auto end = static_cast<int32_t>(file.size());
    Check(!stream->Open("fuzz.ogg", end, 1) && !stream->Open("fuzz.ogg", 0, end + 1) &&
          !stream->IsOpen());
  }
  const bool open = embedded ? stream->Open("fuzz.ogg", kLead, static_cast<int32_t>(oggSize))
                             : stream->Open("fuzz.ogg", 0, -1);
  Check(open == stream->IsOpen());
  if (open) {
    soundformat::CWaveFormat format;
    Check(stream->GetFormat(&format));
    const int32_t length = stream->GetLength();
    Check(format.GetChannels() >= 1 && format.GetBlockAlign() == format.GetChannels() * 2 &&
          length > 0 && length % format.GetBlockAlign() == 0 && stream->GetPosition() == 0);
    for (size_t i = 0; i < steps; ++i) {
      const uint8_t* s = data + 1 + i * kStepSize;
      Step(stream, s[0], static_cast<uint16_t>(s[1] | s[2] << 8), buffer);
    }
    stream->Close();
    int32_t got = -1;
    Check(!stream->IsOpen() && !stream->Read(buffer.data(), 1, &got) && got == 0);
  }
  stream->Release();
  platform::TakeTranscript();
  return 0;
}

}  // namespace ogg_stream_fuzz
