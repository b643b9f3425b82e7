// Sound blocks made by the tests: RIFF WAVE files chunk by chunk, PCM ramps and
// squares, and the sox and oggenc files the outside tools make.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace soundtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Byte by byte: GCC 12 at -O3 reads a ranged insert into a fresh vector as an overflow.
inline void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

struct Format {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * bits / 8); }
  uint32_t AvgBytes() const { return rate * BlockAlign(); }
};

inline void PutChunk(Bytes& b, const char* id, const Bytes& body) {
  PutId(b, id);
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

inline Bytes FormatChunk(const Format& f) {
  Bytes fmt;
  Put16(fmt, f.tag);
  Put16(fmt, f.channels);
  Put32(fmt, f.rate);
  Put32(fmt, f.AvgBytes());
  Put16(fmt, f.BlockAlign());
  Put16(fmt, f.bits);
  return fmt;
}

// "RIFF" size "WAVE", then the chunks as given.
inline Bytes Riff(const std::vector<std::pair<const char*, Bytes>>& chunks) {
  Bytes body;
  PutId(body, "WAVE");
  for (const auto& [id, chunk] : chunks) PutChunk(body, id, chunk);
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The canonical 44-byte header and the PCM.
inline Bytes Wave(const Format& f, const Bytes& pcm) {
  return Riff({{"fmt ", FormatChunk(f)}, {"data", pcm}});
}

// 16-bit stereo frames whose samples are never 0 (silence is told from sound).
inline Bytes Ramp16(uint32_t frames) {
  Bytes pcm;
  for (uint32_t i = 0; i < frames; ++i) {
    Put16(pcm, 100 + i % 20000);
    Put16(pcm, static_cast<uint16_t>(-static_cast<int32_t>(100 + i % 7000)));
  }
  return pcm;
}

// 8-bit mono square: 40 frames up, 40 down, never the middle value.
inline Bytes Square8(uint32_t frames) {
  Bytes pcm;
  for (uint32_t i = 0; i < frames; ++i) pcm.push_back((i / 40) % 2 == 0 ? 0xC0 : 0x40);
  return pcm;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline bool RunShell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HaveSoundTools() {
  return RunShell("command -v sox") && RunShell("command -v oggenc") &&
         RunShell("command -v oggdec");
}

// The compressed-WAVE message shows once per process: the tests that provoke it
// expect it only when none of them has before.
inline int CompressedWaveMessagesDue() {
  static bool shown = false;
  return std::exchange(shown, true) ? 0 : 1;
}

inline std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace soundtest
