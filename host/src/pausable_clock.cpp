// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "pausable_clock.h"

namespace vorn {

// Subtracts the pauses finished so far from the steady clock: paused at 100 and resumed at 130,
// now() stands at 100 meanwhile and reads 105 at 135, since paused_ holds 30.
PausableClock::time_point PausableClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pausedAt_.value_or(std::chrono::steady_clock::now()) - paused_;
}

void PausableClock::pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pausedAt_) pausedAt_ = std::chrono::steady_clock::now();
}

void PausableClock::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pausedAt_) return;
  paused_ += std::chrono::steady_clock::now() - *pausedAt_;
  pausedAt_.reset();
}

}  // namespace vorn
