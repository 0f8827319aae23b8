// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How the connector fails where POSIX differs: names that shm_open and sem_open cannot take, the
// objects' mode and owner, and an object shrunk before it is opened.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "transport/connector_failure_fixture.h"
#include "transport/raw_peer.h"

namespace {

using Remote::SharedMemoryConnector;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using vorn::test::ConnectorFailureTest;
using vorn::test::Role;
using vorn::test::roleName;

// Drives the connector's constructor into failures that depend on POSIX names, file modes and
// object sizes, and checks the exception or the files under /dev/shm. The fixture's
// constructionError turns a throwing constructor into a value to inspect, and its teardown then
// looks for leftovers under base_. Tests that need another base name therefore change base_
// itself. Here both roles must fail at the segment, the first object they touch.
TEST_F(ConnectorFailureTest, BaseNamesThePlatformCannotUseFailAtTheFirstObjectWithTheSystemsText) {
  // One name has a slash inside it, the other is longer than the 255 bytes a file name may have.
  const std::string unusable[] = {"a/b", std::string(300, 'x')};
  for (const std::string& base : unusable) {
    for (Role role : {Role::Remote, Role::Host}) {
      SCOPED_TRACE(std::string(roleName(role)) + ", base name of " + std::to_string(base.size()) + " bytes");
      const auto error = constructionError(base, role);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->message(),
                role == Role::Remote ? "Error Opening File Mapping" : "Error Creating File Mapping");
      EXPECT_THAT(error->errorNumber(), AnyOf(EINVAL, ENAMETOOLONG));
      EXPECT_EQ(error->detail(), std::strerror(error->errorNumber()));
    }
  }
}

// With 245 characters the segment's name has 250 bytes, but the semaphore's has 4 + 245 + 16 =
// 265. The host thus fails after it has created the segment and must remove it again; the teardown
// checks this under the lengthened base_.
TEST_F(ConnectorFailureTest, ABaseNameTooLongOnlyForTheSemaphoresLeavesNoSegmentBehind) {
  // "<base>.main" fits the platform's 255 bytes; "sem.<base>_main.fromremote" does not.
  base_ += std::string(245 - base_.size(), 'x');
  const auto error = constructionError(base_, Role::Host);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "Error Creating Semaphore");
  EXPECT_EQ(error->objectName(), base_ + "_main.fromremote");
}

TEST_F(ConnectorFailureTest, HostCreatesTheNamedObjectsForItsUserOnlyAndRemovesThem) {
  // The argument contains both '.' and '_', the characters that also join the parts of the object
  // names.
  base_ = vorn::test::testBaseName(".b_c");
  {
    SharedMemoryConnector host(base_, "async_toremote", Role::Host, 112);
    // The header takes 12 of the 112 bytes.
    EXPECT_EQ(host.chunkCapacity(), 100u);
    const std::string paths[] = {"/dev/shm/" + base_ + ".async_toremote",
                                 "/dev/shm/sem." + base_ + "_async_toremote.fromremote",
                                 "/dev/shm/sem." + base_ + "_async_toremote.toremote"};
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      struct stat status {};
      ASSERT_EQ(::stat(path.c_str(), &status), 0);
      // No permission bit may be set for the group or for others.
      EXPECT_EQ(status.st_mode & 077, 0u);
      EXPECT_EQ(status.st_uid, ::geteuid());
    }
    struct stat segment {};
    ASSERT_EQ(::stat(("/dev/shm/" + base_ + ".async_toremote").c_str(), &segment), 0);
    EXPECT_EQ(segment.st_size, 112);
  }
  // The fixture's teardown checks that they are gone.
}

TEST_F(ConnectorFailureTest, ASegmentSizeJustPastTheObjectIsRefusedAtOpening) {
  vorn::test::RawPeer host(base_, "main", Role::Remote);
  // One byte more than the object's 112 still lies in the same page, so mapping it would not fail
  // by itself; the size has to be compared with the object's own.
  host.setWord(Remote::kSegmentSizeOffset, 113);
  const auto error = constructionError(base_);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "Error Creating View Of File");
  EXPECT_THAT(error->detail(), HasSubstr("113"));
}

TEST_F(ConnectorFailureTest, AnObjectShorterThanItsHeaderSaysIsRefusedAtOpening) {
  vorn::test::RawPeer host(base_, "main", Role::Remote);
  const int fd = ::shm_open(("/" + base_ + ".main").c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // Two bytes cannot even hold the 4-byte segment size at the start of the header.
  ASSERT_EQ(::ftruncate(fd, 2), 0);
  ::close(fd);
  const auto error = constructionError(base_);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "Error Creating View Of File");
  EXPECT_THAT(error->detail(), HasSubstr("2 bytes"));
}

}  // namespace
