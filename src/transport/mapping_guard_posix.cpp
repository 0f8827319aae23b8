// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/mutex.h"
#include "transport/mapping_guard.h"

namespace Remote {

// One guarded range. Slots are never freed: a disarmed one is vacant and taken again by the next
// arm(), so the list only grows to the most ranges guarded at once, and the handler can walk it
// without a lock while other threads arm and disarm.
struct MappingGuard::Slot {
  // Odd while start and length change, so the handler never pairs one range's start with
  // another's length.
  std::atomic<uint32_t> version{0};
  std::atomic<uintptr_t> start{0};  // 0: vacant
  std::atomic<std::size_t> length{0};
  std::atomic<uintptr_t> address{0};  // what arm() was given, for refill
  std::atomic<MappingGuard::Refill> refill{nullptr};
  std::atomic<bool> lost{false};
  Slot* next = nullptr;  // set before the slot is published, never changed
  bool taken = false;    // under registryMutex
};

namespace {

using Slot = MappingGuard::Slot;

std::atomic<Slot*> slots{nullptr};
Mutex registryMutex;
bool handlerInstalled GUARDED_BY(registryMutex) = false;
struct sigaction previousAction {};  // written once, before the handler can run

// One consistent reading of a slot.
struct Range {
  uintptr_t start = 0;
  std::size_t length = 0;
  uintptr_t address = 0;
  MappingGuard::Refill refill = nullptr;
};

// Whether the slot guards `address`; its range then in `range`.
// The fields are loaded with acquire and stored with release rather than around fences, which
// ThreadSanitizer does not model: a field written after the version turned odd keeps the second
// reading of the version behind it.
bool contains(Slot& slot, uintptr_t address, Range& range) {
  const uint32_t before = slot.version.load(std::memory_order_acquire);
  range.start = slot.start.load(std::memory_order_acquire);
  range.length = slot.length.load(std::memory_order_acquire);
  range.address = slot.address.load(std::memory_order_acquire);
  range.refill = slot.refill.load(std::memory_order_acquire);
  if (before % 2 != 0 || slot.version.load(std::memory_order_relaxed) != before) return false;
  return range.start != 0 && address >= range.start && address - range.start < range.length;
}

// Private zero pages in place of the whole range. The system call itself, not the library's
// wrapper, which a sanitizer may intercept.
bool replaceWithZeroPages(uintptr_t start, std::size_t length) {
  const long mapped = ::syscall(SYS_mmap, start, length, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return mapped == static_cast<long>(start);
}

// What the process would have done without this handler.
void passOn(int signal, siginfo_t* info, void* context) {
  const bool sent = info == nullptr || info->si_code <= 0;  // by kill() and the like, not by a fault
  const auto previous = previousAction.sa_handler;
  if (previous == SIG_IGN && sent) return;
  if (previous == SIG_DFL || previous == SIG_IGN) {
    // A fault cannot be ignored: the default action ends the process by the signal, once this
    // handler is out of the way and the access is made again (or the signal, sent, comes again).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    if (sent) ::raise(signal);
    return;
  }
  if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
    previousAction.sa_sigaction(signal, info, context);
  } else {
    previous(signal);
  }
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  bool survived = false;
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Every guard of the faulting range is marked: one mapping may have several owners (the C
    // library hands out one mapping for a semaphore opened twice in a process).
    bool replaced = false;
    for (Slot* slot = slots.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
      Range range;
      if (!contains(*slot, address, range)) continue;
      if (!replaced) {
        if (!replaceWithZeroPages(range.start, range.length)) break;  // no memory for the pages
        if (range.refill != nullptr) range.refill(reinterpret_cast<void*>(range.address));
        replaced = true;
      }
      slot->lost.store(true, std::memory_order_release);
    }
    survived = replaced;
  }
  errno = savedErrno;
  if (!survived) passOn(signal, info, context);
}

void installHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  // SA_ONSTACK: a thread with an alternate signal stack keeps using it.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &previousAction) != 0)
    throw std::system_error(errno, std::generic_category(), "sigaction(SIGBUS)");
}

}  // namespace

void MappingGuard::arm(const void* address, std::size_t length, Refill refill) {
  disarm();
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(address) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length + page - 1) / page * page;

  MutexLock lock(registryMutex);
  if (!handlerInstalled) {
    installHandler();
    handlerInstalled = true;
  }
  Slot* slot = slots.load(std::memory_order_relaxed);
  while (slot != nullptr && slot->taken) slot = slot->next;
  if (slot == nullptr) {
    slot = new Slot;
    slot->next = slots.load(std::memory_order_relaxed);
    slots.store(slot, std::memory_order_release);
  }
  slot->taken = true;
  slot->lost.store(false, std::memory_order_relaxed);
  slot->version.fetch_add(1, std::memory_order_relaxed);
  slot->length.store(end - first, std::memory_order_release);
  slot->address.store(reinterpret_cast<uintptr_t>(address), std::memory_order_release);
  slot->refill.store(refill, std::memory_order_release);
  slot->start.store(first, std::memory_order_release);
  slot->version.fetch_add(1, std::memory_order_release);
  slot_ = slot;
  lost_ = &slot->lost;
}

void MappingGuard::disarm() {
  if (slot_ == nullptr) return;
  MutexLock lock(registryMutex);
  slot_->version.fetch_add(1, std::memory_order_relaxed);
  slot_->start.store(0, std::memory_order_release);
  slot_->length.store(0, std::memory_order_release);
  slot_->version.fetch_add(1, std::memory_order_release);
  slot_->taken = false;
  slot_ = nullptr;
  lost_ = nullptr;
}

}  // namespace Remote
