// Ogg Vorbis data over arbitrary bytes, decoded whole; the PCM size a file may claim
// is bounded by the decoder itself.
#include <cstdint>

#include "common/memory_buffer.h"
#include "formats/sound/ogg.h"
#include "formats/sound/sound_data.h"
#include "platform/backend.h"

namespace ogg_decode_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = (platform::SelectHeadless(true), true);
  (void)headless;
  ISoundDecoder* decoder = decodeogg::CreateOGGDecoder();
  IMemory* pcm = common::CreateMemory();
  auto* format = new soundformat::CWaveFormat();
  if (decoder != nullptr && pcm != nullptr)
    decoder->Decode(data, static_cast<int32_t>(size), format, pcm);
  format->Release();
  if (pcm != nullptr) pcm->Release();
  if (decoder != nullptr) decoder->Release();
  return 0;
}

}  // namespace ogg_decode_fuzz
