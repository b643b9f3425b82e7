// A page manager over a hand-built program, with a host that records the methods
// it is asked to run.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "vm/memory/memory_manager.h"
#include "vm/program/script_program.h"
#include "vm/program/value_types.h"

namespace pagetest {

using trov3vm::VariableRecord;

class FakeHost final : public trov3vm::IPageHost {
 public:
  const trov3vm::CScriptProgram& Program() const override { return program; }
  bool RunMethod(int32_t function, int32_t structPage) override {
    calls.emplace_back(function, structPage);
    return onRun ? onRun(function, structPage) : true;
  }
  // Stops for the end once it has answered "go on" `goOnAsks` times (never when -1).
  bool StopIfEnding() override { return goOnAsks >= 0 && ++endAsks > goOnAsks; }

  trov3vm::CScriptProgram program;
  std::vector<std::pair<int32_t, int32_t>> calls;  // {function, struct page}
  std::function<bool(int32_t, int32_t)> onRun;
  int endAsks = 0;
  int goOnAsks = -1;
};

inline VariableRecord Var(int32_t type, int32_t structType = -1) {
  VariableRecord v;
  v.type = type;
  v.structType = structType;
  return v;
}

class PageTest : public testsupport::GameFolderTest {
 protected:
  // Struct number of the new struct.
  int32_t AddStruct(std::initializer_list<VariableRecord> members, int32_t constructor = -1,
                    int32_t destructor = -1) {
    trov3vm::StructRecord record;
    record.name = "S" + std::to_string(host_.program.structs.size());
    record.constructor = constructor;
    record.destructor = destructor;
    record.members = members;
    host_.program.structs.push_back(record);
    return static_cast<int32_t>(host_.program.structs.size()) - 1;
  }
  int32_t AddFunction(std::initializer_list<VariableRecord> variables) {
    trov3vm::FunctionRecord f;
    f.number = static_cast<int32_t>(host_.program.functions.size());
    f.name = "f" + std::to_string(f.number);
    f.variables = variables;
    f.variableCount = static_cast<int32_t>(f.variables.size());
    host_.program.functions.push_back(f);
    return f.number;
  }
  void AddGlobal(int32_t type, int32_t structType = -1) {
    trov3vm::GlobalRecord g;
    g.name = "g" + std::to_string(host_.program.globals.size());
    g.type = type;
    g.structType = structType;
    host_.program.globals.push_back(g);
  }
  // Call after the tables are complete.
  void Layout() { ASSERT_TRUE(host_.program.BuildFrameLayouts()); }

  int32_t Slot(int32_t page, uint32_t slot) {
    trov3vm::VMValue v = -12345;
    EXPECT_TRUE(memory_.GetSlotValue(page, slot, v));
    return v;
  }
  int32_t Count(int32_t page) {
    const trov3vm::VMPage* p = memory_.GetPage(page);
    return p != nullptr ? p->refCount : -99;
  }

  FakeHost host_;
  trov3vm::CMemoryFrameManager memory_{host_};
};

}  // namespace pagetest
