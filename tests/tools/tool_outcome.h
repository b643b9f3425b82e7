// What a zorna-tool command answered: its exit code and everything it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/tool.h"

namespace tooltest {

struct Outcome {
  int rc;
  std::string out;
  std::string err;
};

// Runs `command` with stdout and stderr captured.
template <class Command>
Outcome Captured(Command&& command) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = std::forward<Command>(command)();
  std::string out = testing::internal::GetCapturedStdout();
  return {rc, std::move(out), testing::internal::GetCapturedStderr()};
}

// A command's entry point with `args` as its argv (args[0] is the command's name).
inline Outcome RunTool(int (*command)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return Captured([&] { return command(static_cast<int>(argv.size()), argv.data()); });
}

// A run and what it must answer: its exit code, nothing on stdout and on stderr the
// whole line of a failure or the start of a usage error.
struct ExpectedOutcome {
  std::vector<std::string> args;
  int rc;
  std::string err;
};

inline void ExpectOutcomes(int (*command)(int, char**), const std::vector<ExpectedOutcome>& cases) {
  for (const ExpectedOutcome& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome outcome = RunTool(command, c.args);
    EXPECT_EQ(outcome.rc, c.rc);
    EXPECT_EQ(outcome.out, "");
    if (c.rc == tools::kFailureExitCode) {
      EXPECT_EQ(outcome.err, c.err + "\n");
    } else {
      EXPECT_EQ(outcome.err.rfind(c.err, 0), 0u) << outcome.err;
    }
  }
}

}  // namespace tooltest
