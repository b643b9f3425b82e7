#include <cstddef>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/page_fixture.h"

namespace delegate_page_test {
namespace {

using namespace trov3vm;
using pagetest::Var;

struct Target {
  int32_t objectPage;
  int32_t function;
  int32_t serial;
  bool operator==(const Target&) const = default;
};

void PrintTo(const Target& t, std::ostream* out) {
  *out << "{" << t.objectPage << ", " << t.function << ", " << t.serial << "}";
}

class DelegateTest : public pagetest::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    AddStruct({Var(VT_INT)});
    Layout();
    delegate_ = memory_.NewDelegatePageNumber();
    object_ = memory_.NewStructPage(0, false);
  }
  DelegatePage Entries(int32_t page) { return DelegatePage(*memory_.GetPage(page)); }
  std::vector<Target> List(int32_t page) {
    std::vector<Target> out;
    DelegatePage entries = Entries(page);
    for (uint32_t i = 0; i < entries.Count(); ++i) {
      DelegateEntry e;
      entries.GetEntry(i, e);
      out.push_back({e.objectPage, e.function, e.serial});
    }
    return out;
  }
  int32_t SerialOf(int32_t page) { return memory_.GetPage(page)->serial; }

  int32_t delegate_ = -1;
  int32_t object_ = -1;
};

TEST_F(DelegateTest, AddingTwiceKeepsOneEntryWithTheNewerSerial) {
  DelegatePage d = Entries(delegate_);
  ASSERT_TRUE(d.Add(5, 12, 100));
  ASSERT_TRUE(d.Add(6, 12, 101));
  ASSERT_TRUE(d.Add(5, 12, 102));
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{6, 12, 101}, {5, 12, 102}}));
  EXPECT_EQ(memory_.GetPage(delegate_)->data.size, 24u);
}

TEST_F(DelegateTest, SetEraseAndContains) {
  DelegatePage d = Entries(delegate_);
  ASSERT_TRUE(d.Add(1, 2, 3));
  ASSERT_TRUE(d.Add(4, 5, 6));
  ASSERT_TRUE(d.Add(7, 8, 9));
  EXPECT_TRUE(d.Contains(4, 5));
  EXPECT_FALSE(d.Contains(4, 8));  // both halves must match

  EXPECT_TRUE(d.Erase(9, 9));
  EXPECT_EQ(d.Count(), 3u);
  EXPECT_TRUE(d.Erase(4, 5));
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{1, 2, 3}, {7, 8, 9}}));

  const uint32_t capacity = memory_.GetPage(delegate_)->data.capacity;
  ASSERT_TRUE(d.Set(10, 11, 12));
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{10, 11, 12}}));
  EXPECT_EQ(memory_.GetPage(delegate_)->data.capacity, capacity);  // never shrinks
}

TEST_F(DelegateTest, CompactDropsStaleEntriesAlsoWhenTheNumberIsReused) {
  const int32_t other = memory_.NewStructPage(0, false);
  DelegatePage d = Entries(delegate_);
  ASSERT_TRUE(d.Add(object_, 12, SerialOf(object_)));
  ASSERT_TRUE(d.Add(other, 0, SerialOf(other)));  // function 0 is no target
  ASSERT_TRUE(d.Add(other, 13, SerialOf(other)));
  ASSERT_TRUE(d.Add(999, 14, 1));  // never a page

  ASSERT_TRUE(memory_.ReleasePage(object_));
  ASSERT_EQ(memory_.NewStructPage(0, false), object_);  // same number, new serial
  ASSERT_TRUE(d.Compact());
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{other, 13, SerialOf(other)}}));
}

TEST_F(DelegateTest, CompactKeepsLiveEntriesInOrder) {
  const int32_t other = memory_.NewStructPage(0, false);
  DelegatePage d = Entries(delegate_);
  ASSERT_TRUE(d.Add(other, 3, SerialOf(other)));
  ASSERT_TRUE(d.Add(object_, 4, SerialOf(object_)));
  ASSERT_TRUE(d.Compact());
  EXPECT_EQ(d.Count(), 2u);
  EXPECT_TRUE(Entries(memory_.NewDelegatePageNumber()).Compact());
}

TEST_F(DelegateTest, AddAllAndRemoveAllMatchByObjectAndFunction) {
  const int32_t source = memory_.NewDelegatePageNumber();
  DelegatePage d = Entries(delegate_);
  DelegatePage s = Entries(source);
  ASSERT_TRUE(d.Add(1, 1, 10));
  ASSERT_TRUE(d.Add(2, 2, 20));
  ASSERT_TRUE(d.Add(3, 3, 30));
  ASSERT_TRUE(s.Add(2, 2, 21));
  ASSERT_TRUE(s.Add(4, 4, 41));

  ASSERT_TRUE(d.AddAll(*memory_.GetPage(source)));
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{1, 1, 10}, {3, 3, 30}, {2, 2, 21}, {4, 4, 41}}));

  ASSERT_TRUE(s.Set(3, 3, 99));
  ASSERT_TRUE(d.RemoveAll(*memory_.GetPage(source)));
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{1, 1, 10}, {2, 2, 21}, {4, 4, 41}}));

  // A delegate combined with itself keeps its entries once, in order.
  ASSERT_TRUE(d.AddAll(*memory_.GetPage(delegate_)));
  EXPECT_EQ(List(delegate_), (std::vector<Target>{{1, 1, 10}, {2, 2, 21}, {4, 4, 41}}));
  ASSERT_TRUE(d.RemoveAll(*memory_.GetPage(delegate_)));
  EXPECT_EQ(d.Count(), 0u);
}

// The combines as they were written first, each source entry erasing the first entry
// of its target from the destination as it stands then: the model of the one-pass
// combines.
std::vector<Target> ModelRemoveAll(std::vector<Target> to, const std::vector<Target>& from) {
  for (const Target& entry : from) {
    for (size_t i = 0; i < to.size(); ++i) {
      if (to[i].objectPage == entry.objectPage && to[i].function == entry.function) {
        to.erase(to.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  return to;
}

std::vector<Target> ModelAddAll(const std::vector<Target>& to, const std::vector<Target>& from) {
  std::vector<Target> result = ModelRemoveAll(to, from);
  result.insert(result.end(), from.begin(), from.end());
  return result;
}

// Any list, duplicates and all: pages read from a resume save hold what the file held.
void Put(trov3vm::VMPage& page, const std::vector<Target>& list) {
  ASSERT_TRUE(page.ResizeBytes(static_cast<uint32_t>(list.size() * sizeof(DelegateEntry))));
  for (size_t i = 0; i < list.size(); ++i) {
    const DelegateEntry entry{list[i].objectPage, list[i].function, list[i].serial};
    std::memcpy(page.data.data + i * sizeof entry, &entry, sizeof entry);
  }
}

// Lists of 0 to 60 entries over a few targets, so that most targets come several
// times on both sides; past 16 source entries the counts go through a hash table.
TEST_F(DelegateTest, CombinesMatchErasingEachSourceEntryInTurn) {
  std::mt19937 random(20261217);
  const auto list = [&random](size_t most) {
    std::vector<Target> made(std::uniform_int_distribution<size_t>(0, most)(random));
    for (Target& t : made) {
      t = {std::uniform_int_distribution<int32_t>(-1, 3)(random),
           std::uniform_int_distribution<int32_t>(1, 3)(random),
           std::uniform_int_distribution<int32_t>(0, 1000)(random)};
    }
    return made;
  };
  const int32_t source = memory_.NewDelegatePageNumber();
  for (int round = 0; round < 3000; ++round) {
    const size_t most = round % 3 == 0 ? 60 : 12;
    const std::vector<Target> to = list(most), from = list(most);
    const bool adding = round % 2 == 0;
    Put(*memory_.GetPage(delegate_), to);
    Put(*memory_.GetPage(source), from);
    DelegatePage d = Entries(delegate_);
    ASSERT_TRUE(adding ? d.AddAll(*memory_.GetPage(source))
                       : d.RemoveAll(*memory_.GetPage(source)));
    ASSERT_EQ(List(delegate_), adding ? ModelAddAll(to, from) : ModelRemoveAll(to, from))
        << (adding ? "added" : "removed") << " in round " << round;
    EXPECT_EQ(List(source), from);
    // Again, onto what the first combine left.
    const std::vector<Target> once = List(delegate_);
    ASSERT_TRUE(adding ? d.AddAll(*memory_.GetPage(source))
                       : d.RemoveAll(*memory_.GetPage(source)));
    ASSERT_EQ(List(delegate_), adding ? ModelAddAll(once, from) : ModelRemoveAll(once, from))
        << "again, round " << round;
    // A delegate combined with itself.
    Put(*memory_.GetPage(delegate_), to);
    ASSERT_TRUE(adding ? d.AddAll(*memory_.GetPage(delegate_))
                       : d.RemoveAll(*memory_.GetPage(delegate_)));
    ASSERT_EQ(List(delegate_), adding ? ModelAddAll(to, to) : ModelRemoveAll(to, to))
        << "with itself, round " << round;
  }
}

TEST_F(DelegateTest, CopiesAreIndependentAndFreeingReleasesNoObject) {
  DelegatePage d = Entries(delegate_);
  ASSERT_TRUE(d.Add(object_, 7, SerialOf(object_)));
  const int32_t copy = memory_.CloneDelegatePage(delegate_);
  ASSERT_GE(copy, 0);
  ASSERT_TRUE(Entries(copy).Add(object_, 8, SerialOf(object_)));
  EXPECT_EQ(d.Count(), 1u);

  ASSERT_TRUE(memory_.GetPage(copy)->CopyBytes(*memory_.GetPage(memory_.NewDelegatePageNumber())));
  EXPECT_EQ(Entries(copy).Count(), 0u);

  ASSERT_TRUE(memory_.ReleasePage(delegate_));
  EXPECT_EQ(Count(object_), 1);
  EXPECT_EQ(memory_.CloneDelegatePage(object_), -1);  // not a delegate page
}

class DelegateArrayTest : public pagetest::PageTest {};

// A struct's delegate array copied by a struct copy: the copy owns new pages.
TEST_F(DelegateArrayTest, MemberIsCopiedIntoNewPages) {
  AddStruct({Var(VT_INT)});
  const int32_t holder = AddStruct({Var(VT_ARRAY_DELEGATE)});
  Layout();
  const int32_t object = memory_.NewStructPage(0, false);
  const int32_t source = memory_.NewStructPage(holder, false);
  const int32_t array = Slot(source, 0);
  const int32_t sizes[] = {2};
  ASSERT_TRUE(memory_.AllocArrayPage(array, sizes, 1, false));
  const int32_t element = memory_.NewDelegatePageNumber();
  ASSERT_TRUE(DelegatePage(*memory_.GetPage(element)).Add(object, 5, 1));
  memory_.SetSlotValue(array, 1, element);

  const int32_t copy = memory_.CopyStructPage(source, holder);
  ASSERT_GE(copy, 0);
  const int32_t copied = Slot(Slot(copy, 0), 1);
  EXPECT_NE(copied, element);
  ASSERT_NE(memory_.GetPage(copied), nullptr);
  EXPECT_TRUE(DelegatePage(*memory_.GetPage(copied)).Contains(object, 5));
  EXPECT_EQ(Count(element), 1);
}

}  // namespace
}  // namespace delegate_page_test
