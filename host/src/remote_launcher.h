// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Starts the remote program so that it lives exactly as long as the session wants it, whatever the
// application's threads do. POSIX (remote_launcher_posix.cpp): from a thread of its own that lives
// until the remote has ended. The child is told to die with its parent (PR_SET_PDEATHSIG), and the
// kernel ties that to the thread that forked it, not to the process: forking from a short-lived
// application thread would kill the remote when that thread ends. This thread only forks and then
// waits to be released. Windows (remote_launcher_win32.cpp): on the calling thread, since the job
// object that kills the remote belongs to the process; no thread is started.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "base/cond_var.h"
#include "base/mutex.h"
#include "child_process.h"

namespace vorn {

class RemoteLauncher {
 public:
  // Spawns `path` with `args` on the launcher thread, with `setup` (not owned, may be null; it must
  // outlive the constructor). Raises std::system_error when it cannot start.
  RemoteLauncher(const std::string& path, const std::vector<std::string>& args,
                 const ChildSetup* setup = nullptr);
  RemoteLauncher(const RemoteLauncher&) = delete;
  RemoteLauncher& operator=(const RemoteLauncher&) = delete;
  // Kills and reaps a remote still running, then lets the launcher thread end.
  ~RemoteLauncher();

  ChildProcess& child() { return child_; }

 private:
  void body(std::string path, std::vector<std::string> args, const ChildSetup* setup);

  Remote::Mutex mutex_;
  Remote::CondVar changed_;
  bool spawned_ GUARDED_BY(mutex_) = false;
  bool released_ GUARDED_BY(mutex_) = false;
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  ChildProcess child_;
  std::thread thread_;
};

}  // namespace vorn
