// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host_process.h"

extern char** environ;

namespace vorn::test {

struct HostProcess::State {
  pid_t pid = -1;
  int output = -1;
};

HostProcess::HostProcess(const std::string& mode) : state_(std::make_unique<State>()) {
  int fds[2];
  // Both ends close on exec; only the copy that dup2 puts on standard output, which lacks the
  // flag, reaches the host. When the pipe fails, pid stays -1 and started() is false.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string path = selfPath();
  std::string argument = "--child=" + mode;
  char* argv[] = {path.data(), argument.data(), nullptr};
  if (::posix_spawn(&state_->pid, path.c_str(), &actions, nullptr, argv, environ) != 0) state_->pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  state_->output = fds[0];
}

HostProcess::~HostProcess() {
  killAndReap();
  if (state_->output >= 0) ::close(state_->output);
}

bool HostProcess::started() const { return state_->pid > 0; }

bool HostProcess::readSome(std::string& into, std::chrono::milliseconds timeout) {
  pollfd ready{state_->output, POLLIN, 0};
  // A hangup also ends the poll, and the read then gets 0 and reports the end. A timeout or an
  // interrupted poll counts as nothing yet; readLine's deadline bounds the retries.
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;  // nothing yet
  char chunk[256];
  const ssize_t got = ::read(state_->output, chunk, sizeof chunk);
  if (got <= 0) return false;
  into.append(chunk, static_cast<size_t>(got));
  return true;
}

void HostProcess::killAndReap() {
  // Lets the destructor follow an explicit kill: kill() with pid -1 would signal every process
  // this one may signal.
  if (state_->pid <= 0) return;
  ::kill(state_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  state_->pid = -1;
}

OrphanReaper::OrphanReaper() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

OrphanReaper::~OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

void OrphanReaper::reapEnded() {
  int status = 0;
  // Takes any ended child, so whoever needs a child's status must collect it before this runs.
  // Stops at 0 (none ended yet) or -1 (no child left).
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

std::optional<ProcessEnd> orphanedRemoteEnd() { return ProcessEnd{std::nullopt, SIGKILL}; }

}  // namespace vorn::test
