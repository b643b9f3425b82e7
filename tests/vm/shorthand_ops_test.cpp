// Short-hand instructions, run as assembled programs: each fused form against the
// plain sequence it stands for, the string and array forms against expected
// values, and the slot checks that keep broken operands inside their pages.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/instruction_fixture.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

// The two text helpers return a placeholder such as "<no string page>" when a page is missing or
// has another kind. That text matches no expected string, so a broken slot shows up as a failed
// comparison instead of a null dereference.
class ShortHandOpsTest : public InstructionTest {
 protected:
  // Runs a program whose first `count` globals are the int results; their values.
  std::vector<int32_t> RunAndReadResults(const std::string& program, int count) {
    // One test may run several programs on the same host_, so a flag left set by one run must not
    // be taken for the result of the next.
    host_.shutdownRequested = false;
    RunToExit(program);
    std::vector<int32_t> values;
    const trov3vm::VMPage* globals = vm().GlobalPage();
    // Without a global page the failure is recorded here and the list comes back empty. Callers
    // must compare sizes before indexing.
    if (globals == nullptr) {
      ADD_FAILURE() << "no global page";
      return values;
    }
    for (int i = 0; i < count; ++i) {
      int32_t value = 0;
      // A slot that cannot be read fails the test but still adds an entry, so values[i] stays the
      // value of global i.
      EXPECT_TRUE(globals->GetSlot(static_cast<uint32_t>(i), value)) << i;
      values.push_back(value);
    }
    return values;
  }

  // The text of the string page a global slot (or a page number) names.
  std::string TextOfPage(int32_t page) {
    // Looks the page up by number and checks its kind before reading it as text, because the
    // number may come straight from a VM word.
    const trov3vm::VMPage* record = vm().Memory().GetPage(page);
    if (record == nullptr || record->kind != trov3vm::kStringPage) return "<no string page>";
    return record->GetString();
  }
  // The text of the string page in global slot `slot`.
  std::string GlobalText(uint32_t slot) {
    // The slot of a string variable holds a page number, not the text, so reading it takes two
    // steps: slot to page number, then page to text.
    int32_t page = -1;
    const trov3vm::VMPage* globals = vm().GlobalPage();
    if (globals == nullptr || !globals->GetSlot(slot, page)) return "<no global>";
    return TextOfPage(page);
  }
};

// ---- Property: fused form == plain sequence on random valid operands ----

// The variables every case may touch. S runs the cases as its method, so "this"
// is the global obj; obj.sp is a T whose tu is a U; lt is a local T.
constexpr char kPropertyDeclarations[] = R"(
.struct U
.member int u0
.member int u1
.struct T
.member int t0
.member int t1
.member U tu
.struct S
.member int m0
.member int m1
.member int m2
.member int m3
.member T sp
.global S obj
.global int g0
.global int g1
.global int g2
.global int g3
.func U@bump void
  PUSH_STRUCTPAGE
  PUSH member:U.u0
  INC
  RETURN
.func T@bump void
  PUSH_STRUCTPAGE
  PUSH member:T.t0
  INC
  RETURN
.func S@bump void
  PUSH_STRUCTPAGE
  PUSH member:S.m3
  DEC
  RETURN
.func S@run void
.local int l0
.local int l1
.local int l2
.local int l3
.local int l4
.local int l5
.local T lt
  SH_LOCALCREATE lt, T
)";

// What a case's two forms are made of.
struct Form {
  // Both texts must leave the same number of words on the stack and use J only as a placeholder.
  // BuildPrograms puts a label of its own there for each case.
  std::string fused;
  std::string plain;
  // BuildPrograms stores exactly this many words after the form. A wrong count would leave words
  // behind or take words the form never pushed.
  int pushes = 0;      // words left on the stack
  // The jump itself pushes nothing; BuildPrograms adds one word that records whether it was taken.
  bool jumps = false;  // both forms end in a jump to label J
};

// Source of the random operands. Setup must run before a form is made for the same case, because
// the forms aim their constants at the values it leaves in locals and members. With a fixed seed
// std::mt19937 gives the same sequence everywhere, so a failing case comes back on the next run.
class CaseMaker {
 public:
  explicit CaseMaker(uint32_t seed) : rng_(seed) {}

  // Mixes four kinds of value with equal weight: -3 to 3, any 32-bit pattern, the two values at
  // either end of the int range, and -100 to 100. Uniform random ints alone would almost never hit
  // zero, equality or overflow.
  int32_t Value() {
    switch (Pick(4)) {
      case 0:
        return Pick(7) - 3;
      case 1:
        return static_cast<int32_t>(rng_());
      case 2:
        return Pick(2) != 0 ? INT32_MAX - Pick(2) : INT32_MIN + Pick(2);
      default:
        return Pick(201) - 100;
    }
  }
  // A constant that often equals, or is next to, `near`.
  int32_t Near(int32_t near) {
    switch (Pick(3)) {
      case 0:
        return near;
      case 1:
        // INT32_MAX is returned unchanged because adding one to it would overflow, which is
        // undefined in C++.
        return near == INT32_MAX ? near : near + 1;
      default:
        return Value();
    }
  }
  // Gives 0 to n - 1; n must be positive. The remainder is taken on unsigned values, so the result
  // is never negative.
  int32_t Pick(int32_t n) { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)); }

  // Plain statements giving every variable a random value; remembers the values
  // so the constants of the case can aim at them.
  std::string Setup() {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      // The value is kept before it is written into the program text, so locals[i] and members[i]
      // match what the VM variables will hold when the form runs.
      locals[i] = Value();
      text += Assign("PUSH_LOCALPAGE\n  PUSH local:l" + N(i), locals[i]);
      members[i] = Value();
      text += Assign("PUSH_STRUCTPAGE\n  PUSH member:S.m" + N(i), members[i]);
      text += Assign("PUSH_GLOBALPAGE\n  PUSH global:g" + N(i), Value());
    }
    for (int i = 0; i < 2; ++i) {
      text +=
          Assign("PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  PUSH member:T.t" + N(i), Value());
      text += Assign(
          "PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  PUSH member:T.tu\n  REF\n"
          "  PUSH member:U.u" +
              N(i),
          Value());
      text += Assign("PUSH_LOCALPAGE\n  PUSH local:lt\n  REF\n  PUSH member:T.t" + N(i), Value());
    }
    // l4, l5: a reference to one of the globals g0 .. g3
    text += "  PUSH_LOCALPAGE\n  PUSH local:l4\n  PUSH_GLOBALPAGE\n  ASSIGN\n  POP\n";
    // l4 holds the page and l5, the next local, the slot, which together make up one reference. It
    // points only at g0 to g3, so a store through it lands in a variable that is read back and
    // never in a result slot.
    text +=
        "  PUSH_LOCALPAGE\n  PUSH local:l5\n  PUSH global:g" + N(Pick(4)) + "\n  ASSIGN\n  POP\n";
    return text;
  }

  static std::string N(int64_t i) { return std::to_string(i); }

  // What l0 to l3 and m0 to m3 hold after the latest Setup. A form that changes one of them in its
  // own text has to update the entry as well, as the zero test in JumpForm does.
  int32_t locals[4] = {};
  int32_t members[4] = {};

 private:
  // `variable` must push a page and a slot, and its first line comes without indentation because
  // that is added here. ASSIGN leaves the assigned value on the stack, so the POP is needed to
  // keep the statement balanced.
  static std::string Assign(const std::string& variable, int32_t value) {
    return "  " + variable + "\n  PUSH " + N(value) + "\n  ASSIGN\n  POP\n";
  }

  std::mt19937 rng_;
};

// Pushes page and slot, then REF replaces the pair with the value stored there: one word in total.
std::string LocalRef(int i) {
  return "  PUSH_LOCALPAGE\n  PUSH local:l" + CaseMaker::N(i) + "\n  REF\n";
}
std::string MemberRef(int i) {
  return "  PUSH_STRUCTPAGE\n  PUSH member:S.m" + CaseMaker::N(i) + "\n  REF\n";
}

// Makes a form that only reads. All its random picks other than the constants are drawn before the
// text is built, and the last number in each result is the count of words the form pushes.
Form LoadForm(CaseMaker& m) {
  const int a = m.Pick(4);
  const int b = m.Pick(2);
  const std::string A = CaseMaker::N(a);
  const std::string B = CaseMaker::N(b);
  // Leaves the page number of the T inside obj on the stack, ready for a member slot to be pushed
  // on top of it.
  const std::string sp = "  PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n";
  switch (m.Pick(10)) {
    case 0:
      return {"  SH_LOCALREF l" + A + "\n", LocalRef(a), 1};
    case 1:
      return {"  SH_GLOBALREF g" + A + "\n", "  PUSH_GLOBALPAGE\n  PUSH global:g" + A + "\n  REF\n",
              1};
    case 2:
      return {"  SH_STRUCTREF m" + A + "\n", MemberRef(a), 1};
    case 3:
      return {"  SH_STRUCTREF2 sp, member:T.t" + B + "\n",
              sp + "  PUSH member:T.t" + B + "\n  REF\n", 1};
    case 4:
      return {"  SH_STRUCTREF3 sp, member:T.tu, member:U.u" + B + "\n",
              sp + "  PUSH member:T.tu\n  REF\n  PUSH member:U.u" + B + "\n  REF\n", 1};
    case 5:
      return {"  PUSH_GLOBALPAGE\n  SH_REF_IMM global:g" + A + "\n",
              "  PUSH_GLOBALPAGE\n  PUSH global:g" + A + "\n  REF\n", 1};
    case 6:
      return {"  PUSH_STRUCTPAGE\n  SH_REF_STRUCTREF2 member:S.sp, member:T.t" + B + "\n",
              sp + "  PUSH member:T.t" + B + "\n  REF\n", 1};
    case 7:
      // The only load that leaves two words: l4 and l5, the page and slot of the reference. Both
      // are stored and compared.
      return {"  SH_LOCALREFREF l4\n", "  PUSH_LOCALPAGE\n  PUSH local:l4\n  REFREF\n", 2};
    case 8: {
      // The constant is aimed at the member's current value, so the equal case and the off-by-one
      // case of GT both turn up often.
      const std::string k = CaseMaker::N(m.Near(m.members[a]));
      return {"  SH_STRUCTREF_GT_IMM m" + A + ", " + k + "\n",
              MemberRef(a) + "  PUSH " + k + "\n  GT\n", 1};
    }
    default: {
      // The plain form spells out the test as x < lo or x >= hi, so lo is inside the range and hi
      // is not. With x = 5, the bounds 0, 5 give 1 and the bounds 0, 6 give 0. Nothing keeps lo
      // below hi; both forms must agree on reversed bounds too.
      const int32_t lo = m.Near(m.locals[a]);
      const int32_t hi = m.Pick(2) != 0 ? m.Near(m.locals[a]) : m.Value();
      const std::string L = CaseMaker::N(lo);
      const std::string H = CaseMaker::N(hi);
      return {"  SH_LOCALREF_OUT_OF_RANGE l" + A + ", " + L + ", " + H + "\n",
              LocalRef(a) + "  PUSH " + L + "\n  LT\n" + LocalRef(a) + "  PUSH " + H +
                  "\n  GTE\n  OR\n",
              1};
    }
  }
}

// Makes a form that writes a variable and leaves nothing on the stack. Its effect is seen only
// through the variables read back after the case, so a store to the wrong slot among them shows up
// as well.
Form StoreForm(CaseMaker& m) {
  const int a = m.Pick(4);
  const int b = m.Pick(4);
  const std::string A = CaseMaker::N(a);
  const std::string B = CaseMaker::N(b);
  const std::string k = CaseMaker::N(m.Value());
  const std::string tc = "member:T.t" + CaseMaker::N(m.Pick(2));
  // Pushes the reference held in l4 and l5 as a page and slot pair, which is the target the later
  // ASSIGN writes to.
  const std::string refref = "  PUSH_LOCALPAGE\n  PUSH local:l4\n  REFREF\n";
  switch (m.Pick(13)) {
    case 0:
      return {"  SH_LOCALASSIGN l" + A + ", " + k + "\n",
              "  PUSH_LOCALPAGE\n  PUSH local:l" + A + "\n  PUSH " + k + "\n  ASSIGN\n  POP\n"};
    case 1:
      return {"  SH_STRUCT_ASSIGN_IMM m" + A + ", " + k + "\n",
              "  PUSH_STRUCTPAGE\n  PUSH member:S.m" + A + "\n  PUSH " + k + "\n  ASSIGN\n  POP\n"};
    case 2:
      return {"  SH_GLOBAL_ASSIGN_IMM g" + A + ", " + k + "\n",
              "  PUSH_GLOBALPAGE\n  PUSH global:g" + A + "\n  PUSH " + k + "\n  ASSIGN\n  POP\n"};
    case 3:
      return {"  SH_LOCALSTRUCT_ASSIGN_IMM lt, " + tc + ", " + k + "\n",
              "  PUSH_LOCALPAGE\n  PUSH local:lt\n  REF\n  PUSH " + tc + "\n  PUSH " + k +
                  "\n  ASSIGN\n  POP\n"};
    case 4:
      return {"  SH_LOCALINC l" + A + "\n", "  PUSH_LOCALPAGE\n  PUSH local:l" + A + "\n  INC\n"};
    case 5:
      return {"  SH_LOCALDEC l" + A + "\n", "  PUSH_LOCALPAGE\n  PUSH local:l" + A + "\n  DEC\n"};
    case 6:
      // The constant can be any int, so the subtraction may wrap; the fused form has to wrap in
      // the same way as MINUSA.
      return {"  SH_LOCAL_MINUSA_IMM l" + A + ", " + k + "\n",
              "  PUSH_LOCALPAGE\n  PUSH local:l" + A + "\n  PUSH " + k + "\n  MINUSA\n  POP\n"};
    case 7:
      return {
          "  SH_STRUCT_ASSIGN_LOCALREF m" + A + ", l" + B + "\n",
          "  PUSH_STRUCTPAGE\n  PUSH member:S.m" + A + "\n" + LocalRef(b) + "  ASSIGN\n  POP\n"};
    case 8:
      return {"  SH_GLOBAL_ASSIGN_LOCALREF g" + A + ", l" + B + "\n",
              "  PUSH_GLOBALPAGE\n  PUSH global:g" + A + "\n" + LocalRef(b) + "  ASSIGN\n  POP\n"};
    case 9:
      return {"  SH_LOCAL_ASSIGN_STRUCTREF l" + A + ", m" + B + "\n",
              "  PUSH_LOCALPAGE\n  PUSH local:l" + A + "\n" + MemberRef(b) + "  ASSIGN\n  POP\n"};
    case 10:
      return {"  SH_STRUCT_ASSIGN_LOCALREF_ITOBOOL m" + A + ", l" + B + "\n",
              "  PUSH_STRUCTPAGE\n  PUSH member:S.m" + A + "\n" + LocalRef(b) +
                  "  ITOBOOL\n  ASSIGN\n  POP\n"};
    case 11:
      return {"  SH_LOCALREFREF_ASSIGN_STRUCTREF l4, m" + B + "\n",
              refref + MemberRef(b) + "  ASSIGN\n  POP\n"};
    default:
      // The operand order differs from the plain sequence: the source struct comes first, then the
      // local holding the target reference, then the source member.
      return {"  SH_LOCALREFREF_ASSIGN_STRUCTREF2 sp, l4, " + tc + "\n",
              refref + "  PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  PUSH " + tc +
                  "\n  REF\n  ASSIGN\n  POP\n"};
  }
}

Form JumpForm(CaseMaker& m) {
  const int a = m.Pick(4);
  const int b = m.Pick(4);
  const std::string A = CaseMaker::N(a);
  const std::string B = CaseMaker::N(b);
  // Comparisons that share one shape: an operand, a constant and a jump. onThis selects a member
  // of "this" instead of a local.
  struct Compare {
    const char* fused;
    const char* plain;
    bool onThis;
  };
  static const Compare kCompares[] = {
      {"SH_IF_LOCALREF_LT_IMM", "LT", false}, {"SH_IF_LOCALREF_GTE_IMM", "GTE", false},
      {"SH_IF_LOCALREF_GT_IMM", "GT", false}, {"SH_IF_LOCALREF_NE_IMM", "NE", false},
      {"SH_IF_STRUCTREF_GT_IMM", "GT", true}, {"SH_IF_STRUCTREF_NE_IMM", "NE", true},
      {"SH_IF_STRUCTREF_EQ_IMM", "EQ", true},
  };
  // 0 to 6 index kCompares, while 7 and 8 are the two forms without a constant. A new table row
  // means moving these numbers too.
  const int choice = m.Pick(9);
  if (choice == 7) {
    // A zero test needs zeros to be worth anything.
    if (m.Pick(2) != 0) m.members[a] = 0;
    // The member is assigned again in both forms, because members[a] may just have been set to 0
    // while Setup has already written the old value into the program.
    const std::string set = "  PUSH_STRUCTPAGE\n  PUSH member:S.m" + A + "\n  PUSH " +
                            CaseMaker::N(m.members[a]) + "\n  ASSIGN\n  POP\n";
    return {set + "  SH_IF_STRUCTREF_Z m" + A + ", J\n", set + MemberRef(a) + "  IFZ J\n", 0, true};
  }
  // Here two variables are compared, so the plain form loads both and jumps when NE gives a
  // nonzero word.
  if (choice == 8) {
    return {"  SH_IF_STRUCTREF_NE_LOCALREF m" + A + ", l" + B + ", J\n",
            MemberRef(a) + LocalRef(b) + "  NE\n  IFNZ J\n", 0, true};
  }
  const Compare& c = kCompares[choice];
  // Near makes the operand equal to the constant in at least a third of the cases, so EQ and NE
  // take both branches and the order tests meet their boundary.
  const std::string k = CaseMaker::N(m.Near(c.onThis ? m.members[a] : m.locals[a]));
  const std::string operand = (c.onThis ? "m" : "l") + A;
  return {
      "  " + std::string(c.fused) + " " + operand + ", " + k + ", J\n",
      (c.onThis ? MemberRef(a) : LocalRef(a)) + "  PUSH " + k + "\n  " + c.plain + "\n  IFNZ J\n",
      0, true};
}

// The called methods return nothing, and each changes a member of a different struct: S@bump
// lowers m3, T@bump raises sp.t0 and U@bump raises sp.tu.u0. A call on the wrong object therefore
// changes the values read back.
Form MethodForm(CaseMaker& m) {
  switch (m.Pick(3)) {
    case 0:
      return {"  SH_THIS_CALLMETHOD_NO_PARAM S@bump\n", "  PUSH_STRUCTPAGE\n  CALLMETHOD S@bump\n"};
    case 1:
      return {"  SH_STRUCTREF_CALLMETHOD_NO_PARAM sp, T@bump\n",
              "  PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  CALLMETHOD T@bump\n"};
    default:
      return {"  SH_STRUCTREF2_CALLMETHOD_NO_PARAM sp, member:T.tu, U@bump\n",
              "  PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  PUSH member:T.tu\n  REF\n"
              "  CALLMETHOD U@bump\n"};
  }
}

// Every variable, read with plain instructions after a case.
std::vector<std::string> CapturedVariables() {
  // Gives 20 reads in a fixed order: l0 to l5, then m and g in pairs for 0 to 3, then sp.t,
  // sp.tu.u and lt.t for 0 and 1. Each read pushes one word.
  std::vector<std::string> reads;
  for (int i = 0; i < 6; ++i) reads.push_back(LocalRef(i));
  for (int i = 0; i < 4; ++i) {
    reads.push_back(MemberRef(i));
    reads.push_back("  PUSH_GLOBALPAGE\n  PUSH global:g" + CaseMaker::N(i) + "\n  REF\n");
  }
  for (int i = 0; i < 2; ++i) {
    const std::string I = CaseMaker::N(i);
    reads.push_back("  PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  PUSH member:T.t" + I +
                    "\n  REF\n");
    reads.push_back(
        "  PUSH_STRUCTPAGE\n  PUSH member:S.sp\n  REF\n  PUSH member:T.tu\n  REF\n"
        "  PUSH member:U.u" +
        I + "\n  REF\n");
    reads.push_back("  PUSH_LOCALPAGE\n  PUSH local:lt\n  REF\n  PUSH member:T.t" + I +
                    "\n  REF\n");
  }
  return reads;
}

struct PropertyPrograms {
  std::string fused;
  std::string plain;
  // Number of result globals, the same for both programs; they fill slots 0 to results - 1.
  int results = 0;
};

// Builds both programs side by side from one random sequence. Each case has one setup and one
// form, and matching results go to the same slot number in both programs, so the runs can be
// compared slot by slot.
PropertyPrograms BuildPrograms(uint32_t seed, int cases,
                               const std::function<Form(CaseMaker&)>& make) {
  CaseMaker maker(seed);
  const std::vector<std::string> captures = CapturedVariables();
  std::string fused;
  std::string plain;
  int next = 0;
  // Moves the top word into the next result slot. The first SWAP puts the global page under the
  // value and the second puts the slot under it, giving the page, slot, value order that ASSIGN
  // needs.
  auto store = [&next](std::string& body) {
    body +=
        "  PUSH_GLOBALPAGE\n  SWAP\n  PUSH " + CaseMaker::N(next++) + "\n  SWAP\n  ASSIGN\n  POP\n";
  };
  for (int i = 0; i < cases; ++i) {
    // Setup rewrites every variable that is read back, so a difference in one case does not carry
    // over into the next.
    const std::string setup = maker.Setup();
    const Form form = make(maker);
    const std::string label = "J" + CaseMaker::N(i);
    const std::string end = "E" + CaseMaker::N(i);
    // `op` is taken by value because its labels are edited here. Case 12, for example, uses J12
    // and E12, which keeps labels unique among the hundreds of cases in one function.
    auto emit = [&](std::string& body, std::string op) {
      body += setup;
      if (form.jumps) {
        // Only a J directly before the line end is replaced. Once it reads J12 the pattern no
        // longer matches, which is also what ends the two loops below.
        for (size_t at = op.find(", J\n"); at != std::string::npos; at = op.find(", J\n", at + 1))
          op.replace(at + 2, 1, label);
        for (size_t at = op.find("  IFZ J\n"); at != std::string::npos; at = op.find("  IFZ J\n"))
          op.replace(at + 6, 1, label);
        for (size_t at = op.find("  IFNZ J\n"); at != std::string::npos; at = op.find("  IFNZ J\n"))
          op.replace(at + 7, 1, label);
        // Turns the branch into a word that can be stored: falling through pushes 0 and skips to
        // the end label, while a taken jump lands on the label and pushes 1.
        body += op + "  PUSH 0\n  JUMP " + end + "\n" + label + ":\n  PUSH 1\n" + end + ":\n";
      } else {
        body += op;
      }
    };
    // Slot numbers are rewound to this point before the plain form is stored, so its words land in
    // the same slots as those of the fused form.
    const int first = next;
    emit(fused, form.fused);
    const int pushed = form.pushes + (form.jumps ? 1 : 0);
    for (int k = 0; k < pushed; ++k) store(fused);
    next = first;
    emit(plain, form.plain);
    for (int k = 0; k < pushed; ++k) store(plain);
    for (const std::string& read : captures) {
      // The same rewind for each variable read: both programs store it in this slot, and `next`
      // ends up one further on.
      const int slot = next;
      fused += read;
      store(fused);
      next = slot;
      plain += read;
      store(plain);
    }
  }
  auto wrap = [&](const std::string& body) {
    std::string text = ".main main\n";
    // The result globals have to be declared before all others. Only then is rN global slot N,
    // which both the stores above and RunAndReadResults rely on.
    for (int i = 0; i < next; ++i) text += ".global int r" + CaseMaker::N(i) + "\n";
    text += kPropertyDeclarations;
    text += body;
    // Closes S@run, whose body was left open by the declarations, and adds a main that calls it on
    // obj and exits.
    text +=
        "  RETURN\n.func main void\n  PUSH_GLOBALPAGE\n  PUSH global:obj\n  REF\n"
        "  CALLMETHOD S@run\n  PUSH 0\n  CALLSYS system.Exit\n  RETURN\n";
    return text;
  };
  return {wrap(fused), wrap(plain), next};
}

struct Family {
  const char* name;
  std::function<Form(CaseMaker&)> make;
};

// To trace a failing result back to its case, divide by the results per case: 20 for stores and
// method calls, 21 for jumps, where the taken flag comes first. In the stores family r45 is case
// 2, read 5, which is l5. Loads have 21, or 22 for the two-word form.
TEST_F(ShortHandOpsTest, FusedFormsMatchTheirPlainSequences) {
  const Family families[] = {
      {"loads", LoadForm},
      {"stores", StoreForm},
      {"jumps", JumpForm},
      {"method calls", MethodForm},
  };
  uint32_t seed = 20240601;
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    // Each family gets its own seed, so changing the forms of one family leaves the programs of
    // the others as they were.
    const PropertyPrograms programs = BuildPrograms(seed++, 300, family.make);
    const std::vector<int32_t> fused = RunAndReadResults(programs.fused, programs.results);
    const std::vector<int32_t> plain = RunAndReadResults(programs.plain, programs.results);
    // Needed before the loop indexes both lists, since a run without a global page returns an
    // empty one.
    ASSERT_EQ(fused.size(), plain.size());
    for (size_t i = 0; i < fused.size(); ++i) {
      ASSERT_EQ(fused[i], plain[i]) << "result r" << i;
    }
  }
}

// ---- Edge cases of the int forms ----

TEST_F(ShortHandOpsTest, EdgeCases) {
  // The jump test uses the pattern found in the string program too: push 0, branch, and replace it
  // with 1 only when the branch was not taken. One word is left on either path.
  const std::string body = R"(
  SH_LOCALASSIGN x, 5
  SH_LOCALREF_OUT_OF_RANGE x, 0, 5
)" + StoreTop(0) + R"(
  SH_LOCALREF_OUT_OF_RANGE x, 0, 6
)" + StoreTop(1) + R"(
  SH_LOCALASSIGN x, -1
  PUSH 0
  SH_IF_LOCALREF_GTE_IMM x, 0, taken
  POP
  PUSH 1
taken:
)" + StoreTop(2) + R"(
  SH_LOCALASSIGN y, 7
  PUSH_GLOBALPAGE
  PUSH global:obj
  REF
  CALLMETHOD P@conv
  SH_LOCALASSIGN x, 2147483647
  SH_LOCALINC x
  SH_LOCALREF x
)" + StoreTop(4) + R"(
  SH_LOCAL_MINUSA_IMM x, 1
  SH_LOCALREF x
)" + StoreTop(5);
  // P@conv stores r3 itself, because the fused store needs a "this" to write to and main has none.
  std::string program = MainProgram(
      ".struct P\n.member int flag\n.global P obj\n"
      ".func P@conv void\n.local int z\n  SH_LOCALASSIGN z, 7\n"
      "  SH_STRUCT_ASSIGN_LOCALREF_ITOBOOL flag, z\n  SH_STRUCTREF flag\n"
      "  PUSH_GLOBALPAGE\n  SWAP\n  PUSH global:r3\n  SWAP\n  ASSIGN\n  POP\n  RETURN\n",
      body, 6);
  // The 16 characters replaced are exactly the main header line, which is put back with the two
  // locals declared after it.
  program.replace(program.find(".func main void\n"), 16,
                  ".func main void\n.local int x\n.local int y\n");
  RunToExit(program);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(Result(2), 1);  // signed: -1 >= 0 is false, no jump
  // The local holds 7, and ITOBOOL turns any nonzero value into 1.
  EXPECT_EQ(Result(3), 1);
  // INT32_MAX plus one wraps to INT32_MIN, and the subtraction that follows wraps back to
  // INT32_MAX.
  EXPECT_EQ(Result(4), INT32_MIN);
  EXPECT_EQ(Result(5), INT32_MAX);
  // Shows that no form left an extra word behind or took one too many.
  EXPECT_EQ(vm().StackDepth(), 0);
}

// A reference store whose pair names no page, or a slot outside it, writes nothing
// and reports nothing.
TEST_F(ShortHandOpsTest, ReferenceStoresIgnoreInvalidTargets) {
  // The operand names the first of two adjacent locals, page and slot. The program tries page -1,
  // then a real page with slot 100000, and last a valid pair that points at r0.
  const std::string program = MainProgram(R"(
.struct Q
.member int v
.global Q obj
.func Q@run void
.local int page
.local int slot
  SH_STRUCT_ASSIGN_IMM v, 9
  SH_LOCALASSIGN page, -1
  SH_LOCALREFREF_ASSIGN_STRUCTREF page, v
  PUSH_LOCALPAGE
  PUSH local:page
  PUSH_GLOBALPAGE
  ASSIGN
  POP
  SH_LOCALASSIGN slot, 100000
  SH_LOCALREFREF_ASSIGN_STRUCTREF page, v
  SH_LOCALASSIGN slot, global:r0
  SH_LOCALREFREF_ASSIGN_STRUCTREF page, v
  RETURN
)",
                                          "  PUSH_GLOBALPAGE\n  PUSH global:obj\n  REF\n"
                                          "  CALLMETHOD Q@run\n",
                                          1);
  RunToExit(program);
  // The 9 shows that the run got past both bad stores and that the same instruction does write
  // when its pair is valid.
  EXPECT_EQ(Result(0), 9);
}

// ---- Strings, arrays and structs against expected values ----

constexpr char kStringProgram[] = R"(
.main main
.global int r0
.global int r1
.global int r2
.global int r3
.global int r4
.global int r5
.global int r6
.global int r7
.global int r8
.global int r9
.global int r10
.global int r11
.global int r12
.global int r13
.global int r14
.global int r15
.global int r16
.global int r17
.global int r18
.global int r19
.global int r20
.global int r21
.global int r22
.global int r23
.global int r24
.global int r25
.global int r26
.global int r27
.global int r28
.global int r29
.struct T
.member int t0
.struct W
.member string ms
.member array@string mas
.member array@T mast
.member T mt
.global W o
.global string gs
.global array@string gas
.global array@T gast
.global string out0
.global string out1
.global string out2
.global string out3
.global string out4
.global string out5
.global string out6
.global string out7
.func W@run void
.local string l0
.local string l1
.local array@string las
.local array@T lat
.local T lt
  SH_LOCALCREATE lt, T
  PUSH_LOCALPAGE
  PUSH local:l0
  REF
  SH_SASSIGN_STR0 "あbc"
  SH_LOCALSREF_EQ_STR0 l0, "あbc"
  @r0
  SH_LOCALSREF_NE_STR0 l0, "あbd"
  @r1
  SH_LOCALSREF_EMPTY l1
  @r2
  SH_LOCALSREF_EMPTY l0
  @r3
  SH_STRUCTREF_SASSIGN_LOCALSREF ms, l0
  SH_STRUCTSREF_EQ_LOCALSREF ms, l0
  @r4
  SH_STRUCTSREF_NE_LOCALSREF ms, l1
  @r5
  SH_STRUCTSREF_NE_STR0 ms, "あbc"
  @r6
  SH_STRUCTSREF_EMPTY ms
  @r7
  PUSH_GLOBALPAGE
  PUSH global:gs
  REF
  SH_SASSIGN_STRUCTSREF ms
  SH_GLOBALSREF_NE_STR0 gs, "あbc"
  @r8
  SH_GLOBALSREF_EMPTY gs
  @r9
  SH_LOCALREF_SASSIGN_LOCALSREF l1, l0
  PUSH_GLOBALPAGE
  PUSH global:out0
  REF
  SH_SASSIGN_LOCALSREF l1
  PUSH_GLOBALPAGE
  PUSH global:out1
  REF
  SH_SASSIGN_STR0 9999
  PUSH_GLOBALPAGE
  PUSH global:out2
  REF
  PUSH_STRUCTPAGE
  PUSH member:W.ms
  SH_S_ASSIGN_REF
  PUSH_GLOBALPAGE
  PUSH global:out3
  REF
  SH_SASSIGN_GLOBALSREF gs
  SH_LOCALREF_S_REF l0
  @r10
  SH_GLOBALREF_S_REF gs
  @r11
  SH_STRUCTREF_S_REF ms
  @r12
  PUSH_GLOBALPAGE
  SH_REF_S_REF global:gs
  @r13
  PUSH_GLOBALPAGE
  PUSH global:out4
  SH_SREF_EMPTY
  @r14
  PUSH 0
  PUSH_STRUCTPAGE
  PUSH member:W.ms
  SH_IF_SREF_NE_STR0 "あbc", same
  POP
  PUSH 1
same:
  @r15
  PUSH 0
  PUSH_STRUCTPAGE
  PUSH member:W.ms
  SH_IF_SREF_NE_STR0 "x", differ
  POP
  PUSH 1
differ:
  @r16
  PUSH 0
  SH_IF_STRUCT_A_NOT_EMPTY mas, full1
  POP
  PUSH 1
full1:
  @r17
  SH_STRUCTREF_NUMOF mas
  @r18
  SH_STRUCT_A_PUSHBACK_LOCALSREF mas, l0
  PUSH_LOCALPAGE
  PUSH local:l1
  REF
  SH_SASSIGN_STR0 "x"
  SH_STRUCT_A_PUSHBACK_LOCALSREF mas, l1
  SH_STRUCT_A_PUSHBACK_LOCALSREF mas, l0
  PUSH 0
  SH_IF_STRUCT_A_NOT_EMPTY mas, full2
  POP
  PUSH 1
full2:
  @r19
  SH_STRUCTREF_NUMOF mas
  @r20
  PUSH_STRUCTPAGE
  PUSH member:W.mas
  PUSH -3
  PUSH 100
  PUSH_LOCALPAGE
  PUSH local:l0
  SH_A_FIND_SREF
  @r21
  PUSH_STRUCTPAGE
  PUSH member:W.mas
  PUSH 1
  PUSH 100
  PUSH_LOCALPAGE
  PUSH local:l0
  SH_A_FIND_SREF
  @r22
  PUSH_STRUCTPAGE
  PUSH member:W.mas
  PUSH 0
  PUSH 1
  PUSH_LOCALPAGE
  PUSH local:l1
  SH_A_FIND_SREF
  @r23
  SH_GLOBAL_A_PUSHBACK_LOCALSREF gas, l1
  SH_GLOBALREF_NUMOF gas
  @r24
  SH_LOCAL_A_PUSHBACK_LOCALSREF las, l1
  SH_LOCAL_A_PUSHBACK_LOCALSREF las, l0
  SH_LOCALSTRUCT_ASSIGN_IMM lt, member:T.t0, 41
  SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT lat, lt
  SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT gast, lt
  SH_LOCALSTRUCT_ASSIGN_IMM lt, member:T.t0, 42
  SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT mast, lt
  SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT mast, lt
  SH_LOCALSTRUCT_ASSIGN_IMM lt, member:T.t0, 0
  SH_STRUCTREF_NUMOF mast
  @r25
  PUSH_LOCALPAGE
  PUSH local:lat
  REF
  SH_REF_STRUCTREF2 0, member:T.t0
  @r26
  SH_GLOBALREF_NUMOF gast
  @r27
  PUSH_STRUCTPAGE
  PUSH member:W.mt
  REF
  PUSH member:T.t0
  PUSH 33
  ASSIGN
  POP
  SH_STRUCTREF_SR_REF mt, T
  SH_REF_IMM member:T.t0
  @r28
  PUSH_GLOBALPAGE
  PUSH global:out5
  REF
  PUSH 0
  SH_S_ASSIGN_FUNC_STACK_NAME
  PUSH_GLOBALPAGE
  PUSH global:out6
  REF
  PUSH 1
  SH_S_ASSIGN_FUNC_STACK_NAME
  PUSH_GLOBALPAGE
  PUSH global:out7
  REF
  PUSH 9
  SH_S_ASSIGN_FUNC_STACK_NAME
  PUSH_LOCALPAGE
  PUSH local:las
  PUSH 0
  PUSH 100
  PUSH_LOCALPAGE
  PUSH local:l0
  SH_A_FIND_SREF
  @r29
  RETURN
.func main void
  PUSH_GLOBALPAGE
  PUSH global:o
  REF
  CALLMETHOD W@run
  PUSH 0
  CALLSYS system.Exit
  RETURN
)";

// The results come in three kinds: plain ints in r0 to r29, page numbers of pushed strings in r10
// to r13, and texts in the out globals.
TEST_F(ShortHandOpsTest, StringArrayAndStructForms) {
  std::string program = kStringProgram;
  // "@rN" stores the top word into rN.
  for (size_t at = program.find("  @r"); at != std::string::npos; at = program.find("  @r")) {
    // The search text includes the two spaces before the @, so the "@r" in W@run is left alone.
    // The line end stays in place, and since the new text contains no marker the loop ends.
    const size_t end = program.find('\n', at);
    const std::string name = program.substr(at + 3, end - at - 3);
    program.replace(
        at, end - at,
        "  PUSH_GLOBALPAGE\n  SWAP\n  PUSH global:" + name + "\n  SWAP\n  ASSIGN\n  POP");
  }
  RunToExit(program);
  constexpr uint32_t kOut = 34;  // out0: after r0 .. r29, o, gs, gas, gast
  // The expected text goes through Sjis before it is compared with the contents of string pages.
  const std::string abc = Sjis("あbc");
  // The zeros are tests that must not hold: l0, ms and gs are not empty, and ms and gs do not
  // differ from the literal. r2 is 1 because l1 has not been assigned at that point.
  const std::vector<int32_t> expected = {1, 1, 1, 0, 1, 1, 0, 0, 0, 0};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Result(static_cast<int>(i)), expected[i]) << "r" << i;
  }
  EXPECT_EQ(GlobalText(kOut + 0), abc);
  // 9999 was given as a plain string number instead of a literal. It is expected to yield this
  // text, not an error report.
  EXPECT_EQ(GlobalText(kOut + 1), "(null)");
  EXPECT_EQ(GlobalText(kOut + 2), abc);
  EXPECT_EQ(GlobalText(kOut + 3), abc);
  for (int k = 10; k <= 13; ++k) {
    EXPECT_EQ(TextOfPage(Result(k)), abc) << "r" << k;
    // The slots hold page numbers. The temporary flag shows that the instruction pushed a copy and
    // not the page of the variable itself.
    const trov3vm::VMPage* copy = vm().Memory().GetPage(Result(k));
    EXPECT_TRUE(copy != nullptr && copy->temporary) << "r" << k;
  }
  // out4 is never assigned, so it still counts as empty.
  EXPECT_EQ(Result(14), 1);
  // The jumps leave 0 when taken, 1 when not.
  EXPECT_EQ(Result(15), 1);  // equal: no jump
  EXPECT_EQ(Result(16), 0);
  EXPECT_EQ(Result(17), 1);  // unallocated: no jump
  EXPECT_EQ(Result(18), 0);
  EXPECT_EQ(Result(19), 0);
  // Three elements were pushed: the text of l0, "x", and the text of l0 again. The searches below
  // depend on this order.
  EXPECT_EQ(Result(20), 3);
  EXPECT_EQ(Result(21), 0);  // start -3, end 100: elements 0 to 2
  // Starting at 1 skips the match at element 0, so the second copy is found. The result is an
  // index into the whole array, not an offset from the start.
  EXPECT_EQ(Result(22), 2);
  EXPECT_EQ(Result(23), -1);  // "x" is element 1, outside [0, 1)
  EXPECT_EQ(Result(24), 1);
  EXPECT_EQ(Result(25), 2);
  // lt was set to 42 and then to 0 after this push, so 41 shows that the array holds its own copy
  // of the struct.
  EXPECT_EQ(Result(26), 41);
  EXPECT_EQ(Result(27), 1);
  EXPECT_EQ(Result(28), 33);
  EXPECT_EQ(Result(29), 1);  // las holds "x", then l0
  // Level 0 is the running function and level 1 its caller. Level 9 lies beyond the two calls on
  // the stack and gives an empty text.
  EXPECT_EQ(GlobalText(kOut + 5), "W@run");
  EXPECT_EQ(GlobalText(kOut + 6), "main");
  EXPECT_EQ(GlobalText(kOut + 7), "");
}

// ---- Broken operands report and halt instead of leaving the page ----

struct BadCase {
  // Placed at the start of main, where there is no "this", one int local in slot 0 and one int
  // global, r0.
  const char* code;
  // Only a part of the report has to match, so any text around it may differ.
  const char* message;
};

// Covers slots below zero and past the end, missing pages, ints used where a string or array is
// expected, and a first slot of 2147483647, whose second slot would not fit an int. The last entry
// expects the name CALLMETHOD in the report, not that of the fused form.
const std::vector<BadCase> kBadOperands = {
    {"  SH_LOCALREF 99\n", "変数エラー：命令コード【 SH_LOCALREF 】"},
    {"  SH_LOCALREF -1\n", "変数エラー：命令コード【 SH_LOCALREF 】"},
    {"  SH_LOCALASSIGN 1000000, 5\n", "変数エラー：命令コード【 SH_LOCALASSIGN 】"},
    {"  SH_LOCALINC 2\n", "変数エラー：命令コード【 SH_LOCALINC 】"},
    {"  SH_GLOBAL_ASSIGN_IMM 5000, 1\n", "変数エラー：命令コード【 SH_GLOBAL_ASSIGN_IMM 】"},
    {"  SH_STRUCTREF 0\n", "ページエラー：命令コード【 SH_STRUCTREF 】"},
    {"  PUSH -1\n  SH_REF_IMM 0\n", "ページエラー：命令コード【 SH_REF_IMM 】"},
    {"  SH_LOCALREFREF 1\n", "変数エラー：命令コード【 SH_LOCALREFREF 】"},
    {"  SH_LOCALREFREF 2147483647\n", "変数エラー：命令コード【 SH_LOCALREFREF 】"},
    {"  SH_IF_LOCALREF_LT_IMM 7, 0, 0\n", "変数エラー：命令コード【 SH_IF_LOCALREF_LT_IMM 】"},
    {"  SH_LOCALSREF_EMPTY 0\n", "ページエラー：命令コード【 SH_LOCALSREF_EMPTY 】"},
    {"  SH_GLOBALREF_NUMOF 0\n", "ページエラー：命令コード【 SH_GLOBALREF_NUMOF 】"},
    {"  PUSH 0\n  PUSH -1\n  PUSH 77\n  SH_S_ASSIGN_REF\n",
     "文字列ページの取得に失敗しました\nページ = -1, インデックス = 77"},
    {"  PUSH 12345\n  SH_SASSIGN_LOCALSREF 0\n",
     "ページエラー：命令コード【 SH_SASSIGN_LOCALSREF 】"},
    {"  SH_THIS_CALLMETHOD_NO_PARAM 0\n",
     "【 CALLMETHOD 】命令\nNULLオブジェクトからメソッドが呼び出されました"},
};

// Each entry runs as its own program, followed by a store to r0 that must not be reached.
TEST_F(ShortHandOpsTest, BrokenOperandsReportAndHalt) {
  for (const BadCase& c : kBadOperands) {
    SCOPED_TRACE(c.code);
    host_.shutdownRequested = false;
    // main's local 0 is an int; r0 stays 0 unless the run goes on after the report.
    std::string program =
        MainProgram("", std::string(c.code) + "  SH_GLOBAL_ASSIGN_IMM r0, 1\n", 1);
    program.replace(program.find(".func main void\n"), 16, ".func main void\n.local int x\n");
    ASSERT_TRUE(RunProgram(program));
    const Texts messages = Messages();
    // Exactly one report: a second would mean that the run went on after the first. This is an
    // ASSERT because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_EQ(Result(0), 0);
    // The run must end through the error and not by reaching a normal exit.
    EXPECT_FALSE(host_.shutdownRequested);
  }
}

}  // namespace
}  // namespace vmtest
