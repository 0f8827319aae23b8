// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The watched pages; the handler that asks about them is the platform's (overrun_trap_posix.cpp,
// overrun_trap_win32.cpp).

#include "check/overrun_trap.h"

#include <atomic>
#include <cstdint>

#include "base/mutex.h"

namespace Remote {
namespace {

// Written under `slots` (a slot's end before its begin); read by the handler without a lock.
Mutex slots;
std::atomic<uintptr_t> begins[OverrunTrap::kSlots];
std::atomic<uintptr_t> ends[OverrunTrap::kSlots];
std::atomic<int> nullPageWatchers{0};
std::atomic<uintptr_t> nullPageEnd{4096};

}  // namespace

void OverrunTrap::setPageSize(std::size_t bytes) { nullPageEnd.store(bytes, std::memory_order_release); }

bool OverrunTrap::inWatchedPage(const void* at) {
  const auto address = reinterpret_cast<uintptr_t>(at);
  if (address < nullPageEnd.load(std::memory_order_acquire) &&
      nullPageWatchers.load(std::memory_order_acquire) > 0) {
    return true;
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    const uintptr_t begin = begins[slot].load(std::memory_order_acquire);
    if (begin != 0 && address >= begin && address < ends[slot].load(std::memory_order_acquire)) return true;
  }
  return false;
}

int OverrunTrap::watch(const void* begin, size_t length) {
  const auto from = reinterpret_cast<uintptr_t>(begin);
  const MutexLock lock(slots);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (begins[slot].load(std::memory_order_relaxed) != 0) continue;
    ends[slot].store(from + length, std::memory_order_release);
    begins[slot].store(from, std::memory_order_release);
    return slot;
  }
  return -1;
}

void OverrunTrap::watchNullPage() { nullPageWatchers.fetch_add(1, std::memory_order_acq_rel); }

void OverrunTrap::unwatchNullPage() { nullPageWatchers.fetch_sub(1, std::memory_order_acq_rel); }

void OverrunTrap::unwatch(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  const MutexLock lock(slots);
  begins[slot].store(0, std::memory_order_release);
}

}  // namespace Remote
