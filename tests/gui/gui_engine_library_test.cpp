// The "GUIEngine" names and dispatcher with real argument blocks: what binds, what
// answers false, and the core functions 0 to 21 in one scripted sequence.
#include "gui/gui_engine_library.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "gui/gui_engine.h"

namespace guiengine {
namespace gui_engine_library_test {
namespace {

using trov3vm::HLLArgumentBlock;

// A marker that no value-returning step below expects, so a result word still holding it shows
// that the function wrote no result, which is different from writing 0.
constexpr uintptr_t kUntouched = 0xDEAD;

// Runs one function; the result word starts as kUntouched.
struct Call {
  bool answered = false;
  uintptr_t result = kUntouched;
};
// Copies the words into the block from index 0 in argument order, so the list must not be longer
// than the block's own array. The return value and the result word are kept apart: a void function
// answers true and still leaves kUntouched.
Call Dispatch(uint32_t number, std::vector<uintptr_t> words = {}) {
  HLLArgumentBlock args;
  for (size_t i = 0; i < words.size(); ++i) args.words[i] = words[i];
  Call call;
  call.answered = DispatchGUIEngine(number, &args, &call.result);
  return call;
}
// Goes through uint32_t so that a negative number is zero-extended: W(-1) is 0xFFFFFFFF even where
// uintptr_t has 64 bits. A direct cast would fill the upper half with ones and the comparisons
// with result words would no longer match.
uintptr_t W(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

// Samples fixed numbers across the table, since scripts bind by name and a shifted entry would
// call another function. The entries with -1 are near misses: wrong case, one letter too many, a
// trailing blank and the empty name.
TEST(GUIEngineNamesTest, NamesResolveByteForByteAndOnlyBuiltOnesBind) {
  ASSERT_EQ(GUIEngineFunctionNames().size(), 304u);
  const struct {
    const char* name;
    int32_t number;
  } kNames[] = {
      {"Init", 0},
      {"GetFreeGUINumber", 3},
      {"GetDelegateIndex", 14},
      {"GetMessageVariableString", 21},
      {"SetButtonPos", 22},
      {"SetCGBoxPos", 55},
      {"SetCheckBoxPos", 86},
      {"GetLabelFontProperty", 137},
      {"SetVScrollbarPos", 138},
      {"SetTextBoxSelectB", 219},
      {"GetMultiTextBoxSelectB", 299},
      {"Load", 303},
      {"init", -1},
      {"GetButtonx", -1},
      {"Init ", -1},
      {"", -1},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveGUIEngineFunction(c.name), c.number);
  }
  const auto all = GUIEngineFunctionNames();
  ASSERT_EQ(all.size(), kGUIEngineFunctionCount);
  // A name held by two entries could resolve to only one of their indexes, so the round trip would
  // fail at the other.
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i]);
    EXPECT_EQ(ResolveGUIEngineFunction(all[i]), static_cast<int32_t>(i)) << "names are unique";
  }
}

// Each test gets a manager of its own. TearDown also runs after a test that has already destroyed
// the manager, so DestroyGUIEngine has to accept a second call.
class GUIEngineDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }
};

// The table ends at 303, so 304 is the first number outside it; the two largest values would be
// negative if read as signed. The queued message is a witness: a stray ReleaseMessage or Init
// would change the count.
TEST_F(GUIEngineDispatchTest, NumbersPastTheTableAnswerFalse) {
  GetGUIEngine()->Messages().Post(kMsgClick, nullptr);
  for (uint32_t number : {304u, 305u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(number);
    const Call call = Dispatch(number, {W(1)});
    EXPECT_FALSE(call.answered);
    EXPECT_EQ(call.result, kUntouched);
  }
  EXPECT_EQ(GetGUIEngine()->Messages().Count(), 1) << "nothing ran";
}

TEST_F(GUIEngineDispatchTest, CoreFunctionsThroughArgumentBlocks) {
  CGUIEngine& engine = *GetGUIEngine();
  auto* model = new CGUILabelModel(9);
  model->SetDelegateIndex(4);
  engine.Messages().Post(kMsgCursorOn, model, {3, -4, 500});
  // The test gives up its own reference before any read, so the steps answer from what the queue
  // kept.
  model->Release();
  const uintptr_t none = kUntouched;
  // The order matters, as steps build on the state left by earlier ones. Releasing 100000000 makes
  // it the next number handed out, although 100000001 is still taken. The closing Init drops the
  // delegate index of 6 back to -1 and starts the pool at 100000000 again.
  const struct {
    uint32_t number;
    std::vector<uintptr_t> words;
    uintptr_t result;
  } kSteps[] = {
      {10, {}, 1},                                        // GetMessageCount
      {12, {W(0)}, 9},                                    // GetMessageGUINumber
      {13, {W(0)}, 4},                                    // GetMessageDelegateIndex
      {13, {W(1)}, 0},                                    // past the end: 0, not -1
      {15, {W(0)}, 6},                                    // GetMessageType
      {15, {W(-1)}, 0},                                   //
      {16, {W(0)}, 3},                                    // GetMessageVariableCount
      {17, {W(0), W(2)}, 1},                              // GetMessageVariableType
      {18, {W(0), W(1)}, W(-4)},                          // GetMessageVariableInt
      {18, {W(0), W(99)}, 0},                             //
      {19, {W(0), W(0)}, std::bit_cast<uint32_t>(0.0f)},  // GetMessageVariableFloat
      {20, {W(0), W(0)}, 0},                              // GetMessageVariableBool
      {11, {}, none},                                     // ReleaseMessage
      {10, {}, 0},                                        //
      {3, {}, W(100000000)},                              // GetFreeGUINumber
      {3, {}, W(100000001)},                              //
      {1, {W(100000000)}, none},                          // Release
      {3, {}, W(100000000)},                              //
      {14, {W(0)}, W(-1)},                                // GetDelegateIndex
      {14, {W(6)}, W(-1)},                                //
      {2, {W(6), W(12)}, none},                           // SetDelegateIndex
      {14, {W(6)}, 12},                                   //
      {4, {W(6)}, none},                                  // Join
      {4, {W(6)}, none},                                  //
      {5, {W(6)}, none},                                  // Leave
      {6, {}, none},                                      // UpdateModel
      {7, {W(-5)}, none},                                 // UpdateView
      {8, {W(6)}, none},                                  // SetFocus
      {9, {W(6)}, 0},                                     // IsFocus
      {0, {}, 1},                                         // Init
      {14, {W(6)}, W(-1)},                                //
      {3, {}, W(100000000)},                              //
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const auto& step = kSteps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ", function " + std::to_string(step.number));
    const Call call = Dispatch(step.number, step.words);
    EXPECT_TRUE(call.answered);
    EXPECT_EQ(call.result, step.result);
    // Function 5 is Leave. Number 6 was joined twice and left once, and is still listed once. This
    // is checked inside the loop because later steps update and reinitialise the manager.
    if (step.number == 5) {
      EXPECT_EQ(engine.JoinedNumbers(), std::vector<int32_t>{6});
    }
  }
}

TEST_F(GUIEngineDispatchTest, MessageStringsAndAMissingManager) {
  auto* model = new CGUILabelModel(2);
  GetGUIEngine()->Messages().Post(kMsgClick, model, {1, 2});
  model->Release();
  common::CStringWrapper out("old");
  // The block carries a bare address, so the wrapper is cast to IString* first; the address of the
  // base part need not equal that of the whole object.
  const uintptr_t text = reinterpret_cast<uintptr_t>(static_cast<IString*>(&out));
  // The three ways to miss a string: variable 0 is an int, variable 5 is past the two posted, and
  // message 3 is past the only one queued. The text is reset to "old" each round, or the first
  // clearing would hide a later call that wrote nothing.
  for (auto [i, j] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 5}, {3, 0}}) {
    out.Set("old");
    EXPECT_TRUE(Dispatch(21, {W(i), W(j), text}).answered);
    EXPECT_STREQ(out.Get(), "") << i << "," << j;
  }
  EXPECT_TRUE(Dispatch(21, {W(0), W(0), 0}).answered) << "a null string is left alone";

  // Without a manager every function answers its failure value.
  DestroyGUIEngine();
  // The answers differ by function: Init still gives 1, GetDelegateIndex gives -1,
  // GetFreeGUINumber and IsFocus give 0, and Join, having no result, leaves the word alone.
  EXPECT_EQ(Dispatch(0).result, 1u);
  EXPECT_EQ(Dispatch(14, {W(3)}).result, W(-1));
  EXPECT_EQ(Dispatch(3).result, 0u);
  EXPECT_EQ(Dispatch(9, {W(3)}).result, 0u);
  EXPECT_EQ(Dispatch(4, {W(3)}).result, kUntouched);
  // Refilled so that the empty text below can only come from this call: the string is cleared even
  // with no manager to ask.
  out.Set("old");
  Dispatch(21, {W(0), W(0), text});
  EXPECT_STREQ(out.Get(), "");
}

}  // namespace
}  // namespace gui_engine_library_test
}  // namespace guiengine
