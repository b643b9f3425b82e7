/*
 * Checks array pages directly through the memory object, without running a program: how they are
 * allocated, resized, copied, filled, cloned and freed. The tests make pages, call one operation
 * and then look at its return value, the count it hands back and the pages themselves. Pages are
 * known by number, and the slot of a string, struct or delegate element holds the number of the
 * element's own page. Many checks therefore save a number first and ask later whether it still
 * names a page, or whether two slots name the same one. The host of the fixture records
 * constructor and destructor calls and can be told to stop long work after a set number of asks.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/page_fixture.h"

namespace array_page_test {
namespace {

using namespace trov3vm;
using pagetest::PageTest;
using pagetest::Var;

// The function numbers given to the test struct. The host records them as the first part of a
// call, which is how Destructions tells the two kinds apart.
constexpr int32_t kConstructor = 7;
constexpr int32_t kDestructor = 8;

// Adds one struct type to the page fixture, along with helpers that build arrays and read them
// back. The helpers that read use the page without a null test, so they must be given the number
// of a live array page.
class ArrayPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Slot 0 of the struct is an int and slot 1 a string, so the tests can see both a plain value
    // and an owned page being copied.
    struct_ = AddStruct({Var(VT_INT), Var(VT_STRING)}, kConstructor, kDestructor);
    // Has to follow AddStruct; a test that adds another struct calls it again.
    Layout();
  }

  // An allocated one-dimensional array.
  int32_t Array(int32_t type, int32_t count, int32_t structType = -1) {
    const int32_t n = memory_.NewArrayPage(type, structType);
    const int32_t sizes[] = {count};
    // This has to be EXPECT and not ASSERT: a failing ASSERT returns without a value, which does
    // not compile in a function that returns the page number.
    EXPECT_TRUE(memory_.AllocArrayPage(n, sizes, 1, false));
    return n;
  }
  int32_t Ints(const std::vector<int32_t>& values) {
    const int32_t n = Array(VT_ARRAY_INT, static_cast<int32_t>(values.size()));
    // The array is allocated with its full size first, so the slots exist before they are set.
    for (size_t i = 0; i < values.size(); ++i) memory_.SetSlotValue(n, i, values[i]);
    return n;
  }
  std::vector<int32_t> Values(int32_t array) {
    std::vector<int32_t> values;
    const VMPage* page = memory_.GetPage(array);
    // These are the raw slot values. For an array of strings or structs they would be page
    // numbers; use Texts for strings.
    for (int32_t i = 0; i < page->GetElementCount(); ++i) values.push_back(Slot(array, i));
    return values;
  }
  int32_t Strings(const std::vector<std::string>& texts) {
    const int32_t n = Array(VT_ARRAY_STRING, static_cast<int32_t>(texts.size()));
    // Allocation has already made a string page for each element, so the text is put into that
    // page. The slot itself keeps its number.
    for (size_t i = 0; i < texts.size(); ++i) memory_.GetPage(Slot(n, i))->AssignText(texts[i]);
    return n;
  }
  std::vector<std::string> Texts(int32_t array) {
    std::vector<std::string> texts;
    const VMPage* page = memory_.GetPage(array);
    for (int32_t i = 0; i < page->GetElementCount(); ++i) {
      texts.push_back(memory_.GetPage(Slot(array, i))->GetString());
    }
    return texts;
  }
  int32_t Destructions() {
    int32_t n = 0;
    // Adds 1 for each recorded destructor call. The list grows over the whole test, so a test that
    // wants the calls of one step clears host_.calls first.
    for (const auto& call : host_.calls) n += call.first == kDestructor;
    return n;
  }

  // The type number from AddStruct, set anew in SetUp for each test.
  int32_t struct_ = -1;
};

TEST_F(ArrayPageTest, TwoByThreeArray) {
  const int32_t outer = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  // With {3, 2} the outer page gets 2 slots, each holding a sub-array of 3 ints.
  const int32_t sizes[] = {3, 2};  // the last dimension first
  ASSERT_TRUE(memory_.AllocArrayPage(outer, sizes, 2, true));
  const VMPage* page = memory_.GetPage(outer);
  EXPECT_EQ(page->GetElementCount(), 2);
  // The depth is the number of levels below a page: 1 for the outer page, 0 for the rows that hold
  // the values. The rank 2 is the number of dimensions of the whole array.
  EXPECT_EQ(page->depth, 1);
  EXPECT_EQ(page->rank, 2);
  // A slot of the outer page holds an array, so the element type is still the array type; only the
  // innermost pages report VT_INT.
  EXPECT_EQ(page->GetElementType(), VT_ARRAY_INT);
  for (uint32_t i = 0; i < 2; ++i) {
    const VMPage* inner = memory_.GetPage(Slot(outer, i));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetElementCount(), 3);
    EXPECT_EQ(inner->depth, 0);
    EXPECT_EQ(inner->GetElementType(), VT_INT);
    EXPECT_EQ(Values(Slot(outer, i)), (std::vector<int32_t>{0, 0, 0}));
  }

  std::vector<int32_t> dimensions;
  ASSERT_TRUE(page->GetDimensionSizes(dimensions));
  // The sizes come back in the order AllocArrayPage takes them, so they could be passed on to make
  // an array of the same shape.
  EXPECT_EQ(dimensions, (std::vector<int32_t>{3, 2}));

  int32_t count = -1;
  // GetNumof counts the other way round from the sizes: dimension 1 is the outermost with 2, and
  // dimension 2 the rows with 3. Dimensions 0 and 3 lie outside the rank and are refused.
  EXPECT_TRUE(page->GetNumof(1, count));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(page->GetNumof(2, count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(page->GetNumof(3, count));
  EXPECT_FALSE(page->GetNumof(0, count));

  // Freeing releases the sub-arrays.
  const int32_t first = Slot(outer, 0);
  ASSERT_TRUE(memory_.FreeArrayPage(outer));
  EXPECT_EQ(memory_.GetPage(first), nullptr);
  // An array that was freed still answers for dimension 1, with a count of 0 and not with a
  // failure.
  EXPECT_TRUE(page->GetNumof(1, count));
  EXPECT_EQ(count, 0);
}

TEST_F(ArrayPageTest, AllocationEdges) {
  const int32_t n = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  // A size of 0 is accepted but leaves the page unallocated, which is why the same page can still
  // be allocated further down.
  const int32_t zero[] = {0};
  EXPECT_TRUE(memory_.AllocArrayPage(n, zero, 1, true));
  VMPage* page = memory_.GetPage(n);
  EXPECT_FALSE(page->allocated);
  int32_t count = -1;
  EXPECT_TRUE(page->GetNumof(1, count));
  EXPECT_EQ(count, 0);

  const int32_t one[] = {1};
  // Refused without touching the page: the next line allocates it with success.
  EXPECT_FALSE(memory_.AllocArrayPage(n, one, 2, true));  // more dimensions than sizes
  EXPECT_TRUE(memory_.AllocArrayPage(n, one, 1, true));
  // An allocated array has to be freed before it is allocated again; otherwise its old elements
  // would be lost without a release.
  EXPECT_FALSE(memory_.AllocArrayPage(n, one, 1, true));  // already allocated
  EXPECT_FALSE(page->AllocSingle());

  // Three ways for a number to be wrong: negative, beyond the pages in use, and a live page that
  // is not an array. The operations say so with false, or with -1 for a clone.
  for (int32_t bad : {-1, 9999, memory_.NewEmptyStringPage()}) {
    EXPECT_FALSE(memory_.AllocArrayPage(bad, one, 1, true)) << bad;
    EXPECT_FALSE(memory_.FreeArrayPage(bad)) << bad;
    EXPECT_FALSE(memory_.ReallocArrayPage(bad, 2)) << bad;
    EXPECT_EQ(memory_.CloneArrayPage(bad), -1) << bad;
  }
  // The memory object tells its caller about these failures by the return value alone and leaves
  // no message behind.
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ArrayPageTest, ElementsAreMadeByType) {
  const int32_t strings = Array(VT_ARRAY_STRING, 2);
  // Each string element gets a page of its own; a shared page would make a change to one element
  // show in the other.
  EXPECT_NE(Slot(strings, 0), Slot(strings, 1));
  EXPECT_EQ(memory_.GetPage(Slot(strings, 0))->kind, kStringPage);

  // Drops the calls recorded so far, so that the size below counts the two new elements alone.
  host_.calls.clear();
  const int32_t structs = memory_.NewArrayPage(VT_ARRAY_STRUCT, struct_);
  const int32_t two[] = {2};
  ASSERT_TRUE(memory_.AllocArrayPage(structs, two, 1, true));
  EXPECT_EQ(host_.calls.size(), 2u);  // one constructor each
  EXPECT_EQ(memory_.GetPage(Slot(structs, 1))->kind, kStructPage);

  // A delegate element of 0 would name the global page.
  const int32_t delegates = Array(VT_ARRAY_DELEGATE, 2);
  EXPECT_EQ(memory_.GetPage(Slot(delegates, 0))->kind, kDelegatePage);
  EXPECT_NE(Slot(delegates, 0), Slot(delegates, 1));

  const int32_t single = memory_.NewArrayPage(VT_ARRAY_STRING, -1);
  // AllocSingle turns an unallocated array into one with a single element, made by type like the
  // others: here an empty string.
  ASSERT_TRUE(memory_.GetPage(single)->AllocSingle());
  EXPECT_EQ(Texts(single), (std::vector<std::string>{""}));
}

TEST_F(ArrayPageTest, FreeReleasesOwnedElementsOnly) {
  const int32_t strings = Strings({"a", "b"});
  // Keeps the number of an element's page, to ask after the free whether the page has gone with
  // its array.
  const int32_t text = Slot(strings, 1);
  ASSERT_TRUE(memory_.FreeArrayPage(strings));
  EXPECT_EQ(memory_.GetPage(text), nullptr);
  EXPECT_EQ(memory_.GetPage(strings)->data.size, 0u);
  EXPECT_TRUE(memory_.FreeArrayPage(strings));  // unallocated: nothing to do

  const int32_t delegates = Array(VT_ARRAY_DELEGATE, 1);
  const int32_t delegate = Slot(delegates, 0);
  ASSERT_TRUE(memory_.FreeArrayPage(delegates));
  // Unlike a string element, a delegate element's page outlives the array that pointed to it.
  EXPECT_NE(memory_.GetPage(delegate), nullptr);

  // A released element slot is skipped, not released again.
  const int32_t more = Strings({"a", "b"});
  // Releasing an element sets its slot to -1 and leaves the count as it is. The indexes 2 and -1
  // are just outside the two elements and are refused. The free that follows has to cope with the
  // -1 in slot 0 and still release the other string.
  ASSERT_TRUE(memory_.GetPage(more)->ReleaseElement(0));
  EXPECT_EQ(Slot(more, 0), -1);
  EXPECT_FALSE(memory_.GetPage(more)->ReleaseElement(2));
  EXPECT_FALSE(memory_.GetPage(more)->ReleaseElement(-1));
  EXPECT_TRUE(memory_.FreeArrayPage(more));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ArrayPageTest, ReallocReleasesTheDroppedElements) {
  const int32_t array = Strings({"0", "1", "2", "3", "4"});
  // The numbers of two of the three elements that a shrink from 5 to 2 drops; their pages must be
  // gone after it.
  const int32_t third = Slot(array, 3);
  const int32_t fourth = Slot(array, 4);
  ASSERT_TRUE(memory_.ReallocArrayPage(array, 2));
  EXPECT_EQ(memory_.GetPage(third), nullptr);
  EXPECT_EQ(memory_.GetPage(fourth), nullptr);
  EXPECT_EQ(Texts(array), (std::vector<std::string>{"0", "1"}));

  // The array grows again by a newly made element, so the text is empty and the dropped "2" does
  // not return.
  ASSERT_TRUE(memory_.ReallocArrayPage(array, 3));
  EXPECT_EQ(Texts(array), (std::vector<std::string>{"0", "1", ""}));
  // Asking for the count the array already has is a success.
  EXPECT_TRUE(memory_.ReallocArrayPage(array, 3));
}

// A program's A_REALLOC with 0 leaves the array freed, but ReallocArrayPage itself takes no count
// below 1. The refusal must come before the first release, or the array would be left with slots
// whose pages are gone.
TEST_F(ArrayPageTest, ReallocBelowOneIsRefusedBeforeAnyRelease) {
  const int32_t array = Strings({"a", "b"});
  // The texts alone can't show that the pages are the old ones, so their numbers are kept and
  // looked up after the refusal.
  const std::vector<int32_t> before = {Slot(array, 0), Slot(array, 1)};
  for (int32_t count : {0, -5}) {
    EXPECT_FALSE(memory_.ReallocArrayPage(array, count)) << count;
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b"}));
    for (int32_t element : before) EXPECT_NE(memory_.GetPage(element), nullptr);
  }
  VMPage* page = memory_.GetPage(array);
  // The arguments are the old and the new count. The lower-level call refuses to shrink to 0 as
  // well.
  EXPECT_FALSE(page->ShrinkElements(2, 0));
  EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ArrayPageTest, ReallocByType) {
  host_.calls.clear();
  const int32_t structs = memory_.NewArrayPage(VT_ARRAY_STRUCT, struct_);
  // An unallocated array can be resized directly; all 3 elements are made new, with one
  // constructor call each.
  ASSERT_TRUE(memory_.ReallocArrayPage(structs, 3));  // from unallocated
  EXPECT_EQ(memory_.GetPage(structs)->GetElementCount(), 3);
  EXPECT_EQ(host_.calls.size(), 3u);
  ASSERT_TRUE(memory_.ReallocArrayPage(structs, 1));
  // Going from 3 to 1 drops two structs, and the destructor runs for both.
  EXPECT_EQ(Destructions(), 2);

  const int32_t ints = Ints({5});
  ASSERT_TRUE(memory_.ReallocArrayPage(ints, 3));
  EXPECT_EQ(Values(ints), (std::vector<int32_t>{5, 0, 0}));

  // Delegate arrays grow only on the library side.
  const int32_t delegates = Array(VT_ARRAY_DELEGATE, 1);
  EXPECT_FALSE(memory_.ReallocArrayPage(delegates, 2));
  VMPage* page = memory_.GetPage(delegates);
  // GrowElements takes the old and the new count. After growing from 1 to 2 the array holds 2, so
  // the later call that still names 1 as the old count is refused.
  ASSERT_TRUE(page->GrowElements(1, 2));
  EXPECT_EQ(memory_.GetPage(Slot(delegates, 1))->kind, kDelegatePage);
  EXPECT_FALSE(page->GrowElements(1, 3));  // a stale old count

  // The slots of an upper dimension are sub-arrays, never elements.
  const int32_t outer = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  const int32_t sizes[] = {2, 2};
  ASSERT_TRUE(memory_.AllocArrayPage(outer, sizes, 2, true));
  // Growing an outer page would need new sub-arrays, whose size this call has no way to say, so it
  // is refused and the count stays 2.
  EXPECT_FALSE(memory_.ReallocArrayPage(outer, 3));
  EXPECT_EQ(memory_.GetPage(outer)->GetElementCount(), 2);
}

TEST_F(ArrayPageTest, CopyRange) {
  struct Case {
    const char* name;
    // The destination index, the source index and the number of elements asked for.
    int32_t di, si, count;
    std::vector<int32_t> expected;
    // What `count` must hold after the call, which is the number of elements really copied.
    int32_t copied;
  };
  const std::vector<int32_t> source = {1, 2, 3, 4, 5};
  // A clipped start moves both sides by the same amount. For source index -2 and count 5, the
  // first two positions fall away, source 0 goes to destination 2, and 3 elements are copied. For
  // destination -1 and count 3, source 1 goes to destination 0 and 2 are copied. In the last case
  // INT32_MIN + INT32_MAX is -1, so the range ends before index 0.
  const Case cases[] = {
      {"plain", 1, 0, 2, {0, 1, 2, 0, 0, 0}, 2},
      {"negative source index", 0, -2, 5, {0, 0, 1, 2, 3, 0}, 3},
      {"negative destination index", -1, 0, 3, {2, 3, 0, 0, 0, 0}, 2},
      {"clipped to the destination", 4, 0, 100, {0, 0, 0, 0, 1, 2}, 2},
      {"clipped to the source", 0, 3, 100, {4, 5, 0, 0, 0, 0}, 2},
      {"source index past the end", 0, 7, 2, {0, 0, 0, 0, 0, 0}, 0},
      {"nothing", 0, 0, 0, {0, 0, 0, 0, 0, 0}, 0},
      {"negative count", 0, 0, -3, {0, 0, 0, 0, 0, 0}, 0},
      {"huge negative indexes", INT32_MIN, INT32_MIN, INT32_MAX, {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // Fresh arrays for each case, since a copy changes the destination.
    const int32_t from = Ints(source);
    const int32_t to = Ints({0, 0, 0, 0, 0, 0});
    int32_t count = c.count;
    // A range that is clipped to nothing still counts as success; only `count` tells that nothing
    // was copied.
    EXPECT_TRUE(memory_.CopyArrayRange(to, c.di, from, c.si, count)) << c.name;
    EXPECT_EQ(count, c.copied) << c.name;
    EXPECT_EQ(Values(to), c.expected) << c.name;
  }
}

TEST_F(ArrayPageTest, CopyRangeWithinOneArrayActsLikeMemmove) {
  struct Case {
    int32_t di, si, count;
    std::vector<int32_t> expected;
  };
  // In the first case a copy from low to high would read slots it has just written and end as 10,
  // 10, 10, 10, 14. The second case overlaps the other way. The third asks for 5 from index 2 and
  // is clipped to the 3 slots left, giving 10, 11, 10, 11, 12.
  const Case cases[] = {
      {1, 0, 3, {10, 10, 11, 12, 14}},  // backwards: the old 0, 1, 2 land at 1, 2, 3
      {0, 1, 3, {11, 12, 13, 13, 14}},
      {2, 0, 5, {10, 11, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    const int32_t array = Ints({10, 11, 12, 13, 14});
    int32_t count = c.count;
    ASSERT_TRUE(memory_.CopyArrayRange(array, c.di, array, c.si, count));
    EXPECT_EQ(Values(array), c.expected) << c.di << " " << c.si;
  }

  // The same overlap with owned pages: here the texts must move, while each slot keeps its own
  // string page.
  const int32_t strings = Strings({"a", "b", "c"});
  int32_t count = 2;
  ASSERT_TRUE(memory_.CopyArrayRange(strings, 1, strings, 0, count));
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_NE(Slot(strings, 0), Slot(strings, 1));  // copied by text, never shared
}

TEST_F(ArrayPageTest, CopyRangeRefusals) {
  const int32_t ints = Ints({1, 2});
  const int32_t strings = Strings({"a", "b"});
  int32_t count = 2;
  // Ints into string slots would replace owned pages by numbers.
  EXPECT_FALSE(memory_.CopyArrayRange(strings, 0, ints, 0, count));
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"a", "b"}));
  count = 1;
  // The page -1 does not exist, so the call fails and sets `count` to 0; a caller that reads it
  // learns that nothing was copied.
  EXPECT_FALSE(memory_.CopyArrayRange(ints, 0, -1, 0, count));
  EXPECT_EQ(count, 0);

  const int32_t outer = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  const int32_t other = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  // Two sub-arrays with one int each, so the slots to copy are numbers of sub-array pages.
  const int32_t sizes[] = {1, 2};
  ASSERT_TRUE(memory_.AllocArrayPage(outer, sizes, 2, true));
  ASSERT_TRUE(memory_.AllocArrayPage(other, sizes, 2, true));
  count = 2;
  EXPECT_FALSE(memory_.CopyArrayRange(outer, 0, other, 0, count));
  // Had the slots been copied as plain numbers, both outer arrays would own the same sub-array and
  // freeing one would take it from the other.
  EXPECT_NE(Slot(outer, 0), Slot(other, 0));
}

TEST_F(ArrayPageTest, CopyRangeOfStructsAssigns) {
  const int32_t a = Array(VT_ARRAY_STRUCT, 2, struct_);
  const int32_t b = Array(VT_ARRAY_STRUCT, 2, struct_);
  // Slot(b, 1) is the page of the second struct and 0 its int member; the next line reaches its
  // string page through member 1.
  memory_.SetSlotValue(Slot(b, 1), 0, 42);
  memory_.GetPage(Slot(Slot(b, 1), 1))->AssignText("s");
  int32_t count = 2;
  ASSERT_TRUE(memory_.CopyArrayRange(a, 0, b, 0, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Slot(Slot(a, 1), 0), 42);
  EXPECT_EQ(memory_.GetPage(Slot(Slot(a, 1), 1))->GetString(), "s");
  // The values were assigned into the struct that a already had, so the two arrays still own
  // different pages.
  EXPECT_NE(Slot(a, 1), Slot(b, 1));
}

TEST_F(ArrayPageTest, Fill) {
  struct Case {
    // The index may lie before the array. From -2 with a count of 3 the positions are -2, -1 and
    // 0, so only slot 0 is set and the count comes back as 1.
    int32_t index, count;
    std::vector<int32_t> expected;
    int32_t filled;
  };
  const Case cases[] = {
      {1, 2, {0, 9, 9, 0}, 2},
      {-2, 3, {9, 0, 0, 0}, 1},
      {2, 100, {0, 0, 9, 9}, 2},
      {4, 1, {0, 0, 0, 0}, 0},
      {INT32_MIN, INT32_MAX, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const int32_t array = Ints({0, 0, 0, 0});
    // A copy, as FillArray writes the number of elements it filled back into it.
    int32_t count = c.count;
    EXPECT_TRUE(memory_.FillArray(array, c.index, count, 9)) << c.index;
    EXPECT_EQ(count, c.filled) << c.index;
    EXPECT_EQ(Values(array), c.expected) << c.index;
  }

  const int32_t strings = Strings({"a", "b", "c"});
  const int32_t text = memory_.NewStringPage("z");
  int32_t count = 3;
  // The number passed for a string array names a page whose text is copied into each element. The
  // value page itself does not become an element, as the check of slot 0 below shows.
  ASSERT_TRUE(memory_.FillArray(strings, 0, count, text));
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"z", "z", "z"}));
  EXPECT_NE(Slot(strings, 0), text);
  count = 1;
  // A value that is no string page is refused, and the elements keep their old texts.
  EXPECT_FALSE(memory_.FillArray(strings, 0, count, 9999));  // names no string
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"z", "z", "z"}));
}

// Work element by element (a copy of a range, a fill, a clone, a struct's array member
// copied with it) asks the host now and then whether the process is ending, also
// between the first elements, and gives up once the host has stopped for it: what was
// done stays, every element either as it was or as it became, and nothing made for a
// clone is left behind. With a host that never stops, the same work is done whole.
TEST_F(ArrayPageTest, ElementWorkGivesUpOnceTheHostStopsForTheEnd) {
  // Large enough that a stop at the first or second ask falls well before the middle, which the
  // checks on `count` below rely on.
  constexpr int32_t kCount = 5000;
  constexpr int kNever = -1;
  // A struct whose one member is an array of strings, for copying an array as part of a struct.
  // The new type needs another Layout().
  const int32_t withStrings = AddStruct({Var(VT_ARRAY_STRING)});
  Layout();
  // Runs `work` with the host stopping after `goOn` asks.
  auto run = [&](int goOn, const std::function<void()>& work) {
    // Starts the count of asks at 0 for each piece of work, since the pages made before may have
    // asked too. goOnAsks goes back to kNever afterwards, so that setting up and checking are not
    // stopped.
    host_.endAsks = 0;
    host_.goOnAsks = goOn;
    work();
    host_.goOnAsks = kNever;
  };
  const int32_t text = memory_.NewStringPage("new");

  // With 0 the host stops at the first ask, with 1 at the second, and with kNever the work must
  // come out whole.
  for (const int goOn : {0, 1, kNever}) {
    SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
    const bool whole = goOn == kNever;
    for (const int32_t type : {VT_ARRAY_INT, VT_ARRAY_STRING, VT_ARRAY_STRUCT}) {
      SCOPED_TRACE("copy of array type " + std::to_string(type));
      const int32_t structType = type == VT_ARRAY_STRUCT ? struct_ : -1;
      const int32_t from = Array(type, kCount, structType);
      const int32_t to = Array(type, kCount, structType);
      for (int32_t i = 0; i < kCount; ++i) {
        if (type == VT_ARRAY_INT) memory_.SetSlotValue(from, i, i + 1);
        if (type == VT_ARRAY_STRING) memory_.GetPage(Slot(from, i))->AssignText("new");
        if (type == VT_ARRAY_STRUCT) memory_.SetSlotValue(Slot(from, i), 0, i + 1);
      }
      int32_t count = kCount;
      run(goOn, [&] { EXPECT_EQ(memory_.CopyArrayRange(to, 0, from, 0, count), whole); });
      // After a stop, `count` is the number of elements done. It must be below half of them, or
      // the work would have asked too seldom to end soon.
      EXPECT_TRUE(whole ? count == kCount : count < kCount / 2) << count;
      for (int32_t i = 0; i < kCount; ++i) {
        // The done elements are the first `count` ones. The loop checks every slot, so an element
        // that is half done or changed beyond `count` is caught. ASSERT ends it at the first wrong
        // one instead of reporting thousands.
        const bool done = i < count;
        if (type == VT_ARRAY_INT) {
          ASSERT_EQ(Slot(to, i), done ? i + 1 : 0) << i;
        }
        if (type == VT_ARRAY_STRING) {
          ASSERT_EQ(memory_.GetPage(Slot(to, i))->GetString(), done ? "new" : "") << i;
        }
        if (type == VT_ARRAY_STRUCT) {
          ASSERT_EQ(Slot(Slot(to, i), 0), done ? i + 1 : 0) << i;
        }
      }
    }
    const int32_t ints = Ints(std::vector<int32_t>(kCount, 0));
    int32_t count = kCount;
    run(goOn, [&] { EXPECT_EQ(memory_.FillArray(ints, 0, count, 9), whole); });
    EXPECT_TRUE(whole ? count == kCount : count < kCount / 2) << count;
    // The same rule for a fill: 9 up to `count`, the old 0 behind it.
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(Slot(ints, i), i < count ? 9 : 0) << i;
    const int32_t texts = Strings(std::vector<std::string>(kCount, "old"));
    count = kCount;
    run(goOn, [&] { EXPECT_EQ(memory_.FillArray(texts, 0, count, text), whole); });
    EXPECT_TRUE(whole ? count == kCount : count < kCount / 2) << count;
    for (int32_t i = 0; i < kCount; ++i)
      ASSERT_EQ(memory_.GetPage(Slot(texts, i))->GetString(), i < count ? "new" : "old") << i;
  }

  // A clone and a struct copy first make their element pages (one ask each), then copy:
  // stopped while making them, or at the copy's first ask.
  const int32_t texts = Strings(std::vector<std::string>(kCount, "old"));
  // Counts all the pages in the table that are in use, to find pages that a stopped clone left
  // behind.
  auto livePages = [&] {
    int32_t n = 0;
    for (int32_t page = 0; page < memory_.PageTableSize(); ++page)
      n += memory_.GetPage(page) != nullptr;
    return n;
  };
  // Making the elements takes kCount asks, one per page, so a host that goes on for exactly kCount
  // of them stops at the first ask of the copying that follows.
  for (const int goOn : {0, 1, kCount, kNever}) {
    SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
    const bool whole = goOn == kNever;
    // Taken anew in each pass, because the struct pages made further down stay alive and raise the
    // number for the next one.
    const int32_t before = livePages();
    int32_t clone = -1;
    run(goOn, [&] { clone = memory_.CloneArrayPage(texts); });
    if (whole) {
      ASSERT_GE(clone, 0);
      EXPECT_EQ(Texts(clone), Texts(texts));
      // The whole clone is released as well, so both outcomes must come back to the same number of
      // pages.
      EXPECT_TRUE(memory_.ReleasePage(clone));
    } else {
      EXPECT_EQ(clone, -1);
    }
    EXPECT_EQ(livePages(), before);

    const int32_t source = memory_.NewStructPage(withStrings, false);
    const int32_t target = memory_.NewStructPage(withStrings, false);
    const int32_t sizes[] = {kCount};
    ASSERT_TRUE(memory_.AllocArrayPage(Slot(source, 0), sizes, 1, false));
    int32_t count = kCount;
    // Fills the source outside `run`, so the host does not stop it and all the texts are "new"
    // before the copy starts.
    ASSERT_TRUE(memory_.FillArray(Slot(source, 0), 0, count, text));
    bool copied = false;
    run(goOn, [&] { copied = memory_.CopyStructInto(target, source); });
    EXPECT_EQ(copied, whole);
    const std::vector<std::string> member = Texts(Slot(target, 0));
    if (whole) {
      EXPECT_EQ(member, Texts(Slot(source, 0)));
    }
    // Made but not copied yet: as made, empty.
    if (!whole) {
      // At every one of these stops no text has been copied yet, so none of the target's elements
      // may say "new".
      EXPECT_EQ(std::count(member.begin(), member.end(), "new"), 0);
    }
  }
}

// An array of plain values made or grown (A_ALLOC, A_REALLOC; a gigabyte's memory is
// first touched as its elements are set) asks the host between blocks of elements,
// before the first one too, and gives up once the host has stopped for the end: the
// elements set so far stay, each 0, the array as after a smaller request. A host that
// never stops gets the whole array, and a second request after a stop is whole again.
TEST_F(ArrayPageTest, PlainArraysMadeOrGrownGiveUpOnceTheHostStopsForTheEnd) {
  constexpr int32_t kCount = 300000;  // several blocks
  // The length of the array before it grows; these elements must survive a stop with their values.
  constexpr int32_t kOld = 10;
  constexpr int kNever = -1;
  for (const int32_t type : {VT_ARRAY_INT, VT_ARRAY_FLOAT, VT_ARRAY_BOOL}) {
    for (const int goOn : {0, 1, 2, kNever}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", stops after asks: " + std::to_string(goOn));
      const bool whole = goOn == kNever;
      // `least` is the number of elements the array had before the work and `made` tells whether
      // it must be complete. A stop at the first ask adds nothing, so the count is `least`; a
      // later stop gives a count between `least` and kCount.
      auto check = [&](int32_t page, int32_t least, bool made) {
        const VMPage* array = memory_.GetPage(page);
        const int32_t count = array->GetElementCount();
        if (made) {
          EXPECT_EQ(count, kCount);
        } else if (goOn == 0) {
          EXPECT_EQ(count, least);
        } else {
          EXPECT_GT(count, least);
          EXPECT_LT(count, kCount);
        }
        // A new array that was stopped before its first element must stay unallocated and not
        // become an allocated array of size 0.
        EXPECT_EQ(array->allocated, count > 0);
        // Looks at the added elements only. A zero word is the expected start value for int, float
        // and bool alike.
        for (int32_t i = least; i < count; ++i) ASSERT_EQ(Slot(page, i), 0) << i;
      };
      const int32_t made = memory_.NewArrayPage(type, -1);
      const int32_t sizes[] = {kCount};
      host_.endAsks = 0;
      host_.goOnAsks = goOn;
      EXPECT_EQ(memory_.AllocArrayPage(made, sizes, 1, false), whole);
      host_.goOnAsks = kNever;
      check(made, 0, whole);

      const int32_t grown = Array(type, kOld);
      for (int32_t i = 0; i < kOld; ++i) memory_.SetSlotValue(grown, i, i + 1);
      host_.endAsks = 0;
      host_.goOnAsks = goOn;
      // The result is false after a stop even though some elements were added, so a caller has to
      // read the count to know the size.
      EXPECT_EQ(memory_.ReallocArrayPage(grown, kCount), whole);
      host_.goOnAsks = kNever;
      check(grown, kOld, whole);
      for (int32_t i = 0; i < kOld; ++i) ASSERT_EQ(Slot(grown, i), i + 1) << i;

      // Asked again with a host that goes on: whole, the values kept.
      EXPECT_TRUE(memory_.ReallocArrayPage(grown, kCount));
      check(grown, kOld, true);
      // An allocated array can't be allocated again, so a partly made one is freed first. After a
      // stop at the first ask there is nothing to free, and that is a success too.
      EXPECT_TRUE(memory_.FreeArrayPage(made));
      EXPECT_TRUE(memory_.AllocArrayPage(made, sizes, 1, false));
      EXPECT_EQ(memory_.GetPage(made)->GetElementCount(), kCount);
      // Both arrays are large and are made anew in each of the passes, so they are released before
      // the next.
      EXPECT_TRUE(memory_.ReleasePage(made));
      EXPECT_TRUE(memory_.ReleasePage(grown));
    }
  }
}

TEST_F(ArrayPageTest, PushBack) {
  const int32_t strings = memory_.NewArrayPage(VT_ARRAY_STRING, -1);
  const int32_t text = memory_.NewStringPage("hello");
  VMPage* page = memory_.GetPage(strings);
  // The first push onto an unallocated array also allocates it, with one dimension, and the
  // element is a new page with a copy of the text.
  ASSERT_TRUE(page->PushBackString(*memory_.GetPage(text)));
  EXPECT_TRUE(page->allocated);
  EXPECT_EQ(page->rank, 1);
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"hello"}));
  EXPECT_NE(Slot(strings, 0), text);
  // The element belongs to the array for good, so its page must not carry the mark of a temporary
  // one.
  EXPECT_FALSE(memory_.GetPage(Slot(strings, 0))->temporary);
  ASSERT_TRUE(page->PushBackString(*memory_.GetPage(text)));
  EXPECT_EQ(page->GetElementCount(), 2);

  host_.calls.clear();
  const int32_t structs = memory_.NewArrayPage(VT_ARRAY_STRUCT, struct_);
  // Made with false, without a constructor call, so the single call counted below comes from the
  // element that the push makes.
  const int32_t value = memory_.NewStructPage(struct_, false);
  memory_.SetSlotValue(value, 0, 5);
  VMPage* array = memory_.GetPage(structs);
  ASSERT_TRUE(array->PushBackStruct(value));
  EXPECT_EQ(host_.calls.size(), 1u);  // the new element's constructor
  EXPECT_EQ(Slot(Slot(structs, 0), 0), 5);
  EXPECT_NE(Slot(structs, 0), value);
  // A number without a struct page is refused, and the count shows that no empty element was left
  // at the end.
  EXPECT_FALSE(array->PushBackStruct(9999));
  EXPECT_EQ(array->GetElementCount(), 1);

  // The array type is checked as well: in an int array the number of a string page would be a
  // plain value that no one releases.
  EXPECT_FALSE(memory_.GetPage(Ints({1}))->PushBackString(*memory_.GetPage(text)));
}

TEST_F(ArrayPageTest, CloneCopiesEveryLevel) {
  const int32_t outer = memory_.NewArrayPage(VT_ARRAY_STRING, -1);
  const int32_t sizes[] = {2, 2};
  ASSERT_TRUE(memory_.AllocArrayPage(outer, sizes, 2, true));
  // Marks one element of the second row, so the clone can be checked for the right place as well
  // as the right text.
  memory_.GetPage(Slot(Slot(outer, 1), 0))->AssignText("x");

  const int32_t copy = memory_.CloneArrayPage(outer);
  ASSERT_GE(copy, 0);
  const VMPage* page = memory_.GetPage(copy);
  EXPECT_EQ(page->rank, 2);
  EXPECT_EQ(page->arrayType, VT_ARRAY_STRING);
  std::vector<int32_t> dimensions;
  ASSERT_TRUE(page->GetDimensionSizes(dimensions));
  EXPECT_EQ(dimensions, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(Texts(Slot(copy, 1)), (std::vector<std::string>{"x", ""}));
  // The innermost strings are copied too; if they were shared, releasing one array would destroy
  // the texts of the other.
  EXPECT_NE(Slot(Slot(copy, 1), 0), Slot(Slot(outer, 1), 0));

  const int32_t unallocated = memory_.NewArrayPage(VT_ARRAY_FLOAT, -1);
  // An unallocated array gives a valid clone, not -1: a page of the same type that is unallocated
  // too.
  const int32_t empty = memory_.CloneArrayPage(unallocated);
  ASSERT_GE(empty, 0);
  EXPECT_FALSE(memory_.GetPage(empty)->allocated);
  EXPECT_EQ(memory_.GetPage(empty)->arrayType, VT_ARRAY_FLOAT);

  const int32_t functypes = Array(VT_ARRAY_FUNCTYPE, 2);
  // Function type elements are plain numbers with no page behind them, so the clone has to carry
  // the values over unchanged.
  memory_.SetSlotValue(functypes, 1, 3);
  const int32_t functypeCopy = memory_.CloneArrayPage(functypes);
  ASSERT_GE(functypeCopy, 0);
  EXPECT_EQ(Values(functypeCopy), (std::vector<int32_t>{0, 3}));
}

TEST_F(ArrayPageTest, DelegateArraysCopyEntriesNotPages) {
  const int32_t source = Array(VT_ARRAY_DELEGATE, 1);
  const int32_t object = memory_.NewStructPage(struct_, false);
  VMPage* delegate = memory_.GetPage(Slot(source, 0));
  // The entry names an object, function number 3 and the serial of the object's page.
  ASSERT_TRUE(DelegatePage(*delegate).Set(object, 3, memory_.GetPage(object)->serial));

  const int32_t copy = memory_.CloneArrayPage(source);
  ASSERT_GE(copy, 0);
  EXPECT_NE(Slot(copy, 0), Slot(source, 0));
  DelegatePage copied(*memory_.GetPage(Slot(copy, 0)));
  EXPECT_TRUE(copied.Contains(object, 3));
  // Removing the entry from the copy must leave it in the source, which shows that the two
  // delegates hold separate lists and not one shared page.
  ASSERT_TRUE(copied.Erase(object, 3));
  EXPECT_TRUE(DelegatePage(*delegate).Contains(object, 3));
}

TEST_F(ArrayPageTest, CopyElementsNeedsTheSameShape) {
  const int32_t a = Ints({1, 2});
  const int32_t b = Ints({3, 4, 5});
  const int32_t c = Ints({6, 7});
  // 2 elements against 3: CopyArrayElements neither clips nor resizes, unlike CopyArrayRange, so
  // the counts must match.
  EXPECT_FALSE(memory_.GetPage(a)->CopyArrayElements(*memory_.GetPage(b)));
  ASSERT_TRUE(memory_.GetPage(a)->CopyArrayElements(*memory_.GetPage(c)));
  EXPECT_EQ(Values(a), (std::vector<int32_t>{6, 7}));
  const int32_t strings = Strings({"a", "b"});
  // The counts agree here and the types do not. Copying would put plain ints into slots that hold
  // string pages.
  EXPECT_FALSE(memory_.GetPage(strings)->CopyArrayElements(*memory_.GetPage(a)));
}

}  // namespace
}  // namespace array_page_test
