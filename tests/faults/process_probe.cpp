// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "process_probe.h"

#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vorn::test {
namespace {

// Reads process state from /proc, so it also works for processes that waitpid cannot reach.
// processStatus parses one stat file, and the group scan and SeenProcess build on it, with this
// test deciding which states count as ended. Each query reads /proc afresh, so an answer holds
// only for the moment of reading; eventually repeats such queries until they settle or time runs
// out.
bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

std::vector<pid_t> groupProcesses(pid_t group, bool withZombies) {
  std::vector<pid_t> members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps only all-digit names: "self" has no digits to parse, and any trailing character rules
    // a name out.
    if (end == entry->d_name || *end != '\0') continue;
    const std::optional<ProcessStatus> status = processStatus(static_cast<pid_t>(pid));
    // A process that vanished after readdir listed it has no status and is skipped.
    if (status && status->group == group && (withZombies || !ended(status->state)))
      members.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return members;
}

}  // namespace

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
  // State, parent and group were fields 3 to 5; this skips the 16 fields 6 to 21, so that the next
  // read is field 22, the start time.
  for (int field = 6; field < 22 && fields >> skipped; ++field) {
  }
  fields >> status.startTime;
  // A line that is too short or malformed counts as no process.
  if (!fields) return std::nullopt;
  return status;
}

std::optional<SeenProcess> SeenProcess::of(pid_t pid) {
  const std::optional<ProcessStatus> status = processStatus(pid);
  if (!status || ended(status->state)) return std::nullopt;
  return SeenProcess(pid, status->group, status->startTime);
}

bool SeenProcess::running() const {
  const std::optional<ProcessStatus> status = processStatus(pid_);
  // A reused pid shows a different start time, so its new owner is not taken for the process seen.
  return status && !ended(status->state) && status->startTime == startTime_;
}

void SeenProcess::kill() const {
  if (running()) ::kill(pid_, SIGKILL);
}

std::vector<pid_t> runningGroupMembers(pid_t group) { return groupProcesses(group, false); }

std::vector<pid_t> groupMembers(pid_t group) { return groupProcesses(group, true); }

// The condition is tested before the deadline, so it runs at least once even with a bound of zero.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vorn::test
