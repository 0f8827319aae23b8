// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "support/memory_connector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/watchdog.h"

namespace {

using vorn::test::MemoryConnector;

struct RecordingListener : Remote::ConnectorListener {
  explicit RecordingListener(std::vector<std::string>& log, std::string tag)
      : log(log), tag(std::move(tag)) {}
  void dataReceived(const unsigned char* bytes, uint32_t n) override {
    log.push_back(tag + ":" + std::string(reinterpret_cast<const char*>(bytes), n));
  }
  std::vector<std::string>& log;
  std::string tag;
};

const unsigned char* bytesOf(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

TEST(MemoryConnectorTest, EveryListenerGetsEachMessageInTheOrderAdded) {
  auto [a, b] = MemoryConnector::makePair();
  std::vector<std::string> log;
  RecordingListener first(log, "1"), second(log, "2");
  b->addListener(first);
  b->addListener(second);
  ASSERT_TRUE(a->send(bytesOf("hey"), 3));
  EXPECT_TRUE(b->receive());
  EXPECT_EQ(log, (std::vector<std::string>{"1:hey", "2:hey"}));
}

TEST(MemoryConnectorTest, ReceiveWithoutListenersDropsTheMessage) {
  auto [a, b] = MemoryConnector::makePair();
  ASSERT_TRUE(a->send(bytesOf("x"), 1));
  // The result true says that a message was taken, not that anyone heard it.
  EXPECT_TRUE(b->receive());
}

TEST(MemoryConnectorTest, TheEmptyMessageEndsTheReceiver) {
  auto [a, b] = MemoryConnector::makePair();
  std::vector<std::string> log;
  RecordingListener listener(log, "l");
  b->addListener(listener);
  // With length 0 the pointer may be null.
  ASSERT_TRUE(a->send(nullptr, 0));
  EXPECT_FALSE(b->receive());
  EXPECT_TRUE(log.empty());
}

TEST(MemoryConnectorTest, AfterCloseSendFailsAndTheNextReceiveReturnsFalse) {
  auto [a, b] = MemoryConnector::makePair();
  a->close();
  EXPECT_FALSE(a->send(bytesOf("x"), 1));
  EXPECT_FALSE(a->receive());
}

TEST(MemoryConnectorTest, CloseWakesAReceiveWaitingOnAnotherThread) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(10));
  auto [a, b] = MemoryConnector::makePair();
  // Starts as true, so the check at the end needs receive to have really returned false.
  bool received = true;
  // Before C++20 a lambda cannot capture a structured binding, so the pointer is passed through an
  // init capture.
  std::thread waiter([&, end = a.get()] { received = end->receive(); });
  // Gives the waiter time to block in receive. Should it be late, receive finds the connector
  // closed and returns false all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a->close();
  waiter.join();
  EXPECT_FALSE(received);
}

}  // namespace
