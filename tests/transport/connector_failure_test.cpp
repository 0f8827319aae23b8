// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How the connector fails: objects that are missing or cannot be named, names already taken, and
// headers from the peer that do not fit the protocol.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>

#include "support/watchdog.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shm_test_objects.h"

namespace {

using Remote::RemoteException;
using Remote::SharedMemoryConnector;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vorn::test::Bytes;
using vorn::test::makeEnds;
using vorn::test::pattern;
using vorn::test::Role;
using vorn::test::roleName;

// Every test works under a base name of its own and must leave no object of that name behind.
// TearDown runs after the test body has returned, so connectors that are locals of the body are
// already destroyed when it looks. A test that replaces or lengthens base_ moves this check to the
// new name.
class ConnectorFailureTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(vorn::test::leftoverObjects(base_), IsEmpty()); }

  // The exception that constructing a connector raised, if any.
  static std::optional<RemoteException> constructionError(const std::string& base, Role role = Role::Remote,
                                                          uint32_t size = 112) {
    // A connector that does open is destroyed at the end of the try block, so the caller gets
    // nullopt and no live connector. An exception of another type is not caught and fails the
    // test.
    try {
      SharedMemoryConnector connector(base, "main", role, size);
    } catch (const RemoteException& error) {
      return error;
    }
    return std::nullopt;
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(30)};
  std::string base_ = vorn::test::testBaseName();
};

// The flags say which objects exist before the connector opens; the two strings are what the error
// must then report.
struct MissingCase {
  bool segment, fromRemote, toRemote;
  const char* message;
  const char* object;  // appended to the base name
};

// The rows pin the order segment, fromremote, toremote. With both semaphores present and no
// segment, the segment is reported; with both semaphores missing, fromremote is.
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
    // These are declared inside the loop so that each round starts afresh. The last row needs
    // this: it expects toremote to be missing, though the row before it created that semaphore
    // under the same name.
    Remote::SharedSegment segment(base_, "main");
    Remote::NamedSemaphore fromRemote(base_, "main", Remote::kFromRemoteRole);
    Remote::NamedSemaphore toRemote(base_, "main", Remote::kToRemoteRole);
    if (c.segment) segment.create(112);
    if (c.fromRemote) fromRemote.create();
    if (c.toRemote) toRemote.create();
    // The default role is Remote, which opens existing objects instead of creating them, so a
    // missing one is an error.
    const auto error = constructionError(base_);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->detail(), std::strerror(ENOENT));
    EXPECT_EQ(error->objectName(), base_ + c.object);
  }
}

TEST_F(ConnectorFailureTest, BaseNamesThePlatformCannotUseFailAtTheFirstObjectWithTheSystemsText) {
  // A slash may not stand inside the name of a shared memory object, and 300 bytes exceed the 255
  // that a file name may have.
  const std::string unusable[] = {"a/b", std::string(300, 'x')};
  for (const std::string& base : unusable) {
    for (Role role : {Role::Remote, Role::Host}) {
      SCOPED_TRACE(std::string(roleName(role)) + ", base name of " + std::to_string(base.size()) + " bytes");
      const auto error = constructionError(base, role);
      ASSERT_TRUE(error.has_value());
      // The remote opens the segment and the host creates it, so the same bad name gives a
      // different message in each role. Both name the segment, not a semaphore, because it comes
      // first.
      EXPECT_EQ(error->message(),
                role == Role::Remote ? "Error Opening File Mapping" : "Error Creating File Mapping");
      // Either number is accepted, but the text must belong to the one that was reported.
      EXPECT_THAT(error->errorNumber(), AnyOf(EINVAL, ENAMETOOLONG));
      EXPECT_EQ(error->detail(), std::strerror(error->errorNumber()));
    }
  }
}

TEST_F(ConnectorFailureTest, ABaseNameTooLongOnlyForTheSemaphoresLeavesNoSegmentBehind) {
  // "<base>.main" fits the platform's 255 bytes; "sem.<base>_main.fromremote" does not.
  base_ += std::string(245 - base_.size(), 'x');
  // With a base of 245 bytes the segment's name has 245 + 5 = 250 bytes and can be created. The
  // semaphore's has 4 + 245 + 16 = 265 and cannot. The constructor thus fails halfway, when no
  // destructor of the connector will run, and the teardown checks that the segment was removed all
  // the same.
  const auto error = constructionError(base_, Role::Host);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "Error Creating Semaphore");
  EXPECT_EQ(error->objectName(), base_ + "_main.fromremote");
}

TEST_F(ConnectorFailureTest, HostRefusesATakenNameAndLeavesTheOtherOwnersObjects) {
  // The owner stays alive to the end of the test, so its objects must outlast the second host's
  // failure.
  SharedMemoryConnector owner(base_, "main", Role::Host, 112);
  const auto error = constructionError(base_, Role::Host);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "Error Creating File Mapping");
  EXPECT_EQ(error->errorNumber(), EEXIST);
  // The three are the segment and the two semaphores. A failed constructor that cleaned up by
  // name, without knowing whether it had created the object, would remove the owner's.
  EXPECT_THAT(vorn::test::leftoverObjects(base_), SizeIs(3));
}

TEST_F(ConnectorFailureTest, HostCreatesTheNamedObjectsForItsUserOnlyAndRemovesThem) {
  // Dots and underscores also separate the parts of an object's name, so a base and a channel that
  // contain them show that the parts are joined as they stand.
  base_ = vorn::test::testBaseName(".b_c");
  {
    SharedMemoryConnector host(base_, "async_toremote", Role::Host, 112);
    // The header takes 12 of the 112 bytes, which leaves 100 for a chunk.
    EXPECT_EQ(host.chunkCapacity(), 100u);
    const std::string paths[] = {"/dev/shm/" + base_ + ".async_toremote",
                                 "/dev/shm/sem." + base_ + "_async_toremote.fromremote",
                                 "/dev/shm/sem." + base_ + "_async_toremote.toremote"};
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      struct stat status {};
      ASSERT_EQ(::stat(path.c_str(), &status), 0);
      // The mask 077 covers all the permission bits of group and others; a single one that is set
      // fails the check.
      EXPECT_EQ(status.st_mode & 077, 0u);
      EXPECT_EQ(status.st_uid, ::geteuid());
    }
    struct stat segment {};
    // The object has exactly the size asked for, not one rounded up to a page.
    ASSERT_EQ(::stat(("/dev/shm/" + base_ + ".async_toremote").c_str(), &segment), 0);
    EXPECT_EQ(segment.st_size, 112);
  }
  // The fixture's teardown checks that they are gone.
}

// The first word is the size that the segment claims for itself; the connector has to compare it
// with the object's real size.
struct SizeCase {
  uint32_t firstWord;
  off_t truncateTo;  // 0: leave the object at 112 bytes
};

// 0 is less than the header, 12 is the header with no room for a chunk, and 113 is one byte more
// than the object has. The last row turns this round: the claim of 112 is right for the protocol,
// but the object has been cut to 2 bytes.
constexpr SizeCase kBadSizes[] = {{0, 0}, {12, 0}, {113, 0}, {0xFFFFFFFFu, 0}, {112, 2}};

TEST_F(ConnectorFailureTest, ASegmentSizeThatDoesNotFitTheObjectIsRefusedAtOpening) {
  for (const SizeCase& c : kBadSizes) {
    SCOPED_TRACE("segment size " + std::to_string(c.firstWord) + ", object " +
                 std::to_string(c.truncateTo ? c.truncateTo : 112) + " bytes");
    vorn::test::RawPeer host(base_, "main", Role::Remote);
    host.setWord(Remote::kSegmentSizeOffset, c.firstWord);
    if (c.truncateTo != 0) {
      const int fd = ::shm_open(("/" + base_ + ".main").c_str(), O_RDWR, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, c.truncateTo), 0);
      ::close(fd);
    }
    const auto error = constructionError(base_);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "Error Creating View Of File");
    // The detail must show the number that is at fault: the object's size when it was cut,
    // otherwise the size claimed in the first word.
    EXPECT_THAT(error->detail(),
                HasSubstr(c.truncateTo ? std::to_string(c.truncateTo) : std::to_string(c.firstWord)));
  }
}

TEST_F(ConnectorFailureTest, TheSmallestSegmentCarriesOneByteChunks) {
  // 13 bytes are the 12 of the header and one of data, the least that is not refused at opening.
  auto ends = makeEnds(base_, Role::Remote, 13);
  EXPECT_EQ(ends.sut->chunkCapacity(), 1u);
  const Bytes message = pattern(3);
  // The peer needs its own thread, because send() waits after the first and second chunk until the
  // peer has taken them.
  auto received = std::async(std::launch::async, [&] { return ends.peer->receive(); });
  ASSERT_TRUE(ends.sut->send(message.data(), 3));
  EXPECT_EQ(received.get().chunkLengths, (std::vector<uint32_t>{1, 1, 1}));
}

// The message length is the total that the header announces; each entry of chunks is the length
// announced for one chunk.
struct HeaderCase {
  const char* what;
  uint32_t messageLength;
  std::vector<uint32_t> chunks;  // the last one is the bad one; chunk capacity 100
  const char* detail;
};

TEST_F(ConnectorFailureTest, HeadersThatDoNotFitTheProtocolRaiseAndCopyNothing) {
  // Each row breaks one rule at a time where it can. 101 is less than the 150 missing, so only the
  // capacity check can refuse it. 60 fits the capacity, but after a first chunk of 100 only 50
  // bytes are missing. A length of 0 would never bring the message nearer its end, so it is
  // refused both at the start and later.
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
      std::vector<Bytes> got;
      // The listener keeps a copy of whatever it is handed, so an empty list afterwards proves
      // that it was not called.
      struct Collect : Remote::ConnectorListener {
        explicit Collect(std::vector<Bytes>& into) : into_(into) {}
        void dataReceived(const unsigned char* bytes, uint32_t n) override {
          into_.emplace_back(bytes, bytes + n);
        }
        std::vector<Bytes>& into_;
      } listener(got);
      ends.sut->addListener(listener);
      const Bytes message = pattern(c.messageLength);
      // For the rows with two chunks the peer waits until the first is taken, so it cannot run on
      // the thread that receives.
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
      // This cannot hang: the peer waits only for chunks before the bad one, and those were
      // acknowledged before the bad header was read.
      sent.get();
      // A good first chunk is not delivered either: listeners get whole messages or nothing.
      EXPECT_THAT(got, IsEmpty());
    }
  }
}

struct LimitCase {
  uint32_t limit;
  uint32_t messageLength;
  bool accepted;
};

TEST_F(ConnectorFailureTest, AMessageOverTheLimitIsRefusedAtItsHeaderBeforeItsFirstChunkIsTaken) {
  // The limit is inclusive: 150 passes a limit of 150 and 151 does not. A limit of 0 refuses even
  // one byte; it does not mean "no limit".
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
    // The buffer is capped at 1000 bytes so that the row with 4294967295 does not allocate 4 GiB.
    // The header still announces the full length, and that is what must be refused.
    const Bytes message = pattern(std::min<uint32_t>(c.messageLength, 1000));
    if (c.accepted) {
      // A message of 150 goes as 100 and 50; one of 100 goes as a single chunk, without an empty
      // one after it.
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
      // This is not a RemoteException, so the catch below lets it through and the test fails at
      // once instead of waiting for the watchdog.
      void check(const char*, const char*) override { throw std::runtime_error("waited for another chunk"); }
    } giveUp;
    ends.sut->setWaitMonitor(&giveUp);
    // No second thread is needed: the peer does not wait after the last chunk it is given, and
    // here that is the first one.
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
    // Taking a chunk of an unfinished message signals the peer, so a signal found here would mean
    // that the length was checked too late.
    EXPECT_FALSE(ends.peer->trySignalled()) << "the first chunk was taken";
  }
}

}  // namespace
