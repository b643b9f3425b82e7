// Ogg Vorbis: whole clips into a PCM buffer, or streams decoded on demand from a
// compressed entry held in memory. PCM is interleaved signed 16-bit
// little-endian.
#pragma once

#include <functional>

#include "common/interface.h"
#include "formats/sound/sound_data.h"

namespace decodeogg {

inline constexpr common::GUID kSoundDataOggGuid =
    common::MakeGuid("{6BC3FF54-B427-4DFE-803F-51FE20E6EE5B}");
inline constexpr common::GUID kOGGDecoderGuid =
    common::MakeGuid("{94A9C729-5EBE-423E-9342-845D75DD2DA8}");

// A new object (count 1, the caller's): an ISoundData for kSoundDataOggGuid, an
// ISoundDecoder for kOGGDecoderGuid; null for any other GUID.
IInterface* CreateDecodeOGGObject(const common::GUID& guid);
// `stop`, when given, is asked by Open between the pieces of the compressed read and
// as its decoder scans the stream: answering true gives the open up (false).
ISoundData* CreateSoundDataOgg(std::function<bool()> stop = {});
ISoundDecoder* CreateOGGDecoder();

}  // namespace decodeogg
