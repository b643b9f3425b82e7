// Struct pages laid out from a per-struct shape the manager keeps: the shape must
// follow a program changed after load, and pages must come and go in the same
// order as when every member was looked at one by one. Pooled records keep their
// buffers, charged once.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/page_fixture.h"

namespace struct_copy_test {
namespace {

using namespace trov3vm;
using pagetest::PageTest;
using pagetest::Var;

TEST(ValueTypeGroups, EachTestAcceptsExactlyItsCodes) {
  struct Group {
    const char* name;
    bool (*test)(int32_t);
    std::vector<int32_t> codes;
  };
  const std::vector<int32_t> arrays = {14, 15, 16, 17, 30, 50, 66};
  const Group groups[] = {
      {"value", IsValueType, {10, 11, 27, 47}},
      {"object", IsObjectType, {12, 13, 14, 15, 16, 17, 30, 50, 63, 66}},
      {"array", IsArrayType, arrays},
      {"reference", IsReferenceType, {18, 19, 20, 21, 22, 23, 24, 25, 31, 32, 51, 52, 67, 68}},
      {"scalar reference", IsScalarReferenceType, {18, 19, 31, 51}},
      {"valid", IsValidType, {0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                              24, 25, 26, 27, 30, 31, 32, 47, 50, 51, 52, 63, 66, 67, 68}},
  };
  for (const Group& group : groups) {
    SCOPED_TRACE(group.name);
    for (int32_t code : {INT32_MIN, -1, 127, 128, 130, INT32_MAX}) EXPECT_FALSE(group.test(code));
    for (int32_t code = 0; code < 200; ++code) {
      const bool listed =
          std::find(group.codes.begin(), group.codes.end(), code) != group.codes.end();
      EXPECT_EQ(group.test(code), listed) << code;
    }
  }
}

TEST_F(PageTest, NewStructPagesFollowMembersChangedAfterLoad) {
  const int32_t small = AddStruct({Var(VT_INT)});
  const int32_t large = AddStruct({Var(VT_INT), Var(VT_INT)});
  const int32_t s = AddStruct({Var(VT_INT), Var(VT_INT)});
  Layout();
  ASSERT_EQ(memory_.NewEmptyStringPage(), 0);
  const int32_t before = memory_.NewStructPage(s, false);
  ASSERT_GE(before, 0);
  std::vector<VariableRecord>& members = host_.program.structs[static_cast<size_t>(s)].members;

  struct Case {
    const char* change;
    std::vector<VariableRecord> members;
    int32_t memberLayout;  // layout of the page in slot 1; -1 when it holds none
  };
  const Case cases[] = {
      {"a value becomes a string", {Var(VT_INT), Var(VT_STRING)}, -1},
      {"a struct member", {Var(VT_INT), Var(VT_STRUCT, small)}, small},
      {"the same member, another struct", {Var(VT_INT), Var(VT_STRUCT, large)}, large},
      {"one more member", {Var(VT_INT), Var(VT_FLOAT), Var(VT_REF_STRING)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // In place, so the vector keeps its address where it can.
    members.resize(c.members.size());
    std::copy(c.members.begin(), c.members.end(), members.begin());
    const int32_t page = memory_.NewStructPage(s, false);
    ASSERT_GE(page, 0);
    const VMPage* record = memory_.GetPage(page);
    std::vector<int32_t> types;
    for (const VariableRecord& member : c.members) types.push_back(member.type);
    EXPECT_EQ(record->slotTypes, types);
    EXPECT_EQ(Slot(page, 0), 0);
    const VMPage* member = memory_.GetPage(Slot(page, 1));
    if (c.members[1].type == VT_FLOAT) {
      EXPECT_EQ(Slot(page, 1), 0);
      EXPECT_EQ(Slot(page, 2), -1);
    } else {
      ASSERT_NE(member, nullptr);
      EXPECT_EQ(member->kind, c.memberLayout < 0 ? kStringPage : kStructPage);
      if (c.memberLayout >= 0) {
        EXPECT_EQ(member->layoutIndex, host_.program.firstStructLayout + c.memberLayout);
      }
    }
    ASSERT_TRUE(memory_.ReleasePage(page));
  }

  // A member type no page can hold is refused again, leaving nothing behind.
  auto inUse = [&] {
    return memory_.PageTableSize() - static_cast<int32_t>(memory_.FreeList().size());
  };
  members[1] = Var(26);
  const int32_t pages = inUse();
  EXPECT_EQ(memory_.NewStructPage(s, false), -1);
  EXPECT_EQ(inUse(), pages);

  // A page made before the change is released by its own slot types: its plain
  // slot 1 (0) must not release string page 0.
  ASSERT_TRUE(memory_.ReleasePage(before));
  EXPECT_EQ(Count(0), 1);
}

TEST_F(PageTest, CopiesTakeAndGiveBackPageNumbersInMemberOrder) {
  const int32_t inner = AddStruct({Var(VT_STRING)}, -1, 40);
  const int32_t outer = AddStruct({Var(VT_STRING), Var(VT_INT), Var(VT_ARRAY_INT),
                                   Var(VT_STRUCT, inner), Var(VT_DELEGATE), Var(VT_REF_STRING)},
                                  41, 42);
  Layout();
  const int32_t source = memory_.NewStructPage(outer, false);
  memory_.GetPage(Slot(source, 0))->AssignText("name");
  memory_.SetSlotValue(source, 1, 9);
  const int32_t shared = memory_.NewStringPage("shared");
  memory_.SetSlotValue(source, 5, shared);
  ASSERT_TRUE(memory_.AddRefPage(shared));

  // The copy, then one page per owning member in slot order (the inner struct's
  // string right after it).
  auto numbers = [&](int32_t copy) {
    const int32_t nested = Slot(copy, 3);
    return std::vector<int32_t>{copy,   Slot(copy, 0),   Slot(copy, 2),
                                nested, Slot(nested, 0), Slot(copy, 4)};
  };
  const int32_t first = memory_.CopyStructPage(source, outer);
  ASSERT_GE(first, 0);
  const std::vector<int32_t> made = numbers(first);
  for (size_t i = 1; i < made.size(); ++i) EXPECT_EQ(made[i], made[0] + static_cast<int32_t>(i));
  EXPECT_EQ(memory_.GetPage(Slot(first, 0))->GetString(), "name");
  EXPECT_EQ(Slot(first, 1), 9);
  EXPECT_EQ(Slot(first, 5), shared);
  EXPECT_EQ(Count(shared), 3);
  EXPECT_TRUE(host_.calls.empty());  // a copy runs no constructor
  const int32_t serial = memory_.GetPage(first)->serial;

  // Released last member first, so the next copy gets the same numbers back.
  ASSERT_TRUE(memory_.ReleasePage(first));
  EXPECT_EQ(host_.calls, (std::vector<std::pair<int32_t, int32_t>>{{42, first}, {40, made[3]}}));
  EXPECT_EQ(Count(shared), 2);
  const int32_t second = memory_.CopyStructPage(source, outer);
  EXPECT_EQ(numbers(second), made);
  EXPECT_EQ(memory_.GetPage(second)->serial, serial + static_cast<int32_t>(made.size()));
}

TEST_F(PageTest, AFailedMemberCopyStopsTheCopyThere) {
  const int32_t s = AddStruct({Var(VT_INT), Var(VT_STRING), Var(VT_INT)});
  Layout();
  const int32_t source = memory_.NewStructPage(s, false);
  memory_.SetSlotValue(source, 0, 5);
  memory_.SetSlotValue(source, 2, 6);
  const int32_t target = memory_.NewStructPage(s, false);
  const int32_t text = Slot(target, 1);
  memory_.SetSlotValue(target, 1, 999);  // no such page: the string cannot be copied

  EXPECT_FALSE(memory_.CopyStructInto(target, source));
  EXPECT_EQ(Slot(target, 0), 5);
  EXPECT_EQ(Slot(target, 2), 0);
  memory_.SetSlotValue(target, 1, text);
}

TEST_F(PageTest, ARecycledStringPageKeepsItsBufferUntilTheTextOutgrowsIt) {
  Layout();
  const std::string text(40, 'a');
  const int32_t first = memory_.NewStringPage(text);
  const VMPage* record = memory_.GetPage(first);
  const uint8_t* buffer = record->data.data;
  const uint32_t capacity = record->data.capacity;
  const uint64_t bytes = memory_.BytesInUse();
  ASSERT_TRUE(memory_.ReleasePage(first));

  const int32_t again = memory_.NewStringPage(text.substr(0, 10));
  ASSERT_EQ(memory_.GetPage(again), record);
  EXPECT_EQ(record->data.data, buffer);
  EXPECT_EQ(record->data.capacity, capacity);
  EXPECT_EQ(memory_.BytesInUse(), bytes);
  ASSERT_TRUE(memory_.ReleasePage(again));

  // A text of n bytes with its NUL, n not below the capacity: the capacity grows
  // by n and the manager is charged n.
  const std::string longer(capacity, 'b');
  const int32_t grown = memory_.NewStringPage(longer);
  ASSERT_EQ(memory_.GetPage(grown), record);
  EXPECT_EQ(record->data.capacity, capacity + capacity + 1);
  EXPECT_EQ(memory_.BytesInUse(), bytes + capacity + 1);
  EXPECT_EQ(record->GetString(), longer);
}

// A copy made in one step must hold what a new page filled member by member holds:
// plain slots, texts in pages of their own, reference counts. Strings sit first,
// last, side by side and alone; one source is another struct's page.
TEST_F(PageTest, ACopyMatchesAPageFilledMemberByMember) {
  struct Case {
    const char* shape;
    std::vector<VariableRecord> members;
  };
  const std::vector<Case> cases = {
      {"no members", {}},
      {"values only", {Var(VT_INT), Var(VT_FLOAT)}},
      {"one string", {Var(VT_STRING)}},
      {"string inside", {Var(VT_INT), Var(VT_STRING), Var(VT_FLOAT), Var(VT_INT)}},
      {"strings side by side", {Var(VT_STRING), Var(VT_STRING), Var(VT_INT)}},
      {"string last", {Var(VT_INT), Var(VT_INT), Var(VT_STRING)}},
      {"with a reference", {Var(VT_INT), Var(VT_REF_STRING), Var(VT_STRING)}},
  };
  std::vector<int32_t> numbers;
  for (const Case& c : cases) {
    numbers.push_back(AddStruct({}));
    host_.program.structs.back().members = c.members;
  }
  Layout();
  const int32_t shared = memory_.NewStringPage("shared");
  auto fill = [&](int32_t page, int32_t seed) {
    const VMPage* record = memory_.GetPage(page);
    for (uint32_t i = 0; i < record->SlotCount(); ++i) {
      const int32_t type = record->slotTypes[i];
      if (type == VT_STRING) {
        memory_.GetPage(Slot(page, i))->AssignText(std::string(seed + i * 40, 'x'));
      } else if (type == VT_REF_STRING) {
        memory_.SetSlotValue(page, i, shared);
        ASSERT_TRUE(memory_.AddRefPage(shared));
      } else {
        memory_.SetSlotValue(page, i, seed * 100 + static_cast<int32_t>(i));
      }
    }
  };
  auto contents = [&](int32_t page) {
    std::vector<std::string> out;
    const VMPage* record = memory_.GetPage(page);
    for (uint32_t i = 0; i < record->SlotCount(); ++i) {
      out.push_back(record->slotTypes[i] == VT_STRING ? memory_.GetPage(Slot(page, i))->GetString()
                                                      : std::to_string(Slot(page, i)));
    }
    return out;
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].shape);
    // The last case copies from the page of the struct before it.
    for (const size_t from : {k, k == 0 ? k : k - 1}) {
      const int32_t source = memory_.NewStructPage(numbers[from], false);
      fill(source, static_cast<int32_t>(k) + 3);
      const int32_t model = memory_.NewStructPage(numbers[k], false);
      const int32_t beforeModel = Count(shared);
      const bool modelCopied = memory_.CopyStructInto(model, source);
      const int32_t sharedCount = Count(shared);
      const int32_t copy = memory_.CopyStructPage(source, numbers[k]);
      EXPECT_EQ(copy >= 0, modelCopied) << from;
      if (copy >= 0) {
        EXPECT_EQ(contents(copy), contents(model));
        EXPECT_EQ(Count(shared) - sharedCount, sharedCount - beforeModel);
        for (uint32_t i = 0; i < memory_.GetPage(copy)->SlotCount(); ++i) {
          if (memory_.GetPage(copy)->slotTypes[i] == VT_STRING) {
            EXPECT_NE(Slot(copy, i), Slot(source, i)) << i;
            // Made after the struct's own page, as a new struct's members are.
            EXPECT_GT(memory_.GetPage(Slot(copy, i))->serial, memory_.GetPage(copy)->serial) << i;
          }
        }
        ASSERT_TRUE(memory_.ReleasePage(copy));
        EXPECT_EQ(Count(shared), sharedCount);
      }
      ASSERT_TRUE(memory_.ReleasePage(model));
      ASSERT_TRUE(memory_.ReleasePage(source));
    }
  }
  EXPECT_EQ(Count(shared), 1);

  // A text member naming no page stops the copy and leaves no page behind.
  const int32_t s = numbers[3];
  const int32_t source = memory_.NewStructPage(s, false);
  const int32_t text = Slot(source, 1);
  memory_.SetSlotValue(source, 1, 999);
  const int32_t inUse = memory_.PageTableSize() - static_cast<int32_t>(memory_.FreeList().size());
  EXPECT_EQ(memory_.CopyStructPage(source, s), -1);
  EXPECT_EQ(memory_.PageTableSize() - static_cast<int32_t>(memory_.FreeList().size()), inUse);
  memory_.SetSlotValue(source, 1, text);
  ASSERT_TRUE(memory_.ReleasePage(source));
}

// A copy refused part-way by the page-memory ceiling leaves nothing behind and
// takes nothing from the source, whichever text it stops at.
TEST_F(PageTest, ACopyStoppedByTheMemoryCeilingLeavesTheSourceWhole) {
  const int32_t s = AddStruct({Var(VT_STRING), Var(VT_INT), Var(VT_STRING)});
  Layout();
  const int32_t source = memory_.NewStructPage(s, false);
  memory_.SetSlotValue(source, 1, 4);
  const std::string large(4096, 'b');
  auto inUse = [&] {
    return memory_.PageTableSize() - static_cast<int32_t>(memory_.FreeList().size());
  };
  for (const uint32_t grown : {0u, 2u}) {
    SCOPED_TRACE(grown);
    for (const uint32_t slot : {0u, 2u}) memory_.GetPage(Slot(source, slot))->AssignText("a");
    // The pooled records hold short buffers: only the large text must grow one.
    ASSERT_TRUE(memory_.ReleasePage(memory_.CopyStructPage(source, s)));
    memory_.GetPage(Slot(source, grown))->AssignText(large);
    const int32_t pages = inUse();
    SetPageMemoryLimit(memory_.BytesInUse() + 1024);
    EXPECT_EQ(memory_.CopyStructPage(source, s), -1);
    SetPageMemoryLimit(0);
    EXPECT_EQ(inUse(), pages);
    for (const uint32_t slot : {0u, 2u}) EXPECT_EQ(Count(Slot(source, slot)), 1) << slot;
    EXPECT_EQ(memory_.GetPage(Slot(source, grown))->GetString(), large);

    const int32_t copy = memory_.CopyStructPage(source, s);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(memory_.GetPage(Slot(copy, grown))->GetString(), large);
    EXPECT_EQ(Slot(copy, 1), 4);
    ASSERT_TRUE(memory_.ReleasePage(copy));
  }
  EXPECT_TRUE(TakeMessages().empty());
}

// A struct without a destructor frees its texts itself, last slot first, and
// leaves what is not a text of its own (an array, a nested struct, a page some
// store put in a text slot, a text shared elsewhere) to the general walk.
TEST_F(PageTest, ReleasingAStructFreesItsMembersLastSlotFirst) {
  const int32_t inner = AddStruct({Var(VT_STRING)}, -1, 40);
  const int32_t s = AddStruct({Var(VT_STRUCT, inner), Var(VT_ARRAY_INT), Var(VT_STRING),
                               Var(VT_INT), Var(VT_STRING), Var(VT_STRING)});
  const int32_t texts = AddStruct({Var(VT_STRING), Var(VT_STRING)});
  Layout();
  const int32_t page = memory_.NewStructPage(s, false);
  const int32_t nested = Slot(page, 0);
  const int32_t made[] = {Slot(nested, 0), nested, Slot(page, 1), Slot(page, 2), Slot(page, 5)};
  const int32_t shared = memory_.NewStringPage("shared");
  ASSERT_TRUE(memory_.ReleasePage(Slot(page, 4)));
  memory_.SetSlotValue(page, 4, shared);
  ASSERT_TRUE(memory_.AddRefPage(shared));

  ASSERT_TRUE(memory_.ReleasePage(page));
  EXPECT_EQ(host_.calls, (std::vector<std::pair<int32_t, int32_t>>{{40, nested}}));
  EXPECT_EQ(Count(shared), 1);
  const std::vector<int32_t> freed(memory_.FreeList().end() - 6, memory_.FreeList().end());
  EXPECT_EQ(freed, (std::vector<int32_t>{made[4], made[3], made[2], made[0], made[1], page}));

  const int32_t other = memory_.NewStructPage(texts, false);
  const int32_t text = Slot(other, 0);
  const int32_t array = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  ASSERT_TRUE(memory_.ReleasePage(Slot(other, 1)));
  memory_.SetSlotValue(other, 1, array);
  ASSERT_TRUE(memory_.ReleasePage(other));
  for (const int32_t gone : {other, text, array}) EXPECT_EQ(memory_.GetPage(gone), nullptr) << gone;
  EXPECT_EQ(Count(shared), 1);
}

}  // namespace
}  // namespace struct_copy_test
