// The array sorts against a plain insertion sort, the order the sort instructions
// promise: the sort routine on random input with many equal keys, at every size
// around its switch from insertion runs to merges, and A_SORT / A_SORT_MEM on the
// real VM, every element kind with and without a comparison function.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/instruction_fixture.h"
#include "vm/exec/instructions/array_sort.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace array_sort_test {
namespace {

using trov3vm::kInsertionRun;
using trov3vm::kStopStride;

// The order's definition, written out: each element in turn moves left past the
// elements before it while moves(element, e) holds.
template <class T, class MoveTest>
std::vector<T> InsertionModel(std::vector<T> items, MoveTest moves) {
  for (size_t i = 1; i < items.size(); ++i)
    for (size_t j = i; j > 0 && moves(items[j], items[j - 1]); --j)
      std::swap(items[j], items[j - 1]);
  return items;
}

// Every size up to four runs, and each size of a power of two runs and one either
// side: where the routine turns from insertion to merging, and where one more
// element adds a merge level.
std::vector<size_t> Sizes() {
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 4 * kInsertionRun + 1; ++n) sizes.push_back(n);
  for (size_t runs = 8; runs <= 64; runs *= 2)
    for (size_t n : {runs * kInsertionRun - 1, runs * kInsertionRun, runs * kInsertionRun + 1})
      sizes.push_back(n);
  sizes.push_back(kStopStride * 3 + 7);
  return sizes;
}

// A key and the element's place in the input, which tells equal keys apart.
template <class K>
struct Tagged {
  K key;
  uint32_t tag;
};

template <class K, class Draw>
std::vector<Tagged<K>> Input(size_t n, Draw draw) {
  std::vector<Tagged<K>> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {draw(), static_cast<uint32_t>(i)};
  return items;
}

template <class K>
std::vector<uint32_t> Tags(const std::vector<Tagged<K>>& items) {
  std::vector<uint32_t> tags;
  for (const Tagged<K>& item : items) tags.push_back(item.tag);
  return tags;
}

// StableSort's order is the model's: for every size, a few inputs drawn by `draw`.
template <class K, class MoveTest, class Draw>
void ExpectModelOrder(const char* what, MoveTest moves, Draw draw, std::mt19937& random) {
  for (const size_t n : Sizes()) {
    for (int round = 0; round < (n < 200 ? 6 : 1); ++round) {
      const std::vector<Tagged<K>> input = Input<K>(n, [&] { return draw(random, n); });
      std::vector<Tagged<K>> sorted = input;
      trov3vm::StableSort(std::span<Tagged<K>>(sorted), moves);
      const std::vector<Tagged<K>> model = InsertionModel(input, moves);
      ASSERT_EQ(Tags(sorted), Tags(model)) << what << ", " << n << " elements, round " << round;
    }
  }
}

// Keys from a range of about a tenth of the count: many equal keys.
int32_t FewInts(std::mt19937& random, size_t n) {
  return static_cast<int32_t>(random() % (n / 10 + 2)) - 1;
}

TEST(StableSortTest, IntsInTheInsertionOrder) {
  std::mt19937 random(1);
  using Item = Tagged<int32_t>;
  ExpectModelOrder<int32_t>(
      "x < e", [](const Item& x, const Item& e) { return x.key < e.key; }, FewInts, random);
  ExpectModelOrder<int32_t>(
      "x < e, all keys", [](const Item& x, const Item& e) { return x.key < e.key; },
      [](std::mt19937& r, size_t) { return static_cast<int32_t>(r()); }, random);
  // The forms a script's comparison function takes: descending, non-strict (later
  // equals pass earlier ones), coarse keys, always and never.
  ExpectModelOrder<int32_t>(
      "x > e", [](const Item& x, const Item& e) { return x.key > e.key; }, FewInts, random);
  ExpectModelOrder<int32_t>(
      "x <= e", [](const Item& x, const Item& e) { return x.key <= e.key; }, FewInts, random);
  ExpectModelOrder<int32_t>(
      "x >= e", [](const Item& x, const Item& e) { return x.key >= e.key; }, FewInts, random);
  ExpectModelOrder<int32_t>(
      "x / 10 < e / 10", [](const Item& x, const Item& e) { return x.key / 10 < e.key / 10; },
      [](std::mt19937& r, size_t) { return static_cast<int32_t>(r() % 1000); }, random);
  ExpectModelOrder<int32_t>(
      "never", [](const Item&, const Item&) { return false; }, FewInts, random);
  ExpectModelOrder<int32_t>(
      "always", [](const Item&, const Item&) { return true; }, FewInts, random);
}

TEST(StableSortTest, InputsInOrderReversedAndEqual) {
  using Item = Tagged<int32_t>;
  const auto less = [](const Item& x, const Item& e) { return x.key < e.key; };
  for (const size_t n : Sizes()) {
    for (int shape = 0; shape < 4; ++shape) {
      const std::vector<Item> input = Input<int32_t>(n, [&, i = 0]() mutable {
        const int32_t k = i++;
        switch (shape) {
          case 0:
            return k;
          case 1:
            return -k;
          case 2:
            return 7;
          default:
            return std::min<int32_t>(k, static_cast<int32_t>(n) - k);  // up, then down
        }
      });
      std::vector<Item> sorted = input;
      trov3vm::StableSort(std::span<Item>(sorted), less);
      ASSERT_EQ(Tags(sorted), Tags(InsertionModel(input, less))) << n << ", shape " << shape;
    }
  }
}

// Special values as the float compare orders them: -0 and 0 equal, infinities at
// the ends, and a NaN (of any sign or payload) that nothing passes.
float SpecialFloat(std::mt19937& random, size_t, unsigned nanOneIn) {
  static const float kValues[] = {-std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::infinity(),
                                  -0.0f,
                                  0.0f,
                                  std::numeric_limits<float>::denorm_min(),
                                  -1.0f,
                                  1.0f,
                                  2.5f,
                                  std::numeric_limits<float>::max()};
  if (nanOneIn != 0 && random() % nanOneIn == 0) {
    const uint32_t sign = static_cast<uint32_t>(random() & 1) << 31;
    return std::bit_cast<float>(sign | 0x7FC00000u | static_cast<uint32_t>(random() & 0xFFFF));
  }
  return kValues[random() % std::size(kValues)];
}

TEST(StableSortTest, FloatsInTheInsertionOrderAlsoWithNaN) {
  std::mt19937 random(2);
  using Item = Tagged<float>;
  const auto less = [](const Item& x, const Item& e) { return x.key < e.key; };
  for (const unsigned nanOneIn : {0u, 3u, 40u, 1000u}) {
    for (const size_t n : Sizes()) {
      for (int round = 0; round < (n < 200 ? 6 : 1); ++round) {
        const std::vector<Item> input =
            Input<float>(n, [&] { return SpecialFloat(random, n, nanOneIn); });
        std::vector<Item> sorted = input;
        trov3vm::StableSortFloats(
            std::span<Item>(sorted), [](const Item& item) { return item.key; },
            [] { return false; });
        ASSERT_EQ(Tags(sorted), Tags(InsertionModel(input, less)))
            << n << " elements, NaN one in " << nanOneIn;
      }
    }
  }
}

// Texts of a few pieces: equal texts, prefixes, upper before lower case, bytes
// from 0x80 on after the ASCII ones (unsigned, as strcmp orders them).
std::string FewTexts(std::mt19937& random, size_t) {
  static const char* const kPieces[] = {"a", "b", "B", "\x82\xA0", "\xFF", "\x80"};
  std::string text;
  for (unsigned k = random() % 4; k > 0; --k) text += kPieces[random() % std::size(kPieces)];
  return text;
}

TEST(StableSortTest, TextsInTheInsertionOrder) {
  std::mt19937 random(3);
  using Item = Tagged<std::string>;
  ExpectModelOrder<std::string>(
      "byte order",
      [](const Item& x, const Item& e) {
        return std::string_view(x.key) < std::string_view(e.key);
      },
      FewTexts, random);
  ExpectModelOrder<std::string>(
      "descending, non-strict",
      [](const Item& x, const Item& e) { return std::string_view(x.key) >= e.key; }, FewTexts,
      random);
}

// A test that contradicts itself (a script's function may answer anything): every
// element comes out once, and the routine reads and writes only inside the span
// (the sanitizers would see it otherwise).
TEST(StableSortTest, AnyAnswersKeepEveryElementOnce) {
  std::mt19937 random(4);
  using Item = Tagged<int32_t>;
  const auto coinToss = [&random](const Item&, const Item&) { return (random() & 1) != 0; };
  // Rock, paper, scissors: a cycle among the keys.
  const auto cycle = [](const Item& x, const Item& e) { return (x.key + 1) % 3 == e.key % 3; };
  for (const size_t n : Sizes()) {
    const std::vector<Item> input = Input<int32_t>(n, [&] { return FewInts(random, n); });
    std::vector<uint32_t> all(n);
    for (uint32_t i = 0; i < n; ++i) all[i] = i;
    for (int test = 0; test < 2; ++test) {
      // Guarded copies either side: a write past the span shows there too.
      std::vector<Item> padded(n + 2, Item{-7, 0xFFFFFFFF});
      std::copy(input.begin(), input.end(), padded.begin() + 1);
      const std::span<Item> items(padded.data() + 1, n);
      if (test == 0)
        trov3vm::StableSort(items, coinToss);
      else
        trov3vm::StableSort(items, cycle);
      std::vector<uint32_t> tags = Tags(std::vector<Item>(items.begin(), items.end()));
      std::sort(tags.begin(), tags.end());
      ASSERT_EQ(tags, all) << n << " elements, test " << test;
      EXPECT_EQ(padded.front().tag, 0xFFFFFFFF);
      EXPECT_EQ(padded.back().tag, 0xFFFFFFFF);
    }
  }
}

// A stop (the process ending, a failed comparison call) at any moment leaves every
// element once and says so; a sort never stopped says it finished.
TEST(StableSortTest, AStopAtAnyMomentKeepsEveryElementOnce) {
  std::mt19937 random(5);
  using Item = Tagged<int32_t>;
  const auto less = [](const Item& x, const Item& e) { return x.key < e.key; };
  for (const size_t n : {size_t{1}, kInsertionRun + 1, kStopStride * 4 + 3, size_t{5000}}) {
    const std::vector<Item> input = Input<int32_t>(n, [&] { return FewInts(random, n); });
    // How often an unstopped sort asks.
    int asked = 0;
    std::vector<Item> whole = input;
    EXPECT_TRUE(trov3vm::StableSort(std::span<Item>(whole), less, [&asked] {
      ++asked;
      return false;
    }));
    EXPECT_EQ(Tags(whole), Tags(InsertionModel(input, less)));
    for (int at = 1; at <= asked; at += std::max(1, asked / 40)) {
      std::vector<Item> items = input;
      int calls = 0;
      const bool finished =
          trov3vm::StableSort(std::span<Item>(items), less, [&] { return ++calls >= at; });
      EXPECT_FALSE(finished) << n << " elements, stopped at ask " << at;
      EXPECT_EQ(calls, at) << "asked again after it said stop";
      std::vector<uint32_t> tags = Tags(items);
      std::sort(tags.begin(), tags.end());
      std::vector<uint32_t> all(n);
      for (uint32_t i = 0; i < n; ++i) all[i] = i;
      ASSERT_EQ(tags, all) << n << " elements, stopped at ask " << at;
    }
  }
}

// The cost that lets an end come in time: about n log n comparisons, where the
// insertion sort made n * n / 4 on random input.
TEST(StableSortTest, ComparesAboutNLogNTimes) {
  std::mt19937 random(6);
  for (const size_t n : {size_t{4096}, size_t{100000}}) {
    std::vector<int32_t> values(n);
    for (int32_t& v : values) v = static_cast<int32_t>(random());
    size_t comparisons = 0;
    trov3vm::StableSort(std::span<int32_t>(values), [&comparisons](int32_t x, int32_t e) {
      ++comparisons;
      return x < e;
    });
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    const double bound = 1.2 * static_cast<double>(n) * std::log2(static_cast<double>(n));
    EXPECT_LT(static_cast<double>(comparisons), bound) << n << " elements";
  }
}

// ---- The instructions on the real VM ----

// Reads back the arrays: their words, the element page numbers of a string or struct
// array.
class ArraySortProgramTest : public InstructionTest {
 protected:
  // Null, failing the test, when the page is missing.
  const trov3vm::VMPage* Page(int32_t number) {
    const trov3vm::VMPage* page = vm().Memory().GetPage(number);
    EXPECT_NE(page, nullptr) << "page " << number;
    return page;
  }
  // The array in global `name`, through the int global "at_<name>" that the program
  // stored its page number in (KeepPage).
  std::vector<int32_t> Elements(std::string_view name) {
    const trov3vm::VMPage* array = Page(GlobalInt("at_" + std::string(name)).value_or(-1));
    std::vector<int32_t> words(array != nullptr ? array->SlotCount() : 0);
    for (uint32_t i = 0; i < words.size(); ++i) array->GetSlot(i, words[i]);
    return words;
  }
  std::string Text(int32_t number) {
    const trov3vm::VMPage* page = Page(number);
    if (page == nullptr || page->data.data == nullptr) return {};
    const std::string bytes(reinterpret_cast<const char*>(page->data.data), page->data.size);
    return bytes.substr(0, bytes.find('\0'));
  }
  int32_t Member(int32_t element, uint32_t member) {
    int32_t word = -1;
    if (const trov3vm::VMPage* page = Page(element)) page->GetSlot(member, word);
    return word;
  }
};

// The program's struct: members by slot.
constexpr uint32_t kK = 0;
constexpr uint32_t kG = 1;
constexpr uint32_t kS = 2;
constexpr uint32_t kTag = 3;

const char kDeclarations[] = R"(
.struct Q
.member int k
.member float g
.member string s
.member int tag
.global array@int ints
.global array@int tens
.global array@int le
.global array@float floats
.global array@string texts
.global array@string sge
.global array@Q byK
.global array@Q byG
.global array@Q byS
.global array@Q kLe
.func unused void
  RETURN
.func tens int
.arg int x
.arg int y
  SH_LOCALREF x
  PUSH 10
  DIV
  SH_LOCALREF y
  PUSH 10
  DIV
  LT
  RETURN
.func le int
.arg int x
.arg int y
  SH_LOCALREF x
  SH_LOCALREF y
  LTE
  RETURN
.func sge int
.arg string x
.arg string y
  PUSH_LOCALPAGE
  PUSH local:x
  S_REF
  PUSH_LOCALPAGE
  PUSH local:y
  S_REF
  S_GTE
  RETURN
.func qle int
.arg Q x
.arg Q y
  PUSH_LOCALPAGE
  PUSH local:x
  REF
  PUSH member:Q.k
  REF
  PUSH_LOCALPAGE
  PUSH local:y
  REF
  PUSH member:Q.k
  REF
  LTE
  RETURN
)";

std::string Var(std::string_view name) {
  return "  PUSH_GLOBALPAGE\n  PUSH global:" + std::string(name) + "\n";
}

// at_<name> = the page number of array `name`.
std::string KeepPage(std::string_view name) {
  return "  PUSH_GLOBALPAGE\n  PUSH global:at_" + std::string(name) + "\n" + Var(name) +
         "  REF\n  ASSIGN\n  POP\n";
}

std::string Push(std::string_view name, std::string_view push, std::string_view value) {
  return Var(name) + "  " + std::string(push) + " " + std::string(value) + "\n  A_PUSHBACK\n";
}

std::string Hex(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

// A text as an assembler literal, every byte escaped.
std::string Literal(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    literal += escaped;
  }
  return literal + "\"";
}

std::string SetMember(std::string_view array, size_t i, std::string_view member,
                      std::string_view push, std::string_view value) {
  return Var(array) + "  REF\n  PUSH " + std::to_string(i) + "\n  REF\n  PUSH member:Q." +
         std::string(member) + "\n  " + std::string(push) + " " + std::string(value) +
         "\n  ASSIGN\n  POP\n";
}

std::string SetText(std::string_view array, size_t i, std::string_view text) {
  return Var(array) + "  REF\n  PUSH " + std::to_string(i) +
         "\n  REF\n  PUSH member:Q.s\n  REF\n  S_PUSH " + Literal(text) + "\n  S_ASSIGN\n  S_POP\n";
}

struct Row {
  int32_t k;
  float g;
  std::string s;
  int32_t tag;
};

TEST_F(ArraySortProgramTest, SortsGiveTheInsertionOrder) {
  std::mt19937 random(7);
  for (const size_t n : {size_t{2}, kInsertionRun, kInsertionRun + 1, 2 * kInsertionRun + 1,
                         size_t{70}, kStopStride + 1}) {
    SCOPED_TRACE(std::to_string(n) + " elements");
    std::vector<int32_t> ints(n);
    std::vector<int32_t> coarse(n);
    std::vector<uint32_t> floats(n);
    std::vector<std::string> texts(n);
    std::vector<Row> rows(n);
    std::string body;
    for (size_t i = 0; i < n; ++i) {
      ints[i] = FewInts(random, n);
      coarse[i] = static_cast<int32_t>(random() % 60) - 10;
      floats[i] = std::bit_cast<uint32_t>(SpecialFloat(random, n, 8));
      texts[i] = FewTexts(random, n);
      rows[i] = {FewInts(random, n), SpecialFloat(random, n, 8), FewTexts(random, n),
                 static_cast<int32_t>(i)};
      body += Push("ints", "PUSH", std::to_string(ints[i])) +
              Push("tens", "PUSH", std::to_string(coarse[i])) +
              Push("le", "PUSH", std::to_string(coarse[i])) +
              Push("floats", "F_PUSH", Hex(floats[i])) +
              Push("texts", "S_PUSH", Literal(texts[i])) + Push("sge", "S_PUSH", Literal(texts[i]));
    }
    for (const char* array : {"byK", "byG", "byS", "kLe"}) {
      body += Var(array) + "  PUSH " + std::to_string(n) + "\n  PUSH 1\n  A_ALLOC\n";
      for (size_t i = 0; i < n; ++i) {
        body += SetMember(array, i, "k", "PUSH", std::to_string(rows[i].k)) +
                SetMember(array, i, "g", "F_PUSH", Hex(std::bit_cast<uint32_t>(rows[i].g))) +
                SetMember(array, i, "tag", "PUSH", std::to_string(i)) +
                SetText(array, i, rows[i].s);
      }
    }
    body += Var("ints") + "  PUSH 0\n  A_SORT\n" + Var("tens") + "  PUSH fn:tens\n  A_SORT\n" +
            Var("le") + "  PUSH fn:le\n  A_SORT\n" + Var("floats") + "  PUSH 0\n  A_SORT\n" +
            Var("texts") + "  PUSH 0\n  A_SORT\n" + Var("sge") + "  PUSH fn:sge\n  A_SORT\n" +
            Var("byK") + "  PUSH member:Q.k\n  A_SORT_MEM\n" + Var("byG") +
            "  PUSH member:Q.g\n  A_SORT_MEM\n" + Var("byS") + "  PUSH member:Q.s\n  A_SORT_MEM\n" +
            Var("kLe") + "  PUSH fn:qle\n  A_SORT\n";
    std::string declarations;
    for (const char* array :
         {"ints", "tens", "le", "floats", "texts", "sge", "byK", "byG", "byS", "kLe"}) {
      declarations += ".global int at_" + std::string(array) + "\n";
      body += KeepPage(array);
    }
    declarations += kDeclarations;
    RunToExit(MainProgram(declarations, body, 0));
    if (HasFatalFailure()) return;

    EXPECT_EQ(Elements("ints"), InsertionModel(ints, [](int32_t x, int32_t e) { return x < e; }));
    EXPECT_EQ(Elements("tens"),
              InsertionModel(coarse, [](int32_t x, int32_t e) { return x / 10 < e / 10; }));
    EXPECT_EQ(Elements("le"), InsertionModel(coarse, [](int32_t x, int32_t e) { return x <= e; }));
    const std::vector<int32_t> sortedFloats = Elements("floats");
    EXPECT_EQ(std::vector<uint32_t>(sortedFloats.begin(), sortedFloats.end()),
              InsertionModel(floats, [](uint32_t x, uint32_t e) {
                return std::bit_cast<float>(x) < std::bit_cast<float>(e);
              }));
    // Equal texts cannot be told apart by a script: the texts are the order.
    for (const auto& [array, moves] :
         std::vector<std::pair<const char*, bool (*)(const std::string&, const std::string&)>>{
             {"texts", [](const std::string&x, const std::string&e) { return x < e; }},
             {"sge", [](const std::string&x, const std::string&e) { return x >= e; }}}) {
      std::vector<std::string> sorted;
      for (const int32_t page : Elements(array)) sorted.push_back(Text(page));
      EXPECT_EQ(sorted, InsertionModel(texts, moves)) << array;
    }
    // Structs by their tags.
    const auto tagsOf = [&](std::string_view array) {
      std::vector<int32_t> tags;
      for (const int32_t element : Elements(array)) tags.push_back(Member(element, kTag));
      return tags;
    };
    const auto modelTags = [&](auto moves) {
      std::vector<int32_t> tags;
      for (const Row& row : InsertionModel(rows, moves)) tags.push_back(row.tag);
      return tags;
    };
    EXPECT_EQ(tagsOf("byK"), modelTags([](const Row& x, const Row& e) { return x.k < e.k; }));
    EXPECT_EQ(tagsOf("byG"), modelTags([](const Row& x, const Row& e) { return x.g < e.g; }));
    EXPECT_EQ(tagsOf("byS"), modelTags([](const Row& x, const Row& e) { return x.s < e.s; }));
    EXPECT_EQ(tagsOf("kLe"), modelTags([](const Row& x, const Row& e) { return x.k <= e.k; }));
    // The members travel with their element.
    for (const int32_t element : Elements("byS")) {
      const Row& row = rows[static_cast<size_t>(Member(element, kTag))];
      EXPECT_EQ(Member(element, kK), row.k);
      EXPECT_EQ(Member(element, kG), std::bit_cast<int32_t>(row.g));
      EXPECT_EQ(Text(Member(element, kS)), row.s);
    }
  }
}

// A comparison function may change the very array it sorts. Whatever it does, the
// sort ends with every element the array then holds in it once, and nothing is
// reported: grown, the first elements take the order; shorter or freed, the array
// keeps what the script left; rewritten, the sort orders what the places hold.
TEST_F(ArraySortProgramTest, AComparisonFunctionMayChangeTheArray) {
  const int32_t n = static_cast<int32_t>(kInsertionRun) * 2 + 3;
  std::vector<int32_t> values(static_cast<size_t>(n));
  std::mt19937 random(8);
  for (int32_t& v : values) v = static_cast<int32_t>(random() % 20);
  std::string fill;
  for (const int32_t v : values) fill += Push("a", "PUSH", std::to_string(v));
  const std::vector<int32_t> rest(values.begin() + 1, values.end());
  const auto sorted = [](std::vector<int32_t> words) {
    std::sort(words.begin(), words.end());
    return words;
  };

  struct EffectCase {
    const char* name;
    std::string effect;  // run at each call, before the answer x < y
  };
  const EffectCase cases[] = {
      {"grows", Var("a") + "  PUSH 1000\n  A_PUSHBACK\n"},
      {"frees", Var("a") + "  A_FREE\n"},
      {"erases its first element once", Var("a") + "  PUSH 1\n  A_NUMOF\n  PUSH " +
                                            std::to_string(n) + "\n  EQ\n  IFZ keep\n" + Var("a") +
                                            "  PUSH 0\n  A_ERASE\n  POP\nkeep:\n"},
      {"rewrites its first element", Var("a") + "  REF\n  PUSH 0\n  PUSH 77\n  ASSIGN\n  POP\n"},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string declarations =
        ".global array@int a\n.global int at_a\n"
        ".func unused void\n  RETURN\n"
        ".func cmp int\n.arg int x\n.arg int y\n" +
        c.effect + "  SH_LOCALREF x\n  SH_LOCALREF y\n  LT\n  RETURN\n";
    RunToExit(MainProgram(declarations,
                          fill + Var("a") + "  PUSH fn:cmp\n  A_SORT\n" + KeepPage("a"), 0));
    if (HasFatalFailure()) return;
    const std::vector<int32_t> after = Elements("a");
    if (c.name == std::string("grows")) {
      ASSERT_GT(after.size(), values.size());
      EXPECT_EQ(std::vector<int32_t>(after.begin(), after.begin() + n), sorted(values));
      EXPECT_EQ(std::count(after.begin() + n, after.end(), 1000),
                static_cast<std::ptrdiff_t>(after.size() - values.size()));
    } else if (c.name == std::string("frees")) {
      EXPECT_EQ(after, std::vector<int32_t>{});
    } else if (c.name == std::string("erases its first element once")) {
      EXPECT_EQ(after, rest);
    } else {
      std::vector<int32_t> held = rest;
      held.push_back(77);
      EXPECT_EQ(sorted(after), sorted(held));
    }
  }
}

}  // namespace
}  // namespace array_sort_test
}  // namespace vmtest
