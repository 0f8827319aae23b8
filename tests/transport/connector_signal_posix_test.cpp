// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// POSIX signals and the connector: a wait that a signal interrupts (EINTR) goes on. Windows has no
// such interruption of a wait.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/watchdog.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shm_test_objects.h"

namespace {

using namespace std::chrono_literals;
using vorn::test::Bytes;
using vorn::test::makeEnds;
using vorn::test::pattern;
using vorn::test::Role;
using vorn::test::roleName;

// Sends SIGUSR1 to a thread again and again while it receives one message in four chunks, then
// checks that receive() returned true and the listener got the message whole and once. The test
// thread is the receiver; a signaller thread aims at it, and a peer thread holds the message back
// until ten signals have been handled. The handler and the peer meet in the counter
// signalsHandled, while a flag tells the signaller to stop once receive() is over.
class Recorder : public Remote::ConnectorListener {
 public:
  void dataReceived(const unsigned char* bytes, uint32_t n) override {
    messages.emplace_back(bytes, bytes + n);
  }
  std::vector<Bytes> messages;
};

// Never ends a wait.
class CountingMonitor : public Remote::WaitMonitor {
 public:
  void check(const char*, const char*) override { ++checks; }
  std::atomic<int> checks{0};
};

class ConnectorSignalTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(vorn::test::leftoverObjects(base_).empty()); }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(30)};
  std::string base_ = vorn::test::testBaseName();
};

std::atomic<int> signalsHandled{0};
void countSignal(int) { signalsHandled.fetch_add(1); }

TEST_F(ConnectorSignalTest, SignalsDeliveredDuringAReceiveDoNotEndIt) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = countSignal;  // no SA_RESTART: every wait sees EINTR
  sigemptyset(&action.sa_mask);
  // The handler has to be in place before the signaller starts, since the default action of
  // SIGUSR1 ends the process.
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const struct {
    Role role;
    bool monitored;
  } cases[] = {{Role::Remote, false}, {Role::Host, false}, {Role::Host, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(roleName(c.role)) + (c.monitored ? ", monitored wait" : ", plain wait"));
    auto ends = makeEnds(base_, c.role);
    CountingMonitor monitor;
    if (c.monitored) ends.sut->setWaitMonitor(&monitor);
    Recorder listener;
    ends.sut->addListener(listener);
    const Bytes message = pattern(307, 6);

    // Signals reach this thread while it waits for the message and between its chunks.
    signalsHandled = 0;
    std::atomic<bool> done{false};
    // Taken here, outside the lambda, where pthread_self() would name the signaller instead.
    const pthread_t receiver = ::pthread_self();
    std::thread signaller([&] {
      while (!done.load()) {
        ::pthread_kill(receiver, SIGUSR1);
        std::this_thread::sleep_for(1ms);
      }
    });
    std::thread peer([&] {
      while (signalsHandled.load() < 10) std::this_thread::sleep_for(1ms);
      // 100 + 100 + 100 + 7 = 307, so the last chunk is a short one.
      ends.peer->sendChunks(message, 307, {100, 100, 100, 7});
    });
    bool received = false;
    // Catching the exception lets the test reach the joins below; destroying a thread that is
    // still joinable would terminate the process.
    try {
      received = ends.sut->receive();
    } catch (const Remote::RemoteException& error) {
      ADD_FAILURE() << "a signal ended the receive: " << error.message() << ": " << error.detail();
    }
    // Set before the join, as the signaller loops until it sees this.
    done = true;
    signaller.join();
    peer.join();
    EXPECT_TRUE(received);
    // An assertion that stops the test, because the next line indexes the first message.
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], message);
    EXPECT_GE(signalsHandled.load(), 10);
  }
  ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
