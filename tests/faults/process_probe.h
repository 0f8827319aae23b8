// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the fault tests learn about processes that are not (or no longer) their children: whether a
// process seen once still runs, how it ended, and which processes of a remote's group still run.
// One implementation per platform: process_probe_posix.cpp reads /proc (a zombie counts as ended,
// and so does a pid that has passed to another process since); process_probe_win32.cpp holds a
// handle on the process (which keeps its pid its own) and reads the system's process list.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "support/test_platform.h"
#include "support/time_scale.h"

namespace vorn::test {

// A process seen running once.
class SeenProcess {
 public:
  // Nothing when `pid` does not run now.
  static std::optional<SeenProcess> of(unsigned long pid);

  unsigned long pid() const;
  // False once it has ended (gone or a zombie) or its pid belongs to another process.
  bool running() const;
  // Kills it while it runs: the clean-up after a test that found it running.
  void kill() const;
  // Waits up to `bound` for it to end and tells how it ended; nothing when it still runs then.
  // POSIX: it must be a child of this process (an orphan this process reaps, say), and is reaped.
  std::optional<ProcessEnd> awaitEnd(std::chrono::milliseconds bound) const;
  // Whether it belongs to the group of `remote` that ends with it: POSIX, the process group that
  // the remote leads; Windows, which has no process groups, a job (what a process starts stays in
  // its job) and the remote's descendants.
  bool inGroupOf(const SeenProcess& remote) const;

  // The platform's record of the process.
  struct State;

 private:
  friend std::vector<unsigned long> runningGroupMembers(const SeenProcess& remote);

  explicit SeenProcess(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// The processes of `remote`'s group that run (zombies left out), and all of them: POSIX, the
// process group it leads; Windows, the remote while it runs and what it started, and what those
// started, found by their parents' ids (a parent being older than its child). Windows leaves no
// zombies: both lists are the same there.
std::vector<unsigned long> runningGroupMembers(const SeenProcess& remote);
std::vector<unsigned long> groupMembers(const SeenProcess& remote);

// Polls `condition` until it holds or `bound` has passed; whether it held. The bound is one on
// liveness, generous enough for a loaded machine, never a measure of speed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::milliseconds(10000 * kTimeScale));

}  // namespace vorn::test
