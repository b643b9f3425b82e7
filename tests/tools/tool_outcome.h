// What a zorna-tool command answered: its exit code and everything it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

}  // namespace tooltest
