// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <system_error>
#include <utility>

#include "base/mutex.h"
#include "remote_launcher.h"

namespace vorn {

RemoteLauncher::RemoteLauncher(const std::string& path, const std::vector<std::string>& args,
                               const ChildSetup* setup) {
  try {
    thread_ = std::thread(&RemoteLauncher::body, this, path, args, setup);
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "cannot start the thread that starts it");
  }
  Remote::MutexLock lock(mutex_);
  changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return spawned_; });
  if (failure_) {
    released_ = true;
    changed_.notifyAll();
    lock.unlock();
    thread_.join();
    std::rethrow_exception(failure_);
  }
}

void RemoteLauncher::body(std::string path, std::vector<std::string> args, const ChildSetup* setup) {
  Remote::MutexLock lock(mutex_);
  try {
    child_ = ChildProcess::spawn(path, args, setup);
  } catch (...) {
    failure_ = std::current_exception();
  }
  spawned_ = true;
  changed_.notifyAll();
  // Stay alive as long as the remote may run: this thread's end would kill it.
  changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return released_; });
}

RemoteLauncher::~RemoteLauncher() {
  // Ends the remote first (ChildProcess kills and reaps what still runs), then the thread.
  child_ = ChildProcess();
  {
    Remote::MutexLock lock(mutex_);
    released_ = true;
  }
  changed_.notifyAll();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vorn
