// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::Mutex and Remote::MutexLock: std::mutex and a lock that holds it for a scope, with the
// capability annotations that libstdc++'s lack, so that clang checks the locking rules written on
// the members and functions they guard (base/thread_annotations.h). Remote::CondVar waits on one.
//
// Thread safety: that of std::mutex; a MutexLock belongs to the thread that made it.
#pragma once

#include <mutex>

#include "base/thread_annotations.h"

namespace Remote {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction. unlock() lets it go early; lock() takes it again.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace Remote
