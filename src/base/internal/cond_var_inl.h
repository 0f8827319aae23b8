// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The waits of Remote::CondVar (see cond_var.h). Each adopts the mutex that its caller holds for the
// standard wait and hands it back still held. The analysis cannot follow the mutex into
// std::unique_lock, nor see that the predicate runs with it held; the REQUIRES on each wait is what
// it checks, at the caller.
#pragma once

#include <mutex>
#include <utility>

#include "base/scope_exit.h"

namespace Remote {

template <typename Predicate>
void CondVar::wait(Mutex& mutex, Predicate done) NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
  // The caller's MutexLock still owns the mutex, also when the predicate throws.
  const ScopeExit giveBack([&lock] { lock.release(); });
  condition_.wait(lock, done);
}

template <typename Clock, typename Duration, typename Predicate>
bool CondVar::waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline,
                        Predicate done) NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
  // The caller's MutexLock still owns the mutex, also when the predicate throws.
  const ScopeExit giveBack([&lock] { lock.release(); });
  return condition_.wait_until(lock, deadline, done);
}

template <typename Rep, typename Period, typename Predicate>
bool CondVar::waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout, Predicate done) {
  // As std::condition_variable::wait_for: a wait until then by the steady clock.
  return waitUntil(mutex, std::chrono::steady_clock::now() + timeout, std::move(done));
}

}  // namespace Remote
