// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The process object's two platform parts, on every platform: the outbound lock (a robust pthread
// mutex; a mutex from CreateMutexA) and the background thread (pthread_create; _beginthreadex).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "process/background_thread.h"
#include "process/outbound_lock.h"
#include "process/runnable.h"
#include "support/watchdog.h"

namespace {

// The plain text exception that `action` raised; empty when none.
template <typename Action>
std::string plainTextRaised(Action&& action) {
  try {
    action();
  } catch (const char* text) {
    return text;
  }
  return {};
}

TEST(OutboundLockTest, ALockLeftByAThreadThatEndedFailsThisAndEveryLaterAcquire) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(30));  // a lock that stays held would block
  Remote::OutboundLock sut;
  std::thread holder([&] { sut.lock(); });  // ends holding it, as a module's thread cut off mid-report
  holder.join();
  EXPECT_EQ(plainTextRaised([&] { sut.lock(); }), "mutex acquire failed");
  // The exchange it guarded was cut off: the channel's state is unknown for good.
  EXPECT_EQ(plainTextRaised([&] { sut.lock(); }), "mutex acquire failed");
  std::thread other([&] { EXPECT_EQ(plainTextRaised([&] { sut.lock(); }), "mutex acquire failed"); });
  other.join();
}

TEST(OutboundLockTest, OneHolderAtATime) {
  Remote::OutboundLock sut;
  long counter = 0;  // no atomic: only the lock keeps the increments whole
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      Remote::OutboundLock::Guard guard(sut);
      counter = counter + 1;
    }
  };
  std::thread first(add);
  std::thread second(add);
  first.join();
  second.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(plainTextRaised([&] { Remote::OutboundLock::Guard guard(sut); }), "") << "released after each";
}

class Throwing : public Remote::Runnable {
 public:
  void run() override {
    ran = true;
    throw 42;
  }
  bool ran = false;
};

TEST(BackgroundThreadTest, AnExceptionLeavingRunEndsTheThreadSilently) {
  Throwing runnable;
  Remote::BackgroundThread sut;
  sut.start(runnable);
  EXPECT_TRUE(sut.started());
  EXPECT_EQ(plainTextRaised([&] { sut.join(); }), "");
  EXPECT_TRUE(runnable.ran);
  EXPECT_FALSE(sut.started());
}

// Uses `depth` frames of 16 KiB each.
unsigned deepCall(unsigned depth) {
  volatile unsigned char frame[16 * 1024];
  std::memset(const_cast<unsigned char*>(frame), static_cast<int>(depth), sizeof frame);
  return depth == 0 ? frame[0] : frame[depth % sizeof frame] + deepCall(depth - 1);
}

class DeepStack : public Remote::Runnable {
 public:
  void run() override { result = deepCall(32); }  // about 512 KiB
  unsigned result = 0;
};

// POSIX gives the thread a fixed stack, the whole mebibyte; Windows is asked for 10000 bytes, the
// first commitment only, and the stack grows as far as any thread's may. A stack of the requested
// size alone would overflow here (under wine, which rounds a thread's reservation up, that Windows
// difference does not show).
TEST(BackgroundThreadTest, TheThreadsStackHoldsHalfAMebibyte) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime faults on deep frames of a thread whose stack the program sized
  // itself; the other builds check the size.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  DeepStack runnable;
  Remote::BackgroundThread sut;
  sut.start(runnable);
  sut.join();
  EXPECT_NE(runnable.result, 0u);
}

}  // namespace
