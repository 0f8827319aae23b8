// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Built only by the test base.an_unguarded_read_fails_to_build, which expects the thread-safety
// analysis to refuse it: count() reads a guarded member without holding its mutex.

#include "base/mutex.h"

namespace {

class Counter {
 public:
  void add() {
    const Remote::MutexLock lock(mutex_);
    ++count_;
  }
  int count() const { return count_; }

 private:
  mutable Remote::Mutex mutex_;
  int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

int vornUnguardedReadProbe() {
  Counter counter;
  counter.add();
  return counter.count();
}
