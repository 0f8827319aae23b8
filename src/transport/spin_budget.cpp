// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/spin_budget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "transport/cpu_pressure.h"
#include "transport/processor_load.h"

namespace Remote {
namespace {

std::atomic<int64_t> shortest{SpinBudget::kShortest.count()};
std::atomic<int64_t> longest{SpinBudget::kLongest.count()};
std::atomic<uint64_t> spun{0};
std::atomic<uint64_t> blocked{0};

}  // namespace

std::chrono::nanoseconds SpinBudget::bound() const {
  const int64_t low = shortest.load(std::memory_order_relaxed);
  const int64_t high = longest.load(std::memory_order_relaxed);
  return std::chrono::nanoseconds(
      std::clamp(bound_.load(std::memory_order_relaxed), low, std::max(low, high)));
}

bool SpinBudget::spin(SemaphoreHandle semaphore) {
  if (!enabled()) return false;
  // A count that is already there needs no clock, paused or not.
  const TakeAttempt first = tryTake(semaphore);
  if (first == TakeAttempt::kTaken) {
    settle(true, std::chrono::nanoseconds(0), Clock::time_point());
    return true;
  }
  if (first == TakeAttempt::kFailed) return false;
  const Clock::time_point start = Clock::now();
  if (!CpuPressure::spareCpus() || !CpuPressure::enterSpin()) {
    // Where the CPUs are short, how long the wait takes says nothing about spinning.
    waitStarted_.store(0, std::memory_order_relaxed);
    blocked.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  waitStarted_.store(start.time_since_epoch().count(), std::memory_order_relaxed);
  if (start.time_since_epoch().count() < pausedUntil_.load(std::memory_order_relaxed)) {
    CpuPressure::leaveSpin();
    blocked.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const bool took = spinFor(semaphore, start);
  CpuPressure::leaveSpin();
  return took;
}

void SpinBudget::blockedWaitEnded() {
  const int64_t started = waitStarted_.exchange(0, std::memory_order_relaxed);
  if (started == 0) return;
  const int64_t waited = Clock::now().time_since_epoch().count() - started;
  const int64_t high = longest.load(std::memory_order_relaxed);
  if (waited > high) return;  // too long for any spin this budget allows
  // The peer answered within what a spin may take, only later than the bound: a bound twice the
  // wait would have spared the wake-up, and the pause is over.
  const int64_t low = shortest.load(std::memory_order_relaxed);
  bound_.store(std::clamp(std::max(bound().count(), 2 * waited), low, std::max(low, high)),
               std::memory_order_relaxed);
  pausedUntil_.store(0, std::memory_order_relaxed);
  nextPause_.store(kFirstPause.count(), std::memory_order_relaxed);
}

bool SpinBudget::spinFor(SemaphoreHandle semaphore, Clock::time_point start) {
  const std::chrono::nanoseconds limit = bound();
  // The clock is read every few rounds only: a pause takes tens of nanoseconds, and so does a
  // reading of the clock.
  for (unsigned round = 1;; ++round) {
    // Any failure but "not now" is left to the blocking wait, which reports it.
    const TakeAttempt attempt = tryTake(semaphore);
    if (attempt == TakeAttempt::kTaken) {
      settle(true, Clock::now() - start, start);
      return true;
    }
    if (attempt == TakeAttempt::kFailed) return false;
    cpuRelax();
    if (round % kTakesPerClockReading == 0) {
      const std::chrono::nanoseconds spent = Clock::now() - start;
      if (spent >= limit) {
        settle(false, spent, start);
        return false;
      }
    }
  }
}

bool SpinBudget::enabled() {
  // Read once: the environment of a process that is already waiting is not looked at again.
  static const bool allowed = [] {
    const char* setting = std::getenv(kSwitch);
    return onlineCpus() > 1 && (setting == nullptr || std::strcmp(setting, "0") != 0);
  }();
  return allowed && longest.load(std::memory_order_relaxed) > 0;
}

void SpinBudget::settle(bool took, std::chrono::nanoseconds spent, Clock::time_point start) {
  (took ? spun : blocked).fetch_add(1, std::memory_order_relaxed);
  const int64_t low = shortest.load(std::memory_order_relaxed);
  const int64_t high = longest.load(std::memory_order_relaxed);
  const int64_t now = bound().count();
  // Early: within half the bound, or within the shortest bound, whatever the bound is.
  const bool early = took && (spent.count() <= now / 2 || spent.count() <= low);
  if (early) {
    bound_.store(std::min(now * 2, std::max(low, high)), std::memory_order_relaxed);
    nextPause_.store(kFirstPause.count(), std::memory_order_relaxed);
    return;
  }
  if (took) return;  // in time, if late: the bound stays
  if (now > low) {
    bound_.store(std::max(now / 2, low), std::memory_order_relaxed);
    return;
  }
  // A miss at the shortest bound: the next waits block at once for a while, longer each time.
  const int64_t pause = nextPause_.load(std::memory_order_relaxed);
  pausedUntil_.store((start + spent).time_since_epoch().count() + pause, std::memory_order_relaxed);
  lastPause_.store(pause, std::memory_order_relaxed);
  nextPause_.store(std::min(pause * 2, kLongestPause.count()), std::memory_order_relaxed);
}

std::chrono::nanoseconds SpinBudget::pauseForTesting() const {
  return std::chrono::nanoseconds(lastPause_.load(std::memory_order_relaxed));
}

uint64_t SpinBudget::spunForTesting() { return spun.load(); }

uint64_t SpinBudget::blockedForTesting() { return blocked.load(); }

void SpinBudget::setLimitsForTesting(std::chrono::nanoseconds low, std::chrono::nanoseconds high) {
  shortest.store(low.count());
  longest.store(high.count());
}

}  // namespace Remote
