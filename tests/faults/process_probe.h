// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the fault tests learn about processes that are not their children, from /proc: whether a
// process seen once still runs, and which processes of a process group still run. A zombie counts
// as ended, and so does a pid that has passed to another process since.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "support/time_scale.h"

namespace vorn::test {

struct ProcessStatus {
  char state = '?';  // R, S, D, T, Z, ...
  pid_t parent = -1;
  pid_t group = -1;
  unsigned long long startTime = 0;  // clock ticks after boot: tells two owners of one pid apart
};

// The status of `pid`, or nothing when there is no such process.
std::optional<ProcessStatus> processStatus(pid_t pid);

// A process seen running once, by pid and start time.
class SeenProcess {
 public:
  // Nothing when `pid` does not run now.
  static std::optional<SeenProcess> of(pid_t pid);

  pid_t pid() const { return pid_; }
  pid_t group() const { return group_; }
  // False once it has ended (gone or a zombie) or its pid belongs to another process.
  bool running() const;
  // Sends SIGKILL while it runs: the clean-up after a test that found it running.
  void kill() const;

 private:
  SeenProcess(pid_t pid, pid_t group, unsigned long long startTime)
      : pid_(pid), group_(group), startTime_(startTime) {}
  pid_t pid_;
  pid_t group_;
  unsigned long long startTime_;
};

// The processes of process group `group` that run (zombies left out), and all of them.
std::vector<pid_t> runningGroupMembers(pid_t group);
std::vector<pid_t> groupMembers(pid_t group);

// Polls `condition` until it holds or `bound` has passed; whether it held. The bound is one on
// liveness, generous enough for a loaded machine, never a measure of speed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::milliseconds(10000 * kTimeScale));

}  // namespace vorn::test
