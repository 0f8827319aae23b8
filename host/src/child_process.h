// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ChildProcess: a move-only handle on one started child process. The child shares the host's
// memory until it executes its program (as posix_spawn makes one: a start costs the same whatever
// the host's size), leads a process group of its own and is asked to be killed when its parent
// goes away; the handle's destructor kills and reaps a child that still runs, with a bounded wait,
// so it never hangs. Killing or reaping the child also kills what is left in its group (processes the
// child started), so nothing it started outlives it, unless it left the group (setsid, setpgid).
//
// The parent-death signal (PR_SET_PDEATHSIG) fires when the *thread* that started the child ends,
// not only the process: a child started from a short-lived thread is killed with that thread. Start
// children from a thread that lives as long as the session.
//
// Thread safety: poll() may be called from several threads at once; everything else (waitExit,
// kill, moving, destruction) only while no other thread uses the handle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// How a child ended: exactly one of the two is set.
struct ChildExit {
  std::optional<int> exitCode;  // the child called exit (or returned from main)
  std::optional<int> signal;    // a signal ended it

  // "exited with code 3", "was killed by signal 9 (Killed)".
  std::string describe() const;
};

// What a child applies to itself before its exec (limits, say), prepared in the parent.
class ChildSetup {
 public:
  virtual ~ChildSetup() = default;
  // Runs in the child: async-signal-safe calls only, no allocation. Returns 0, or the errno of what
  // failed, which ends the child before exec.
  virtual int applyInChild() const noexcept = 0;
};

class ChildProcess {
 public:
  // A handle without a process.
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  // Ends (kills and reaps) the child this handle held before taking the other's.
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts `path` with argv[0] = path and then `args`. Only the standard streams are inherited;
  // every other descriptor is closed on exec. Raises std::system_error when the process cannot be
  // made or the program cannot be executed (the error is then the exec's own), or `setup` (not
  // owned; may be null) failed in the child.
  static ChildProcess spawn(const std::string& path, const std::vector<std::string>& args,
                            const ChildSetup* setup = nullptr);

  // The child's pid, or -1 for a handle without a process.
  pid_t pid() const { return pid_; }

  // How the child ended, or nothing while it runs. Does not reap the child, so its status stays
  // readable (and its pid stays its own) until waitExit() or the destructor.
  std::optional<ChildExit> poll() const;

  // Waits up to `timeout` for the child to end and reaps it, killing its group first. Nothing when
  // it still runs then.
  std::optional<ChildExit> waitExit(std::chrono::milliseconds timeout);

  // Sends SIGKILL to a child that has not been reaped and to its group; does not wait.
  void kill();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  // Kills and reaps a child that has not been reaped yet, waiting a bounded time.
  void end() noexcept;
  // Sends SIGKILL to the process group the unreaped child leads.
  void endGroup();

  pid_t pid_ = -1;
  std::optional<ChildExit> reaped_;
};

}  // namespace vorn
