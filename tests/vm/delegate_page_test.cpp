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
