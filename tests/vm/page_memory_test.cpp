#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/page_fixture.h"

namespace page_memory_test {
namespace {

using namespace trov3vm;
using pagetest::PageTest;
using pagetest::Var;

// "ReleasePage(%d)で参照カウンタが【 %d 】です"
std::string ReleaseCountText(int page, int count) {
  return "ReleasePage(" + std::to_string(page) +
         ")\x82\xc5\x8e\x51\x8f\xc6\x83\x4a\x83\x45\x83\x93\x83\x5e\x82\xaa\x81\x79 " +
         std::to_string(count) + " \x81\x7a\x82\xc5\x82\xb7";
}
// "デストラクタが２回以上呼び出されました。\nデストラクタ内から解放されるページの参照カウンタが変動しました"
const std::string kDestructorTwice =
    "\x83\x66\x83\x58\x83\x67\x83\x89\x83\x4e\x83\x5e\x82\xaa\x82\x51\x89\xf1\x88\xc8\x8f\xe3"
    "\x8c\xc4\x82\xd1\x8f\x6f\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81\x42\n"
    "\x83\x66\x83\x58\x83\x67\x83\x89\x83\x4e\x83\x5e\x93\xe0\x82\xa9\x82\xe7\x89\xf0\x95\xfa"
    "\x82\xb3\x82\xea\x82\xe9\x83\x79\x81\x5b\x83\x57\x82\xcc\x8e\x51\x8f\xc6\x83\x4a\x83\x45"
    "\x83\x93\x83\x5e\x82\xaa\x95\xcf\x93\xae\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

// Page numbers and records

TEST_F(PageTest, SerialNumbersWrapAfterTheLastOne) {
  Layout();
  memory_.SetSerialCounter(CMemoryFrameManager::kMaxSerial);
  const int32_t last = memory_.NewEmptyStringPage();
  const int32_t wrapped = memory_.NewEmptyStringPage();
  EXPECT_EQ(memory_.GetPage(last)->serial, 9999999);
  EXPECT_EQ(memory_.GetPage(wrapped)->serial, 1);
  // A re-used record takes a new serial too.
  ASSERT_TRUE(memory_.ReleasePage(last));
  EXPECT_EQ(memory_.GetPage(memory_.NewEmptyStringPage())->serial, 2);
}

TEST_F(PageTest, FreedNumbersAreReusedLastFreedFirstAndRebuiltHighestFirst) {
  Layout();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(memory_.NewEmptyStringPage(), i);
  ASSERT_TRUE(memory_.ReleasePage(3));
  ASSERT_TRUE(memory_.ReleasePage(1));
  EXPECT_EQ(memory_.GetPage(1), nullptr);
  EXPECT_EQ(memory_.NewEmptyStringPage(), 1);
  EXPECT_EQ(memory_.NewEmptyStringPage(), 3);
  EXPECT_EQ(memory_.NewEmptyStringPage(), 5);

  ASSERT_TRUE(memory_.ReleasePage(4));
  ASSERT_TRUE(memory_.ReleasePage(0));
  memory_.RebuildFreeList();
  EXPECT_EQ(memory_.FreeList(), (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(memory_.NewEmptyStringPage(), 4);
  EXPECT_EQ(memory_.NewEmptyStringPage(), 0);
  EXPECT_EQ(memory_.PageTableSize(), 6);
}

TEST_F(PageTest, PoolKeepsAtMost32Records) {
  Layout();
  std::vector<int32_t> pages;
  for (int i = 0; i < 40; ++i) pages.push_back(memory_.NewEmptyStringPage());
  for (int32_t page : pages) ASSERT_TRUE(memory_.ReleasePage(page));
  EXPECT_EQ(memory_.Pool().Size(), PagePool::kMaxRecords);
  // Pooled records come back re-initialised.
  VMPage* page = nullptr;
  memory_.NewPage(kStructPage, &page);
  EXPECT_EQ(memory_.Pool().Size(), PagePool::kMaxRecords - 1);
  EXPECT_EQ(page->kind, kStructPage);
  EXPECT_EQ(page->data.size, 0u);
  EXPECT_EQ(page->refCount, 1);
}

TEST_F(PageTest, FreeAndReleaseRefuseWrongCounts) {
  Layout();
  const int32_t page = memory_.NewEmptyStringPage();
  EXPECT_FALSE(memory_.FreePage(page));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Page = 0, RefCounter = 1"});

  memory_.GetPage(page)->refCount = 0;
  EXPECT_FALSE(memory_.ReleasePage(page));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{ReleaseCountText(0, 0)});
  EXPECT_NE(memory_.GetPage(page), nullptr);
}

// Invalid numbers and slots answer false and touch nothing.
TEST_F(PageTest, BadPageNumbersAndSlotsAreRefused) {
  Layout();
  VMPage* page = nullptr;
  const int32_t n = memory_.NewPage(kLocalPage, &page);
  ASSERT_TRUE(page->SetSlotCount(3));
  for (uint32_t i = 0; i < 3; ++i) page->SetSlot(i, 10 + static_cast<int32_t>(i));
  const int32_t freed = memory_.NewEmptyStringPage();
  ASSERT_TRUE(memory_.ReleasePage(freed));

  VMValue value = 77;
  RefPair pair;
  for (int32_t bad : {-1, freed, 1000, INT32_MIN}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(memory_.GetSlotValue(bad, 0, value));
    EXPECT_FALSE(memory_.SetSlotValue(bad, 0, 1));
    EXPECT_FALSE(memory_.GetRefPair(bad, 0, pair));
    EXPECT_FALSE(memory_.SetRefPair(bad, 0, {1, 2}));
    EXPECT_FALSE(memory_.AddRefPage(bad));
    EXPECT_FALSE(memory_.ReleasePage(bad));
    EXPECT_FALSE(memory_.FreePage(bad));
    EXPECT_FALSE(memory_.ReleaseChildPages(bad));
    EXPECT_FALSE(memory_.DropReference(bad));
    EXPECT_FALSE(memory_.CopyStructInto(bad, n));
    EXPECT_EQ(memory_.CopyStructPage(bad, 0), -1);
    EXPECT_FALSE(memory_.SwapPageData(bad, n));
  }
  for (uint32_t bad : {3u, 4u, UINT32_MAX}) {
    EXPECT_FALSE(memory_.GetSlotValue(n, bad, value));
    EXPECT_FALSE(memory_.SetSlotValue(n, bad, 1));
    EXPECT_FALSE(memory_.GetRefPair(n, bad, pair));
    EXPECT_FALSE(memory_.SetRefPair(n, bad, {1, 2}));
    EXPECT_EQ(page->GetSlotAddress(bad), nullptr);
  }
  EXPECT_EQ(value, 77);
  EXPECT_EQ(Slot(n, 0), 10);
  EXPECT_EQ(Slot(n, 1), 11);
  EXPECT_EQ(Slot(n, 2), 12);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(PageTest, RefPairAtTheLastSlotStoresThePageNumberAndFails) {
  Layout();
  VMPage* page = nullptr;
  const int32_t n = memory_.NewPage(kLocalPage, &page);
  ASSERT_TRUE(page->SetSlotCount(3));
  page->ClearBytes();

  EXPECT_TRUE(memory_.SetRefPair(n, 1, {5, 9}));
  RefPair pair;
  ASSERT_TRUE(memory_.GetRefPair(n, 1, pair));
  EXPECT_EQ(pair.page, 5);
  EXPECT_EQ(pair.slot, 9);

  EXPECT_FALSE(memory_.SetRefPair(n, 2, {7, 4}));
  EXPECT_EQ(Slot(n, 2), 7);
  EXPECT_FALSE(memory_.GetRefPair(n, 2, pair));
  EXPECT_EQ(pair.page, 5);
}

// Frames and structs

TEST_F(PageTest, LocalFrameStartsEachVariableByType) {
  const int32_t s = AddStruct({Var(VT_INT)});
  const int32_t f =
      AddFunction({Var(VT_INT), Var(VT_STRING), Var(VT_STRUCT, s), Var(VT_ARRAY_STRUCT, s),
                   Var(VT_REF_INT), Var(VT_VOID), Var(VT_DELEGATE), Var(VT_REF_DELEGATE)});
  Layout();
  VMPage* frame = nullptr;
  const int32_t n = memory_.NewLocalFrameWithThis(host_.program.functions[f], 42, &frame);
  ASSERT_GE(n, 0);
  EXPECT_EQ(frame->thisPage, 42);
  EXPECT_EQ(frame->layoutIndex, f);
  EXPECT_EQ(frame->slotTypes.size(), 8u);

  EXPECT_EQ(Slot(n, 0), 0);
  const VMPage* text = memory_.GetPage(Slot(n, 1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->kind, kStringPage);
  EXPECT_FALSE(text->temporary);
  EXPECT_EQ(Slot(n, 2), -1);  // the code creates a struct local
  const VMPage* array = memory_.GetPage(Slot(n, 3));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->kind, kArrayPage);
  EXPECT_FALSE(array->allocated);
  EXPECT_EQ(array->arrayType, VT_ARRAY_STRUCT);
  EXPECT_EQ(array->arrayStructType, s);
  EXPECT_EQ(Slot(n, 4), -1);
  EXPECT_EQ(memory_.GetPage(Slot(n, 6))->kind, kDelegatePage);
  EXPECT_EQ(Slot(n, 7), -1);

  const int32_t pagesBefore =
      memory_.PageTableSize() - static_cast<int32_t>(memory_.FreeList().size());
  ASSERT_TRUE(memory_.ReleasePage(n));
  EXPECT_EQ(memory_.PageTableSize() - static_cast<int32_t>(memory_.FreeList().size()),
            pagesBefore - 4);
}

TEST_F(PageTest, FrameOfAnUnknownTypeFailsWithoutLeavingPages) {
  const int32_t f = AddFunction({Var(VT_STRING), Var(26), Var(VT_STRING)});
  Layout();
  VMPage* frame = nullptr;
  EXPECT_EQ(memory_.NewLocalFrame(host_.program.functions[f], &frame), -1);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(memory_.PageTableSize(), static_cast<int32_t>(memory_.FreeList().size()));
}

TEST_F(PageTest, StoreArgumentsHandsOverAndCountsByType) {
  const int32_t f =
      AddFunction({Var(VT_INT), Var(VT_STRING), Var(VT_REF_STRING), Var(VT_STRUCT, 0)});
  AddStruct({Var(VT_INT)});
  Layout();
  VMPage* frame = nullptr;
  const int32_t n = memory_.NewLocalFrame(host_.program.functions[f], &frame);
  const int32_t initialText = Slot(n, 1);
  const int32_t text = memory_.NewStringPage("hi");
  ASSERT_GE(text, 0);
  ASSERT_TRUE(memory_.GetPage(text)->temporary);
  const int32_t referenced = memory_.NewEmptyStringPage();
  const int32_t structPage = memory_.NewStructPage(0, false);

  const VMValue popped[] = {structPage, referenced, text, 7};  // last parameter first
  ASSERT_TRUE(frame->StoreArguments(4, popped));
  EXPECT_EQ(Slot(n, 0), 7);
  EXPECT_EQ(Slot(n, 1), text);
  EXPECT_FALSE(memory_.GetPage(text)->temporary);
  EXPECT_EQ(memory_.GetPage(initialText), nullptr);
  EXPECT_EQ(Slot(n, 2), referenced);
  EXPECT_EQ(Count(referenced), 2);
  EXPECT_EQ(Slot(n, 3), structPage);
  EXPECT_EQ(Count(structPage), 1);

  // A string argument naming no page is refused.
  const VMValue missing[] = {structPage, referenced, 999, 7};
  EXPECT_FALSE(frame->StoreArguments(4, missing));
}

TEST_F(PageTest, StructMembersOfStructTypeAreBuiltWithTheirConstructors) {
  const int32_t inner = AddStruct({Var(VT_INT), Var(VT_STRING)}, 5, -1);
  const int32_t outer = AddStruct({Var(VT_INT), Var(VT_STRUCT, inner), Var(VT_ARRAY_INT)}, 6, -1);
  Layout();

  const int32_t page = memory_.NewStructPage(outer, true);
  ASSERT_GE(page, 0);
  const int32_t member = Slot(page, 1);
  const VMPage* memberPage = memory_.GetPage(member);
  ASSERT_NE(memberPage, nullptr);
  EXPECT_EQ(memberPage->kind, kStructPage);
  EXPECT_EQ(memberPage->layoutIndex, host_.program.firstStructLayout + inner);
  EXPECT_EQ(memberPage->GetStructRecord(), &host_.program.structs[inner]);
  EXPECT_EQ(host_.calls, (std::vector<std::pair<int32_t, int32_t>>{{5, member}, {6, page}}));

  host_.calls.clear();
  const int32_t quiet = memory_.NewStructPage(outer, false);
  ASSERT_GE(quiet, 0);
  EXPECT_GE(Slot(quiet, 1), 0);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(PageTest, StructCreationFailures) {
  const int32_t failing = AddStruct({Var(VT_STRING)}, 3, -1);
  const int32_t self = AddStruct({Var(VT_STRUCT, 1)});  // holds itself by value
  const int32_t badMember = AddStruct({Var(VT_INT), Var(26)});
  Layout();
  host_.onRun = [](int32_t, int32_t) { return false; };

  for (int32_t s : {failing, self, badMember, -1, 99}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(memory_.NewStructPage(s, true), -1);
    // Whatever was built on the way is gone again.
    EXPECT_EQ(memory_.PageTableSize(), static_cast<int32_t>(memory_.FreeList().size()));
  }
}

TEST_F(PageTest, ReleaseRunsTheDestructorOnceThenReleasesMembers) {
  const int32_t inner = AddStruct({Var(VT_INT)}, -1, 8);
  const int32_t outer = AddStruct({Var(VT_STRUCT, inner), Var(VT_STRING)}, -1, 9);
  Layout();
  const int32_t page = memory_.NewStructPage(outer, true);
  const int32_t member = Slot(page, 0);
  ASSERT_TRUE(memory_.AddRefPage(page));
  ASSERT_TRUE(memory_.ReleasePage(page));
  EXPECT_TRUE(host_.calls.empty());
  ASSERT_TRUE(memory_.ReleasePage(page));
  EXPECT_EQ(host_.calls, (std::vector<std::pair<int32_t, int32_t>>{{9, page}, {8, member}}));
  EXPECT_EQ(memory_.GetPage(page), nullptr);
  EXPECT_EQ(memory_.GetPage(member), nullptr);
}

TEST_F(PageTest, StructWhoseDestructorKeepsItselfIsNeverFreed) {
  const int32_t s = AddStruct({Var(VT_STRING)}, -1, 4);
  AddGlobal(VT_REF_STRUCT, s);
  Layout();
  ASSERT_TRUE(memory_.CreateGlobalPage());
  const int32_t global = memory_.GlobalPage();
  const int32_t page = memory_.NewStructPage(s, true);
  host_.onRun = [&](int32_t, int32_t self) {
    return memory_.SetSlotValue(global, 0, self) && memory_.AddRefPage(self);
  };

  EXPECT_TRUE(memory_.ReleasePage(page));
  ASSERT_NE(memory_.GetPage(page), nullptr);
  EXPECT_EQ(Count(page), 1);
  EXPECT_EQ(Slot(global, 0), page);
  EXPECT_TRUE(TakeMessages().empty());

  // The global's reference goes: the destructor already ran.
  EXPECT_FALSE(memory_.ReleasePage(page));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{kDestructorTwice});
  EXPECT_NE(memory_.GetPage(page), nullptr);
  EXPECT_EQ(host_.calls.size(), 1u);
}

// Globals

TEST_F(PageTest, GlobalPageTakesConstructorsAndInitialValues) {
  const int32_t s = AddStruct({Var(VT_INT)}, 2, -1);
  AddGlobal(VT_INT);
  AddGlobal(VT_FLOAT);
  AddGlobal(VT_STRING);
  AddGlobal(VT_STRUCT, s);
  AddGlobal(VT_REF_INT);
  AddGlobal(VT_VOID);
  AddGlobal(VT_REF_STRING);
  auto initial = [&](int32_t g, int32_t type, int32_t i, float f = 0, std::string text = {}) {
    InitialValueRecord r;
    r.globalIndex = g;
    r.type = type;
    r.intValue = i;
    r.floatValue = f;
    r.stringValue = std::move(text);
    host_.program.initialValues.push_back(r);
  };
  initial(0, VT_INT, 42);
  initial(1, VT_FLOAT, 0, 1.5f);
  initial(2, VT_STRING, 0, 0, "abc");
  initial(4, VT_REF_INT, 0);  // -> global 0
  initial(6, VT_REF_STRING, 2);
  Layout();
  ASSERT_TRUE(memory_.CreateGlobalPage());
  const int32_t g = memory_.GlobalPage();
  EXPECT_EQ(g, 0);
  EXPECT_EQ(Slot(g, 0), 42);
  const int32_t bits = Slot(g, 1);
  float f = 0;
  std::memcpy(&f, &bits, 4);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(memory_.GetPage(Slot(g, 2))->GetString(), "abc");
  EXPECT_EQ(host_.calls, (std::vector<std::pair<int32_t, int32_t>>{{2, Slot(g, 3)}}));
  EXPECT_EQ(Slot(g, 4), g);
  EXPECT_EQ(Slot(g, 5), 0);
  EXPECT_EQ(Count(g), 2);
  EXPECT_EQ(Slot(g, 6), Slot(g, 2));
  EXPECT_EQ(Count(Slot(g, 2)), 2);
}

TEST_F(PageTest, EndOfProgramTeardownDropsCountsAndFreesNothing) {
  const int32_t s = AddStruct({Var(VT_STRING)}, -1, 7);
  AddGlobal(VT_STRUCT, s);
  AddGlobal(VT_ARRAY_STRUCT, s);
  AddGlobal(VT_INT);
  Layout();
  ASSERT_TRUE(memory_.CreateGlobalPage());
  const int32_t g = memory_.GlobalPage();
  const int32_t member = Slot(g, 0);
  const int32_t text = Slot(member, 0);
  const int32_t array = Slot(g, 1);
  const int32_t sizes[] = {2};
  ASSERT_TRUE(memory_.AllocArrayPage(array, sizes, 1, false));
  const int32_t first = Slot(array, 0);
  const int32_t second = Slot(array, 1);
  const int32_t tableSize = memory_.PageTableSize();

  ASSERT_TRUE(memory_.ReleaseGlobalPage());
  EXPECT_EQ(memory_.GlobalPage(), -1);
  EXPECT_EQ(memory_.PageTableSize(), tableSize);
  EXPECT_EQ(Count(member), 0);
  EXPECT_EQ(Count(text), 0);
  EXPECT_EQ(Count(array), 0);
  EXPECT_EQ(Count(second), 1);  // elements run their destructors but keep their count
  EXPECT_EQ(Slot(g, 0), member);
  EXPECT_EQ(host_.calls,
            (std::vector<std::pair<int32_t, int32_t>>{{7, second}, {7, first}, {7, member}}));
  EXPECT_EQ(memory_.GetPage(text)->refCount, 0);

  // Pages left at 0 refuse a later release.
  EXPECT_FALSE(memory_.ReleasePage(text));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{ReleaseCountText(text, 0)});
}

// Copies

class StructCopyTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    inner_ = AddStruct({Var(VT_INT), Var(VT_REF_STRING)});
    outer_ = AddStruct({Var(VT_INT), Var(VT_STRING), Var(VT_STRUCT, 0), Var(VT_REF_STRING),
                        Var(VT_DELEGATE), Var(VT_REF_DELEGATE), Var(VT_FLOAT)});
    other_ = AddStruct({Var(VT_STRING), Var(VT_INT)});
    Layout();
    source_ = memory_.NewStructPage(outer_, false);
    referenced_ = memory_.NewStringPage("shared");
    delegate_ = memory_.NewDelegatePageNumber();
    memory_.SetSlotValue(source_, 0, 11);
    memory_.GetPage(Slot(source_, 1))->AssignText("text");
    memory_.SetSlotValue(Slot(source_, 2), 0, 22);
    memory_.SetSlotValue(Slot(source_, 2), 1, referenced_);
    memory_.SetSlotValue(source_, 3, referenced_);
    DelegatePage(*memory_.GetPage(Slot(source_, 4))).Set(source_, 3, 1);
    memory_.SetSlotValue(source_, 5, delegate_);
    memory_.GetPage(source_)->AddRefReferenceSlots();
    memory_.GetPage(Slot(source_, 2))->AddRefReferenceSlots();
  }

  int32_t inner_ = 0, outer_ = 0, other_ = 0;
  int32_t source_ = -1, referenced_ = -1, delegate_ = -1;
};

TEST_F(StructCopyTest, CopyIsDeepAndCountsReferences) {
  ASSERT_EQ(Count(referenced_), 3);
  const int32_t copy = memory_.CopyStructPage(source_, outer_);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(Slot(copy, 0), 11);
  EXPECT_NE(Slot(copy, 1), Slot(source_, 1));
  EXPECT_EQ(memory_.GetPage(Slot(copy, 1))->GetString(), "text");
  EXPECT_NE(Slot(copy, 2), Slot(source_, 2));
  EXPECT_EQ(Slot(Slot(copy, 2), 0), 22);
  EXPECT_EQ(Slot(copy, 3), referenced_);
  EXPECT_EQ(Count(referenced_), 5);  // the copy's own and its member's
  EXPECT_NE(Slot(copy, 4), Slot(source_, 4));
  EXPECT_TRUE(DelegatePage(*memory_.GetPage(Slot(copy, 4))).Contains(source_, 3));
  // The reference to a delegate names the same page.
  EXPECT_EQ(Slot(copy, 5), delegate_);

  ASSERT_TRUE(memory_.ReleasePage(copy));
  EXPECT_EQ(Count(referenced_), 3);
  // Releasing the copy must not take the original's delegate away.
  EXPECT_EQ(Count(delegate_), 2);
  EXPECT_NE(memory_.GetPage(Slot(source_, 4)), nullptr);
}

TEST_F(StructCopyTest, AssignmentReleasesOldReferencesAndCountsNewOnes) {
  const int32_t target = memory_.NewStructPage(outer_, false);
  const int32_t old = memory_.NewEmptyStringPage();
  memory_.SetSlotValue(target, 3, old);
  ASSERT_TRUE(memory_.AddRefPage(old));
  ASSERT_TRUE(memory_.ReleasePage(old));  // the slot now holds the only count

  ASSERT_TRUE(memory_.CopyStructInto(target, source_));
  EXPECT_EQ(memory_.GetPage(old), nullptr);
  EXPECT_EQ(Slot(target, 3), referenced_);
  EXPECT_EQ(memory_.GetPage(Slot(target, 1))->GetString(), "text");

  // Assigning a struct to itself keeps everything.
  const int32_t count = Count(referenced_);
  ASSERT_TRUE(memory_.CopyStructInto(source_, source_));
  EXPECT_EQ(Count(referenced_), count);
  EXPECT_EQ(Slot(source_, 3), referenced_);
}

TEST_F(StructCopyTest, CopyBetweenDifferentStructsIsRefused) {
  const int32_t target = memory_.NewStructPage(other_, false);
  EXPECT_FALSE(memory_.CopyStructInto(target, source_));
  EXPECT_EQ(memory_.CopyStructPage(source_, other_), -1);
  EXPECT_EQ(Slot(target, 1), 0);
}

TEST_F(PageTest, SwapsExchangeContentsNotCounts) {
  const int32_t s = AddStruct({Var(VT_INT)});
  const int32_t t = AddStruct({Var(VT_FLOAT)});
  Layout();
  const int32_t a = memory_.NewStringPage("left");
  const int32_t b = memory_.NewStringPage("right side");
  ASSERT_TRUE(memory_.AddRefPage(a));
  ASSERT_TRUE(memory_.SwapPageData(a, b));
  EXPECT_EQ(memory_.GetPage(a)->GetString(), "right side");
  EXPECT_EQ(memory_.GetPage(b)->GetString(), "left");
  EXPECT_EQ(Count(a), 2);

  const int32_t x = memory_.NewStructPage(s, false);
  const int32_t y = memory_.NewStructPage(s, false);
  memory_.SetSlotValue(x, 0, 1);
  memory_.SetSlotValue(y, 0, 2);
  memory_.GetPage(x)->destructorCalled = true;
  ASSERT_TRUE(memory_.SwapStructPages(x, y));
  EXPECT_EQ(Slot(x, 0), 2);
  EXPECT_FALSE(memory_.GetPage(x)->destructorCalled);
  EXPECT_TRUE(memory_.GetPage(y)->destructorCalled);
  // Different layouts would read values as page numbers.
  EXPECT_FALSE(memory_.SwapStructPages(x, memory_.NewStructPage(t, false)));
  EXPECT_FALSE(memory_.SwapPageData(a, x));

  const int32_t p = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  const int32_t q = memory_.NewArrayPage(VT_ARRAY_FLOAT, -1);
  const int32_t sizes[] = {3};
  ASSERT_TRUE(memory_.AllocArrayPage(p, sizes, 1, false));
  ASSERT_TRUE(memory_.SwapArrayPages(p, q));
  EXPECT_FALSE(memory_.GetPage(p)->allocated);
  EXPECT_EQ(memory_.GetPage(p)->arrayType, VT_ARRAY_FLOAT);
  EXPECT_EQ(memory_.GetPage(q)->rank, 1);
  EXPECT_EQ(memory_.GetPage(q)->SlotCount(), 3u);
}

TEST_F(PageTest, ResetReferencesClearsReferenceSlotsAndCounts) {
  const int32_t s = AddStruct({Var(VT_REF_INT), Var(VT_INT), Var(VT_REF_STRUCT, 0)});
  AddGlobal(VT_STRUCT, s);
  AddGlobal(VT_REF_STRING);
  AddGlobal(VT_INT);
  Layout();
  ASSERT_TRUE(memory_.CreateGlobalPage());
  const int32_t g = memory_.GlobalPage();
  const int32_t member = Slot(g, 0);
  memory_.SetRefPair(member, 0, {g, 2});
  memory_.SetSlotValue(member, 2, member);
  memory_.SetSlotValue(g, 1, member);
  memory_.SetSlotValue(g, 2, 5);
  memory_.AddRefPage(member);
  memory_.AddRefPage(member);

  ASSERT_TRUE(memory_.ResetReferences());
  EXPECT_EQ(Slot(member, 0), -1);
  EXPECT_EQ(Slot(member, 1), 2);  // the slot index word keeps its value
  EXPECT_EQ(Slot(member, 2), -1);
  EXPECT_EQ(Slot(g, 1), -1);
  EXPECT_EQ(Slot(g, 2), 5);
  EXPECT_EQ(Count(member), 1);

  memory_.GetPage(member)->layoutIndex = 999;
  EXPECT_FALSE(memory_.ResetReferences());
}

}  // namespace
}  // namespace page_memory_test
