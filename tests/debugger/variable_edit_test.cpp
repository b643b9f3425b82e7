// Value edits of the variable viewer written into pages of a hand-built VM memory.
#include "debugger/variable_edit.h"

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/debugger/variable_model_builders.h"

namespace {

using dpvariable::EditResult;
using dpvariable::EditTarget;

// Checks how a typed text becomes bytes in VM memory: InitialEditText supplies the text an edit
// starts from, and ApplyEdit parses what was typed, writes it and reports kWritten, kUnchanged or
// kRefused. SetUp builds a global page of eight slots, some with plain values and some with
// damaged page references; tests address them through Slot or name a string page through PageRow.
// Edits change the fixture's memory, so the number test puts the global page back before each
// case, while the string test lets its edits build on one another.
constexpr int32_t kInt = 10, kFloat = 11, kString = 12, kStructType = 13, kBool = 47;

class VariableEditTest : public ::testing::Test {
 protected:
  // freed_ is added before the globals and emptied after them, so its number stays inside the page
  // table while nothing lives there; 999 and 1000 cover numbers past the table instead. The
  // snapshot comes last because it has to hold the finished global page.
  void SetUp() override {
    text_ = vm_.AddString("abc");
    empty_ = vm_.AddPage(trov3vm::kStringPage, {});
    record_ = variabletest::AddLaidOut(vm_, trov3vm::kStructPage, 0, {3});
    freed_ = vm_.AddPage(trov3vm::kStructPage, {1, 2});
    variabletest::SetGlobals(
        vm_,
        {{kInt, "i"},
         {kFloat, "f"},
         {kBool, "b"},
         {kString, "s"},
         {kStructType, "st"},
         {kString, "dangling"},
         {kString, "wrongKind"},
         {kString, "none"}},
        {5, std::bit_cast<int32_t>(1.5f), 2, text_, record_, 999, record_, -1});
    variabletest::FreePage(vm_, freed_);
    globalsAtStart_ = vm_.pages[vm_.globalPage].memory->bytes;
  }
  void RestoreGlobals() { vm_.pages[vm_.globalPage].memory->bytes = globalsAtStart_; }
  // -2 stands for the global page because -1 is itself a page number under test. The value field
  // stays 0 even for string slots, so the string's page number has to be read from the slot's
  // word.
  EditTarget Slot(int32_t type, int32_t slot, int32_t page = -2) const {
    return {true, type, 0, page == -2 ? vm_.globalPage : page, slot};
  }
  // A page-list row names the string page itself.
  EditTarget PageRow(int32_t page) const { return {true, kString, page, -1, -1}; }

  variabletest::CFakeVariableVM vm_;
  int32_t text_ = -1, empty_ = -1, record_ = -1, freed_ = -1;
  std::vector<uint8_t> globalsAtStart_;
};

TEST_F(VariableEditTest, InitialTextsByTypeAndNoneForWhatCannotBeEdited) {
  const struct Case {
    EditTarget target;
    std::optional<std::string> text;
  } cases[] = {
      {Slot(kInt, 0), "5"},
      {Slot(kFloat, 1), "1.500000"},
      {Slot(kBool, 2), "2"},
      {Slot(kString, 3), "abc"},
      {PageRow(text_), "abc"},
      {PageRow(empty_), ""},
      {Slot(kStructType, 4), std::nullopt},
      {Slot(kInt, 8), std::nullopt},  // past the global page's data
      {Slot(kInt, -1), std::nullopt},
      {Slot(kInt, 0, freed_), std::nullopt},
      {Slot(kInt, 0, 1000), std::nullopt},
      {Slot(kString, 5), std::nullopt},  // a page number past the table
      {Slot(kString, 6), std::nullopt},  // a struct page in a string slot
      {Slot(kString, 7), std::nullopt},
      {PageRow(record_), std::nullopt},
      {EditTarget{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dpvariable::InitialEditText(vm_, c.target), c.text)
        << c.target.type << " page " << c.target.page << " slot " << c.target.slot;
  }
}

// Parsing skips leading blanks and stops at the first character that does not fit, so "\t-42xyz"
// stores -42. A text without a leading number is refused, as is one out of range: 4294967296 is
// 2^32 and would wrap to 0 in a 32-bit slot.
TEST_F(VariableEditTest, NumbersAreWrittenAsTheirSlotBitsOrNotAtAll) {
  const struct Case {
    EditTarget target;
    const char* text;
    EditResult result;
    int32_t word;  // the slot afterwards
  } cases[] = {
      {Slot(kFloat, 1), "1.25", EditResult::kWritten, std::bit_cast<int32_t>(1.25f)},
      {Slot(kFloat, 1), " -2e3x", EditResult::kWritten, std::bit_cast<int32_t>(-2000.0f)},
      {Slot(kFloat, 1), "abc", EditResult::kRefused, std::bit_cast<int32_t>(1.5f)},
      {Slot(kFloat, 1), "1e99", EditResult::kRefused, std::bit_cast<int32_t>(1.5f)},
      {Slot(kInt, 0), "abc", EditResult::kRefused, 5},
      {Slot(kInt, 0), "", EditResult::kUnchanged, 5},
      {Slot(kInt, 0), "\t-42xyz", EditResult::kWritten, -42},
      {Slot(kInt, 0), "+7", EditResult::kWritten, 7},
      {Slot(kInt, 0), "+-7", EditResult::kRefused, 5},
      {Slot(kInt, 0), "4294967296", EditResult::kRefused, 5},
      {Slot(kInt, 0), "-2147483648", EditResult::kWritten, INT32_MIN},
      {Slot(kBool, 2), "0", EditResult::kWritten, 0},
      {Slot(kStructType, 4), "5", EditResult::kRefused, record_},
  };
  for (const Case& c : cases) {
    // Without this the refused "abc" case would find -2000 from the case before it, not 1.5.
    RestoreGlobals();
    EXPECT_EQ(dpvariable::ApplyEdit(vm_, c.target, c.text), c.result) << c.text;
    EXPECT_EQ(vm_.Word(vm_.globalPage, c.target.slot), c.word) << c.text;
  }
}

TEST_F(VariableEditTest, OutOfRangeAndFreedSlotsAreRefused) {
  const size_t pages = vm_.pages.size();
  // The last target names a good slot with its valid flag off, so the flag alone must cause the
  // refusal.
  for (const EditTarget& target :
       {Slot(kInt, 8), Slot(kInt, -1), Slot(kInt, 0, freed_), Slot(kInt, 0, 1000),
        Slot(kInt, 0, -1), EditTarget{false, kInt, 0, vm_.globalPage, 0}}) {
    EXPECT_EQ(dpvariable::ApplyEdit(vm_, target, "9"), EditResult::kRefused) << target.page;
  }
  EXPECT_EQ(vm_.pages.size(), pages);
  EXPECT_EQ(vm_.Word(vm_.globalPage, 0), 5);
}

TEST_F(VariableEditTest, StringsGrowToLengthPlusOneAndLongTextsAreCutAtACharacter) {
  EXPECT_EQ(dpvariable::ApplyEdit(vm_, Slot(kString, 3), "longer text"), EditResult::kWritten);
  EXPECT_EQ(variabletest::PageBytes(vm_, text_), std::string("longer text", 12));
  EXPECT_EQ(dpvariable::ApplyEdit(vm_, PageRow(text_), "z"), EditResult::kWritten);
  EXPECT_EQ(variabletest::PageBytes(vm_, text_), std::string("z", 2));
  EXPECT_EQ(dpvariable::ApplyEdit(vm_, PageRow(empty_), "new"), EditResult::kWritten);
  EXPECT_EQ(variabletest::PageBytes(vm_, empty_), std::string("new", 4));

  // A two-byte character that would cross the limit is left out whole.
  const std::string typed = std::string(2046, 'a') + "\x82\xa0" + "tail";
  EXPECT_EQ(dpvariable::ApplyEdit(vm_, Slot(kString, 3), typed), EditResult::kWritten);
  EXPECT_EQ(variabletest::PageBytes(vm_, text_), std::string(2046, 'a') + std::string(1, '\0'));
  const std::string stored = std::string(1022, 'b') + "\x82\xa0" + std::string(600, 'c');
  // At 1624 bytes the text is under the write limit and is stored whole, yet the initial text cuts
  // at a shorter length: 1022 letters remain because the pair would have ended at byte 1024.
  ASSERT_EQ(dpvariable::ApplyEdit(vm_, PageRow(text_), stored), EditResult::kWritten);
  EXPECT_EQ(dpvariable::InitialEditText(vm_, PageRow(text_)), std::string(1022, 'b'));

  for (const EditTarget& target : {Slot(kString, 5), Slot(kString, 6), Slot(kString, 7),
                                   PageRow(record_), PageRow(freed_), PageRow(-1)}) {
    EXPECT_EQ(dpvariable::ApplyEdit(vm_, target, "x"), EditResult::kRefused) << target.slot;
  }
  // Slot 6 and PageRow(record_) both lead to this page, so a write that skipped the page kind
  // check would show here.
  EXPECT_EQ(vm_.Word(record_, 0), 3);
}

}  // namespace
