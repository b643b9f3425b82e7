// CALLSYS: the system calls the run loop itself needs (exit, reset, the message
// pump, the peek lock, time). The calls not listed here report as unimplemented.
#include <cstdint>

#include "platform/clock.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"

namespace trov3vm {
namespace {

// 【 CALLSYS 】\n番号%dは実装されてません
constexpr char kNotImplemented[] =
    "\x81y CALLSYS "
    "\x81z\n\x94\xD4\x8D\x86%d\x82\xCD\x8E\xC0\x91\x95\x82\xB3\x82\xEA\x82\xC4\x82\xDC"
    "\x82\xB9\x82\xF1";

enum SystemCall : int32_t {
  kExit = 0,
  kLockPeek = 3,
  kUnlockPeek = 4,
  kReset = 5,
  kGetTime = 13,
  kIsDebugMode = 17,
  kPeek = 20,
  kSleep = 21,
};

void Exit(CTolvaVM& vm) {
  vm.Pop();
  if (vm.Shutdown() != nullptr) vm.Shutdown()->Shutdown();
  // The VM idles from here until the pump reports the end.
  vm.HaltExecution();
}

void Reset(CTolvaVM& vm) {
  vm.DebugBreak();
  if (vm.ResetInterface() != nullptr) vm.ResetInterface()->Reset();
}

void Peek(CTolvaVM& vm) {
  if (!vm.PumpMessages()) vm.SetState(kStateStopped);
}

void Sleep(CTolvaVM& vm) {
  const int32_t ms = vm.Pop();
  if (ms >= 0) platform::SleepMs(static_cast<uint32_t>(ms));
}

}  // namespace

void Exec_CALLSYS(CTolvaVM& vm) {
  const int32_t number = vm.FetchOperand();
  switch (number) {
    case kExit:
      Exit(vm);
      break;
    case kLockPeek:
      vm.Push(vm.PeekLock().Lock());
      break;
    case kUnlockPeek:
      vm.Push(vm.PeekLock().Unlock());
      break;
    case kReset:
      Reset(vm);
      break;
    case kGetTime:
      vm.Push(vm.Timer() != nullptr ? static_cast<int32_t>(vm.Timer()->GetTime()) : 0);
      break;
    case kIsDebugMode:
      vm.Push(vm.IsDebugMode() ? 1 : 0);
      break;
    case kPeek:
      Peek(vm);
      break;
    case kSleep:
      Sleep(vm);
      break;
    default:
      vm.ReportVMError(kNotImplemented, number);
      break;
  }
}

void RegisterSystemCallOps(OpcodeTable& table) {
  ZORNA_REGISTER(table, CALLSYS);
}

}  // namespace trov3vm
