// zorna-tool ogg towav FILE [-o OUT.wav] [--stream CHUNK]: decodes Ogg Vorbis the
// way the runtime does, whole or as a stream read CHUNK bytes at a time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "formats/sound/ogg.h"
#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"

namespace tools {

namespace {

// A canonical 44-byte PCM header in front of the samples.
std::vector<uint8_t> Wav(const soundformat::CWaveFormat& f, const std::vector<uint8_t>& pcm) {
  fileimage::CFileImageMaker out;
  const auto size = static_cast<int32_t>(pcm.size());
  out.WriteString("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples, so
  // 1000 bytes of PCM give 1036.
  out.WriteInt32(36 + size);
  out.WriteString("WAVEfmt ");
  // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  out.WriteInt32(16);
  out.WriteInt16(static_cast<int16_t>(f.GetFormatTag()));
  out.WriteInt16(static_cast<int16_t>(f.GetChannels()));
  out.WriteInt32(static_cast<int32_t>(f.GetSamplesPerSec()));
  out.WriteInt32(static_cast<int32_t>(f.GetAvgBytesPerSec()));
  out.WriteInt16(static_cast<int16_t>(f.GetBlockAlign()));
  out.WriteInt16(static_cast<int16_t>(f.GetBitsPerSample()));
  out.WriteString("data");
  out.WriteInt32(size);
  out.WriteBytes(pcm.data(), pcm.size());
  // bytes is a member of a local, so without the move it would be copied.
  return std::move(out.bytes);
}

// Reads the whole file and decodes it in one call. The decoder takes an int32_t size, so a larger
// file is refused before the cast. Both objects are released whether or not decoding worked.
bool DecodeWhole(const std::string& input, soundformat::CWaveFormat& format,
                 std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> ogg;
  if (!platform::ReadHostFile(input, ogg) || ogg.size() > INT32_MAX) return false;
  ISoundDecoder* decoder = decodeogg::CreateOGGDecoder();
  IMemory* memory = common::CreateMemory();
  const bool ok = memory != nullptr &&
                  decoder->Decode(ogg.data(), static_cast<int32_t>(ogg.size()), &format, memory);
  // A decode that gives no samples still succeeds: pcm stays empty and the WAV is a header alone.
  if (ok && memory->GetSize() > 0)
    pcm.assign(memory->GetData(), memory->GetData() + memory->GetSize());
  if (memory != nullptr) memory->Release();
  decoder->Release();
  return ok;
}

bool DecodeStream(const std::string& input, int32_t chunk, soundformat::CWaveFormat& format,
                  std::vector<uint8_t>& pcm) {
  // The stream opens by engine name: its folder becomes the game folder.
  const std::filesystem::path path = std::filesystem::absolute(input);
  // This sets the base folder for the whole process, and the stream is then opened by its bare
  // file name in Shift-JIS.
  platform::Paths().SetBaseFolder(path.parent_path().string());
  ISoundData* stream = decodeogg::CreateSoundDataOgg();
  bool ok = stream->Open(platform::Utf8ToSjisLossy(path.filename().string()).c_str(), 0, -1) &&
            stream->GetFormat(&format);
  std::vector<uint8_t> piece(static_cast<size_t>(chunk));
  int32_t got = 0;
  // Only the got bytes of a piece are valid, so only those are appended: with a chunk of 4096,
  // 10000 bytes may come as 4096, 4096 and 1808. A failed Read ends the loop just as the end of
  // the data does; the position check below tells them apart.
  while (ok && stream->Read(piece.data(), chunk, &got) && got > 0)
    pcm.insert(pcm.end(), piece.begin(), piece.begin() + got);
  // A stream that ends far short of its length has said why.
  ok = ok && stream->GetPosition() == stream->GetLength();
  stream->Release();
  return ok;
}

}  // namespace

// Picks the decoder by chunk, where 0 means no --stream was given, and writes the WAV once
// decoding has succeeded, so a failed decode leaves an existing output file alone.
int Ogg(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "towav") != 0) return UsageError("ogg");
  const std::string input = argv[2];
  std::string output;
  int32_t chunk = 0;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--stream") == 0 && i + 1 < argc) {
      char* end = nullptr;
      // Trailing characters are caught through end, an empty value reads as 0 and falls below 1,
      // and an overflowing one is clamped by strtol and exceeds the upper limit, 1 << 26 =
      // 67108864.
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > (1 << 26))
        return UsageError("ogg", "--stream takes a byte count from 1 to 67108864");
      chunk = static_cast<int32_t>(n);
    } else {
      return BadArgument("ogg", argv[i]);
    }
  }
  // Without -o the result goes beside the input with the last extension replaced: "voice/a.ogg"
  // becomes "voice/a.wav".
  if (output.empty()) {
    const std::filesystem::path p(input);
    output = (p.parent_path() / p.stem()).string() + ".wav";
  }
  soundformat::CWaveFormat format;
  std::vector<uint8_t> pcm;
  // Emptied first, so that a reason found after a failure belongs to this decode.
  common::ClearRefusal();
  const bool ok =
      chunk > 0 ? DecodeStream(input, chunk, format, pcm) : DecodeWhole(input, format, pcm);
  if (!ok) {
    // Both decoders answer only false, so the input is opened again to tell an unreadable file
    // from one that does not decode.
    platform::HostFile file;
    if (!file.OpenRead(input)) return ReadFailure("ogg", input);
    const std::string& reason = common::LastRefusal();
    return Failure("ogg", input, reason.empty() ? "not a decodable Ogg Vorbis stream" : reason);
  }
  const std::vector<uint8_t> wav = Wav(format, pcm);
  if (!platform::WriteHostFileAtomic(output, wav.data(), wav.size()))
    return WriteFailure("ogg", output);
  if (platform::IsVerbose()) {
    std::printf("%s: %u Hz, %u channels, %zu bytes of PCM\n", output.c_str(),
                format.GetSamplesPerSec(), format.GetChannels(), pcm.size());
  }
  return 0;
}

}  // namespace tools
