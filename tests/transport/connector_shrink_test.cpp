// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A connector whose segment or semaphore file another process shrinks: the next send or receive
// that touches the lost pages raises "Shared Object Shrunk", naming the object, and hands nothing
// to its listeners; the process takes no SIGBUS, whichever role the connector plays.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "support/watchdog.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shm_test_objects.h"
#include "transport/wait_monitor.h"

namespace {

using Remote::RemoteException;
using ::testing::IsEmpty;
using vorn::test::Bytes;
using vorn::test::makeEnds;
using vorn::test::pattern;
using vorn::test::Role;
using vorn::test::roleName;

enum class Shrunk { kSegment, kSignalled, kAwaited };

enum class Operation {
  kSend,                // one chunk
  kSendInTwoChunks,     // the second waits for the peer
  kReceive,             // the peer wrote a whole message, then the object shrank
  kReceiveSecondChunk,  // the object shrank after the first of two chunks was taken
};

struct ShrinkCase {
  const char* what;
  Shrunk shrunk;
  Operation operation;
};

constexpr ShrinkCase kCases[] = {
    {"the segment before a send", Shrunk::kSegment, Operation::kSend},
    {"the segment under a message waiting to be received", Shrunk::kSegment, Operation::kReceive},
    {"the segment between two chunks of a received message", Shrunk::kSegment,
     Operation::kReceiveSecondChunk},
    {"the signalled semaphore before a send", Shrunk::kSignalled, Operation::kSend},
    {"the awaited semaphore before a receive", Shrunk::kAwaited, Operation::kReceive},
    {"the awaited semaphore before a send of two chunks", Shrunk::kAwaited, Operation::kSendInTwoChunks},
};

// The host waits with a monitor; this one never ends a wait, so only the loss can.
class PatientMonitor : public Remote::WaitMonitor {
 public:
  void check(const char*, const char*) override {}
};

class ConnectorShrinkTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(vorn::test::leftoverObjects(base_), IsEmpty()); }

  // The object's name, as RemoteException::objectName() gives it.
  std::string objectName(Shrunk shrunk, Role role) const {
    if (shrunk == Shrunk::kSegment) return base_ + ".main";
    const bool fromRemote = (shrunk == Shrunk::kSignalled) == (role == Role::Remote);
    return base_ + "_main." + (fromRemote ? "fromremote" : "toremote");
  }

  // What another process does to the object: cuts it to nothing.
  void shrink(Shrunk shrunk, Role role) const {
    const std::string name = objectName(shrunk, role);
    const std::string path = "/dev/shm/" + std::string(shrunk == Shrunk::kSegment ? "" : "sem.") + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, 0), 0);
    ::close(fd);
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(30)};
  std::string base_ = vorn::test::testBaseName();
};

struct Collect : Remote::ConnectorListener {
  void dataReceived(const unsigned char* bytes, uint32_t n) override { got.emplace_back(bytes, bytes + n); }
  std::vector<Bytes> got;
};

TEST_F(ConnectorShrinkTest, TheNextAccessToAShrunkObjectRaisesAndDeliversNothing) {
  for (Role role : {Role::Remote, Role::Host}) {
    for (const ShrinkCase& c : kCases) {
      SCOPED_TRACE(std::string(roleName(role)) + ", shrinking " + c.what);
      auto ends = makeEnds(base_, role);
      PatientMonitor monitor;
      if (role == Role::Host) ends.sut->setWaitMonitor(&monitor);
      Collect listener;
      ends.sut->addListener(listener);
      vorn::test::RawPeer& peer = *ends.peer;
      const Bytes message = pattern(150);

      std::future<void> peerDone;
      switch (c.operation) {
        case Operation::kSend:
        case Operation::kSendInTwoChunks:
          shrink(c.shrunk, role);
          break;
        case Operation::kReceive:
          if (c.shrunk == Shrunk::kSegment) {
            peer.sendChunks(message, 50, {50});
            shrink(c.shrunk, role);
          } else {
            shrink(c.shrunk, role);
          }
          break;
        case Operation::kReceiveSecondChunk:
          peerDone = std::async(std::launch::async, [&] {
            peer.setWord(Remote::kMessageLengthOffset, 150);
            peer.setWord(Remote::kChunkLengthOffset, 100);
            std::memcpy(peer.data(), message.data(), 100);
            peer.signal();
            peer.wait();  // the first chunk was taken
            shrink(c.shrunk, role);
            peer.signal();
          });
          break;
      }

      try {
        if (c.operation == Operation::kSend) {
          ends.sut->send(message.data(), 50);
        } else if (c.operation == Operation::kSendInTwoChunks) {
          ends.sut->send(message.data(), 150);
        } else {
          ends.sut->receive();
        }
        ADD_FAILURE() << "the connector went on over the lost pages";
      } catch (const RemoteException& error) {
        EXPECT_EQ(error.message(), "Shared Object Shrunk");
        EXPECT_EQ(error.objectName(), objectName(c.shrunk, role));
      }
      if (peerDone.valid()) peerDone.get();
      EXPECT_THAT(listener.got, IsEmpty());
    }
  }
}

}  // namespace
