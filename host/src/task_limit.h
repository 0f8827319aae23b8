// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::TaskLimit: a bound on the threads and processes of one remote and what it starts. The
// kernel's RLIMIT_NPROC counts every task of the user, not of one process, and never binds root;
// so the limit is a pids cgroup of the session's own where the host may make one (root may), and
// otherwise RLIMIT_NPROC set to the user's tasks at start plus the limit, which other processes of
// the same user started later eat into. The cgroup is removed when this object goes, once the
// remote has been reaped.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {

class TaskLimit {
 public:
  // The tasks VornRemote has of its own: the main thread, the background thread, the group warden.
  static constexpr uint32_t kRemoteOwnTasks = 3;

  // Prepares a limit of `tasks` beyond the remote's own. Raises SessionError Unavailable when there
  // is no way to apply it (root without a cgroup it can make).
  explicit TaskLimit(uint32_t tasks);
  TaskLimit(const TaskLimit&) = delete;
  TaskLimit& operator=(const TaskLimit&) = delete;
  ~TaskLimit();

  // In the child between fork and exec: joins the cgroup or sets RLIMIT_NPROC. 0 or an errno.
  int applyInChild() const noexcept;
  // "a pids cgroup" or "RLIMIT_NPROC", for messages.
  const char* mechanism() const { return cgroup_.empty() ? "RLIMIT_NPROC" : "a pids cgroup"; }

 private:
  bool makeCgroup(const std::string& hierarchy, uint32_t maximum);

  std::string cgroup_;
  int procs_ = -1;  // the cgroup's cgroup.procs, open for writing
  std::optional<rlim_t> processLimit_;
};

}  // namespace vorn
