// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The chunk protocol of the shared-memory connector, in both roles, against a raw peer in the same
// process: what the connector writes, what it accepts, and how it ends a wait.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/watchdog.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shm_test_objects.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using vorn::test::Bytes;
using vorn::test::makeEnds;
using vorn::test::pattern;
using vorn::test::Role;
using vorn::test::roleName;

// The two roles use the semaphores in opposite directions, so the tests run in both to catch a
// mix-up of the two.
constexpr Role kRoles[] = {Role::Remote, Role::Host};

// Keeps its messages to itself but writes its id to a list shared with other recorders, which
// shows the order of calls across listeners. The list is held by reference and must outlive the
// recorder.
class Recorder : public Remote::ConnectorListener {
 public:
  Recorder(int id, std::vector<int>& order) : id_(id), order_(order) {}
  void dataReceived(const unsigned char* bytes, uint32_t n) override {
    messages.emplace_back(bytes, bytes + n);
    order_.push_back(id_);
  }
  std::vector<Bytes> messages;

 private:
  int id_;
  std::vector<int>& order_;
};

// Never ends a wait; counts how often it was asked.
class CountingMonitor : public Remote::WaitMonitor {
 public:
  void check(const char*, const char*) override { ++checks; }
  // Atomic because check() runs on whichever thread waits, and in the close test that is not the
  // test's own.
  std::atomic<int> checks{0};
};

// Ends the wait on its third question, remembering what it was asked about.
class ThrowingMonitor : public Remote::WaitMonitor {
 public:
  void check(const char* channel, const char* awaited) override {
    lastChannel = channel;
    lastAwaited = awaited;
    // Only the third question throws; a fourth would pass. A test that uses the monitor for a
    // second wait must set checks back to 0 first.
    if (++checks == 3) throw std::runtime_error("monitor ended the wait");
  }
  int checks = 0;
  std::string lastChannel;
  std::string lastAwaited;
};

// Gives each test its own base name and, in TearDown, checks that nothing of that name is left
// once the body's connectors are gone.
class ConnectorProtocolTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(vorn::test::leftoverObjects(base_), IsEmpty()); }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(30)};
  std::string base_ = vorn::test::testBaseName();
};

struct ChunkCase {
  uint32_t size;
  std::vector<uint32_t> chunks;  // with a chunk capacity of 100
};

TEST_F(ConnectorProtocolTest, SendFillsEveryChunkButTheLastAndDoesNotWaitAfterIt) {
  // 307 bytes make three full chunks and one of 7. Exactly 100 bytes make one chunk, with no empty
  // chunk after it.
  const ChunkCase cases[] = {{1, {1}}, {100, {100}}, {101, {100, 1}}, {307, {100, 100, 100, 7}}};
  for (Role role : kRoles) {
    // All the sizes of a role go over the same pair of ends, so a signal too many or too few after
    // one message would upset the next.
    auto ends = makeEnds(base_, role);
    for (const ChunkCase& c : cases) {
      SCOPED_TRACE(std::string(roleName(role)) + ", " + std::to_string(c.size) + " bytes");
      const Bytes message = pattern(c.size, c.size);
      // The peer has to take chunks while send() runs, since send() waits for it between chunks.
      auto received = std::async(std::launch::async, [&] { return ends.peer->receive(); });
      // The peer does not acknowledge the last chunk: a sender that waited for it would hang here.
      ASSERT_TRUE(ends.sut->send(message.data(), c.size));
      const auto got = received.get();
      EXPECT_EQ(got.chunkLengths, c.chunks);
      EXPECT_EQ(got.bytes, message);
      // The header holds the length of the whole message even after the last chunk, not what was
      // left to send.
      EXPECT_EQ(ends.peer->word(Remote::kMessageLengthOffset), c.size);
    }
  }
}

TEST_F(ConnectorProtocolTest, ReceiveTakesEachChunkLengthFromTheHeaderAndServesListenersInOrder) {
  for (Role role : kRoles) {
    SCOPED_TRACE(roleName(role));
    auto ends = makeEnds(base_, role);
    std::vector<int> order;
    Recorder first(1, order), second(2, order);
    ends.sut->addListener(first);
    ends.sut->addListener(second);
    const Bytes message = pattern(242, 3);
    auto sent = std::async(std::launch::async, [&] {
      // The lengths add up to 242. The 37 in the middle is the point: a receiver that assumed full
      // chunks before the last would put the third one at offset 200 instead of 137.
      ends.peer->sendChunks(message, 242, {100, 37, 100, 5});
    });
    ASSERT_TRUE(ends.sut->receive());
    sent.get();
    // One entry for each listener also shows that they are called once for the message, not once
    // for each of its four chunks.
    EXPECT_THAT(order, ElementsAre(1, 2));
    ASSERT_EQ(first.messages.size(), 1u);
    EXPECT_EQ(first.messages[0], message);
    EXPECT_EQ(second.messages[0], message);
  }
}

TEST_F(ConnectorProtocolTest, ReceiveWithoutListenersCompletesTheTransferAndHandsBackTheTurn) {
  for (Role role : kRoles) {
    SCOPED_TRACE(roleName(role));
    auto ends = makeEnds(base_, role);
    const Bytes message = pattern(250, 4);
    // The peer waits for each acknowledgement but the last: without them it would hang.
    auto sent = std::async(std::launch::async, [&] { ends.peer->sendChunks(message, 250, {100, 100, 50}); });
    ASSERT_TRUE(ends.sut->receive());
    sent.get();
    // A message the other way over the same channel works only if the first transfer left no stray
    // signal on either semaphore.
    auto received = std::async(std::launch::async, [&] { return ends.peer->receive(); });
    const Bytes reply = pattern(3, 5);
    ASSERT_TRUE(ends.sut->send(reply.data(), 3));
    EXPECT_EQ(received.get().bytes, reply);
  }
}

TEST_F(ConnectorProtocolTest, TheEmptyMessageWakesTheReceiverWhichReturnsFalse) {
  for (Role role : kRoles) {
    SCOPED_TRACE(roleName(role));
    auto ends = makeEnds(base_, role);
    std::vector<int> order;
    Recorder listener(1, order);
    ends.sut->addListener(listener);

    // The 99 makes the check below meaningful: the 0 found there must have been written by send()
    // and cannot be left from the start.
    ends.peer->setWord(Remote::kMessageLengthOffset, 99);
    ASSERT_TRUE(ends.sut->send(nullptr, 0));
    ends.peer->wait();  // it was signalled, or this would hang
    EXPECT_EQ(ends.peer->word(Remote::kMessageLengthOffset), 0u);

    // The other direction: an announced length of 0 is a valid message, unlike a chunk of 0 inside
    // a longer one. The receive ends with false and calls no listener.
    ends.peer->sendChunks({}, 0, {0});
    EXPECT_FALSE(ends.sut->receive());
    EXPECT_THAT(order, IsEmpty());
  }
}

struct WaitCase {
  Role role;
  bool monitored;
};
// The host appears twice because a wait with a monitor has to return to ask it, while a plain wait
// can block until it is signalled; close() must end both.
constexpr WaitCase kWaitCases[] = {{Role::Remote, false}, {Role::Host, false}, {Role::Host, true}};

std::string describe(const WaitCase& c) {
  return std::string(roleName(c.role)) + (c.monitored ? ", monitored wait" : ", plain wait");
}

TEST_F(ConnectorProtocolTest, CloseEndsAWaitingReceiveAndLaterSendsTouchNothing) {
  for (const WaitCase& c : kWaitCases) {
    SCOPED_TRACE(describe(c));
    auto ends = makeEnds(base_, c.role);
    CountingMonitor monitor;
    if (c.monitored) ends.sut->setWaitMonitor(&monitor);
    std::vector<int> order;
    Recorder listener(1, order);
    ends.sut->addListener(listener);
    // The marker fills the whole data area of 100 bytes, so a write by a later send shows wherever
    // it lands.
    const Bytes marker = pattern(100, 9);
    std::memcpy(ends.peer->data(), marker.data(), marker.size());

    // The receive blocks its thread, so it runs on another one and close() is called from here.
    auto receiving = std::async(std::launch::async, [&] { return ends.sut->receive(); });
    // Give the receive a moment to block; it returns false whether or not it was waiting yet.
    std::this_thread::sleep_for(20ms);
    ends.sut->close();
    EXPECT_FALSE(receiving.get());
    EXPECT_THAT(order, IsEmpty());

    const Bytes message = pattern(5, 2);
    // A send that looked at the closed state only after writing would leave 5 in both header words
    // and overwrite the start of the marker.
    EXPECT_FALSE(ends.sut->send(message.data(), 5));
    EXPECT_EQ(ends.peer->word(Remote::kMessageLengthOffset), 0u);
    EXPECT_EQ(ends.peer->word(Remote::kChunkLengthOffset), 0u);
    EXPECT_EQ(Bytes(ends.peer->data(), ends.peer->data() + 100), marker);
    // Closing is lasting: it must not be used up by the one receive that it woke.
    EXPECT_FALSE(ends.sut->receive()) << "a second receive after close";
  }
}

TEST_F(ConnectorProtocolTest, AMonitorEndsAWaitAndIsToldTheChannelAndWhatWasAwaited) {
  for (Role role : kRoles) {
    SCOPED_TRACE(roleName(role));
    auto ends = makeEnds(base_, role, 112, "async_fromremote");
    ThrowingMonitor monitor;
    ends.sut->setWaitMonitor(&monitor);
    // No message ever comes, so only the monitor can end this wait. Its exception must come out of
    // receive() as it is, not turned into a RemoteException.
    EXPECT_THROW(ends.sut->receive(), std::runtime_error);
    EXPECT_EQ(monitor.lastChannel, "async_fromremote");
    EXPECT_EQ(monitor.lastAwaited, "a message");

    // Nobody takes the first chunk of a two-chunk message.
    monitor.checks = 0;
    // 150 bytes need chunks of 100 and 50. The first is written at once, and the wait for it to be
    // taken is the one the monitor ends. It also shows that the connector can still send after a
    // receive was broken off.
    const Bytes message = pattern(150, 1);
    EXPECT_THROW(ends.sut->send(message.data(), 150), std::runtime_error);
    EXPECT_EQ(monitor.lastAwaited, "the peer to take a chunk");
  }
}

}  // namespace
