// Writes the sample game's two animations with the fixture writers:
//   make_sample_media MOVIE.swf ANIMATION.flat
// The movie (128 x 96, 12 frames a second, 24 frames, looping by its own
// GotoFrame): a panel, a ball bouncing across it and a square turning in its
// corner. The flat animation (200 x 160, 30 frames a second, 120 frames, looping by a
// script jump): an orb circling and a fountain of additive sparks rising from the
// bottom middle and braking.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"
#include "tools/writers/swf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979;

void Append(Bytes& to, const Bytes& tag) {
  to.insert(to.end(), tag.begin(), tag.end());
}

bool WriteFile(const char* path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written && !bytes.empty();
}

// A round blob of `side` pixels in (r, g, b), its alpha falling off towards the
// rim; `a r g b` per pixel as the movie's bitmaps store them, or `b g r a` for the
// flat library's images.
Bytes Blob(int32_t side, uint8_t r, uint8_t g, uint8_t b, bool argb) {
  Bytes pixels;
  const double centre = (side - 1) / 2.0;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      const double d = std::hypot(x - centre, y - centre) / (side / 2.0);
      const double a = d >= 1 ? 0 : std::pow(1 - d, 0.6);
      const auto alpha = static_cast<uint8_t>(std::lround(255 * a));
      // The highlight: lighter towards the top left.
      const double lift = std::max(0.0, 1 - std::hypot(x - side * 0.35, y - side * 0.3) / side);
      const auto mix = [&](uint8_t c) {
        return static_cast<uint8_t>(std::lround(c + (255 - c) * lift * 0.5));
      };
      // The movie's bitmaps hold their colour premultiplied by alpha.
      const auto pre = [&](uint8_t c) { return static_cast<uint8_t>(mix(c) * alpha / 255); };
      if (argb)
        pixels.insert(pixels.end(), {alpha, pre(r), pre(g), pre(b)});
      else
        pixels.insert(pixels.end(), {mix(b), mix(g), mix(r), alpha});
    }
  }
  return pixels;
}

// ---- the movie -------------------------------------------------------------------

constexpr int32_t kMovieW = 128, kMovieH = 96, kMovieFrames = 24;

tools::SwfPlacement At(uint16_t depth, double x, double y, bool first, uint16_t character) {
  tools::SwfPlacement place;
  place.depth = depth;
  if (first) place.character = character;
  place.move = !first;
  place.matrix = tools::SwfMatrixFields{};
  place.matrix->translateX = static_cast<int32_t>(std::lround(x * 20));
  place.matrix->translateY = static_cast<int32_t>(std::lround(y * 20));
  return place;
}

Bytes Movie() {
  Bytes panel;  // a dark blue gradient with a light rim
  for (int32_t y = 0; y < kMovieH; ++y) {
    for (int32_t x = 0; x < kMovieW; ++x) {
      const bool rim = x < 2 || y < 2 || x >= kMovieW - 2 || y >= kMovieH - 2;
      const auto shade = static_cast<uint8_t>(40 + y * 60 / kMovieH);
      panel.insert(panel.end(), {255, static_cast<uint8_t>(rim ? 200 : 16),
                                 static_cast<uint8_t>(rim ? 220 : shade / 2),
                                 static_cast<uint8_t>(rim ? 255 : shade + 40)});
    }
  }
  Bytes yellow;
  for (int32_t i = 0; i < 16 * 16; ++i) yellow.insert(yellow.end(), {255, 255, 220, 40});

  Bytes tags;
  Append(tags, tools::SwfDefineBitsLossless(1, 5, kMovieW, kMovieH, panel, true));
  Append(tags, tools::SwfDefineShape(2, {0, kMovieW * 20, 0, kMovieH * 20}, {{0x41, 1, 0, 0, 0}}));
  Append(tags, tools::SwfDefineBitsLossless(3, 5, 24, 24, Blob(24, 255, 120, 40, true), true));
  Append(tags, tools::SwfDefineShape(4, {0, 24 * 20, 0, 24 * 20}, {{0x41, 3, 0, 0, 0}}));
  Append(tags, tools::SwfDefineBitsLossless(5, 5, 16, 16, yellow, true));
  Append(tags, tools::SwfDefineShape(6, {0, 16 * 20, 0, 16 * 20}, {{0x41, 5, 0, 0, 0}}));
  for (int32_t f = 0; f < kMovieFrames; ++f) {
    const bool first = f == 0;
    if (first) Append(tags, tools::SwfPlaceObject2(At(1, 0, 0, true, 2)));
    // Across and back once a loop, three bounces on the floor of the panel.
    const double t = static_cast<double>(f) / kMovieFrames;
    const double x = 8 + (kMovieW - 40) * (t < 0.5 ? 2 * t : 2 - 2 * t);
    const double y = kMovieH - 30 - 52 * std::fabs(std::sin(3 * kPi * t));
    Append(tags, tools::SwfPlaceObject2(At(2, x, y, first, 4)));
    // The square turns 15 degrees a frame about its centre, in the top right corner.
    const double a = f * 15 * kPi / 180, c = std::cos(a), s = std::sin(a);
    tools::SwfPlacement turn = At(3, 0, 0, first, 6);
    turn.matrix->scale = {static_cast<int32_t>(std::lround(c * 65536)),
                          static_cast<int32_t>(std::lround(c * 65536))};
    turn.matrix->rotate = {static_cast<int32_t>(std::lround(s * 65536)),
                           static_cast<int32_t>(std::lround(-s * 65536))};
    const double cx = kMovieW - 24, cy = 22;  // where the centre (8, 8) goes
    turn.matrix->translateX = static_cast<int32_t>(std::lround((cx - (c * 8 - s * 8)) * 20));
    turn.matrix->translateY = static_cast<int32_t>(std::lround((cy - (s * 8 + c * 8)) * 20));
    Append(tags, tools::SwfPlaceObject2(turn));
    if (f == kMovieFrames - 1) Append(tags, tools::SwfActions().GotoFrame(0).Tag());
    Append(tags, tools::SwfShowFrame());
  }
  Append(tags, tools::SwfEnd());
  tools::SwfHeader header;
  header.frame = {0, kMovieW * 20, 0, kMovieH * 20};
  header.frameRate = 0x0C00;  // 12 frames a second
  header.frameCount = kMovieFrames;
  return tools::WriteSwf(header, tags, true);
}

// ---- the flat animation ----------------------------------------------------------

constexpr int32_t kFlatW = 200, kFlatH = 160, kFlatFrames = 120;

tools::FlatEntry Image(const std::string& name, int32_t side, uint8_t r, uint8_t g, uint8_t b) {
  tools::QntOptions alpha;
  alpha.alpha = true;
  return {name, 2, tools::WriteQNT({side, side, Blob(side, r, g, b, false)}, alpha), {}};
}

// The 33 values in file order (floats as their bits).
Bytes Fountain() {
  const auto f = tools::FlatFloat;
  const std::array<uint32_t, 33> values = {
      0,      f(3),                                // shape: a point; radius (unused)
      300,    40,                                  // count, life in frames
      f(1),   f(0.3f),                             // scale at birth, at death
      f(1),   f(1),    f(1),  f(1),                // scale X and Y at birth and death
      1,      f(0),    f(-1), f(0),                // direction mode 1: straight up
      f(20),                                       // spread in degrees
      0,                                           // follow the emitter: no
      f(150), f(-70),                              // speed, braking (world units a second)
      f(0),   f(0),                                // extra distance, its easing
      0,      f(0),    f(0),                       // gravity, mass, air resistance
      f(0),   f(0),    f(0),  f(0), f(0), f(360),  // rotations X, Y, Z at birth and death
      4,      16,                                  // fade in, fade out frames
      1,                                           // additive
      13,                                          // seed factor
  };
  return tools::FlatEmitterData("spark", values);
}

Bytes Animation() {
  tools::FlatDocument document;
  // One world unit a pixel: the view is as wide as the game's screen.
  document.header = {30, 640, 480, 1000.0f, 640.0f, kFlatW, kFlatH};
  tools::FlatLayer orb;
  orb.name = "orb";
  orb.item = "orb";
  tools::FlatLayer fountain;
  fountain.name = "fountain";
  fountain.item = "fountain";
  for (int32_t i = 0; i < kFlatFrames; ++i) {
    const double a = 2 * kPi * i / kFlatFrames;
    tools::FlatGraphicKey key;
    key.x = static_cast<int32_t>(std::lround(kFlatW / 2 + 60 * std::cos(a)));
    key.y = static_cast<int32_t>(std::lround(kFlatH / 2 - 10 + 40 * std::sin(a)));
    key.anchorX = key.anchorY = 16;
    key.rotateZ = static_cast<float>(i * 6);
    orb.graphicKeys.push_back(key);
    tools::FlatGraphicKey source;
    source.x = kFlatW / 2;
    source.y = kFlatH - 8;
    fountain.graphicKeys.push_back(source);
  }
  tools::FlatLayer loop;
  loop.name = "loop";
  loop.kind = 5;
  loop.frameCount = 1;
  loop.scriptKeys = {{kFlatFrames - 1, {1, 0}, false}};  // jump to frame 0
  document.main = tools::FlatTimeLine{{fountain, orb, loop}, {}};
  document.library = std::vector<tools::FlatEntry>{Image("orb", 32, 120, 200, 255),
                                                   Image("spark", 8, 255, 180, 60),
                                                   {"fountain", 7, Fountain(), {}}};
  return tools::WriteFlat(document);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample_media MOVIE.swf ANIMATION.flat\n");
    return 2;
  }
  if (!WriteFile(argv[1], Movie())) {
    std::fprintf(stderr, "make_sample_media: %s: cannot be written\n", argv[1]);
    return 1;
  }
  if (!WriteFile(argv[2], Animation())) {
    std::fprintf(stderr, "make_sample_media: %s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
