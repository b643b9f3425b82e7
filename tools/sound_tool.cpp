// zorna-tool sound info FILE: the format and length of a WAV or Ogg block as a
// sound-effect buffer reads it. zorna-tool sound play FILE [--count N]
// [--volume P] [--out OUT.wav]: the block prepared as a sound-effect buffer and
// played to its end, through SDL or, with --out, through the recording output
// into a 44100 Hz 16-bit stereo WAV of everything from Play to the last stop.
#include "tools/sound_tool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/main_system.h"
#include "formats/sound/ogg.h"
#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "platform/files/host_files.h"
#include "sound/sound_buffer.h"
#include "sound/sound_data.h"
#include "sound/sound_device.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace audio = platform::audio;

// Decodes a sound block to print its format, or plays it through the engine's own sound device and
// buffer. For playing, a timer and, with an output file, a recording device are installed globally
// before the sound device is bound; the buffer is then prepared, started and polled until it
// stops. While recording, the loop pulls samples at the pace of the clock and the result is
// wrapped as a WAV. The globals point at objects owned by Play, so they are cleared before it
// returns.
constexpr char kCommand[] = "sound";
// Used both for the frames due per second and for the WAV header; if the two differed, the file
// would play at the wrong speed.
constexpr uint32_t kOutputRate = 44100;

// Lets unique_ptr give back a reference instead of deleting. It needs no null test, as unique_ptr
// does not call its deleter for null.
struct Releaser {
  void operator()(IInterface* object) const { object->Release(); }
};
template <class T>
using Held = std::unique_ptr<T, Releaser>;

class HostTimer final : public ITimer {
 public:
  void Nop() override {}
  // The cast keeps the low 32 bits, so the time wraps to 0 after about 49.7 days.
  uint32_t GetTime() override { return static_cast<uint32_t>(platform::NowMs()); }
};

// Why DecodeSoundBlock, or the buffer's format check after it, refuses a block.
std::string RefusalReason(const std::vector<uint8_t>& block, const pirra::DecodedSound* sound) {
  // A decoded sound means that decoding worked, so the refusal came from the format check.
  if (sound != nullptr) {
    return "only 1 or 2 channels of 8 or 16 bits at 22050 or 44100 Hz play";
  }
  if (block.size() > 2 && std::memcmp(block.data(), "Ogg", 3) == 0) {
    return "the Ogg Vorbis stream cannot be decoded";
  }
  const uint8_t* format = nullptr;
  const uint8_t* pcm = nullptr;
  uint32_t pcmSize = 0;
  // Parsed again to find which step refused; on success format points at the chunk's bytes.
  if (!pirra::ParseWaveBlock(block.data(), static_cast<uint32_t>(block.size()), &format, &pcmSize,
                             &pcm)) {
    return "not a RIFF WAVE block whose chunks lie inside it, nor Ogg Vorbis";
  }
  // Little-endian, low byte first: bytes 2 and 1 give 2 + 256 = 258.
  const int tag = format[0] | (format[1] << 8);
  if (tag != 1) return "compressed WAVE (format tag " + std::to_string(tag) + ") is not converted";
  return "the format gives no bytes per second";
}

bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  // No digits leave end at text. An overflowing number is clamped by strtol to the limits of long,
  // which lie outside the ranges used here, so it is refused without a look at errno. value is
  // written even on failure.
  return end != text && *end == '\0' && value >= low && value <= high;
}

std::vector<uint8_t> StereoWav(const std::vector<int16_t>& frames) {
  fileimage::CFileImageMaker out;
  // Counts bytes, two a sample: one second of stereo is 88200 samples, so 176400 bytes.
  const auto size = static_cast<int32_t>(frames.size() * 2);
  out.WriteString("RIFF");
  // The RIFF size leaves out its own 8-byte start: 4 for WAVE, 8 + 16 for the format chunk and 8
  // for the data chunk's head make 36.
  out.WriteInt32(36 + size);
  out.WriteString("WAVEfmt ");
  out.WriteInt32(16);
  out.WriteInt16(1);
  out.WriteInt16(2);
  out.WriteInt32(kOutputRate);
  out.WriteInt32(kOutputRate * 4);
  out.WriteInt16(4);
  out.WriteInt16(16);
  out.WriteString("data");
  out.WriteInt32(size);
  for (int16_t sample : frames) out.WriteInt16(sample);
  return std::move(out.bytes);
}

int Info(const std::string& input) {
  std::vector<uint8_t> block;
  if (!platform::ReadHostFile(input, block)) return ReadFailure(kCommand, input);
  // The same limit as in Play, where the size is passed on as an int32_t.
  if (block.size() > INT32_MAX) return Failure(kCommand, input, "too large");
  Held<ISoundDecoder> decoder(decodeogg::CreateOGGDecoder());
  pirra::DecodedSound sound;
  // Decoding is the whole test here; the buffer's format check is not run, so Play can still
  // refuse a block that this describes.
  if (!pirra::DecodeSoundBlock(block.data(), static_cast<uint32_t>(block.size()), decoder.get(),
                               &sound)) {
    return Failure(kCommand, input, RefusalReason(block, nullptr));
  }
  std::printf("channels %u rate %u bits %u bytes %u ms %d\n", sound.format.channels,
              sound.format.samplesPerSec, sound.format.bitsPerSample, sound.pcmSize,
              pirra::PcmBytesToMs(sound.pcmSize, sound.format.avgBytesPerSec));
  return 0;
}

// Renders the recording output in step with real time until the buffer stops.
std::vector<int16_t> RecordUntilStopped(audio::IRecordingAudioDevice& recorder,
                                        pirra::ISoundBuffer& buffer) {
  std::vector<int16_t> frames;
  const uint64_t start = platform::NowMs();
  uint64_t rendered = 0;
  while (buffer.IsPlay()) {
    // Counted from the start and not from the last pass, so rounding does not add up: 1 ms gives
    // 44 frames, but 10 ms give 441 and not 440.
    const uint64_t due = (platform::NowMs() - start) * kOutputRate / 1000;
    if (due > rendered) {
      const size_t at = frames.size();
      // Two samples a frame. The write address is taken after the resize, which may move the
      // storage.
      frames.resize(at + (due - rendered) * 2);
      recorder.Render(frames.data() + at, static_cast<uint32_t>(due - rendered));
      rendered = due;
    }
    platform::SleepMs(1);
  }
  return frames;
}

int Play(const std::string& input, int32_t count, int32_t volume, const std::string& output) {
  std::vector<uint8_t> block;
  if (!platform::ReadHostFile(input, block)) return ReadFailure(kCommand, input);
  if (block.size() > INT32_MAX) return Failure(kCommand, input, "too large");
  std::unique_ptr<audio::IRecordingAudioDevice> recorder;
  if (!output.empty()) {
    recorder = audio::CreateRecordingAudioDevice();
    // Installed before Bind, which opens the audio output.
    audio::SetAudioDeviceOverride(recorder.get());
  }
  HostTimer timer;
  pirra::SetSoundTimer(&timer);
  Held<ISoundDecoder> decoder(decodeogg::CreateOGGDecoder());
  Held<pirra::CDirectSound> device(new pirra::CDirectSound());
  // From here failures are kept in rc instead of returned, so the teardown at the end runs on
  // every path.
  int rc = 0;
  if (!device->Bind(nullptr, nullptr, nullptr, nullptr, decoder.get())) {
    rc = Failure(kCommand, input, "the audio output cannot open");
  } else {
    auto* buffer = dynamic_cast<pirra::CDirectSoundBuffer*>(device->GetSoundBuffer(1));
    if (!buffer->PrepareFromMemory(block.data(), static_cast<int32_t>(block.size()))) {
      pirra::DecodedSound sound;
      // Decoded a second time only to learn which step refused, as PrepareFromMemory gives no more
      // than yes or no.
      const bool decoded = pirra::DecodeSoundBlock(
          block.data(), static_cast<uint32_t>(block.size()), decoder.get(), &sound);
      rc = Failure(kCommand, input, RefusalReason(block, decoded ? &sound : nullptr));
    } else {
      // Pass count and volume are handed over before Play starts the buffer.
      buffer->SetLoopCount(count);
      buffer->Fade(0, volume, false);
      buffer->Play();
      if (recorder != nullptr) {
        const std::vector<uint8_t> wav = StereoWav(RecordUntilStopped(*recorder, *buffer));
        if (!platform::WriteHostFileAtomic(output, wav.data(), wav.size())) {
          rc = WriteFailure(kCommand, output);
        }
      } else {
        while (buffer->IsPlay()) platform::SleepMs(5);
      }
    }
  }
  // The device goes first, while the timer, decoder and recorder it may use still exist. Then both
  // globals are cleared, since they would otherwise point at objects that end with this function.
  device.reset();
  pirra::SetSoundTimer(nullptr);
  if (recorder != nullptr) audio::SetAudioDeviceOverride(nullptr);
  return rc;
}

}  // namespace

int Sound(int argc, char** argv) {
  if (argc < 3) return UsageError(kCommand);
  const std::string action = argv[1];
  const std::string input = argv[2];
  if (action == "info") {
    if (argc > 3) return BadArgument(kCommand, argv[3]);
    return Info(input);
  }
  if (action != "play") return UsageError(kCommand);
  long count = 1;
  long volume = 100;
  std::string output;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 1, 1000000, count))
        return UsageError(kCommand, "--count takes a pass count from 1 to 1000000");
    } else if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 0, 100, volume))
        return UsageError(kCommand, "--volume takes a percent from 0 to 100");
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      return BadArgument(kCommand, argv[i]);
    }
  }
  // The casts lose nothing, as ParseNumber has held both values within their ranges.
  return Play(input, static_cast<int32_t>(count), static_cast<int32_t>(volume), output);
}

}  // namespace tools
