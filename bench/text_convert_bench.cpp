// HTTPDownloader's text conversions of 100 KB: UTF8ToSJIS of what SJISToUTF8 made
// (ASCII, Japanese, Japanese with one character Shift-JIS lacks, one lacking after every
// Japanese character)
// and SJISToUTF8 of the Shift-JIS, with a plain glibc iconv of the same text beside them
// (one call, its output room for the whole text).
// Instructions a byte of input (callgrind, Release), before / after the conversion gave
// iconv room for a whole piece (glibc converts its rounds again for every small output
// buffer) and took a text with characters Shift-JIS lacks in the same pass:
//   UTF8ToSJIS ASCII 141 / 41, Japanese 376 / 36, with one lacking 836 / 37 (then a
//   character at a time), one lacking after every character 346 / 344;
//   SJISToUTF8 ASCII 123 / 31, Japanese 583 / 53.
#include <iconv.h>

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "libs/http_downloader.h"

namespace {

enum Text : int64_t { kAscii, kJapanese, kOneLacking, kManyLacking };

const char* const kNames[] = {"ASCII", "Japanese", "one lacking", "many lacking"};

std::string ShiftJis(int64_t kind) {
  std::string sjis;
  // あいう漢字
  const char* unit = kind == kAscii ? "abcdefgh" : "\x82\xa0\x82\xa2\x82\xa4\x8a\xbf\x8e\x9a";
  while (sjis.size() < 100000) sjis += unit;
  return sjis;
}

std::string Utf8(int64_t kind) {
  std::string text = ShiftJis(kind);
  httpdownloader::SJISToUTF8(text);
  const std::string lacking = "\xF0\x9F\x98\x80";  // an emoji
  if (kind == kOneLacking) text.insert(text.size() / 2, lacking);
  if (kind == kManyLacking) {
    std::string spread;
    for (size_t at = 0; at < text.size(); at += 3) spread += text.substr(at, 3) + lacking;
    text = spread;
  }
  return text;
}

void BM_UTF8ToSJIS(benchmark::State& state) {
  const std::string text = Utf8(state.range(0));
  for (auto _ : state) {
    std::string converted = text;
    if (!httpdownloader::UTF8ToSJIS(converted)) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(converted.data());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UTF8ToSJIS)->DenseRange(kAscii, kManyLacking)->Unit(benchmark::kMicrosecond);

void BM_SJISToUTF8(benchmark::State& state) {
  const std::string text = ShiftJis(state.range(0));
  for (auto _ : state) {
    std::string converted = text;
    if (!httpdownloader::SJISToUTF8(converted)) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(converted.data());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SJISToUTF8)->DenseRange(kAscii, kJapanese)->Unit(benchmark::kMicrosecond);

// glibc alone: the text in one call, the output sized for all of it.
void BM_IconvWholeUtf8ToCp932(benchmark::State& state) {
  const std::string text = Utf8(state.range(0));
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    char* src = const_cast<char*>(text.data());
    size_t srcLeft = text.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IconvWholeUtf8ToCp932)->DenseRange(kAscii, kJapanese)->Unit(benchmark::kMicrosecond);

}  // namespace
