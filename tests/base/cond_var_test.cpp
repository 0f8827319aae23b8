// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "base/cond_var.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/mutex.h"

namespace {

using Remote::CondVar;
using Remote::Mutex;
using Remote::MutexLock;

class CondVarTest : public ::testing::Test {
 protected:
  // Sets ready_ from another thread once the waiter may be waiting.
  std::thread signalLater() {
    return std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      {
        MutexLock lock(mutex_);
        ready_ = true;
      }
      sut_.notifyAll();
    });
  }

  Mutex mutex_;
  CondVar sut_;
  bool ready_ GUARDED_BY(mutex_) = false;
};

TEST_F(CondVarTest, AWaitReturnsOnceThePredicateHoldsWithTheMutexHeld) {
  std::thread signaller = signalLater();
  {
    MutexLock lock(mutex_);
    sut_.wait(mutex_, [this]() REQUIRES(mutex_) { return ready_; });
    EXPECT_TRUE(ready_);
  }
  signaller.join();
}

TEST_F(CondVarTest, ATimedWaitTellsADeadlineFromAHeldPredicate) {
  MutexLock lock(mutex_);
  EXPECT_FALSE(
      sut_.waitFor(mutex_, std::chrono::milliseconds(1), [this]() REQUIRES(mutex_) { return ready_; }));
  EXPECT_FALSE(
      sut_.waitUntil(mutex_, std::chrono::steady_clock::now(), [this]() REQUIRES(mutex_) { return ready_; }));
  ready_ = true;
  EXPECT_TRUE(
      sut_.waitFor(mutex_, std::chrono::milliseconds(1), [this]() REQUIRES(mutex_) { return ready_; }));
}

TEST_F(CondVarTest, APredicateThatThrowsLeavesTheMutexToTheCallersLock) {
  std::atomic<bool> taken{false};
  std::thread other;
  {
    MutexLock lock(mutex_);
    EXPECT_THROW(sut_.wait(mutex_, []() -> bool { throw std::runtime_error("predicate"); }),
                 std::runtime_error);
    other = std::thread([this, &taken] {
      const MutexLock otherLock(mutex_);
      taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still held: the other thread waits for this lock to end, not for the wait's.
    EXPECT_FALSE(taken.load());
  }
  other.join();
  EXPECT_TRUE(taken.load());
}

}  // namespace
