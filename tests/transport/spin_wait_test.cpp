// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The spin before a semaphore wait blocks: its bound adapts to what the waits saw, a wait that
// nobody signals spins its bound once and then blocks in monitored slices as before, and messages
// handed over while the receiving end spins arrive whole (ThreadSanitizer checks the ordering that
// the semaphore's signal and try-take give there). Tests that need a spin set the process-wide limits
// themselves and put them back; a machine with one CPU spins never, and those tests skip.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/watchdog.h"
#include "transport/cpu_pressure.h"
#include "transport/named_semaphore.h"
#include "transport/processor_load.h"
#include "transport/shared_memory_connector.h"
#include "transport/shm_test_objects.h"
#include "transport/spin_budget.h"

namespace {

using namespace std::chrono_literals;
using Remote::SpinBudget;

// Keeps the last message received.
class LastMessage : public Remote::ConnectorListener {
 public:
  void dataReceived(const unsigned char* bytes, uint32_t n) override { bytes_.assign(bytes, bytes + n); }
  std::vector<unsigned char> bytes_;
};

// Counts its questions and ends the wait on the third.
class EndingMonitor : public Remote::WaitMonitor {
 public:
  void check(const char*, const char*) override {
    if (++checks == 3) throw std::runtime_error("ended by the monitor");
  }
  void checkSignalled(const char*, const char*) override { ++signalled; }
  int checks = 0;
  int signalled = 0;
};

class SpinWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SpinBudget::enabled()) GTEST_SKIP() << "one CPU online: waits never spin";
    // However busy the machine running the tests is.
    Remote::CpuPressure::assumeForTesting(1);
    semaphore_ = std::make_unique<Remote::NamedSemaphore>(base_, "main", "spin");
    semaphore_->create();
  }
  void TearDown() override {
    SpinBudget::setLimitsForTesting(SpinBudget::kShortest, SpinBudget::kLongest);
    Remote::CpuPressure::assumeForTesting(-1);
  }

  // A fresh semaphore of count 0 that this test owns.
  Remote::NamedSemaphore& semaphore() { return *semaphore_; }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  std::string base_ = vorn::test::testBaseName();
  std::unique_ptr<Remote::NamedSemaphore> semaphore_;
};

TEST_F(SpinWaitTest, TheBoundHalvesAfterEachMissDoublesAfterEachEarlyTakeAndMissesAtTheShortestPause) {
  SpinBudget::setLimitsForTesting(2us, 64us);
  SpinBudget sut;
  Remote::SemaphoreHandle handle = semaphore().handle();
  EXPECT_EQ(sut.bound(), 64us) << "a first wait may spin the longest";
  const auto miss = [&](std::chrono::nanoseconds boundAfter) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sut.spin(handle)) << "nothing signals";
    EXPECT_GE(std::chrono::steady_clock::now() - start, boundAfter) << "it spun its whole bound";
    EXPECT_EQ(sut.bound(), boundAfter);
  };
  for (const auto boundAfter : {32us, 16us, 8us, 4us, 2us}) miss(boundAfter);
  EXPECT_EQ(sut.pauseForTesting(), 0us);

  // A miss at the shortest bound pauses the spinning, twice as long after each further miss.
  miss(2us);
  EXPECT_EQ(sut.pauseForTesting(), SpinBudget::kFirstPause);
  std::this_thread::sleep_for(SpinBudget::kFirstPause + 1ms);
  miss(2us);
  EXPECT_EQ(sut.pauseForTesting(), 2 * SpinBudget::kFirstPause);

  // A count that is there is taken at once, also during a pause; early takes double the bound
  // back, and the next pause is the first one again.
  for (const auto boundAfter : {4us, 8us, 16us, 32us, 64us, 64us}) {
    semaphore().signal();
    EXPECT_TRUE(sut.spin(handle)) << "the count is there at once";
    EXPECT_EQ(sut.bound(), boundAfter);
  }
  std::this_thread::sleep_for(2 * SpinBudget::kFirstPause + 1ms);
  for (const auto boundAfter : {32us, 16us, 8us, 4us, 2us, 2us}) miss(boundAfter);
  EXPECT_EQ(sut.pauseForTesting(), SpinBudget::kFirstPause);
  EXPECT_NE(Remote::tryTake(handle), Remote::TakeAttempt::kTaken) << "each take took exactly one";
}

// A peer that answers a little after the bound: the blocked wait's length raises the bound to twice
// of it, and ends a pause. One that answers after the longest bound teaches nothing.
TEST_F(SpinWaitTest, ABlockedWaitThatEndedWithinTheLongestBoundRaisesTheBoundAndEndsAPause) {
  // A longest bound no slow machine's sleep of a millisecond exceeds.
  SpinBudget::setLimitsForTesting(2us, 100ms);
  SpinBudget sut;
  Remote::SemaphoreHandle handle = semaphore().handle();
  while (sut.bound() > 2us) EXPECT_FALSE(sut.spin(handle));
  EXPECT_FALSE(sut.spin(handle)) << "a miss at the shortest bound";
  ASSERT_EQ(sut.pauseForTesting(), SpinBudget::kFirstPause);
  // Misses after each pause make the next one twice as long, up to the longest pause.
  while (sut.pauseForTesting() < SpinBudget::kLongestPause) {
    std::this_thread::sleep_for(sut.pauseForTesting() + 1ms);
    EXPECT_FALSE(sut.spin(handle));
  }

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sut.spin(handle)) << "paused: no spin";
  std::this_thread::sleep_for(1ms);  // the peer answers now, and the blocked wait ends
  sut.blockedWaitEnded();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(sut.bound(), 2ms) << "twice the wait";
  EXPECT_LE(sut.bound(), 2 * waited);
  const auto spinStart = std::chrono::steady_clock::now();
  EXPECT_FALSE(sut.spin(handle));
  EXPECT_GE(std::chrono::steady_clock::now() - spinStart, 2ms) << "the pause is over: it spun its bound";

  const std::chrono::nanoseconds before = sut.bound();
  EXPECT_FALSE(sut.spin(handle));
  std::this_thread::sleep_for(150ms);
  sut.blockedWaitEnded();
  EXPECT_EQ(sut.bound(), before / 2) << "a wait past the longest bound leaves the miss's halving";
}

TEST_F(SpinWaitTest, AWaitThatSpinsTakesASignalGivenMeanwhileAndAsksItsMonitorOnce) {
  // A bound no signal can miss, however slow the machine: the wait below never blocks.
  SpinBudget::setLimitsForTesting(20s, 20s);
  EndingMonitor monitor;
  const uint64_t spun = SpinBudget::spunForTesting();
  const uint64_t blocked = SpinBudget::blockedForTesting();
  std::atomic<bool> waiting{false};
  std::thread signaller([&] {
    while (!waiting.load()) std::this_thread::yield();
    semaphore().signal();
  });
  waiting.store(true);
  semaphore().wait(&monitor, "main", "a test signal");
  signaller.join();
  EXPECT_EQ(SpinBudget::spunForTesting(), spun + 1);
  EXPECT_EQ(SpinBudget::blockedForTesting(), blocked);
  EXPECT_EQ(monitor.signalled, 1) << "the deadline is asked after a spun wait too";
  EXPECT_EQ(monitor.checks, 0);
}

TEST_F(SpinWaitTest, AWaitNobodySignalsSpinsOnceThenBlocksInSlicesTheMonitorEnds) {
  SpinBudget::setLimitsForTesting(1ms, 1ms);
  EndingMonitor monitor;
  const uint64_t blocked = SpinBudget::blockedForTesting();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(semaphore().wait(&monitor, "main", "nothing"), std::runtime_error);
  EXPECT_EQ(monitor.checks, 3) << "the monitor is asked between slices, as without a spin";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * Remote::kWaitSlice);
  EXPECT_EQ(SpinBudget::blockedForTesting(), blocked + 1) << "one spin for the whole wait";
  EXPECT_EQ(monitor.signalled, 0);
}

TEST_F(SpinWaitTest, AMonitorThatAsksForLongerSlicesIsAskedThatRarely) {
  // A session's receiver waits in slices of seconds, so that an idle session does not wake.
  struct RareMonitor : EndingMonitor {
    std::chrono::milliseconds slice() const override { return 150ms; }
  } monitor;
  SpinBudget::setLimitsForTesting(1ms, 1ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(semaphore().wait(&monitor, "main", "nothing"), std::runtime_error);
  EXPECT_EQ(monitor.checks, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * 150ms) << "three slices of the monitor's length";
}

TEST(CpuPressureTest, SpinningStopsAboveTheCpusAndResumesAtHalfOfThem) {
  struct Case {
    bool spinning;
    long runnable;
    long cpus;
    bool spins;
  };
  const Case cases[] = {
      {true, 16, 16, true}, {true, 17, 16, false},  {false, 9, 16, false},
      {false, 8, 16, true}, {false, 17, 16, false}, {true, 1, 1, false},
      {true, -1, 16, true}, {false, -1, 16, true},  {true, -1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.runnable) + " runnable on " + std::to_string(c.cpus) +
                 (c.spinning ? ", spinning" : ", blocking"));
    EXPECT_EQ(Remote::CpuPressure::decide(c.spinning, c.runnable, c.cpus), c.spins);
  }
}

TEST(ProcessorLoadTest, TheSystemTellsTheRunnableThreadsAndTheCpus) {
  EXPECT_GE(Remote::onlineCpus(), 1);
  EXPECT_GE(Remote::usableCpus(), 1);
  EXPECT_LE(Remote::usableCpus(), Remote::onlineCpus());
  // Where the count is an estimate from the time since the previous call, the first call may have
  // nothing to compare with; a second one has. A busy thread keeps the interval from being idle.
  Remote::runnableThreads();
  const auto until = std::chrono::steady_clock::now() + 20ms;
  volatile unsigned long spins = 0;
  while (std::chrono::steady_clock::now() < until) spins = spins + 1;
  const long runnable = Remote::runnableThreads();
  EXPECT_GE(runnable, 1) << "this thread ran the whole time";
}

TEST(CpuPressureTest, AtMostHalfTheCpusOfAProcessSpinAtOnce) {
  const int limit = std::max(1, static_cast<int>(Remote::usableCpus()) / 2);
  for (int i = 0; i < limit; ++i) EXPECT_TRUE(Remote::CpuPressure::enterSpin()) << i;
  EXPECT_FALSE(Remote::CpuPressure::enterSpin()) << "one more than half the CPUs";
  Remote::CpuPressure::leaveSpin();
  EXPECT_TRUE(Remote::CpuPressure::enterSpin()) << "a place that was left is free again";
  for (int i = 0; i < limit; ++i) Remote::CpuPressure::leaveSpin();
}

// Two threads hand messages back and forth over a real segment while both ends spin: every byte
// of every message arrives as sent.
TEST_F(SpinWaitTest, MessagesHandedOverWhileTheReceiverSpinsArriveWhole) {
  SpinBudget::setLimitsForTesting(20s, 20s);
  using Role = Remote::SharedMemoryConnector::Role;
  Remote::SharedMemoryConnector host(base_, "main", Role::Host, 64 + 12);
  Remote::SharedMemoryConnector remote(base_, "main", Role::Remote);
  LastMessage hostCall;
  LastMessage remoteCall;
  host.addListener(hostCall);
  remote.addListener(remoteCall);
  const uint64_t spun = SpinBudget::spunForTesting();
  std::thread echo([&] {
    // Sends back each message with every byte turned over.
    while (remote.receive()) {
      std::vector<unsigned char> reply = remoteCall.bytes_;
      for (unsigned char& byte : reply) byte = static_cast<unsigned char>(~byte);
      remote.send(reply.data(), static_cast<uint32_t>(reply.size()));
    }
  });
  constexpr int kMessages = 200;
  for (int m = 0; m < kMessages; ++m) {
    SCOPED_TRACE(m);
    // One to five chunks of 64 bytes, each byte telling its message and place.
    std::vector<unsigned char> message(static_cast<size_t>(1 + m % 5 * 64 + m % 7));
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(m * 31 + i);
    ASSERT_TRUE(host.send(message.data(), static_cast<uint32_t>(message.size())));
    ASSERT_TRUE(host.receive());
    ASSERT_EQ(hostCall.bytes_.size(), message.size());
    for (size_t i = 0; i < message.size(); ++i) {
      ASSERT_EQ(hostCall.bytes_[i], static_cast<unsigned char>(~message[i])) << "byte " << i;
    }
  }
  host.send(nullptr, 0);
  echo.join();
  EXPECT_GT(SpinBudget::spunForTesting(), spun) << "the spin path was taken";
}

}  // namespace
