// Assembled fixtures for instruction tables: each case leaves its result in a
// global `r<i>` that the test reads back after the program has exited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_host.h"

namespace vmtest {

class InstructionTest : public VMHostTest {
 protected:
  // A program whose main runs `body` and exits, after `declarations` and the
  // int globals r0 .. r<results - 1>.
  static std::string MainProgram(std::string_view declarations, std::string_view body,
                                 int results) {
    std::string text = ".main main\n";
    for (int i = 0; i < results; ++i) text += ".global int r" + std::to_string(i) + "\n";
    text += declarations;
    text += "\n.func main void\n";
    text += body;
    text += "\n  PUSH 0\n  CALLSYS system.Exit\n  RETURN\n";
    return text;
  }

  // Runs it to the exit; a script error fails the test.
  void RunToExit(const std::string& program, trov3vm::ILibraryBinder* binder = nullptr) {
    ASSERT_TRUE(RunProgram(program, binder));
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }

  // A library test's program (MainProgram) run to the exit with the library binder;
  // the exit flag is cleared first, as one test may run several.
  void RunWithLibrary(std::string_view declarations, std::string_view body, int results,
                      trov3vm::ILibraryBinder* binder) {
    host_.shutdownRequested = false;
    RunToExit(MainProgram(declarations, body, results), binder);
  }

  // Pushes a text written for the assembler (UTF-8 in, Shift-JIS in the image), with
  // backslashes and line feeds escaped.
  static std::string PushText(std::string_view text) {
    std::string quoted;
    for (char c : text) {
      if (c == '\\')
        quoted += "\\\\";
      else if (c == '\n')
        quoted += "\\n";
      else
        quoted += c;
    }
    return "  S_PUSH \"" + quoted + "\"\n";
  }

  // Stores the top word into r<k>: x -> (nothing).
  static std::string StoreTop(int k) {
    return "  PUSH_GLOBALPAGE\n  SWAP\n  PUSH global:r" + std::to_string(k) +
           "\n  SWAP\n  ASSIGN\n  POP\n";
  }

  // Pushes the page and slot of r<k>, for an ASSIGN after the words in between.
  static std::string ResultSlot(int k) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:r" + std::to_string(k) + "\n";
  }

  static std::string PushWords(const std::vector<int32_t>& words) {
    std::string text;
    for (int32_t word : words) text += "  PUSH " + std::to_string(word) + "\n";
    return text;
  }

  int32_t Result(int k) {
    const std::optional<int32_t> value = GlobalInt("r" + std::to_string(k));
    EXPECT_TRUE(value.has_value()) << "r" << k;
    return value.value_or(0);
  }
};

}  // namespace vmtest
