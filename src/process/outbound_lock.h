// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The lock held for one whole exchange on the asynchronous channel toward the host, so that reports
// and messages from any thread of the module never interleave. A lock left by a thread that ended
// while holding it is detected instead of blocking everyone for good, and stays unusable from then
// on: the exchange it guarded was cut off, so the channel's state is unknown.
//
// outbound_lock_posix.cpp: a robust pthread mutex (EOWNERDEAD: abandoned). outbound_lock_win32.cpp:
// an unnamed mutex from CreateMutexA, owned by nobody at creation (WAIT_ABANDONED: abandoned).
#pragma once

#include <atomic>

#include "process/native_handles.h"

namespace Remote {

class OutboundLock {
 public:
  // Raises the plain text exception "mutex creation failed".
  OutboundLock();
  OutboundLock(const OutboundLock&) = delete;
  OutboundLock& operator=(const OutboundLock&) = delete;
  ~OutboundLock();

  // Waits without a time limit. Raises the plain text exception "mutex acquire failed" when the wait
  // fails or the lock was abandoned by a thread that ended holding it; the lock is then not held.
  void lock();
  void unlock();

  // Holds the lock for a scope, releasing it on every path.
  class Guard {
   public:
    explicit Guard(OutboundLock& lock) : lock_(lock) { lock_.lock(); }
    ~Guard() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    OutboundLock& lock_;
  };

 private:
  NativeMutex mutex_{};
  // Windows: set once the mutex was found abandoned (a robust pthread mutex keeps that itself).
  std::atomic<bool> abandoned_{false};
};

}  // namespace Remote
