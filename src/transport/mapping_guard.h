// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::MappingGuard: keeps a shared object that another process shrinks from ending this one.
// Whoever can reach a shared object can truncate it, and the next access to a mapped page past the
// new end raises SIGBUS, whose default action ends the process. While a guard is armed over a
// mapping, the process-wide SIGBUS handler (installed by the first arm()) maps private zero pages
// over the whole mapping and marks the guard lost; the faulting access then completes on those
// pages, and the owner, which asks lost() after its accesses, raises its transport error instead of
// acting on what it read. A SIGBUS at any other address goes on to the disposition that was in
// place when the handler was installed. Both ends of the transport guard every object they map.
//
// A POSIX mechanism (mapping_guard_posix.cpp): on Windows a section cannot shrink while a view of
// it exists, arm() and disarm() have nothing to do and lost() stays false (mapping_guard_win32.cpp).
//
// Thread safety: arm(), disarm() and destruction on one thread at a time, while nothing accesses
// the mapping; lost() from any thread.
#pragma once

#include <atomic>
#include <cstddef>

namespace Remote {

class MappingGuard {
 public:
  MappingGuard() = default;
  MappingGuard(const MappingGuard&) = delete;
  MappingGuard& operator=(const MappingGuard&) = delete;
  ~MappingGuard() { disarm(); }

  // What the zero pages become once they replace the guarded ones: `refill(address)` runs in the
  // signal handler, so it may only do what is safe there.
  using Refill = void (*)(void* address);

  // Guards the pages of [address, address + length) until disarm(); `refill`, when given, is
  // called on `address` after a fault replaced them. Installs the handler the first time; raises
  // std::system_error when the system refuses it. An armed guard is disarmed first.
  void arm(const void* address, std::size_t length, Refill refill = nullptr);
  // Stops guarding; call it before the mapping goes. Nothing happens when not armed.
  void disarm();
  // True once a fault in the guarded pages replaced them; stays so until disarm(). Inline: the
  // transport asks after every access.
  bool lost() const { return lost_ != nullptr && lost_->load(std::memory_order_acquire); }

  // The registry's entry for one guarded range; defined with the handler.
  struct Slot;

 private:
  Slot* slot_ = nullptr;
  const std::atomic<bool>* lost_ = nullptr;  // the slot's mark while armed
};

}  // namespace Remote
