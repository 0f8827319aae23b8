// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "process_probe.h"

namespace vorn::test {

struct SeenProcess::State {
  pid_t pid;
  pid_t group;
  unsigned long long startTime;  // clock ticks after boot: tells two owners of one pid apart
};

namespace {

struct ProcessStatus {
  char state = '?';  // R, S, D, T, Z, ...
  pid_t parent = -1;
  pid_t group = -1;
  unsigned long long startTime = 0;
};

bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The status of `pid`, or nothing when there is no such process.
std::optional<ProcessStatus> processStatus(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  // "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  // cutime cstime priority nice threads itrealvalue starttime ...": the name may hold anything,
  // so the fields are counted from its last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessStatus status;
  fields >> status.state >> status.parent >> status.group;
  std::string skipped;
  for (int field = 6; field < 22 && fields >> skipped; ++field) {
  }
  fields >> status.startTime;
  if (!fields) return std::nullopt;
  return status;
}

std::vector<unsigned long> groupProcesses(pid_t group, bool withZombies) {
  std::vector<unsigned long> members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    const std::optional<ProcessStatus> status = processStatus(static_cast<pid_t>(pid));
    if (status && status->group == group && (withZombies || !ended(status->state)))
      members.push_back(static_cast<unsigned long>(pid));
  }
  ::closedir(proc);
  return members;
}

}  // namespace

std::optional<SeenProcess> SeenProcess::of(unsigned long pid) {
  const std::optional<ProcessStatus> status = processStatus(static_cast<pid_t>(pid));
  if (!status || ended(status->state)) return std::nullopt;
  return SeenProcess(
      std::make_shared<const State>(State{static_cast<pid_t>(pid), status->group, status->startTime}));
}

unsigned long SeenProcess::pid() const { return static_cast<unsigned long>(state_->pid); }

bool SeenProcess::running() const {
  const std::optional<ProcessStatus> status = processStatus(state_->pid);
  return status && !ended(status->state) && status->startTime == state_->startTime;
}

void SeenProcess::kill() const {
  if (running()) ::kill(state_->pid, SIGKILL);
}

std::optional<ProcessEnd> SeenProcess::awaitEnd(std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(state_->pid, &status, WNOHANG);
    if (got == state_->pid) {
      if (WIFSIGNALED(status)) return ProcessEnd{std::nullopt, WTERMSIG(status)};
      return ProcessEnd{WEXITSTATUS(status), std::nullopt};
    }
    if ((got < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool SeenProcess::inGroupOf(const SeenProcess& remote) const { return state_->group == remote.state_->pid; }

std::vector<unsigned long> runningGroupMembers(const SeenProcess& remote) {
  return groupProcesses(static_cast<pid_t>(remote.pid()), false);
}

std::vector<unsigned long> groupMembers(const SeenProcess& remote) {
  return groupProcesses(static_cast<pid_t>(remote.pid()), true);
}

}  // namespace vorn::test
