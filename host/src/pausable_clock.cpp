// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "pausable_clock.h"

#include "base/mutex.h"

namespace vorn {

PausableClock::time_point PausableClock::now() const {
  Remote::MutexLock lock(mutex_);
  return pausedAt_.value_or(std::chrono::steady_clock::now()) - paused_;
}

void PausableClock::pause() {
  Remote::MutexLock lock(mutex_);
  if (!pausedAt_) pausedAt_ = std::chrono::steady_clock::now();
}

void PausableClock::resume() {
  Remote::MutexLock lock(mutex_);
  if (!pausedAt_) return;
  paused_ += std::chrono::steady_clock::now() - *pausedAt_;
  pausedAt_.reset();
}

}  // namespace vorn
