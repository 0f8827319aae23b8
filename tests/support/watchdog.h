// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Aborts the test process when a test runs longer than its limit (times kTimeScale), so that a
// hung IPC test fails loudly instead of blocking the suite.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/cond_var.h"
#include "base/mutex.h"
#include "support/time_scale.h"

namespace vorn::test {

class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit)
      : thread_([this, limit] { watch(limit * kTimeScale); }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      Remote::MutexLock lock(mutex_);
      done_ = true;
    }
    wake_.notifyAll();
    thread_.join();
  }

 private:
  void watch(std::chrono::milliseconds limit) {
    Remote::MutexLock lock(mutex_);
    if (!wake_.waitFor(mutex_, limit, [this]() REQUIRES(mutex_) { return done_; })) {
      std::fprintf(stderr, "watchdog: test exceeded %lld ms, aborting\n",
                   static_cast<long long>(limit.count()));
      std::abort();
    }
  }

  Remote::Mutex mutex_;
  Remote::CondVar wake_;
  bool done_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace vorn::test
