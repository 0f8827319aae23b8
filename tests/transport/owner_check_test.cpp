// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The remote end refuses objects that belong to another user than its own (or root), so that
// another local user cannot feed it through objects made under a guessed name. Changing owners
// needs root; those tests skip otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/child_mode.h"
#include "support/test_platform.h"
#include "support/watchdog.h"
#include "transport/named_semaphore.h"
#include "transport/object_names.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shm_test_objects.h"

extern char** environ;

namespace {

using Remote::RemoteException;
using ::testing::IsEmpty;
using vorn::test::Role;

constexpr uid_t kOtherUser = 12345;

class OwnerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing an object's owner needs root";
  }
  void TearDown() override { EXPECT_THAT(vorn::test::leftoverObjects(base_), IsEmpty()); }

  std::string segmentPath() const { return "/dev/shm/" + base_ + ".main"; }
  std::string semaphorePath(const char* role) const { return "/dev/shm/sem." + base_ + "_main." + role; }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(30)};
  std::string base_ = vorn::test::testBaseName();
};

struct OwnerCase {
  const char* object;  // which object gets another owner
  const char* message;
};

constexpr OwnerCase kOwnerCases[] = {
    {"segment", "Error Opening File Mapping"},
    {"fromremote", "Error Opening Semaphore"},
    {"toremote", "Error Opening Semaphore"},
};

TEST_F(OwnerCheckTest, AnObjectOfAnotherUserIsRefusedAsAccessDenied) {
  for (const OwnerCase& c : kOwnerCases) {
    SCOPED_TRACE(c.object);
    vorn::test::RawPeer host(base_, "main", Role::Remote);
    const std::string path = std::strcmp(c.object, "segment") == 0 ? segmentPath() : semaphorePath(c.object);
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
    try {
      Remote::SharedMemoryConnector remote(base_, "main");
      ADD_FAILURE() << "opened an object of another user";
    } catch (const RemoteException& error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.detail(), std::strerror(EACCES));
    }
  }
}

TEST_F(OwnerCheckTest, ObjectsOfThisUserAreAccepted) {
  vorn::test::RawPeer host(base_, "main", Role::Remote);
  EXPECT_NO_THROW(Remote::SharedMemoryConnector(base_, "main"));
}

TEST_F(OwnerCheckTest, ObjectsOfRootAreAcceptedByAnotherUser) {
  vorn::test::RawPeer host(base_, "main", Role::Remote);
  for (const std::string& path : {segmentPath(), semaphorePath("fromremote"), semaphorePath("toremote")}) {
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  }
  // A fresh process of this binary opens the channel as the other user (see transport_test_main).
  std::string self = vorn::test::selfPath();
  ASSERT_FALSE(self.empty());
  std::string mode = "--child=open-as-other-user", base = base_;
  char* argv[] = {self.data(), mode.data(), base.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: could not become the other user";
}

// The owner of a semaphore is read from the file found under its name, and another user could put
// a file of this user's there right after the open: only the comparison with the file actually
// mapped refuses that. Both files are this user's here, so no root is needed and the owner test
// alone would accept the swap.
TEST(SwappedSemaphoreTest, AFileSwappedInUnderTheNameAfterTheOpenIsRefused) {
  const std::string base = vorn::test::testBaseName();
  {
    Remote::NamedSemaphore opened(base, "main", Remote::kToRemoteRole);
    Remote::NamedSemaphore other(base, "main", Remote::kFromRemoteRole);
    opened.create();
    other.create();
    EXPECT_FALSE(Remote::ownedByAnotherUser(opened.handle(), opened.name()))
        << "the file opened, still there";

    const std::string path = "/dev/shm/sem." + opened.name();
    ASSERT_EQ(::rename(("/dev/shm/sem." + other.name()).c_str(), path.c_str()), 0) << std::strerror(errno);
    struct stat swapped {};
    ASSERT_EQ(::stat(path.c_str(), &swapped), 0);
    ASSERT_EQ(swapped.st_uid, ::geteuid()) << "the file swapped in passes the owner test";
    EXPECT_TRUE(Remote::ownedByAnotherUser(opened.handle(), opened.name()));
  }
  EXPECT_THAT(vorn::test::leftoverObjects(base), IsEmpty());
}

}  // namespace

namespace vorn::test {

// The child of ObjectsOfRootAreAcceptedByAnotherUser ("--child=open-as-other-user BASE"): 0 when
// the channel opened, 1 when refused.
int openAsOtherUser(int argc, char** argv) {
  if (argc != 3) return 3;
  if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) return 2;
  try {
    Remote::SharedMemoryConnector remote(argv[2], "main");
    return 0;
  } catch (const RemoteException&) {
    return 1;
  }
}

const bool registered = registerChildMode("open-as-other-user", &openAsOtherUser);

}  // namespace vorn::test
