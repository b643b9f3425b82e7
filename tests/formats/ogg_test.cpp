// Ogg Vorbis against an outside reference: clips made here with sox and oggenc,
// and any Ogg files a Debian package ships, must decode to exactly what oggdec
// writes for them (raw 16-bit little-endian).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "formats/sound/ogg.h"
#include "platform/files/path_resolver.h"
#include "tests/formats/peak_memory.h"
#include "tests/support/test_support.h"
#include "tools/tool.h"

namespace ogg_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

bool RunShell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveTools() {
  return RunShell("command -v sox") && RunShell("command -v oggenc") &&
         RunShell("command -v oggdec");
}

// oggdec's raw output for a file; empty when it fails.
Bytes OggdecRaw(const fs::path& ogg, const fs::path& raw) {
  if (!RunShell("oggdec -Q -R -o " + Quoted(raw) + " " + Quoted(ogg))) return {};
  return ReadFile(raw);
}

// Ogg's page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, initial 0.
uint32_t OggCrc(const Bytes& page) {
  uint32_t crc = 0;
  for (uint8_t b : page) {
    crc ^= static_cast<uint32_t>(b) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The clip with its last page's granule position (the length it claims) set.
Bytes WithLastGranule(Bytes ogg, uint64_t granule) {
  size_t last = 0;
  for (size_t i = 0; i + 4 <= ogg.size(); ++i)
    if (ogg[i] == 'O' && ogg[i + 1] == 'g' && ogg[i + 2] == 'g' && ogg[i + 3] == 'S') last = i;
  for (int i = 0; i < 8; ++i) ogg[last + 6 + i] = static_cast<uint8_t>(granule >> (8 * i));
  for (int i = 0; i < 4; ++i) ogg[last + 22 + i] = 0;
  const uint32_t crc = OggCrc(Bytes(ogg.begin() + static_cast<ptrdiff_t>(last), ogg.end()));
  for (int i = 0; i < 4; ++i) ogg[last + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return ogg;
}

// The clips every test uses, made once.
struct Clip {
  const char* name;
  std::string sox;  // sox arguments after the output name; empty: made otherwise
};

const Clip kClips[] = {
    {"mono", "-r 22050 -c 1 -b 16 {wav} synth 1 sine 440"},
    // Chained files under 64 KiB decode to their last stream only in libvorbis
    // 1.3.7 (and so in oggdec): the chain's clips are longer.
    {"stereo", "-r 44100 -c 2 -b 16 {wav} synth 6 sine 300 sine 523"},
    {"second", "-r 44100 -c 2 -b 16 {wav} synth 4 pinknoise"},
};

class OggTest : public testsupport::GameFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools()) return;
    folder_ = new testsupport::TempFolder();
    const fs::path& f = folder_->path();
    // Serial numbers of their own: oggenc seeds them from the clock, and a chain
    // of two streams with one serial number is not a chain.
    int serial = 1000;
    for (const Clip& c : kClips) {
      const fs::path wav = f / (std::string(c.name) + ".wav");
      std::string args = c.sox;
      args.replace(args.find("{wav}"), 5, Quoted(wav));
      if (!RunShell("sox -n " + args) ||
          !RunShell("oggenc -Q -s " + std::to_string(++serial) + " -o " +
                    Quoted(f / (std::string(c.name) + ".ogg")) + " " + Quoted(wav))) {
        return;
      }
    }
    // Two logical bitstreams one after the other.
    Bytes chained = ReadFile(f / "stereo.ogg");
    const Bytes second = ReadFile(f / "second.ogg");
    chained.insert(chained.end(), second.begin(), second.end());
    WriteFile(f / "chained.ogg", chained);
    for (const char* name : {"mono", "stereo", "second", "chained"}) {
      if (OggdecRaw(f / (std::string(name) + ".ogg"), f / (std::string(name) + ".raw")).empty())
        return;
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
    ready_ = false;
  }

  void SetUp() override {
    GameFolderTest::SetUp();
    if (!ready_) GTEST_SKIP() << "sox, oggenc or oggdec is missing";
    platform::Paths().SetBaseFolder(folder_->path().string());
  }

  static Bytes File(const std::string& name) { return ReadFile(folder_->path() / name); }
  static Bytes Reference(const std::string& name) { return File(name + ".raw"); }

  // Whole-clip decoding; empty on failure.
  static Bytes DecodeWhole(const Bytes& ogg, soundformat::CWaveFormat& format) {
    ISoundDecoder* decoder = decodeogg::CreateOGGDecoder();
    IMemory* pcm = common::CreateMemory();
    Bytes out;
    if (decoder->Decode(ogg.data(), static_cast<int32_t>(ogg.size()), &format, pcm)) {
      out.assign(pcm->GetData(), pcm->GetData() + pcm->GetSize());
    }
    pcm->Release();
    decoder->Release();
    return out;
  }

  // The stream read to its end in pieces of `chunk` bytes.
  static Bytes ReadStream(ISoundData* stream, int32_t chunk) {
    Bytes out;
    Bytes piece(static_cast<size_t>(chunk));
    int32_t got = 0;
    while (stream->Read(piece.data(), chunk, &got)) {
      if (got <= 0) break;
      out.insert(out.end(), piece.begin(), piece.begin() + got);
    }
    EXPECT_EQ(got, 0);
    return out;
  }

  static testsupport::TempFolder* folder_;
  static bool ready_;
};

testsupport::TempFolder* OggTest::folder_ = nullptr;
bool OggTest::ready_ = false;

struct StreamDeleter {
  void operator()(ISoundData* s) const { s->Release(); }
};
using Stream = std::unique_ptr<ISoundData, StreamDeleter>;

Stream NewStream() {
  return Stream(decodeogg::CreateSoundDataOgg());
}

TEST_F(OggTest, WholeClipsMatchTheReference) {
  for (const char* name : {"mono", "stereo", "chained"}) {
    SCOPED_TRACE(name);
    soundformat::CWaveFormat format;
    const Bytes pcm = DecodeWhole(File(std::string(name) + ".ogg"), format);
    const Bytes reference = Reference(name);
    const auto diff = std::mismatch(pcm.begin(), pcm.end(), reference.begin(), reference.end());
    EXPECT_TRUE(pcm == reference) << pcm.size() << " first difference at "
                                  << (diff.first - pcm.begin());
    EXPECT_EQ(format.GetFormatTag(), 1);
    EXPECT_EQ(format.GetBitsPerSample(), 16);
  }
}

TEST_F(OggTest, MonoClipFormat) {
  soundformat::CWaveFormat format;
  const Bytes pcm = DecodeWhole(File("mono.ogg"), format);
  EXPECT_EQ(pcm.size(), 44100u);
  EXPECT_EQ(format.GetChannels(), 1);
  EXPECT_EQ(format.GetSamplesPerSec(), 22050u);
  EXPECT_EQ(format.GetBlockAlign(), 2);
  EXPECT_EQ(format.GetAvgBytesPerSec(), 44100u);

  Stream s = NewStream();
  ASSERT_TRUE(s->Open("mono.ogg", 0, -1));
  EXPECT_EQ(s->GetLength(), 44100);
  soundformat::CWaveFormat streamed;
  EXPECT_TRUE(s->GetFormat(&streamed));
  EXPECT_EQ(streamed.GetAvgBytesPerSec(), 44100u);
  EXPECT_EQ(streamed.GetBlockAlign(), 2);
}

TEST_F(OggTest, StreamedReadsInOddChunksEqualTheWholeDecode) {
  for (const char* name : {"mono", "stereo", "chained"}) {
    const Bytes reference = Reference(name);
    for (int32_t chunk : {3, 7, 333, 4097, 65537, 1 << 22}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(chunk));
      Stream s = NewStream();
      ASSERT_TRUE(s->Open((std::string(name) + ".ogg").c_str(), 0, -1));
      EXPECT_TRUE(s->IsOpen());
      EXPECT_EQ(s->GetLength(), static_cast<int32_t>(reference.size()));
      EXPECT_TRUE(ReadStream(s.get(), chunk) == reference);
      EXPECT_EQ(s->GetPosition(), s->GetLength());
    }
  }
}

TEST_F(OggTest, ChainedStreamReportsTheSummedLength) {
  Stream a = NewStream();
  Stream b = NewStream();
  Stream chained = NewStream();
  ASSERT_TRUE(a->Open("stereo.ogg", 0, -1));
  ASSERT_TRUE(b->Open("second.ogg", 0, -1));
  ASSERT_TRUE(chained->Open("chained.ogg", 0, -1));
  EXPECT_EQ(chained->GetLength(), a->GetLength() + b->GetLength());
}

TEST_F(OggTest, EntryInsideABiggerFile) {
  const Bytes ogg = File("stereo.ogg");
  // Sized once: GCC 12 at -O3 warns falsely about vector::insert here.
  Bytes volume(1000 + ogg.size() + 500, 0x55);
  std::fill_n(volume.begin(), 1000, 0xAA);
  std::copy(ogg.begin(), ogg.end(), volume.begin() + 1000);
  WriteFile(folder_->path() / "volume.bin", volume);
  Stream s = NewStream();
  ASSERT_TRUE(s->Open("volume.bin", 1000, static_cast<int32_t>(ogg.size())));
  EXPECT_TRUE(ReadStream(s.get(), 5000) == File("stereo.raw"));
}

// A stream's open asks its stop between the pieces of the compressed read and as its
// decoder scans: a stream of megabytes that holds no page asks on past its read, and
// gives the open up at the first ask answered true; a sound stream opens asked.
TEST_F(OggTest, AnOpenAsksItsStopAsItReadsAndScans) {
  Bytes garbage(3 * 1048576 + 77, 0);
  garbage[0] = 'O', garbage[1] = 'g', garbage[2] = 'g', garbage[3] = 'S';
  WriteFile(folder_->path() / "garbage.ogg", garbage);
  int asks = 0;
  Stream s(decodeogg::CreateSoundDataOgg([&] { return ++asks < 0; }));
  EXPECT_FALSE(s->Open("garbage.ogg", 0, -1));
  const int whole = asks;
  EXPECT_GT(whole, 3);  // the read's two, and the scan's
  for (const int giveUpAt : {1, 2, whole}) {
    SCOPED_TRACE(giveUpAt);
    asks = 0;
    Stream stopped(decodeogg::CreateSoundDataOgg([&] { return ++asks == giveUpAt; }));
    EXPECT_FALSE(stopped->Open("garbage.ogg", 0, -1));
    EXPECT_EQ(asks, giveUpAt);
    EXPECT_FALSE(stopped->IsOpen());
  }
  asks = 0;
  Stream sound(decodeogg::CreateSoundDataOgg([&] { return ++asks < 0; }));
  ASSERT_TRUE(sound->Open("stereo.ogg", 0, -1));
  EXPECT_TRUE(ReadStream(sound.get(), 5000) == File("stereo.raw"));
}

TEST_F(OggTest, SeekThenRead) {
  const Bytes reference = File("stereo.raw");
  Stream s = NewStream();
  ASSERT_TRUE(s->Open("stereo.ogg", 0, -1));
  // Byte 4 of a stereo stream is sample 1.
  for (int32_t at : {4, 40000, 0, static_cast<int32_t>(reference.size()) - 8}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(s->Seek(at));
    EXPECT_EQ(s->GetPosition(), at);
    const Bytes rest = ReadStream(s.get(), 1001);
    EXPECT_TRUE(rest == Bytes(reference.begin() + at, reference.end())) << rest.size();
  }
  // A seek after a partial read drops what was buffered.
  ASSERT_TRUE(s->Seek(0));
  Bytes piece(100);
  int32_t got = 0;
  ASSERT_TRUE(s->Read(piece.data(), 100, &got));
  ASSERT_TRUE(s->Seek(8));
  ASSERT_TRUE(s->Read(piece.data(), 100, &got));
  EXPECT_TRUE(piece == Bytes(reference.begin() + 8, reference.begin() + 108));
}

TEST_F(OggTest, ShortReadAtTheEnd) {
  Stream s = NewStream();
  ASSERT_TRUE(s->Open("stereo.ogg", 0, -1));
  ASSERT_TRUE(s->Seek(s->GetLength() - 600));
  Bytes piece(1000, 0xEE);
  int32_t got = -1;
  EXPECT_TRUE(s->Read(piece.data(), 1000, &got));
  EXPECT_EQ(got, 600);
  const Bytes reference = File("stereo.raw");
  EXPECT_TRUE(Bytes(piece.begin(), piece.begin() + 600) ==
              Bytes(reference.end() - 600, reference.end()));
  EXPECT_EQ(piece[600], 0xEE);  // nothing written past what was delivered
  got = -1;
  EXPECT_FALSE(s->Read(piece.data(), 1000, &got));
  EXPECT_EQ(got, 0);
}

TEST_F(OggTest, SeeksOutsideTheStreamAreRefused) {
  Stream s = NewStream();
  EXPECT_FALSE(s->Seek(0));  // not open
  ASSERT_TRUE(s->Open("stereo.ogg", 0, -1));
  const int32_t length = s->GetLength();
  EXPECT_FALSE(s->Seek(-4));
  EXPECT_FALSE(s->Seek(length + 4));
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_TRUE(s->Seek(length));
  int32_t got = -1;
  Bytes piece(10);
  EXPECT_FALSE(s->Read(piece.data(), 10, &got));
  EXPECT_EQ(got, 0);
}

TEST_F(OggTest, CloseKeepsLengthAndPositionButReadsNothing) {
  Stream s = NewStream();
  ASSERT_TRUE(s->Open("stereo.ogg", 0, -1));
  Bytes piece(100);
  int32_t got = 0;
  ASSERT_TRUE(s->Read(piece.data(), 100, &got));
  const int32_t length = s->GetLength();
  EXPECT_TRUE(s->Close());
  EXPECT_FALSE(s->IsOpen());
  EXPECT_EQ(s->GetLength(), length);
  EXPECT_EQ(s->GetPosition(), 100);
  EXPECT_FALSE(s->Read(piece.data(), 100, &got));
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(s->Seek(0));
  // A new Open starts over.
  ASSERT_TRUE(s->Open("mono.ogg", 0, -1));
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(s->GetLength(), 44100);
}

TEST_F(OggTest, OpenFailures) {
  const int32_t size = static_cast<int32_t>(File("stereo.ogg").size());
  WriteFile(folder_->path() / "noise.bin", Bytes(5000, 0x37));
  struct Case {
    const char* path;
    int32_t offset;
    int32_t size;
  };
  const Case cases[] = {
      {"stereo.ogg", size, -1}, {"stereo.ogg", 0, 0},   {"stereo.ogg", -1, 100},
      {"stereo.ogg", 1, size},  {"stereo.ogg", 0, -2},  {"missing.ogg", 0, -1},
      {"noise.bin", 0, -1},     {"stereo.ogg", 0, 200}, {"..\\outside.ogg", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.offset) + " " +
                 std::to_string(c.size));
    Stream s = NewStream();
    EXPECT_FALSE(s->Open(c.path, c.offset, c.size));
    EXPECT_FALSE(s->IsOpen());
  }
  soundformat::CWaveFormat format;
  EXPECT_TRUE(DecodeWhole(Bytes(5000, 0x37), format).empty());
  EXPECT_TRUE(DecodeWhole(Bytes(), format).empty());
}

// vorbisfile itself trims a last granule position past what the pages hold, so
// such a claim never sizes the PCM buffer.
TEST_F(OggTest, ClaimedLengthBeyondTheDataDoesNotSizeTheBuffer) {
  // The last page's granule position gives the length: claim 200 million samples.
  const Bytes ogg = WithLastGranule(File("mono.ogg"), 200000000);
  WriteFile(folder_->path() / "claims.ogg", ogg);
  soundformat::CWaveFormat format;
  EXPECT_LT(DecodeWhole(ogg, format).size(), 1u << 20);
  Stream s = NewStream();
  if (s->Open("claims.ogg", 0, -1)) {
    EXPECT_LT(s->GetLength(), 1 << 20);
  }
}

// A claim the size bound lets through (8000 samples per packed byte) sizes nothing:
// the clip is refused with the reason, the stream ends after the real samples, and
// neither they nor the tool fill the length with silence.
TEST_F(OggTest, AClaimPastTheRealSamplesIsReportedNotFilled) {
  const Bytes ogg = File("stereo.ogg");
  const uint64_t claim = std::min<uint64_t>(ogg.size() * 8000, 500000000);
  const Bytes claims = WithLastGranule(ogg, claim);
  WriteFile(folder_->path() / "claims.ogg", claims);
  const Bytes reference = Reference("stereo");
  ASSERT_GT(claim * 4, uint64_t{testsupport::kHostilePeakLimit});

  // Without the true end the last block's padding is not trimmed: the samples
  // are the reference and at most one block more.
  Stream s = NewStream();
  ASSERT_TRUE(s->Open("claims.ogg", 0, -1));
  EXPECT_EQ(s->GetLength(), static_cast<int32_t>(claim * 4));
  const Bytes streamed = ReadStream(s.get(), 65536);
  EXPECT_EQ(s->GetPosition(), static_cast<int32_t>(streamed.size()));
  ASSERT_GE(streamed.size(), reference.size());
  EXPECT_LE(streamed.size(), reference.size() + 4096 * 4);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), streamed.begin()));

  common::ClearRefusal();
  soundformat::CWaveFormat format;
  EXPECT_TRUE(DecodeWhole(claims, format).empty());
  EXPECT_EQ(common::LastRefusal(), "Ogg: the stream ends after " +
                                       std::to_string(streamed.size() / 4) + " of the " +
                                       std::to_string(claim) + " samples it claims");

  const std::string path = (folder_->path() / "claims.ogg").string();
  const std::string wav = (folder_->path() / "claims.wav").string();
  const int64_t peaks[] = {
      testsupport::PeakGrowth([&] {
        soundformat::CWaveFormat f;
        return DecodeWhole(claims, f).empty();
      }),
      testsupport::PeakGrowth([&] {
        Stream t = NewStream();
        return t->Open("claims.ogg", 0, -1) && ReadStream(t.get(), 1 << 20) == streamed;
      }),
      testsupport::PeakGrowth([&] {
        std::vector<std::string> args = {"ogg", "towav", path, "-o", wav};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return tools::Ogg(static_cast<int>(argv.size()), argv.data()) == 1;
      }),
  };
  for (int64_t peak : peaks) {
    EXPECT_NE(peak, testsupport::kPeakFailed);
    EXPECT_LT(peak, testsupport::kHostilePeakLimit);
  }
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(OggTest, TruncatedClipsNeverCrash) {
  const Bytes ogg = File("stereo.ogg");
  for (size_t cut : {size_t{30}, ogg.size() / 3, ogg.size() - 1}) {
    SCOPED_TRACE(cut);
    soundformat::CWaveFormat format;
    const Bytes pcm =
        DecodeWhole(Bytes(ogg.begin(), ogg.begin() + static_cast<ptrdiff_t>(cut)), format);
    EXPECT_LE(pcm.size(), File("stereo.raw").size());
  }
}

TEST(OggFactoryTest, ObjectsByIdentifier) {
  IInterface* data = decodeogg::CreateDecodeOGGObject(decodeogg::kSoundDataOggGuid);
  IInterface* decoder = decodeogg::CreateDecodeOGGObject(decodeogg::kOGGDecoderGuid);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(decoder, nullptr);
  EXPECT_FALSE(static_cast<ISoundData*>(data)->IsOpen());
  EXPECT_EQ(data->AddRef(), 2);
  EXPECT_EQ(data->Release(), 1);
  EXPECT_EQ(data->Release(), 0);
  EXPECT_EQ(decoder->Release(), 0);
  EXPECT_EQ(
      decodeogg::CreateDecodeOGGObject(common::MakeGuid("{00000000-0000-0000-0000-000000000000}")),
      nullptr);
}

// Ogg files that Debian packages ship, when any are installed.
TEST(OggDebianFilesTest, DecodeLikeOggdec) {
  if (!RunShell("command -v oggdec")) GTEST_SKIP() << "oggdec is missing";
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           "/usr/share", fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator() && found.size() < 4; it.increment(ec)) {
    if (ec) break;
    const std::string ext = it->path().extension().string();
    if ((ext == ".ogg" || ext == ".oga") && it->is_regular_file(ec) &&
        it->file_size(ec) < (8u << 20))
      found.push_back(it->path());
  }
  if (found.empty()) GTEST_SKIP() << "no .ogg or .oga file under /usr/share";
  testsupport::TempFolder temp;
  for (const fs::path& path : found) {
    SCOPED_TRACE(path.string());
    const Bytes reference = OggdecRaw(path, temp.path() / "ref.raw");
    if (reference.empty()) continue;  // not Vorbis (Opus, FLAC in Ogg)
    soundformat::CWaveFormat format;
    ISoundDecoder* decoder = decodeogg::CreateOGGDecoder();
    IMemory* pcm = common::CreateMemory();
    const Bytes ogg = ReadFile(path);
    ASSERT_TRUE(decoder->Decode(ogg.data(), static_cast<int32_t>(ogg.size()), &format, pcm));
    EXPECT_TRUE(Bytes(pcm->GetData(), pcm->GetData() + pcm->GetSize()) == reference);
    pcm->Release();
    decoder->Release();
  }
}

}  // namespace
}  // namespace ogg_test
