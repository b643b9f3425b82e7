// Fused forms against the plain instructions they stand for: random operands,
// stacks and budgets give the same observable run with fusion on and off, and as
// the instruction table stepped one at a time; jump targets split sequences;
// resume saves land inside them; errors right after one read as the plain ones;
// calls through every call form stop at the depth limit as plain calls do.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_host.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "vm/exec/decoded_code.h"
#include "vm/exec/resume_save_calls.h"

namespace vmtest {
namespace {

using trov3vm::FusedForm;

constexpr int kResults = 8;
constexpr int kLocals = 6;  // v0 .. v3, s, n
constexpr int kMembers = 3;

// Assembly text and its code bytes, made here without the assembler (thousands of
// cases): operands are numbers or labels.
class Source {
 public:
  void Lines(const std::string& text) {
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      Line(text.substr(at, end - at));
    }
  }
  void Line(const std::string& line) {
    text_ += line + "\n";
    if (line.empty() || line[0] == '.') return;
    if (line.back() == ':') {
      labels_[line.substr(0, line.size() - 1)] = static_cast<uint32_t>(code_.size());
      return;
    }
    std::vector<std::string> words;
    for (size_t at = 0, end; at < line.size(); at = end + 1) {
      end = line.find_first_of(" ,", at);
      if (end == std::string::npos) end = line.size();
      if (end > at) words.push_back(line.substr(at, end - at));
    }
    const int opcode = trov3vm::FindOpcode(words[0]);
    EXPECT_GE(opcode, 0) << words[0];
    EXPECT_EQ(static_cast<int>(words.size()) - 1, trov3vm::GetOpcodeInfo(opcode).operands) << line;
    Put(static_cast<uint32_t>(opcode), 2);
    for (size_t k = 1; k < words.size(); ++k) {
      const char first = words[k][0];
      if (first == '-' || (first >= '0' && first <= '9')) {
        Put(static_cast<uint32_t>(std::stoll(words[k])), 4);
      } else {
        fixups_.emplace_back(code_.size(), words[k]);
        Put(0, 4);
      }
    }
    ++instructions_;
  }
  const std::string& Text() const { return text_; }
  uint32_t At(const std::string& label) const { return labels_.at(label); }
  uint32_t Instructions() const { return instructions_; }
  std::vector<uint8_t> Code() const {
    std::vector<uint8_t> code = code_;
    for (const auto& [at, label] : fixups_) {
      const uint32_t value = At(label);
      for (int b = 0; b < 4; ++b) code[at + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    return code;
  }

 private:
  void Put(uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) code_.push_back(static_cast<uint8_t>(value >> (8 * b)));
  }

  std::string text_;
  std::vector<uint8_t> code_;
  std::vector<std::pair<size_t, std::string>> fixups_;
  std::map<std::string, uint32_t> labels_;
  uint32_t instructions_ = 0;
};

// The functions a case's calls name: f0, f1 and f2 take that many words and have
// plain frames, fs has a text local (its calls take the full path), g holds the
// sequences that end in RETURN.
constexpr int32_t kCallees = 4;
constexpr int32_t kCalleeArguments[kCallees] = {0, 1, 2, 1};
constexpr char kG[] = "4";
constexpr int32_t kGArguments = 4;

bool Has(const FusedForm& form, uint16_t opcode) {
  return std::count(form.opcodes, form.opcodes + form.count, opcode) != 0;
}

// The operand words a sequence's plain instructions take from and leave on the stack;
// a CALLFUNC takes its callee's `arguments` and leaves the result.
struct StackUse {
  int pops;
  int pushes;
};

StackUse UseOf(uint16_t opcode, int arguments = 0) {
  switch (opcode) {
    case trov3vm::OP_PUSH_LOCALPAGE:
    case trov3vm::OP_PUSH:
      return {0, 1};
    case trov3vm::OP_POP:
    case trov3vm::OP_IFZ:
    case trov3vm::OP_IFNZ:
      return {1, 0};
    case trov3vm::OP_ASSIGN:
      return {3, 1};
    case trov3vm::OP_INC:
    case trov3vm::OP_DEC:
      return {2, 0};
    case trov3vm::OP_CALLFUNC:
      return {arguments, 1};
    case trov3vm::OP_RETURN:
      return {0, 0};
    default:  // REF, the binaries, the compares
      break;
  }
  const std::string_view name = trov3vm::GetOpcodeInfo(opcode).name;
  return {name.back() == 'A' ? 3 : 2, 1};
}

bool IsBranch(const FusedForm& form) {
  const uint16_t last = form.opcodes[form.count - 1];
  return last == trov3vm::OP_IFZ || last == trov3vm::OP_IFNZ;
}

// Everything a run leaves that a script or a host could see.
struct Outcome {
  bool loaded = false;
  std::vector<std::string> messages;
  std::vector<int32_t> stack;
  int32_t ip = -1;
  bool halted = false;
  bool budgetSpent = false;
  // Per page number: its kind, count, serial number and bytes; empty for a
  // missing page.
  std::vector<std::vector<uint8_t>> pages;
  // The four frame stacks, bottom first, and the free page numbers.
  std::vector<std::vector<int32_t>> frames;
};

void ExpectSame(const Outcome& fused, const Outcome& plain) {
  EXPECT_EQ(fused.loaded, plain.loaded);
  EXPECT_EQ(fused.messages, plain.messages);
  EXPECT_EQ(fused.stack, plain.stack);
  EXPECT_EQ(fused.ip, plain.ip);
  EXPECT_EQ(fused.halted, plain.halted);
  EXPECT_EQ(fused.budgetSpent, plain.budgetSpent);
  EXPECT_TRUE(fused.pages == plain.pages) << "page memory differs";
  EXPECT_EQ(fused.frames, plain.frames);
}

// The result globals and a struct type.
std::string Tables() {
  std::string text = ".main main\n";
  for (int i = 0; i < kResults; ++i) text += ".global int r" + std::to_string(i) + "\n";
  return text + ".struct S\n.member int m0\n.member int m1\n.member int m2\n";
}

// main, with int locals around a struct.
std::string Main() {
  return ".func main void\n.local int v0\n.local int v1\n.local int v2\n.local int v3\n"
         ".local struct@S s\n.local int n\n";
}

std::string Header() {
  return Tables() + Main();
}

// The functions the random cases call (numbers 0 to 4, see kCalleeArguments), in
// numbers only so that Source encodes them. g's body is a jump to `gBody`, the
// case's code for g; its slots are main's, the struct an int.
std::string Callees(const std::string& gBody) {
  return ".func f0 int\nPUSH 7\nRETURN\n"
         ".func f1 int\n.arg int x\n"
         "PUSH_LOCALPAGE\nPUSH 0\nREF\nPUSH 3\nMUL\nPUSH 1\nPLUS\nRETURN\n"
         ".func f2 int\n.arg int x\n.arg int y\n"
         "PUSH_LOCALPAGE\nPUSH 0\nREF\nPUSH_LOCALPAGE\nPUSH 1\nREF\nPUSH 5\nMUL\nMINUS\nRETURN\n"
         ".func fs int\n.arg int x\n.local string t\n"
         "PUSH_LOCALPAGE\nPUSH 0\nREF\nPUSH 1\nPLUS\nRETURN\n"
         ".func g int\n.arg int v0\n.arg int v1\n.arg int v2\n.arg int v3\n"
         ".local int s\n.local int n\nJUMP " +
         gBody + "\n";
}

// The random cases' tables: the callees before main.
std::string CaseHeader() {
  return Tables() + Callees("0") + Main();
}

// Stores the top `count` words into r0 .. and exits.
void Tail(Source& s, int count) {
  for (int k = 0; k < count && k < kResults; ++k) {
    s.Line("PUSH_GLOBALPAGE");
    s.Line("SWAP");
    s.Line("PUSH " + std::to_string(k));
    s.Line("SWAP");
    s.Line("ASSIGN");
    s.Line("POP");
  }
  s.Line("PUSH 0");
  s.Line("CALLSYS 0");  // system.Exit
  s.Line("RETURN");
}

class FusedFormsTest : public VMHostTest {
 protected:
  // A new VM on the game folder's image, fusion as asked.
  bool Start(bool fuse) {
    vm_ = nullptr;
    common::SafeRelease(trov3vm::g_vm);
    host_.shutdownRequested = false;
    host_.pumpCalls = 0;
    host_.pumpBudgetExhausted = false;
    trov3vm::CreateVMInstance(nullptr, nullptr);
    vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    vm_->SetFusion(fuse);
    return vm_->Init(&host_, &host_);
  }

  Outcome Capture(bool loaded) {
    Outcome out;
    out.loaded = loaded;
    out.messages = Messages();
    if (!loaded) return out;
    const auto words = vm().StackWords();
    out.stack.assign(words.begin(), words.end());
    out.ip = vm().IPOffset();
    out.halted = vm().Halted();
    out.budgetSpent = vm().InstructionBudgetSpent();
    const trov3vm::CMemoryFrameManager& memory = vm().Memory();
    for (int32_t i = 0; i < memory.PageTableSize(); ++i) {
      std::vector<uint8_t> bytes;
      if (const trov3vm::VMPage* page = memory.GetPage(i)) {
        for (const int32_t field : {page->kind, page->refCount, page->serial})
          for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(field >> (8 * b)));
        bytes.insert(bytes.end(), page->data.data, page->data.data + page->data.size);
      }
      out.pages.push_back(std::move(bytes));
    }
    for (const trov3vm::FrameStack* stack :
         {&vm().LocalPages(), &vm().CallKinds(), &vm().ReturnAddresses(), &vm().StructPages()})
      out.frames.emplace_back(stack->Entries().begin(), stack->Entries().end());
    out.frames.push_back(memory.FreeList());
    return out;
  }

  // Runs the image written last; budget 0 means none.
  // `stepped`: one instruction at a time through the instruction table, as the
  // debugger steps, before Run ends the run the same way: the model of both loops.
  Outcome Run(bool fuse, uint64_t budget = 0, bool stepped = false) {
    const bool loaded = Start(fuse);
    if (loaded) {
      if (budget != 0) vm().SetInstructionBudget(budget);
      while (stepped && vm().State() == trov3vm::kStateRun && vm().IsRunning()) vm().ExecuteOne();
      vm().Run();
    }
    return Capture(loaded);
  }

  // Both runs of `source`, compared; answers the fused one.
  Outcome RunBoth(const std::string& source, uint64_t budget = 0) {
    WriteProgram(source);
    return RunWritten(budget);
  }

  // The same for main's code bytes after the header's tables.
  Outcome RunBoth(const std::vector<uint8_t>& code, uint64_t budget = 0) {
    WriteCode(code);
    return RunWritten(budget);
  }

  void WriteCode(const std::vector<uint8_t>& code) {
    static const tools::CodeImage header = [] {
      tools::CodeImage image;
      std::string errors;
      EXPECT_TRUE(tools::Assemble(CaseHeader(), tools::AssembleOptions{}, image, errors)) << errors;
      return image;
    }();
    tools::CodeImage image = header;
    image.code = code;
    std::vector<uint8_t> file;
    ASSERT_TRUE(tools::CCodeImageWriter::Write(image, file));
    game_.Write(host_.codeName,
                std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  }

  // The interpreter loop with and without its fused forms, and the table alone.
  Outcome RunWritten(uint64_t budget) {
    const Outcome stepped = Run(false, budget, true);
    const Outcome plain = Run(false, budget);
    const Outcome fused = Run(true, budget);
    ExpectSame(plain, stepped);
    ExpectSame(fused, plain);
    return fused;
  }
};

// Random cases: locals, a struct, the words under the sequence and its operands.
class CaseMaker {
 public:
  explicit CaseMaker(uint32_t seed) : random_(seed) {}

  int32_t Value() {
    const uint32_t pick = Below(20);
    if (pick < 12) return static_cast<int32_t>(Below(12)) - 3;
    if (pick < 15) {
      static constexpr int32_t kEdges[] = {INT32_MIN, INT32_MAX, -1, 0, 31, 32, 33};
      return kEdges[Below(std::size(kEdges))];
    }
    return static_cast<int32_t>(random_());
  }
  // A slot of `count`, or one of the numbers no page has.
  int32_t Slot(int count) {
    if (Below(10) < 7) return static_cast<int32_t>(Below(static_cast<uint32_t>(count)));
    static constexpr int32_t kBad[] = {-1, -2, INT32_MIN, INT32_MAX, 1000};
    const uint32_t pick = Below(std::size(kBad) + 2);
    return pick < std::size(kBad) ? kBad[pick]
                                  : count + static_cast<int32_t>(pick - std::size(kBad));
  }
  // A line that pushes a page number, valid or not.
  std::string PushPage() {
    switch (Below(5)) {
      case 0:
        return "PUSH_LOCALPAGE";
      case 1:
        return "PUSH_GLOBALPAGE";
      case 2:
        return "SH_LOCALREF 4";
      default:
        return "PUSH " + std::to_string(Value());
    }
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

 private:
  std::mt19937 random_;
};

struct FormCase {
  std::string source;
  std::vector<uint8_t> code;
  uint32_t start = 0;         // offset of the sequence
  uint32_t instructions = 0;  // in the image
  bool jumpsOutside = false;  // the loader refuses it
};

// What one random case runs.
struct CaseShape {
  int below = 0;            // words pushed before the sequence
  int room = -1;            // words left free on the stack, or -1: no filling
  bool barrier = true;      // a jump target at the sequence's start
  bool outside = false;     // its branch jumps outside the code
  bool inG = false;         // run in g, which main calls, rather than in main
  bool tableFirst = false;  // in g: a table instruction before the words
  int32_t callee = 0;       // the function its CALLFUNC names
};

// The words the sequence needs below it, with its CALLFUNC naming `callee`.
int WordsNeeded(const FusedForm& form, int32_t callee) {
  const int arguments = callee >= 0 && callee < kCallees ? kCalleeArguments[callee] : 0;
  int need = 0;
  for (int k = 0, depth = 0; k < form.count; ++k) {
    const StackUse use = UseOf(form.opcodes[k], arguments);
    need = std::max(need, use.pops - depth);
    depth += use.pushes - use.pops;
  }
  return need;
}

// The form's plain sequence after `below` words (or a stack `room` words short of
// full), in main with random locals or in g with main's int locals as arguments.
FormCase MakeCase(const FusedForm& form, CaseMaker& make, const CaseShape& shape) {
  Source s;
  s.Lines(Tables() + Callees("gbody") + Main());
  std::vector<int32_t> values;
  for (int v = 0; v < 4; ++v) {
    values.push_back(make.Value());
    s.Line("SH_LOCALASSIGN " + std::to_string(v) + ", " + std::to_string(values.back()));
  }
  s.Line("SH_LOCALCREATE 4, 0");
  for (int m = 0; m < kMembers; ++m) {
    s.Line("SH_LOCALREF 4");
    s.Line("PUSH " + std::to_string(m));
    s.Line("PUSH " + std::to_string(make.Value()));
    s.Line("ASSIGN");
    s.Line("POP");
  }
  for (int v = 0; v < 4; ++v) {
    if (make.Below(3) != 0) continue;
    // An int local holding a page number, for the member forms.
    s.Line("PUSH_LOCALPAGE");
    s.Line("PUSH " + std::to_string(v));
    s.Line(make.PushPage());
    s.Line("ASSIGN");
    s.Line("POP");
  }
  // A function's first call makes its frame through the instruction table, and its
  // return keeps the record for the next: a first call of the callee and of g
  // (which r7 = 1 sends straight back) puts the case's own calls on the fast path.
  if (shape.callee >= 0 && shape.callee < kCallees) {
    for (int k = 0; k < kCalleeArguments[shape.callee]; ++k) s.Line("PUSH 0");
    s.Line("CALLFUNC " + std::to_string(shape.callee));
    s.Line("POP");
  }
  if (shape.inG) {
    s.Lines("PUSH_GLOBALPAGE\nPUSH 7\nPUSH 1\nASSIGN\nPOP\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0");
    s.Line("CALLFUNC " + std::string(kG));
    s.Line("POP");
  }
  // The sequence's words, in main or in g: g's code follows main's tail.
  std::vector<std::string> body;
  const auto line = [&](const std::string& text) { body.push_back(text); };
  if (shape.inG) {
    for (const char* text : {"PUSH_GLOBALPAGE", "PUSH 7", "REF", "IFZ run", "PUSH_GLOBALPAGE",
                             "PUSH 7", "PUSH 0", "ASSIGN", "POP", "PUSH 0", "RETURN", "run:"})
      line(text);
  }
  if (shape.tableFirst) {
    // A table handler in g writes its frame to the frame stacks.
    line("PUSH 1");
    line("PUSH 2");
    line("SWAP");
    line("POP");
    line("POP");
  }
  if (shape.room >= 0) {
    // 1 + 32 q + r words, then `below` more, leave `room` free.
    const int fill = trov3vm::kMaxOperandStackWords - shape.below - shape.room;
    const int q = (fill - 1) / 32;
    const int r = fill - 1 - 32 * q;
    line("PUSH 7");
    line("SH_LOCALASSIGN 5, " + std::to_string(q));
    line("fill:");
    for (int k = 0; k < 32; ++k) line("DUP");
    line("SH_LOCALDEC 5");
    line("SH_IF_LOCALREF_GT_IMM 5, 0, fill");
    for (int k = 0; k < r; ++k) line("DUP");
  }
  // Stack forms name a variable in their bottom words: page, slot, value.
  const uint16_t lead = form.opcodes[0];
  const bool variable = lead == trov3vm::OP_ASSIGN || UseOf(lead).pops == 3;
  for (int k = 0; k < shape.below; ++k) {
    const int fromTop = shape.below - 1 - k;
    if (variable && fromTop == 2) {
      line(make.PushPage());
    } else if (variable && fromTop == 1) {
      line("PUSH " + std::to_string(make.Slot(kMembers)));
    } else {
      line("PUSH " + std::to_string(make.Value()));
    }
  }
  // A jump target at the start keeps the words' pushes from fusing into it.
  if (shape.barrier) line("JUMP seq");
  line("seq:");
  int depth = shape.below;
  uint16_t previous = 0;
  const int arguments =
      shape.callee >= 0 && shape.callee < kCallees ? kCalleeArguments[shape.callee] : 0;
  for (int k = 0; k < form.count; ++k) {
    const uint16_t op = form.opcodes[k];
    const std::string name(trov3vm::GetOpcodeInfo(op).name);
    if (op == trov3vm::OP_PUSH) {
      // After the local page: a local slot; after REF: a member slot (or the
      // immediate of LOCAL_LOAD_PUSH); else a number.
      const int32_t word = previous == trov3vm::OP_PUSH_LOCALPAGE ? make.Slot(kLocals)
                           : previous == trov3vm::OP_REF          ? make.Slot(kMembers)
                                                                  : make.Value();
      line("PUSH " + std::to_string(word));
    } else if (op == trov3vm::OP_IFZ || op == trov3vm::OP_IFNZ) {
      line(name + (shape.outside ? " 1000000" : " taken"));
    } else if (op == trov3vm::OP_CALLFUNC) {
      line(name + " " + std::to_string(shape.callee));
    } else {
      line(name);
    }
    depth += UseOf(op, arguments).pushes - UseOf(op, arguments).pops;
    previous = op;
  }
  // Nothing after the sequence may lengthen it: a jump, or a labelled return.
  const std::string after = shape.inG ? "JUMP back" : "JUMP tail";
  if (IsBranch(form)) {
    line("PUSH 100");
    line(after);
    line("taken:");
    line("PUSH 200");
    ++depth;
  } else if (!Has(form, trov3vm::OP_RETURN)) {
    line(after);
  }
  if (shape.inG) {
    line("back:");
    line("RETURN");
    for (int v = 0; v < kGArguments; ++v) s.Line("SH_LOCALREF " + std::to_string(v));
    s.Line("CALLFUNC " + std::string(kG));
    s.Line("JUMP tail");
  } else {
    for (const std::string& text : body) s.Line(text);
  }
  s.Line("tail:");
  Tail(s, std::max(depth, 0));
  s.Line("gbody:");
  if (shape.inG) {
    for (const std::string& text : body) s.Line(text);
  } else {
    s.Line("RETURN");  // g's jump needs a target inside the code
  }
  FormCase c;
  c.source = s.Text();
  c.code = s.Code();
  c.start = s.At("seq");
  c.instructions = s.Instructions();
  c.jumpsOutside = shape.outside;
  return c;
}

TEST_F(FusedFormsTest, EveryFormRunsAsItsPlainSequence) {
  constexpr int kCases = 20;
  for (const FusedForm& form : trov3vm::FusedForms()) {
    CaseMaker make(0x5eed0000u + form.number);
    const bool calls = Has(form, trov3vm::OP_CALLFUNC);
    const bool returns = Has(form, trov3vm::OP_RETURN);
    for (int i = 0; i < kCases; ++i) {
      CaseShape shape;
      // Mostly a plain callee, now and then one the full path calls or none at all.
      const uint32_t pick = make.Below(10);
      shape.callee = pick < 8 ? static_cast<int32_t>(make.Below(kCallees)) : pick == 8 ? 99 : -1;
      const int need = WordsNeeded(form, shape.callee);
      // Mostly enough words, sometimes too few; now and then a nearly full stack.
      shape.below = make.Below(4) == 0 ? static_cast<int>(make.Below(need + 1))
                                       : need + static_cast<int>(make.Below(2));
      shape.room = make.Below(10) == 0 ? static_cast<int>(make.Below(6)) : -1;
      shape.barrier = make.Below(5) != 0;
      shape.outside = IsBranch(form) && make.Below(12) == 0;
      // A return mostly ends g (from main it ends the program); a call runs in
      // either. In g the frame stacks hold g's frame only after a table handler.
      shape.inG = returns ? make.Below(8) != 0 : calls && make.Below(3) == 0;
      shape.tableFirst = shape.inG && make.Below(3) == 0;
      const FormCase c = MakeCase(form, make, shape);
      SCOPED_TRACE(std::string(form.name) + " case " + std::to_string(i) + "\n" + c.source);
      const Outcome fused = RunBoth(c.code);
      if (HasFailure()) return;
      if (c.jumpsOutside) {
        EXPECT_FALSE(fused.loaded);
        continue;
      }
      ASSERT_TRUE(fused.loaded);
      EXPECT_EQ(vm().Decoded().Numbers()[c.start], form.number);
    }
  }
}

// Each budget stops both runs at the same instruction: a fused form counts as its
// plain instructions, and one that does not fit runs them one at a time.
// Calls and returns stop inside the callee, where the frame stacks must read as
// the plain run's.
TEST_F(FusedFormsTest, EveryBudgetStopsAtTheSameInstruction) {
  struct Case {
    uint16_t number;
    bool inG;
    int32_t callee;
  };
  const Case cases[] = {
      {trov3vm::FUSED_LOCAL_PLUSA_LOCAL, false, 0},
      {trov3vm::FUSED_LOCAL_LT_IMM_IFZ, false, 0},
      {trov3vm::FUSED_LOCAL_LOAD2_CALL, true, 2},
      {trov3vm::FUSED_LOCAL_MINUS_IMM_CALL, false, 1},
      {trov3vm::FUSED_LOCAL_PLUS_LOCAL_RETURN, true, 0},
  };
  for (const Case& each : cases) {
    const FusedForm& form = trov3vm::GetFusedForm(each.number);
    CaseMaker make(each.number);
    CaseShape shape;
    shape.below = 2;
    shape.inG = each.inG;
    shape.callee = each.callee;
    const FormCase c = MakeCase(form, make, shape);
    for (uint32_t n = 1; n <= c.instructions; ++n) {
      SCOPED_TRACE(std::string(form.name) + " budget " + std::to_string(n));
      RunBoth(c.code, n);
      if (HasFailure()) return;
    }
  }
}

// A sequence whose last words fit the stack but not the fused form's room check:
// the plain instructions it falls back to are charged once.
TEST_F(FusedFormsTest, BudgetWithANearlyFullStackStopsAtTheSameInstruction) {
  for (const uint16_t number :
       {uint16_t{trov3vm::FUSED_LOCAL_REFPAIR}, uint16_t{trov3vm::FUSED_LOCAL_LOAD}}) {
    const FusedForm& form = trov3vm::GetFusedForm(number);
    CaseMaker make(number);
    CaseShape shape;
    shape.room = 2;
    const FormCase c = MakeCase(form, make, shape);
    // Instructions before the sequence, counted by stepping.
    WriteCode(c.code);
    ASSERT_TRUE(Start(false));
    uint64_t before = 0;
    while (vm().IPOffset() != static_cast<int32_t>(c.start) && !vm().Halted()) {
      vm().ExecuteOne();
      ++before;
    }
    ASSERT_FALSE(vm().Halted());
    for (uint64_t n = before - 1; n <= before + form.count + 4; ++n) {
      SCOPED_TRACE(std::string(form.name) + " budget " + std::to_string(n));
      RunBoth(c.code, n);
      if (HasFailure()) return;
    }
  }
}

// ---- Jump targets ----

// LOCAL_LT_IMM_IFZ with a label before instruction `label` (0: the start) that a
// jump taken before it names.
std::string LabelledSequence(int label) {
  std::string text = Header();
  text += "SH_LOCALASSIGN v1, 4\nPUSH 0\nIFNZ here\n";
  const char* lines[] = {"PUSH_LOCALPAGE", "PUSH local:v1", "REF", "PUSH 9", "LT", "IFZ big"};
  for (int k = 0; k < 6; ++k) {
    if (k == label) text += "here:\n";
    text += std::string(lines[k]) + "\n";
  }
  text += "PUSH 1\nJUMP tail\nbig:\nPUSH 2\ntail:\n";
  text += "PUSH_GLOBALPAGE\nSWAP\nPUSH global:r0\nSWAP\nASSIGN\nPOP\nPUSH 0\nCALLSYS system.Exit\n";
  return text;
}

TEST_F(FusedFormsTest, ALabelInsideASequenceKeepsItUnfusedAndALabelAtItsStartDoesNot) {
  constexpr uint32_t kStart = 10 + 6 + 6;  // SH_LOCALASSIGN, PUSH, IFNZ
  // The plain offsets of the sequence's instructions.
  constexpr uint32_t kOffsets[] = {0, 2, 8, 10, 16, 18};
  for (int label = 0; label < 6; ++label) {
    SCOPED_TRACE("label before instruction " + std::to_string(label));
    const Outcome fused = RunBoth(LabelledSequence(label));
    EXPECT_EQ(fused.messages, std::vector<std::string>{});
    EXPECT_EQ(GlobalInt("r0"), 1);
    const uint16_t number = vm().Decoded().Numbers()[kStart];
    if (label == 0) {
      EXPECT_EQ(number, trov3vm::FUSED_LOCAL_LT_IMM_IFZ);
      continue;
    }
    // At most a shorter form that ends before the label.
    if (number >= trov3vm::kFirstFused) {
      EXPECT_LE(trov3vm::GetFusedForm(number).length, kOffsets[label]);
    } else {
      EXPECT_EQ(number, trov3vm::OP_PUSH_LOCALPAGE);
    }
  }
}

TEST_F(FusedFormsTest, AJumpIntoAnInstructionLeavesTheImagePlain) {
  // The PUSH operand's low half is CMP's opcode: the jump lands on a CMP.
  const std::string source = Header() +
                             "JUMP inside+2\n"
                             "PUSH_LOCALPAGE\nPUSH local:v0\nREF\nPOP\n"
                             "inside:\nPUSH 43\nPUSH 0\nCALLSYS system.Exit\n";
  const Outcome fused = RunBoth(source);
  EXPECT_EQ(vm().Decoded().FusedCount(), 0u);
  ASSERT_EQ(fused.messages.size(), 1u);
  EXPECT_TRUE(fused.halted);
}

// ---- Resume saves ----

constexpr char kResumeSource[] = R"(.main main
.global int r0
.global int r1
.func main void
.local int a
.local int b
    SH_LOCALASSIGN a, 5
    SH_LOCALASSIGN b, 7
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH_LOCALPAGE
    PUSH local:b
    REF
    PLUSA
    POP
    PUSH_GLOBALPAGE
    PUSH global:r0
    PUSH_LOCALPAGE
    PUSH local:a
    REF
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
)";

TEST_F(FusedFormsTest, ResumeSaveInsideASequenceContinuesThere) {
  constexpr uint32_t kStart = 20;  // after the two SH_LOCALASSIGN
  WriteProgram(kResumeSource);
  const Outcome whole = Run(true);
  ASSERT_EQ(whole.messages, std::vector<std::string>{});
  ASSERT_EQ(GlobalInt("r0"), 12);
  ASSERT_EQ(vm().Decoded().Numbers()[kStart], trov3vm::FUSED_LOCAL_PLUSA_LOCAL);
  // Inside it, where the third instruction begins, LOCAL_LOAD starts.
  ASSERT_EQ(vm().Decoded().Numbers()[kStart + 8], trov3vm::FUSED_LOCAL_LOAD);

  // Every instruction start inside the sequence.
  for (const uint32_t inside : {2u, 8u, 10u, 16u, 18u, 20u}) {
    const int32_t at = static_cast<int32_t>(kStart + inside);
    SCOPED_TRACE("resume at " + std::to_string(at));
    ASSERT_TRUE(Start(true));
    while (vm().IPOffset() != at && !vm().Halted()) vm().ExecuteOne();
    ASSERT_FALSE(vm().Halted());
    ASSERT_TRUE(vm().CreateSaveFolder());
    const std::string folder = vm().SaveFolderPath() + "\\";
    trov3vm::ResumeLoadResult result;
    ASSERT_TRUE(trov3vm::ResumeSaveWriter(folder, "mid.sav", result, vm(), "key", vm().Saves()));

    ASSERT_TRUE(Start(true));
    ASSERT_TRUE(trov3vm::ResumeLoadReader("key", result, folder, "mid.sav", vm(), vm().Saves()));
    vm().Memory().RebuildFreeList();
    EXPECT_EQ(vm().IPOffset(), at);
    vm().Run();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(GlobalInt("r0"), 12);
    EXPECT_EQ(vm().StackDepth(), static_cast<int32_t>(whole.stack.size()));
    EXPECT_EQ(vm().IPOffset(), whole.ip);
    EXPECT_EQ(vm().Halted(), whole.halted);
  }
}

// ---- Errors right after a fused sequence ----

TEST_F(FusedFormsTest, AnErrorAfterASequenceReadsAsThePlainOne) {
  struct Case {
    const char* label;
    const char* before;    // words the sequence takes
    const char* sequence;  // fused with fusion on
    uint16_t form;
    const char* failing;
  };
  const Case cases[] = {
      {"CMP after LOCAL_LOAD", "", "PUSH_LOCALPAGE\nPUSH local:v0\nREF\n",
       trov3vm::FUSED_LOCAL_LOAD, "CMP"},
      {"CMP after a branch not taken", "",
       "PUSH_LOCALPAGE\nPUSH local:v0\nREF\nPUSH 1\nGT\nIFZ next\n",
       trov3vm::FUSED_LOCAL_GT_IMM_IFZ, "CMP"},
      {"CMP after a branch taken", "",
       "PUSH_LOCALPAGE\nPUSH local:v0\nREF\nPUSH 1\nGT\nIFNZ next\n",
       trov3vm::FUSED_LOCAL_GT_IMM_IFNZ, "CMP"},
      {"CMP after LOCAL_PLUSA_IMM", "", "PUSH_LOCALPAGE\nPUSH local:v1\nPUSH 4\nPLUSA\nPOP\n",
       trov3vm::FUSED_LOCAL_PLUSA_IMM, "CMP"},
      {"local slot out of range after ASSIGN_POP", "PUSH_LOCALPAGE\nPUSH local:v2\nPUSH 8\n",
       "ASSIGN\nPOP\n", trov3vm::FUSED_ASSIGN_POP, "SH_LOCALREF 99"},
      {"REF past the globals after PLUS_IMM", "PUSH 1\n", "PUSH 2\nPLUS\nPOP\n",
       trov3vm::FUSED_PLUS_IMM, "PUSH_GLOBALPAGE\nPUSH 1000\nREF"},
      {"stack underflow after LOCAL_REFPAIR", "", "PUSH_LOCALPAGE\nPUSH local:v3\n",
       trov3vm::FUSED_LOCAL_REFPAIR, "ASSIGN"},
      {"a local slot out of range in the sequence itself", "", "PUSH_LOCALPAGE\nPUSH 99\nREF\n",
       trov3vm::FUSED_LOCAL_LOAD, "CMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Source s;
    const std::string text = Header() + "SH_LOCALASSIGN v0, 3\n" + c.before + "JUMP seq\nseq:\n" +
                             c.sequence + "JUMP next\nnext:\n" + c.failing +
                             "\nPUSH 0\nCALLSYS system.Exit\n";
    s.Lines(text);
    const Outcome fused = RunBoth(s.Text());
    EXPECT_EQ(vm().Decoded().Numbers()[s.At("seq")], c.form);
    EXPECT_EQ(fused.messages.size(), 1u);
    EXPECT_TRUE(fused.halted);
  }
}

// ---- The call-depth limit ----

// dive(n, k) and dive2, the same code, go one deeper by turns until `depth`
// reaches `limit`, then return n back up, each level adding its own n: `call` is
// the call each makes of the other (pushing two arguments), `syncAt` a depth where
// a table instruction runs first (the calls made so far then stand on the frame
// stacks). slow, whose frames always take the full path (a frame and a text page
// each), goes `slowDepth` deep and from there calls dive.
// main first dives 128 deep, which leaves records for 64 frames of each (a
// function's calls take the fast path only with one at hand), and goes 200 deep
// through slow to the legal limit, which leaves more free page numbers than the
// run that counts takes; that one goes 190 deep through slow and from there by
// dive to `limit`: the calls meet the depth limit on the fast path with records
// and page numbers to spare.
std::string DiveFunction(const std::string& name, const std::string& call, int syncAt) {
  std::string text = ".func " + name + " int\n.arg int n\n.arg int k\n";
  // depth += 1; a table instruction at syncAt
  text += "PUSH_GLOBALPAGE\nPUSH global:depth\nINC\n";
  text += "PUSH_GLOBALPAGE\nPUSH global:depth\nREF\nPUSH " + std::to_string(syncAt) + "\n";
  text += "NE\nIFNZ " + name + "_onward\nPUSH 1\nPUSH 2\nSWAP\nPOP\nPOP\n" + name + "_onward:\n";
  // at the limit: return n; else n + the call's result
  text += "PUSH_GLOBALPAGE\nPUSH global:depth\nREF\nPUSH_GLOBALPAGE\nPUSH global:limit\nREF\n";
  text += "GTE\nIFNZ " + name + "_bottom\n" + call + "\n";
  text += "PUSH_LOCALPAGE\nPUSH local:n\nREF\nPLUS\nRETURN\n";
  return text + name + "_bottom:\nPUSH_LOCALPAGE\nPUSH local:n\nREF\nRETURN\n";
}

std::string DiveProgram(const std::string& call, int limit, int syncAt) {
  std::string other = call;
  other.replace(other.rfind("dive2"), 5, "dive");
  const auto set = [](const char* global, int value) {
    return std::string("PUSH_GLOBALPAGE\nPUSH global:") + global + "\nPUSH " +
           std::to_string(value) + "\nASSIGN\nPOP\n";
  };
  return ".main main\n.global int depth\n.global int limit\n.global int slowDepth\n"
         ".global int result\n" +
         DiveFunction("dive", call, syncAt) + DiveFunction("dive2", other, syncAt) + R"(
.func slow int
.arg int n
.local string text
    PUSH_GLOBALPAGE
    PUSH global:depth
    INC
    PUSH_GLOBALPAGE
    PUSH global:depth
    REF
    PUSH_GLOBALPAGE
    PUSH global:slowDepth
    REF
    LT
    IFZ into
    SH_LOCALREF local:n
    PUSH 1
    PLUS
    CALLFUNC slow
    RETURN
into:
    SH_LOCALREF local:n
    PUSH 2
    CALLFUNC dive
    RETURN
.func main void
)" + set("limit", 128) +
         "PUSH 1\nPUSH 2\nCALLFUNC dive\nPOP\n" + set("depth", 0) + set("limit", 254) +
         set("slowDepth", 200) + "PUSH 1\nCALLFUNC slow\nPOP\n" + set("depth", 0) +
         set("limit", limit) + set("slowDepth", 190) +
         "PUSH_GLOBALPAGE\nPUSH global:result\nPUSH 1\nCALLFUNC slow\nASSIGN\nPOP\n"
         "PUSH 0\nCALLSYS system.Exit\n";
}

// The local page stack holds 256 entries: the initial -1, main and 254 calls; the
// 255th call reports the limit. Every call form stops there as the plain call
// does, with the calls before it still waiting to be written to the frame stacks,
// or written out by a table instruction on the way down.
TEST_F(FusedFormsTest, CallsToTheDepthLimitAndOnePastReportAsThePlainOnes) {
  struct Call {
    const char* before;  // pushes the call form does not take
    const char* form;    // the rest, which the loader makes into `number`
    uint16_t number;
  };
  const Call calls[] = {
      {"SH_LOCALREF local:n\nPUSH 1\nPLUS\nSH_LOCALREF local:k\n", "CALLFUNC dive2",
       trov3vm::OP_CALLFUNC},
      {"SH_LOCALREF local:n\nPUSH 1\nPLUS\n", "PUSH 5\nCALLFUNC dive2", trov3vm::FUSED_PUSH_CALL},
      {"SH_LOCALREF local:n\n", "PUSH_LOCALPAGE\nPUSH local:k\nREF\nCALLFUNC dive2",
       trov3vm::FUSED_LOCAL_LOAD_CALL},
      {"", "PUSH_LOCALPAGE\nPUSH local:n\nREF\nPUSH_LOCALPAGE\nPUSH local:k\nREF\nCALLFUNC dive2",
       trov3vm::FUSED_LOCAL_LOAD2_CALL},
      {"SH_LOCALREF local:k\n", "PUSH_LOCALPAGE\nPUSH local:n\nREF\nPUSH 3\nMINUS\nCALLFUNC dive2",
       trov3vm::FUSED_LOCAL_MINUS_IMM_CALL},
  };
  // Code bytes of assembly lines (labels and directives take none).
  const auto bytes = [](const std::string& text) {
    uint32_t total = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const size_t first = text.find_first_not_of(' ', at);
      if (first >= end || text[first] == '.' || text[end - 1] == ':') continue;
      const size_t word = text.find(' ', first);
      const int opcode = trov3vm::FindOpcode(text.substr(first, std::min(word, end) - first));
      total += trov3vm::InstructionLength(static_cast<uint32_t>(opcode));
    }
    return total;
  };
  const std::string limitText = "関数呼び出しの深さ制限に到達しました";
  for (const Call& call : calls) {
    for (const int limit : {253, 254, 255, 300}) {
      for (const int syncAt : {0, 191, 220, 254}) {
        const std::string text = std::string(call.before) + call.form;
        SCOPED_TRACE(text + "\nlimit " + std::to_string(limit) + ", table at " +
                     std::to_string(syncAt));
        const std::string source = DiveProgram(text, limit, syncAt);
        const Outcome fused = RunBoth(source);
        if (HasFailure()) return;
        // dive's code comes first.
        const size_t form = source.find(text) + std::string(call.before).size();
        const size_t body = source.find("PUSH_GLOBALPAGE");
        EXPECT_EQ(vm().Decoded().Numbers()[bytes(source.substr(body, form - body))], call.number);
        const bool tooDeep = limit > 254;
        EXPECT_EQ(fused.messages,
                  tooDeep ? std::vector<std::string>{limitText} : std::vector<std::string>{});
        EXPECT_EQ(fused.frames[0].size(), tooDeep ? 256u : 2u);
        EXPECT_EQ(GlobalInt("depth"), std::min(limit, 254));
      }
    }
  }
}

}  // namespace
}  // namespace vmtest
