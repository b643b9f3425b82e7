#include "parts/flat/flat_emitter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "libs/random521.h"

namespace partsengine {
namespace {

constexpr float kGravity = 9.80665f;
constexpr float kPi = 3.1415927f;

struct Vec {
  float x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(Vec a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
float Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector stays zero.
Vec Normalize(Vec v) {
  const float length = std::sqrt(Dot(v, v));
  return length > 0 ? v * (1.0f / length) : v;
}
// About the unit axis by `degrees`, right-handed.
Vec Turn(Vec v, Vec axis, float degrees) {
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}

Vec RandomUnit(libs::MathRandomState& random) {
  const float w1 = libs::NextRandom521Float(random);
  const float w2 = libs::NextRandom521Float(random);
  const float w3 = libs::NextRandom521Float(random);
  return Normalize({w3 - 0.5f, w2 - 0.5f, w1 - 0.5f});
}

Vec Direction(const FlatEmitterValues& e, Vec movement, libs::MathRandomState& random) {
  const Vec given{e.directionX, e.directionY, e.directionZ};
  Vec v;
  switch (e.directionMode) {
    case 0:
      return RandomUnit(random);
    case 1:
      v = given;
      break;
    case 2:
      v = movement;
      break;
    case 3:
      v = movement * -1.0f;
      break;
    case 4:
      v = Turn(Cross(given, given + Vec{10, 10, 10}), Normalize(given),
               static_cast<float>(libs::NextRandom521(random) % 360));
      break;
    default:
      break;
  }
  v = Normalize(v);
  const float angle = e.spreadAngle * libs::NextRandom521Float(random);
  if (angle > 0) {
    const float least = std::cos(angle * kPi / 180.0f);
    for (int tries = 0; tries < 1000; ++tries) {
      float f[6];
      for (float& value : f) value = libs::NextRandom521Float(random);
      const Vec r = Normalize({f[0] - f[1], f[2] - f[3], f[4] - f[5]});
      if (Dot(r, v) >= least) {
        v = r;
        break;
      }
    }
  }
  return Normalize(v);
}

Vec BirthOffset(const FlatEmitterValues& e, libs::MathRandomState& random) {
  if (e.shape == 1) return RandomUnit(random) * e.radius;
  if (e.shape == 2) {
    const float f1 = libs::NextRandom521Float(random);
    const float f2 = libs::NextRandom521Float(random);
    return Normalize({f1 - 0.5f, 0, f2 - 0.5f}) * e.radius;
  }
  return {};
}

float Seconds(int32_t age, int32_t fps) {
  return fps > 0 ? static_cast<float>(age) / static_cast<float>(fps) : 0.0f;
}

float Fraction(int32_t age, int32_t life) {
  return life > 0 ? static_cast<float>(age) / static_cast<float>(life) : 0.0f;
}

}  // namespace

int32_t FlatParticleAlpha(int32_t age, int32_t life, int32_t fadeIn, int32_t fadeOut) {
  if (age < fadeIn) return age * 255 / fadeIn;
  if (age > life - fadeOut && fadeOut > 0) return (life - age) * 255 / fadeOut;
  return 255;
}

float FlatParticleDistance(const FlatEmitterValues& e, int32_t age, int32_t fps) {
  float t = Seconds(age, fps);
  // A braking particle stops instead of turning back.
  if (e.acceleration < 0 && t > -e.startSpeed / e.acceleration) {
    t = -e.startSpeed / e.acceleration;
  }
  float distance = e.startSpeed * t + e.acceleration * t * t * 0.5f;
  if (e.extraDistance != 0) {
    const float u = Fraction(age, e.lifeFrames), p = e.extraDistanceEasing;
    if (p > 1) {
      distance += std::pow(u, p) * e.extraDistance;
    } else if (p < -1) {
      distance += (1 - std::pow(1 - u, -p)) * e.extraDistance;
    } else {
      distance += u * e.extraDistance;
    }
  }
  return distance;
}

float FlatParticleFall(const FlatEmitterValues& e, int32_t age, int32_t fps) {
  if (!e.gravity) return 0;
  const float t = Seconds(age, fps);
  if (e.mass == 0 || e.airResistance == 0) return kGravity * t * t * 0.5f;
  const float ratio = e.mass / e.airResistance;
  return ratio * kGravity * (t - ratio * (1 - std::exp(-t / ratio)));
}

void CFlatEmitterView::Bind(CFlatData* document, CFlatEmitterData* emitter) {
  if (document == nullptr || emitter == nullptr) return;
  Clear();
  document_ = document;
  document_->AddRef();
  emitter_ = emitter;
  emitter_->AddRef();
}

void CFlatEmitterView::Clear() {
  frame_ = -1;
  particles_.clear();
  if (emitter_ != nullptr) std::exchange(emitter_, nullptr)->Release();
  if (document_ != nullptr) std::exchange(document_, nullptr)->Release();
}

const CFlatKeyDataGraphic* CFlatEmitterView::GetKey(int32_t frame) {
  return parent_ != nullptr ? parent_->GetKey(frame) : nullptr;
}
int32_t CFlatEmitterView::GetStartFrame() {
  return parent_ != nullptr ? parent_->GetStartFrame() : 0;
}
int32_t CFlatEmitterView::GetFrameCount() {
  return parent_ != nullptr ? parent_->GetFrameCount() : 0;
}

void CFlatEmitterView::Update(IFlatGraphicLayer* parent, int32_t frame, int32_t& z, bool show) {
  if (emitter_ == nullptr || parent == nullptr) return;
  const FlatEmitterValues& e = *emitter_;
  const int32_t zAll = z++;
  parent_ = parent;
  frame_ = frame;
  drawn_ = 0;
  size_t used = 0;
  const auto hideUnused = [this, &used] {
    for (size_t i = used; i < particles_.size(); ++i) particles_[i]->HideAll();
  };

  // No frames left to spread the count over: nothing is emitted.
  const int32_t span = parent->GetFrameCount() - e.lifeFrames;
  const float rate = span > 0 ? static_cast<float>(e.particleCount) / static_cast<float>(span) : 0;
  std::string image = e.imageName;
  int32_t hold = 1, mode = CFlatStopMotionData::kSingle;
  if (const CFlatStopMotionData* motion = document_->FindStopMotion(image)) {
    image = motion->baseImage, hold = motion->hold, mode = motion->mode;
  }
  int32_t w = 0, h = 0;
  document_->GetImageSize(e.imageName, w, h);
  const int32_t anchorX = w / 2, anchorY = h / 2;
  const float k = document_->ViewWidth() != 0
                      ? static_cast<float>(document_->ScreenWidth()) / document_->ViewWidth()
                      : 0.0f;
  const int32_t fps = document_->Fps();

  FlatKeyChain follow;
  if (e.followEmitter && !CollectFlatKeyChain(parent, follow)) return;

  libs::MathRandomState random;
  FlatKeyChain chain;
  const int32_t first = std::max(parent->GetStartFrame(), frame - e.lifeFrames);
  for (int32_t f = first; f <= frame; ++f) {
    const int32_t age = frame - f;
    const int32_t born = static_cast<int32_t>(static_cast<float>(f) * rate);
    if (born > e.particleCount) continue;
    const CFlatKeyDataGraphic* c = parent->GetKey(f);
    if (c == nullptr) continue;
    const CFlatKeyDataGraphic* d = parent->GetKey(f - 1);
    const Vec movement = Normalize(
        d != nullptr ? Vec{static_cast<float>(c->x - d->x), static_cast<float>(c->y - d->y), 0}
                     : Vec{static_cast<float>(c->x), static_cast<float>(c->y), 0});
    libs::SeedRandom521(static_cast<uint32_t>(e.seedFactor) * static_cast<uint32_t>(f), random);
    const int32_t count =
        born - static_cast<int32_t>(static_cast<float>(std::max(f - 1, 0)) * rate);

    const float t = Fraction(age, e.lifeFrames);
    const float s = e.scaleBirth + (e.scaleDeath - e.scaleBirth) * t;
    const float scaleX = (e.scaleXBirth + t * (e.scaleXDeath - e.scaleXBirth)) * s;
    const float scaleY = (e.scaleYBirth + t * (e.scaleYDeath - e.scaleYBirth)) * s;
    const float rotateX = e.rotateXBirth + t * (e.rotateXDeath - e.rotateXBirth);
    const float rotateY = e.rotateYBirth + t * (e.rotateYDeath - e.rotateYBirth);
    const float rotateZ = e.rotateZBirth + t * (e.rotateZDeath - e.rotateZBirth);
    const CFlatKeyDataGraphic fall(0, static_cast<int32_t>(FlatParticleFall(e, age, fps) * k), 1, 1,
                                   0, 0, 0, 0, 0, 0, 255);

    // Where the emitter's layers were when these particles were born.
    FlatKeyChain birth;
    if (!e.followEmitter) {
      for (IFlatGraphicLayer* layer = parent; layer != nullptr; layer = layer->GetParent()) {
        const CFlatKeyDataGraphic* key = layer->GetKey(layer->GetFrame() - age);
        if (key == nullptr) return;
        birth.emplace_back(key->x, key->y, 1, 1, 0, 0, 0, 0, 0, 0, 255);
      }
    }
    const float distance = FlatParticleDistance(e, age, fps);
    const int32_t alpha = FlatParticleAlpha(age, e.lifeFrames, e.fadeInFrames, e.fadeOutFrames);

    for (int32_t i = 0; i < count && drawn_ < kMaxParticles; ++i, ++drawn_) {
      const Vec v = Direction(e, movement, random) * distance;
      const Vec o = BirthOffset(e, random);
      const int32_t px = static_cast<int32_t>((o.x + v.x) * k);
      const int32_t py = static_cast<int32_t>((o.y + v.y) * k);
      chain.clear();
      if (e.followEmitter) {
        chain.emplace_back(px, py, scaleX, scaleY, rotateX, rotateY, rotateZ, anchorX, anchorY,
                           e.drawMethod, alpha);
        chain.insert(chain.end(), follow.begin(), follow.end());
      } else {
        chain.emplace_back(0, 0, scaleX, scaleY, rotateX, rotateY, rotateZ, anchorX, anchorY,
                           e.drawMethod, alpha);
        chain.insert(chain.end(), birth.begin(), birth.end());
        chain.emplace_back(px, py, 1, 1, 0, 0, 0, 0, 0, 0, 255);
      }
      chain.push_back(fall);
      if (used == particles_.size()) {
        particles_.push_back(std::make_unique<CFlatSpriteView>(context_));
        particles_.back()->Load(image, document_, hold, mode);
      }
      int32_t particleZ = zAll;
      // A stop-motion particle keeps the image of its birth frame all its life.
      particles_[used++]->Draw(f, particleZ, show, chain);
    }
  }
  hideUnused();
}

void CFlatEmitterView::CollectSpriteNumbers(std::vector<int32_t>& numbers) const {
  for (const auto& particle : particles_) particle->CollectSpriteNumbers(numbers);
}

}  // namespace partsengine
