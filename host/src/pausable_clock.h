// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::PausableClock: the steady clock less the time it spent paused. The session's deadlines
// are points of this clock, so a session whose host stops itself and its remote (Ctrl-Z) and goes
// on later (fg) gives every call in progress the stopped time back at once, nested calls included,
// without touching any deadline. While paused, now() stands still: no deadline can pass.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <optional>

#include "base/mutex.h"

namespace vorn {

class PausableClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  time_point now() const;
  // Stops the clock; nothing while it is stopped.
  void pause();
  // Lets it run on from where it stopped; nothing while it runs.
  void resume();

 private:
  mutable Remote::Mutex mutex_;
  std::chrono::steady_clock::duration paused_ GUARDED_BY(mutex_){0};
  std::optional<time_point> pausedAt_ GUARDED_BY(mutex_);
};

}  // namespace vorn
