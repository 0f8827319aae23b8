// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/cpu_pressure.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace Remote {
namespace {

std::atomic<bool> spinning{true};
std::atomic<int64_t> nextLook{0};  // steady clock, nanoseconds
std::atomic<int> assumed{-1};
std::atomic<long> spinners{0};

// The CPUs this process may run on.
long usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return ::sysconf(_SC_NPROCESSORS_ONLN);
}

// The runnable threads of the whole machine ("R" of "R/T", the fourth field of /proc/loadavg);
// -1 when it cannot be read.
long runnableThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  long runnable = -1;
  long total = 0;
  if (std::sscanf(text, "%*s %*s %*s %ld/%ld", &runnable, &total) != 2) return -1;
  return runnable;
}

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
