// The interpreter loop: IP (as a byte offset), the operand stack pointer and the
// current frame's slots live in locals; the hot instructions and the fused forms
// (decoded_code.h) run inline, and everything else, or any inline instruction
// whose checks fail, goes to its table handler with the state synced, at the same
// IP, so every report and message is the table handler's own. The inline forms
// change nothing before their checks pass.
//
// Dispatch is a computed goto where the compiler has it and a switch otherwise;
// ZORNA_VM_COMPUTED_GOTO decides at the one dispatch point, and the handlers,
// which end in vmbreak, never know which.
//
// Each instantiation, with and without an instruction budget, compiles in a unit of
// its own (interpreter.cpp, interpreter_budget.cpp): the two in one unit took the
// longest compile of the build under the sanitizers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/end_signal.h"
#include "vm/exec/decoded_code.h"
#include "vm/exec/instructions/int_arith.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"

#ifndef ZORNA_VM_COMPUTED_GOTO
#if defined(__GNUC__) || defined(__clang__)
#define ZORNA_VM_COMPUTED_GOTO 1
#else
#define ZORNA_VM_COMPUTED_GOTO 0
#endif
#endif

namespace trov3vm {
namespace {

int32_t Word(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

int32_t LoadSlot(const uint8_t* slots, uint32_t slot) {
  int32_t value;
  std::memcpy(&value, slots + size_t{slot} * 4, 4);
  return value;
}

void StoreSlot(uint8_t* slots, uint32_t slot, int32_t value) {
  std::memcpy(slots + size_t{slot} * 4, &value, 4);
}

// The plain opcodes that run inline.
// clang-format off
#define ZORNA_INLINE_BINARY(name, fn) X(name)
#define ZORNA_INLINE_OPCODES(X)                                               \
  ZORNA_FUSED_BINARIES(ZORNA_INLINE_BINARY)                                   \
  X(PUSH) X(POP) X(DUP) X(REF) X(ASSIGN) X(INC) X(DEC) X(NEG) X(NOT)          \
  X(PUSH_LOCALPAGE) X(PUSH_GLOBALPAGE) X(PUSH_STRUCTPAGE)                     \
  X(JUMP) X(IFZ) X(IFNZ) X(CALLFUNC) X(RETURN)                                \
  X(SH_LOCALREF) X(SH_STRUCTREF) X(SH_REF_IMM)                                \
  X(SH_LOCALINC) X(SH_LOCALDEC) X(SH_LOCALASSIGN) X(SH_LOCAL_MINUSA_IMM)      \
  X(SH_IF_LOCALREF_LT_IMM) X(SH_IF_LOCALREF_GTE_IMM)                          \
  X(SH_IF_LOCALREF_GT_IMM) X(SH_IF_LOCALREF_NE_IMM)
// clang-format on

}  // namespace

// Flattening pulls the table handlers into the loop for the release build's speed;
// under the sanitizers it would only cost compile time.
#if defined(__SANITIZE_ADDRESS__)
#define ZORNA_VM_FLATTEN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORNA_VM_FLATTEN
#endif
#endif
#ifndef ZORNA_VM_FLATTEN
#define ZORNA_VM_FLATTEN [[gnu::flatten]]
#endif

template <bool kBudget>
ZORNA_VM_FLATTEN void CTolvaVM::InterpretLoop(bool nested) {
  using namespace intops;
  const uint8_t* const code = codeStart_;
  const uint16_t* const numbers = decoded_.Numbers();
  const uint32_t codeSize = CodeSize();
  int32_t* const base = stackBase_;
  int32_t* const end = stackEnd_;
  const auto keepGoing = [this, nested] {
    return nested ? running_ && state_ != kStateStopped : state_ == kStateRun;
  };

  // Pointer-sized: every dispatch indexes with it.
  size_t pc = 0;
  int32_t* sp = nullptr;
  // The current local frame as REF through PUSH_LOCALPAGE sees it; null slots
  // (and count 0) send every local access to the table path.
  int32_t localNumber = -1;
  uint8_t* locals = nullptr;
  uint32_t localCount = 0;
  // Calls may take the fast path: the current page is the one the page table holds
  // under the frame's number, and the profiler (which only a table handler turns
  // on) is off.
  bool callsOk = false;
  // The calls made here since the last table handler, in pendingFrames_: their
  // frames stand above those of the frame stacks, which get them only when
  // something else may look (syncFrames, before a table handler, a trap or a
  // budget stop). Only a table handler can change a frame, a page's count or the
  // page table, so these frames return without checks. fastRoom: how many the
  // fullest of the three stacks they go to can still take.
  int32_t fastFrames = 0;
  int32_t fastRoom = 0;
  const auto syncFrames = [&] {
    for (int32_t k = 0; k < fastFrames; ++k) {
      localPages_.PushUnchecked(pendingFrames_[k].page);
      callKinds_.PushUnchecked(kCallFunction);
      returnAddresses_.PushUnchecked(pendingFrames_[k].returnAddress);
    }
    fastFrames = 0;
  };
  const auto reloadFrame = [&] {
    localNumber = LocalPageNumber();
    VMPage* page = memory_.GetPage(localNumber);
    const bool frameOk = page != nullptr && page == localPage_;
    locals = frameOk ? page->data.data : nullptr;
    localCount = frameOk ? page->SlotCount() : 0;
    callsOk = frameOk && !profiler_.IsOn();
    fastFrames = 0;
    fastRoom = FrameStack::kCapacity -
               std::max({localPages_.Size(), callKinds_.Size(), returnAddresses_.Size()});
  };
  const auto reload = [&] {
    pc = static_cast<size_t>(ip_ - code);
    sp = sp_;
    reloadFrame();
  };
  reload();
  if (!keepGoing()) return;

  uint32_t number = 0;
  uint64_t charged = 1;  // budget taken by the instruction being dispatched
  size_t callAt = 0;     // the CALLFUNC being run (see L_call)
  int32_t pushed = 0;    // words a fused call or return pushed before it

#if ZORNA_VM_COMPUTED_GOTO
  // Label addresses exist only inside this function, so the table is filled here,
  // once, under a lock (VMs may run on several threads).
  static const void* labels[kDispatchCount];
  static std::atomic<bool> labelsReady{false};
  if (!labelsReady.load(std::memory_order_acquire)) {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!labelsReady.load(std::memory_order_relaxed)) {
      for (const void*& label : labels) label = &&L_table;
#define X(name) labels[OP_##name] = &&L_##name;
      ZORNA_INLINE_OPCODES(X)
#undef X
#define ZORNA_FUSED(name, length, ...) labels[FUSED_##name] = &&L_##name;
#include "vm/exec/fused_forms.inc"
#undef ZORNA_FUSED
      labels[kDispatchTrap] = &&L_TRAP;
      labelsReady.store(true, std::memory_order_release);
    }
  }
#endif
#if ZORNA_VM_COMPUTED_GOTO
#define vmbreak                       \
  do {                                \
    if constexpr (kBudget) goto next; \
    number = numbers[pc];             \
    goto* labels[number];             \
  } while (0)
#else
#define vmbreak goto next
#endif

next:
  __attribute__((unused));
  number = numbers[pc];
  if constexpr (kBudget) {
    charged = number >= kFirstFused && number < kFusedEnd ? GetFusedForm(number).count : 1;
    if (instructionsLeft_ <= charged) {
      if (instructionsLeft_ == 1) {
        ip_ = code + pc;
        sp_ = sp;
        syncFrames();
        StopForBudget();
        return;
      }
      // Not enough left for the whole sequence: its first instruction alone.
      charged = 1;
      instructionsLeft_ -= 1;
      goto L_table;
    }
    instructionsLeft_ -= charged;
  }
#if ZORNA_VM_COMPUTED_GOTO
  goto* labels[number];
#else
  switch (number) {
#define X(name)   \
  case OP_##name: \
    goto L_##name;
    ZORNA_INLINE_OPCODES(X)
#undef X
#define ZORNA_FUSED(name, length, ...) \
  case FUSED_##name:                   \
    goto L_##name;
#include "vm/exec/fused_forms.inc"
#undef ZORNA_FUSED
    case kDispatchTrap:
      goto L_TRAP;
    default:
      goto L_table;
  }
#endif

// ---- Plain instructions ----
// Past the instruction or the fused sequence: constant for a named number.
#define STEP(number) pc += DispatchLength(number)
#define NEED(condition) \
  if (!(condition)) goto L_table
#define JUMP_TO(target)          \
  do {                           \
    const int32_t to = (target); \
    NEED(U(to) <= codeSize);     \
    pc = U(to);                  \
  } while (0)
// After a taken jump and a table handler, the only ways back into code already run
// (calls need a taken jump to end their recursion): a script that never pumps still
// notices the process's end there. A flag's compare and a branch, on the taken side
// only.
#define END_CHECK \
  if (platform::Ending()) goto L_ending

L_PUSH:
  NEED(sp != end);
  *sp++ = Word(code + pc + 2);
  STEP(OP_PUSH);
  vmbreak;
L_POP:
  NEED(sp != base);
  --sp;
  STEP(OP_POP);
  vmbreak;
L_DUP:
  NEED(sp != base && sp != end);
  sp[0] = sp[-1];
  ++sp;
  STEP(OP_DUP);
  vmbreak;
L_REF : {
  NEED(sp - base >= 2);
  const VMPage* page = memory_.GetPage(sp[-2]);
  NEED(page != nullptr && U(sp[-1]) < page->SlotCount());
  sp[-2] = LoadSlot(page->data.data, U(sp[-1]));
  --sp;
  STEP(OP_REF);
  vmbreak;
}
L_ASSIGN : {
  NEED(sp - base >= 3);
  VMPage* page = memory_.GetPage(sp[-3]);
  NEED(page != nullptr && U(sp[-2]) < page->SlotCount());
  StoreSlot(page->data.data, U(sp[-2]), sp[-1]);
  sp[-3] = sp[-1];
  sp -= 2;
  STEP(OP_ASSIGN);
  vmbreak;
}
L_PUSH_LOCALPAGE:
  NEED(sp != end);
  *sp++ = localNumber;
  STEP(OP_PUSH_LOCALPAGE);
  vmbreak;
L_PUSH_GLOBALPAGE:
  NEED(sp != end);
  *sp++ = memory_.GlobalPage();
  STEP(OP_PUSH_GLOBALPAGE);
  vmbreak;
L_PUSH_STRUCTPAGE:
  NEED(sp != end);
  *sp++ = StructPageNumber();
  STEP(OP_PUSH_STRUCTPAGE);
  vmbreak;
L_JUMP:
  JUMP_TO(Word(code + pc + 2));
  END_CHECK;
  vmbreak;
L_IFZ:
  NEED(sp != base);
  if (sp[-1] == 0) {
    JUMP_TO(Word(code + pc + 2));
    --sp;
    END_CHECK;
  } else {
    STEP(OP_IFZ);
    --sp;
  }
  vmbreak;
L_IFNZ:
  NEED(sp != base);
  if (sp[-1] != 0) {
    JUMP_TO(Word(code + pc + 2));
    --sp;
    END_CHECK;
  } else {
    STEP(OP_IFNZ);
    --sp;
  }
  vmbreak;
// Increments and decrements: one body each, so no handler needs the dispatch
// number after the dispatch.
#define STEP_BY_ONE(label, number, body) \
  L_##label : {                          \
    body;                                \
    STEP(number);                        \
    vmbreak;                             \
  }
#define PAGE_STEP(delta)                                                                    \
  NEED(sp - base >= 2);                                                                     \
  VMPage* page = memory_.GetPage(sp[-2]);                                                   \
  NEED(page != nullptr && U(sp[-1]) < page->SlotCount());                                   \
  StoreSlot(page->data.data, U(sp[-1]), Plus(LoadSlot(page->data.data, U(sp[-1])), delta)); \
  sp -= 2
#define LOCAL_STEP(offset, delta)                 \
  const uint32_t a = U(Word(code + pc + offset)); \
  NEED(a < localCount);                           \
  StoreSlot(locals, a, Plus(LoadSlot(locals, a), delta))
  STEP_BY_ONE(INC, OP_INC, PAGE_STEP(1))
  STEP_BY_ONE(DEC, OP_DEC, PAGE_STEP(-1))
  STEP_BY_ONE(SH_LOCALINC, OP_SH_LOCALINC, LOCAL_STEP(2, 1))
  STEP_BY_ONE(SH_LOCALDEC, OP_SH_LOCALDEC, LOCAL_STEP(2, -1))
#define BINARY(name, fn)           \
  L_##name : NEED(sp - base >= 2); \
  sp[-2] = fn(sp[-2], sp[-1]);     \
  --sp;                            \
  STEP(OP_##name);                 \
  vmbreak;
  ZORNA_FUSED_BINARIES(BINARY)
#undef BINARY
L_NEG:
  NEED(sp != base);
  sp[-1] = Negate(sp[-1]);
  STEP(OP_NEG);
  vmbreak;
L_NOT:
  NEED(sp != base);
  sp[-1] = LogicalNot(sp[-1]);
  STEP(OP_NOT);
  vmbreak;
L_SH_LOCALREF : {
  const uint32_t a = U(Word(code + pc + 2));
  NEED(sp != end && a < localCount);
  *sp++ = LoadSlot(locals, a);
  STEP(OP_SH_LOCALREF);
  vmbreak;
}
L_SH_STRUCTREF : {
  const uint32_t a = U(Word(code + pc + 2));
  NEED(sp != end && structPage_ != nullptr && a < structPage_->SlotCount());
  *sp++ = LoadSlot(structPage_->data.data, a);
  STEP(OP_SH_STRUCTREF);
  vmbreak;
}
L_SH_LOCALASSIGN : {
  const uint32_t a = U(Word(code + pc + 2));
  NEED(a < localCount);
  StoreSlot(locals, a, Word(code + pc + 6));
  STEP(OP_SH_LOCALASSIGN);
  vmbreak;
}
L_SH_LOCAL_MINUSA_IMM : {
  const uint32_t a = U(Word(code + pc + 2));
  NEED(a < localCount);
  StoreSlot(locals, a, Minus(LoadSlot(locals, a), Word(code + pc + 6)));
  STEP(OP_SH_LOCAL_MINUSA_IMM);
  vmbreak;
}
#define LOCAL_TEST_JUMP(name, test)            \
  L_##name : {                                 \
    const uint32_t a = U(Word(code + pc + 2)); \
    NEED(a < localCount);                      \
    const int32_t v = LoadSlot(locals, a);     \
    const int32_t k = Word(code + pc + 6);     \
    if (test) {                                \
      JUMP_TO(Word(code + pc + 10));           \
      END_CHECK;                               \
    } else {                                   \
      STEP(OP_##name);                         \
    }                                          \
    vmbreak;                                   \
  }
  LOCAL_TEST_JUMP(SH_IF_LOCALREF_LT_IMM, v < k)
  LOCAL_TEST_JUMP(SH_IF_LOCALREF_GTE_IMM, v >= k)
  LOCAL_TEST_JUMP(SH_IF_LOCALREF_GT_IMM, v > k)
  LOCAL_TEST_JUMP(SH_IF_LOCALREF_NE_IMM, v != k)
#undef LOCAL_TEST_JUMP
L_SH_REF_IMM : {
  NEED(sp != base);
  const VMPage* page = memory_.GetPage(sp[-1]);
  const uint32_t a = U(Word(code + pc + 2));
  NEED(page != nullptr && a < page->SlotCount());
  sp[-1] = LoadSlot(page->data.data, a);
  STEP(OP_SH_REF_IMM);
  vmbreak;
}
L_CALLFUNC:
  callAt = pc;
  pushed = 0;
  goto L_call;
L_RETURN:
  pushed = 0;
  goto L_return;

// ---- Calls and returns ----
// The CALLFUNC at `callAt`, or RETURN, after the `pushed` words a fused form put on
// the stack before it: a check that fails takes them back, and the table path then
// runs the form's first plain instruction as it would have run alone.
#define CALL_NEED(condition) \
  if (!(condition)) {        \
    sp -= pushed;            \
    goto L_table;            \
  }

L_call : {
  const int32_t function = Word(code + callAt + 2);
  const CallTemplate* call = decoded_.Template(function);
  CALL_NEED(call != nullptr && call->plain && callsOk);
  const uint32_t arguments = call->arguments;
  CALL_NEED(static_cast<uint32_t>(sp - base) >= arguments && fastFrames < fastRoom);
  VMPage* page = nullptr;
  CMemoryFrameManager::FrameRecords* records = nullptr;
  const int32_t frame = memory_.NewPlainFrame(function, call->slots, arguments, page, records);
  CALL_NEED(frame >= 0);
  sp -= arguments;
  uint8_t* const slots = page->data.data;
  // Most calls pass a word or two: those without a loop.
  if (arguments > 0) {
    StoreSlot(slots, 0, sp[0]);
    if (arguments > 1) {
      StoreSlot(slots, 1, sp[1]);
      for (uint32_t k = 2; k < arguments; ++k) StoreSlot(slots, k, sp[k]);
    }
  }
  pendingFrames_[fastFrames++] = {localPage_,
                                  locals,
                                  records,
                                  localNumber,
                                  localCount,
                                  frame,
                                  static_cast<int32_t>(callAt + InstructionLength(OP_CALLFUNC))};
  localPage_ = page;
  pc = U(call->address);
  localNumber = frame;
  locals = slots;
  localCount = call->slots;
  vmbreak;
}
L_return:
  if (fastFrames > 0) {
  L_fast_return:
    // Made by L_call and untouched since: its page is the plain frame made there,
    // its caller's page where it was.
    const PendingFrame& frame = pendingFrames_[--fastFrames];
    memory_.FreeNestedPlainFrame(localNumber, localPage_, frame.records);
    pc = U(frame.returnAddress);
    localPage_ = frame.callerPage;
    localNumber = frame.callerNumber;
    locals = frame.callerSlots;
    localCount = frame.callerSlotCount;
    vmbreak;
  } else {
    CALL_NEED(callKinds_.Size() > 0 && localPages_.Size() > 1 && returnAddresses_.Size() > 0 &&
              callKinds_.FromTopUnchecked(0) == kCallFunction && !profiler_.IsOn());
    const int32_t address = returnAddresses_.FromTopUnchecked(0);
    CALL_NEED(address >= 0 && U(address) <= codeSize);
    VMPage* page = memory_.GetPage(localNumber);
    CALL_NEED(page != nullptr && page == localPage_ && page->refCount == 1 &&
              page->kind == kLocalPage && page->plainFrame);
    const int32_t caller = localPages_.FromTopUnchecked(1);
    VMPage* callerPage = memory_.GetPage(caller);
    CALL_NEED(caller == -1 || callerPage != nullptr);
    callKinds_.DropUnchecked();
    localPages_.DropUnchecked();
    returnAddresses_.DropUnchecked();
    localPage_ = callerPage;
    memory_.FreePlainFrame(localNumber, page);
    pc = U(address);
    localNumber = caller;
    callsOk = callerPage != nullptr;
    locals = callsOk ? callerPage->data.data : nullptr;
    localCount = callsOk ? callerPage->SlotCount() : 0;
    // The frame stacks lost an entry each: the fast calls may take one more.
    ++fastRoom;
    vmbreak;
  }

// ---- Fused forms ----
// Each needs room for the deepest point of its plain sequence (four words at most).
#define FUSED_ROOM NEED(end - sp >= 4)
#define LOCAL_AT(offset, var)                         \
  const uint32_t var = U(Word(code + pc + (offset))); \
  NEED(var < localCount)

L_LOCAL_LOAD : {
  FUSED_ROOM;
  LOCAL_AT(4, a);
  *sp++ = LoadSlot(locals, a);
  STEP(FUSED_LOCAL_LOAD);
  vmbreak;
}
L_LOCAL_REFPAIR:
  FUSED_ROOM;
  sp[0] = localNumber;
  sp[1] = Word(code + pc + 4);
  sp += 2;
  STEP(FUSED_LOCAL_REFPAIR);
  vmbreak;
L_LOCAL_LOAD_PUSH : {
  FUSED_ROOM;
  LOCAL_AT(4, a);
  sp[0] = LoadSlot(locals, a);
  sp[1] = Word(code + pc + 12);
  sp += 2;
  STEP(FUSED_LOCAL_LOAD_PUSH);
  vmbreak;
}
L_LOCAL_MEMBER_LOAD : {
  FUSED_ROOM;
  LOCAL_AT(4, p);
  const VMPage* page = memory_.GetPage(LoadSlot(locals, p));
  const uint32_t m = U(Word(code + pc + 12));
  NEED(page != nullptr && m < page->SlotCount());
  *sp++ = LoadSlot(page->data.data, m);
  STEP(FUSED_LOCAL_MEMBER_LOAD);
  vmbreak;
}
L_ASSIGN_POP : {
  NEED(sp - base >= 3);
  // Mostly a store to a local: the current frame's slots are at hand.
  if (sp[-3] == localNumber && U(sp[-2]) < localCount) {
    StoreSlot(locals, U(sp[-2]), sp[-1]);
  } else {
    VMPage* page = memory_.GetPage(sp[-3]);
    NEED(page != nullptr && U(sp[-2]) < page->SlotCount());
    StoreSlot(page->data.data, U(sp[-2]), sp[-1]);
  }
  sp -= 3;
  STEP(FUSED_ASSIGN_POP);
  vmbreak;
}
  STEP_BY_ONE(LOCAL_INC, FUSED_LOCAL_INC, FUSED_ROOM; LOCAL_STEP(4, 1))
  STEP_BY_ONE(LOCAL_DEC, FUSED_LOCAL_DEC, FUSED_ROOM; LOCAL_STEP(4, -1))

// The jump target is the last word of the form's plain sequence; `pops` words go
// off the stack either way.
#define BRANCH(taken, form, pops)                                \
  if (taken) {                                                   \
    JUMP_TO(Word(code + pc + DispatchLength(FUSED_##form) - 4)); \
    sp -= (pops);                                                \
    END_CHECK;                                                   \
  } else {                                                       \
    STEP(FUSED_##form);                                          \
    sp -= (pops);                                                \
  }

#define COMPARE_FORMS(name, fn)                                                            \
  L_LOCAL_##name##_IMM_IFZ : {                                                             \
    FUSED_ROOM;                                                                            \
    LOCAL_AT(4, a);                                                                        \
    BRANCH(fn(LoadSlot(locals, a), Word(code + pc + 12)) == 0, LOCAL_##name##_IMM_IFZ, 0)  \
    vmbreak;                                                                               \
  }                                                                                        \
  L_LOCAL_##name##_IMM_IFNZ : {                                                            \
    FUSED_ROOM;                                                                            \
    LOCAL_AT(4, a);                                                                        \
    BRANCH(fn(LoadSlot(locals, a), Word(code + pc + 12)) != 0, LOCAL_##name##_IMM_IFNZ, 0) \
    vmbreak;                                                                               \
  }                                                                                        \
  L_##name##_IMM_IFZ : {                                                                   \
    NEED(sp != base && sp != end);                                                         \
    BRANCH(fn(sp[-1], Word(code + pc + 2)) == 0, name##_IMM_IFZ, 1)                        \
    vmbreak;                                                                               \
  }                                                                                        \
  L_##name##_IMM_IFNZ : {                                                                  \
    NEED(sp != base && sp != end);                                                         \
    BRANCH(fn(sp[-1], Word(code + pc + 2)) != 0, name##_IMM_IFNZ, 1)                       \
    vmbreak;                                                                               \
  }                                                                                        \
  L_##name##_IFZ : {                                                                       \
    NEED(sp - base >= 2);                                                                  \
    BRANCH(fn(sp[-2], sp[-1]) == 0, name##_IFZ, 2)                                         \
    vmbreak;                                                                               \
  }                                                                                        \
  L_##name##_IFNZ : {                                                                      \
    NEED(sp - base >= 2);                                                                  \
    BRANCH(fn(sp[-2], sp[-1]) != 0, name##_IFNZ, 2)                                        \
    vmbreak;                                                                               \
  }
  ZORNA_FUSED_COMPARES(COMPARE_FORMS)
#undef COMPARE_FORMS

#define BINARY_FORMS(name, fn)                             \
  L_LOCAL_##name##_IMM : {                                 \
    FUSED_ROOM;                                            \
    LOCAL_AT(4, a);                                        \
    *sp++ = fn(LoadSlot(locals, a), Word(code + pc + 12)); \
    STEP(FUSED_LOCAL_##name##_IMM);                        \
    vmbreak;                                               \
  }                                                        \
  L_##name##_IMM : NEED(sp != base && sp != end);          \
  sp[-1] = fn(sp[-1], Word(code + pc + 2));                \
  STEP(FUSED_##name##_IMM);                                \
  vmbreak;
  ZORNA_FUSED_BINARIES(BINARY_FORMS)
#undef BINARY_FORMS

#define ASSIGN_FORMS(name, fn)                                                               \
  L_LOCAL_##name##_LOCAL : {                                                                 \
    FUSED_ROOM;                                                                              \
    LOCAL_AT(4, a);                                                                          \
    LOCAL_AT(12, b);                                                                         \
    StoreSlot(locals, a, fn(LoadSlot(locals, a), LoadSlot(locals, b)));                      \
    STEP(FUSED_LOCAL_##name##_LOCAL);                                                        \
    vmbreak;                                                                                 \
  }                                                                                          \
  L_LOCAL_MEMBER_##name##_IMM : {                                                            \
    FUSED_ROOM;                                                                              \
    LOCAL_AT(4, p);                                                                          \
    VMPage* page = memory_.GetPage(LoadSlot(locals, p));                                     \
    const uint32_t m = U(Word(code + pc + 12));                                              \
    NEED(page != nullptr && m < page->SlotCount());                                          \
    StoreSlot(page->data.data, m, fn(LoadSlot(page->data.data, m), Word(code + pc + 18)));   \
    STEP(FUSED_LOCAL_MEMBER_##name##_IMM);                                                   \
    vmbreak;                                                                                 \
  }                                                                                          \
  L_LOCAL_##name##_IMM : {                                                                   \
    FUSED_ROOM;                                                                              \
    LOCAL_AT(4, a);                                                                          \
    StoreSlot(locals, a, fn(LoadSlot(locals, a), Word(code + pc + 10)));                     \
    STEP(FUSED_LOCAL_##name##_IMM);                                                          \
    vmbreak;                                                                                 \
  }                                                                                          \
  L_##name##_POP : {                                                                         \
    NEED(sp - base >= 3);                                                                    \
    VMPage* page = memory_.GetPage(sp[-3]);                                                  \
    NEED(page != nullptr && U(sp[-2]) < page->SlotCount());                                  \
    StoreSlot(page->data.data, U(sp[-2]), fn(LoadSlot(page->data.data, U(sp[-2])), sp[-1])); \
    sp -= 3;                                                                                 \
    STEP(FUSED_##name##_POP);                                                                \
    vmbreak;                                                                                 \
  }
  ZORNA_FUSED_ASSIGNS(ASSIGN_FORMS)
#undef ASSIGN_FORMS

#define LOCAL_PAIR_FORMS(name, fn)                        \
  L_LOCAL_##name##_LOCAL : {                              \
    FUSED_ROOM;                                           \
    LOCAL_AT(4, a);                                       \
    LOCAL_AT(14, b);                                      \
    *sp++ = fn(LoadSlot(locals, a), LoadSlot(locals, b)); \
    STEP(FUSED_LOCAL_##name##_LOCAL);                     \
    vmbreak;                                              \
  }
  ZORNA_FUSED_BINARIES(LOCAL_PAIR_FORMS)
#undef LOCAL_PAIR_FORMS

// A call form pushes its words and runs on into the call at its sequence's end.
#define INTO_CALL(form, words)                                                 \
  callAt = pc + DispatchLength(FUSED_##form) - InstructionLength(OP_CALLFUNC); \
  pushed = (words);                                                            \
  goto L_call;
L_PUSH_CALL:
  FUSED_ROOM;
  *sp++ = Word(code + pc + 2);
  INTO_CALL(PUSH_CALL, 1)
L_LOCAL_LOAD_CALL : {
  FUSED_ROOM;
  LOCAL_AT(4, a);
  *sp++ = LoadSlot(locals, a);
  INTO_CALL(LOCAL_LOAD_CALL, 1)
}
L_LOCAL_LOAD2_CALL : {
  FUSED_ROOM;
  LOCAL_AT(4, a);
  LOCAL_AT(14, b);
  sp[0] = LoadSlot(locals, a);
  sp[1] = LoadSlot(locals, b);
  sp += 2;
  INTO_CALL(LOCAL_LOAD2_CALL, 2)
}

// A return form runs only where the return needs no checks (a frame of L_call's):
// elsewhere its plain instructions report what the return finds wrong.
#define RETURN_ROOM NEED(fastFrames > 0 && end - sp >= 4)
L_PUSH_RETURN:
  RETURN_ROOM;
  *sp++ = Word(code + pc + 2);
  goto L_fast_return;
L_LOCAL_LOAD_RETURN : {
  RETURN_ROOM;
  LOCAL_AT(4, a);
  *sp++ = LoadSlot(locals, a);
  goto L_fast_return;
}

#define CALL_OPERATOR_FORMS(name, fn)                         \
  L_LOCAL_##name##_IMM_CALL : {                               \
    FUSED_ROOM;                                               \
    LOCAL_AT(4, a);                                           \
    *sp++ = fn(LoadSlot(locals, a), Word(code + pc + 12));    \
    INTO_CALL(LOCAL_##name##_IMM_CALL, 1)                     \
  }                                                           \
  L_##name##_RETURN : NEED(fastFrames > 0 && sp - base >= 2); \
  sp[-2] = fn(sp[-2], sp[-1]);                                \
  --sp;                                                       \
  goto L_fast_return;                                         \
  L_LOCAL_##name##_LOCAL_RETURN : {                           \
    RETURN_ROOM;                                              \
    LOCAL_AT(4, a);                                           \
    LOCAL_AT(14, b);                                          \
    *sp++ = fn(LoadSlot(locals, a), LoadSlot(locals, b));     \
    goto L_fast_return;                                       \
  }
  ZORNA_FUSED_CALL_OPERATORS(CALL_OPERATOR_FORMS)
#undef CALL_OPERATOR_FORMS

// ---- Everything else: the table handler, with the state synced ----
L_TRAP:
  // A breakpoint's offset: the debugger first (nested runs never stop), then the
  // plain instruction. A halt there leaves it to the stepping loop.
  if (!nested) {
    ip_ = code + pc;
    sp_ = sp;
    syncFrames();
    traceCallback_.Current().OnTrace(static_cast<int32_t>(pc));
    reload();
    if (!keepGoing()) return;
  }
  goto L_table;

L_table:
  // A fused form that went to the table runs one plain instruction only.
  if constexpr (kBudget) instructionsLeft_ += charged - 1;
  ip_ = code + pc;
  sp_ = sp;
  syncFrames();
  DispatchOne();
  reload();
  if (!keepGoing()) return;
  END_CHECK;
  vmbreak;

// The process is ending and the script has not pumped (EndIsDue): it stops here, as a
// pump that answers false would stop it. Until then it runs on.
L_ending:
  if (!EndIsDue()) vmbreak;
  ip_ = code + pc;
  sp_ = sp;
  syncFrames();
  StopForEnd();
  return;

#undef vmbreak
#undef STEP
#undef NEED
#undef JUMP_TO
#undef END_CHECK
#undef FUSED_ROOM
#undef LOCAL_AT
#undef BRANCH
#undef STEP_BY_ONE
#undef PAGE_STEP
#undef LOCAL_STEP
#undef CALL_NEED
#undef INTO_CALL
#undef RETURN_ROOM
}

}  // namespace trov3vm
