// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::CondVar: std::condition_variable over a Remote::Mutex. Each wait needs the mutex held
// (REQUIRES), lets it go while it waits and holds it again when it returns. A predicate that reads
// guarded members says that it runs with the mutex held: `[this]() REQUIRES(mutex_) { ... }`.
//
// Thread safety: that of std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace Remote {

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Until `done()` holds.
  template <typename Predicate>
  void wait(Mutex& mutex, Predicate done) REQUIRES(mutex);
  // Until `done()` holds (true) or `deadline` passes with it false (false).
  template <typename Clock, typename Duration, typename Predicate>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline, Predicate done)
      REQUIRES(mutex);
  // Until `done()` holds (true) or `timeout` passes with it false (false).
  template <typename Rep, typename Period, typename Predicate>
  bool waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout, Predicate done)
      REQUIRES(mutex);

  void notifyOne() noexcept { condition_.notify_one(); }
  void notifyAll() noexcept { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace Remote

#include "base/internal/cond_var_inl.h"
