// Calls, returns, jumps and switches, run on the real VM from assembled programs.
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_host.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"

namespace {

using vmtest::Sjis;

// Fixtures stay readable with a few shorthands, one per line, expanded into the
// plain instructions they stand for:
//   @get G          pushes global G
//   @set G V        global G = V (an integer or a label)
//   @or G V         global G |= V
//   @add G V        global G += V
//   @copy G L       global G = local L
//   @exit           system.Exit
std::string Expand(std::string_view source) {
  std::istringstream in{std::string(source)};
  std::ostringstream out;
  std::string line;
  // Leaves the page number and then the slot number on the stack. That pair is what REF reads
  // through and what ASSIGN, ORA and PLUSA write through, so each shorthand on a global starts
  // with it.
  auto variable = [&](const std::string& global) {
    out << "    PUSH_GLOBALPAGE\n    PUSH global:" << global << "\n";
  };
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string op, a, b;
    // Words are split at white space, and missing ones leave a and b empty. A blank line, label or
    // directive therefore matches no shorthand and reaches the last branch, while a shorthand's
    // value must be a single word.
    words >> op >> a >> b;
    if (op == "@get") {
      variable(a);
      out << "    REF\n";
    } else if (op == "@set" || op == "@or" || op == "@add") {
      variable(a);
      // The assigning instructions take page, slot and value and leave the result as one word. The
      // POP that follows drops it, so "@add depth 1" ends with the stack as deep as it began and
      // can stand between any two instructions.
      const char* assign = op == "@set" ? "ASSIGN" : op == "@or" ? "ORA" : "PLUSA";
      out << "    PUSH " << b << "\n    " << assign << "\n    POP\n";
    } else if (op == "@copy") {
      variable(a);
      // The local is read after the global's pair is on the stack, so ASSIGN finds page, slot and
      // value in that order. For a string local the value copied is its page number, which is how
      // an int global can name a text page.
      out << "    PUSH_LOCALPAGE\n    PUSH local:" << b << "\n    REF\n    ASSIGN\n    POP\n";
    } else if (op == "@exit") {
      out << "    PUSH 0\n    CALLSYS system.Exit\n";
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

// Replaces each occurrence, continuing behind the inserted text so that a value containing the key
// is not expanded again. The key must not be empty, since an empty key would be found at every
// position and the loop would not end. If the key does not occur, the text comes back unchanged
// without any sign of it.
std::string Replace(std::string text, std::string_view key, std::string_view value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The VM outlives the run, so a test reads globals, frame stacks and pages after the program has
// stopped. Tests that loop over cases start anew with every Run, and their checks on the exact
// message list count on earlier messages being gone.
class FlowOpsTest : public vmtest::VMHostTest {
 protected:
  // True does not mean that the script ended well: tests of failing programs assert it too, and
  // then look at Messages() for the error.
  bool Run(std::string_view source) { return RunProgram(Expand(source)); }

  // Init, then the test's own set-up of the VM, then Run.
  template <class Prepare>
  bool RunPrepared(std::string_view source, Prepare prepare) {
    // The program is written and loaded first because the set-up needs a live VM: pages can be
    // made only in its memory, and a program table changed after loading is no longer checked by
    // the loader.
    WriteProgram(Expand(source));
    // When the load is refused, prepare is not called, so it may use the VM without checking it.
    if (!StartVM()) return false;
    prepare();
    return vm().Run();
  }

  int32_t Global(std::string_view name) {
    const std::optional<int32_t> value = GlobalInt(name);
    EXPECT_TRUE(value.has_value()) << name;
    // An unknown name has already been recorded as a failure. The fallback avoids reading an empty
    // optional and lets the test go on to its other checks.
    return value.value_or(INT32_MIN);
  }

  // A temporary string page, as the string instructions would push it.
  int32_t NewString(std::string_view utf8) { return vm().Memory().NewStringPage(Sjis(utf8)); }
  // Slots follow the order of the .global lines, so moving a declaration in a program changes what
  // a test sets here. In kScenario slot 0 is name and slot 1 is mode. A failed ASSERT leaves only
  // this helper, not the calling test.
  void SetGlobalSlot(uint32_t slot, int32_t value) {
    ASSERT_NE(vm().GlobalPage(), nullptr);
    ASSERT_TRUE(vm().GlobalPage()->SetSlot(slot, value));
  }
};

// ---- Jumps ----

constexpr char kJumps[] = R"(
.main main
.global int input
.global int result
.gset input {INPUT}
.func main void
@get input
    IFZ z_taken
    JUMP z_done
z_taken:
@or result 1
z_done:
@get input
    IFNZ nz_taken
    JUMP nz_done
nz_taken:
@or result 2
nz_done:
    JUMP skip
@or result 4
skip:
@exit
    RETURN
)";

// Each conditional jump that is taken sets its own bit in result. With input 0, IFZ goes to
// z_taken and sets 1, then IFNZ falls through to the JUMP past nz_taken, giving 1. With -1 only
// the second bit is set, giving 2. Both jumps taken would give 3.
TEST_F(FlowOpsTest, ConditionalJumpsTakeZeroAndAnyOtherWord) {
  struct Case {
    const char* input;
    int32_t taken;  // 1: IFZ jumped, 2: IFNZ jumped; 4 would mean JUMP fell through
  };
  // The smallest integer has only its top bit set, so a jump that looked at just the low half of
  // the word would see zero and give 1 instead of 2. The negative inputs also rule out a test for
  // "greater than zero".
  const Case cases[] = {{"0", 1}, {"1", 2}, {"-1", 2}, {"-2147483648", 2}, {"0x80", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(Run(Replace(kJumps, "{INPUT}", c.input)));
    EXPECT_EQ(Global("result"), c.taken);
    EXPECT_TRUE(Messages().empty());
  }
}

// ---- Calls and returns ----

constexpr char kCalls[] = R"(
.main main
.global int n
.global int fib
.global int difference
.global int computed
.gset n {N}
.func fib int
.arg int k
    PUSH_LOCALPAGE
    PUSH local:k
    REF
    PUSH 2
    LT
    IFZ recurse
    PUSH_LOCALPAGE
    PUSH local:k
    REF
    RETURN
recurse:
    PUSH_LOCALPAGE
    PUSH local:k
    REF
    PUSH 1
    MINUS
    CALLFUNC fib
    PUSH_LOCALPAGE
    PUSH local:k
    REF
    PUSH 2
    MINUS
    CALLFUNC fib
    PLUS
    RETURN
.func sub int
.arg int a
.arg int b
    PUSH_LOCALPAGE
    PUSH local:a
    REF
    PUSH_LOCALPAGE
    PUSH local:b
    REF
    MINUS
    RETURN
.func main void
    PUSH_GLOBALPAGE
    PUSH global:fib
@get n
    CALLFUNC fib
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:difference
    PUSH 10
    PUSH 3
    CALLFUNC sub
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:computed
    PUSH 100
    PUSH 1
    PUSH fn:sub
    PUSH functype:Binary
    CALLFUNC2
    ASSIGN
    POP
@exit
    RETURN
.functype Binary int
.arg int a
.arg int b
)";

// Covers direct calls and CALLFUNC2, which finds the function number and its type on top of the
// arguments. In fib the first call's result waits on the stack under the second call's argument
// until PLUS adds them. The target global's page and slot likewise wait under every call main
// makes, so a call that took or left a wrong number of words would spoil the ASSIGN.
TEST_F(FlowOpsTest, RecursionAndArgumentOrder) {
  struct Case {
    // Kept as text because it is pasted into the program source in place of {N}.
    const char* n;
    int32_t fib;
  };
  const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"10", 55}, {"20", 6765}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ASSERT_TRUE(Run(Replace(kCalls, "{N}", c.n)));
    EXPECT_EQ(Global("fib"), c.fib);
    // The first argument is the deepest word.
    EXPECT_EQ(Global("difference"), 7);
    // sub gets 100 and 1, so 99 shows the same order as the direct call; swapped arguments would
    // give -99.
    EXPECT_EQ(Global("computed"), 99);
    EXPECT_TRUE(Messages().empty());
    // Exit inside main: only the initial entry and main's frame remain.
    EXPECT_EQ(vm().LocalPages().Size(), 2);
    EXPECT_EQ(vm().ReturnAddresses().Size(), 1);
    EXPECT_EQ(vm().StackDepth(), 0);
  }
}

constexpr char kDive[] = R"(
.main main
.global int depth
.func dive void
@add depth 1
    CALLFUNC dive
    RETURN
.func main void
    CALLFUNC dive
    RETURN
)";

TEST_F(FlowOpsTest, TheCallThatFillsTheLocalPageStackIsRefused) {
  // dive adds to depth only once it is running, so the refused call is not counted and depth
  // equals the number of calls that got a frame.
  ASSERT_TRUE(Run(kDive));
  // 256 entries: the initial -1, main and 254 calls; the 255th call fails.
  EXPECT_EQ(Global("depth"), 254);
  EXPECT_EQ(vm().LocalPages().Size(), 256);
  EXPECT_EQ(Messages(), std::vector<std::string>{"関数呼び出しの深さ制限に到達しました"});
}

// A call collects at most 256 argument words. The loader refuses a function that
// declares more; one made another way is refused before anything is popped.
TEST_F(FlowOpsTest, ArgumentWordLimit) {
  // wide is declared first and so becomes function 0, which the second half of the test relies on
  // when it changes the loaded record.
  std::string source = ".main main\n.global int result\n.func wide int\n";
  for (int k = 0; k < 256; ++k) source += ".arg int a" + std::to_string(k) + "\n";
  source +=
      "    PUSH_LOCALPAGE\n    PUSH local:a255\n    REF\n    PUSH_LOCALPAGE\n    PUSH local:a0\n"
      "    REF\n    MINUS\n    RETURN\n.func main void\n    PUSH_GLOBALPAGE\n"
      "    PUSH global:result\n";
  // Argument k is 3k, so every word differs. wide returns a255 - a0 = 765 - 0, which checks both
  // ends of the argument block: reversed arguments would give -765.
  for (int k = 0; k < 256; ++k) source += "    PUSH " + std::to_string(k * 3) + "\n";
  source += "    CALLFUNC wide\n    ASSIGN\n    POP\n@exit\n    RETURN\n";

  ASSERT_TRUE(Run(source));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Global("result"), 255 * 3);

  ASSERT_TRUE(RunPrepared(source, [&] {
    trov3vm::FunctionRecord& wide = vm().MutableProgram().functions[0];
    // The variable list grows together with the count, so the record still describes all 257
    // parameters and the argument limit is the only rule it breaks.
    wide.variables.push_back(wide.variables.back());
    wide.argumentCount = 257;
  }));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "引数の数が上限の256を超えています：命令コード【 CALLFUNC 】"});
  // The two words are the page and slot of result, pushed before the 256 arguments. All 258 are
  // still there, which shows that the call was refused before it popped its first argument; there
  // were enough words for 257 pops, so this is not an underflow.
  EXPECT_EQ(vm().StackDepth(), 2 + 256);
}

// main's RETURN takes one word if there is one: three pushes leave 2, one push leaves 0, and no
// push also leaves 0 without an underflow report.
TEST_F(FlowOpsTest, MainReturningReportsWhatIsLeftWithoutPoppingAnEmptyStack) {
  const struct {
    const char* body;
    int left;
  } cases[] = {{"", 0}, {"    PUSH 1\n", 0}, {"    PUSH 1\n    PUSH 2\n    PUSH 3\n", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(Run(std::string(".main main\n.func main void\n") + c.body + "    RETURN\n"));
    EXPECT_EQ(vm().StackDepth(), c.left);
    // The report includes the number of live pages, which is asked of the VM after the run rather
    // than fixed here, so the test does not depend on how many pages a VM starts with.
    const std::string expected =
        "main関数の処理が終わりました。\nVMスタック残り = " + std::to_string(c.left) +
        "\n実在ページ数 = " + std::to_string(vm().CountLivePages());
    EXPECT_EQ(Messages(), std::vector<std::string>{expected});
  }
}

// ---- Methods and struct objects in locals ----

constexpr char kMethods[] = R"(
.main main
.struct Counter ctor=Counter@0 dtor=Counter@1
.member int n
.global int created
.global int destroyed
.global int result
.global int after
.global int mode
.func Counter@0 void
@add created 1
    PUSH_STRUCTPAGE
    PUSH member:Counter.n
    PUSH 100
    ASSIGN
    POP
    RETURN
.func Counter@1 void
@add destroyed 1
    RETURN
.func Counter@Add int
.arg int k
    PUSH_STRUCTPAGE
    PUSH member:Counter.n
    PUSH_LOCALPAGE
    PUSH local:k
    REF
    PLUSA
    RETURN
.func Counter@Set2 int
.arg int tens
.arg int ones
    PUSH_STRUCTPAGE
    PUSH member:Counter.n
    PUSH_LOCALPAGE
    PUSH local:tens
    REF
    PUSH 10
    MUL
    PUSH_LOCALPAGE
    PUSH local:ones
    REF
    PLUS
    ASSIGN
    RETURN
.func main void
.local struct@Counter obj
    SH_LOCALCREATE obj, Counter
    PUSH_GLOBALPAGE
    PUSH global:result
    PUSH_LOCALPAGE
    PUSH local:obj
    REF
    PUSH 5
    CALLMETHOD Counter@Add
    ASSIGN
    POP
    SH_LOCALDELETE obj
@copy after obj
    SH_LOCALDELETE obj
@exit
    RETURN
)";

// The constructor stores 100, and Add returns what PLUSA leaves, 100 + 5 = 105. The first
// SH_LOCALDELETE runs the destructor and sets the local to -1, which the program copies to after.
// That -1 is what makes the second delete do nothing.
TEST_F(FlowOpsTest, MethodCallsAndLocalObjects) {
  ASSERT_TRUE(Run(kMethods));
  EXPECT_EQ(Global("created"), 1);
  EXPECT_EQ(Global("result"), 105);
  EXPECT_EQ(Global("destroyed"), 1);  // the second delete found -1
  EXPECT_EQ(Global("after"), -1);
  EXPECT_TRUE(Messages().empty());
  // Every method, constructor and destructor call has taken its object off this stack again; only
  // main's frame is still open, and main has no object.
  EXPECT_EQ(vm().StructPages().Size(), 0);
  EXPECT_EQ(vm().LocalPages().Size(), 2);
}

TEST_F(FlowOpsTest, MethodOnNullReportsAfterPoppingItsArguments) {
  // The text to replace must match kMethods exactly, indentation and line end included, or the
  // object would be created as usual. The new lines push a marker, 77, then -1 as the object and 5
  // as the argument.
  const std::string source = Replace(kMethods, "    SH_LOCALCREATE obj, Counter\n",
                                     "    PUSH 77\n    PUSH -1\n    PUSH 5\n"
                                     "    CALLMETHOD Counter@Add\n");
  ASSERT_TRUE(Run(source));
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "【 CALLMETHOD 】命令\nNULLオブジェクトからメソッドが呼び出されました"});
  // CALLMETHOD has taken the argument 5 and the object -1 before it reports, so only the marker is
  // left. The rest of main does not run.
  EXPECT_EQ(vm().StackDepth(), 1);
  EXPECT_EQ(vm().Peek(), 77);
}

// Calls a method from the host while main is not yet running. The nested run must end at the
// method's own RETURN, put the instruction pointer and the frame stacks back, and leave just the
// result on the operand stack.
TEST_F(FlowOpsTest, RunMethodRunsToItsEndAndLeavesTheResult) {
  WriteProgram(Expand(kMethods));
  ASSERT_TRUE(StartVM());
  const int32_t object = vm().Memory().NewStructPage(0, true);  // the constructor runs nested
  ASSERT_GE(object, 0);
  EXPECT_EQ(Global("created"), 1);
  const int32_t set2 = vm().Program().FindFunctionIndex("Counter@Set2");
  const int32_t ip = vm().IPOffset();
  const int32_t frames = vm().LocalPages().Size();

  // Set2 computes 4 * 10 + 2 = 42, while swapped arguments would give 24.
  const int32_t arguments[] = {4, 2};  // first argument first
  EXPECT_TRUE(vm().RunMethod(object, set2, arguments));
  EXPECT_EQ(vm().StackDepth(), 1);
  EXPECT_EQ(vm().Peek(), 42);
  EXPECT_EQ(vm().IPOffset(), ip);
  EXPECT_EQ(vm().LocalPages().Size(), frames);
  EXPECT_EQ(vm().StructPages().Size(), 0);
  EXPECT_TRUE(vm().IsRunning());

  // Too few words for its parameters: refused before any frame is made.
  EXPECT_FALSE(vm().RunMethod(object, set2, {}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"【 RunMethod 】命令\n引数の設定に失敗しました"});
  EXPECT_EQ(vm().LocalPages().Size(), frames);
}

// True from RunMethod is no promise of a result: on a halted VM it answers true but makes no frame
// and pushes nothing. A caller that wants the result must check the stack or the VM's state before
// it pops.
TEST_F(FlowOpsTest, RunMethodOnAHaltedVMRunsNothing) {
  WriteProgram(Expand(kMethods));
  ASSERT_TRUE(StartVM());
  const int32_t object = vm().Memory().NewStructPage(0, true);
  ASSERT_GE(object, 0);
  vm().HaltExecution();
  const int32_t frames = vm().LocalPages().Size();
  const int32_t arguments[] = {4, 2};
  EXPECT_TRUE(vm().RunMethod(object, vm().Program().FindFunctionIndex("Counter@Set2"), arguments));
  EXPECT_EQ(vm().LocalPages().Size(), frames);
  EXPECT_EQ(vm().StackDepth(), 0);
}

// ---- Switches ----

constexpr char kSwitches[] = R"(
.main main
.global int input
.global int a
.global int b
.global int c
.gset input {INPUT}
.switch withdefault int default=other
.case 1 one
.case -2147483648 minimum
.case 3 other
.switch nodefault int
.case 1 one2
.switch strings string
.case "x" wrongkind
.func main void
@get input
    CMD_SWITCH withdefault
@set a 9
    JUMP a_done
one:
@set a 1
    JUMP a_done
minimum:
@set a 2
    JUMP a_done
other:
@set a 3
a_done:
@get input
    CMD_SWITCH nodefault
@set b 9
    JUMP b_done
one2:
@set b 1
b_done:
@get input
    CMD_SWITCH strings
@set c 9
    JUMP c_done
wrongkind:
@set c 1
c_done:
@exit
    RETURN
)";

// Sends one input through three tables. For 7, withdefault goes to other (a = 3), nodefault has no
// default and falls through (b = 9), and the string table is no match for an integer switch (c =
// 9). Input -1 is an ordinary unmatched value and takes the default.
TEST_F(FlowOpsTest, IntegerSwitch) {
  struct Case {
    const char* input;
    int32_t a, b, c;  // 9: fell through to the next instruction
  };
  // Input 3 does have a case, but its target has been set to -1, so a is 9 and not the 3 that the
  // default would give: a matched case without a usable target does not fall back to the default.
  const Case cases[] = {
      {"1", 1, 1, 9}, {"-2147483648", 2, 9, 9}, {"7", 3, 9, 9}, {"-1", 3, 9, 9},
      {"0", 3, 9, 9}, {"3", 9, 9, 9},  // a case whose target is -1 does not jump either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(RunPrepared(Replace(kSwitches, "{INPUT}", c.input), [&] {
      // The loader refuses a case target of -1; a table made another way must
      // still not move IP before the code.
      vm().MutableProgram().switchTables[0].intCases[3] = -1;
    }));
    EXPECT_EQ(Global("a"), c.a);
    EXPECT_EQ(Global("b"), c.b);  // default -1: no jump
    EXPECT_EQ(Global("c"), c.c);  // a string table never jumps here
    EXPECT_TRUE(Messages().empty());
  }
}

constexpr char kStringSwitches[] = R"(
.main main
.global int key1
.global int key2
.global int a
.global int b
.switch withdefault string default=other
.case "abc" abc
.case "" empty
.case "\x82\xA0" kana
.switch nodefault string
.case "abc" abc2
.func main void
@get key1
    CMD_STRSWITCH withdefault
@set a 9
    JUMP a_done
abc:
@set a 1
    JUMP a_done
empty:
@set a 2
    JUMP a_done
kana:
@set a 3
    JUMP a_done
other:
@set a 4
a_done:
@get key2
    CMD_STRSWITCH nodefault
@set b 9
    JUMP b_done
abc2:
@set b 1
b_done:
@exit
    RETURN
)";

// The keys "abcd" and "ABC" go to the default, so a match needs the whole string and the same
// letter case. The kana key is converted to Shift-JIS by NewString, which gives the two bytes
// written as escapes in the table.
TEST_F(FlowOpsTest, StringSwitchReleasesItsKey) {
  struct Case {
    const char* key;
    int32_t a, b;
  };
  const Case cases[] = {{"abc", 1, 1}, {"", 2, 9}, {"あ", 3, 9}, {"abcd", 4, 9}, {"ABC", 4, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Declared outside the set-up so that the page numbers are still known after the run, when the
    // pages themselves should be gone.
    int32_t pages[2] = {-1, -1};
    ASSERT_TRUE(RunPrepared(kStringSwitches, [&] {
      // Each switch gets a page of its own because CMD_STRSWITCH releases its key: with a shared
      // page the second switch would read one that the first had already freed.
      for (uint32_t k = 0; k < 2; ++k) {
        pages[k] = NewString(c.key);
        SetGlobalSlot(k, pages[k]);
      }
    }));
    EXPECT_EQ(Global("a"), c.a);
    EXPECT_EQ(Global("b"), c.b);
    EXPECT_TRUE(Messages().empty());
    // Checked for both switches and every case, so the key is released whether a case matched, the
    // default was taken or the switch fell through.
    for (const int32_t page : pages) EXPECT_EQ(vm().Memory().GetPage(page), nullptr);
  }
}

// ---- Scenario jumps ----

constexpr char kScenario[] = R"(
.main main
.struct Jumper ctor=Jumper@0
.member int unused
.global int name
.global int mode
.global int got
.global int expected
.func plain void
    RETURN
.func scene void scenario
.arg int x
@copy got x
@exit
    RETURN
.func Jumper@0 void
@get name
    CMD_SJUMP
    RETURN
.func deeper void
    PUSH 5
@get name
    CMD_SJUMP
after:
    RETURN
.func main void
.local struct@Jumper j
@set expected after
@get mode
    IFNZ nested
    CALLFUNC deeper
    RETURN
nested:
    SH_LOCALCREATE j, Jumper
    RETURN
)";

// With mode 0, main calls deeper, which pushes 5 and then the name of the target. CMD_SJUMP takes
// the name and drops the frames of deeper and main, but the 5 stays on the operand stack and
// becomes scene's argument x, hence got = 5.
TEST_F(FlowOpsTest, ScenarioJumpAbandonsEveryFrame) {
  ASSERT_TRUE(RunPrepared(kScenario, [&] { SetGlobalSlot(0, NewString("scene")); }));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Global("got"), 5);
  // scene runs alone: the initial entry and its own frame, its return address
  // behind the CMD_SJUMP above the end-of-program marker.
  EXPECT_EQ(vm().LocalPages().Size(), 2);
  const std::vector<int32_t> returns(vm().ReturnAddresses().Entries().begin(),
                                     vm().ReturnAddresses().Entries().end());
  // main stores the offset of the label after in expected before the jump, so the check needs no
  // code offset written into the test.
  EXPECT_EQ(returns, (std::vector<int32_t>{-1, Global("expected")}));
  const std::vector<int32_t> kinds(vm().CallKinds().Entries().begin(),
                                   vm().CallKinds().Entries().end());
  EXPECT_EQ(kinds, (std::vector<int32_t>{trov3vm::kCallGlobalObject, trov3vm::kCallFunction}));
}

TEST_F(FlowOpsTest, ScenarioJumpRefusals) {
  struct Case {
    const char* name;
    int32_t mode;
    const char* message;
    // 1 is the initial entry alone: when a jump to a wrong or unknown name is refused, the frames
    // of main and deeper are already gone. 3 is the initial entry, main and the constructor, all
    // still in place.
    int32_t framesLeft;
  };
  const Case cases[] = {
      {"plain", 0, "関数【 plain 】はシナリオ関数ではないのでジャンプできません", 1},
      {"nowhere", 0, "関数【 nowhere 】は存在しません", 1},
      // From a constructor: refused before any frame is popped.
      {"scene", 1, "ネストした実行の中ではシナリオジャンプできません：命令コード【 CMD_SJUMP 】",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunPrepared(kScenario, [&] {
      SetGlobalSlot(0, NewString(c.name));
      SetGlobalSlot(1, c.mode);
    }));
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(vm().LocalPages().Size(), c.framesLeft);
    // got stays at its starting 0, as scene must not have run in any of these cases.
    EXPECT_EQ(Global("got"), 0);
  }
}

// ---- Message and jump-notification functions ----

constexpr char kMessages[] = R"(
.main main
.msgf onmessage
.msg "first"
.msg "second"
.global int count
.global int number
.global int text
.func onmessage void
.arg string text
.arg int count
.arg int number
@copy count count
@copy number number
@copy text text
@exit
    RETURN
.func main void
    CallMessage "second"
    RETURN
)";

// Messages are numbered from 0 in the order of their .msg lines, so "second" is number 1 of a
// count of 2. The handler receives text, count and number in that order.
TEST_F(FlowOpsTest, CallMessagePassesTextCountAndNumber) {
  ASSERT_TRUE(Run(kMessages));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Global("count"), 2);
  EXPECT_EQ(Global("number"), 1);
  // onmessage calls Exit instead of returning, so its frame still stands and its text page can be
  // looked up here. The int global holds only the page number.
  const trov3vm::VMPage* text = vm().Memory().GetPage(Global("text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetString(), "second");
  EXPECT_FALSE(text->temporary);  // the frame owns it now
}

TEST_F(FlowOpsTest, CallMessageToAFunctionOfTwoParametersMakesNoFrame) {
  constexpr char kTwo[] = R"(
.main main
.msgf onmessage
.msg "first"
.global int reached
.func onmessage void
.arg string text
.arg int count
@set reached 2
    RETURN
.func main void
{CALL}
@set reached 1
@exit
    RETURN
)";
  // This run without the call gives the number of live pages to compare with; the rest of the
  // program is the same, so a difference could come only from CallMessage.
  ASSERT_TRUE(Run(Replace(kTwo, "{CALL}", "")));
  const int32_t pagesWithout = vm().CountLivePages();
  ASSERT_TRUE(Run(Replace(kTwo, "{CALL}", "    CallMessage 0")));
  EXPECT_TRUE(Messages().empty());
  // Shows that main went on after CallMessage: a function with the wrong number of parameters is
  // no error here, and no message is reported.
  EXPECT_EQ(Global("reached"), 1);
  EXPECT_EQ(vm().LocalPages().Size(), 2);
  EXPECT_EQ(vm().CountLivePages(), pagesWithout);  // no text page left behind
}

constexpr char kOnJump[] = R"(
.main main
.ojmp {OJMP}
.global int seen
.func twoargs void
.arg int a
.arg int b
    RETURN
.func onjump void
.arg int v
@copy seen v
    RETURN
.func main void
    PUSH 42
    ONJUMP
@exit
    RETURN
)";

TEST_F(FlowOpsTest, OnJump) {
  struct Case {
    const char* ojmp;
    int32_t seen;
    int32_t left;  // words on the stack after it
  };
  // A function with one parameter receives the pushed 42. With two parameters the word is still
  // taken but seen stays 0, and with -1, no function at all, ONJUMP leaves the word on the stack.
  // None of the three reports an error.
  const Case cases[] = {{"onjump", 42, 0}, {"twoargs", 0, 0}, {"-1", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ojmp);
    ASSERT_TRUE(Run(Replace(kOnJump, "{OJMP}", c.ojmp)));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Global("seen"), c.seen);
    EXPECT_EQ(vm().StackDepth(), c.left);
    EXPECT_EQ(vm().LocalPages().Size(), 2);
  }
}

// ---- Failures of single instructions ----

constexpr char kFailures[] = R"(
.main main
.msgf onmessage
.msg "only"
.file "scene.src"
.struct Point
.member int x
.global int reached
.switch sw int
.switch ssw string
.func helper void
    RETURN
.func onmessage void
.arg string text
.arg int count
.arg int number
    RETURN
.func main void
.local struct@Point p
{BODY}
@set reached 1
@exit
    RETURN
)";

// Each body is put at the start of main, before reached is set to 1, so reached tells whether the
// program got past it. helper is function 0, yet CALLFUNC2 treats the number 0 as a null function,
// while a negative or too large number is reported as not existing. The guard instructions differ:
// an unknown function or file number passes silently.
TEST_F(FlowOpsTest, FailuresReportAndHalt) {
  struct Case {
    const char* body;
    const char* message;  // empty: no report, the program goes on
  };
  const Case cases[] = {
      {"PUSH 0\nPUSH 0\nCALLFUNC2", "ヌル関数が呼び出されました：命令コード【 CALLFUNC2 】"},
      {"PUSH 99\nPUSH 0\nCALLFUNC2", "存在しない関数番号99：命令コード【 CALLFUNC 】"},
      {"PUSH -5\nPUSH 0\nCALLFUNC2", "存在しない関数番号-5：命令コード【 CALLFUNC 】"},
      {"CALLFUNC 99", "存在しない関数番号99：命令コード【 CALLFUNC 】"},
      {"CALLMETHOD 99", "【 CALLMETHOD 】命令\n存在しない関数番号 99"},
      {"CALLFUNC onmessage",
       "VMスタックが空なのに値を取り出そうとしました：命令コード【 CALLFUNC 】"},
      {"PUSH 1\nCMD_SWITCH 40", "無効なswitchテーブルです。命令コード【 CMD_SWITCH 】"},
      {"PUSH 1\nCMD_STRSWITCH 40", "無効なswitchテーブルです。命令コード【 CMD_STRSWITCH 】"},
      {"PUSH -1\nCMD_STRSWITCH ssw", "ページフレームの取得に失敗：命令コード【 CMD_STRSWITCH】"},
      {"PUSH -1\nCMD_SJUMP", "ページフレームの取得に失敗１：命令コード【 CMD_SJUMP 】"},
      {"CallMessage 5", "存在しない文字列データー5：命令コード【 CallMessage 】"},
      {"CallMessage 0", ""},
      {"FUNC_GUARD helper", "helper関数の中に処理が突入しました。"},
      {"FUNC_END_GUARD helper", "【 helper 】関数の終端に到達しました"},
      {"FILE_END_GUARD \"scene.src\"", "scene.srcファイルの終端に処理が到達しました"},
      {"FUNC_GUARD 99", ""},
      {"FUNC_END_GUARD -1", ""},
      {"FILE_END_GUARD 3", ""},
      {"SH_LOCALDELETE 9", "【 SH_LOCALDELETE 】命令\n範囲外アクセスエラー (Index = 9)"},
      {"SH_LOCALDELETE -1", "【 SH_LOCALDELETE 】命令\n範囲外アクセスエラー (Index = -1)"},
      {"SH_LOCALCREATE 9, Point", "【 SH_LOCALCREATE 】命令\n範囲外アクセスエラー (Index = 9)"},
      {"SH_LOCALCREATE p, 7",
       "【 SH_LOCALCREATE 】命令\n構造体フレームの作成に失敗しました StructNum = 7"},
      {"SH_LOCALCREATE p, Point\nSH_LOCALDELETE p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(Run(Replace(kFailures, "{BODY}", c.body)));
    const std::string message = c.message;
    if (message.empty()) {
      EXPECT_TRUE(Messages().empty());
      EXPECT_EQ(Global("reached"), 1);
    } else {
      // The whole list is compared, so a second report caused by the first error would also fail
      // the test.
      EXPECT_EQ(Messages(), std::vector<std::string>{message});
      EXPECT_EQ(Global("reached"), 0);
    }
  }
}

}  // namespace
