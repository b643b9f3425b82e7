// Starting a program without forking (the tests and benchmarks that run zornarun): a
// fork copies the caller's memory map, which in a sanitized test process costs more
// than many of the runs themselves.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Files for a started program's standard streams: input is opened for reading, output
// and errors are created or emptied.
struct SpawnStreams {
  std::filesystem::path in = "/dev/null";
  std::filesystem::path out = "/dev/null";
  std::filesystem::path err = "/dev/null";
};

// `args[0]` started with `args` and exactly `env`, in `folder` unless it is empty; its
// pid, or -1 when it cannot start.
inline pid_t SpawnProgram(std::vector<std::string> args, std::vector<std::string> env,
                          const SpawnStreams& streams = {},
                          const std::filesystem::path& folder = {}) {
  if (args.empty()) return -1;
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  for (std::string& entry : env) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace platform
