// Writes the sample game's two animations and its 3D model with the fixture writers:
//   make_sample_media MOVIE.swf ANIMATION.flat MODELS
// The movie (128 x 96, 12 frames a second, 24 frames, looping by its own
// GotoFrame): a panel, a ball bouncing across it and a square turning in its
// corner. The flat animation (200 x 160, 30 frames a second, 120 frames, looping by a
// script jump): an orb circling and a fountain of additive sparks rising from the
// bottom middle and braking. MODELS receives the 3D files packed into Data\3DData.red:
// "Totem", a textured column of four bulging segments on a four-bone chain, skinned
// with blended weights at its joints, its property text and its looping motion
// "Sway", in which the column twists and waves; "Ground", a tiled square the column
// stands on and casts its shadow onto; "Sky", the picture behind the scene; and the
// texture of the effect "Sparks" (its text is samples/sparks.3de).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"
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

// ---- the 3D model ------------------------------------------------------------------

// Model files hold inches; the engine works in metres.
constexpr float kInch = 0.0254f;
constexpr int32_t kSegments = 4;  // bones, one a metre up the column
constexpr int32_t kSides = 16;    // around the column
constexpr int32_t kRingsPerSegment = 6;
constexpr int32_t kSwayFrames = 60;  // two seconds at 30 frames a second

struct Vec {
  double x, y, z;
};

Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The column's radius at height y (metres): a bulge between joints, a waist at each.
double Radius(double y) {
  return 0.42 - 0.1 * std::cos(2 * kPi * y);
}
double RadiusSlope(double y) {
  return 0.2 * kPi * std::sin(2 * kPi * y);
}

// The links of a point at height y: one bone inside a segment, two blended across a
// joint, so the skin bends smoothly.
std::vector<tools::PolWriterLink> Links(double y) {
  constexpr double kBlend = 0.3;
  for (int32_t joint = 1; joint < kSegments; ++joint) {
    const double t = (y - (joint - kBlend)) / (2 * kBlend);
    if (t <= 0.0 || t >= 1.0) continue;
    const auto child = static_cast<float>(t * t * (3 - 2 * t));
    return {{joint, 1.0f - child}, {joint + 1, child}};
  }
  const int32_t segment = std::clamp(static_cast<int32_t>(y), 0, kSegments - 1);
  return {{segment + 1, 1.0f}};
}

// A triangle of three vertices with their normals. Front faces turn the cross product
// of their edges (b - a) x (c - a) towards the viewer; a file holds every triangle
// the other way round, which the loader turns back, so it is stored with that
// product pointing in.
void AddTriangle(tools::PolWriterMesh& mesh, std::array<uint32_t, 3> corners,
                 std::array<Vec, 3> normals) {
  const auto at = [&](int k) {
    const tools::PolWriterVertex& v = mesh.vertices[corners[static_cast<size_t>(k)]];
    return Vec{v.x, v.y, v.z};
  };
  const Vec a = at(0), b = at(1), c = at(2);
  const Vec n = Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
  const Vec& out = normals[0];
  if (n.x * out.x + n.y * out.y + n.z * out.z > 0) {
    std::swap(corners[1], corners[2]);
    std::swap(normals[1], normals[2]);
  }
  tools::PolWriterPolygon polygon;
  for (size_t k = 0; k < 3; ++k) {
    polygon.vertex[k] = polygon.uv[0][k] = corners[k];
    polygon.normal[k][0] = static_cast<float>(normals[k].x);
    polygon.normal[k][1] = static_cast<float>(normals[k].y);
    polygon.normal[k][2] = static_cast<float>(normals[k].z);
  }
  mesh.polygons.push_back(polygon);
}

uint32_t AddVertex(tools::PolWriterMesh& mesh, const Vec& at, double u, double v) {
  mesh.vertices.push_back({static_cast<float>(at.x / kInch), static_cast<float>(at.y / kInch),
                           static_cast<float>(at.z / kInch), Links(at.y)});
  mesh.uv_blocks[0].push_back({static_cast<float>(u), static_cast<float>(v)});
  return static_cast<uint32_t>(mesh.vertices.size() - 1);
}

tools::PolWriterModel TotemModel() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"skin", {{"totem.png", 1}}, 0, {}}};
  const char* names[kSegments] = {"Base", "Waist", "Chest", "Head"};
  for (int32_t b = 0; b < kSegments; ++b) {
    tools::PolWriterBone bone;
    bone.name = names[b];
    bone.id = static_cast<uint32_t>(b + 1);
    bone.parent_id = b == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
    bone.y = static_cast<float>(-b / kInch);  // the joint taken back to the origin
    model.bones.push_back(bone);
  }
  tools::PolWriterMesh body;
  body.name = "Body";
  const int32_t rings = kSegments * kRingsPerSegment + 1;
  // The side: rings of kSides + 1 points (the seam twice, with u 0 and 2).
  for (int32_t r = 0; r < rings; ++r) {
    const double y = static_cast<double>(r) / kRingsPerSegment;
    for (int32_t s = 0; s <= kSides; ++s) {
      const double a = 2 * kPi * s / kSides;
      AddVertex(body, {Radius(y) * std::cos(a), y, Radius(y) * std::sin(a)}, 2.0 * s / kSides, -y);
    }
  }
  const auto side = [](int32_t r, int32_t s) {
    return static_cast<uint32_t>(r * (kSides + 1) + s);
  };
  const auto sideNormal = [](int32_t r, int32_t s) {
    const double y = static_cast<double>(r) / kRingsPerSegment;
    const double a = 2 * kPi * s / kSides;
    const double slope = RadiusSlope(y);
    const double length = std::sqrt(1 + slope * slope);
    return Vec{std::cos(a) / length, -slope / length, std::sin(a) / length};
  };
  for (int32_t r = 0; r + 1 < rings; ++r) {
    for (int32_t s = 0; s < kSides; ++s) {
      AddTriangle(body, {side(r, s), side(r, s + 1), side(r + 1, s + 1)},
                  {sideNormal(r, s), sideNormal(r, s + 1), sideNormal(r + 1, s + 1)});
      AddTriangle(body, {side(r, s), side(r + 1, s + 1), side(r + 1, s)},
                  {sideNormal(r, s), sideNormal(r + 1, s + 1), sideNormal(r + 1, s)});
    }
  }
  // The caps: fans around a centre point, top facing up, bottom down.
  for (const bool top : {true, false}) {
    const double y = top ? kSegments : 0.0;
    const Vec up{0, top ? 1.0 : -1.0, 0};
    const uint32_t centre = AddVertex(body, {0, y, 0}, 0.5, 0.5);
    const uint32_t first = static_cast<uint32_t>(body.vertices.size());
    for (int32_t s = 0; s <= kSides; ++s) {
      const double a = 2 * kPi * s / kSides;
      AddVertex(body, {Radius(y) * std::cos(a), y, Radius(y) * std::sin(a)},
                0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
    }
    for (uint32_t s = 0; s < static_cast<uint32_t>(kSides); ++s)
      AddTriangle(body, {centre, first + s, first + s + 1}, {up, up, up});
  }
  model.meshes.push_back(body);
  return model;
}

// 64 x 64, blue, green, red: warm bands with a cream zigzag, a dark ring at each
// joint (v at whole metres) and a teal stripe down the seam.
std::vector<uint8_t> TotemTexture() {
  constexpr int32_t kSide = 64;
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      int32_t r = 225, g = 110, b = 40;
      const int32_t zig = std::abs((x % 16) - 8) + 24;
      if (y >= zig && y < zig + 6) r = 250, g = 230, b = 180;
      if (y < 4 || y >= kSide - 4) r = 70, g = 35, b = 20;
      if (x < 4) r = 40, g = 170, b = 160;
      const int32_t shade = 235 + 20 * ((x / 8 + y / 8) % 2);
      pixels.insert(pixels.end(),
                    {static_cast<uint8_t>(b * shade / 255), static_cast<uint8_t>(g * shade / 255),
                     static_cast<uint8_t>(r * shade / 255)});
    }
  }
  return pixels;
}

// The property text: a gloss on the body.
constexpr char kTotemProperties[] =
    "Mesh = \"Body\"\r\nSpecularColor = (1.0, 0.9, 0.75)\r\nSpecularPower = 24\r\n"
    "DrawShadow = true\r\n";

struct Quat {
  double x, y, z, w;
};
Quat Turn(const Vec& axis, double degrees) {
  const double half = degrees * kPi / 360.0;
  return {axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half),
          std::cos(half)};
}
Quat Times(const Quat& a, const Quat& b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// "Sway": the base twists to and fro, each joint above bends sideways and forwards a
// little later than the one below, so a wave runs up the column. The last frame is
// the first again, for a seamless loop.
tools::MotWriterImage SwayMotion() {
  tools::MotWriterImage image;
  const char* names[kSegments] = {"Base", "Waist", "Chest", "Head"};
  for (int32_t b = 0; b < kSegments; ++b) {
    tools::MotWriterBone bone{names[b], b + 1, b == 0 ? -1 : b, {}};
    for (int32_t f = 0; f <= kSwayFrames; ++f) {
      const double phase = 2 * kPi * f / kSwayFrames;
      Quat q = Turn({0, 1, 0}, b == 0 ? 25 * std::sin(phase) : 0);
      if (b > 0) {
        q = Times(Turn({0, 0, 1}, 16 * std::sin(phase - 0.9 * b)),
                  Turn({1, 0, 0}, 9 * std::cos(phase - 0.9 * b)));
      }
      tools::MotWriterKey key;
      key.ty = b == 0 ? 0.0f : 1.0f / kInch;  // a metre above the joint below
      key.qx = static_cast<float>(q.x);
      key.qy = static_cast<float>(q.y);
      key.qz = static_cast<float>(q.z);
      key.qw = static_cast<float>(q.w);
      bone.keys.push_back(key);
    }
    image.bones.push_back(bone);
  }
  return image;
}

// ---- the ground, the sky and the sparks ---------------------------------------------

constexpr double kGroundHalf = 6.0;  // metres either way of the column
constexpr int32_t kGroundCells = 12;

// A flat square at y = 0 facing up, a grid of cells so that its lighting varies
// smoothly, the texture once across it; skinned on one bone at the origin, as shadow
// receivers are.
tools::PolWriterModel GroundModel() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"stone", {{"ground.png", 1}}, 0, {}}};
  model.bones = {tools::PolWriterBone{"Root", 1, 0xFFFFFFFFu}};
  tools::PolWriterMesh ground;
  ground.name = "Ground";
  for (int32_t j = 0; j <= kGroundCells; ++j) {
    for (int32_t i = 0; i <= kGroundCells; ++i) {
      const double u = static_cast<double>(i) / kGroundCells;
      const double v = static_cast<double>(j) / kGroundCells;
      const Vec at{(2 * u - 1) * kGroundHalf, 0, (1 - 2 * v) * kGroundHalf};
      ground.vertices.push_back({static_cast<float>(at.x / kInch), 0.0f,
                                 static_cast<float>(at.z / kInch), {{1, 1.0f}}});
      ground.uv_blocks[0].push_back({static_cast<float>(u), static_cast<float>(v)});
    }
  }
  const Vec up{0, 1, 0};
  const auto corner = [](int32_t i, int32_t j) {
    return static_cast<uint32_t>(j * (kGroundCells + 1) + i);
  };
  for (int32_t j = 0; j < kGroundCells; ++j) {
    for (int32_t i = 0; i < kGroundCells; ++i) {
      AddTriangle(ground, {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)}, {up, up, up});
      AddTriangle(ground, {corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)}, {up, up, up});
    }
  }
  model.meshes.push_back(ground);
  return model;
}

// 128 x 128, blue, green, red: light sandstone flags, 16 pixels a side (half a metre),
// each a little lighter or darker, with dark joints between them.
std::vector<uint8_t> GroundTexture() {
  constexpr int32_t kSide = 128, kFlag = 16;
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const int32_t flag = (x / kFlag) * 7 + (y / kFlag) * 13;
      const int32_t tone = 12 * ((flag % 5) - 2);
      const bool joint = x % kFlag == 0 || y % kFlag == 0;
      const int32_t r = joint ? 120 : 196 + tone, g = joint ? 108 : 180 + tone,
                    b = joint ? 92 : 150 + tone;
      pixels.insert(pixels.end(),
                    {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
    }
  }
  return pixels;
}

// The ground takes the column's shadow.
constexpr char kGroundProperties[] = "Mesh = \"Ground\"\r\nDrawShadow = true\r\n";

// The sky behind the scene, the 3D view's size (144 x 116): deep blue at the top
// (red 40, green 90, blue 170) brightening row by row to a pale haze at the bottom.
tools::ImagePixels SkyPicture() {
  constexpr int32_t kWidth = 144, kHeight = 116;
  tools::ImagePixels sky{kWidth, kHeight, {}};
  for (int32_t y = 0; y < kHeight; ++y) {
    const double t = static_cast<double>(y) / (kHeight - 1);
    const auto mix = [&](int32_t top, int32_t bottom) {
      return static_cast<uint8_t>(std::lround(top + (bottom - top) * t * t));
    };
    for (int32_t x = 0; x < kWidth; ++x)
      sky.bgra.insert(sky.bgra.end(), {mix(170, 235), mix(90, 215), mix(40, 200), 255});
  }
  return sky;
}

// 32 x 32 blue, green, red, alpha: a magenta glow, opaque in its middle and fading to
// nothing at its rim.
std::vector<uint8_t> SparkTexture() {
  constexpr int32_t kSide = 32;
  std::vector<uint8_t> pixels;
  const double centre = (kSide - 1) / 2.0;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - centre, y - centre) / (kSide / 2.0);
      const double a = std::clamp(1.6 * (1 - d), 0.0, 1.0);
      pixels.insert(pixels.end(), {230, 60, 255, static_cast<uint8_t>(std::lround(255 * a))});
    }
  }
  return pixels;
}

// The ground's one key: its bone where it was made.
tools::MotWriterImage StillMotion() {
  tools::MotWriterImage image;
  image.bones.push_back({"Root", 1, -1, {tools::MotWriterKey{}}});
  return image;
}

bool WriteScenery(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path ground = folder / "Ground";
  const std::filesystem::path sparks = folder / "Sparks";
  std::filesystem::create_directories(ground, ec);
  if (ec) return false;
  std::filesystem::create_directories(sparks, ec);
  const std::vector<uint8_t> flags = GroundTexture();
  const std::vector<uint8_t> spark = SparkTexture();
  const std::string properties = kGroundProperties;
  return !ec && WriteFile((ground / "Ground.pol").c_str(), tools::WritePOL(GroundModel())) &&
         WriteFile((ground / "Ground.opr").c_str(), Bytes(properties.begin(), properties.end())) &&
         WriteFile((ground / "Still.mot").c_str(), tools::WriteMot(StillMotion())) &&
         tools::WritePngFile((ground / "ground.png").string(), 128, 128, flags.data(), false) &&
         WriteFile((folder / "Sky.bmp").c_str(), tools::WriteBMP(SkyPicture())) &&
         tools::WritePngFile((sparks / "spark.png").string(), 32, 32, spark.data(), true);
}

bool WriteModel(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path totem = folder / "Totem";
  std::filesystem::create_directories(totem, ec);
  const std::vector<uint8_t> texture = TotemTexture();
  const std::string properties = kTotemProperties;
  return !ec && WriteFile((totem / "Totem.pol").c_str(), tools::WritePOL(TotemModel())) &&
         WriteFile((totem / "Totem.opr").c_str(), Bytes(properties.begin(), properties.end())) &&
         WriteFile((totem / "Sway.mot").c_str(), tools::WriteMot(SwayMotion())) &&
         tools::WritePngFile((totem / "totem.png").string(), 64, 64, texture.data(), false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_sample_media MOVIE.swf ANIMATION.flat MODELS\n");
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
  if (!WriteModel(argv[3]) || !WriteScenery(argv[3])) {
    std::fprintf(stderr, "make_sample_media: %s: the model cannot be written\n", argv[3]);
    return 1;
  }
  return 0;
}
