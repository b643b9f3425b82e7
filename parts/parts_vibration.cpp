#include "parts/parts_vibration.h"

#include "sprite/sprite_engine.h"
#include "sprite/sprite_manager.h"
#include "sprite/sprite_record.h"

namespace partsengine {
namespace {

constexpr int32_t kNoiseStepMs = 33;

// The Math library's 521-word generator (x[n] = x[n-32] ^ x[n-521]), kept here so
// the parts engine links without the script libraries.
class Random521 {
 public:
  explicit Random521(uint32_t seed) {
    uint32_t bits = 0;
    for (int32_t i = 0; i <= 16; ++i) {
      for (int32_t bit = 0; bit < 32; ++bit) {
        seed = seed * 1566083941u + 1u;
        bits = (bits >> 1) | (seed & 0x80000000u);
      }
      words_[i] = bits;
    }
    words_[16] = (words_[16] << 23) ^ (words_[0] >> 9) ^ words_[15];
    for (int32_t i = 17; i < 521; ++i) {
      words_[i] = (words_[i - 17] << 23) ^ (words_[i - 16] >> 9) ^ words_[i - 1];
    }
    for (int32_t pass = 0; pass < 3; ++pass) Regenerate();
  }
  uint32_t Next() {
    if (++index_ >= 521) {
      Regenerate();
      index_ = 0;
    }
    return words_[index_];
  }

 private:
  void Regenerate() {
    for (int32_t i = 0; i < 32; ++i) words_[i] ^= words_[i + 489];
    for (int32_t i = 32; i < 521; ++i) words_[i] ^= words_[i - 32];
  }
  std::array<uint32_t, 521> words_{};
  int32_t index_ = 520;
};

struct NoiseTables {
  VibrationNoiseTable x;
  VibrationNoiseTable y;
};

const NoiseTables& Tables() {
  static const NoiseTables tables = [] {
    NoiseTables made;
    Random521 generator(0);
    for (auto* table : {&made.x, &made.y}) {
      for (float& value : *table) {
        value = static_cast<float>(static_cast<double>(generator.Next()) * (1.0 / 4294967296.0));
      }
    }
    return made;
  }();
  return tables;
}

}  // namespace

const VibrationNoiseTable& VibrationNoiseX() {
  return Tables().x;
}

const VibrationNoiseTable& VibrationNoiseY() {
  return Tables().y;
}

int32_t VibrationNoise(const VibrationNoiseTable& table, int32_t clock, float size) {
  const int32_t t = clock > 0 ? clock : 0;
  const int32_t k = t / kNoiseStepMs;
  const int32_t f = t % kNoiseStepMs;
  const float a = table[k % kVibrationTableSize];
  const float b = table[(k + 1) % kVibrationTableSize];
  const float w = 1.0f - static_cast<float>(f) / static_cast<float>(kNoiseStepMs);
  const float v = a + (b - a) * w - 0.5f;
  return static_cast<int32_t>(v * size);
}

std::optional<int32_t> VibrationOffset(IntMotionList& sizes, const VibrationNoiseTable& table,
                                       int32_t clock) {
  if (sizes.empty()) return std::nullopt;
  SortByBeginTime(sizes);
  if (clock < sizes.front().beginTime) return std::nullopt;
  CurveReader noCurves(nullptr);  // shake sizes always run linearly
  return VibrationNoise(table, clock, EvaluateSizeList(sizes, clock, noCurves));
}

void ScreenVibration::Add(int32_t xSize, int32_t ySize, int32_t beginTime, int32_t endTime) {
  for (auto [list, size] : {std::pair{&x_, xSize}, std::pair{&y_, ySize}}) {
    MotionRecord<int32_t> record;
    record.beginValue = size;
    record.beginTime = beginTime;
    record.endTime = endTime;
    list->push_back(std::move(record));
  }
}

void ScreenVibration::Begin() {
  clock_ = 0;
  SortByBeginTime(x_);
  SortByBeginTime(y_);
  endTime_ = LatestEndTime(y_, LatestEndTime(x_, 0));
}

void ScreenVibration::Advance(int32_t step, bool messageSkip) {
  clock_ = AdvanceClock(clock_, step, messageSkip ? kSpeedupRate : 1);
  const auto x = VibrationOffset(x_, VibrationNoiseX(), clock_);
  const auto y = VibrationOffset(y_, VibrationNoiseY(), clock_);
  if (x || y) SetSpriteViewOffset(x.value_or(0), y.value_or(0));
}

void ScreenVibration::End() {
  x_.clear();
  y_.clear();
  clock_ = 0;
  endTime_ = 0;
  SetSpriteViewOffset(0, 0);
}

void SetSpriteViewOffset(int32_t x, int32_t y) {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  fenno::CSpriteManager* manager = engine != nullptr ? engine->Manager() : nullptr;
  fenno::CSpriteViewState* view = manager != nullptr ? manager->View() : nullptr;
  if (view == nullptr) return;
  view->viewX = x;
  view->viewY = y;
}

}  // namespace partsengine
