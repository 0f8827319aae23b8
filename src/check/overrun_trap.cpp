// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/overrun_trap.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "check/check_extension.h"

namespace Remote {
namespace {

// Written under `slots` (a slot's end before its begin); read by the handler without a lock.
std::mutex slots;
std::atomic<uintptr_t> begins[OverrunTrap::kSlots];
std::atomic<uintptr_t> ends[OverrunTrap::kSlots];
std::atomic<int> nullPageWatchers{0};
uintptr_t pageSize = 4096;
struct sigaction previous;

void onFault(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address < pageSize && nullPageWatchers.load(std::memory_order_acquire) > 0) ::_exit(kOverrunExitStatus);
  for (int slot = 0; slot < OverrunTrap::kSlots; ++slot) {
    const uintptr_t begin = begins[slot].load(std::memory_order_acquire);
    if (begin != 0 && address >= begin && address < ends[slot].load(std::memory_order_acquire)) {
      ::_exit(kOverrunExitStatus);
    }
  }
  // Not a guard page: the fault is whatever it would have been without the trap. Returning re-runs
  // the instruction under the previous action.
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  ::sigaction(signal, &previous, nullptr);
}

}  // namespace

void OverrunTrap::install() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &previous);
  });
}

int OverrunTrap::watch(const void* begin, size_t length) {
  const auto from = reinterpret_cast<uintptr_t>(begin);
  const std::lock_guard<std::mutex> lock(slots);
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
  const std::lock_guard<std::mutex> lock(slots);
  begins[slot].store(0, std::memory_order_release);
}

}  // namespace Remote
