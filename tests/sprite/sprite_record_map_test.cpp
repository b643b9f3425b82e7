// The sprite table's number -> record map against a plain std::map: the direct
// vector, the sparse map and the moves between them as the direct range grows, over
// numbers that are small and dense, around the range's first limit, far, negative
// and at both ends of int32.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "sprite/sprite_record.h"

namespace {

using fenno::CSpriteRecord;
using fenno::CSpriteRecordMap;
using fenno::CSpriteTable;
using fenno::CSpriteViewState;
using Model = std::map<int32_t, CSpriteRecord*>;

constexpr int32_t kFirstLimit = static_cast<int32_t>(CSpriteRecordMap::kDirectMinimum);

// Every observable of the table against the model: size, the walk (numbers, records,
// order), finds of every held number and of the numbers beside each, the free number
// from each, and at() of absent numbers.
void ExpectSameAsModel(const CSpriteTable& table, const Model& model, int step) {
  SCOPED_TRACE(::testing::Message() << "step " << step);
  ASSERT_EQ(table.records.size(), model.size());
  ASSERT_EQ(table.records.empty(), model.empty());
  // The model in order, as a vector: a number's neighbours are held exactly when
  // the entries beside it are those numbers, so no lookups of the model are needed.
  using Pairs = std::vector<std::pair<int32_t, CSpriteRecord*>>;
  const Pairs held(model.begin(), model.end());
  Pairs walked;
  walked.reserve(held.size());
  for (const auto& [number, record] : table.records) walked.emplace_back(number, record);
  ASSERT_EQ(walked, held);
  // The free number after each held one, walked from the end.
  std::vector<int32_t> free(held.size());
  for (size_t i = held.size(); i-- > 0;) {
    const int32_t after = static_cast<int32_t>(static_cast<uint32_t>(held[i].first) + 1u);
    const bool runGoesOn =
        i + 1 < held.size() && held[i].first != INT32_MAX && held[i + 1].first == after;
    free[i] = runGoesOn ? free[i + 1] : after;
  }
  for (size_t i = 0; i < held.size(); ++i) {
    const auto& [number, record] = held[i];
    ASSERT_EQ(fenno::FindSprite(number, table), record) << number;
    ASSERT_EQ(record->number, number);
    for (const int64_t beside : {int64_t{number} - 1, int64_t{number} + 1}) {
      if (beside < INT32_MIN || beside > INT32_MAX) continue;
      const auto n = static_cast<int32_t>(beside);
      const size_t at = beside < number ? i - 1 : i + 1;
      CSpriteRecord* const expected =
          at < held.size() && held[at].first == n ? held[at].second : nullptr;
      ASSERT_EQ(fenno::FindSprite(n, table), expected) << n;
      ASSERT_EQ(table.records.count(n), expected != nullptr ? 1u : 0u) << n;
      if (expected == nullptr) {
        EXPECT_THROW(table.records.at(n), std::out_of_range) << n;
      }
    }
    ASSERT_EQ(fenno::GetUnusedSpriteNumber(number, table), free[i]) << number;
  }
}

class SpriteRecordMapTest : public ::testing::Test {
 protected:
  void Make(int32_t number) {
    CSpriteRecord* record = fenno::GetOrCreateSprite(number, view_);
    ASSERT_NE(record, nullptr);
    const auto [held, added] = model_.emplace(number, record);
    ASSERT_EQ(held->second, record) << number;  // an existing number keeps its record
    (void)added;
  }
  void Delete(int32_t number) {
    const bool held = model_.erase(number) != 0;
    // Numbers below 1 are refused whether held or not.
    ASSERT_EQ(fenno::DeleteSprite(number, view_), held && number >= 1) << number;
    if (number < 1 && held) model_.emplace(number, fenno::FindSprite(number, view_.current));
  }
  void Clear() {
    fenno::ClearSpriteTable(view_.current);
    model_.clear();
  }

  CSpriteViewState view_{nullptr, nullptr};
  Model model_;
};

// Records made before the direct range reaches them move into it when it grows over
// them, and keep their order with the sparse ones on both sides.
TEST_F(SpriteRecordMapTest, RecordsMoveIntoTheDirectRangeAsItGrows) {
  struct Phase {
    const char* name;
    std::vector<int32_t> numbers;
  };
  std::vector<int32_t> dense;
  for (int32_t n = 0; n < 100000; ++n) dense.push_back(n);
  const Phase phases[] = {
      // Past the first limit with few records: sparse.
      {"far first", {kFirstLimit, kFirstLimit + 1, 150000, 250000, INT32_MAX, -1, INT32_MIN}},
      {"below the first limit", {kFirstLimit - 1, 5, 0, 1}},
      // Enough records that the range doubles past 150000 and takes it in.
      {"dense fill", dense},
      {"now direct", {180000, 199999}},
      {"still sparse", {400001, INT32_MAX - 1, INT32_MIN + 1}},
  };
  int step = 0;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    for (int32_t n : phase.numbers) ASSERT_NO_FATAL_FAILURE(Make(n));
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(view_.current, model_, ++step));
  }
  for (int32_t n : {0, 1, 99999, kFirstLimit, 150000, 250000, INT32_MAX, -1, INT32_MIN}) {
    ASSERT_NO_FATAL_FAILURE(Delete(n));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(view_.current, model_, ++step));
  // A copy is walked and found the same; clearing empties both kinds of storage.
  CSpriteTable copy(nullptr, nullptr);
  ASSERT_TRUE(fenno::CopySpriteTable(copy, view_.current));
  Model copied;
  for (const auto& [number, record] : copy.records) copied.emplace(number, record);
  ASSERT_EQ(copied.size(), model_.size());
  for (const auto& [number, record] : model_) EXPECT_EQ(copied.at(number)->number, number);
  Clear();
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(view_.current, model_, ++step));
  ASSERT_NO_FATAL_FAILURE(Make(kFirstLimit + 7));
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(view_.current, model_, ++step));
}

// Random makes, deletes and clears over every class of number.
TEST_F(SpriteRecordMapTest, RandomOperationsMatchThePlainMap) {
  std::mt19937 random(5021);
  auto pick = [&](int32_t count) { return static_cast<int32_t>(random() % count); };
  auto number = [&]() -> int32_t {
    switch (pick(7)) {
      case 0:
        return pick(300);
      case 1:
        return kFirstLimit - 40 + pick(80);
      case 2:
        return 131000 + pick(2000);
      case 3:
        return -pick(50);
      case 4:
        return INT32_MAX - pick(4);
      case 5:
        return INT32_MIN + pick(4);
      default:
        return static_cast<int32_t>(random());
    }
  };
  for (int step = 0; step < 3000; ++step) {
    const int32_t action = pick(100);
    if (action < 60) {
      ASSERT_NO_FATAL_FAILURE(Make(number()));
    } else if (action < 96) {
      // Mostly numbers that are held.
      int32_t n = number();
      if (!model_.empty() && pick(4) != 0) {
        auto it = model_.begin();
        std::advance(it, pick(static_cast<int32_t>(model_.size())));
        n = it->first;
      }
      ASSERT_NO_FATAL_FAILURE(Delete(n));
    } else if (action < 97) {
      // A burst of dense numbers, enough to grow the direct range.
      const int32_t first = pick(3) * 40000;
      for (int32_t n = first; n < first + 40000; ++n) ASSERT_NO_FATAL_FAILURE(Make(n));
    } else {
      Clear();
    }
    if (step % 100 == 0 || action >= 96) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(view_.current, model_, step));
    }
  }
}

// A record pointer kept from a find is good while the generation is the one of the
// find: every way a record leaves the table changes it, nothing else does, and no
// two tables share a value.
TEST_F(SpriteRecordMapTest, GenerationChangesWhenARecordLeaves) {
  CSpriteTable other(nullptr, nullptr);
  EXPECT_NE(other.generation, view_.current.generation);
  EXPECT_NE(view_.previous.generation, view_.current.generation);
  struct Case {
    const char* name;
    void (*act)(CSpriteViewState&);
    bool changes;
  };
  const Case cases[] = {
      {"make", [](CSpriteViewState& v) { fenno::GetOrCreateSprite(9, v); }, false},
      {"make far", [](CSpriteViewState& v) { fenno::GetOrCreateSprite(INT32_MIN, v); }, false},
      {"write", [](CSpriteViewState& v) { fenno::FindSprite(9, v.current)->show = false; }, false},
      {"delete a missing number", [](CSpriteViewState& v) { fenno::DeleteSprite(10, v); }, false},
      {"delete refused", [](CSpriteViewState& v) { fenno::DeleteSprite(INT32_MIN, v); }, false},
      {"copy out", [](CSpriteViewState& v) { fenno::CopySpriteTable(v.previous, v.current); },
       false},
      {"delete", [](CSpriteViewState& v) { fenno::DeleteSprite(9, v); }, true},
      {"copy in", [](CSpriteViewState& v) { fenno::CopySpriteTable(v.current, v.previous); }, true},
      {"clear", [](CSpriteViewState& v) { fenno::ClearSpriteTable(v.current); }, true},
      {"clear when empty", [](CSpriteViewState& v) { fenno::ClearSpriteTable(v.current); }, true},
  };
  for (const Case& c : cases) {
    const uint64_t before = view_.current.generation;
    c.act(view_);
    EXPECT_EQ(view_.current.generation != before, c.changes) << c.name;
    EXPECT_NE(view_.current.generation, other.generation) << c.name;
  }
}

}  // namespace
