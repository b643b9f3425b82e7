// Text drawn as the engine's GDI text output drew it: Shift-JIS text, white ink on a
// black 8-bit canvas, from x = 0, one-bit (mono) glyphs so that whatever thickens the
// ink afterwards sees the same pixels every time. FreeType draws; fontconfig finds the
// system faces: 0 IPAGothic, 1 IPAMincho (any other number is 0). A machine without
// them gets any Japanese font fontconfig offers, announced in one log line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int32_t kGothicFace = 0;
inline constexpr int32_t kMinchoFace = 1;

// The host path of a system face's font file; empty when fontconfig has none.
std::string FindFaceFile(int32_t face);

class CFontRasterizer {
 public:
  CFontRasterizer();
  ~CFontRasterizer();
  CFontRasterizer(const CFontRasterizer&) = delete;
  CFontRasterizer& operator=(const CFontRasterizer&) = delete;

  // A system face, or a font file on the host, with an em of `pixels` pixels (the
  // GDI character height). False (nothing open) when the font cannot be had or the
  // size is not 1 to 8192.
  bool Open(int32_t face, int32_t pixels);
  bool OpenFile(const std::string& path, int32_t pixels);
  void Close();
  bool IsOpen() const;

  int32_t Pixels() const;
  // Rows from the top of a line to its baseline: the ascender's share of the em.
  int32_t Baseline() const;

  // Draws the text's characters side by side by their advances, pen from x = 0, the
  // baseline at Baseline(); each set pixel of a glyph becomes 0xFF, the rest of the
  // canvas stays as it is, and nothing is drawn outside width x height. Bytes CP932
  // does not define are skipped. Answers where the pen ends (0 when nothing is open):
  // with a canvas, where it passed the canvas's right edge, after which nothing shows
  // and nothing more is read.
  int32_t DrawText(std::string_view sjis, uint8_t* bits, int32_t pitch, int32_t width,
                   int32_t height);
  // Where the pen would end, without drawing.
  int32_t Advance(std::string_view sjis);
  // Whether the font has a glyph of its own for every character of the text.
  bool HasGlyphs(std::string_view sjis);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
