// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_launcher.h"

#include <system_error>
#include <utility>

namespace vorn {

RemoteLauncher::RemoteLauncher(const std::string& path, const std::vector<std::string>& args,
                               const ChildSetup* setup) {
  try {
    thread_ = std::thread(&RemoteLauncher::body, this, path, args, setup);
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "cannot start the thread that starts it");
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return spawned_; });
  if (failure_) {
    released_ = true;
    changed_.notify_all();
    lock.unlock();
    thread_.join();
    std::rethrow_exception(failure_);
  }
}

void RemoteLauncher::body(std::string path, std::vector<std::string> args, const ChildSetup* setup) {
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    child_ = ChildProcess::spawn(path, args, setup);
  } catch (...) {
    failure_ = std::current_exception();
  }
  spawned_ = true;
  changed_.notify_all();
  // Stay alive as long as the remote may run: this thread's end would kill it.
  changed_.wait(lock, [this] { return released_; });
}

RemoteLauncher::~RemoteLauncher() {
  // Ends the remote first (ChildProcess kills and reaps what still runs), then the thread.
  child_ = ChildProcess();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vorn
