// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How the connector fails: objects that are missing, names already taken, and headers from the peer
// that do not fit the protocol. What differs between the platforms is in connector_failure_posix_test.cpp
// and connector_failure_win32_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <stdexcept>

#include "transport/connector_failure_fixture.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shm_test_objects.h"

namespace {

using Remote::RemoteException;
using Remote::SharedMemoryConnector;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vorn::test::Bytes;
using vorn::test::ConnectorFailureTest;
using vorn::test::makeEnds;
using vorn::test::pattern;
using vorn::test::Role;
using vorn::test::roleName;

// Checks that the connector reports a failure by the right message, error number, object name or
// detail, and that a refused message reaches no listener. Most of the tests run a table of cases,
// building fresh objects under the same base name for each, so one case must release its names
// before the next begins. Construction failures come back through constructionError; protocol
// failures are provoked by a raw peer that writes headers the connector then receives. Where a
// peer has to wait for acknowledgements, it runs on a second thread.
struct MissingCase {
  bool segment, fromRemote, toRemote;
  const char* message;
  const char* object;  // appended to the base name
};

// The segment is opened first, then fromremote, then toremote. The second row has both semaphores
// and still reports the segment; the third lacks both and names fromremote.
constexpr MissingCase kMissingCases[] = {
    {false, false, false, "Error Opening File Mapping", ".main"},
    {false, true, true, "Error Opening File Mapping", ".main"},
    {true, false, false, "Error Opening Semaphore", "_main.fromremote"},
    {true, false, true, "Error Opening Semaphore", "_main.fromremote"},
    {true, true, false, "Error Opening Semaphore", "_main.toremote"},
};

TEST_F(ConnectorFailureTest, OpeningReportsTheFirstMissingObjectInTheOrderOfOpening) {
  for (const MissingCase& c : kMissingCases) {
    SCOPED_TRACE(std::string("expecting ") + c.message + " for " + c.object);
    // These only describe the objects; nothing exists under the names until create is called, so a
    // case leaves out an object by skipping that call.
    Remote::SharedSegment segment(base_, "main");
    Remote::NamedSemaphore fromRemote(base_, "main", Remote::kFromRemoteRole);
    Remote::NamedSemaphore toRemote(base_, "main", Remote::kToRemoteRole);
    if (c.segment) segment.create(112);
    if (c.fromRemote) fromRemote.create();
    if (c.toRemote) toRemote.create();
    // The default role is Remote, which opens existing objects and creates none.
    const auto error = constructionError(base_);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->errorNumber(), vorn::test::missingObjectError());
    EXPECT_EQ(error->detail(), RemoteException::systemText(vorn::test::missingObjectError()));
    EXPECT_EQ(error->objectName(), base_ + c.object);
  }
}

TEST_F(ConnectorFailureTest, HostRefusesATakenNameAndLeavesTheOtherOwnersObjects) {
  SharedMemoryConnector owner(base_, "main", Role::Host, 112);
  const auto error = constructionError(base_, Role::Host);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "Error Creating File Mapping");
  EXPECT_EQ(error->errorNumber(), vorn::test::nameTakenError());
  // The owner's segment and two semaphores must survive: the refused host may clean up only what
  // it created itself.
  EXPECT_THAT(vorn::test::leftoverObjects(base_), SizeIs(3));
}

// Past the page, too: on Windows a view of a 112-byte section spans a whole page. (Windows itself
// refuses 113 as POSIX does, from the section's own size; wine keeps a section's size in whole
// pages, so 113 is a POSIX case here.)
constexpr uint32_t kBadSizes[] = {0, 12, 4097, 0xFFFFFFFFu};

// A size of 0 or 12 leaves no room for a chunk after the 12-byte header; the two large ones reach
// beyond the object. The detail must quote the size that was read.
TEST_F(ConnectorFailureTest, ASegmentSizeThatDoesNotFitTheObjectIsRefusedAtOpening) {
  for (const uint32_t size : kBadSizes) {
    SCOPED_TRACE("segment size " + std::to_string(size) + " in an object of 112 bytes");
    vorn::test::RawPeer host(base_, "main", Role::Remote);
    host.setWord(Remote::kSegmentSizeOffset, size);
    const auto error = constructionError(base_);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "Error Creating View Of File");
    EXPECT_THAT(error->detail(), HasSubstr(std::to_string(size)));
  }
}

TEST_F(ConnectorFailureTest, TheSmallestSegmentCarriesOneByteChunks) {
  // 13 bytes are the 12-byte header and a single byte of data.
  auto ends = makeEnds(base_, Role::Remote, 13);
  EXPECT_EQ(ends.sut->chunkCapacity(), 1u);
  const Bytes message = pattern(3);
  // The sender waits for each chunk but the last to be taken, so the peer has to receive on
  // another thread while send runs here.
  auto received = std::async(std::launch::async, [&] { return ends.peer->receive(); });
  ASSERT_TRUE(ends.sut->send(message.data(), 3));
  EXPECT_EQ(received.get().chunkLengths, (std::vector<uint32_t>{1, 1, 1}));
}

// A message announced with messageLength and sent in the given chunks, and the text the
// exception's detail must contain. Chunks before the last are valid, so the failure can come in
// mid-message.
struct HeaderCase {
  const char* what;
  uint32_t messageLength;
  std::vector<uint32_t> chunks;  // the last one is the bad one; chunk capacity 100
  const char* detail;
};

// Two bounds apply to a chunk: the capacity and what is still missing. With {100, 60} of 150, the
// 60 is within the capacity of 100 but more than the 50 left. An empty chunk is refused while
// bytes are missing, as it would bring the message no further.
TEST_F(ConnectorFailureTest, HeadersThatDoNotFitTheProtocolRaiseAndCopyNothing) {
  const HeaderCase cases[] = {
      {"longer than the capacity", 150, {101}, "chunk length 101 exceeds the chunk capacity 100"},
      {"far longer than the capacity",
       1000,
       {0xFFFFFFFFu},
       "chunk length 4294967295 exceeds the chunk capacity"},
      {"longer than what is missing",
       150,
       {100, 60},
       "chunk length 60 exceeds the 50 of 150 bytes still missing"},
      {"empty at the start", 150, {0}, "chunk length 0 with 150 of 150 bytes still missing"},
      {"empty later", 150, {100, 0}, "chunk length 0 with 50 of 150 bytes still missing"},
  };
  for (Role role : {Role::Remote, Role::Host}) {
    for (const HeaderCase& c : cases) {
      SCOPED_TRACE(std::string(roleName(role)) + ", chunk " + c.what);
      auto ends = makeEnds(base_, role);
      // Filled only when a message is delivered. It must stay empty even where a valid first chunk
      // of 100 bytes came before the bad one.
      std::vector<Bytes> got;
      struct Collect : Remote::ConnectorListener {
        explicit Collect(std::vector<Bytes>& into) : into_(into) {}
        void dataReceived(const unsigned char* bytes, uint32_t n) override {
          into_.emplace_back(bytes, bytes + n);
        }
        std::vector<Bytes>& into_;
      } listener(got);
      ends.sut->addListener(listener);
      const Bytes message = pattern(c.messageLength);
      // The peer waits for an acknowledgement after each chunk but the last. The bad chunk is the
      // last, so the peer finishes although the connector raises instead of acknowledging it.
      auto sent =
          std::async(std::launch::async, [&] { ends.peer->sendChunks(message, c.messageLength, c.chunks); });
      try {
        ends.sut->receive();
        ADD_FAILURE() << "receive accepted the header";
      } catch (const RemoteException& error) {
        EXPECT_EQ(error.message(), "Malformed Segment Header");
        EXPECT_THAT(error.detail(), HasSubstr(c.detail));
        EXPECT_THAT(error.detail(), HasSubstr("\"main\""));
      }
      // Joins the peer before the next case reuses the names, and rethrows anything it raised.
      sent.get();
      EXPECT_THAT(got, IsEmpty());
    }
  }
}

// A limit set on the connector, the length the peer announces, and whether the message must get
// through.
struct LimitCase {
  uint32_t limit;
  uint32_t messageLength;
  bool accepted;
};

TEST_F(ConnectorFailureTest, AMessageOverTheLimitIsRefusedAtItsHeaderBeforeItsFirstChunkIsTaken) {
  // The limit itself is allowed: 150 passes under a limit of 150 and 151 does not. A limit of 0
  // refuses even one byte, so it does not mean unlimited.
  const LimitCase cases[] = {
      {150, 150, true}, {150, 151, false}, {150, 0xFFFFFFFFu, false}, {0, 1, false}, {100, 100, true}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", message of " + std::to_string(c.messageLength));
    auto ends = makeEnds(base_, Role::Host);
    ends.sut->setMessageLimit(c.limit);
    std::vector<Bytes> got;
    struct Collect : Remote::ConnectorListener {
      explicit Collect(std::vector<Bytes>& into) : into_(into) {}
      void dataReceived(const unsigned char* bytes, uint32_t n) override {
        into_.emplace_back(bytes, bytes + n);
      }
      std::vector<Bytes>& into_;
    } listener(got);
    ends.sut->addListener(listener);
    // The announced length may be 4294967295; the cap keeps the test from allocating that much.
    // Accepted cases are shorter than 1000 and so get their full pattern.
    const Bytes message = pattern(std::min<uint32_t>(c.messageLength, 1000));
    if (c.accepted) {
      // At a chunk capacity of 100, a message of 150 goes as 100 and 50, one of 100 as a single
      // chunk.
      const std::vector<uint32_t> chunks = c.messageLength <= 100
                                               ? std::vector<uint32_t>{c.messageLength}
                                               : std::vector<uint32_t>{100, c.messageLength - 100};
      auto sent =
          std::async(std::launch::async, [&] { ends.peer->sendChunks(message, c.messageLength, chunks); });
      EXPECT_TRUE(ends.sut->receive());
      sent.get();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], message);
      continue;
    }
    // Only the first chunk is written: a connector that took it would acknowledge it, then wait for
    // the next one, which never comes.
    struct GiveUp : Remote::WaitMonitor {
      void check(const char*, const char*) override { throw std::runtime_error("waited for another chunk"); }
    } giveUp;
    // Turns a wait that would hang into an exception. It is not the RemoteException caught below,
    // so it fails the test.
    ends.sut->setWaitMonitor(&giveUp);
    // This can run on the test's own thread before receive: the only chunk is also the last, and
    // the peer does not wait after that one.
    ends.peer->sendChunks(message, c.messageLength, {100});
    try {
      ends.sut->receive();
      ADD_FAILURE() << "receive accepted the message";
    } catch (const RemoteException& error) {
      EXPECT_EQ(error.message(), "Malformed Segment Header");
      EXPECT_THAT(error.detail(), HasSubstr("\"main\""));
      EXPECT_THAT(error.detail(), HasSubstr("message length " + std::to_string(c.messageLength) +
                                            " exceeds the limit of " + std::to_string(c.limit) + " bytes"));
    }
    EXPECT_THAT(got, IsEmpty());
    // An acknowledgement would have signalled the peer, so the absence of a signal shows that the
    // refusal came before the chunk was taken.
    EXPECT_FALSE(ends.peer->trySignalled()) << "the first chunk was taken";
  }
}

}  // namespace
