// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A host process for the tests that kill one: this test binary run again with a flag that makes it
// play a host (orphan_host.h, calling_host.h), its standard output read line by line. And the
// subreaper role that makes the killed host's orphans (its remote and what that started) children
// of the test, so that their end can be seen and reaped here whatever the system's init does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace vorn::test {

class HostProcess {
 public:
  // Starts this binary with `flag` as its only argument; pid() is -1 when that failed.
  explicit HostProcess(const std::string& flag);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();

  pid_t pid() const { return pid_; }

  // The next line of its output, or nothing when none comes within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  // SIGKILL, then waits for it and reaps it.
  void killAndReap();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
};

// Makes this process the reaper of its descendants' orphans while it lives.
class OrphanReaper {
 public:
  OrphanReaper();
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;
  ~OrphanReaper();
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The path of this test binary.
std::string selfPath();

}  // namespace vorn::test
