// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "task_limit.h"
#include "vorn/host/session_error.h"

namespace vorn {
namespace {

// A pids cgroup v1 hierarchy, or the v2 root where pids is enabled for its children.
constexpr const char* kHierarchies[] = {"/sys/fs/cgroup/pids", "/sys/fs/cgroup", "/sys/fs/cgroup/unified"};

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

bool offersPids(const std::string& hierarchy) {
  std::ifstream control(hierarchy + "/cgroup.subtree_control");
  // A v1 hierarchy has no such file: the pids one is named so.
  if (!control) return hierarchy == kHierarchies[0];
  // v2: the controller must be enabled for the children.
  for (std::string word; control >> word;) {
    if (word == "pids") return true;
  }
  return false;
}

// The tasks (threads) of processes whose real user is `user`, as /proc shows them now.
rlim_t tasksOfUser(uid_t user) {
  rlim_t tasks = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return tasks;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    bool mine = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) mine = std::strtoul(line.c_str() + 4, nullptr, 10) == user;
      if (mine && line.rfind("Threads:", 0) == 0) tasks += std::strtoul(line.c_str() + 8, nullptr, 10);
    }
  }
  ::closedir(proc);
  return tasks;
}

std::atomic<unsigned> cgroupCounter{0};

}  // namespace

TaskLimit::TaskLimit(uint32_t tasks) {
  const uint32_t maximum = tasks + kRemoteOwnTasks;
  for (const char* hierarchy : kHierarchies) {
    if (offersPids(hierarchy) && makeCgroup(hierarchy, maximum)) return;
  }
  if (::getuid() == 0) {
    throw SessionError(SessionError::Kind::Unavailable,
                       "the thread limit cannot be applied: no pids cgroup can be made here, and the "
                       "kernel does not hold root to RLIMIT_NPROC");
  }
  processLimit_ = tasksOfUser(::getuid()) + maximum;
}

bool TaskLimit::makeCgroup(const std::string& hierarchy, uint32_t maximum) {
  const std::string path = hierarchy + "/vorn-remote-" + std::to_string(::getpid()) + "-" +
                           std::to_string(cgroupCounter.fetch_add(1));
  if (::mkdir(path.c_str(), 0755) != 0) return false;
  procs_ = ::open((path + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  if (procs_ < 0 || !writeText(path + "/pids.max", std::to_string(maximum))) {
    if (procs_ >= 0) ::close(procs_);
    procs_ = -1;
    ::rmdir(path.c_str());
    return false;
  }
  cgroup_ = path;
  return true;
}

TaskLimit::~TaskLimit() {
  if (procs_ >= 0) ::close(procs_);
  // Fails while a process that left the remote's group still runs in it; the cgroup stays then.
  if (!cgroup_.empty()) ::rmdir(cgroup_.c_str());
}

int TaskLimit::applyInChild() const noexcept {
  if (procs_ >= 0) {
    // "0" is the writing process itself.
    if (::write(procs_, "0", 1) != 1) return errno;
    return 0;
  }
  if (processLimit_) {
    const rlimit limit{*processLimit_, *processLimit_};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return errno;
  }
  return 0;
}

}  // namespace vorn
