// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "transport/processor_load.h"

namespace Remote {
namespace {

uint64_t ticks(const FILETIME& time) {
  ULARGE_INTEGER value{};
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return value.QuadPart;
}

// The machine's idle and total CPU time at the previous call (100-nanosecond ticks, all CPUs).
std::atomic<uint64_t> lastIdle{0};
std::atomic<uint64_t> lastTotal{0};

}  // namespace

long onlineCpus() {
  // Every processor group: a machine with more than 64 CPUs has more than one.
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<long>(count) : 1;
}

long usableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0 || process == 0) {
    return onlineCpus();
  }
  long count = 0;
  for (; process != 0; process &= process - 1) ++count;
  // The mask and the processor count come from different sources, which need not agree (wine
  // without /sys counts one processor but keeps the host's mask): no more CPUs are usable than are
  // online.
  return std::min(count, onlineCpus());
}

// Windows keeps no count of ready threads that is cheap to read; the CPUs' busy time since the
// previous call stands in for it: the CPUs that were busy, rounded up, or one more than all of them
// when no CPU was idle for even half a CPU's share, since a saturated machine has threads waiting.
// -1 at the first call (nothing to compare with) and when the times cannot be read.
long runnableThreads() {
  FILETIME idleTime{}, kernelTime{}, userTime{};
  if (::GetSystemTimes(&idleTime, &kernelTime, &userTime) == 0) return -1;
  const uint64_t idle = ticks(idleTime);
  const uint64_t total = ticks(kernelTime) + ticks(userTime);  // kernel time includes idle time
  const uint64_t idleBefore = lastIdle.exchange(idle, std::memory_order_relaxed);
  const uint64_t totalBefore = lastTotal.exchange(total, std::memory_order_relaxed);
  if (totalBefore == 0 || total <= totalBefore || idle < idleBefore) return -1;
  const uint64_t elapsed = total - totalBefore;
  const uint64_t idled = idle - idleBefore;
  const long cpus = onlineCpus();
  if (idled * 2 * static_cast<uint64_t>(cpus) < elapsed) return cpus + 1;
  const uint64_t busy = elapsed - idled;
  return static_cast<long>((busy * static_cast<uint64_t>(cpus) + elapsed - 1) / elapsed);
}

}  // namespace Remote
