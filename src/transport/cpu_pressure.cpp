// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/cpu_pressure.h"

#include <algorithm>
#include <atomic>

#include "transport/processor_load.h"

namespace Remote {
namespace {

std::atomic<bool> spinning{true};
std::atomic<int64_t> nextLook{0};  // steady clock, nanoseconds
std::atomic<int> assumed{-1};
std::atomic<long> spinners{0};

}  // namespace

bool CpuPressure::decide(bool wasSpinning, long runnable, long cpus) {
  if (runnable < 0 || cpus <= 1) return cpus > 1;
  return wasSpinning ? runnable <= cpus : 2 * runnable <= cpus;
}

bool CpuPressure::enterSpin() {
  static const long cpus = usableCpus();
  const long limit = std::max(1L, cpus / 2);
  if (spinners.fetch_add(1, std::memory_order_relaxed) < limit) return true;
  spinners.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

void CpuPressure::leaveSpin() { spinners.fetch_sub(1, std::memory_order_relaxed); }

bool CpuPressure::spareCpus() {
  const int answer = assumed.load(std::memory_order_relaxed);
  if (answer >= 0) return answer == 1;
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  int64_t due = nextLook.load(std::memory_order_relaxed);
  // One thread looks; the others go on with the last answer.
  if (now >= due && nextLook.compare_exchange_strong(due, now + std::chrono::nanoseconds(kRefresh).count(),
                                                     std::memory_order_relaxed)) {
    static const long cpus = usableCpus();
    spinning.store(decide(spinning.load(std::memory_order_relaxed), runnableThreads(), cpus),
                   std::memory_order_relaxed);
  }
  return spinning.load(std::memory_order_relaxed);
}

void CpuPressure::assumeForTesting(int answer) { assumed.store(answer); }

}  // namespace Remote
