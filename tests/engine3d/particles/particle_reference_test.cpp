// A plain model of the particle life, written from the rules alone (its own
// generator steps, its own spawn, motion, link, fade and texture cycling), run
// against the simulation on fixture effects over every half frame from -5 to 120.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/particles/particle_simulation.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace {

using harroengine::CEmitter;

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
common::Vec3 ToCommon(V3 a) {
  return {a.x, a.y, a.z};
}
float Dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Unit(V3 a) {
  const float length = std::sqrt(Dot(a, a));
  return length == 0 ? a : a * (1 / length);
}
// Row vector times the upper 3x3 of a quaternion's matrix.
V3 Rotate(V3 p, const common::Quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                         {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                         {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
}

// The 521-word generator's steps: advance, refill at the end of the table.
class ReferenceRandom {
 public:
  ReferenceRandom() {
    libs::MathRandomState seeded;
    libs::SeedRandom521(0, seeded);
    words_ = seeded.words;
  }
  uint32_t Next() {
    if (++index_ == 521) {
      for (int i = 0; i < 521; ++i) words_[i] ^= i < 32 ? words_[i + 489] : words_[i - 32];
      index_ = 0;
    }
    return words_[index_];
  }
  float Uniform() { return static_cast<float>(Next() / 4294967295.0); }
  V3 UnitVector() {
    const float a = Uniform(), b = Uniform(), c = Uniform();
    return Unit({a - 0.5f, b - 0.5f, c - 0.5f});
  }

 private:
  std::array<uint32_t, 521> words_{};
  int index_ = 520;
};

V3 PathAt(const CEmitter& e, float frame) {
  const harroengine::CEmitterPos p = e.GetPosition(frame);
  return {p.x, p.y, p.z};
}

struct Born {
  float spawn = 0;
  V3 offset, position, direction;
};

Born Spawn(const CEmitter& e, int c, int n, ReferenceRandom& random) {
  Born b;
  const float first = e.positionKeys.empty() ? 0.0f : float(e.positionKeys.front().frame);
  const float last = e.positionKeys.empty() ? 0.0f : float(e.positionKeys.back().frame);
  b.spawn = first + (last - first) * (n > 1 ? float(c) / float(n - 1) : 0.0f);
  const harroengine::CEmitterPos p = e.GetPosition(b.spawn);
  const float angle = p.angle * 3.1415927f / 180;
  b.offset = {p.radius * std::cos(angle), 0, -p.radius * std::sin(angle)};
  const float r = e.spawnDistance;
  if (e.spawnPositionType == 1 || e.spawnPositionType == 2) {
    const bool ball = e.spawnPositionType == 1;
    V3 extra{r, 0, 0};
    for (int i = 0; i < 100; ++i) {
      const float a = 2 * random.Uniform() - 1, b2 = 2 * random.Uniform() - 1;
      const float c3 = ball ? 2 * random.Uniform() - 1 : 0;
      if (a * a + b2 * b2 + c3 * c3 <= 1) {
        extra = ball ? V3{a * r, b2 * r, c3 * r} : V3{a * r, 0, b2 * r};
        break;
      }
    }
    b.offset = b.offset + extra;
  }
  b.position = PathAt(e, b.spawn) + b.offset;
  const auto cone = [&](V3 axis) {
    if (e.directionAngle <= 0) return axis;
    const float limit = std::cos(e.directionAngle * 3.1415927f / 180);
    for (int i = 0; i < 100; ++i) {
      const V3 v = random.UnitVector();
      if (Dot(v, axis) >= limit) return v;
    }
    return axis;
  };
  const V3 given = Unit({e.direction.x, e.direction.y, e.direction.z});
  const V3 moving = Unit(PathAt(e, b.spawn + 0.1f) - PathAt(e, b.spawn - 0.1f));
  switch (e.directionType) {
    case 1:
      b.direction = cone(given);
      break;
    case 2:
      b.direction = cone(moving);
      break;
    case 3:
      b.direction = cone(moving * -1);
      break;
    case 4:
      b.direction =
          Rotate(given, harroengine::EvaluateRotationTrack(e.moveType, e.rotationKeys, b.spawn));
      break;
    case 5:
      b.direction = Unit(Cross(given, random.UnitVector()));
      break;
    default:
      b.direction = random.UnitVector();
      break;
  }
  random.Next();
  return b;
}

harroengine::ParticleState Place(const CEmitter& e, const Born& b, float x, int textures) {
  harroengine::ParticleState s;
  s.spawnFrame = b.spawn;
  const float end = b.spawn + float(e.childFrames);
  s.active = e.childFrames == 0 || (b.spawn <= x && x < end);
  if (!s.active) return s;
  const float age = x - b.spawn;
  const float t = e.childFrames <= 0 ? 0.0f : std::clamp(age / float(e.childFrames), 0.0f, 1.0f);
  const float T = age * 30 / 1000;
  float moving = T;
  if (e.acceleration < 0 && -e.speed / e.acceleration < T) moving = -e.speed / e.acceleration;
  float distance = moving * e.speed + e.acceleration * moving * moving / 2;
  if (e.moveDistance != 0) {
    const float w = e.moveCurve > 1    ? std::pow(t, e.moveCurve)
                    : e.moveCurve < -1 ? 1 - std::pow(1 - t, -e.moveCurve)
                                       : t;
    distance += e.moveDistance * w;
  }
  V3 d = b.direction * distance;
  if (e.freeFall) {
    const float g = 9.80665f, m = e.mass, k = e.airResistance;
    d.y -=
        (m != 0 && k != 0) ? (T - (1 - std::exp(-k * T / m)) * m / k) * (m * g / k) : g * T * T / 2;
  }
  const V3 path = PathAt(e, x);
  const common::Quaternion q = harroengine::EvaluateRotationTrack(0, e.rotationKeys, x);
  switch (e.emitterLinkType) {
    case 0:
      s.world = ToCommon(b.position + d);
      break;
    case 1:
      s.world = ToCommon(path + b.offset + d);
      break;
    case 2:
      s.world = ToCommon(b.position - b.offset + Rotate(b.offset + d, q));
      break;
    default:
      s.world = ToCommon(path + Rotate(b.offset + d, q));
      break;
  }
  s.size = (e.startSize + (e.endSize - e.startSize) * t) *
           harroengine::EvaluateSizeTrack(e.sizeKeys, x).value;
  float fade = 1;
  if (e.alphaFadeInFrames != 0 && e.alphaFadeInFrames > age)
    fade = age / e.alphaFadeInFrames;
  else if (e.alphaFadeOutFrames != 0 && age >= float(e.childFrames) - e.alphaFadeOutFrames)
    fade = (float(e.childFrames) - age) / e.alphaFadeOutFrames;
  s.alpha = std::clamp(fade, 0.0f, 1.0f) * harroengine::EvalMulAlphaKeys(e.alphaKeys, x).alpha;
  if (e.kind == 0 && textures > 0 && e.textureAnimeFrames > 0)
    s.frameIndex = int(std::trunc(std::max(age, 0.0f) / e.textureAnimeFrames)) % textures;
  return s;
}

std::vector<harroengine::ParticleState> Reference(const harroengine::CParticleEffect& effect,
                                                  float frame) {
  std::vector<harroengine::ParticleState> out;
  for (size_t i = 0; i < effect.emitters.size(); ++i) {
    const CEmitter& e = effect.emitters[i];
    ReferenceRandom random;
    int textures = 0;
    while (textures < 32 && !e.GetTextureName(textures).empty()) ++textures;
    for (int c = 0; c < e.count; ++c) {
      harroengine::ParticleState s = Place(e, Spawn(e, c, e.count, random), frame, textures);
      s.emitter = int(i);
      s.number = c;
      out.push_back(s);
    }
  }
  return out;
}

// Effects that between them take every spawn, direction, link and attitude type,
// both path kinds, free fall with and without air, deceleration, movement curves,
// fades, tracks and cycling textures.
const char* const kFixtures[] = {
    "オブジェクト a = { 個数 = 5 子フレーム = 30 速度 = 20 テクスチャ = spark"
    " テクスチャアニメフレーム = 2 位置 = { 0, 0, 0, 0 }, { 40, 10, 0, 5 } }",
    "オブジェクト a = { 個数 = 8 子フレーム = 60 速度 = 10 加速度 = -5 生成位置タイプ = 球"
    " 生成距離 = 2 方向タイプ = 指定方向 方向 = 0, 1, 0 方向角度 = 25 }",
    "オブジェクト a = { 個数 = 6 子フレーム = 50 自由落下 = 1 速度 = 5 生成位置タイプ = 水平面"
    " 生成距離 = 3 方向タイプ = 任意平面 方向 = 0, 1, 0 位置 = { 0, 1, 2, 3, 線形, 2, 30 } }",
    "オブジェクト a = { 個数 = 4 子フレーム = 40 自由落下 = 1 質量 = 2 空気抵抗係数 = 0.5"
    " 速度 = 3 方向タイプ = エミッタ方向 方向角度 = 10 位置 = { 0, 0, 0, 0 }, { 30, 9, 3, 0 } }",
    "オブジェクト a = { 移動タイプ = ベジェ 個数 = 7 子フレーム = 25 方向タイプ = エミッタ逆方向"
    " 移動距離 = 4 移動カーブ = 2 エミッタ連動タイプ = 1"
    " 位置 = { 0, 0, 0, 0 }, { 20, 5, 5, 0 }, { 40, 10, -5, 0 }, { 60, 15, 0, 2 } }",
    "オブジェクト a = { 個数 = 5 子フレーム = 30 移動距離 = 6 移動カーブ = -2 方向タイプ = "
    "エミッタ座標系"
    " 方向 = 1, 0, 0 エミッタ連動タイプ = 2 回転リスト = { 0, 0, 0, 0, 線形 }, { 60, 0, 180, 0, "
    "線形 }"
    " 位置 = { 0, 0, 0, 0, 線形, 1, 90 }, { 50, 4, 0, 0 } }",
    "オブジェクト a = { 個数 = 3 子フレーム = 0 速度 = 1 エミッタ連動タイプ = 3 姿勢タイプ = "
    "移動方向"
    " 回転リスト = { 0, 0, 0, 0, 球面線形 }, { 90, 90, 0, 0, 線形 } 位置 = { 0, 0, 0, 0 }, { 90, "
    "0, 9, 0 } }",
    "オブジェクト a = { 個数 = 10 子フレーム = 40 速度 = 8 アルファフェードインフレーム = 10"
    " アルファフェードアウトフレーム = 10 アルファリスト = { 0, 1 }, { 100, 0.25 }"
    " サイズリスト = { 0, 1 }, { 60, 3, なし }, { 80, 0.5 } 開始サイズ = 2 終了サイズ = 0.5"
    " 姿勢タイプ = 移動＆飛行方向 方向タイプ = 指定方向 方向 = 1, 1, 0 位置 = { 0, 0, 0, 0 }, { "
    "60, 0, 0, 0 } }",
    "オブジェクト a = { 種類 = カメラ 位置 = { 0, 0, 0, -5 }, { 30, 1, 2, -5 } }"
    "オブジェクト b = { 種類 = ポリゴンオブジェクト 個数 = 2 子フレーム = 20 速度 = 2 }"
    "オブジェクト c = { 種類 = カメラ振動 個数 = 3 子フレーム = 10 }",
    "オブジェクト a = { 個数 = 1 子フレーム = 70 テクスチャ = spark テクスチャアニメフレーム = 3"
    " 姿勢タイプ = なし 自由落下 = 1 }"
    "オブジェクト b = { 個数 = 2 子フレーム = 15 テクスチャ = spark テクスチャアニメフレーム = 0"
    " 速度 = 4 }",
};

class ParticleReferenceTest : public testsupport::EngineErrorTest {};

TEST_F(ParticleReferenceTest, GeneratorWordsMatch) {
  libs::MathRandomState state;
  libs::SeedRandom521(0, state);
  ReferenceRandom reference;
  for (int i = 0; i < 3 * 521 + 7; ++i)
    ASSERT_EQ(libs::NextRandom521(state), reference.Next()) << i;
}

TEST_F(ParticleReferenceTest, SimulationAgreesWithThePlainModel) {
  game_.Write("fx/spark_01.png", "x");
  game_.Write("fx/spark_02.tga", "x");
  const auto near = [](float a, float b) {
    return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b));
  };
  for (const char* text : kFixtures) {
    testsupport::EffectRef effect;
    ASSERT_TRUE(effect.ParseUtf8(text)) << text;
    for (float frame = -5; frame <= 120; frame += 0.5f) {
      std::vector<harroengine::ParticleState> got;
      ASSERT_TRUE(harroengine::SimulateEffect(*effect.get(), frame, got)) << text;
      const std::vector<harroengine::ParticleState> want = Reference(*effect.get(), frame);
      ASSERT_EQ(got.size(), want.size()) << text;
      for (size_t i = 0; i < got.size(); ++i) {
        const auto& g = got[i];
        const auto& w = want[i];
        const bool same = g.emitter == w.emitter && g.number == w.number && g.active == w.active &&
                          g.frameIndex == w.frameIndex && near(g.spawnFrame, w.spawnFrame) &&
                          near(g.world.x, w.world.x) && near(g.world.y, w.world.y) &&
                          near(g.world.z, w.world.z) && near(g.size, w.size) &&
                          near(g.alpha, w.alpha);
        ASSERT_TRUE(same) << text << "\nframe " << frame << " particle " << i << ": got "
                          << g.active << " " << g.world.x << " " << g.world.y << " " << g.world.z
                          << " " << g.size << " " << g.alpha << " " << g.frameIndex << ", want "
                          << w.active << " " << w.world.x << " " << w.world.y << " " << w.world.z
                          << " " << w.size << " " << w.alpha << " " << w.frameIndex;
      }
    }
  }
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
