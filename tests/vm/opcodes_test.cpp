#include "vm/program/opcodes.h"

#include <gtest/gtest.h>

namespace {

using trov3vm::FindOpcode;
using trov3vm::GetOpcodeInfo;

TEST(OpcodesTest, TableHas232InstructionsAnd24Holes) {
  int defined = 0;
  for (uint32_t op = 0; op < 256; ++op) {
    const auto& info = GetOpcodeInfo(op);
    if (info.name.empty()) {
      EXPECT_EQ(info.operands, -1) << op;
      EXPECT_EQ(trov3vm::InstructionLength(op), 0u) << op;  // the walks stop here
      continue;
    }
    ++defined;
    EXPECT_EQ(FindOpcode(info.name), static_cast<int>(op)) << info.name;
    EXPECT_FALSE(info.effect.empty()) << info.name;
  }
  EXPECT_EQ(defined, 232);
  for (uint32_t hole : {71u, 74u, 75u, 76u, 80u, 156u, 174u, 256u, 0xFFFFu}) {
    EXPECT_TRUE(GetOpcodeInfo(hole).name.empty()) << hole;
    EXPECT_EQ(trov3vm::InstructionLength(hole), 0u) << hole;
  }
}

TEST(OpcodesTest, NamesAndOperandCounts) {
  struct Case {
    const char* name;
    int opcode;
    int operands;
  } cases[] = {
      {"PUSH", 0, 1},
      {"CALLHLL", 90, 2},
      {"S_POPBACK2", 155, 0},
      {"A_FIND", 175, 0},
      {"SH_LOCALREF_OUT_OF_RANGE", 240, 3},
      {"DG_CALLBEGIN", 255, 1},
      {"SH_LOCALCREATE", 129, 2},
      {"F_PUSH", 64, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindOpcode(c.name), c.opcode) << c.name;
    EXPECT_EQ(GetOpcodeInfo(c.opcode).operands, c.operands) << c.name;
  }
  EXPECT_EQ(FindOpcode("push"), -1);
  EXPECT_EQ(FindOpcode(""), -1);
}

}  // namespace
