// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::SpinBudget: how long a semaphore wait spins (tryTake with the CPU's pause instruction
// in between) before it blocks. A peer on another CPU usually answers within a few microseconds,
// and a blocked wait costs the kernel's wake-up of this thread, often of a halted CPU, which takes
// ten times that. The bound adapts per semaphore: a wait that the spin satisfied early (within half
// the bound) doubles it up to kLongest, one it did not satisfy halves it down to kShortest, and a
// miss at the shortest bound stops the spinning for a while (kFirstPause, doubling with every
// further miss up to kLongestPause, back to the first after an early take). A blocked wait that
// still ended within kLongest raises the bound to twice its length: a peer that always takes a
// little longer than the bound (a block of records to make) is then caught by the spin. A peer that does not
// answer in time is busy, or waits for a CPU itself, perhaps the one this thread would spin on: on a
// machine with more runnable threads than CPUs, blocking gives the CPU to the peer, spinning takes
// it away; so nothing spins while the machine has no CPU to spare, nor beyond half the CPUs in one
// process (CpuPressure), nor with one CPU online, nor where VORN_SPIN=0 says so.
//
// Thread safety: spin() from any thread; the budget's state is relaxed atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "transport/native_handles.h"

namespace Remote {

// The pause instruction of a spin-wait loop: it tells the CPU (and a hypervisor) that this thread
// waits for another, without giving up the CPU.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield" ::: "memory");
#endif
}

class SpinBudget {
 public:
  // Long enough for the peer to make a block of a few thousand values, measured.
  static constexpr std::chrono::nanoseconds kLongest = std::chrono::microseconds(250);
  static constexpr std::chrono::nanoseconds kShortest = std::chrono::microseconds(2);
  static constexpr std::chrono::nanoseconds kFirstPause = std::chrono::microseconds(100);
  static constexpr std::chrono::nanoseconds kLongestPause = std::chrono::milliseconds(10);

  SpinBudget() = default;
  SpinBudget(const SpinBudget&) = delete;
  SpinBudget& operator=(const SpinBudget&) = delete;

  // Tries to lower `semaphore` (tryTake) until that succeeds (true) or the current bound has
  // passed (false: the caller blocks). While paused it tries once; without a second CPU it returns
  // false at once, trying nothing.
  bool spin(SemaphoreHandle semaphore);
  // After spin() returned false and the caller's blocking wait took the count: a wait that ended
  // within kLongest of the spin's start raises the bound to twice its length (a spin that long would
  // have caught it) and ends any pause. Waits made while the CPUs were short teach nothing.
  void blockedWaitEnded();

  // The bound the next spin() keeps to.
  std::chrono::nanoseconds bound() const;

  // Whether waits spin at all in this process: more than one CPU online, and the environment
  // variable kSwitch not "0" when the process first waited. The remote inherits it from its host,
  // so one setting turns the spin off at both ends (to compare, or where spinning is unwelcome).
  static constexpr char kSwitch[] = "VORN_SPIN";
  static bool enabled();

  // The length of the pause the last miss at the shortest bound began (0 before any).
  std::chrono::nanoseconds pauseForTesting() const;
  // Waits that the spin satisfied and waits that went on to block (also without a spin), in this
  // process.
  static uint64_t spunForTesting();
  static uint64_t blockedForTesting();
  // Replaces kShortest and kLongest for every budget of the process (a longest of zero: no spinning).
  static void setLimitsForTesting(std::chrono::nanoseconds shortest, std::chrono::nanoseconds longest);

 private:
  using Clock = std::chrono::steady_clock;
  // The spin itself, from `start` to the bound.
  bool spinFor(SemaphoreHandle semaphore, Clock::time_point start);
  // Adjusts the bound after a spin that began at `start` (unread for an immediate take).
  void settle(bool took, std::chrono::nanoseconds spent, Clock::time_point start);

  // Above the longest at first: a first wait may spin the longest.
  std::atomic<int64_t> bound_{INT64_MAX};
  // Until when (steady clock, nanoseconds) waits block without a spin, and how long the next such
  // pause lasts.
  std::atomic<int64_t> pausedUntil_{0};
  std::atomic<int64_t> nextPause_{kFirstPause.count()};
  std::atomic<int64_t> lastPause_{0};
  // When the spin of the wait in progress began (steady clock, nanoseconds); 0: nothing to learn.
  std::atomic<int64_t> waitStarted_{0};
};

}  // namespace Remote
