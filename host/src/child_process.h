// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ChildProcess: a move-only handle on one started child process, with one implementation per
// platform (child_process_posix.cpp, child_process_win32.cpp) honouring this contract:
// - the child inherits only the standard streams;
// - it dies with the host: nothing it runs outlives the host process, however that ends;
// - killing it, or reaping it once it ended, also ends what it started (unless that escaped, below);
// - the destructor kills and reaps a child that still runs, with a bounded wait, so it never hangs.
//
// POSIX: the child shares the host's memory until it executes its program (as posix_spawn makes
// one: a start costs the same whatever the host's size); it leads a process group of its own and
// is sent SIGKILL when its parent goes (PR_SET_PDEATHSIG). That signal fires when the *thread* that started
// the child ends, not only the process: start children from a thread that lives as long as the session. A
// process that leaves the group (setsid, setpgid) escapes. Windows: CreateProcessA, suspended, into a job
// object of its own that kills every process in it when its last handle closes (the host's end closes it,
// whatever ended the host); what the child starts is in the job too, unless it was started to break away from
// it.
//
// Thread safety: poll() and usage() may be called from several threads at once; everything else
// (waitExit, kill, moving, destruction) only while no other thread uses the handle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// How a child ended: exactly one of the two is set.
struct ChildExit {
  // The child called exit (or returned from main). On Windows the full 32-bit exit code, also that
  // of an unhandled exception (0xC0000005 is -1073741819 here) or of a kill by the host
  // (ChildProcess::kKilledExitCode).
  std::optional<int> exitCode;
  std::optional<int> signal;  // POSIX: a signal ended it; never set on Windows

  // "exited with code 3", "was killed by signal 9 (Killed)"; on Windows "exited with code 3",
  // "crashed with exception 0xC0000005 (access violation)", "was killed by the host".
  std::string describe() const;
};

// What the system noted about a child's use of its limits, for telling why it ended.
struct ChildUsage {
  // The CPU time the child has used (user and system, all threads), while it is known.
  std::optional<double> cpuSeconds;
  // Windows: the job object reported that a process of the child's refused an allocation past its
  // memory limit, or ended at its CPU time limit. POSIX learns both from the child's exit instead.
  bool memoryLimitMet = false;
  bool cpuTimeLimitMet = false;
};

// What is applied to a new child before it runs anything of its own (limits, say), prepared in the
// parent.
class ChildSetup {
 public:
  virtual ~ChildSetup() = default;
  // POSIX: runs in the child before its exec, with `job` null: async-signal-safe calls only,
  // no allocation. Windows: runs in the parent while the child is suspended, with `job` the HANDLE
  // of the job object the child is in. Returns 0, or the error (errno, or the Windows error code)
  // of what failed, which ends the child before it runs.
  virtual int apply(void* job) const noexcept = 0;
};

class ChildProcess {
 public:
  // Windows: the exit code of a child that kill() ended (the job object's termination code).
  static constexpr unsigned kKilledExitCode = 0xC0DE0009u;

  // A handle without a process.
  ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  // Ends (kills and reaps) the child this handle held before taking the other's.
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts `path` with argv[0] = path and then `args`. Raises std::system_error when the process
  // cannot be made or the program cannot be executed (the error is then the system's own: ENOENT,
  // or ERROR_FILE_NOT_FOUND in windowsErrors() on Windows, windows_error.h), or `setup` (not owned;
  // may be null) failed.
  static ChildProcess spawn(const std::string& path, const std::vector<std::string>& args,
                            const ChildSetup* setup = nullptr);

  // The child's process id, or -1 for a handle without a process.
  pid_t pid() const;

  // How the child ended, or nothing while it runs. Does not reap the child, so its status stays
  // readable (and its pid stays its own) until waitExit() or the destructor.
  std::optional<ChildExit> poll() const;

  // Waits up to `timeout` for the child to end and reaps it, killing what it started first.
  // Nothing when it still runs then.
  std::optional<ChildExit> waitExit(std::chrono::milliseconds timeout);

  // Kills a child that has not been reaped and what it started; does not wait.
  void kill();

  // What the system noted about the child's limits (see ChildUsage); empty without a process.
  ChildUsage usage() const;

  // A handle that a wait may watch beside its semaphore to notice the child's end at once: the
  // process HANDLE on Windows; null on POSIX (and without a process), where waits poll().
  void* waitHandle() const;

  // The platform's state of one child; defined by each implementation.
  struct State;

 private:
  explicit ChildProcess(std::unique_ptr<State> state);
  // Kills and reaps a child that has not been reaped yet, waiting a bounded time.
  void end() noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace vorn
