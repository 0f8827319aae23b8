// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The lock held for one whole exchange on the asynchronous channel toward the host, so that reports
// and messages from any thread of the module never interleave. It is a robust mutex: a lock left by a
// thread that ended while holding it is detected instead of blocking everyone for good.
#pragma once

#include <pthread.h>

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
  pthread_mutex_t mutex_;
};

}  // namespace Remote
