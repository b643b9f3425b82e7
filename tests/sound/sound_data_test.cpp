// Sound entries: the WAVE block parser and its bounds, whole-block decoding, the
// streamed WAV reader and the entry kind test.
#include "sound/sound_data.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sound/ogg.h"
#include "platform/text.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/test_support.h"

namespace {

using soundtest::Bytes;
using soundtest::Format;

using soundtest::Held;

// One input for the parser test. pcmSize is compared only when ok is true; refused blocks carry 0
// there as a filler.
struct ParseCase {
  const char* name;
  Bytes block;
  bool ok;
  uint32_t pcmSize;
};

// Takes the block by value, so the caller's copy keeps its full length and one source block can
// serve several cases.
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// Overwrites four bytes in little-endian order, the byte order of RIFF sizes: 9 at offset 40
// becomes 09 00 00 00. There is no bounds check, so at + 3 must lie inside the block.
Bytes WithUint32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

TEST(SoundDataTest, WaveBlocksParseOnlyInsideTheirBytes) {
  // Two frames of 4 bytes each, as the default Format is 16-bit stereo.
  const Bytes pcm = soundtest::Ramp16(2);  // 8 bytes
  // The canonical layout that the offsets below rely on: the fmt size at 16, the format at 20, the
  // "data" tag at 36, its size at 40 and the PCM from 44 to the end at 52.
  const Bytes plain = soundtest::Wave(Format{}, pcm);
  // The extra chunk sits at 36, so here offset 40 holds the fact size, and the PCM moves to 56.
  const Bytes fact = soundtest::Riff(
      {{"fmt ", soundtest::FormatChunk(Format{})}, {"fact", Bytes{1, 0, 0, 0}}, {"data", pcm}});
  // Same shape as the fact block, but only "fact" may stand between the format and the data; a
  // LIST chunk there makes the parser refuse the block.
  const Bytes list = soundtest::Riff(
      {{"fmt ", soundtest::FormatChunk(Format{})}, {"LIST", Bytes{1, 2, 3, 4}}, {"data", pcm}});
  // The format still starts at 20, but the data tag moves to 60, so the parser has to step by the
  // fmt chunk's own size instead of assuming 16 bytes.
  const Bytes wide = soundtest::Riff({{"fmt ", Bytes(40, 1)}, {"data", pcm}});
  // The huge sizes catch bounds checks that add in 32 bits: 44 + 0xFFFFFFF0 wraps to 28, which
  // looks as if it fits in 52 bytes. Cut at 36 the block ends right after the format, and cut at
  // 30 it ends inside it. The two tag cases change one letter each, giving "RIFX" and "WAVX".
  const std::vector<ParseCase> cases = {
      {"canonical", plain, true, 8},
      {"fact skipped", fact, true, 8},
      {"LIST before data", list, false, 0},
      {"wide fmt chunk", wide, true, 8},
      {"data one byte past the end", WithUint32(plain, 40, 9), false, 0},
      {"data size far past the end", WithUint32(plain, 40, 0xFFFFFFF0u), false, 0},
      {"fmt size past the end", WithUint32(plain, 16, 0x7FFFFFFF), false, 0},
      {"fact size past the end", WithUint32(fact, 40, 0xFFFFFFFFu), false, 0},
      {"no data chunk", Cut(plain, 36), false, 0},
      {"format block cut", Cut(plain, 30), false, 0},
      {"empty", Bytes{}, false, 0},
      {"not RIFF", WithUint32(plain, 0, 0x58464952), false, 0},
      {"not WAVE", WithUint32(plain, 8, 0x58564157), false, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* format = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The size comes before the data pointer in the output arguments. The empty case passes size 0
    // with a pointer that may be null, so nothing may be read before the size is checked.
    ASSERT_EQ(pirra::ParseWaveBlock(c.block.data(), static_cast<uint32_t>(c.block.size()), &format,
                                    &size, &data),
              c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(size, c.pcmSize);
    EXPECT_EQ(format, c.block.data() + 20);
    // Holds because data is the last chunk in each accepted block; a case with a chunk after it
    // would need another check.
    EXPECT_EQ(data + size, c.block.data() + c.block.size());
    EXPECT_EQ(Bytes(data, data + size), pcm);
  }
}

// Gives the tests below a game folder of their own in game_ and the shown messages through
// TakeMessages.
class SoundBlockTest : public testsupport::GameFolderTest {};

TEST_F(SoundBlockTest, DecodesPcmAndRefusesWhatItCannotPlay) {
  Held<ISoundDecoder> decoder(decodeogg::CreateOGGDecoder());
  // 441 one-byte samples at 22050 bytes per second last 441 * 1000 / 22050 = 20 ms, the length
  // checked below.
  const Bytes pcm = soundtest::Square8(441);
  const Format mono8{1, 1, 22050, 8};
  const Bytes wave = soundtest::Wave(mono8, pcm);
  pirra::DecodedSound sound;
  ASSERT_TRUE(pirra::DecodeSoundBlock(wave.data(), static_cast<uint32_t>(wave.size()),
                                      decoder.get(), &sound));
  EXPECT_EQ(sound.format.formatTag, 1);
  EXPECT_EQ(sound.format.channels, 1);
  EXPECT_EQ(sound.format.samplesPerSec, 22050u);
  EXPECT_EQ(sound.format.avgBytesPerSec, 22050u);
  EXPECT_EQ(sound.format.blockAlign, 1);
  EXPECT_EQ(sound.format.bitsPerSample, 8);
  EXPECT_EQ(sound.pcm, wave.data() + 44);  // used where it lies
  EXPECT_EQ(sound.pcmSize, pcm.size());
  // No separate buffer was made: the PCM pointer leads into wave, so wave must outlive every use
  // of sound.
  EXPECT_EQ(sound.holder, nullptr);
  EXPECT_EQ(pirra::PcmBytesToMs(sound.pcmSize, sound.format.avgBytesPerSec), 20);

  struct Refused {
    const char* name;
    Bytes block;
  };
  // A rate of 0 leaves no bytes per second to turn a size into a time.
  Format noRate = mono8;
  noRate.rate = 0;
  // The second block has the Ogg signature but only eight bytes, so it gets as far as the decoder
  // and fails there. The third claims 100000 bytes of PCM where 441 follow.
  const std::vector<Refused> refused = {
      {"no bytes per second", soundtest::Wave(noRate, pcm)},
      {"Ogg that is not a stream", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0}},
      {"chunk sizes past the block", WithUint32(wave, 40, 100000)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(pirra::DecodeSoundBlock(r.block.data(), static_cast<uint32_t>(r.block.size()),
                                         decoder.get(), &sound));
  }
  // These refusals are silent. Checking it here also makes sure that any message found further
  // down comes from the compressed blocks.
  EXPECT_TRUE(TakeMessages().empty());

  // Compressed WAVE is not converted; the reason shows once per process.
  Format adpcm = mono8;
  // Only the tag differs from the block that decoded above, so the refusal can come from nothing
  // else.
  adpcm.tag = 2;
  const Bytes compressed = soundtest::Wave(adpcm, pcm);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(pirra::DecodeSoundBlock(
        compressed.data(), static_cast<uint32_t>(compressed.size()), decoder.get(), &sound));
  }
  const std::vector<std::string> messages = TakeMessages();
  // The expected count comes from a helper because another test in the same process may already
  // have used up the one message. With none due, the loop below has nothing to compare.
  ASSERT_EQ(messages.size(), static_cast<size_t>(soundtest::CompressedWaveMessagesDue()));
  for (const std::string& m : messages) {
    EXPECT_EQ(m,
              platform::Utf8ToSjisLossy("圧縮ＷＡＶＥファイルの変換に失敗しました\n"
                                        "codecが正しくインストールされていない可能性があります"));
  }
}

TEST_F(SoundBlockTest, StreamedWavReadsFixedOffsetsWithinItsEntry) {
  // Three entries: junk, a WAV whose PCM length runs past its entry, a WAV with a
  // "fact" chunk (read at the fixed offsets all the same).
  const Bytes first = soundtest::Ramp16(10);
  // The entry is 44 header bytes plus 40 of PCM, 84 in all, while its header claims 100000.
  const Bytes overlong = WithUint32(soundtest::Wave(Format{}, first), 40, 100000);
  const Bytes second = soundtest::Ramp16(3);
  // The fact payload fills 44 to 51, exactly where a canonical file has its PCM, and its size 8
  // stands at 40. The real data chunk only starts at 52.
  const Bytes withFact = soundtest::Riff({{"fmt ", soundtest::FormatChunk(Format{1, 1, 22050, 16})},
                                          {"fact", Bytes{1, 0, 0, 0, 9, 9, 9, 9}},
                                          {"data", second}});
  // Seven leading bytes move both entries off the file start, so an offset taken from the file
  // instead of the entry would read wrong bytes.
  Bytes file(7, 'x');
  file.insert(file.end(), overlong.begin(), overlong.end());
  file.insert(file.end(), withFact.begin(), withFact.end());
  soundtest::WriteFile(game_.path() / "snd.dat", file);
  const int32_t firstAt = 7;
  const int32_t secondAt = firstAt + static_cast<int32_t>(overlong.size());

  Held<pirra::CSoundDataWav> wav(new pirra::CSoundDataWav());
  EXPECT_EQ(wav->GetPosition(), -1);
  ASSERT_TRUE(wav->Open("snd.dat", firstAt, static_cast<int32_t>(overlong.size())));
  EXPECT_EQ(wav->GetLength(), static_cast<int32_t>(first.size()));  // clamped to the entry
  Bytes read(100);
  int32_t got = 0;
  ASSERT_TRUE(wav->Read(read.data(), 100, &got));
  EXPECT_EQ(Bytes(read.begin(), read.begin() + got), first);
  // At the end a read fails and sets the count to 0, but the position stays at the length instead
  // of going back to -1.
  EXPECT_FALSE(wav->Read(read.data(), 100, &got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(wav->GetPosition(), static_cast<int32_t>(first.size()));
  // Positions count PCM bytes from the start of the data, not from the entry or the file.
  ASSERT_TRUE(wav->Seek(4));
  EXPECT_EQ(wav->GetPosition(), 4);
  ASSERT_TRUE(wav->Read(read.data(), 4, &got));
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 4), Bytes(first.begin() + 4, first.begin() + 8));
  // The length itself is not a valid target: 40 is refused for 40 bytes of PCM.
  EXPECT_FALSE(wav->Seek(static_cast<int32_t>(first.size())));

  // Up to the end of the file; the fact chunk's bytes come first.
  ASSERT_TRUE(wav->Open("snd.dat", secondAt, -1));
  // The reader was opened again without a Close, so the format and length below must belong to the
  // second entry.
  Held<pirra::CWaveFormat> format(new pirra::CWaveFormat());
  ASSERT_TRUE(wav->GetFormat(format.get()));
  EXPECT_EQ(format->GetChannels(), 1);
  EXPECT_EQ(format->GetSamplesPerSec(), 22050u);
  EXPECT_EQ(wav->GetLength(), 8);  // the fact chunk's size, at 40
  ASSERT_TRUE(wav->Read(read.data(), 100, &got));
  EXPECT_EQ(Bytes(read.begin(), read.begin() + got), (Bytes{1, 0, 0, 0, 9, 9, 9, 9}));

  ASSERT_TRUE(wav->Close());
  EXPECT_FALSE(wav->IsOpen());
  EXPECT_EQ(wav->GetPosition(), -1);
  EXPECT_EQ(wav->GetLength(), 0);
  EXPECT_FALSE(wav->GetFormat(format.get()));
  EXPECT_FALSE(wav->Read(read.data(), 1, &got));
  EXPECT_FALSE(wav->Seek(0));
  // Only 30 bytes remain from here, fewer than the 44 that the fixed header takes.
  EXPECT_FALSE(wav->Open("snd.dat", static_cast<int32_t>(file.size()) - 30, -1));
  EXPECT_FALSE(wav->Open("missing.dat", 0, -1));
}

TEST_F(SoundBlockTest, EntryKindsAndStreams) {
  const Bytes wave = soundtest::Wave(Format{}, soundtest::Ramp16(4));
  Bytes file = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0};
  file.insert(file.end(), wave.begin(), wave.end());
  // A RIFF file of another form: the kind test has to look at the tag at offset 8 as well as the
  // first four bytes.
  const Bytes riffOnly = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
  file.insert(file.end(), riffOnly.begin(), riffOnly.end());
  soundtest::WriteFile(game_.path() / "kinds.dat", file);
  // 12 bytes of Ogg stub plus a 60-byte WAV put this entry at 72.
  const uint32_t riffAt = static_cast<uint32_t>(12 + wave.size());
  struct Case {
    const char* path;
    uint32_t offset;
    int32_t kind;
  };
  // From riffAt + 1 only 11 bytes are left, too few for a 12-byte header. 0xFFFFFFF8 + 12 wraps to
  // 4 in 32 bits, so such an offset must not pass as one inside the file.
  for (const Case& c : std::vector<Case>{{"kinds.dat", 0, pirra::kEntryOgg},
                                         {"kinds.dat", 12, pirra::kEntryWav},
                                         {"kinds.dat", riffAt, pirra::kEntryUnknown},
                                         {"kinds.dat", riffAt + 1, pirra::kEntryUnknown},
                                         {"kinds.dat", 0xFFFFFFF8u, pirra::kEntryUnknown},
                                         {"missing.dat", 0, pirra::kEntryUnknown}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(pirra::DetectSoundEntryKind(c.path, c.offset), c.kind);
  }

  Held<pirra::CWaveFormat> format(new pirra::CWaveFormat());
  Held<ISoundData> stream(pirra::CreateSoundData("kinds.dat", 12, -1, format.get()));
  ASSERT_NE(stream, nullptr);
  // Four frames of 4 bytes. The entry was opened up to the end of the file, yet the RIFF bytes
  // behind the WAV do not count, because the header's data size is the smaller limit.
  EXPECT_EQ(stream->GetLength(), 16);
  EXPECT_EQ(format->GetAvgBytesPerSec(), 176400u);
  // An "Ogg" entry goes to the Ogg stream, whose open fails here.
  EXPECT_EQ(pirra::CreateSoundData("kinds.dat", 0, 12, format.get()), nullptr);
  EXPECT_EQ(pirra::CreateSoundData("kinds.dat", static_cast<int32_t>(riffAt), -1, nullptr),
            nullptr);
}

}  // namespace
