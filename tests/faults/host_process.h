// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A host process for the tests that kill one: this test binary run again in a child mode that makes
// it play a host (orphan_host.h, calling_host.h), its standard output read line by line. And the
// reaper role that makes the killed host's orphans (its remote and what that started) children of
// the test on POSIX, so that their end can be seen and reaped here whatever the system's init does.
// One implementation per platform: host_process_posix.cpp (posix_spawn, a pipe, the subreaper),
// host_process_win32.cpp (CreateProcessA with its output on a pipe; nothing to reap).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/test_platform.h"

namespace vorn::test {

class HostProcess {
 public:
  // Starts this binary with "--child=<mode>" as its only argument; started() is false when that
  // failed.
  explicit HostProcess(const std::string& mode);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();

  bool started() const;

  // The next line of its output, or nothing when none comes within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  // Kills it at once (SIGKILL; TerminateProcess), then waits for its end (and reaps it).
  void killAndReap();

  // The platform's part: the process and the reading end of its output.
  struct State;

 private:
  // Appends what the host wrote to `into`, waiting up to `timeout` for something; false at the
  // end of its output (or on an error).
  bool readSome(std::string& into, std::chrono::milliseconds timeout);

  std::unique_ptr<State> state_;
  std::string buffered_;
};

// Makes this process the reaper of its descendants' orphans while it lives (POSIX). Windows has
// no reaping: an ended process leaves nothing to collect, and ok() is true there.
class OrphanReaper {
 public:
  OrphanReaper();
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;
  ~OrphanReaper();
  bool ok() const { return ok_; }
  // Reaps every orphan that has ended by now.
  void reapEnded();

 private:
  bool ok_ = false;
};

// How the remote of a killed host ends, when the platform says: by the death signal (SIGKILL) it
// asked for on POSIX. On Windows the job's kill on close ends it, with an exit code the system
// does not document: nothing.
std::optional<ProcessEnd> orphanedRemoteEnd();

}  // namespace vorn::test
