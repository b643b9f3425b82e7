// The 3D data archive read back from two writers: the tool's writer and a plain one
// here that lays every field out by hand (and can write the fields a damaged or
// hostile archive holds). Names are found by their key, the name with ASCII letters
// lower-cased and two-byte characters left whole.
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "common/path.h"
#include "engine3d/resource/eqx_archive.h"
#include "platform/files/path_resolver.h"
#include "platform/window/window.h"
#include "tests/formats/peak_memory.h"
#include "tests/support/test_support.h"
#include "tools/writers/eqx_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kArchive[] = "Data\\3DData.red";
constexpr char kArchiveHost[] = "Data/3DData.red";

// 表 (its trail byte is "\"), ア (0x83 0x41: a trail byte in "A" to "Z") and ャ
// (0x83 0x61: what ア would become if its trail byte were lower-cased).
const std::string kHyo = testsupport::Bytes({0x95, 0x5C});
const std::string kA = testsupport::Bytes({0x83, 0x41});
const std::string kSmallYa = testsupport::Bytes({0x83, 0x61});

void Put32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Put(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// A ZLB chunk with the stated sizes given apart from the stream.
Bytes Chunk(uint32_t unpacked, uint32_t packedField, const Bytes& stream,
            const std::string& magic = std::string("ZLB", 4), uint32_t version = 0) {
  Bytes out;
  Put(out, magic);
  Put32(out, version);
  Put32(out, unpacked);
  Put32(out, packedField);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

Bytes Chunk(const Bytes& data) {
  const Bytes stream = Deflate(data);
  return Chunk(static_cast<uint32_t>(data.size()), static_cast<uint32_t>(stream.size()), stream);
}

// The test's own writer: the index, then each entry's payload in order.
struct SideEntry {
  std::string name;
  uint32_t kind = 1;
  Bytes payload;                   // what lies at the entry's offset
  std::optional<uint32_t> size;    // default: the payload's size
  std::optional<uint32_t> offset;  // default: where the payload lies
};

struct SideHeader {
  std::string magic = std::string("EQX", 4);
  uint32_t version = 0;
  std::optional<uint32_t> count;
};

Bytes SideArchive(const std::vector<SideEntry>& entries, const SideHeader& header = {}) {
  size_t at = 12;
  for (const SideEntry& e : entries) at += 12 + e.name.size() + 1;
  Bytes out;
  Put(out, header.magic);
  Put32(out, header.version);
  Put32(out, header.count.value_or(static_cast<uint32_t>(entries.size())));
  for (const SideEntry& e : entries) {
    Put32(out, e.offset.value_or(static_cast<uint32_t>(at)));
    Put32(out, e.size.value_or(static_cast<uint32_t>(e.payload.size())));
    Put32(out, e.kind);
    Put(out, e.name);
    out.push_back(0);
    at += e.payload.size();
  }
  for (const SideEntry& e : entries) out.insert(out.end(), e.payload.begin(), e.payload.end());
  return out;
}

SideEntry Stored(const std::string& name, const Bytes& data) {
  return {name, 1, data, {}, {}};
}

SideEntry Packed(const std::string& name, const Bytes& data) {
  return {name, 0, Chunk(data), 0u, {}};
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
  return b;
}

class EqxArchiveTest : public testsupport::GameFolderTest {
 protected:
  // Written where the engine looks for it; opened fresh.
  bool OpenBytes(const Bytes& bytes) {
    game_.Write(kArchiveHost, std::string(bytes.begin(), bytes.end()));
    platform::Paths().InvalidateAll();
    common::ClearRefusal();
    return archive_.Open(kArchive);
  }

  // The entry's bytes, or nullopt when the read gives nothing.
  std::optional<Bytes> Read(const std::string& name) {
    IMemory* memory = archive_.Read(name);
    if (memory == nullptr) return std::nullopt;
    Bytes out(memory->GetData(), memory->GetData() + memory->GetSize());
    memory->Release();
    return out;
  }

  harroengine::CEQXArchive archive_;
};

// Every writer, one archive of the same entries.
enum class Writer { kTool, kSide };

Bytes Write(Writer writer, const std::vector<std::pair<std::string, Bytes>>& files, bool stored) {
  if (writer == Writer::kTool) {
    std::vector<tools::EqxWriterEntry> entries;
    for (const auto& [name, data] : files) entries.push_back({name, data, stored});
    return tools::WriteEQX(entries);
  }
  std::vector<SideEntry> entries;
  for (const auto& [name, data] : files)
    entries.push_back(stored ? Stored(name, data) : Packed(name, data));
  return SideArchive(entries);
}

TEST_F(EqxArchiveTest, NamesAreFoundByTheirKeyFromEitherWriter) {
  const Bytes big = Random(200000, 1);  // past the inflate's first 64 KiB step
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"Empty.bin", {}},
      {"Model\\Chara\\Chara.pol", big},
      {kHyo + "\\Tex.PNG", Text("hyo")},
      {kA + ".txt", Text("a")},
      {kSmallYa + ".txt", Text("small ya")},
      {"Dir\\Back.txt", Text("backslash")},
      {"Dir/Slash.txt", Text("slash")},
      {"Same.txt", Text("first")},
      {"SAME.TXT", Text("second")},
  };
  // Asked name -> what the read gives (nullopt: not in the index).
  const std::vector<std::pair<std::string, std::optional<Bytes>>> kAsked = {
      {"model\\chara\\chara.POL", big},
      {kHyo + "\\tex.png", Text("hyo")},
      {kA + ".TXT", Text("a")},  // not the entry whose trail byte is lower
      {kSmallYa + ".TXT", Text("small ya")},
      {"dir\\back.txt", Text("backslash")},
      {"dir/back.txt", std::nullopt},
      {"dir/slash.txt", Text("slash")},
      {"dir\\slash.txt", std::nullopt},
      {"same.txt", Text("second")},  // the later of one key wins
      {"EMPTY.BIN", Bytes{}},
      {"Model\\Chara", std::nullopt},
      {"", std::nullopt},
  };
  for (const Writer writer : {Writer::kTool, Writer::kSide}) {
    for (const bool stored : {false, true}) {
      SCOPED_TRACE(testing::Message() << (writer == Writer::kTool ? "tool" : "side") << " writer, "
                                      << (stored ? "stored" : "packed"));
      ASSERT_TRUE(OpenBytes(Write(writer, files, stored))) << common::LastRefusal();
      EXPECT_EQ(archive_.Index().size(), files.size() - 1);
      for (const auto& [asked, expected] : kAsked) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(archive_.Contains(asked), expected.has_value());
        EXPECT_EQ(Read(asked), expected);
      }
    }
  }
}

// The index is read in windows of 256 KiB; names of every length cross their edges.
TEST_F(EqxArchiveTest, LargeIndexesReadLikeAPlainMap) {
  std::mt19937 rng(5);
  for (const size_t indexBytes : {size_t{1000}, size_t{256} << 10, size_t{700} << 10}) {
    SCOPED_TRACE(indexBytes);
    std::vector<tools::EqxWriterEntry> entries;
    std::map<std::string, Bytes> model;
    for (size_t at = 12; at < indexBytes;) {
      std::string name = "F" + std::to_string(entries.size()) + "\\";
      name.append(rng() % 600, static_cast<char>('A' + rng() % 26));
      Bytes data = Text(name.substr(0, rng() % 40));
      model[common::ToLowerSJIS(name)] = data;
      at += 13 + name.size();
      entries.push_back({name, std::move(data), rng() % 2 == 0});
    }
    ASSERT_TRUE(OpenBytes(tools::WriteEQX(entries))) << common::LastRefusal();
    ASSERT_EQ(archive_.Index().size(), model.size());
    auto indexed = archive_.Index().begin();
    size_t i = 0;
    for (const auto& [key, data] : model) {
      ASSERT_EQ(indexed++->first, key);
      if (i++ % 8 == 0) {
        ASSERT_EQ(Read(key), data) << key;  // each read opens the file
      }
    }
  }
}

TEST_F(EqxArchiveTest, EntriesThatCannotBeReadStayListed) {
  const Bytes stream = Deflate(Text("packed"));
  const Bytes chunk = Chunk(6, static_cast<uint32_t>(stream.size()), stream);
  // The offset of the two "end" entries is the file's size, which no offset changes.
  const auto entries = [&](uint32_t end) {
    return SideArchive({
        Stored("stored.txt", Text("abc")),
        {"zero.bin", 0, Chunk(100, 0, {}), {}, {}},
        {"negative.bin", 0, Chunk(100, 0xFFFFFFFFu, {}), {}, {}},
        {"kind2.bin", 2, chunk, {}, {}},
        {"end-stored.bin", 1, {}, 0u, end},
        {"end-packed.bin", 0, {}, 0u, end},
        {"stored-empty.bin", 1, {}, 0u, 0u},  // offset 0 lies inside the file
    });
  };
  ASSERT_TRUE(OpenBytes(entries(static_cast<uint32_t>(entries(0).size()))))
      << common::LastRefusal();
  const struct {
    const char* name;
    std::optional<Bytes> read;
  } kCases[] = {
      {"stored.txt", Text("abc")},
      {"zero.bin", Bytes{}},  // a packed size below 1 is an empty entry
      {"negative.bin", Bytes{}},
      {"kind2.bin", std::nullopt},
      {"end-stored.bin", std::nullopt},
      {"end-packed.bin", std::nullopt},
      {"stored-empty.bin", Bytes{}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(archive_.Contains(c.name));
    EXPECT_EQ(Read(c.name), c.read);
  }
}

// Its own place would be the end of the file, where the reader takes nothing.
TEST_F(EqxArchiveTest, TheToolWriterKeepsAnEmptyLastEntryReadable) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(OpenBytes(tools::WriteEQX({{"a.txt", Text("a"), stored}, {"z.txt", {}, stored}})));
    EXPECT_EQ(Read("z.txt"), Bytes{});
  }
}

TEST_F(EqxArchiveTest, AMissingArchiveOpensEmpty) {
  ASSERT_TRUE(OpenBytes(tools::WriteEQX({{"a.txt", Text("a")}})));
  ASSERT_TRUE(archive_.Contains("a.txt"));
  for (const char* missing : {"Data\\None.red", "Data"}) {  // no file; a folder
    SCOPED_TRACE(missing);
    EXPECT_TRUE(archive_.Open(missing));
    EXPECT_TRUE(archive_.Index().empty());
    EXPECT_FALSE(archive_.Contains("a.txt"));
    EXPECT_EQ(Read("a.txt"), std::nullopt);
  }
}

TEST_F(EqxArchiveTest, DamagedIndexesAreRefused) {
  const Bytes good = SideArchive({Stored("a.txt", Text("a")), Stored("b.txt", Text("b"))});
  const auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;  // empty: opens
  } kCases[] = {
      {"magic without its NUL", SideArchive({}, {"EQXA", 0, {}}), "not an EQX archive"},
      {"other magic", SideArchive({}, {std::string("EQY", 4), 0, {}}), "not an EQX archive"},
      {"version 1", SideArchive({}, {std::string("EQX", 4), 1, {}}), "unknown archive version"},
      {"cut in the header", cut(11), "not an EQX archive"},
      {"cut in an entry's fields", cut(12 + 18 + 8), "the index ends early"},
      {"cut in a name", cut(12 + 18 + 12 + 3), "the index ends early"},
      {"a name without its NUL", cut(12 + 18 + 12 + 5), "the index ends early"},
      {"one entry fewer than counted",
       SideArchive({Stored("a.txt", {})}, {std::string("EQX", 4), 0, 2u}),
       "the index claims more entries"},
      {"a count no file of this size holds",
       SideArchive({Stored("a.txt", {})}, {std::string("EQX", 4), 0, 0x7FFFFFFFu}),
       "the index claims more entries"},
      {"a negative count", SideArchive({Stored("a.txt", {})}, {std::string("EQX", 4), 0, ~0u}), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenBytes(good));
    const bool opened = OpenBytes(c.bytes);
    EXPECT_EQ(opened, *c.reason == 0);
    EXPECT_NE(common::LastRefusal().find(c.reason), std::string::npos) << common::LastRefusal();
    // A refused open leaves nothing of the archive before it.
    EXPECT_FALSE(archive_.Contains("b.txt"));
  }
}

TEST_F(EqxArchiveTest, DamagedEntriesReadAsNothing) {
  const Bytes data = Random(5000, 2);
  const Bytes stream = Deflate(data);
  const auto n = static_cast<uint32_t>(data.size());
  const auto packed = static_cast<uint32_t>(stream.size());
  Bytes damaged = stream;
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes badAdler = stream;
  badAdler.back() ^= 1;
  // Enough packed bytes that their ratio allows 1 GiB; they are no stream at all.
  const uint32_t ratioFor1GiB = ((1u << 30) - 64 + 1031) / 1032;
  const Bytes junk(ratioFor1GiB, 0xA5);
  const struct {
    const char* what;
    Bytes chunk;
    const char* reason;
  } kCases[] = {
      {"exact", Chunk(n, packed, stream), ""},
      {"inflates short of its size", Chunk(n + 1, packed, stream), "does not inflate"},
      {"inflates past its size", Chunk(n - 1, packed, stream), "does not inflate"},
      {"damaged stream", Chunk(n, packed, damaged), "does not inflate"},
      {"damaged check sum", Chunk(n, packed, badAdler), "does not inflate"},
      {"packed size beyond the file", Chunk(n, packed + 1, stream), "runs past the end"},
      {"at the inflate ratio", Chunk(packed * 1032 + 64, packed, stream), "does not inflate"},
      {"past the inflate ratio", Chunk(packed * 1032 + 65, packed, stream), "claims more bytes"},
      {"1 GiB of junk", Chunk(1u << 30, ratioFor1GiB, junk), "does not inflate"},
      {"past 1 GiB", Chunk((1u << 30) + 1, ratioFor1GiB, junk), "claims more bytes"},
      {"other magic", Chunk(n, packed, stream, std::string("ZLC", 4)), "no ZLB header"},
      {"version 1", Chunk(n, packed, stream, std::string("ZLB", 4), 1), "no ZLB header"},
      {"header cut short", Bytes{'Z', 'L', 'B', 0, 0, 0}, "no ZLB header"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenBytes(SideArchive({{"e.bin", 0, c.chunk, 0u, {}}})));
    common::ClearRefusal();
    const int64_t peak = testsupport::PeakGrowth([&] {
      IMemory* m = archive_.Read("e.bin");
      const bool read = m != nullptr;
      if (m != nullptr) m->Release();
      return read == (*c.reason == 0);
    });
    EXPECT_NE(peak, testsupport::kPeakFailed);
    EXPECT_LT(peak, testsupport::kHostilePeakLimit);
    const std::optional<Bytes> read = Read("e.bin");
    EXPECT_EQ(read.has_value(), *c.reason == 0);
    if (read) {
      EXPECT_EQ(*read, data);
    }
    EXPECT_NE(common::LastRefusal().find(c.reason), std::string::npos) << common::LastRefusal();
  }
}

TEST_F(EqxArchiveTest, StoredSizesBeyondTheFileReadAsNothing) {
  const struct {
    uint32_t size;
    bool reads;
  } kCases[] = {{3, true}, {4, false}, {0xFFFFFFFFu, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(OpenBytes(SideArchive({{"s.bin", 1, Text("abc"), c.size, {}}})));
    EXPECT_EQ(Read("s.bin").has_value(), c.reads);
  }
}

// In the child: once the game is ending, an entry of megabytes reads its first piece
// and gives up at the next, stored or packed, and an index of more than 65,536 names
// gives its open up; each for "the game is ending". Faults told on stderr.
[[noreturn]] void ReadWhileEnding(harroengine::CEQXArchive& archive) {
  platform::CatchEndSignals();
  std::raise(SIGTERM);
  int faults = 0;
  for (const char* name : {"stored.bin", "packed.bin"}) {
    common::ClearRefusal();
    IMemory* memory = archive.Read(name);
    if (memory != nullptr || common::LastRefusal() != "the game is ending") {
      std::fprintf(stderr, "%s: read while ending (%s)\n", name, common::LastRefusal().c_str());
      ++faults;
    }
    common::SafeRelease(memory);
  }
  common::ClearRefusal();
  if (archive.Open(kArchive) || common::LastRefusal() != "the game is ending") {
    std::fprintf(stderr, "the index opened while ending\n");
    ++faults;
  }
  std::_Exit(faults == 0 ? 0 : 1);
}

TEST_F(EqxArchiveTest, LongReadsGiveUpOnceTheGameIsEnding) {
  Bytes big(3 * 1048576 + 11);
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<uint8_t>(k % 251);
  std::vector<tools::EqxWriterEntry> entries = {{"stored.bin", big, true},
                                                {"packed.bin", big, false}};
  for (int k = 0; k < 70000; ++k) entries.push_back({"n" + std::to_string(k), {}, true});
  ASSERT_TRUE(OpenBytes(tools::WriteEQX(entries, 1)));
  EXPECT_EQ(Read("stored.bin"), big);
  EXPECT_EQ(Read("packed.bin"), big);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadWhileEnding(archive_), ::testing::ExitedWithCode(0), "");
}

}  // namespace
